#include "window/MainWindow.h"

#include "core/journal/ChangeAbout.h"
#include "core/journal/RenameJournal.h"
#include "core/run/UndoChange.h"

#include "core/ErrorTrap.h"
#include "core/naming/Preview.h"
#include "ui/ListView.h"
#include "ui/Twips.h"
#include "window/AddFiles.h"
#include "window/AddFolder.h"
#include "window/Drop.h"
#include "window/ListEditing.h"
#include "window/Samples.h"
#include "window/StartChanging.h"
#include "window/UndoRedo.h"
#include "window/PreviewMarks.h"
#include "window/StartUp.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>

#include <algorithm>
#include <thread>

namespace quillfern {

namespace {

QFont BoldFont(double pointSize)
{
    QFont font;
    // Liberation Sans has Arial's metrics, so the fixed layout holds where Arial is absent.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

// Sets the window's font before its first control is made: a control made earlier would load and
// measure itself in the default font first, only to do it again in this one.
QWidget* WithWindowFont(QWidget* window)
{
    window->setFont(BoldFont(9));
    return window;
}

} // namespace

MainWindow::MainWindow(Services& services, QString installFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
              | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      services_(services), installFolder_(std::move(installFolder)),
      fileView_(new ListView(files_, WithWindowFont(this))), previewView_(new ListView(files_, FileList::kNewPath, this)),
      context_{files_, *fileView_, *this, services_, settings_, NarrowFs::Host(),
          [this] { return CaseOptionText(); }, [this] { return Scope(); }, this, installFolder_}
{
    setObjectName(QLatin1String(Handler::StartUp.control));
    // Changes made from now on are this window's: undoing them asks nothing.
    journal::SetMaker(journal::Source::Window);
    buildControls();
    wireEvents();
    marks_ = new PreviewMarks(files_, *fileView_, *previewView_, this);
    context_.renamed = [this](const QString& listed, const QString& now) { marks_->NoteRenamed(listed, now); };
    context_.moved = [this](const std::vector<std::pair<QString, QString>>& moves) { marks_->NoteMoved(moves); };
    unloadAction_ = [] { QCoreApplication::quit(); };
}

MainWindow::~MainWindow()
{
    // The repair works on the files and the journal: it is let finish (each folder it waits for
    // has a time limit).
    if (startUpRepair_.valid())
        startUpRepair_.wait();
}

// Every control of the window, created in tab order.
void MainWindow::buildControls()
{
    buildMenuBar();
    setUpSurface();
    describeLists();
    addFiles_ = makeButton(Handler::AddFiles.control, QStringLiteral("&Add File(s)"),
        QStringLiteral("Pick files in a dialog and add them to the list."));
    addFolder_ = makeButton(Handler::AddFolder.control, QStringLiteral("Add All File(s) In &Folder"),
        QStringLiteral("Pick a folder and add its files to the list."));
    startChanging_ = makeButton(Handler::StartChanging.control, QStringLiteral("&Start Changing"),
        QStringLiteral("Rename every listed file to its name in the preview."));
    clearList_ = makeButton(Handler::ClearList.control, QStringLiteral("&Clear List"),
        QStringLiteral("Remove every file from the list; no file is touched."));

    buildCaseFrame();
    loadSamples_ = makeButton(Handler::LoadSamples.control, QStringLiteral("&Load Sample/Example Files"),
        QStringLiteral("Add the sample files to the list, to try the program on."));
    LayOutControls();
    keepPointerMovesWithTheirControls();
    buildListMenu();

    QWidget* order[] = {fileView_, previewView_, addFiles_, addFolder_, startChanging_, clearList_, caseOptions_,
        scopeOptions_, loadSamples_};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void MainWindow::buildMenuBar()
{
    // The menu bar stands above the client area, whose size and layout it leaves as they are.
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QLatin1String(Control::MenuBar));
    menuBar_->setNativeMenuBar(false);
    // Regular weight, as its menus and every other menu bar have.
    QFont menuFont = font();
    menuFont.setBold(false);
    menuBar_->setFont(menuFont);
    editMenu_ = menuBar_->addMenu(QStringLiteral("&Edit"));
    editMenu_->setObjectName(QLatin1String(Control::EditMenu));
    menuBar_->setAccessibleName(QStringLiteral("Menu bar"));
    menuBar_->setAccessibleDescription(QStringLiteral("The Edit menu: undo and redo the last change of names."));
    editMenu_->setAccessibleName(QStringLiteral("Edit"));
    editMenu_->setAccessibleDescription(QStringLiteral("Undo and redo the last change of names."));
    setAccessibleDescription(QStringLiteral("Changes the case of file names in bulk."));
    menuBar_->setMouseTracking(true);
    menuBar_->installEventFilter(this);
    menuHeight_ = menuBar_->sizeHint().height();
}

void MainWindow::setUpSurface()
{
    // The window opens at the client area's size below the menu bar and is never made smaller.
    setMinimumSize(TwipsToPixels(ClientWidthTwips, dpi()), TwipsToPixels(ClientHeightTwips, dpi()) + menuHeight_);
    resize(minimumSize());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    // A selected row's white text reads at 5:1 on this blue; the style's own lighter blue falls
    // short. The controls inherit it.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Highlight, QColor(0x2f, 0x6f, 0x9f));
        pal.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    setPalette(pal);
    setMouseTracking(true);
}

// Each caption carries its key (Alt and the underlined letter); the visible text is the same.
QPushButton* MainWindow::makeButton(const char* name, const QString& caption, const QString& description)
{
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(QString(caption).remove(u'&'));
    b->setAccessibleDescription(description);
    b->setFont(BoldFont(11.25));
    b->setMouseTracking(true);
    b->installEventFilter(this);
    return b;
}

void MainWindow::describeLists()
{
    fileView_->setObjectName(QLatin1String(Handler::Drop.control));
    fileView_->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line "
                                          "to right and out of window to reveal full names."));
    fileView_->setAccessibleName(QStringLiteral("File(s)"));
    fileView_->setAccessibleDescription(fileView_->toolTip());
    fileView_->SetFileDropTarget(true);
    previewView_->setObjectName(QLatin1String(Control::Preview));
    previewView_->setAccessibleName(QStringLiteral("Preview"));
    previewView_->setAccessibleDescription(QStringLiteral(
        "The new name of each listed file. A name that would clash is marked with a warning sign; its tooltip says why."));
}

void MainWindow::buildCaseFrame()
{
    caseFrame_ = new QGroupBox(QStringLiteral("Case Options"), this);
    caseFrame_->setObjectName(QLatin1String(Control::CaseFrame));
    caseFrame_->setAccessibleName(QStringLiteral("Case Options"));
    caseFrame_->setAccessibleDescription(QStringLiteral("How the names change."));
    caseFrame_->setMouseTracking(true);
    caseFrame_->installEventFilter(this);
    caseOptions_ = new QComboBox(caseFrame_);
    caseOptions_->setObjectName(QLatin1String(Handler::ChooseCase.control));
    caseOptions_->setAccessibleName(QStringLiteral("Case Options"));
    caseOptions_->setAccessibleDescription(QStringLiteral("The case the names change to; the preview follows the choice."));
    // Which part of the names the case option converts: the whole name unless the user says so.
    scopeOptions_ = new QComboBox(caseFrame_);
    scopeOptions_->setObjectName(QLatin1String(Control::ScopeOptions));
    for (const NameScopeRow& row : NameScopes)
        scopeOptions_->addItem(row.optionText);
    scopeOptions_->setCurrentIndex(0);
    scopeOptions_->setToolTip(QStringLiteral("The part of each name the case option changes"));
    scopeOptions_->setAccessibleName(QStringLiteral("Part of the name"));
    scopeOptions_->setAccessibleDescription(
        QStringLiteral("Which part of each name changes: the whole name, the name without its extension, or the extension."));
}

void MainWindow::keepPointerMovesWithTheirControls()
{
    for (ListView* list : {fileView_, previewView_}) {
        list->setFont(BoldFont(9));
        list->setMouseTracking(true);
        list->viewport()->setMouseTracking(true);
        list->viewport()->setAttribute(Qt::WA_NoMousePropagation);
    }
    // A pointer move belongs to the control under the pointer alone; passed on to the window it
    // would run the window's reset rule right after a button's hand rule.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->parentWidget() == this || w->parentWidget() == caseFrame_)
            w->setAttribute(Qt::WA_NoMousePropagation);
}

void MainWindow::buildListMenu()
{
    // Undo and redo: one context menu for both lists, and keys that work wherever the focus is.
    listMenu_ = std::make_unique<QMenu>();
    listMenu_->setObjectName(QLatin1String(Control::ListMenu));
    listMenu_->setAccessibleName(QStringLiteral("List menu"));
    listMenu_->setAccessibleDescription(QStringLiteral("Undo and redo the last change of names."));
    auto makeEntry = [&](const ControlHandler& handler, const QString& text, const QKeySequence& keys) {
        auto* action = listMenu_->addAction(text);
        action->setObjectName(QString::fromLatin1(handler.control));
        // Shown in the menu; while the menu is open the keys act on its entries, as enabled.
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
        return action;
    };
    undo_ = makeEntry(Handler::UndoLastChange, QStringLiteral("Undo Last Change"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = makeEntry(Handler::RedoLastChange, QStringLiteral("Redo Last Change"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    editMenu_->addAction(undo_);
    editMenu_->addAction(redo_);
    connect(editMenu_, &QMenu::aboutToShow, this, [this] { NameUndoActions(); });
    for (ListView* list : {fileView_, previewView_}) {
        list->installEventFilter(this); // the menu key reaches the list, a click its viewport
        list->viewport()->installEventFilter(this);
    }
}

int MainWindow::dpi() const
{
    return screen() ? qRound(screen()->logicalDotsPerInchY()) : 96;
}

void MainWindow::LayOutControls()
{
    // The controls stand where the twip layout puts them in a client area of its own size, below
    // the menu bar; room the user adds goes to the two lists (half each in height, all in width), and the buttons keep
    // their rows, widened alike.
    const int d = dpi();
    auto px = [d](int twips) { return TwipsToPixels(twips, d); };
    const int extraWidth = std::max(0, width() - px(ClientWidthTwips));
    const int extraHeight = std::max(0, height() - menuHeight_ - px(ClientHeightTwips));
    const int upper = extraHeight / 2;
    const int leftHalf = extraWidth / 2;
    auto place = [&](QWidget* w, int left, int top, int width, int height, int dx, int dy, int dw, int dh) {
        const int below = w->parentWidget() == this ? menuHeight_ : 0;
        w->setGeometry(px(left) + dx, px(top) + dy + below, px(width) + dw, px(height) + dh);
    };
    menuBar_->setGeometry(0, 0, this->width(), menuHeight_);
    place(fileView_, 120, 120, 7800, 1815, 0, 0, extraWidth, upper);
    place(addFiles_, 120, 2020, 3840, 405, 0, upper, leftHalf, 0);
    place(addFolder_, 4080, 2040, 3840, 405, leftHalf, upper, extraWidth - leftHalf, 0);
    place(clearList_, 120, 2550, 3840, 405, 0, upper, leftHalf, 0);
    place(loadSamples_, 4080, 2550, 3840, 405, leftHalf, upper, extraWidth - leftHalf, 0);
    place(caseFrame_, 120, 3015, 7800, 800, 0, upper, extraWidth, 0);
    // The case option box gives the scope box the right end of its row.
    place(caseOptions_, 240, 300, ScopeLeftTwips - 120 - 240, 345, 0, 0, extraWidth, 0);
    place(scopeOptions_, ScopeLeftTwips, 300, 7560 - ScopeLeftTwips, 345, extraWidth, 0, 0, 0);
    place(previewView_, 120, 3930, 7800, 1815, 0, upper, extraWidth, extraHeight - upper);
    place(startChanging_, 120, 5850, 7800, 405, 0, extraHeight, extraWidth, 0);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOutControls();
}

template <class F>
void MainWindow::guarded(const ControlHandler& handler, F&& action)
{
    try {
        action();
    } catch (...) {
        ErrorBox(services_.dialogs, CurrentFailureDescription(std::current_exception()),
            handler.location, 100);
    }
}

void MainWindow::wireEvents()
{
    ActionContext& c = context_;
    connect(caseOptions_, &QComboBox::currentIndexChanged, this, [this] { guarded(Handler::ChooseCase, [this] { RefreshPreview(); }); });
    connect(scopeOptions_, &QComboBox::currentIndexChanged, this, [this] { guarded(Handler::ChooseCase, [this] { RefreshPreview(); }); });

    // While long work runs these are held (HoldActions): none can start a second action.
    connect(loadSamples_, &QPushButton::clicked, this, [this] { LoadSamples(); });
    connect(clearList_, &QPushButton::clicked, this, [this] { ClearList(); });
    connect(addFolder_, &QPushButton::clicked, this, [this] { AddFolder(); });
    connect(addFiles_, &QPushButton::clicked, this, [this] { AddFiles(); });
    connect(startChanging_, &QPushButton::clicked, this, [this] { StartChanging(); });

    connect(fileView_, &ListView::DoubleClicked, this,
        [this, &c] { guarded(Handler::RemoveByClick, [&c] { RemoveOnDoubleClick(c); }); });
    connect(fileView_, &ListView::KeyPressed, this,
        [this, &c](int key) { guarded(Handler::RemoveByKey, [&] { RemoveOnKey(c, key); }); });
    connect(fileView_, &ListView::MousePressed, this,
        [this, &c] { guarded(Handler::BeginReorder, [&] { quillfern::BeginReorder(c, gestures_); }); });
    connect(fileView_, &ListView::ItemPressed, this,
        [this, &c] { guarded(Handler::PickUpRow, [&] { quillfern::PickUpRow(c, gestures_); }); });
    connect(fileView_, &ListView::MouseMoved, this, [this, &c](int, int, int x, int y) {
        guarded(Handler::MoveRow, [&] { MoveCarriedRow(c, gestures_, x, y); });
    });
    connect(fileView_, &ListView::MouseReleased, this,
        [this, &c] { guarded(Handler::EndReorder, [&] { quillfern::EndReorder(c, gestures_); }); });
    connect(&files_, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex&, int first, int last) { FollowRemovedRows(gestures_, first + 1, last + 1); });
    connect(&files_, &QAbstractItemModel::modelReset, this, [this] { gestures_.DraggedItem = 0; });
    connect(fileView_, &ListView::DragOver, this, [](const QMimeData* offered, int* effect) { AcceptFileDrag(offered, effect); });
    connect(fileView_, &ListView::FilesDropped, this,
        [this](const QStringList& paths) { guarded(Handler::Drop, [&] { DropFiles(paths); }); });
    connect(previewView_, &ListView::MouseMoved, this, [this] { ResetPointer(); });

    connect(undo_, &QAction::triggered, this, [this] { UndoLastChange(); });
    connect(redo_, &QAction::triggered, this, [this] { RedoLastChange(); });
    undoKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    redoKey_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this);
    connect(undoKey_, &QShortcut::activated, this, [this] { UndoLastChange(); });
    connect(redoKey_, &QShortcut::activated, this, [this] { RedoLastChange(); });
}

void MainWindow::HoldActions(bool hold, bool leaveListEditing)
{
    if (hold == !held_.empty())
        return;
    if (!hold) {
        for (const auto& [object, enabled] : std::as_const(held_)) {
            if (auto* widget = qobject_cast<QWidget*>(object))
                widget->setEnabled(enabled);
            else if (auto* action = qobject_cast<QAction*>(object))
                action->setEnabled(enabled);
            else if (auto* key = qobject_cast<QShortcut*>(object))
                key->setEnabled(enabled);
        }
        held_.clear();
        fileView_->setAcceptDrops(true);
        marks_->Hold(false);
        return;
    }
    // Everything that starts an action or changes the lists; the lists themselves take no input
    // until the work's dialog guards them, unless their editing is left (see WorkProgress).
    for (QWidget* widget : std::initializer_list<QWidget*>{addFiles_, addFolder_, startChanging_, clearList_,
             loadSamples_, caseOptions_, scopeOptions_}) {
        if (widget == clearList_ && leaveListEditing)
            continue;
        held_.emplace_back(widget, widget->isEnabled());
        widget->setEnabled(false);
    }
    for (QAction* action : {undo_, redo_}) {
        held_.emplace_back(action, action->isEnabled());
        action->setEnabled(false);
    }
    for (QShortcut* key : {undoKey_, redoKey_}) {
        held_.emplace_back(key, key->isEnabled());
        key->setEnabled(false);
    }
    fileView_->setAcceptDrops(false);
    marks_->Hold(true);
}

void MainWindow::OpenListMenu(const QPoint& globalPos)
{
    NameUndoActions();
    listMenu_->popup(globalPos);
}

void MainWindow::NameUndoActions()
{
    const bool idle = held_.empty() && !IsBusy();
    const struct {
        QAction* action;
        ReverseWhat what;
        const char* idleName;
    } entries[] = {{undo_, ReverseWhat::Undo, "Undo Last Change"}, {redo_, ReverseWhat::Redo, "Redo Last Change"}};
    for (const auto& e : entries) {
        std::optional<ReversalPlan> plan;
        if (idle) {
            try {
                plan = PlanReversal(e.what);
            } catch (...) {
                // An unreadable journal offers nothing to turn back.
            }
        }
        e.action->setEnabled(plan.has_value());
        e.action->setText(plan ? u'&' + ReversalName(e.what, *plan) : QString::fromLatin1(e.idleName));
    }
}

void MainWindow::RunStartUp()
{
    // What an interrupted change left half done is put right, and earlier sessions' renames are
    // learnt so stale paths follow them, beside the start-up: a folder that does not answer (a
    // dead share) must not keep the window from appearing.
    NarrowFs& fs = context_.fs;
    startUpRepair_ = std::async(std::launch::async, [&fs] {
        QStringList repairs;
        try {
            repairs = journal::RepairUnfinished(fs);
            journal::TeachFileSystem(fs);
        } catch (...) {
            // The journal is a help, never a reason not to start.
        }
        return repairs;
    }).share();
    quillfern::RunStartUp(*this);
    // Told after the start-up's own boxes, once the repair is through.
    QPointer<MainWindow> self(this);
    std::thread([self, done = startUpRepair_] {
        done.wait();
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [self] {
                if (self)
                    self->WaitForStartUpRepair();
            }, Qt::QueuedConnection);
        }
    }).detach();
}

void MainWindow::WaitForStartUpRepair()
{
    if (!startUpRepair_.valid() || repairTold_)
        return;
    repairTold_ = true;
    const QStringList repairs = startUpRepair_.get();
    if (!repairs.isEmpty())
        services_.dialogs.MsgBox(journal::RepairMessage(repairs), BoxStyle{}, QString());
}

ListColumn& MainWindow::Preview()
{
    return previewView_->Shown();
}

void MainWindow::AddFiles()
{
    quillfern::AddFiles(context_);
}

void MainWindow::AddFolder()
{
    quillfern::AddFolder(context_);
}

void MainWindow::StartChanging()
{
    // Conflicts the preview marks are settled before the run, from marks of the lists as they are.
    const ConflictReport marks = marks_->Current();
    quillfern::StartChanging(context_, &marks);
    // The names on disk have changed; so may the marks.
    marks_->Recheck();
}

void MainWindow::ClearList()
{
    quillfern::ClearList(context_);
}

void MainWindow::LoadSamples()
{
    quillfern::LoadSamples(context_);
}

void MainWindow::DropFiles(const QStringList& paths)
{
    quillfern::DropFiles(context_, paths);
}

void MainWindow::RefreshPreview()
{
    quillfern::RefreshPreview(context_);
}

void MainWindow::UndoLastChange()
{
    quillfern::UndoLastChange(context_);
    marks_->Recheck();
}

void MainWindow::RedoLastChange()
{
    quillfern::RedoLastChange(context_);
    marks_->Recheck();
}

void MainWindow::AddCaseOption(const QString& text)
{
    // QComboBox selects the first entry added to an empty box and would report it as a click.
    const QSignalBlocker quiet(caseOptions_);
    const int kept = caseOptions_->currentIndex();
    caseOptions_->addItem(text);
    caseOptions_->setCurrentIndex(kept);
}

void MainWindow::SetCaseOptionIndex(int index)
{
    caseOptions_->setCurrentIndex(index);
}

NameScope MainWindow::Scope() const
{
    const int index = scopeOptions_ ? scopeOptions_->currentIndex() : 0;
    return index < 0 || index >= int(std::size(NameScopes)) ? NameScope::Whole : NameScopes[index].scope;
}

void MainWindow::SetScope(NameScope scope)
{
    for (int i = 0; i < int(std::size(NameScopes)); ++i)
        if (NameScopes[i].scope == scope)
            scopeOptions_->setCurrentIndex(i);
}

QString MainWindow::CaseOptionText() const
{
    return caseOptions_->currentIndex() < 0 ? QString() : caseOptions_->currentText();
}

void MainWindow::SetMousePointer(int value)
{
    mousePointer_ = value;
    switch (value) {
    case Pointer::Default:
        unsetCursor();
        break;
    case Pointer::Hourglass:
        setCursor(Qt::WaitCursor);
        break;
    case Pointer::Custom:
        setCursor(mouseIcon_ ? *mouseIcon_ : QCursor(Qt::ArrowCursor));
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void MainWindow::SetMouseIcon(std::optional<QCursor> icon)
{
    mouseIcon_ = std::move(icon);
    if (mousePointer_ == Pointer::Custom)
        SetMousePointer(Pointer::Custom);
}

bool MainWindow::IsBusy() const
{
    return mousePointer_ == Pointer::Hourglass;
}

void MainWindow::SetBusy(bool busy)
{
    SetMousePointer(busy ? Pointer::Hourglass : Pointer::Default);
}

void MainWindow::ResetPointer()
{
    if (!IsBusy())
        SetMousePointer(Pointer::Default);
}

void MainWindow::ShowHandUnlessBusy()
{
    if (!IsBusy())
        SetMousePointer(Pointer::Custom);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The lists' menu opens when the right button is released, after the list has had the
    // release: a menu opened on the press would take the release, and the reorder gesture the
    // press began would never end.
    if (watched == fileView_->viewport() || watched == previewView_->viewport() || watched == fileView_
        || watched == previewView_) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* release = static_cast<QMouseEvent*>(event);
            if (release->button() == Qt::RightButton) {
                const QPoint at = release->globalPosition().toPoint();
                QMetaObject::invokeMethod(this, [this, at] { OpenListMenu(at); }, Qt::QueuedConnection);
            }
        } else if (event->type() == QEvent::ContextMenu) {
            const auto* request = static_cast<QContextMenuEvent*>(event);
            if (request->reason() != QContextMenuEvent::Mouse)
                OpenListMenu(request->globalPos());
            return true;
        }
    }
    if (event->type() == QEvent::MouseMove) {
        if (qobject_cast<QPushButton*>(watched))
            ShowHandUnlessBusy();
        else if (watched == caseFrame_ || watched == menuBar_)
            ResetPointer();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    ResetPointer();
    QWidget::mouseMoveEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Ends the program at once; nothing is saved and nothing is asked.
    if (unloadAction_)
        unloadAction_();
}

} // namespace quillfern
