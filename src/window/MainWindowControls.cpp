#include "window/MainWindow.h"

#include "ui/ListView.h"
#include "ui/Twips.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>

// How the main window's controls are made and laid out; what they do is in MainWindow.cpp.

namespace quillfern {

QFont BoldFont(double pointSize)
{
    QFont font;
    // Liberation Sans has Arial's metrics, so the fixed layout holds where Arial is absent.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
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

} // namespace quillfern
