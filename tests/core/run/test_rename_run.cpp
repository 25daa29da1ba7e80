/*
 * Tests for the rename run started from the main window. Each test writes files into a temporary
 * folder, lists them under a case option with List, and builds the preview as the window does. It
 * then calls Run, which clears the recorded dialogs and calls StartChanging straight on the
 * window's context, skipping the conflict question that has its own tests. Assertions compare the
 * message boxes recorded by the dialog doubles, the sorted names below the folder and, where bytes
 * matter, a content digest. Some tests set NarrowFs test hooks (a clock offset, a callback before
 * each rename) and must put them back afterwards; one runs the rename in a child process without
 * root's privileges.
 */
#include "core/naming/Preview.h"
#include "core/run/RenameRun.h"
#include "core/fs/CodePage.h"
#include "core/EventLoop.h"
#include "ui/ListView.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "core/ErrorTrap.h"
#include "window/MainWindow.h"
#include "window/RunFailures.h"
#include "window/StartChanging.h"
#include "support/WindowFixture.h"
#include "support/Mounts.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <cerrno>
#include <sys/stat.h>

namespace {

// The values are indexes into the window's case options box, since List hands them to
// setCurrentIndex, so their order must match that box's items.
enum Option { Upper = 0, Lower = 1, Proper = 2, Sentence = 3 };


// Builds the text of the error box StartChanging shows at a given step: in these tests 116 is the
// step where a rename fails and 114 the step where an entry's preview row is read.
QString BoxAt(int step, const QString& description)
{
    return ErrorBoxText(description, ErrorLocation::StartChanging, step);
}


// A file name with a character the host's narrow code page cannot carry.
std::optional<QString> NameTheCodePageLacks()
{
    // Candidates are tried in order and the first the host code page cannot carry is returned; if
    // it carries all of them the result is empty, and the test that needs one skips.
    for (const char16_t* candidate : {u"ωmega.txt", u"ŀetter.txt", u"日本.txt", u"ℵleph.txt", u"ᚠrune.txt"}) {
        const QString name = QString::fromUtf16(candidate);
        if (!NarrowFs::Host().codePage().CanCarry(name))
            return name;
    }
    return std::nullopt;
}

} // namespace

// Window creates the form on first use, so a test that resets form gets a fresh window with an
// empty list on its next call.
class RenameRun : public WindowTest {
protected:
    MainWindow& Window()
    {
        if (!form)
            MakeForm();
        return *form;
    }

    // Lists the paths under a case option and builds their preview as the window does.
    void List(const QStringList& paths, Option option = Upper)
    {
        MainWindow& f = Window();
        // The option is set before the paths are added and the preview rebuilt, so the preview
        // holds targets for that option only.
        f.CaseOptions().setCurrentIndex(option);
        for (const QString& p : paths)
            f.Files().Add(p);
        RefreshPreview(f);
        // One preview row per listed entry keeps rows and entries aligned; a test that wants them
        // out of step adds its file after List returns.
        ASSERT_EQ(f.Preview().Count(), f.Files().Count());
    }

    void Run()
    {
        // Clearing first makes Messages show only the boxes of this run, not those of an earlier
        // one or of the setup.
        doubles.dialogs.Clear();
        // The run's own refusals, as met when a conflict arises after the preview was checked:
        // the question that settles marked conflicts first has its own tests.
        quillfern::StartChanging(Window().Context());
    }

    QStringList Messages() const { return doubles.dialogs.MessageTexts(); }
};

TEST_F(RenameRun, ProperCaseRenamesTheNameAndKeepsTheFolder)
{
    const QString photo = files.write(QStringLiteral("Photos/my HOLIDAY photo.JPG"), "jpeg bytes");
    List({photo}, Proper);
    ASSERT_EQ(Window().Preview().Text(1), files(QStringLiteral("Photos/My Holiday Photo.jpg")));

    Run();

    EXPECT_EQ(FileNamesBelow(files.path()), QStringList{QStringLiteral("Photos/My Holiday Photo.jpg")});
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Done.")});
    // Neither list changes.
    EXPECT_EQ(Window().Files().Texts(), QStringList{photo});
    EXPECT_EQ(Window().Preview().Texts(), QStringList{files(QStringLiteral("Photos/My Holiday Photo.jpg"))});
}

// "Add All File(s) In Folder" then "Start Changing": each folder the scan read is not read again
// by the run that renames its files. The folders count as settled at once (as though the clock had
// moved on since they were made), so the scan's readings are kept.
TEST_F(RenameRun, EachFolderTheScanReadIsNotReadAgainByTheRun)
{
    // Pushing the host clock ahead makes the freshly made folders count as settled at once;
    // Restore's destructor resets it even when an ASSERT leaves the test early.
    NarrowFs::clockAheadForTest = 10'000'000'000LL;
    struct Restore {
        ~Restore() { NarrowFs::clockAheadForTest = 0; }
    } restore;
    files.write(QStringLiteral("tree/one.txt"), "1");
    files.write(QStringLiteral("tree/a/two.txt"), "2");
    files.write(QStringLiteral("tree/a/three.txt"), "3");
    files.write(QStringLiteral("tree/b/four.txt"), "4");
    MainWindow& f = Window();
    f.CaseOptions().setCurrentIndex(Upper);
    // AddFolder takes these scripted answers: the input prompt gets "*" and the folder picker the
    // tree folder.
    doubles.dialogs.inputAnswers.push_back(QStringLiteral("*"));
    doubles.dialogs.folderAnswers.push_back(files(QStringLiteral("tree")));
    f.AddFolder();
    ASSERT_EQ(f.Files().Count(), 4);
    RefreshPreview(f);

    // The read count is taken after the preview is built, so any difference comes from the run
    // alone.
    const quint64 reads = NarrowFs::Host().FolderReadsForTest();
    Run();
    EXPECT_EQ(NarrowFs::Host().FolderReadsForTest(), reads) << "no folder was read again";
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Done.")});
    EXPECT_EQ(FileNamesBelow(files.path()), (QStringList{QStringLiteral("tree/ONE.TXT"), QStringLiteral("tree/a/THREE.TXT"),
                                                QStringLiteral("tree/a/TWO.TXT"), QStringLiteral("tree/b/FOUR.TXT")}));
}

TEST_F(RenameRun, CaseOnlyChangesHappenInPlaceAndUnchangedNamesPassQuietly)
{
    const QString readme = files.write(QStringLiteral("readme.md"), "read me");
    const QString already = files.write(QStringLiteral("ALREADY.TXT"), "upper");
    const QString mixed = files.write(QStringLiteral("sub/Mixed Name.tar.gz"), "archive");
    // The digest is taken before the run; an equal digest afterwards shows that only names
    // changed, never bytes.
    const QByteArray digest = ContentDigest(files.path());
    List({readme, already, mixed}, Upper);

    Run();

    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Done.")});
    // ALREADY.TXT already has its target name, and it produces no box: the only message is
    // "Done.".
    EXPECT_EQ(FileNamesBelow(files.path()),
        (QStringList{QStringLiteral("ALREADY.TXT"), QStringLiteral("README.MD"), QStringLiteral("sub/MIXED NAME.TAR.GZ")}));
    EXPECT_EQ(ContentDigest(files.path()), digest);
}

TEST_F(RenameRun, TargetHeldByAnotherFileIsReportedAndBothFilesKeepTheirBytes)
{
    const QString lower = files.write(QStringLiteral("a.txt"), "lower bytes");
    files.write(QStringLiteral("A.TXT"), "upper bytes");
    const QString other = files.write(QStringLiteral("b.txt"), "b");
    const QByteArray digest = ContentDigest(files.path());
    List({lower, other}, Upper);

    Run();

    // a.txt's target A.TXT is held by a separate file, so its rename is refused with the host's
    // EEXIST text, while b.txt is still renamed; the sorted names put the capitals first.
    EXPECT_EQ(Messages(), (QStringList{BoxAt(116, HostText(EEXIST)), QStringLiteral("Done.")}));
    const auto boxes = doubles.dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].title, ErrorBoxTitle);
    EXPECT_EQ(boxes[0].style, (BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}));
    EXPECT_EQ(FileNamesBelow(files.path()),
        (QStringList{QStringLiteral("A.TXT"), QStringLiteral("B.TXT"), QStringLiteral("a.txt")}));
    EXPECT_EQ(ContentDigest(files.path()), digest);

    QFile upper(files(QStringLiteral("A.TXT")));
    ASSERT_TRUE(upper.open(QIODevice::ReadOnly));
    EXPECT_EQ(upper.readAll(), QByteArray("upper bytes"));
}

// A file that appears under the target name after the checks and before the rename is still
// never replaced: the rename itself refuses.
TEST_F(RenameRun, AFileThatAppearsAtTheTargetJustBeforeTheRenameIsNotReplaced)
{
    const QString lower = files.write(QStringLiteral("a.txt"), "lower bytes");
    List({lower}, Upper);

    // The hook lambda captures nothing, so its counter is static, and it is zeroed here so that a
    // repeated run of the test starts afresh.
    static int made;
    made = 0;
    NarrowFs::beforeRenameForTest = [](const QByteArray& target) {
        QFile intruder(QFile::decodeName(target));
        // NewOnly opens the file only when it does not exist yet, so the intruder is created at
        // the target exactly once, and the counter proves the hook fired.
        if (intruder.open(QIODevice::NewOnly))
            made += intruder.write("intruder bytes") > 0;
    };
    Run();
    // The hook is cleared at once so that later renames in this process meet no intruder.
    NarrowFs::beforeRenameForTest = nullptr;

    EXPECT_EQ(made, 1);
    EXPECT_EQ(Messages(), (QStringList{BoxAt(116, QStringLiteral("File exists")), QStringLiteral("Done.")}));
    EXPECT_EQ(FileNamesBelow(files.path()), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("a.txt")}));
    for (const auto& [name, bytes] : {std::pair{"A.TXT", "intruder bytes"}, std::pair{"a.txt", "lower bytes"}}) {
        QFile f(files(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray(bytes)) << name;
    }
}

// After the first run Two.Txt and deep/three.TXT exist only under their new names; the second run
// still reports nothing but "Done.", so the run reaches the files through the stale listed paths.
TEST_F(RenameRun, SecondRunRepeatsTheSameRenamesThroughTheStalePaths)
{
    QStringList paths;
    for (const char* name : {"one.txt", "Two.Txt", "deep/three.TXT"})
        paths << files.write(QString::fromUtf8(name), name);
    List(paths, Lower);

    Run();
    const QStringList afterFirst = FileNamesBelow(files.path());
    EXPECT_EQ(afterFirst, (QStringList{QStringLiteral("deep/three.txt"), QStringLiteral("one.txt"), QStringLiteral("two.txt")}));

    Run();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Done.")});
    EXPECT_EQ(FileNamesBelow(files.path()), afterFirst);

    // A new option over the same stale paths reaches the same files again.
    Window().CaseOptions().setCurrentIndex(Upper);
    RefreshPreview(Window());
    Run();
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Done.")});
    EXPECT_EQ(FileNamesBelow(files.path()), (QStringList{QStringLiteral("ONE.TXT"), QStringLiteral("TWO.TXT"), QStringLiteral("deep/THREE.TXT")}));
}

TEST_F(RenameRun, AFailingEntryIsReportedOnceAndTheOthersAreStillRenamed)
{
    const auto lacking = NameTheCodePageLacks();
    if (!lacking)
        GTEST_SKIP() << "the host code page carries every candidate name";
    const struct {
        const char* what;
        QString name;
        bool deleteAfterListing;
    } cases[] = {
        {"deleted after it was added", QStringLiteral("gone.txt"), true},
        {"name the code page cannot carry", *lacking, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString first = dir.write(QStringLiteral("first.txt"));
        const QString failing = dir.write(c.name);
        const QString last = dir.write(QStringLiteral("last.txt"));
        // A fresh window for each case keeps the list to that case's three files.
        form.reset();
        List({first, failing, last}, Upper);
        // The file is deleted after listing, so its preview row exists but the rename meets
        // ENOENT.
        if (c.deleteAfterListing) {
            ASSERT_TRUE(QFile::remove(failing));
        }

        Run();

        // The box carries the narrow interface's own description of that rename.
        QString description;
        // Repeating the failing rename by hand yields the PlatformError description the run's box
        // must carry; for the deleted file it is ENOENT, and the uncarried name must leave the
        // file where it is.
        try {
            NarrowFs::Host().Rename(failing, Window().Preview().Text(2));
            ADD_FAILURE() << "the rename of the failing entry succeeded";
        } catch (const PlatformError& e) {
            description = e.description();
        }
        EXPECT_FALSE(description.isEmpty());
        if (c.deleteAfterListing) {
            EXPECT_EQ(description, HostText(ENOENT));
        } else {
            EXPECT_TRUE(QFile::exists(failing)) << "the file with the uncarried name was touched";
        }
        // Only the middle entry raises a box; its neighbours, before and after it, are renamed.
        EXPECT_EQ(Messages(), (QStringList{BoxAt(116, description), QStringLiteral("Done.")}));
        EXPECT_TRUE(QFile::exists(dir(QStringLiteral("FIRST.TXT"))));
        EXPECT_TRUE(QFile::exists(dir(QStringLiteral("LAST.TXT"))));
        EXPECT_FALSE(QFile::exists(first));
        EXPECT_FALSE(QFile::exists(last));
    }
}

// The listed folder Photos is moved away after listing and an unrelated PHOTOS/photo.jpg is
// there: the entry fails as not found, the unrelated file keeps its name, the rest is renamed.
TEST_F(RenameRun, AMovedFolderIsNeverReplacedByAnotherSpellingOfIt)
{
    TempDir dir;
    const QString listed = dir.write(QStringLiteral("Photos/photo.jpg"), "listed");
    const QString other = dir.write(QStringLiteral("other.txt"), "other");
    List({listed, other}, Upper);
    // The listed folder is moved after listing and another spelling of it is created, which is a
    // separate folder on a case-sensitive file system.
    ASSERT_TRUE(QDir().rename(dir(QStringLiteral("Photos")), dir(QStringLiteral("Moved"))));
    dir.write(QStringLiteral("PHOTOS/photo.jpg"), "unrelated");
    Run();
    const QStringList messages = Messages();
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages[0].contains(PlatformError::FromErrno(ENOENT).description())) << messages[0].toStdString();
    EXPECT_EQ(messages[1], QStringLiteral("Done."));
    EXPECT_EQ(FileNamesBelow(dir.path()), (QStringList{QStringLiteral("Moved/photo.jpg"), QStringLiteral("OTHER.TXT"),
                                              QStringLiteral("PHOTOS/photo.jpg")}));
    EXPECT_EQ(ReadAll(dir(QStringLiteral("PHOTOS/photo.jpg"))), QByteArray("unrelated"));
}

TEST_F(RenameRun, FolderWithoutWritePermissionIsReportedAndTheRunGoesOn)
{
    // The run happens in a child without root's privileges, so the folder's mode counts.
    Chmod(files.path(), 0755);
    // The user's own data folder (where the journal goes) is theirs to write.
    Chmod(dataHome.path(), 0777);
    const QString open = files.mkdir(QStringLiteral("open"));
    const QString locked = files.mkdir(QStringLiteral("locked"));
    const QString a = files.write(QStringLiteral("open/a.txt"));
    const QString b = files.write(QStringLiteral("locked/b.txt"));
    const QString c = files.write(QStringLiteral("open/c.txt"));
    Chmod(open, 0777);
    // The locked folder can be read and entered but not written, so renaming inside it fails with
    // EACCES, while the open folder stays writable.
    Chmod(locked, 0555);
    List({a, b, c}, Upper);

    // The dialog record lives in the child, so the child checks its own boxes and reports only 0
    // or 1; a negative code means privileges could not be dropped.
    const int code = RunUnprivileged([&] {
        Run();
        return Messages() == QStringList{BoxAt(116, HostText(EACCES)), QStringLiteral("Done.")} ? 0 : 1;
    });
    // The mode is restored before the skip check, so the folder is writable again whichever way
    // the test ends.
    Chmod(locked, 0755);
    if (code < 0)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(code, 0) << "the child saw other boxes than one permission failure and \"Done.\"";
    EXPECT_EQ(FileNamesBelow(files.path()),
        (QStringList{QStringLiteral("locked/b.txt"), QStringLiteral("open/A.TXT"), QStringLiteral("open/C.TXT")}));
}

TEST_F(RenameRun, ThousandEntriesWithFailuresAmongThem)
{
    constexpr int total = 1000;
    QStringList paths;
    for (int i = 1; i <= total; ++i)
        paths << files.write(QStringLiteral("file%1.txt").arg(i, 4, 10, QChar(u'0')), QByteArray::number(i));
    List(paths, Upper);
    // Entries 300 to 309 (ten) are deleted after listing, and entries 500 to 504 (five) get a
    // capitalised twin that holds their target.
    auto isMissing = [](int i) { return i >= 300 && i < 310; };
    auto hasTwin = [](int i) { return i >= 500 && i < 505; };
    for (int i = 1; i <= total; ++i) {
        if (isMissing(i)) {
            ASSERT_TRUE(QFile::remove(paths[i - 1]));
        }
        if (hasTwin(i)) {
            files.write(QStringLiteral("FILE%1.TXT").arg(i, 4, 10, QChar(u'0')), "twin " + QByteArray::number(i));
        }
    }
    const QByteArray digest = ContentDigest(files.path());
    // The file count is taken before the run; renames change names only, so the count must not
    // change.
    const qsizetype count = FileNamesBelow(files.path()).size();

    Run();

    QStringList expectedBoxes;
    QStringList expectedNames;
    // Expected boxes follow list order: one ENOENT box for each missing entry, one EEXIST box for
    // each twin entry, then "Done.". A missing entry adds no name; a twin entry keeps its
    // lower-case name beside the twin, so i = 500 leaves FILE0500.TXT and file0500.txt.
    for (int i = 1; i <= total; ++i) {
        const QString number = QStringLiteral("%1").arg(i, 4, 10, QChar(u'0'));
        if (isMissing(i)) {
            expectedBoxes << BoxAt(116, HostText(ENOENT));
            continue;
        }
        expectedNames << QStringLiteral("FILE") + number + QStringLiteral(".TXT");
        if (hasTwin(i)) {
            expectedBoxes << BoxAt(116, HostText(EEXIST));
            expectedNames << QStringLiteral("file") + number + QStringLiteral(".txt");
        }
    }
    expectedBoxes << QStringLiteral("Done.");
    expectedNames.sort();
    EXPECT_EQ(Messages(), expectedBoxes);
    EXPECT_EQ(FileNamesBelow(files.path()), expectedNames);
    EXPECT_EQ(FileNamesBelow(files.path()).size(), count);
    EXPECT_EQ(ContentDigest(files.path()), digest);
}

TEST_F(RenameRun, EmptyListSaysSoAndLeavesThePointerAlone)
{
    MainWindow& f = Window();
    // The pointer is set beforehand; an empty list must leave it as it is instead of switching to
    // the hourglass.
    f.SetMousePointer(Pointer::Arrow);

    Run();

    EXPECT_EQ(Messages(), QStringList{QStringLiteral("No files added.")});
    const auto boxes = doubles.dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The empty-list box is a plain box under the application title, not an error box.
    EXPECT_EQ(boxes[0].style, BoxStyle{});
    EXPECT_EQ(boxes[0].title, ApplicationTitle());
    EXPECT_EQ(f.MousePointer(), Pointer::Arrow);
}

TEST_F(RenameRun, HourglassStaysUntilDoneIsClosedAndNothingYields)
{
    const QString kept = files.write(QStringLiteral("kept.txt"));
    const QString gone = files.write(QStringLiteral("gone.txt"));
    List({gone, kept}, Upper);
    ASSERT_TRUE(QFile::remove(gone));
    std::vector<int> pointerWhileShown;
    // The pointer is recorded each time a box is shown; the hourglass under both boxes shows it is
    // reset only after "Done." closes.
    doubles.dialogs.onMsgBox = [&](const DialogRecord&) { pointerWhileShown.push_back(form->MousePointer()); };
    // An unchanged yield count after the run shows that the run processed no events part-way
    // through.
    const auto yields = YieldCount();

    // Through the button, as the user starts it.
    doubles.dialogs.Clear();
    // Clicking the button goes through the window's own handler, not through the fixture's Run.
    Window().StartChangingButton().click();

    EXPECT_EQ(Messages(), (QStringList{BoxAt(116, HostText(ENOENT)), QStringLiteral("Done.")}));
    const auto boxes = doubles.dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].style, BoxStyle{});
    EXPECT_EQ(boxes[1].title, ApplicationTitle());
    EXPECT_EQ(pointerWhileShown, (std::vector<int>{Pointer::Hourglass, Pointer::Hourglass}));
    EXPECT_EQ(Window().MousePointer(), Pointer::Default);
    EXPECT_EQ(YieldCount(), yields);
}

TEST_F(RenameRun, MissingPreviewRowIsReportedAndThatEntryIsNotRenamed)
{
    const QString a = files.write(QStringLiteral("a.txt"));
    const QString b = files.write(QStringLiteral("b.txt"));
    const QString c = files.write(QStringLiteral("c.txt"));
    List({a, b}, Upper);
    // Listed after the preview was made: it has no preview row yet.
    Window().Files().Add(c);

    QString description;
    try {
        // Entry 3 has no preview row, so asking for its new path throws; its description is what
        // the step 114 box must show.
        Window().Files().NewPath(3);
    } catch (const PlatformError& e) {
        description = e.description();
    }

    Run();

    // One box only: the entry is skipped, not renamed with the row read before it.
    EXPECT_EQ(Messages(), (QStringList{BoxAt(114, description), QStringLiteral("Done.")}));
    EXPECT_EQ(FileNamesBelow(files.path()), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("B.TXT"), QStringLiteral("c.txt")}));
    EXPECT_EQ(Window().MousePointer(), Pointer::Default);
}

// With no case chosen no entry has a preview row: each is reported where its row is read, with
// its file and no target in the box's details, the second box offers quiet, and nothing is renamed.
TEST_F(RenameRun, WithNoCaseChosenEachEntryIsReportedAtItsPreviewRowAndNothingIsRenamed)
{
    const QString a = files.write(QStringLiteral("a.txt"));
    const QString b = files.write(QStringLiteral("b.txt"));
    MainWindow& f = Window();
    // Index -1 selects no case, so the preview has no rows at all.
    f.SetCaseOptionIndex(-1);
    f.Files().Add(a);
    f.Files().Add(b);
    RefreshPreview(f);
    ASSERT_EQ(f.Preview().Count(), 0);
    ASSERT_EQ(f.PreviewView().model()->rowCount(), 0);
    QString description;
    try {
        f.Files().NewPath(1);
    } catch (const PlatformError& e) {
        description = e.description();
    }
    ASSERT_FALSE(description.isEmpty());

    Run();

    // Each entry gets its own box at step 114, and its details name the file and its entry number
    // counted from 1; only the second box offers quiet, and both files keep their names.
    EXPECT_EQ(Messages(), (QStringList{BoxAt(114, description), BoxAt(114, description), QStringLiteral("Done.")}));
    const auto boxes = doubles.dialogs.MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].details, RunFailures::Details(a, QStringLiteral("(entry 1 could not be read)")));
    EXPECT_EQ(boxes[1].details, RunFailures::Details(b, QStringLiteral("(entry 2 could not be read)")));
    EXPECT_FALSE(boxes[0].offeredQuiet);
    EXPECT_TRUE(boxes[1].offeredQuiet);
    EXPECT_EQ(FileNamesBelow(files.path()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}
