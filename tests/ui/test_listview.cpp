/*
 * Tests the file list widget through its public API, which counts item positions from 1 and uses 0
 * for "no row". Items are added through Items() without processing events, so a shown view's model
 * can lag behind the item list, and several tests check that operations sync the view first. The
 * ShownList fixture gives a real on-screen geometry, so hit tests, scrolling, repainting, pointer
 * signals and key signals can be driven by QTest. The Drops fixture turns on file dropping and
 * sends drag enter, move and drop events by hand. The last tests cover the single column header's
 * width in twips and the mouse pointer values.
 */
#include "ui/ListView.h"
#include "core/fs/PlatformError.h"
#include "support/Fixtures.h"
#include "ui/Twips.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace quillfern;

namespace {

// Adds each text in order, so the nth text lands at position n. It does not process events, so a
// shown view may not have the new rows yet.
void Fill(ListView& list, const QStringList& texts)
{
    for (const QString& t : texts)
        list.Items().Add(t);
}

// A list shown offscreen with a few rows, for pointer and key tests.
class ShownList : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A 300-pixel-wide list with a 200-pixel column leaves empty viewport to the right of the
        // column, which the hit tests use.
        list.resize(300, 200);
        list.AddColumnHeader(QStringLiteral("File(s)"));
        list.setColumnWidth(0, 200);
        list.show();
        // Geometry and mouse events are only meaningful once the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    void Rows(const QStringList& texts)
    {
        Fill(list, texts);
        // Lets the view's model catch up with the items before any row geometry is read.
        QApplication::processEvents();
    }

    QPoint CentreOfRow(int position)
    {
        // Positions are one-based and model rows zero-based, so position 2 is model row 1.
        return list.visualRect(list.model()->index(position - 1, 0)).center();
    }

    ListView list;
};

} // namespace

// --- the items -------------------------------------------------------------------------------

TEST(ListView, SelectingOrShowingAPositionOutsideOneToCountFailsWithIndexOutOfBounds)
{
    ListView list;
    Fill(list, Numbered(3));
    // Both operations take a one-based position. With three items, 0 and 4 are the nearest bad
    // values, and the extremes of int are tried as well.
    const std::vector<std::pair<std::string, std::function<void(int)>>> operations = {
        {"SetSelected", [&](int i) { list.SetSelected(i); }},
        {"EnsureVisible", [&](int i) { list.EnsureVisible(i); }},
    };
    for (const auto& [name, op] : operations) {
        for (int bad : {0, -1, 4, 1000, INT_MIN, INT_MAX})
            EXPECT_EQ(IndexErrorOf([&] { op(bad); }), ErrNo::IndexOutOfBounds) << name << " at " << bad;
    }
    // A failed call must neither add, drop nor reorder items.
    EXPECT_EQ(list.Items().Texts(), Numbered(3)) << "a refused operation changes nothing";
}
TEST(ListItems, OperationsThatNeedTheViewBringItUpToDateFirst)
{
    // Each operation runs on a fresh shown list filled without processing events, so the view's
    // model may still lack rows. Afterwards the model must report as many rows as Items, which
    // shows the operation synced the view before acting.
    const std::vector<std::pair<std::string, std::function<void(ListView&)>>> operations = {
        {"SetSelected", [](ListView& l) { l.SetSelected(5); }},
        {"EnsureVisible", [](ListView& l) { l.EnsureVisible(5); }},
        {"SetText", [](ListView& l) { l.Items().SetText(5, QStringLiteral("new")); }},
        {"Remove", [](ListView& l) { l.Items().Remove(1); }},
        {"HitTest", [](ListView& l) { (void)l.HitTest(1, 1); }},
        {"SelectedItem", [](ListView& l) { (void)l.SelectedItem(); }},
    };
    for (const auto& [name, op] : operations) {
        ListView list;
        list.show();
        Fill(list, Numbered(5));
        op(list);
        EXPECT_EQ(list.model()->rowCount(), list.Items().Count()) << name;
    }
}

TEST(ListItems, RemoveShiftsLaterItemsAndLeavesNoSelectionBehind)
{
    ListView list;
    list.show();
    Fill(list, Numbered(5));
    list.SetSelected(3);
    ASSERT_EQ(list.SelectedItem(), 3);

    // Selected row 3 of 5 is removed. Later items move up one position.
    list.Items().Remove(3);
    EXPECT_EQ(list.Items().Texts(), (QStringList{QStringLiteral("/data/item 1.txt"), QStringLiteral("/data/item 2.txt"),
                                QStringLiteral("/data/item 4.txt"), QStringLiteral("/data/item 5.txt")}));
    // SelectedItem gives 0 when nothing is selected; neither row 2 nor the new row 3 is picked.
    EXPECT_EQ(list.SelectedItem(), 0) << "no neighbour is selected on the list's own account";

    // Removing the last row while it is selected.
    list.SetSelected(4);
    // After the first removal four rows remain, so 4 is the last one. Removing it leaves three
    // rows and no selection.
    list.Items().Remove(4);
    EXPECT_EQ(list.SelectedItem(), 0);
    EXPECT_EQ(list.Items().Count(), 3);

    // The current row without a selection: its removal selects nothing either.
    list.SetSelected(2);
    // Clearing the selection keeps the current index, so position 2 stays current without being
    // selected.
    list.selectionModel()->clearSelection();
    // Position 2 is model row 1.
    ASSERT_EQ(list.currentIndex().row(), 1);
    list.Items().Remove(2);
    EXPECT_EQ(list.SelectedItem(), 0);
}

TEST(ListItems, RemovingAnotherRowKeepsTheSelectedItem)
{
    ListView list;
    Fill(list, Numbered(5));
    list.SetSelected(4);
    // Removing row 2, which is above the selected row 4, moves both the selection and old item 4
    // to position 3.
    list.Items().Remove(2);
    EXPECT_EQ(list.SelectedItem(), 3);
    EXPECT_EQ(list.Items().Text(3), QStringLiteral("/data/item 4.txt"));
    // Row 4 now lies after the selection, so removing it leaves position 3 selected.
    list.Items().Remove(4);
    EXPECT_EQ(list.SelectedItem(), 3);
}

TEST(ListItems, ClearEmptiesListAndViewAndTheListFillsAgain)
{
    ListView list;
    list.show();
    Fill(list, Numbered(10));
    QApplication::processEvents();
    list.SetSelected(2);
    Fill(list, Numbered(3)); // some rows the view has not heard of yet
    // Clear must discard both the ten synced rows and the three pending ones, and leave no
    // selection.
    list.Items().Clear();
    EXPECT_EQ(list.Items().Count(), 0);
    EXPECT_EQ(list.model()->rowCount(), 0);
    EXPECT_EQ(list.SelectedItem(), 0);
    // After processing events the model must still be empty, so no pending addition comes back.
    QApplication::processEvents();
    EXPECT_EQ(list.model()->rowCount(), 0);

    // Add returns the new item's one-based position, which is 1 on an emptied list.
    EXPECT_EQ(list.Items().Add(QStringLiteral("again")), 1);
    QApplication::processEvents();
    EXPECT_EQ(list.model()->rowCount(), 1);
}

// --- selection, hit test, pointer events -----------------------------------------------------

namespace {

// What a widget is asked to paint, collected from its paint events.
class PaintWatch : public QObject {
public:
    // As an event filter it sees every event sent to the widget before the widget does.
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    // The union of all paint regions seen since this watch was made.
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Returning false passes the paint event on, so watching does not change what is drawn.
        return false;
    }
};

} // namespace

// Rows changed many at once (the rows an undo follows, the preview's marks) in a long list: the
// rows on screen among them are painted again, whether the change is one row, a short run or a
// range far longer than the screen; the first row's height stays every row's height.
TEST_F(ShownList, RowsChangedAtOnceArePaintedAgainWhereTheyAreShown)
{
    Rows(Numbered(3000));
    list.EnsureVisible(1500);
    QApplication::processEvents();
    // The one-based position of the top visible row, read from the row at the viewport's corner.
    // The assertion checks that the list really scrolled far down.
    const int shown = list.indexAt(QPoint(0, 0)).row() + 1;
    ASSERT_GT(shown, 1000);
    // The cases are one row just below the top, a four-row run from the top, 1001 rows reaching
    // past both ends of the screen, and all 3000 rows.
    const struct {
        const char* what;
        int first, last;
    } cases[] = {
        {"one row", shown + 1, shown + 1},
        {"a short run", shown, shown + 3},
        {"a long range around the rows shown", shown - 500, shown + 500},
        {"every row", 1, 3000},
    };
    // The row height is taken before any change and compared after each case.
    const int height = list.visualRect(list.model()->index(0, 0)).height();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FileList::RowText> rows;
        for (int i = c.first; i <= c.last; ++i)
            rows.push_back({i, QStringLiteral("/changed/%1 %2.txt").arg(c.what).arg(i)});
        // A new watch per case, so a paint from an earlier case cannot satisfy this one.
        PaintWatch watch(list.viewport());
        list.Items().SetTexts(rows);
        QApplication::processEvents();
        // This is the first changed row on screen. For "one row", first is shown + 1, which gives
        // model row shown. For "every row", first is 1, so max picks shown, the top visible row.
        const QRect changedRow = list.visualRect(list.model()->index(std::max(c.first, shown) - 1, 0));
        ASSERT_TRUE(changedRow.isValid());
        EXPECT_TRUE(watch.painted.contains(changedRow)) << "the changed row on screen was not painted again";
        // The last changed row is off screen in the long cases, so the model must take texts for
        // rows that are not visible too.
        EXPECT_EQ(list.model()->index(c.last - 1, 0).data().toString(), rows.back().text);
        // Model row shown is the second visible row; its height must still match the first row's.
        EXPECT_EQ(list.visualRect(list.model()->index(shown, 0)).height(), height);
    }
}

TEST_F(ShownList, HitTestFindsTheRowAtAPointAndNothingElsewhere)
{
    Rows(Numbered(3));
    for (int position = 1; position <= 3; ++position) {
        const QPoint c = CentreOfRow(position);
        // HitTest takes viewport coordinates and returns the one-based position under the point.
        EXPECT_EQ(list.HitTest(c.x(), c.y()), position);
        // A point near the right edge of the 300-pixel viewport, past the 200-pixel column, still
        // counts as that row.
        EXPECT_EQ(list.HitTest(list.viewport()->width() - 2, c.y()), position) << "right of the column";
    }
    // Three row heights below the third row's centre is empty space that still lies inside the
    // viewport.
    const QPoint below = CentreOfRow(3) + QPoint(0, 3 * list.visualRect(list.model()->index(0, 0)).height());
    EXPECT_EQ(list.HitTest(below.x(), below.y()), 0) << "empty area below the last row";
    // Points left of the viewport and below its bottom both give 0.
    EXPECT_EQ(list.HitTest(-5, CentreOfRow(1).y()), 0) << "outside the list";
    EXPECT_EQ(list.HitTest(CentreOfRow(1).x(), list.viewport()->height() + 5), 0);
}

TEST_F(ShownList, PressDeliversMouseDownThenItemClickWithThePressedRowSelected)
{
    Rows(Numbered(3));
    std::vector<std::string> order;
    int clickedRow = -1, selectedAtClick = -1, downButton = -1, downShift = -1;
    QPoint downAt;
    // The test expects the left button as 1 and Shift as 1 here, and the right button as 2 further
    // down.
    QObject::connect(&list, &ListView::MousePressed, [&](int button, int shift, int x, int y) {
        order.push_back("down");
        downButton = button;
        downShift = shift;
        downAt = QPoint(x, y);
    });
    // SelectedItem is read while the signal is emitted, to show that the selection has already
    // moved to the pressed row.
    QObject::connect(&list, &ListView::ItemPressed, [&](int row) {
        order.push_back("item");
        clickedRow = row;
        selectedAtClick = list.SelectedItem();
    });
    QObject::connect(&list, &ListView::MouseReleased, [&](int, int, int, int) { order.push_back("up"); });

    const QPoint at = CentreOfRow(2);
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
    // The press alone gives MousePressed and then ItemPressed; MouseReleased comes only with the
    // release.
    EXPECT_EQ(order, (std::vector<std::string>{"down", "item"}));
    EXPECT_EQ(clickedRow, 2);
    EXPECT_EQ(selectedAtClick, 2);
    EXPECT_EQ(downButton, 1);
    EXPECT_EQ(downShift, 1);
    EXPECT_EQ(downAt, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_EQ(order.back(), "up");

    // A press on empty area: MouseDown only.
    order.clear();
    // Two pixels above the viewport's bottom lies below the three rows; the assertion confirms it
    // is empty.
    const QPoint empty(at.x(), list.viewport()->height() - 2);
    ASSERT_EQ(list.HitTest(empty.x(), empty.y()), 0);
    QTest::mousePress(list.viewport(), Qt::RightButton, Qt::NoModifier, empty);
    // A press on empty area gives no ItemPressed.
    EXPECT_EQ(order, (std::vector<std::string>{"down"}));
    EXPECT_EQ(downButton, 2);
    QTest::mouseRelease(list.viewport(), Qt::RightButton, Qt::NoModifier, empty);
}

TEST_F(ShownList, MovesAreReportedWithAndWithoutAButtonHeld)
{
    Rows(Numbered(3));
    std::vector<std::vector<int>> moves;
    QObject::connect(&list, &ListView::MouseMoved,
        [&](int button, int shift, int x, int y) { moves.push_back({button, shift, x, y}); });

    QTest::mouseMove(list.viewport(), CentreOfRow(1));
    ASSERT_FALSE(moves.empty());
    // A move with no button held reports button 0 and shift 0 with the point as given.
    EXPECT_EQ(moves.back(), (std::vector<int>{0, 0, CentreOfRow(1).x(), CentreOfRow(1).y()}));

    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOfRow(1));
    // QTest::mouseMove carries no button state, so a move with the left button held and Ctrl
    // pressed is built and sent by hand. It is expected to report button 1 and shift 2.
    QMouseEvent held(QEvent::MouseMove, QPointF(CentreOfRow(3)), list.viewport()->mapToGlobal(QPointF(CentreOfRow(3))),
        Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(list.viewport(), &held);
    EXPECT_EQ(moves.back(), (std::vector<int>{1, 2, CentreOfRow(3).x(), CentreOfRow(3).y()}));
    // The press chose row 1; dragging over row 3 leaves that choice in place.
    EXPECT_EQ(list.SelectedItem(), 1) << "moving with a button held does not select on its own";
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOfRow(3));
}

TEST_F(ShownList, DoubleClickIsReported)
{
    Rows(Numbered(2));
    int doubleClicks = 0;
    QObject::connect(&list, &ListView::DoubleClicked, [&] { ++doubleClicks; });
    // One double click on row 2 gives exactly one signal and selects that row.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, CentreOfRow(2));
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(list.SelectedItem(), 2);
}

TEST_F(ShownList, SetSelectedSelectsOneWholeRowAndEnsureVisibleScrolls)
{
    Rows(Numbered(500));
    list.SetSelected(7);
    list.SetSelected(9);
    EXPECT_EQ(list.SelectedItem(), 9);
    // Selecting 9 after 7 leaves one selected row, not two.
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);

    ASSERT_EQ(list.verticalScrollBar()->value(), 0);
    list.SetSelected(300);
    // The list starts at the top, and selecting row 300 of 500 leaves the scroll position alone.
    EXPECT_EQ(list.verticalScrollBar()->value(), 0) << "selecting does not scroll";
    list.EnsureVisible(400);
    const QRect r = list.visualRect(list.model()->index(399, 0));
    // EnsureVisible must scroll until the centre of position 400 (model row 399) lies in the
    // viewport. The hit test there confirms the mapping back.
    EXPECT_TRUE(list.viewport()->rect().contains(r.center()));
    EXPECT_EQ(list.HitTest(r.center().x(), r.center().y()), 400);
}

TEST_F(ShownList, KeyPressedReportsTheKeyBeforeTheListMoves)
{
    Rows(Numbered(3));
    // The cases are Delete with no, one and two modifiers, Backspace, a letter, and Down, a key
    // the list itself acts on.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> cases[] = {
        {Qt::Key_Delete, Qt::NoModifier},
        {Qt::Key_Delete, Qt::ShiftModifier},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier},
        {Qt::Key_Backspace, Qt::NoModifier},
        {Qt::Key_A, Qt::NoModifier},
        {Qt::Key_Down, Qt::NoModifier},
    };
    list.SetSelected(1);
    for (const auto& [key, modifiers] : cases) {
        int reported = -1;
        int selectedWhenReported = -1;
        // A fresh connection captures this iteration's locals. It is cut before they go out of
        // scope.
        auto connection = QObject::connect(&list, &ListView::KeyPressed, [&](int k) {
            reported = k;
            selectedWhenReported = list.SelectedItem();
        });
        // Each case starts from row 1, whatever an earlier key did.
        list.SetSelected(1);
        QTest::keyPress(&list, key, modifiers);
        QTest::keyRelease(&list, key, modifiers);
        QObject::disconnect(connection);
        // The handler gets the Qt::Key value as an int.
        EXPECT_EQ(reported, key) << QKeySequence(key).toString().toStdString();
        // Even for Down the handler still sees row 1, so KeyPressed comes before the list's own
        // key handling.
        EXPECT_EQ(selectedWhenReported, 1) << QKeySequence(key).toString().toStdString();
    }

    // The normal key handling still runs after the event.
    list.SetSelected(1);
    QTest::keyClick(&list, Qt::Key_Down);
    // The default handling still runs after the signal and moves Down from row 1 to row 2.
    EXPECT_EQ(list.SelectedItem(), 2);
}

// --- drops -----------------------------------------------------------------------------------

namespace {
// Packs the urls the way a drag of files carries them, into mime data the caller owns.
std::unique_ptr<QMimeData> UriList(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}
} // namespace

TEST(DroppedPaths, TakesLocalFilesAndFoldersWithoutTrailingSeparators)
{
    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::optional<QStringList> paths;
    };
    // Valid lists come back as local paths in the given order, with percent escapes decoded and
    // case and backslashes kept. A trailing slash is dropped, except on the root. A single
    // non-file url, or no url at all, turns the whole result into nullopt.
    const std::vector<Case> cases = {
        {"files in order", {QUrl::fromLocalFile("/home/u/b.txt"), QUrl::fromLocalFile("/home/u/a b.TXT")},
            QStringList{"/home/u/b.txt", "/home/u/a b.TXT"}},
        {"folder with trailing slash", {QUrl("file:///home/u/Docs/")}, QStringList{"/home/u/Docs"}},
        {"root keeps its own", {QUrl("file:///")}, QStringList{"/"}},
        {"escaped characters decoded", {QUrl("file:///tmp/%C3%A9t%C3%A9%20x.txt")}, QStringList{"/tmp/\u00e9t\u00e9 x.txt"}},
        {"case and backslash kept", {QUrl::fromLocalFile("/Tmp/A\\B.Txt")}, QStringList{"/Tmp/A\\B.Txt"}},
        {"one non-file url spoils the list", {QUrl::fromLocalFile("/tmp/a"), QUrl("https://host.invalid/x")},
            std::nullopt},
        {"empty uri list", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto data = UriList(c.urls);
        EXPECT_EQ(ListView::DroppedPaths(data.get()), c.paths) << c.name;
    }

    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.txt"));
    // Text alone and a null pointer both give nullopt.
    EXPECT_EQ(ListView::DroppedPaths(&text), std::nullopt) << "plain text is no file list";
    EXPECT_EQ(ListView::DroppedPaths(nullptr), std::nullopt);
}

class Drops : public ::testing::Test {
protected:
    void SetUp() override
    {
        // File dropping is switched on before the list is shown.
        list.SetFileDropTarget(true);
        list.resize(300, 200);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        // Every FilesDropped emission is recorded, so a test can check that refused drops add
        // nothing.
        QObject::connect(&list, &ListView::FilesDropped, [this](const QStringList& p) { dropped.push_back(p); });
    }

    bool Enter(const QMimeData* data, Qt::DropAction proposed = Qt::CopyAction)
    {
        QDragEnterEvent e(QPoint(10, 10), proposed, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &e);
        // Tells whether the list accepted the drag for the proposed action.
        return e.isAccepted();
    }

    // Qt delivers a drop only to a widget that took the drag's enter, as a real drag does.
    bool Drop(const QMimeData* data)
    {
        // The enter's own result is ignored; a refusal shows up in the drop's acceptance.
        Enter(data);
        QDropEvent e(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list.viewport(), &e);
        return e.isAccepted();
    }

    ListView list;
    std::vector<QStringList> dropped;
};

TEST_F(Drops, TheListNeverStartsADragOfItsOwn)
{
    EXPECT_FALSE(list.dragEnabled());
    EXPECT_EQ(list.dragDropMode(), QAbstractItemView::DropOnly);
    // Drops are taken on the viewport, but the list never offers its own rows for dragging.
    EXPECT_TRUE(list.viewport()->acceptDrops());
}

TEST_F(Drops, DragOverOffersTheProposedEffectAndObeysARefusal)
{
    int offered = -1;
    int answer = 1;
    QObject::connect(&list, &ListView::DragOver, [&](const QMimeData*, int* effect) {
        // The handler gets the proposed action as an int through a pointer it may overwrite. The
        // test expects Move offered as 2 and Copy as 1, and the handler's answer replaces the
        // effect.
        offered = *effect;
        *effect = answer;
    });
    auto files = UriList({QUrl::fromLocalFile("/tmp/a.txt")});
    EXPECT_TRUE(Enter(files.get(), Qt::MoveAction));
    EXPECT_EQ(offered, 2);
    EXPECT_TRUE(Enter(files.get(), Qt::CopyAction));
    EXPECT_EQ(offered, 1);

    answer = 0;
    // An answer of 0 makes the list refuse the drag enter.
    EXPECT_FALSE(Enter(files.get())) << "a handler's 0 refuses the drop";

    QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    // After a refused enter, a later drag move is refused as well.
    EXPECT_FALSE(move.isAccepted());
}

TEST_F(Drops, ADropOfFilesHandsOverThePathsAndADropOfTextDoesNothing)
{
    auto files = UriList({QUrl::fromLocalFile("/tmp/one.txt"), QUrl("file:///tmp/dir/")});
    EXPECT_TRUE(Drop(files.get()));
    ASSERT_EQ(dropped.size(), 1u);
    // One drop gives one emission with both paths in order. The folder loses its trailing slash.
    EXPECT_EQ(dropped[0], (QStringList{"/tmp/one.txt", "/tmp/dir"}));

    QMimeData text;
    text.setText(QStringLiteral("file:///tmp/one.txt"));
    // Text holding a file url is not a file list, so this drop is refused.
    EXPECT_FALSE(Drop(&text));
    auto web = UriList({QUrl("https://host.invalid/page")});
    EXPECT_FALSE(Drop(web.get()));
    EXPECT_EQ(dropped.size(), 1u) << "refused drops emit nothing";
    EXPECT_EQ(list.Items().Count(), 0) << "the list itself never adds dropped paths";
}

// --- column header and pointer ---------------------------------------------------------------

TEST(ListColumns, HeaderTextAndWidthInTwips)
{
    ListView list;
    EXPECT_EQ(list.ColumnHeaderCount(), 0);
    // The header stays hidden until a column is added.
    EXPECT_TRUE(list.isHeaderHidden());
    list.AddColumnHeader(QStringLiteral("File(s)"));
    EXPECT_EQ(list.ColumnHeaderCount(), 1);
    EXPECT_EQ(list.ColumnHeaderText(1), QStringLiteral("File(s)"));
    // ColumnHeaderText counts columns from 1, while the model's header section is 0.
    EXPECT_EQ(list.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File(s)"));
    EXPECT_FALSE(list.isHeaderHidden());

    list.SetColumnWidthTwips(1, 7000);
    const int dpi = list.logicalDpiX();
    // A width set in twips is stored in pixels at the list's logical horizontal dpi.
    EXPECT_EQ(list.columnWidth(0), TwipsToPixels(7000, dpi));
    // Reading back may differ by one pixel's worth of twips, 1440 / dpi; at 96 dpi that is 15
    // twips.
    EXPECT_NEAR(list.ColumnWidthTwips(1), 7000, 1440 / dpi);
    EXPECT_EQ(list.header()->sectionResizeMode(0), QHeaderView::Interactive) << "the user may widen it";
    EXPECT_FALSE(list.header()->stretchLastSection());

    // With one column, both 2 and 0 fall outside the range.
    EXPECT_EQ(IndexErrorOf([&] { (void)list.ColumnHeaderText(2); }), ErrNo::IndexOutOfBounds);
    EXPECT_EQ(IndexErrorOf([&] { list.SetColumnWidthTwips(0, 100); }), ErrNo::IndexOutOfBounds);
}

TEST(ListPointer, MousePointerValuesMapToCursorShapes)
{
    ListView list;
    // The test expects 11 to give the wait cursor, and 1, 12 and 99 to give the arrow while no
    // icon is set.
    const std::vector<std::pair<int, Qt::CursorShape>> cases = {
        {1, Qt::ArrowCursor}, {11, Qt::WaitCursor}, {99, Qt::ArrowCursor}, {12, Qt::ArrowCursor}};
    for (const auto& [value, shape] : cases) {
        list.SetMousePointer(value);
        EXPECT_EQ(list.MousePointer(), value);
        // Every nonzero value reads back unchanged and sets an explicit cursor on the viewport.
        EXPECT_TRUE(list.viewport()->testAttribute(Qt::WA_SetCursor)) << value;
        EXPECT_EQ(list.viewport()->cursor().shape(), shape) << value;
    }

    list.SetMousePointer(0);
    EXPECT_FALSE(list.viewport()->testAttribute(Qt::WA_SetCursor)) << "0 leaves the default";

    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    list.SetMouseIcon(QCursor(picture, 3, 4));
    list.SetMousePointer(99);
    // With an icon set, 99 uses its picture and its hot spot.
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(list.viewport()->cursor().hotSpot(), QPoint(3, 4));

    list.SetMouseIcon(std::nullopt);
    // Removing the icon while 99 is still set goes back to the arrow.
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::ArrowCursor) << "99 without a picture is the arrow";
}
