/*
 * Exercises reordering of the file list by press, move and release. A press picks the carried
 * entry; each move onto another row swaps the carried entry with that row, and the release ends
 * the carry. The tests check the resulting order, the selection, the preview staying in step with
 * the list, the pointer shape and drag icon, and the extra scroll near the screen band. Reorder
 * rebuilds the list from paths and drives gestures through the shared WindowDriving helpers on the
 * shown form. ReorderScrolling adds a 40-entry list and probes for which rows are fully visible.
 */
#include "support/WindowDriving.h"
#include "support/Fixtures.h"

#include "window/ActionContext.h"

#include <QImage>
#include <QImageWriter>

using namespace editing;

class Reorder : public ShownFormTest {
protected:
    // Clears before filling, so entries from an earlier case never stay ahead of the new ones and
    // the rows start at 1 in the given order.
    void Reset(const QStringList& paths)
    {
        form->Files().Clear();
        Fill(*form, paths);
    }

    QStringList Paths(const QStringList& names)
    {
        QStringList paths;
        for (const QString& n : names)
            paths << files(n);
        return paths;
    }

    // A press on a row, the moves over the given rows with the button held, and the release.
    void Carry(int from, std::initializer_list<int> over)
    {
        Press(*form, RowPoint(*form, from));
        QPoint last = RowPoint(*form, from);
        for (int row : over) {
            last = RowPoint(*form, row);
            MoveTo(*form, last);
            ExpectPreviewInStep(*form);
        }
        Release(*form, last);
    }

    void InstallDragIcon()
    {
        // Writes a 32x32 solid image as drag.ico in the install folder; the pointer test expects
        // the list's MouseIcon to be set during a press only when this file exists.
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::darkBlue);
        QImageWriter writer(install(QStringLiteral("drag.ico")), "ico");
        ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    }

    // Indexed from 0 while rows count from 1: after Reset(abcd), abcd[i] sits at row i+1.
    const QStringList abcd = Paths({QStringLiteral("A.txt"), QStringLiteral("B.txt"), QStringLiteral("C.txt"),
        QStringLiteral("D.txt")});
};

TEST_F(Reorder, CarriedEntryWalksRowByRow)
{
    // Each move swaps neighbours, so the entry walks down: A,B,C,D becomes B,A,C,D, then B,C,A,D,
    // then B,C,D,A. The selection follows it to row 4.
    InstallDragIcon();
    Reset(abcd);
    Carry(1, {2, 3, 4});
    EXPECT_EQ(Entries(), QStringList({abcd[1], abcd[2], abcd[3], abcd[0]}));
    EXPECT_EQ(form->FileView().SelectedItem(), 4);
    ExpectPreviewInStep(*form);
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

TEST_F(Reorder, AJumpTradesOnlyTheTwoRows)
{
    // One move straight from row 1 onto row 4 swaps only those two rows: A,B,C,D becomes D,B,C,A.
    Reset(abcd);
    Carry(1, {4});
    EXPECT_EQ(Entries(), QStringList({abcd[3], abcd[1], abcd[2], abcd[0]}));
    EXPECT_EQ(form->FileView().SelectedItem(), 4);

    // And back up again, carrying the entry now at position 3.
    Carry(3, {2, 1});
    EXPECT_EQ(Entries(), QStringList({abcd[2], abcd[3], abcd[1], abcd[0]}));
    EXPECT_EQ(form->FileView().SelectedItem(), 1);
    ExpectPreviewInStep(*form);
}

TEST_F(Reorder, MovesThatFindNothingToTradeChangeNothing)
{
    struct Case {
        const char* what;
        QStringList list;
        std::function<void()> gesture;
        QStringList after;
    };
    const QString a = abcd[0], b = abcd[1], c = abcd[2];
    // First case: the move over row 3, which holds the carried path a, trades nothing, so a stays
    // at row 1. The move over row 4 then swaps rows 1 and 4.
    const Case cases[] = {
        {"over a row holding the same path, then on", {a, b, a, c},
            [this] { Carry(1, {3, 4}); }, {c, b, a, a}},
        {"over the empty area below the entries", {a, b, c},
            [this] {
                Press(*form, RowPoint(*form, 1));
                MoveTo(*form, EmptyAreaPoint(*form));
                Release(*form, EmptyAreaPoint(*form));
            },
            {a, b, c}},
        {"without a button held", {a, b, c},
            [this] {
                // Moves with no button held carry nothing, even across several rows.
                MoveTo(*form, RowPoint(*form, 1), Qt::NoButton);
                MoveTo(*form, RowPoint(*form, 3), Qt::NoButton);
            },
            {a, b, c}},
        {"after the release", {a, b, c},
            [this] {
                // Press and release on row 1 without moving, then a plain move: the carry has
                // ended, so row 2 is not traded.
                Carry(1, {});
                MoveTo(*form, RowPoint(*form, 2), Qt::NoButton);
            },
            {a, b, c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Reset(k.list);
        k.gesture();
        EXPECT_EQ(Entries(), k.after);
        ExpectPreviewInStep(*form);
    }
}

TEST_F(Reorder, NoEntryClickedYetMeansNothingIsCarried)
{
    // A press on the empty area, with no entry clicked before, leaves nothing to carry.
    Reset(abcd);
    Press(*form, EmptyAreaPoint(*form));
    MoveTo(*form, RowPoint(*form, 1));
    MoveTo(*form, RowPoint(*form, 2));
    Release(*form, RowPoint(*form, 2));
    EXPECT_EQ(Entries(), abcd);
}

TEST_F(Reorder, CarriedRowRemovedMeanwhileCountsAsNone)
{
    Reset(abcd);
    // Delete while the button is still held takes row 4 away. The later move onto row 1 must then
    // find no carried entry and swap nothing.
    Press(*form, RowPoint(*form, 4));
    Key(*form, Qt::Key_Delete); // takes the carried row away
    MoveTo(*form, RowPoint(*form, 1));
    Release(*form, RowPoint(*form, 1));
    EXPECT_EQ(Entries(), abcd.mid(0, 3));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

// The carried entry is remembered as an entry: removing one above it by the keyboard leaves a
// later carry (here from a press on the empty area, which clicks no entry) moving that entry.
TEST_F(Reorder, AnEntryRemovedAboveTheCarriedOneLeavesItTheCarriedOne)
{
    Reset(abcd);
    // Press and release on C makes it the remembered entry. Up then selects B at row 2 and Delete
    // removes it, leaving A,C,D with C at row 2.
    Press(*form, RowPoint(*form, 3));
    Release(*form, RowPoint(*form, 3));
    Key(*form, Qt::Key_Up);
    Key(*form, Qt::Key_Delete);
    ASSERT_EQ(Entries(), QStringList({abcd[0], abcd[2], abcd[3]}));

    // This press clicks no entry, yet the move onto row 1 swaps the remembered C with A, giving
    // C,A,D.
    Press(*form, EmptyAreaPoint(*form));
    MoveTo(*form, RowPoint(*form, 1));
    Release(*form, RowPoint(*form, 1));
    EXPECT_EQ(Entries(), QStringList({abcd[2], abcd[0], abcd[3]}));
    ExpectPreviewInStep(*form);

    // Clearing the list forgets it.
    form->Files().Clear();
    // After Clear and a refill, the same empty-area carry moves nothing: the remembered entry is
    // gone.
    Fill(*form, abcd);
    Press(*form, EmptyAreaPoint(*form));
    MoveTo(*form, RowPoint(*form, 1));
    Release(*form, RowPoint(*form, 1));
    EXPECT_EQ(Entries(), abcd);
}

TEST_F(Reorder, ListPointerDuringAndAfterTheGesture)
{
    struct Case {
        const char* what;
        bool iconInstalled;
    };
    for (const Case& c : {Case{"with drag.ico", true}, Case{"without drag.ico", false}}) {
        SCOPED_TRACE(c.what);
        // The icon is removed first so that each case begins without one. Only the first case
        // writes it again.
        QFile::remove(install(QStringLiteral("drag.ico")));
        if (c.iconInstalled)
            InstallDragIcon();
        Reset(abcd);
        ListView& list = form->FileView();

        Press(*form, RowPoint(*form, 2));
        // During the press the pointer is Custom whether or not the icon exists. Only MouseIcon
        // shows whether drag.ico was loaded.
        EXPECT_EQ(list.MousePointer(), Pointer::Custom);
        EXPECT_EQ(list.MouseIcon().has_value(), c.iconInstalled);
        MoveTo(*form, RowPoint(*form, 3));
        // A single move from row 2 onto row 3 swaps B and C before the release.
        EXPECT_EQ(Entries(), QStringList({abcd[0], abcd[2], abcd[1], abcd[3]}));
        Release(*form, RowPoint(*form, 3));
        EXPECT_EQ(list.MousePointer(), Pointer::Arrow);
        EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    }
}

TEST_F(Reorder, AnUnreadableDragIconIsNoImageAndNoBox)
{
    // A drag.ico that is not an image gives no MouseIcon and no message box, and the reorder still
    // works.
    QFile f(install(QStringLiteral("drag.ico")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not an icon");
    f.close();
    Reset(abcd);
    Carry(1, {2});
    EXPECT_FALSE(form->FileView().MouseIcon().has_value());
    EXPECT_EQ(Entries(), QStringList({abcd[1], abcd[0], abcd[2], abcd[3]}));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

TEST_F(Reorder, MovesOverTheListResetTheWindowPointerUnlessBusy)
{
    struct Case {
        int before;
        int after;
    };
    Reset(abcd);
    // A plain move over the list sets the window pointer to Default from Custom or Arrow but
    // leaves Hourglass in place.
    for (const Case& c : {Case{Pointer::Custom, Pointer::Default}, Case{Pointer::Arrow, Pointer::Default},
             Case{Pointer::Hourglass, Pointer::Hourglass}}) {
        SCOPED_TRACE(c.before);
        form->SetMousePointer(c.before);
        MoveTo(*form, RowPoint(*form, 1), Qt::NoButton);
        EXPECT_EQ(form->MousePointer(), c.after);
    }

    // The hourglass does not stop a reorder, and the reorder leaves the hourglass in place.
    form->SetMousePointer(Pointer::Hourglass);
    Carry(1, {2});
    EXPECT_EQ(Entries(), QStringList({abcd[1], abcd[0], abcd[2], abcd[3]}));
    EXPECT_EQ(form->MousePointer(), Pointer::Hourglass);
}

TEST_F(Reorder, TheListStartsNoDragOfItsOwn)
{
    // The view's own drag support is off.
    EXPECT_FALSE(form->FileView().dragEnabled());
    Reset(abcd);
    // A press and a long move with the button held end in our exchange, not in a drag session.
    Press(*form, RowPoint(*form, 1));
    // A 2-pixel move stays on row 1 and trades nothing. The move to row 3 then swaps rows 1 and 3:
    // A,B,C,D becomes C,B,A,D.
    MoveTo(*form, RowPoint(*form, 1) + QPoint(0, 2));
    MoveTo(*form, RowPoint(*form, 3));
    Release(*form, RowPoint(*form, 3));
    EXPECT_EQ(Entries(), QStringList({abcd[2], abcd[1], abcd[0], abcd[3]}));
}

class ReorderScrolling : public Reorder {
protected:
    // Enough entries that the short list has rows out of view at both ends.
    void SetUp() override
    {
        Reorder::SetUp();
        QStringList many;
        // Names run from entry01 to entry40, zero-padded to two digits so they sort in number
        // order.
        for (int i = 1; i <= 40; ++i)
            many << files(QStringLiteral("entry%1.txt").arg(i, 2, 10, QChar(u'0')));
        Reset(many);
    }

    // Returns a row counted from 1, or 0 when no row is fully visible.
    int FirstFullyVisible()
    {
        for (int i = 1; i <= 40; ++i)
            if (RowFullyVisible(*form, i))
                return i;
        return 0;
    }
    int LastFullyVisible()
    {
        for (int i = 40; i >= 1; --i)
            if (RowFullyVisible(*form, i))
                return i;
        return 0;
    }
    // Tests compare this value before and after a carry to tell the scroll direction.
    int ScrollValue() { return form->FileView().verticalScrollBar()->value(); }
};

// Carried down a long list past the visible rows (the list scrolling along), the carried entry
// is the one selected after the release, so Delete removes it and not its neighbour. Also when
// the pressed row was already selected: the view then leaves its selection to the release, when
// the last scroll has brought the next row under the pointer.
TEST_F(Reorder, ACarryPastTheVisibleRowsOfALongListLeavesTheCarriedEntrySelected)
{
    QStringList paths;
    // Five-digit padding gives names such as "/long/entry 00001.txt". These paths are never
    // written to disk.
    for (int i = 1; i <= 20000; ++i)
        paths << QStringLiteral("/long/entry %1.txt").arg(i, 5, 10, QChar(u'0'));
    for (const bool selectedBefore : {false, true}) {
        SCOPED_TRACE(selectedBefore ? "row 1 selected before the press" : "nothing selected before the press");
        Reset(paths);
        form->FileView().scrollToTop();
        // With the pointer double below the band, each exchange scrolls the list one more row.
        // Each next row therefore comes into view as the carry moves down.
        doubles.pointer.pos = QPoint(500, 700); // below the band: each exchange scrolls one row on
        int lastVisible = 0;
        for (int i = 1; i <= 40; ++i)
            if (RowFullyVisible(*form, i))
                lastVisible = i;
        ASSERT_GT(lastVisible, 2);
        // Six rows past the last visible one, so the carry must scroll at least that far.
        const int target = lastVisible + 6;

        ListView& list = form->FileView();
        const QString carried = paths[0];
        if (selectedBefore) {
            Press(*form, RowPoint(*form, 1));
            Release(*form, RowPoint(*form, 1));
            ASSERT_EQ(list.SelectedItem(), 1);
        }
        Press(*form, RowPoint(*form, 1));
        QPoint at;
        for (int row = 2; row <= target; ++row) {
            // Fails at once if the scroll after an exchange did not bring the next row fully into
            // view.
            ASSERT_TRUE(RowFullyVisible(*form, row)) << "row " << row << " never came into view";
            at = RowPoint(*form, row);
            MoveTo(*form, at);
        }
        // Released where the pointer stands, now over the row the last scroll brought up.
        Release(*form, at);

        // Walking from row 1 to `target` shifts rows 2 to `target` up by one. Row target+1 keeps
        // paths[target], which is the neighbour checked after Delete.
        ASSERT_EQ(list.Items().Text(target), carried);
        EXPECT_EQ(list.SelectedItem(), target);
        EXPECT_EQ(list.selectionModel()->selectedRows().size(), 1);
        // currentIndex counts rows from 0, so adding 1 compares it with the row number counted
        // from 1.
        EXPECT_EQ(list.currentIndex().row() + 1, target);
        Key(*form, Qt::Key_Delete);
        EXPECT_FALSE(Entries().contains(carried));
        EXPECT_EQ(Entries().size(), 19999);
        // After the carried entry is deleted, the entry below moves up into row `target`.
        EXPECT_EQ(list.Items().Text(target), paths[target]) << "the neighbour stays";
    }
}

TEST_F(ReorderScrolling, AnExchangeOutsideTheScreenBandScrollsOneRowFurther)
{
    enum Start { Top, Bottom };
    enum Onto { FirstVisible, LastVisible };
    struct Case {
        const char* what;
        int screenY;
        Start start;
        Onto onto;
        int scroll; // -1 up, 0 none, +1 down
        int edgeEntry = 0; // the entry the carry must land on, when it matters
    };
    // In these cases the band runs from y 305 to 364. A scroll happens only when the pointer is
    // above the band and the carry goes up onto the top visible row, or below it and the carry
    // goes down onto the bottom visible row. It never happens at entry 1 or entry 40.
    const Case cases[] = {
        {"above the band, carried up onto the top visible row", 304, Bottom, FirstVisible, -1},
        {"at the top of the band", 305, Bottom, FirstVisible, 0},
        {"at the bottom of the band", 364, Bottom, FirstVisible, 0},
        {"below the band, carried up", 365, Bottom, FirstVisible, 0},
        {"below the band, carried down onto the bottom visible row", 365, Top, LastVisible, +1},
        {"at the bottom of the band, carried down", 364, Top, LastVisible, 0},
        {"above the band, carried down", 304, Top, LastVisible, 0},
        {"above the band onto the first entry", 304, Top, FirstVisible, 0, 1},
        {"below the band onto the last entry", 365, Bottom, LastVisible, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListView& list = form->FileView();
        if (c.start == Top)
            list.scrollToTop();
        else
            list.scrollToBottom();
        Settle();
        doubles.pointer.pos = QPoint(500, c.screenY);
        const int onto = c.onto == FirstVisible ? FirstFullyVisible() : LastFullyVisible();
        // The carry starts one row inward from the edge row, so the single move lands on that
        // edge.
        const int from = c.onto == FirstVisible ? onto + 1 : onto - 1;
        ASSERT_GT(onto, 0);
        if (c.edgeEntry != 0) {
            ASSERT_EQ(onto, c.edgeEntry);
        }
        const QString carried = list.Items().Text(from);
        const int before = ScrollValue();

        Carry(from, {onto});

        ASSERT_EQ(list.Items().Text(onto), carried);
        const int after = ScrollValue();
        // Turns the scroll change into -1, 0 or +1 and compares it with the expected direction.
        EXPECT_EQ((after > before) - (after < before), c.scroll) << before << " -> " << after;
        if (c.scroll < 0) {
            // Scrolling one row further shows the row beyond the edge in full.
            EXPECT_TRUE(RowFullyVisible(*form, onto - 1));
        }
        if (c.scroll > 0) {
            EXPECT_TRUE(RowFullyVisible(*form, onto + 1));
        }
        EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    }
}
