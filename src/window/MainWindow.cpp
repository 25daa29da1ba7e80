#include "window/MainWindow.h"

#include "core/journal/ChangeAbout.h"
#include "core/journal/RenameJournal.h"
#include "core/run/UndoChange.h"

#include "core/ErrorTrap.h"
#include "core/naming/Preview.h"
#include "ui/ListView.h"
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
    context_.moved = [this](const RenamedPaths& moves) { marks_->NoteMoved(moves); };
    context_.expectRenames = [this](int entries) { marks_->ExpectRenames(entries); };
    context_.recheckMarks = [this] { marks_->Recheck(); };
    unloadAction_ = [] { QCoreApplication::quit(); };
}

MainWindow::~MainWindow()
{
    // The repair works on the files and the journal: it is let finish (each folder it waits for
    // has a time limit).
    if (startUpRepair_.valid())
        startUpRepair_.wait();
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

void MainWindow::OpenPaths(const QStringList& paths)
{
    QMetaObject::invokeMethod(this, [this, paths] { guarded(Handler::Drop, [&] { DropFiles(paths); }); }, Qt::QueuedConnection);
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
