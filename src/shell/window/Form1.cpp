/*
 * Builds the fixed-size main window, places its lists, buttons, frame and combo box from twip
 * coordinates, and routes their signals to free handler functions that take the form. Most list
 * and combo handlers run under guarded, which turns any exception into an error box at step 100
 * named after the handler. The push-button handlers are called directly. Hover pointer rules run
 * from the event filter on the buttons and frame and from the window's own mouse moves. Form_Load
 * repairs journalled renames before the start-up routine, and closing the window runs the unload
 * action.
 */
#include "shell/window/Form1.h"

#include "case/Preview.h"
#include "case/RenameRun.h"
#include "filelist/AddFiles.h"
#include "filelist/AddFolder.h"
#include "filelist/DropIntake.h"
#include "filelist/ListEditing.h"
#include "filelist/Samples.h"
#include "platform/ListView.h"
#include "platform/NarrowFs.h"
#include "platform/RenameJournal.h"
#include "platform/Twips.h"
#include "shell/ErrorReporting.h"
#include "shell/window/StartUp.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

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

} // namespace

// The flags give a title bar with a system menu, minimize and close, but no maximize button;
// buildControls also fixes the size.
Form1::Form1(Services& services, QString installFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      services_(services), installFolder_(std::move(installFolder))
{
    setObjectName(QStringLiteral("Form1"));
    buildControls();
    wireEvents();
    // Form_Unload runs whatever is stored here.
    unloadAction_ = [] { QCoreApplication::quit(); };
}

Form1::~Form1() = default;

void Form1::buildControls()
{
    // Falls back to 96 dpi while the widget has no screen; all positions below are twips,
    // converted at this rate.
    const int dpi = screen() ? qRound(screen()->logicalDotsPerInchY()) : 96;
    auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
    auto place = [&](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };

    setFixedSize(px(ClientWidthTwips), px(ClientHeightTwips));
    setFont(BoldFont(9));
    // Without auto-fill the white Window colour set in the palette would not be painted.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Tracking delivers moves with no button pressed, which the hover rules need.
    setMouseTracking(true);

    const QFont buttonFont = BoldFont(11.25);
    // The event filter is what lets eventFilter see each button's moves and apply the hand rule.
    auto makeButton = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(buttonFont);
        b->setMouseTracking(true);
        b->installEventFilter(this);
        return b;
    };

    listView1_ = new ::ListView(this);
    listView1_->setObjectName(QStringLiteral("ListView1"));
    listView1_->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | line "
                                          "to right and out of window to reveal full names."));
    listView1_->SetFileDropTarget(true);
    place(listView1_, 120, 120, 7800, 1815);

    listView2_ = new ::ListView(this);
    listView2_->setObjectName(QStringLiteral("ListView2"));
    place(listView2_, 120, 3930, 7800, 1815);

    pushButton6_ = makeButton("PushButton6", QStringLiteral("Add File(s)"));
    place(pushButton6_, 120, 2020, 3840, 405);
    pushButton5_ = makeButton("PushButton5", QStringLiteral("Add All File(s) In Folder"));
    place(pushButton5_, 4080, 2040, 3840, 405);
    pushButton8_ = makeButton("PushButton8", QStringLiteral("Start Changing"));
    place(pushButton8_, 120, 5850, 7800, 405);
    pushButton2_ = makeButton("PushButton2", QStringLiteral("Clear List"));
    place(pushButton2_, 120, 2550, 3840, 405);

    frame1_ = new QGroupBox(QStringLiteral("Case Options"), this);
    frame1_->setObjectName(QStringLiteral("Frame1"));
    frame1_->setMouseTracking(true);
    frame1_->installEventFilter(this);
    place(frame1_, 120, 3015, 7800, 800);
    // A child of the frame, so its coordinates are relative to the frame, not the window.
    combo1_ = new QComboBox(frame1_);
    combo1_->setObjectName(QStringLiteral("Combo1"));
    place(combo1_, 240, 300, 7320, 345);

    pushButton1_ = makeButton("PushButton1", QStringLiteral("Load Sample/Example Files"));
    place(pushButton1_, 4080, 2550, 3840, 405);

    // Mouse events land on a list's viewport, so tracking and non-propagation are set there too;
    // otherwise moves over a list would reach the window's reset rule.
    for (::ListView* list : {listView1_, listView2_}) {
        list->setFont(BoldFont(9));
        list->setMouseTracking(true);
        list->viewport()->setMouseTracking(true);
        list->viewport()->setAttribute(Qt::WA_NoMousePropagation);
    }
    // A pointer move belongs to the control under the pointer alone; passed on to the window it
    // would run the window's reset rule right after a button's hand rule.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->parentWidget() == this || w->parentWidget() == frame1_)
            w->setAttribute(Qt::WA_NoMousePropagation);

    // Tab order follows this array, not creation order, and reaches the combo inside the frame.
    QWidget* order[] = {listView1_, listView2_, pushButton6_, pushButton5_, pushButton8_, pushButton2_, combo1_,
        pushButton1_};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Every failure is reported at step 100, under a location built in the same form as the
// ErrorLocation texts.
template <class F>
void Form1::guarded(const char* handlerName, F&& handler)
{
    try {
        handler();
    } catch (...) {
        ErrorBox(services_.dialogs, CurrentFailureDescription(std::current_exception()),
            QStringLiteral("in Brackwen2021/08/31.Form1.%1 ").arg(QLatin1String(handlerName)), 100);
    }
}

void Form1::wireEvents()
{
    // Fires on any index change, including SetCombo1ListIndex, but not inside Combo1AddItem's
    // signal blocker.
    connect(combo1_, &QComboBox::currentIndexChanged, this, [this] { guarded("Combo1_Click", [this] { Combo1_Click(*this); }); });

    connect(pushButton1_, &QPushButton::clicked, this, [this] { PushButton1_Click(*this); });
    connect(pushButton2_, &QPushButton::clicked, this, [this] { PushButton2_Click(*this); });
    connect(pushButton5_, &QPushButton::clicked, this, [this] { PushButton5_Click(*this); });
    connect(pushButton6_, &QPushButton::clicked, this, [this] { PushButton6_Click(*this); });
    connect(pushButton8_, &QPushButton::clicked, this, [this] { PushButton8_Click(*this); });

    connect(listView1_, &::ListView::DblClick, this,
        [this] { guarded("ListView1_DblClick", [this] { ListView1_DblClick(*this); }); });
    connect(listView1_, &::ListView::KeyDown, this, [this](int keyCode, int shift) {
        guarded("ListView1_KeyDown", [&] { ListView1_KeyDown(*this, keyCode, shift); });
    });
    connect(listView1_, &::ListView::MouseDown, this,
        [this] { guarded("ListView1_MouseDown", [this] { ListView1_MouseDown(*this, gestures_); }); });
    connect(listView1_, &::ListView::ItemClick, this,
        [this] { guarded("ListView1_ItemClick", [this] { ListView1_ItemClick(*this, gestures_); }); });
    connect(listView1_, &::ListView::MouseMove, this, [this](int, int, int x, int y) {
        guarded("ListView1_MouseMove", [&] { ListView1_MouseMove(*this, gestures_, x, y); });
    });
    connect(listView1_, &::ListView::MouseUp, this,
        [this] { guarded("ListView1_MouseUp", [this] { ListView1_MouseUp(*this, gestures_); }); });
    // Rows are 0-based and the handler takes 1-based positions: removing rows 2 to 4 passes 3 and
    // 5.
    connect(listView1_->model(), &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex&, int first, int last) { ListView1_EntriesRemoved(gestures_, first + 1, last + 1); });
    // A model reset emits no rowsRemoved, so the dragged item is cleared here instead.
    connect(listView1_->model(), &QAbstractItemModel::modelReset, this, [this] { gestures_.DraggedItem = 0; });
    connect(listView1_, &::ListView::OLEDragOver, this,
        [](const QMimeData* data, int* effect) { ListView1_OLEDragOver(data, effect); });
    connect(listView1_, &::ListView::OLEDragDrop, this, [this](const QStringList& paths) {
        guarded("ListView1_OLEDragDrop", [&] { ListView1_OLEDragDrop(*this, paths); });
    });
    // The move coordinates are ignored; over the second list only the reset rule runs.
    connect(listView2_, &::ListView::MouseMove, this, [this] { ResetHoverRule(*this); });
}

void Form1::Form_Load()
{
    // What an interrupted change left half done is put right before anything looks at the files,
    // and earlier sessions' renames are learnt so stale paths follow them.
    QStringList repairs;
    // Both journal steps share one try: if the repair throws, the renames are not learnt either
    // and no repair message is shown.
    try {
        repairs = journal::RepairUnfinished(NarrowFs::Host());
        journal::TeachFileSystem(NarrowFs::Host());
    } catch (...) {
        // The journal is a help, never a reason not to start.
    }
    RunFormLoad(*this);
    // The message comes only after the start-up routine has run, and only when something was
    // repaired.
    if (!repairs.isEmpty())
        services_.dialogs.MsgBox(journal::RepairMessage(repairs), MsgStyle::OkOnly, QString());
}

void Form1::Combo1AddItem(const QString& text)
{
    // QComboBox selects the first entry added to an empty box and would report it as a click.
    const QSignalBlocker quiet(combo1_);
    // On an empty box this is -1, so restoring it undoes the automatic selection; after the first
    // item is added, Combo1Text is still empty.
    const int kept = combo1_->currentIndex();
    combo1_->addItem(text);
    combo1_->setCurrentIndex(kept);
}

void Form1::SetCombo1ListIndex(int index)
{
    // Not blocked: a different index emits currentIndexChanged and so runs Combo1_Click.
    combo1_->setCurrentIndex(index);
}

QString Form1::Combo1Text() const
{
    return combo1_->currentIndex() < 0 ? QString() : combo1_->currentText();
}

// The value is stored before it is applied, so that SetMouseIcon can tell whether the custom shape
// is showing; unknown values fall to the arrow.
void Form1::SetMousePointer(int value)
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
        // With no icon set, the custom pointer shows as the arrow.
        setCursor(mouseIcon_ ? *mouseIcon_ : QCursor(Qt::ArrowCursor));
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void Form1::SetMouseIcon(std::optional<QCursor> icon)
{
    mouseIcon_ = std::move(icon);
    // A new icon is shown at once only while the custom pointer is in use; otherwise it waits for
    // the next SetMousePointer.
    if (mousePointer_ == Pointer::Custom)
        SetMousePointer(Pointer::Custom);
}

// Only mouse moves are looked at, and the event is always passed on, so the watched widget still
// handles it.
bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove) {
        if (qobject_cast<QPushButton*>(watched))
            ButtonHoverRule(*this);
        else if (watched == frame1_)
            ResetHoverRule(*this);
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::mouseMoveEvent(QMouseEvent* event)
{
    // Moves reach here only over the bare window, because the children stop their moves from
    // propagating.
    ResetHoverRule(*this);
    QWidget::mouseMoveEvent(event);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // The close is always accepted; nothing can veto it.
    event->accept();
    Form_Unload();
}

void Form1::Form_Unload()
{
    // Ends the program at once; nothing is saved and nothing is asked.
    if (unloadAction_)
        unloadAction_();
}
