#include "support/WindowDriving.h"
#include "support/Fixtures.h"
#include "support/ScopeCases.h"

#include "core/naming/CaseRules.h"
#include "core/FileList.h"
#include "core/fs/PlatformError.h"
#include "core/naming/Preview.h"
#include "ui/ListView.h"

#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <array>

using namespace editing;

namespace {

// Each entry with its expected preview row under the four options, in the box's order.
struct Expectation {
    QString entry;
    std::array<QString, 4> rows; // UPPER, lower, Proper, Sentence
};

const std::vector<Expectation>& Table()
{
    static const std::vector<Expectation> table = {
        {"/Home/My Docs/the QUICK fox.TXT",
            {"/Home/My Docs/THE QUICK FOX.TXT", "/Home/My Docs/the quick fox.txt", "/Home/My Docs/The Quick Fox.txt",
                "/Home/My Docs/The quick fox.txt"}},
        {"/x/(draft) 2nd report.doc",
            {"/x/(DRAFT) 2ND REPORT.DOC", "/x/(draft) 2nd report.doc", "/x/(draft) 2nd Report.doc",
                "/x/(draft) 2nd report.doc"}},
        // No separator: the whole text is the name.
        {"readme.MD", {"README.MD", "readme.md", "Readme.md", "Readme.md"}},
        // Ends with a separator: nothing is a name, the row is the path.
        {"/tmp/Some Dir/", {"/tmp/Some Dir/", "/tmp/Some Dir/", "/tmp/Some Dir/", "/tmp/Some Dir/"}},
        // Folder letters beyond Latin-1 stay as they are.
        {"/tmp/\u03a9 and \u00df/\u00e9t\u00e9 ok.txt",
            {"/tmp/\u03a9 and \u00df/\u00c9T\u00c9 OK.TXT", "/tmp/\u03a9 and \u00df/\u00e9t\u00e9 ok.txt",
                "/tmp/\u03a9 and \u00df/\u00c9t\u00e9 Ok.txt", "/tmp/\u03a9 and \u00df/\u00c9t\u00e9 ok.txt"}},
        // The same path twice gives two rows.
        {"/Home/My Docs/the QUICK fox.TXT",
            {"/Home/My Docs/THE QUICK FOX.TXT", "/Home/My Docs/the quick fox.txt", "/Home/My Docs/The Quick Fox.txt",
                "/Home/My Docs/The quick fox.txt"}},
    };
    return table;
}

QStringList Entries()
{
    QStringList entries;
    for (const Expectation& e : Table())
        entries << e.entry;
    return entries;
}

QStringList RowsUnder(int option)
{
    QStringList rows;
    for (const Expectation& e : Table())
        rows << e.rows[static_cast<std::size_t>(option)];
    return rows;
}

} // namespace

class PreviewRefresh : public WindowTest {
protected:
    void SetUp() override
    {
        MakeForm();
        ShowWindow(*form);
    }

    void Choose(int option)
    {
        form->CaseOptions().setCurrentIndex(option);
        Settle();
    }
};

TEST_F(PreviewRefresh, EveryOptionChangeRewritesEveryRowFromItsEntry)
{
    for (const QString& e : Entries())
        form->Files().Add(e);
    // Visit every option, each from a different predecessor, and come back to the first.
    for (int option : {1, 2, 3, 0, 3, 1}) {
        Choose(option);
        EXPECT_EQ(PreviewRows(*form), RowsUnder(option)) << "option " << option;
        EXPECT_EQ(form->Files().Texts(), Entries()) << "the file list is only read";
    }
}

TEST_F(PreviewRefresh, TheScopeBoxStartsAtTheWholeNameAndEachChoiceRewritesThePreviewAtOnce)
{
    EXPECT_EQ(form->ScopeOptions().currentText(), QStringLiteral("Name and extension"));
    EXPECT_EQ(form->Scope(), NameScope::Whole);
    ASSERT_EQ(form->ScopeOptions().count(), int(std::size(NameScopes)));
    for (int i = 0; i < form->ScopeOptions().count(); ++i)
        EXPECT_EQ(form->ScopeOptions().itemText(i), NameScopes[i].optionText);
    EXPECT_EQ(form->CaseOptionText(), CaseModes[0].optionText) << "the first case option is still chosen at start";

    // Real files, listed as a drop lists them; every scope under every mode, chosen in the window.
    QStringList entries;
    for (const ScopeCase& c : ScopeCases())
        entries << files.write(QStringLiteral("scoped %1/").arg(entries.size()) + QString::fromUtf8(c.name));
    form->DropFiles(entries);
    Settle();
    ASSERT_EQ(form->Files().Texts(), entries);
    for (int mode : {2, 0, 3, 1}) {
        for (const NameScopeRow& scope : NameScopes) {
            form->SetScope(scope.scope);
            Choose(mode);
            QStringList expected;
            for (std::size_t k = 0; k < ScopeCases().size(); ++k) {
                const ScopeCase& c = ScopeCases()[k];
                // A row of another scope converts under the chosen one, from the same rules.
                const QString name = c.scope == scope.scope ? QString::fromUtf8(c.expected[std::size_t(mode)])
                                                           : ConvertName(QString::fromUtf8(c.name), CaseMode(mode), scope.scope);
                expected << GetFolderPart(entries[qsizetype(k)]) + name;
            }
            EXPECT_EQ(PreviewRows(*form), expected) << "mode " << mode << ", scope " << scope.name.data();
        }
    }
    form->SetScope(NameScope::Whole);
    Settle();
    QStringList whole;
    for (const QString& e : entries)
        whole << ConvertPath(e, CaseMode::LowerCase);
    EXPECT_EQ(PreviewRows(*form), whole) << "back to the whole name: today's preview";
}

TEST_F(PreviewRefresh, EmptyListGivesAnEmptyPreviewEvenAfterRowsWereThere)
{
    RefreshPreview(*form);
    EXPECT_TRUE(PreviewRows(*form).isEmpty());

    Fill(*form, Entries());
    ASSERT_EQ(PreviewRows(*form).size(), Table().size());
    form->Files().Clear();
    RefreshPreview(*form);
    Settle();
    EXPECT_TRUE(PreviewRows(*form).isEmpty());
    EXPECT_EQ(form->PreviewView().model()->rowCount(), 0);
}

TEST_F(PreviewRefresh, NoOptionSelectedEmptiesThePreviewAndAddsNothing)
{
    Fill(*form, Entries());
    ASSERT_FALSE(PreviewRows(*form).isEmpty());
    form->CaseOptions().setCurrentIndex(-1);
    Settle();
    ASSERT_TRUE(form->CaseOptionText().isEmpty());
    EXPECT_TRUE(PreviewRows(*form).isEmpty());
    EXPECT_EQ(form->Files().Texts(), Entries());

    Choose(2);
    EXPECT_EQ(PreviewRows(*form), RowsUnder(2));
}

TEST_F(PreviewRefresh, RowsAreRebuiltNotPatched)
{
    // A shorter file list after a longer one: no row of the old preview survives.
    Fill(*form, Entries() + Entries());
    form->Files().Remove(1);
    form->Files().SetText(1, QStringLiteral("/new/ONE.txt"));
    RefreshPreview(*form);
    Settle();
    QStringList expected = RowsUnder(0) + RowsUnder(0);
    expected.removeFirst();
    expected[0] = QStringLiteral("/new/ONE.TXT");
    EXPECT_EQ(PreviewRows(*form), expected);
    EXPECT_EQ(form->PreviewView().model()->rowCount(), expected.size()) << "the view holds the same rows";
}

TEST_F(PreviewRefresh, LeavesTheFileListSelectionAndScrollPositionAlone)
{
    QStringList many;
    for (int i = 1; i <= 300; ++i)
        many << QStringLiteral("/data/Folder %1/File Name %1.Txt").arg(i % 17);
    Fill(*form, many);
    ListView& fileView = form->FileView();
    fileView.SetSelected(200);
    fileView.EnsureVisible(200);
    Settle();
    const int scroll = fileView.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);
    const QModelIndex current = fileView.currentIndex();

    for (int option : {1, 2, 3}) {
        Choose(option);
        EXPECT_EQ(fileView.SelectedItem(), 200);
        EXPECT_EQ(fileView.currentIndex(), current);
        EXPECT_EQ(fileView.verticalScrollBar()->value(), scroll);
        EXPECT_EQ(fileView.Items().Texts(), many);
    }
    ExpectPreviewInStep(*form);
}

TEST(PreviewRefreshOnLists, AnOptionTextNamingNoModeGivesNoRows)
{
    FileList files;
    ListColumn preview(files, FileList::kNewPath);
    files.Add(QStringLiteral("/a/B.txt"));
    for (const QString& text : {QString(), QStringLiteral("Change case in file name(s)"), QStringLiteral("uppercase")}) {
        RefreshPreview(files, QStringLiteral("lower case"));
        ASSERT_EQ(preview.Count(), 1);
        RefreshPreview(files, text);
        EXPECT_EQ(preview.Count(), 0) << text.toStdString();
        EXPECT_EQ(preview.rowCount(), 0) << text.toStdString();
        EXPECT_EQ(IndexErrorOf([&] { (void)files.NewPath(1); }), ErrNo::IndexOutOfBounds) << text.toStdString();
    }
    RefreshPreview(files, QStringLiteral("UPPER CASE please"));
    EXPECT_EQ(preview.Texts(), QStringList{QStringLiteral("/a/B.TXT")});
}

TEST(PreviewRefreshOnLists, ManyEntriesAreAllPreviewedBeyondSixteenBitCounts)
{
    FileList files;
    ListColumn preview(files, FileList::kNewPath);
    const int n = 40000;
    for (int i = 0; i < n; ++i)
        files.Add(QStringLiteral("/Dir %1/name %2.Ext").arg(i % 300).arg(i));
    RefreshPreview(files, CaseModes[0].optionText);
    ASSERT_EQ(preview.Count(), n);
    EXPECT_EQ(preview.Text(1), QStringLiteral("/Dir 0/NAME 0.EXT"));
    EXPECT_EQ(preview.Text(n), QStringLiteral("/Dir %1/NAME %2.EXT").arg((n - 1) % 300).arg(n - 1));
}

// The preview is built straight from the file list's storage, so it must agree with converting
// each entry's text, whatever state that storage is in: folders that died and came back, rows
// rewritten and removed (until the list compacts), names stored one byte a character whose
// conversion needs two (ÿ to Ÿ, µ to Greek capital Mu), names beyond the basic plane, entries
// with no folder, and entries added as a head and a tail that holds a separator.
TEST(PreviewRefreshOnLists, EveryRowIsItsEntryConvertedWhateverTheListWentThrough)
{
    FileList files;
    ListColumn preview(files, FileList::kNewPath);
    const QStringList odd = {
        QStringLiteral("/m/\u00ffvonne \u00b5s.txt"),
        QStringLiteral("/m/\U00010428x \U00010400y.TXT"),
        QStringLiteral("/\u03a9 dir/\u00e9t\u00e9.TXT"),
        QStringLiteral("bare NAME.md"),
        QStringLiteral("/"),
        QStringLiteral("/m/\u00df and \u0131 i.txt"),
    };
    for (int round = 0; round < 3; ++round) {
        // Enough text that the removals below leave the list more than a chunk of dead text,
        // so it compacts at least once.
        for (int i = 0; i < 12000; ++i)
            files.Add(QStringLiteral("/Dir %1/some NAME %2 with enough padding to fill the arena quickly.Ext").arg(i % 40).arg(i));
        for (const QString& t : odd)
            files.Add(t);
        files.Add(QStringView(u"/m/"), QStringView(u"Sub/inner FILE.txt"));
        // Remove most rows, so that folders die, and rewrite others into new folders.
        for (int i = files.Count(); i >= 1; i -= 2)
            files.Remove(i);
        for (int i = 1; i <= files.Count(); i += 7)
            files.SetText(i, QStringLiteral("/New %1/moved Name.TXT").arg(i % 5));
    }
    for (const QString& t : odd)
        files.Add(t);
    files.Add(QStringView(u"/m/"), QStringView(u"Sub/inner FILE.txt"));
    ASSERT_GT(files.Count(), 1000);
    const QStringList entries = files.Texts();
    for (int option = 0; option < 4; ++option) {
        SCOPED_TRACE(option);
        QSignalSpy resets(&preview, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&preview, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&preview, &QAbstractItemModel::dataChanged);
        RefreshPreview(files, CaseModes[option].optionText);
        const CaseMode mode = *CaseModeFromOption(CaseModes[option].optionText);
        ASSERT_EQ(preview.Count(), entries.size());
        for (int i = 1; i <= files.Count(); ++i)
            ASSERT_EQ(preview.Text(i), ConvertPath(entries[i - 1], mode)) << i;
        // The first refresh gives the column its rows, in one reset. The later ones keep how many
        // there are and tell of every row in one change of its data: after a reset a view lays
        // out each row again. Nothing is left to be told.
        if (option == 0) {
            EXPECT_EQ(resets.count(), 1);
        } else {
            EXPECT_EQ(resets.count(), 0);
            ASSERT_EQ(changed.count(), 1);
            EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
            EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), preview.Count() - 1);
        }
        EXPECT_EQ(preview.rowCount(), preview.Count());
        QCoreApplication::processEvents();
        EXPECT_EQ(inserted.count(), 0);
    }
    EXPECT_EQ(files.Texts(), entries);
}

namespace {

// What a view shows, row by row.
QStringList ShownRows(const ListView& view)
{
    QStringList rows;
    const QAbstractItemModel& model = *view.model();
    for (int row = 0; row < model.rowCount(); ++row)
        rows << model.index(row, 0).data().toString();
    return rows;
}

} // namespace

// The file list and the preview are two views of one list: whatever the user does to the list,
// row i of the preview is the new path of row i of the file list.
TEST_F(PreviewRefresh, BothViewsShowEachRowAndItsNewPathSideBySideThroughEveryEdit)
{
    const QStringList entries = Entries();
    Choose(0);
    Fill(*form, entries);
    QStringList listed = entries;
    QStringList previewed = RowsUnder(0);
    auto expectSideBySide = [&](const char* step) {
        EXPECT_EQ(ShownRows(form->FileView()), listed) << step;
        EXPECT_EQ(ShownRows(form->PreviewView()), previewed) << step;
    };
    expectSideBySide("listed");

    // Delete on the third row.
    Press(*form, RowPoint(*form, 3));
    Release(*form, RowPoint(*form, 3));
    Key(*form, Qt::Key_Delete);
    listed.removeAt(2);
    previewed.removeAt(2);
    expectSideBySide("third row deleted");

    // The first row carried onto the second.
    Press(*form, RowPoint(*form, 1));
    MoveTo(*form, RowPoint(*form, 2));
    Release(*form, RowPoint(*form, 2));
    listed.swapItemsAt(0, 1);
    previewed.swapItemsAt(0, 1);
    expectSideBySide("first two rows exchanged");

    // No case chosen: the preview shows no rows, the file list every one.
    form->SetCaseOptionIndex(-1);
    Settle();
    EXPECT_EQ(ShownRows(form->FileView()), listed);
    EXPECT_EQ(ShownRows(form->PreviewView()), QStringList{});

    Choose(1);
    previewed.clear();
    for (const QString& e : listed)
        previewed << RowsUnder(1)[entries.indexOf(e)];
    expectSideBySide("lower case chosen");

    form->ClearListButton().click();
    Settle();
    listed.clear();
    previewed.clear();
    expectSideBySide("cleared");
}
