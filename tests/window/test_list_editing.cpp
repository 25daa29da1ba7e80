/*
 * Exercises removing entries from the file list by a left double-click or Delete with any
 * modifiers, clearing it with Clear List, and what the busy hourglass does to each: the entries
 * stay but the preview is rebuilt. ListEditing resets the pointer, list and preview before each
 * case. Removals gathers every removal gesture so each test runs all of them.
 */
#include "support/WindowDriving.h"
#include "support/Fixtures.h"

#include "window/ActionContext.h"

#include <QPushButton>
#include <QTimer>

#include <functional>

using namespace editing;

class ListEditing : public ShownFormTest {
protected:
    void Reset(const QStringList& paths)
    {
        // Some tests set the hourglass, under which removals keep the list. Resetting it first
        // stops that from leaking into the next case.
        form->SetMousePointer(Pointer::Default);
        form->Files().Clear();
        Fill(*form, paths);
    }

    void ClickClearList()
    {
        QTest::mouseClick(&form->ClearListButton(), Qt::LeftButton);
        Settle();
    }

    const QStringList abcd{files(QStringLiteral("a.txt")), files(QStringLiteral("b.txt")),
        files(QStringLiteral("c.txt")), files(QStringLiteral("d.txt"))};
};

namespace {

// `position` counts rows from 1.
struct Removal {
    const char* name;
    std::function<void(MainWindow&, int position)> act; // removes what is selected at `position`
};

// Every way of removing the selected entry; the double-click selects the entry it hits.
std::vector<Removal> Removals()
{
    // Builds one removal for each modifier set; it selects the row first because Delete removes
    // what is selected.
    auto deleteKey = [](Qt::KeyboardModifiers modifiers) {
        return [modifiers](MainWindow& f, int position) {
            f.FileView().SetSelected(position);
            Key(f, Qt::Key_Delete, modifiers);
        };
    };
    return {
        {"double-click", [](MainWindow& f, int position) { DoubleClick(f, RowPoint(f, position)); }},
        {"Delete", deleteKey(Qt::NoModifier)},
        {"Shift+Delete", deleteKey(Qt::ShiftModifier)},
        {"Ctrl+Delete", deleteKey(Qt::ControlModifier)},
        {"Alt+Delete", deleteKey(Qt::AltModifier)},
        {"Ctrl+Shift+Delete", deleteKey(Qt::ControlModifier | Qt::ShiftModifier)},
    };
}

} // namespace

TEST_F(ListEditing, RemovesTheSelectedEntryAndKeepsThePreviewInStep)
{
    for (const Removal& r : Removals()) {
        // First, middle and last rows. removeAt takes position-1 because rows count from 1.
        for (int position : {1, 2, 4}) {
            SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(position));
            Reset(abcd);
            r.act(*form, position);
            QStringList expected = abcd;
            expected.removeAt(position - 1);
            EXPECT_EQ(Entries(), expected);
            ExpectPreviewInStep(*form);
            EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
        }
    }
}

TEST_F(ListEditing, RemovingTheLastRemainingEntryEmptiesBothLists)
{
    for (const Removal& r : Removals()) {
        SCOPED_TRACE(r.name);
        Reset({abcd[0]});
        r.act(*form, 1);
        EXPECT_TRUE(Entries().isEmpty());
        EXPECT_TRUE(PreviewRows(*form).isEmpty());
    }
}

TEST_F(ListEditing, OfTwoEqualPathsOnlyTheSelectedOneGoes)
{
    const QString a = abcd[0], b = abcd[1];
    struct Case {
        int position;
        QStringList left;
    };
    // With a,b,a, Delete on row 1 leaves b,a and on row 3 leaves a,b. The row is removed by
    // position, not by matching path.
    for (const Case& c : {Case{1, {b, a}}, Case{3, {a, b}}}) {
        SCOPED_TRACE(c.position);
        Reset({a, b, a});
        form->FileView().SetSelected(c.position);
        Key(*form, Qt::Key_Delete);
        EXPECT_EQ(Entries(), c.left);
        ExpectPreviewInStep(*form);
    }
}

TEST_F(ListEditing, NothingSelectedOrNothingListedRemovesNothingButRefreshes)
{
    for (const Removal& r : Removals()) {
        SCOPED_TRACE(r.name);
        Reset({});
        // The stale row shows whether the refresh ran; it is the only entry and is not selected.
        form->Files().Clear();
        // The stale entry abcd[2] has no preview row. ExpectPreviewInStep passing afterwards shows
        // that the removal attempt refreshed the preview.
        MakePreviewStale(*form, abcd[2]);
        form->FileView().clearSelection();
        // Clearing the current index as well as the selection leaves Delete no row to fall back
        // on.
        form->FileView().setCurrentIndex({});
        if (std::string(r.name) == "double-click")
            DoubleClick(*form, EmptyAreaPoint(*form));
        else
            Key(*form, Qt::Key_Delete);
        EXPECT_EQ(Entries(), QStringList({abcd[2]}));
        ExpectPreviewInStep(*form);
    }
    // On an empty list both gestures leave both lists empty and open no message box.
    Reset({});
    Key(*form, Qt::Key_Delete);
    DoubleClick(*form, EmptyAreaPoint(*form));
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_TRUE(PreviewRows(*form).isEmpty());
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

TEST_F(ListEditing, WhileBusyTheListStaysAndThePreviewIsRebuilt)
{
    for (const Removal& r : Removals()) {
        SCOPED_TRACE(r.name);
        Reset({abcd[0], abcd[1]});
        MakePreviewStale(*form, abcd[2]);
        form->SetMousePointer(Pointer::Hourglass);
        // The two reset entries plus the stale one all remain, so three entries are expected. The
        // preview still catches up and the hourglass stays.
        r.act(*form, 2);
        EXPECT_EQ(Entries(), abcd.mid(0, 3));
        ExpectPreviewInStep(*form);
        EXPECT_EQ(form->MousePointer(), Pointer::Hourglass);
    }
}

// Only the left button's double-click removes; the right and middle ones only select.
TEST_F(ListEditing, DoubleClickWithTheRightOrMiddleButtonRemovesNothing)
{
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(int(button));
        Reset(abcd);
        // Right and middle double-clicks on row 2 remove nothing. The left one below removes B.
        QTest::mouseDClick(Surface(*form), button, Qt::NoModifier, RowPoint(*form, 2));
        Settle();
        EXPECT_EQ(Entries(), abcd);
        ExpectPreviewInStep(*form);
    }
    Reset(abcd);
    QTest::mouseDClick(Surface(*form), Qt::LeftButton, Qt::NoModifier, RowPoint(*form, 2));
    Settle();
    EXPECT_EQ(Entries(), QStringList({abcd[0], abcd[2], abcd[3]}));
}

TEST_F(ListEditing, OtherKeysDoNothingAtAll)
{
    const Qt::Key keys[] = {Qt::Key_Backspace, Qt::Key_Insert, Qt::Key_Return, Qt::Key_Space, Qt::Key_A,
        Qt::Key_Escape, Qt::Key_F2};
    Reset({abcd[0], abcd[1]});
    MakePreviewStale(*form, abcd[2]);
    for (Qt::Key key : keys) {
        for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << int(key));
            form->FileView().SetSelected(2);
            Key(*form, key, modifiers);
            EXPECT_EQ(Entries(), abcd.mid(0, 3));
            // The stale entry makes the list three long while the preview keeps two rows. Two rows
            // means no refresh ran.
            EXPECT_EQ(PreviewRows(*form).size(), 2) << "a refresh ran";
        }
    }
}

TEST_F(ListEditing, ClearListEmptiesBothLists)
{
    Reset(abcd);
    ClickClearList();
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_TRUE(PreviewRows(*form).isEmpty());

    // A second click on the already empty list stays empty and opens no message box.
    ClickClearList();
    EXPECT_TRUE(Entries().isEmpty());
    EXPECT_TRUE(PreviewRows(*form).isEmpty());
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

TEST_F(ListEditing, ClearListWhileBusyKeepsEveryEntryAndRefreshes)
{
    Reset(abcd.mid(0, 2));
    MakePreviewStale(*form, abcd[2]);
    form->SetMousePointer(Pointer::Hourglass);
    ClickClearList();
    // Under the hourglass, Clear List keeps both entries and the stale one but still brings the
    // preview in step.
    EXPECT_EQ(Entries(), abcd.mid(0, 3));
    ExpectPreviewInStep(*form);
    EXPECT_EQ(form->MousePointer(), Pointer::Hourglass);
}

// "Clear List" pressed while a folder scan has yielded finds the hourglass: the scan's entries
// are not thrown away under it, but the preview is brought back in step.
TEST_F(ListEditing, ClearListDuringAFolderScanDoesNotClear)
{
    files.write(QStringLiteral("tree/top.txt"));
    files.write(QStringLiteral("tree/one/a.txt"));
    files.write(QStringLiteral("tree/one/two/b.txt"));
    files.write(QStringLiteral("tree/three/c.txt"));
    Reset({});
    MakePreviewStale(*form, abcd[0]);
    doubles.dialogs.inputAnswers.push_back(QStringLiteral("*"));
    doubles.dialogs.folderAnswers.push_back(files(QStringLiteral("tree")));

    bool clicked = false;
    bool busyAtClick = false;
    qsizetype entriesAfterClick = -1, rowsAfterClick = -1;
    // A zero-interval single shot runs only once the event loop gets control, which here means
    // once the folder scan yields. The -1 values above tell whether it ran.
    QTimer::singleShot(0, form.get(), [&] {
        clicked = true;
        busyAtClick = form->IsBusy();
        QTest::mouseClick(&form->ClearListButton(), Qt::LeftButton);
        entriesAfterClick = form->Files().Count();
        rowsAfterClick = form->Preview().Count();
    });
    QTest::mouseClick(&form->AddFolderButton(), Qt::LeftButton);
    Settle();

    ASSERT_TRUE(clicked) << "the scan never yielded";
    EXPECT_TRUE(busyAtClick);
    EXPECT_GE(entriesAfterClick, 1);
    EXPECT_EQ(rowsAfterClick, entriesAfterClick);
    const QStringList entries = Entries();
    // The stale abcd[0] followed by the four files of the tree: nothing was cleared.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0], abcd[0]);
    EXPECT_EQ(form->MousePointer(), Pointer::Default);
    ExpectPreviewInStep(*form);
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}
