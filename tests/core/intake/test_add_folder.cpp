#include "support/WindowFixture.h"

#include <cerrno>

#include "core/FileList.h"
#include "core/intake/FolderScan.h"
#include "core/fs/NarrowFs.h"
#include "window/AddFolder.h"
#include "core/EventLoop.h"
#include "ui/ListView.h"
#include "core/ErrorTrap.h"
#include "core/Settings.h"
#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {



// Lets a tree made by root be walked by the unprivileged child.
void OpenToEveryone(const QString& root)
{
    Chmod(root, 0755);
    for (const QString& f : FileNamesBelow(root))
        Chmod(root + u'/' + f, 0644);
}

} // namespace

class FolderIntake : public WindowTest {
protected:
    void SetUp() override
    {
        MakeForm();
        doubles.dialogs.Clear();
    }

    // One press of "Add All File(s) In Folder" with an extension answer and a chosen folder.
    void Press(std::optional<QString> extension, const QString& folder)
    {
        doubles.dialogs.inputAnswers.push_back(std::move(extension));
        doubles.dialogs.folderAnswers.push_back(folder);
        form->AddFolder();
    }

    QStringList Entries() const { return form->Files().Texts(); }
    QStringList Previews() const { return form->Preview().Texts(); }

    std::vector<DialogRecord> Records(DialogRecord::Kind kind) const
    {
        std::vector<DialogRecord> found;
        for (const DialogRecord& r : doubles.dialogs.transcript)
            if (r.kind == kind)
                found.push_back(r);
        return found;
    }
};

// ---------------------------------------------------------------------------------------------
// The extension answer, its storage, and the two prompts.

struct ExtensionCase {
    const char* answer;
    std::vector<const char*> expected; // relative to the chosen folder, in list order
};

class ExtensionFilter : public FolderIntake, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(ExtensionFilter, ListsTheMatchingFilesOfEveryFolderAndStoresTheAnswer)
{
    for (const char* name : {"a.txt", "b.TXT", "c.doc", "d", "e.tar.txt", "sub/f.txt", "sub/g.doc"})
        files.write(QString::fromUtf8(name));

    const QString answer = QString::fromUtf8(GetParam().answer);
    Press(answer, files.path());

    QStringList expected;
    for (const char* rel : GetParam().expected)
        expected << files(QString::fromUtf8(rel));
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(Previews().size(), expected.size()) << "the preview follows the list";
    EXPECT_EQ(UserSettings().Get(SettingsKey::Extension, {}), answer);
    EXPECT_EQ(UserSettings().Get(SettingsKey::LastFolder, {}), files.path());
    // A scan that adds nothing says so once, naming what was typed and where; one that adds
    // something says nothing.
    if (expected.isEmpty()) {
        ASSERT_EQ(doubles.dialogs.MessageBoxes().size(), 1u);
        EXPECT_EQ(doubles.dialogs.MessageBoxes()[0].text, NothingFoundMessage(answer, files.path()));
        EXPECT_TRUE(doubles.dialogs.MessageBoxes()[0].text.contains(answer));
    } else {
        EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ExtensionFilter,
    ::testing::Values(ExtensionCase{"txt", {"a.txt", "b.TXT", "e.tar.txt", "sub/f.txt"}},
        ExtensionCase{"*", {"a.txt", "b.TXT", "c.doc", "d", "e.tar.txt", "sub/f.txt", "sub/g.doc"}},
        ExtensionCase{"DOC", {"c.doc", "sub/g.doc"}},
        ExtensionCase{"t?t", {"a.txt", "b.TXT", "e.tar.txt", "sub/f.txt"}},
        ExtensionCase{"tar.txt", {"e.tar.txt"}},
        ExtensionCase{"xyz", {}},
        // The forms a user types for "files ending in .txt" mean txt; "*.*" still means all.
        ExtensionCase{"*.txt", {"a.txt", "b.TXT", "e.tar.txt", "sub/f.txt"}},
        ExtensionCase{".txt", {"a.txt", "b.TXT", "e.tar.txt", "sub/f.txt"}},
        ExtensionCase{"*.*", {"a.txt", "b.TXT", "c.doc", "d", "e.tar.txt", "sub/f.txt", "sub/g.doc"}},
        ExtensionCase{"..txt", {}},
        // Several extensions in one pass, folder by folder, each file once.
        ExtensionCase{"txt;doc", {"a.txt", "b.TXT", "e.tar.txt", "c.doc", "sub/f.txt", "sub/g.doc"}},
        ExtensionCase{"doc, TXT", {"c.doc", "a.txt", "b.TXT", "e.tar.txt", "sub/g.doc", "sub/f.txt"}},
        ExtensionCase{"txt .TXT *.txt", {"a.txt", "b.TXT", "e.tar.txt", "sub/f.txt"}},
        ExtensionCase{"xyz;doc", {"c.doc", "sub/g.doc"}},
        ExtensionCase{"doc;*", {"a.txt", "b.TXT", "c.doc", "d", "e.tar.txt", "sub/f.txt", "sub/g.doc"}}),
    [](const auto& row) {
        QString n = QString::fromUtf8(row.param.answer);
        n.replace(u'*', QStringLiteral("star")).replace(u'?', QStringLiteral("any")).replace(u'.', QStringLiteral("dot"));
        for (QChar& c : n)
            if (!c.isLetterOrNumber())
                c = u'_';
        return n.toStdString();
    });

TEST_F(FolderIntake, LastAnswersAreProposedAtTheNextPress)
{
    files.write(QStringLiteral("one.doc"));
    files.write(QStringLiteral("two.txt"));

    Press(QStringLiteral("doc"), files.path());
    Press(std::nullopt, files.path()); // the user accepts what is proposed

    const auto inputs = Records(DialogRecord::Kind::InputBox);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].text,
        QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)"));
    EXPECT_EQ(inputs[0].title, ApplicationTitle());
    EXPECT_EQ(inputs[0].defaultAnswer, QStringLiteral("*"));
    EXPECT_EQ(inputs[1].defaultAnswer, QStringLiteral("doc"));

    const auto browsers = Records(DialogRecord::Kind::BrowseFolder);
    ASSERT_EQ(browsers.size(), 2u);
    EXPECT_EQ(browsers[0].text, QStringLiteral("Please select folder:"));
    EXPECT_EQ(browsers[0].defaultAnswer, QString());
    EXPECT_EQ(browsers[1].defaultAnswer, files.path());

    // No duplicate check: the second press lists the file again.
    EXPECT_EQ(Entries(), QStringList({files("one.doc"), files("one.doc")}));
}

TEST_F(FolderIntake, CancellingEitherPromptChangesNothingButStillRefreshes)
{
    files.write(QStringLiteral("a.txt"));
    const QString earlierFolder = QStringLiteral("/earlier/folder");

    struct Case {
        const char* name;
        std::optional<QString> extension; // what the input box returns
        bool browserShown;
    };
    const Case cases[] = {
        {"input box cancelled", QString(), false},
        {"browser cancelled", QStringLiteral("txt"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->Files().Clear();
        form->Files().Add(QStringLiteral("/kept/Entry.txt"));
        UserSettings().Save(SettingsKey::Extension, QStringLiteral("*"));
        UserSettings().Save(SettingsKey::LastFolder, earlierFolder);
        doubles.dialogs.Clear();

        doubles.dialogs.inputAnswers.push_back(c.extension);
        // The browser, if reached, is cancelled: no folder answer is scripted.
        form->AddFolder();

        EXPECT_EQ(Entries(), QStringList{QStringLiteral("/kept/Entry.txt")});
        EXPECT_EQ(Previews().size(), 1) << "the preview is rebuilt even when nothing was added";
        EXPECT_EQ(Records(DialogRecord::Kind::BrowseFolder).size(), c.browserShown ? 1u : 0u);
        EXPECT_EQ(UserSettings().Get(SettingsKey::LastFolder, {}), earlierFolder);
        EXPECT_EQ(UserSettings().Get(SettingsKey::Extension, {}), c.extension->isEmpty() ? QStringLiteral("*") : *c.extension);
        EXPECT_EQ(form->MousePointer(), Pointer::Default);
        EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    }
}

TEST_F(FolderIntake, FailingSettingsStoreIsReportedAndTheIntakeGoesOn)
{
    files.write(QStringLiteral("a.txt"));
    // A folder where the store's file should be: nothing can be read from it or written to it.
    QFile::remove(settings.iniPath());
    ASSERT_TRUE(QDir().mkpath(settings.iniPath()));

    Press(QStringLiteral("*"), files.path());

    EXPECT_EQ(Entries(), QStringList{files("a.txt")});
    EXPECT_EQ(form->MousePointer(), Pointer::Default);
    const auto boxes = doubles.dialogs.MessageBoxes();
    ASSERT_FALSE(boxes.empty());
    QStringList steps;
    for (const DialogRecord& box : boxes) {
        EXPECT_EQ(box.title, ErrorBoxTitle);
        EXPECT_TRUE(box.text.contains(ErrorLocation::AddFolder + QStringLiteral("at line "))) << box.text.toStdString();
        steps << box.text.section(QStringLiteral("at line "), 1).section(u'\r', 0, 0);
    }
    // Storing the answer and the folder fail; the read steps may fail too.
    EXPECT_TRUE(steps.contains(QStringLiteral("100")));
    EXPECT_TRUE(steps.contains(QStringLiteral("334")));
    for (const QString& step : steps)
        EXPECT_TRUE(step == QStringLiteral("100") || step == QStringLiteral("106") || step == QStringLiteral("334"))
            << step.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Which files and folders the scan takes.

TEST_F(FolderIntake, AdmitsFilesByNameAndAttributes)
{
    const QString root = files.path();
    files.write(QStringLiteral("plain.txt"));
    files.write(QStringLiteral(".hidden.txt"));                 // hidden and writable: skipped
    const QString readOnly = files.write(QStringLiteral(".readonly.txt")); // hidden read-only: taken
    Chmod(readOnly, 0444);
    files.write(QStringLiteral("~lock.txt"));                   // "~" first: skipped
    files.write(QStringLiteral("a~b.txt"));                     // "~" elsewhere: taken
    ASSERT_TRUE(QFile::link(files("plain.txt"), files("link.txt")));        // link to a file: taken
    ASSERT_TRUE(QFile::link(files("nowhere.txt"), files("dangling.txt")));  // broken link: skipped
    ASSERT_EQ(::mkfifo(QFile::encodeName(files("pipe.txt")).constData(), 0644), 0); // never a file
    files.write(QStringLiteral("folder.txt/inner.txt"));       // a folder matching the pattern
    files.write(QStringLiteral(".config/settings.txt"));       // hidden folders are entered

    Press(QStringLiteral("txt"), root);

    EXPECT_EQ(Sorted(Entries()),
        Sorted({files(".readonly.txt"), files("a~b.txt"), files("link.txt"), files("plain.txt"),
            files("folder.txt/inner.txt"), files(".config/settings.txt")}));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

TEST_F(FolderIntake, SubFoldersWithUnacceptableNamesAreSkippedWithEverythingBelow)
{
    // Each name is refused by the scan: a character no single-byte code page carries (either
    // unknown to the code page or a double-byte code), a literal '?', control characters.
    const QString refused[] = {
        QStringLiteral("漢字"),
        QStringLiteral("what?"),
        QStringLiteral("tab\there"),
        QStringLiteral("bell\x07"),
    };
    for (const QString& name : refused) {
        files.write(name + QStringLiteral("/inside.txt"));
        files.write(name + QStringLiteral("/deeper/below.txt"));
    }
    files.write(QStringLiteral("good/taken.txt"));
    files.write(QStringLiteral("top.txt"));

    Press(QStringLiteral("*"), files.path());

    EXPECT_EQ(Entries(), QStringList({files("top.txt"), files("good/taken.txt")}));
    // Told once, after the scan.
    EXPECT_EQ(doubles.dialogs.MessageTexts(),
        QStringList{QStringLiteral("The scan skipped 4 entries: 4 because its name has characters the code page cannot carry.")});
}

TEST_F(FolderIntake, FilesWithUnacceptableNamesAreSkipped)
{
    files.write(QStringLiteral("漢.txt"));
    files.write(QStringLiteral("fine.txt"));
    Press(QStringLiteral("*"), files.path());
    EXPECT_EQ(Entries(), QStringList{files("fine.txt")});
}

TEST_F(FolderIntake, UnreadableSubFolderContributesNothingAndTheScanGoesOn)
{
    const QString root = files.path();
    files.write(QStringLiteral("a.txt"));
    files.write(QStringLiteral("locked/secret.txt"));
    files.write(QStringLiteral("locked/deeper/x.txt"));
    files.write(QStringLiteral("open/b.txt"));
    files.write(QStringLiteral("open/more/c.txt"));
    OpenToEveryone(root);
    for (const QString& d : QStringList{root + QStringLiteral("/open"), root + QStringLiteral("/open/more"),
             root + QStringLiteral("/locked/deeper")})
        Chmod(d, 0755);
    Chmod(root + QStringLiteral("/locked"), 0);
    // The child stores the answers too.
    Chmod(settings.folder(), 0777);
    for (const QString& f : QDir(settings.folder()).entryList(QDir::Files | QDir::Hidden))
        Chmod(settings.folder() + u'/' + f, 0666);

    const QStringList expectedFolders{root + u'/', root + QStringLiteral("/open/"), root + QStringLiteral("/open/more/")};
    const QStringList expectedEntries{files("a.txt"), files("open/b.txt"), files("open/more/c.txt")};

    // Bits of the child's exit code name what went wrong.
    constexpr int CannotReachTree = 100;
    const int code = RunUnprivileged([&] {
        if (::access(QFile::encodeName(root).constData(), R_OK | X_OK) != 0)
            return CannotReachTree;
        int result = 0;
        ScriptedDialogs dialogs;
        QStringList folders{root + u'/'};
        CollectSubFolders(folders, true, dialogs, ErrorLocation::FolderScan);
        if (folders != expectedFolders)
            result |= 1;
        if (!dialogs.transcript.empty())
            result |= 2;

        doubles.dialogs.Clear();
        doubles.dialogs.inputAnswers.push_back(QStringLiteral("*"));
        doubles.dialogs.folderAnswers.push_back(root);
        form->AddFolder();
        if (form->Files().Texts() != expectedEntries)
            result |= 4;
        if (doubles.dialogs.MessageTexts()
            != QStringList{QStringLiteral("The scan skipped 1 entry: 1 because the folder could not be read (") + HostText(EACCES)
                + QStringLiteral(").")})
            result |= 8;
        return result;
    });
    Chmod(root + QStringLiteral("/locked"), 0755);
    if (code < 0)
        GTEST_SKIP() << "privileges could not be dropped, so no folder can be made unreadable";
    if (code == CannotReachTree)
        GTEST_SKIP() << "the temporary folder lies where an unprivileged user cannot reach it";
    EXPECT_EQ(code & 1, 0) << "the unreadable folder stays out of the collection, the others stay in";
    EXPECT_EQ(code & 2, 0) << "an unreadable folder is not reported";
    EXPECT_EQ(code & 4, 0) << "the files of the readable folders are listed";
    EXPECT_EQ(code & 8, 0) << "the press tells once, after the scan, that the folder could not be read";
}

// A link to a folder inside the chosen tree is not followed (as find does not follow one), so a
// link loop ends at once and a linked sibling adds no second copy of its files.
TEST_F(FolderIntake, AFolderReachedAgainThroughALinkIsScannedOnce)
{
    files.write(QStringLiteral("a/f.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("../a"), files("a/loop")));
    Press(QStringLiteral("*"), files("a"));
    EXPECT_EQ(Entries(), QStringList({files("a/f.txt")}));
    EXPECT_EQ(form->MousePointer(), Pointer::Default);

    form->Files().Clear();
    files.write(QStringLiteral("tree/top.txt"));
    files.write(QStringLiteral("tree/sub1/one.txt"));
    files.write(QStringLiteral("tree/sub1/deeper/two.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("sub1"), files("tree/linkdir")));
    Press(QStringLiteral("txt"), files("tree"));
    EXPECT_EQ(Entries(), QStringList({files("tree/top.txt"), files("tree/sub1/one.txt"), files("tree/sub1/deeper/two.txt")}));

    // A link chosen itself is followed.
    form->Files().Clear();
    Press(QStringLiteral("txt"), files("tree/linkdir"));
    EXPECT_EQ(Entries(), QStringList({files("tree/linkdir/one.txt"), files("tree/linkdir/deeper/two.txt")}));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

// A folder is opened for sub-folders only while its scanned path (with the final separator) is
// shorter than 260 characters; its own files are listed either way.
TEST_F(FolderIntake, SubFoldersAreVisitedBelow260CharactersOnly)
{
    const QString top = files("top/");
    const int pad = 259 - int(top.size()) - 1; // a child of top whose scanned path is 259
    ASSERT_GT(pad, 10);
    ASSERT_LT(pad, 250);
    const QString at259 = QStringLiteral("top/") + QString(pad, u'x');
    const QString at260 = QStringLiteral("top/") + QString(pad + 1, u'y');
    ASSERT_EQ(files(at259 + u'/').size(), 259);
    ASSERT_EQ(files(at260 + u'/').size(), 260);
    for (const QString& folder : {at259, at260}) {
        files.write(folder + QStringLiteral("/f.txt"));
        files.write(folder + QStringLiteral("/sub/g.txt"));
    }

    // Reached as sub-folders of the chosen one.
    Press(QStringLiteral("txt"), files("top"));
    EXPECT_EQ(Entries(),
        QStringList({files(at259 + QStringLiteral("/f.txt")), files(at260 + QStringLiteral("/f.txt")),
            files(at259 + QStringLiteral("/sub/g.txt"))}));

    // Chosen directly.
    for (const QString& folder : {at259, at260}) {
        SCOPED_TRACE(folder.size());
        form->Files().Clear();
        Press(QStringLiteral("txt"), files(folder));
        QStringList expected{files(folder + QStringLiteral("/f.txt"))};
        if (folder == at259)
            expected << files(folder + QStringLiteral("/sub/g.txt"));
        EXPECT_EQ(Entries(), expected);
    }
    // The level not entered is told once per scan that met it.
    const QString tooDeep = QStringLiteral("The scan skipped 1 entry: 1 because its path is longer than the scan goes (260 characters).");
    EXPECT_EQ(doubles.dialogs.MessageTexts(), (QStringList{tooDeep, tooDeep}));
}

TEST_F(FolderIntake, ChosenRootGivesSingleSeparators)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "making a small tree the root of the file system needs root (chroot)";
    files.write(QStringLiteral("top.txt"));
    files.write(QStringLiteral("sub/inner.txt"));

    // Bits of the child's exit code name what went wrong.
    const pid_t child = ForkWhenAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chroot(QFile::encodeName(files.path()).constData()) != 0 || ::chdir("/") != 0)
            ::_exit(64);
        Press(QStringLiteral("*"), QStringLiteral("/"));
        int result = 0;
        const QStringList entries = Entries();
        if (entries != QStringList({QStringLiteral("/top.txt"), QStringLiteral("/sub/inner.txt")}))
            result |= 1;
        // The settings store may be out of reach inside the new root; only the scan must be quiet.
        for (const QString& box : doubles.dialogs.MessageTexts())
            if (!box.contains(QStringLiteral("at line 100\r")) && !box.contains(QStringLiteral("at line 334\r")))
                result |= 2;
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 64)
        GTEST_SKIP() << "this machine does not allow chroot";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "entries below the root carry one separator";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the scan of the root shows no box";
}

// ---------------------------------------------------------------------------------------------
// The order of the collected folders, and the window staying responsive.

class ScanOrder : public FolderIntake {
protected:
    void SetUp() override
    {
        FolderIntake::SetUp();
        for (const char* f : {"r.txt", "b/b.txt", "b/b1/b1.txt", "a/a.txt", "a/a2/a2.txt", "a/a1/a1.txt",
                 "a/a1/deep/deep.txt"})
            files.write(QString::fromUtf8(f));
    }
    const QStringList levelOrder{QString(), QStringLiteral("a/"), QStringLiteral("b/"), QStringLiteral("a/a1/"),
        QStringLiteral("a/a2/"), QStringLiteral("b/b1/"), QStringLiteral("a/a1/deep/")};
};

TEST_F(ScanOrder, FoldersAreCollectedBreadthFirstGroupedByParent)
{
    QStringList folders{files.path() + u'/'};
    CollectSubFolders(folders, true, doubles.dialogs, ErrorLocation::FolderScan);
    QStringList expected;
    for (const QString& rel : levelOrder)
        expected << files.path() + u'/' + rel;
    EXPECT_EQ(folders, expected);

    Press(QStringLiteral("txt"), files.path());
    EXPECT_EQ(Entries(),
        QStringList({files("r.txt"), files("a/a.txt"), files("b/b.txt"), files("a/a1/a1.txt"), files("a/a2/a2.txt"),
            files("b/b1/b1.txt"), files("a/a1/deep/deep.txt")}));
}

TEST_F(ScanOrder, SeveralGivenFoldersComeFirstThenEachLevel)
{
    QStringList folders{files("b/"), files("a/"), files("missing/"), files("r.txt/")};
    CollectSubFolders(folders, true, doubles.dialogs, ErrorLocation::FolderScan);
    // What is not a folder is passed over and left where it stands.
    EXPECT_EQ(folders,
        QStringList({files("b/"), files("a/"), files("missing/"), files("r.txt/"), files("b/b1/"), files("a/a1/"),
            files("a/a2/"), files("a/a1/deep/")}));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

TEST_F(ScanOrder, YieldsForEveryFolderWithTheHourglassSet)
{
    // A zero timer fires whenever pending events get their turn: it sees the window as the user
    // would while the scan yields.
    std::vector<int> pointersSeen;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] { pointersSeen.push_back(form->MousePointer()); });
    watch.start();

    const std::uint64_t before = YieldCount();
    Press(QStringLiteral("txt"), files.path());
    const std::uint64_t yields = YieldCount() - before;
    watch.stop();

    // One yield per folder opened (7) and per sub-folder enumerated (6); then each level's second
    // pass walks every folder below that level: 6 below the root, 4 below a and b, 1 below a1, a2
    // and b1. Listing the files does not yield.
    EXPECT_EQ(yields, std::uint64_t(7 + 6 + (6 + 4 + 1)));
    ASSERT_FALSE(pointersSeen.empty()) << "the scan let pending events run";
    EXPECT_TRUE(std::all_of(pointersSeen.begin(), pointersSeen.end(), [](int p) { return p == Pointer::Hourglass; }));
    EXPECT_EQ(form->MousePointer(), Pointer::Default);
}

// ---------------------------------------------------------------------------------------------
// The per-folder listing.

TEST(ListFolderFilesTest, NamesOfFilesOnlyInOrderBeyondTheStartingCapacity)
{
    TempDir dir;
    QStringList expected;
    for (int i = 0; i < 130; ++i) {
        const QString name = QStringLiteral("file%1.txt").arg(i, 3, 10, QChar(u'0'));
        dir.write(name);
        expected << name;
    }
    dir.mkdir(QStringLiteral("folder.txt"));
    dir.write(QStringLiteral(".hidden.txt"));
    expected.prepend(QStringLiteral(".hidden.txt"));

    EXPECT_EQ(ListFolderFiles(dir.path(), QStringLiteral("*.*")), expected);
    EXPECT_EQ(ListFolderFiles(dir.path() + u'/', QStringLiteral("*.*")), expected);
    EXPECT_EQ(ListFolderFiles(dir.path(), QStringLiteral("*.doc")), QStringList());
    EXPECT_EQ(ListFolderFiles(dir("missing"), QStringLiteral("*.*")), QStringList());
}

// ---------------------------------------------------------------------------------------------
// One reading of each folder: the files a scan keeps from its collection are exactly those that
// listing the folder again and testing each file would give.

TEST_F(FolderIntake, FilesKeptFromTheCollectionAreThoseAFreshListingGives)
{
    const QString root = files.path();
    for (const char* f : {"plain.txt", "UPPER.TXT", "noext", "two.dots.txt", "~lock.txt", "a~b.txt", ".hidden.txt",
             "sub/inner.txt", "sub/deeper/deep.doc", "what?.txt", "new\nline.txt", "tab\there.txt", "漢.txt",
             "résumé.txt", ".config/settings.txt"})
        files.write(QString::fromUtf8(f));
    Chmod(files.write(QStringLiteral(".readonly.txt")), 0444);
    ASSERT_TRUE(QFile::link(files("plain.txt"), files("link.txt")));
    ASSERT_TRUE(QFile::link(files("nowhere.txt"), files("dangling.txt")));
    ASSERT_TRUE(QFile::link(files("sub"), files("sublink")));
    ASSERT_TRUE(QFile::link(files("."), files("sub/loop")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(files("pipe.txt")).constData(), 0644), 0);
    {
        // A name that is not valid UTF-8.
        const QByteArray raw = QFile::encodeName(root) + "/bad\xff\xfename.txt";
        FILE* f = std::fopen(raw.constData(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // File times move in coarse ticks: a folder read within one of its last change is read
    // again when its files are taken. Let the tree age past that, so the kept files are used.
    QThread::msleep(60);

    // Also with the chosen folder spelled in another case, which only the lookup finds.
    const qsizetype slash = root.lastIndexOf(u'/');
    const QString otherCase = root.left(slash + 1) + root.mid(slash + 1).toUpper();
    for (const QString& spelled : {root, otherCase})
    for (const QString& pattern : {QStringLiteral("*.*"), QStringLiteral("*.txt"), QStringLiteral("*.TXT"),
             QStringLiteral("*."), QStringLiteral("*.doc"), QStringLiteral("*")}) {
        SCOPED_TRACE(spelled.toStdString() + " " + pattern.toStdString());
        QStringList folders{spelled + u'/'};
        FolderListings listings(pattern);
        CollectSubFolders(folders, true, doubles.dialogs, ErrorLocation::FolderScan, &listings);
        QStringList again{spelled + u'/'};
        CollectSubFolders(again, true, doubles.dialogs, ErrorLocation::FolderScan);
        ASSERT_EQ(folders, again);

        FileList kept;
        FileList fresh;
        Trap trap(doubles.dialogs, ErrorLocation::AddFolder);
        FolderListings probe = listings;
        for (const QString& folder : folders) {
            QStringList unused;
            EXPECT_TRUE(probe.Take(folder, unused)) << "taken from the collection's reading: " << folder.toStdString();
        }
        AddFolderFiles(folders, pattern, kept, NarrowFs::Host(), trap, WhenUnsure::Take, &listings);
        AddFolderFiles(folders, pattern, fresh, NarrowFs::Host(), trap, WhenUnsure::Take);
        EXPECT_EQ(kept.Texts(), fresh.Texts());
        EXPECT_FALSE(kept.Texts().isEmpty());
    }
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());

    // A folder changed after it was read is read again: the new file is listed.
    QStringList folders{root + u'/'};
    FolderListings listings(QStringLiteral("*.*"));
    CollectSubFolders(folders, true, doubles.dialogs, ErrorLocation::FolderScan, &listings);
    const QString late = files.write(QStringLiteral("sub/late.txt"));
    FileList listed;
    Trap trap(doubles.dialogs, ErrorLocation::AddFolder);
    AddFolderFiles(folders, QStringLiteral("*.*"), listed, NarrowFs::Host(), trap, WhenUnsure::Take, &listings);
    EXPECT_TRUE(listed.Texts().contains(late));
}
