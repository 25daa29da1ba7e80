// The fault matrix: each row drives the real window over real files and a real settings file
// into one thing that goes wrong, and states what the user sees (every box, both lists) and
// that nothing on disk was lost or replaced (names may only change case where a rename worked).

#include "app/CommandLine.h"
#include "support/WindowDriving.h"
#include "support/HostileTree.h"
#include "support/WindowFixture.h"

#include "core/naming/Preview.h"
#include "core/run/RenameRun.h"
#include "core/intake/FolderScan.h"
#include "core/intake/DropIntake.h"
#include "window/ListEditing.h"
#include "core/intake/SampleList.h"
#include "window/Samples.h"
#include "core/fs/CodePage.h"
#include "core/EventLoop.h"
#include "ui/ListView.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "ui/Skin.h"
#include "core/ErrorTrap.h"
#include "core/Settings.h"
#include "window/MainWindow.h"
#include "window/StartChanging.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>

using namespace editing;

namespace {

// The values are case-box indices: List passes one straight to setCurrentIndex, and Upper being 0
// matches CaseModes[0].
enum Option { Upper = 0, Lower = 1, Proper = 2, Sentence = 3 };



// A character the host's narrow code page cannot carry.
QString CharacterTheCodePageLacks()
{
    // Tries the candidates in order and returns the first one the host's narrow code page cannot
    // carry. It returns an empty string when every candidate fits, and SetUp asserts against that.
    for (const char16_t* candidate : {u"ω", u"ŀ", u"日", u"ℵ", u"ᚠ"}) {
        const QString c = QString::fromUtf16(candidate);
        if (!NarrowFs::Host().codePage().CanCarry(c))
            return c;
    }
    return {};
}


// What a folder holds: the names and, apart from the names, the bytes.
struct Holding {
    // The relative names found below the folder. Renames that only change case show up here.
    QStringList names;
    // A digest of the contents, so that a lost, swapped or rewritten file shows up even when the
    // names match.
    QByteArray digest;
};

// A snapshot taken before and after an action. The two snapshots are compared field by field.
Holding Take(const QString& folder)
{
    return {FileNamesBelow(folder), ContentDigest(folder)};
}

// Pseudo-random bytes, used as a damaged settings file and as a huge resource.
QByteArray Garbage(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run, so a failing row can be repeated.
    QRandomGenerator generator(20210831);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

// ------------------------------------------------------------------------------------------
// Rename: one entry meets a fault among healthy ones.

namespace {

// One rename row. lay plants the victim, strike damages it after listing, and description is the
// text its single error box must show.
struct RenameFault {
    const char* name;
    // Lays out the victim below `dir` from a lower-case stem; returns the path to list.
    std::function<QString(TempDir& dir, const QString& stem)> lay;
    // What happens to the victim after it was listed (may be nothing).
    std::function<void(TempDir& dir, const QString& stem)> strike;
    // The description the error box gives.
    std::function<QString()> description;
};

// Lets gtest print a row by its name instead of dumping the std::function members.
void PrintTo(const RenameFault& row, std::ostream* os)
{
    *os << row.name;
}

// Five rows. ThousandEntriesWithEveryTenthFailing rotates through them by index, so their order
// decides which fault each tenth entry gets.
std::vector<RenameFault> RenameFaults()
{
    // Used by rows whose fault is already in place when the victim is laid.
    auto nothing = [](TempDir&, const QString&) {};
    // Writes stem.txt holding the stem, for rows whose fault comes only after listing.
    auto plain = [](TempDir& dir, const QString& stem) { return dir.write(stem + QStringLiteral(".txt"), stem.toUtf8()); };
    return {
        {"TwinInOtherCase",
            [](TempDir& dir, const QString& stem) {
                // The run renames to upper case, so STEM.TXT already exists as a separate file and
                // the rename must fail with EEXIST. The twin's different contents let the digest
                // show that it was not overwritten.
                dir.write(stem.toUpper() + QStringLiteral(".TXT"), "twin of " + stem.toUtf8());
                return dir.write(stem + QStringLiteral(".txt"), stem.toUtf8());
            },
            nothing, [] { return HostText(EEXIST); }},
        {"TargetNameHeldByAFolder",
            [](TempDir& dir, const QString& stem) {
                // Writing a file inside STEM.TXT makes STEM.TXT a non-empty folder, so the
                // upper-case target is held by a folder. This must fail with EEXIST too.
                dir.write(stem.toUpper() + QStringLiteral(".TXT/inside"), "inside " + stem.toUtf8());
                return dir.write(stem + QStringLiteral(".txt"), stem.toUtf8());
            },
            nothing, [] { return HostText(EEXIST); }},
        {"VanishedAfterListing", plain,
            [](TempDir& dir, const QString& stem) { ASSERT_TRUE(QFile::remove(dir(stem + QStringLiteral(".txt")))); },
            [] { return HostText(ENOENT); }},
        {"NameTheCodePageCannotCarry",
            [](TempDir& dir, const QString& stem) {
                // The name holds a character the code page cannot carry. The run reports "Bad file
                // name" instead of a host error.
                return dir.write(stem + CharacterTheCodePageLacks() + QStringLiteral(".txt"), stem.toUtf8());
            },
            nothing, [] { return QStringLiteral("Bad file name"); }},
        {"ReplacedByAFolderOfTheSameName", plain,
            [](TempDir& dir, const QString& stem) {
                // The victim was listed as a file. Between listing and the run it is removed and a
                // folder of the same name takes its place, which must give EISDIR.
                const QString path = dir(stem + QStringLiteral(".txt"));
                ASSERT_TRUE(QFile::remove(path));
                dir.write(stem + QStringLiteral(".txt/inside"), "now a folder");
            },
            [] { return HostText(EISDIR); }},
    };
}

// Every rename failure in these rows is expected in a box from the same StartChanging step.
QString RenameBox(const QString& description)
{
    return ErrorBoxText(description, ErrorLocation::StartChanging, 116);
}

} // namespace

// A window fixture whose run goes through StartChanging, with the dialogs recorded rather than
// shown.
class RenameUnderFaults : public WindowTest {
protected:
    void SetUp() override
    {
        // The NameTheCodePageCannotCarry row needs such a character. Without one, every test of
        // this fixture fails here instead of later and less clearly.
        ASSERT_FALSE(CharacterTheCodePageLacks().isEmpty()) << "every candidate fits this code page";
        MakeForm();
    }

    // Selects the case option before adding the entries, then refreshes the preview, so the run
    // works from a preview that matches the list and the option.
    void List(const QStringList& paths, Option option = Upper)
    {
        form->CaseOptions().setCurrentIndex(option);
        for (const QString& p : paths)
            form->Files().Add(p);
        RefreshPreview(*form);
    }

    // Clears the recorded dialogs first, so the returned texts are only the boxes this run showed,
    // in the order they appeared.
    QStringList Run()
    {
        doubles.dialogs.Clear();
        // The run's own refusals, as met when a fault arises after the preview was checked.
        quillfern::StartChanging(form->Context());
        return doubles.dialogs.MessageTexts();
    }
};

class RenameFaultRow : public RenameUnderFaults, public ::testing::WithParamInterface<RenameFault> {};

// The victim sits between two healthy files. There must be one error box for the victim and then
// "Done.", and the files before and after it must both be renamed.
TEST_P(RenameFaultRow, OneBoxForTheVictimTheOthersRenamedNothingLost)
{
    const RenameFault& fault = GetParam();
    const QString first = files.write(QStringLiteral("first.txt"), "first");
    const QString victim = fault.lay(files, QStringLiteral("victim"));
    const QString last = files.write(QStringLiteral("last.txt"), "last");
    List({first, victim, last});
    fault.strike(files, QStringLiteral("victim"));
    // The snapshot is taken after strike, so the victim's own damage is part of the baseline and
    // only the run's changes are compared.
    const Holding before = Take(files.path());

    EXPECT_EQ(Run(), (QStringList{RenameBox(fault.description()), QStringLiteral("Done.")}));

    // Only first.txt and last.txt change name, and only to upper case. Every other name, including
    // the twin and the victim, stays.
    QStringList expected = before.names;
    expected.replace(expected.indexOf(QStringLiteral("first.txt")), QStringLiteral("FIRST.TXT"));
    expected.replace(expected.indexOf(QStringLiteral("last.txt")), QStringLiteral("LAST.TXT"));
    const Holding after = Take(files.path());
    // Replacing names can break the sorted order, so the expected list is sorted again before it
    // is compared.
    EXPECT_EQ(after.names, Sorted(expected));
    EXPECT_EQ(after.digest, before.digest) << "every file keeps its bytes";
    // Entries are not removed or rewritten by a run, even the one that failed.
    EXPECT_EQ(form->Files().Texts(), (QStringList{first, victim, last})) << "the run leaves the list alone";
    // The pointer must be back to the default after the run, including after failures.
    EXPECT_EQ(form->MousePointer(), Pointer::Default);
}

// Names each instance after its row, so a failure points to the fault by name.
INSTANTIATE_TEST_SUITE_P(Faults, RenameFaultRow, ::testing::ValuesIn(RenameFaults()),
    [](const ::testing::TestParamInfo<RenameFault>& row) { return std::string(row.param.name); });

// Every tenth entry fails; the other nine in each ten must be renamed. Boxes come out in list
// order with "Done." last.
TEST_F(RenameUnderFaults, ThousandEntriesWithEveryTenthFailing)
{
    const std::vector<RenameFault> faults = RenameFaults();
    constexpr int total = 1000;
    QStringList paths;
    // Indexed from 1 to total, so it holds total + 1 slots. A null slot marks a healthy entry.
    std::vector<const RenameFault*> faultOf(total + 1, nullptr);
    for (int i = 1; i <= total; ++i) {
        // Stems are padded to four digits: entry0007, entry0010, entry1000.
        const QString stem = QStringLiteral("entry%1").arg(i, 4, 10, QChar(u'0'));
        if (i % 10 == 0) {
            // Rotates through the rows: entry 10 gets faults[1 % 5], the folder row, and entry 50
            // gets faults[0], the twin row.
            faultOf[i] = &faults[(i / 10) % faults.size()];
            paths << faultOf[i]->lay(files, stem);
        } else {
            paths << files.write(stem + QStringLiteral(".txt"), stem.toUtf8());
        }
    }
    List(paths);
    // Strikes only after the whole list is in place, with the same stem each entry was laid with.
    for (int i = 10; i <= total; i += 10)
        faultOf[i]->strike(files, QStringLiteral("entry%1").arg(i, 4, 10, QChar(u'0')));
    const Holding before = Take(files.path());

    QStringList expectedBoxes;
    QStringList expectedNames = before.names;
    // Walks the entries in list order, so the expected boxes come in the order the run meets the
    // faults.
    for (int i = 1; i <= total; ++i) {
        const QString stem = QStringLiteral("entry%1").arg(i, 4, 10, QChar(u'0'));
        if (faultOf[i])
            expectedBoxes << RenameBox(faultOf[i]->description());
        else
            expectedNames.replace(expectedNames.indexOf(stem + QStringLiteral(".txt")), stem.toUpper() + QStringLiteral(".TXT"));
    }
    expectedBoxes << QStringLiteral("Done.");

    EXPECT_EQ(Run(), expectedBoxes);
    const Holding after = Take(files.path());
    EXPECT_EQ(after.names, Sorted(expectedNames));
    EXPECT_EQ(after.digest, before.digest);
    EXPECT_EQ(form->MousePointer(), Pointer::Default);
}

// A folder the run may not write into makes that one rename fail with EACCES, while the renames in
// the other folder go ahead.
TEST_F(RenameUnderFaults, FolderWithoutWritePermission)
{
    // Root may write anywhere, so the run happens in a child without root's privileges.
    Chmod(files.path(), 0755);
    // The user's own data folder (where the journal goes) is theirs to write.
    Chmod(dataHome.path(), 0777);
    // a.txt and c.txt live in open, b.txt in locked, so the middle entry is the one that fails.
    const QString open = files.mkdir(QStringLiteral("open"));
    const QString locked = files.mkdir(QStringLiteral("locked"));
    const QString a = files.write(QStringLiteral("open/a.txt"), "a");
    const QString b = files.write(QStringLiteral("locked/b.txt"), "b");
    const QString c = files.write(QStringLiteral("open/c.txt"), "c");
    Chmod(open, 0777);
    // 0555 allows reading and traversal but no renaming inside locked.
    Chmod(locked, 0555);
    List({a, b, c});
    const Holding before = Take(files.path());

    const QStringList expected{RenameBox(HostText(EACCES)), QStringLiteral("Done.")};
    // RunUnprivileged gives the child's result. The lambda returns 0 only when the boxes match
    // exactly, and a negative result means privileges could not be dropped.
    const int code = RunUnprivileged([&] { return Run() == expected ? 0 : 1; });
    // Gives write permission back before any check, so the fixture can remove the tree whatever
    // the outcome.
    Chmod(locked, 0755);
    if (code < 0)
        GTEST_SKIP() << "privileges cannot be dropped here, so a folder cannot be made unwritable";
    EXPECT_EQ(code, 0) << "the child saw other boxes than one permission failure and \"Done.\"";
    const Holding after = Take(files.path());
    // b.txt keeps its lower-case name; a.txt and c.txt become upper case.
    EXPECT_EQ(after.names, (QStringList{QStringLiteral("locked/b.txt"), QStringLiteral("open/A.TXT"), QStringLiteral("open/C.TXT")}));
    EXPECT_EQ(after.digest, before.digest);
}

// ------------------------------------------------------------------------------------------
// Scan and drop: a folder holding entries that are hard to list, read through both intakes.

namespace {

// When check is set it judges the listed entries; otherwise the entries must equal the entries
// field exactly.
struct HostileExpectation {
    QStringList entries;                              // full paths in order, when `check` is empty
    std::function<void(const QStringList&)> check;    // judges the entries instead
    QStringList alsoDropped;                          // dropped beside the folder; must be left out
    QString fifo;                                     // a FIFO that nobody may open
    QString skipped;                                  // the one box telling what the scan left out, if any
};

// Builds the skip message with the right noun: Uncarried(1) says "1 entry", Uncarried(2) says "2
// entries".
QString Uncarried(int n)
{
    return QStringLiteral("The scan skipped %1 %2: %1 because its name has characters the code page cannot carry.")
        .arg(n)
        .arg(n == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

// The message for a single entry left out because its path is longer than the scan goes.
const QString TooDeep = QStringLiteral("The scan skipped 1 entry: 1 because its path is longer than the scan goes (260 characters).");

// One hostile layout. lay builds it under root and returns what both intakes must list and report.
struct HostileCase {
    const char* name;
    // Lays out the case in the empty folder `root`.
    std::function<HostileExpectation(const QString& root)> lay;
};

// Creates the parent folders first. A failed open is recorded as a test failure, but the path is
// returned anyway so the layout goes on.
QString Write(const QString& path, const QByteArray& contents = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(contents);
    return path;
}

void PrintTo(const HostileCase& row, std::ostream* os)
{
    *os << row.name;
}

// Each row builds its own layout under an empty root and returns what both intakes must produce
// from it.
std::vector<HostileCase> HostileCases()
{
    return {
        {"LinkLoop",
            [](const QString& root) {
                const QString target = Write(root + QStringLiteral("/a/f.txt"));
                // a/loop points back to a, so following it would reach a again and again. The
                // check accepts any bounded list whose entries are all the same file, with the
                // real path first.
                EXPECT_TRUE(QFile::link(QStringLiteral("../a"), root + QStringLiteral("/a/loop")));
                HostileExpectation e;
                e.check = [target](const QStringList& entries) {
                    ASSERT_FALSE(entries.isEmpty());
                    EXPECT_EQ(entries.first(), target);
                    EXPECT_LT(entries.size(), 100) << "the loop ends";
                    for (const QString& entry : entries)
                        EXPECT_EQ(QFileInfo(entry).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
                };
                return e;
            }},
        {"FifoAndSocket",
            [](const QString& root) {
                HostileExpectation e;
                // Only real.txt is a regular file. The FIFO and the socket carry a .txt extension
                // but must not be listed, whether found in the folder or dropped beside it.
                e.entries = {Write(root + QStringLiteral("/real.txt"))};
                e.fifo = root + QStringLiteral("/pipe.txt");
                // FifoWatch counts how often the FIFO is opened. An intake that opened it for
                // reading would block or show up in Readers().
                EXPECT_TRUE(faults::MakeFifo(e.fifo));
                EXPECT_TRUE(faults::MakeSocket(root + QStringLiteral("/sock.txt")));
                e.alsoDropped = {e.fifo, root + QStringLiteral("/sock.txt")};
                return e;
            }},
        {"NewlineInNames",
            [](const QString& root) {
                HostileExpectation e;
                // A newline is allowed in a file name and the file is listed. A folder with a
                // newline in its name counts as the one entry skipped, and its file is not
                // reached.
                e.entries = {Write(root + QStringLiteral("/two\nlines.txt"))};
                Write(root + QStringLiteral("/in\nside/hidden by its folder.txt"));
                e.skipped = Uncarried(1);
                return e;
            }},
        {"InvalidUtf8Bytes",
            [](const QString& root) {
                HostileExpectation e;
                e.entries = {Write(root + QStringLiteral("/good.txt"))};
                // The raw file and the raw folder are the two entries counted. The file inside the
                // raw folder is neither listed nor counted on its own.
                EXPECT_TRUE(faults::MakeRawFile(root, QByteArrayLiteral("bad\xff\xfe.txt"), "raw"));
                EXPECT_TRUE(faults::MakeRawFolder(root, QByteArrayLiteral("dir\xc3(")));
                EXPECT_TRUE(faults::MakeRawFileIn(faults::Native(root) + "/dir\xc3(", "inner.txt", "below a raw name"));
                e.skipped = Uncarried(2);
                return e;
            }},
        {"NamesOf255Bytes",
            [](const QString& root) {
                // 251 characters plus ".txt" gives a 255-character name, and the folder name is
                // 255 characters too.
                const QString longFile = QString(251, u'n') + QStringLiteral(".txt");
                const QString longFolder = QString(255, u'f');
                HostileExpectation e;
                e.entries = {Write(root + u'/' + longFile),
                    // The folder's path is past the scan's limit: its files are listed, its
                    // sub-folders are not visited.
                    Write(root + u'/' + longFolder + QStringLiteral("/inner.txt"))};
                // The sub-folder lies below the folder whose path is past the scan's limit. It is
                // the one entry reported by TooDeep.
                Write(root + u'/' + longFolder + QStringLiteral("/sub/deeper.txt"));
                e.skipped = TooDeep;
                return e;
            }},
        {"PathsBeyond260And4096",
            [](const QString& root) {
                // Each level of the chain is a 250-character folder name.
                const QByteArray level(250, 'd');
                HostileExpectation e;
                e.entries = {Write(root + QStringLiteral("/short.txt")),
                    Write(root + u'/' + QString::fromLatin1(level) + QStringLiteral("/level1.txt"))};
                // 20 more levels of 250 bytes below the first: over 5,000 bytes in all.
                const qsizetype length = faults::MakeDeepChain(root + u'/' + QString::fromLatin1(level),
                    level, 20, QByteArrayLiteral("bottom.txt"));
                // The chain must be longer than 4096 bytes, or the test would not reach the limit
                // it is named for.
                EXPECT_GT(length, 4096);
                QString bottom = root + u'/' + QString::fromLatin1(level);
                for (int i = 0; i < 20; ++i)
                    bottom += u'/' + QString::fromLatin1(level);
                // Dropping the bottom file and its folder directly must also leave them out.
                e.alsoDropped = {bottom + QStringLiteral("/bottom.txt"), bottom};
                e.skipped = TooDeep;
                return e;
            }},
    };
}

} // namespace

// Runs both intakes over the folder "case" under the fixture's temporary folder.
class FolderIntakes : public WindowTest {
protected:
    void SetUp() override
    {
        MakeForm();
        root = files.mkdir(QStringLiteral("case"));
    }
    // Removes "case" by its own routine, which also handles the layouts too deep for the ordinary
    // removal.
    void TearDown() override
    {
        // The ordinary removal cannot reach below the host's path limit.
        faults::RemoveTree(files.path(), "case");
    }

    // Queues the answers in the order AddFolder asks for them: first the extension, then the
    // folder.
    QStringList AddAllInFolder(const QString& folder, const QString& extension = QStringLiteral("*"))
    {
        form->Files().Clear();
        doubles.dialogs.Clear();
        doubles.dialogs.inputAnswers.push_back(extension);
        doubles.dialogs.folderAnswers.push_back(folder);
        form->AddFolder();
        return form->Files().Texts();
    }

    // Clears the list and the dialogs first, so the result holds only what this drop listed.
    QStringList Drop(const QStringList& paths)
    {
        form->Files().Clear();
        doubles.dialogs.Clear();
        form->DropFiles(paths);
        return form->Files().Texts();
    }

    QString root;
};

class HostileFolder : public FolderIntakes, public ::testing::WithParamInterface<HostileCase> {};

// Both intakes run on the same layout. Each must list the expected files, show at most the one
// skip box, keep the preview in step and leave the disk as it was.
TEST_P(HostileFolder, BothIntakesListOnlyTheFilesTheyCanRenameAndTouchNothing)
{
    const HostileExpectation expected = GetParam().lay(root);
    const QStringList before = faults::Inventory(files.path());

    const struct {
        const char* name;
        std::function<QStringList()> run;
    } intakes[] = {
        {"Add All File(s) In Folder", [&] { return AddAllInFolder(root); }},
        {"drop", [&] { return Drop(QStringList{root} + expected.alsoDropped); }},
    };
    for (const auto& intake : intakes) {
        SCOPED_TRACE(intake.name);
        // A fresh watch for each intake, reset after it, so an opening by either intake is counted
        // against that intake.
        std::optional<faults::FifoWatch> watch;
        if (!expected.fifo.isEmpty())
            watch.emplace(expected.fifo);
        const QStringList entries = intake.run();
        if (watch) {
            EXPECT_EQ(watch->Readers(), 0) << "the FIFO was opened";
            watch.reset();
        }
        if (expected.check)
            expected.check(entries);
        else
            EXPECT_EQ(entries, expected.entries);
        // What the scan left out is told once, after it, in a plain box.
        EXPECT_EQ(doubles.dialogs.MessageTexts(), expected.skipped.isEmpty() ? QStringList{} : QStringList{expected.skipped});
        ExpectPreviewInStep(*form);
        EXPECT_EQ(form->MousePointer(), Pointer::Default);
        // The inventory is taken below the fixture folder, so any file an intake created, removed
        // or renamed shows up.
        EXPECT_EQ(faults::Inventory(files.path()), before) << "an intake changed the disk";
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, HostileFolder, ::testing::ValuesIn(HostileCases()),
    [](const ::testing::TestParamInfo<HostileCase>& row) { return std::string(row.param.name); });

class ScanUnderFaults : public FolderIntakes {};

// A folder that cannot be read gives one box, and both intakes still list the files of its
// siblings.
TEST_F(ScanUnderFaults, UnreadableFolderContributesNothingInBothIntakes)
{
    Write(root + QStringLiteral("/c.txt"));
    Write(root + QStringLiteral("/open/a.txt"));
    Write(root + QStringLiteral("/locked/b.txt"));
    // 0755 lets the unprivileged child pass through every folder above and inside the tree except
    // locked.
    for (const QString& d : QStringList{files.path(), root, root + QStringLiteral("/open"), install.path()})
        Chmod(d, 0755);
    // Mode 0 forbids both listing and entering locked, so b.txt cannot be found.
    Chmod(root + QStringLiteral("/locked"), 0);
    // The folder intake stores its answers, in the child too.
    Chmod(settings.folder(), 0777);
    // The settings file, when present, must be writable by the child, or its errors would add
    // boxes the test does not expect.
    if (QFile::exists(settings.iniPath()))
        Chmod(settings.iniPath(), 0666);
    const QStringList expected{root + QStringLiteral("/c.txt"), root + QStringLiteral("/open/a.txt")};

    // 100 is above the largest sum of the four bits (1+2+4+8 = 15), so it cannot be mistaken for a
    // set of failures.
    constexpr int CannotReachTree = 100;
    const int code = RunUnprivileged([&] {
        // If the child cannot even reach root, nothing can be judged, and the test is skipped
        // rather than failed.
        if (::access(QFile::encodeName(root).constData(), R_OK | X_OK) != 0)
            return CannotReachTree;
        int result = 0;
        if (AddAllInFolder(root) != expected)
            result |= 1;
        const QStringList told{QStringLiteral("The scan skipped 1 entry: 1 because the folder could not be read (") + HostText(EACCES)
            + QStringLiteral(").")};
        if (doubles.dialogs.MessageTexts() != told)
            result |= 2;
        if (Drop({root}) != expected)
            result |= 4;
        if (doubles.dialogs.MessageTexts() != told)
            result |= 8;
        return result;
    });
    // Restores locked so the tree can be listed below and removed in TearDown.
    Chmod(root + QStringLiteral("/locked"), 0755);
    if (code < 0)
        GTEST_SKIP() << "privileges cannot be dropped here, so no folder can be made unreadable";
    if (code == CannotReachTree)
        GTEST_SKIP() << "the temporary folder lies where an unprivileged user cannot reach it";
    EXPECT_EQ(code & 1, 0) << "Add All lists the readable folders' files";
    EXPECT_EQ(code & 2, 0) << "Add All tells once that the folder could not be read";
    EXPECT_EQ(code & 4, 0) << "the drop lists the readable folders' files";
    EXPECT_EQ(code & 8, 0) << "the drop tells once that the folder could not be read";
    // The failed read changes nothing on disk: all three files keep their names.
    EXPECT_EQ(FileNamesBelow(root), (QStringList{QStringLiteral("c.txt"), QStringLiteral("locked/b.txt"), QStringLiteral("open/a.txt")}));
}

TEST_F(ScanUnderFaults, FolderDeletedWhileTheScanYields)
{
    // Deletes folder a at the k-th yield of the scan, for every k the scan reaches.
    const QStringList kept{root + QStringLiteral("/c.txt"), root + QStringLiteral("/b/z.txt")};
    // a.txt and a/deep/y.txt go with folder a, while c.txt and b/z.txt must survive and be listed.
    const QStringList doomed{root + QStringLiteral("/a/x.txt"), root + QStringLiteral("/a/deep/y.txt")};
    const QString scanLocation = ErrorLocation::FolderScan;

    const struct {
        const char* name;
        std::function<QStringList()> run;
    } intakes[] = {
        {"Add All File(s) In Folder", [&] { return AddAllInFolder(root); }},
        {"drop", [&] { return Drop({root}); }},
    };
    for (const auto& intake : intakes) {
        // k grows until the scan ends before its k-th yield, so every yield point gets its own
        // deletion.
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(intake.name) + ", deleted at yield " + std::to_string(k));
            // The previous round deleted folder a, so the files are written again at the start of
            // each round.
            for (const QString& f : kept + doomed)
                Write(f, f.toUtf8());
            // The digest of the kept files alone, laid out with the same relative names and
            // contents in a scratch folder, is what root must hold after a is deleted.
            const QByteArray keptDigest = [&] {
                TempDir twin;
                for (const QString& f : kept)
                    twin.write(QDir(root).relativeFilePath(f), f.toUtf8());
                return ContentDigest(twin.path());
            }();

            // At the yield itself, on whichever thread the scan runs.
            bool deleted = false;
            const std::uint64_t start = YieldCount();
            // The hook runs at each yield. It deletes folder a once, when at least k yields have
            // passed since the start.
            SetYieldHook([&] {
                if (!deleted && YieldCount() - start >= std::uint64_t(k))
                    deleted = QDir(root + QStringLiteral("/a")).removeRecursively();
            });
            const QStringList entries = intake.run();
            // The hook is cleared so later scans do not delete anything.
            SetYieldHook({});
            // No deletion means the scan finished in fewer than k yields. Everything is listed,
            // and the loop ends.
            if (!deleted) {
                EXPECT_EQ(Sorted(entries), Sorted(kept + doomed));
                QDir(root + QStringLiteral("/a")).removeRecursively();
                // Root, a, a/deep and b make four folders, so at least four yields are expected
                // before the loop ends.
                ASSERT_GT(k, 3) << "the scan yields once per folder and sub-folder";
                break;
            }
            EXPECT_EQ(Sorted(entries), Sorted(kept)) << "the deleted folder's files are not listed";
            const QStringList boxes = doubles.dialogs.MessageTexts();
            // A deletion may go unnoticed or be met once; it must never give more than one box.
            EXPECT_LE(boxes.size(), 1);
            // Only the attribute read right after a yield can meet the vanished folder.
            for (const QString& box : boxes)
                EXPECT_TRUE(box == ErrorBoxText(HostText(ENOENT), scanLocation, 116)
                    || box == ErrorBoxText(HostText(ENOENT), scanLocation, 158))
                    << box.toStdString();
            EXPECT_EQ(FileNamesBelow(root), Sorted({QStringLiteral("b/z.txt"), QStringLiteral("c.txt")}));
            EXPECT_EQ(ContentDigest(root), keptDigest);
            ExpectPreviewInStep(*form);
            // A bound so that a scan which never stops yielding cannot make the loop run forever.
            ASSERT_LT(k, 100);
        }
    }
}

// The command line meets the same vanished folder: a scan error it reports on the error stream
// is a failure, so the run exits 1 (and one that reports nothing, 0).
TEST_F(ScanUnderFaults, AScanErrorOnTheCommandLineMakesTheRunExitOne)
{
    // Counts the rounds in which the scan wrote to the error stream. At least one must do so.
    int reported = 0;
    for (int k = 1;; ++k) {
        SCOPED_TRACE("deleted at yield " + std::to_string(k));
        Write(root + QStringLiteral("/c.txt"));
        Write(root + QStringLiteral("/b/z.txt"));
        Write(root + QStringLiteral("/a/x.txt"));
        Write(root + QStringLiteral("/a/deep/y.txt"));
        bool deleted = false;
        const std::uint64_t start = YieldCount();
        // A zero-interval timer runs whenever events are processed. It deletes folder a once k
        // yields have passed since the start.
        QTimer hook;
        hook.setInterval(0);
        QObject::connect(&hook, &QTimer::timeout, [&] {
            if (!deleted && YieldCount() - start >= std::uint64_t(k)) {
                deleted = QDir(root + QStringLiteral("/a")).removeRecursively();
                hook.stop();
            }
        });
        hook.start();
        // Temporary files stand in for the output and error streams. Any text on the error stream
        // moves its position past zero.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        // --dry-run keeps the run from renaming anything, so only the scan and its errors are
        // judged.
        const int status = RunCommandLine(ParseCommandLine({QStringLiteral("--case=upper"), QStringLiteral("--dry-run"),
                                                              QStringLiteral("--recursive"), QStringLiteral("--ext=*"), root},
                                              QDir::rootPath()),
            out, err);
        hook.stop();
        const bool told = std::ftell(err) > 0;
        std::fclose(out);
        std::fclose(err);
        // No deletion happened, so the scan ended before yield k and there are no further points
        // to try.
        if (!deleted) {
            QDir(root + QStringLiteral("/a")).removeRecursively();
            break;
        }
        // The exit status follows the error stream: 1 when anything was reported there, 0 when
        // nothing was.
        EXPECT_EQ(status, told ? 1 : 0);
        reported += told;
        ASSERT_LT(k, 100);
    }
    EXPECT_GT(reported, 0) << "some yield lets the scan meet the vanished folder";
}

// ------------------------------------------------------------------------------------------
// Settings: the store is missing, read-only, damaged, unwritable or holds a huge sample list;
// start-up, Add All File(s) In Folder and Load Sample/Example Files run through it.

namespace {

// One fault in the settings store, with the boxes that reading and writing show and whether the
// samples end up listed.
struct SettingsFault {
    const char* name;
    // When set, the walk runs in an unprivileged child, because only then can a folder's
    // permissions keep it from writing.
    bool unprivileged;
    // Prepares the store (the fixture's settings folder) before start-up.
    std::function<void(const QString& folder, const QString& ini, const QString& samples)> lay;
    // The failures reads and writes show, if they fail.
    std::optional<QString> readFailure;
    std::optional<QString> writeFailure;
    bool samplesListed; // Load Sample/Example Files finds the sample files
};

// Qt's INI writer grows its buffer in small steps, and under AddressSanitizer each step copies the
// whole buffer, so every settings write with a 1 MB value there takes minutes. The sanitized run
// is about memory safety, so it keeps a smaller value; the plain run uses the full megabyte.
#if defined(__SANITIZE_ADDRESS__)
constexpr qsizetype LargeSnapshotChars = 64 << 10;
#else
// 1 << 20 is 1,048,576 characters. The sanitized build uses 64 << 10, which is 65,536.
constexpr qsizetype LargeSnapshotChars = 1 << 20;
#endif

// Joins the sample paths with '|' and repeats the whole list until it is at least atLeast
// characters long. For example, two 30-character paths give a 61-character list, and each repeat
// adds 62. The result is scrambled with the sample-list key.
QString SampleListValue(const QString& samples, qsizetype atLeast)
{
    QStringList paths;
    for (const QString& name : QDir(samples).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        paths << samples + u'/' + name;
    QString plain = paths.join(u'|');
    const QString one = plain;
    while (plain.size() < atLeast)
        plain += u'|' + one;
    return ScrambleText(plain, SampleListKey());
}

void PrintTo(const SettingsFault& row, std::ostream* os)
{
    *os << row.name;
}

std::vector<SettingsFault> SettingsFaults()
{
    // The description for EACCES, shared by the rows where the store cannot be written.
    const QString denied = HostText(EACCES);
    return {
        {"Missing", false, [](const QString&, const QString&, const QString&) {}, std::nullopt, std::nullopt, true},
        {"ReadOnly", false,
            [](const QString&, const QString& ini, const QString&) {
                // The file holds a valid section, but mode 0444 makes every write fail while reads
                // still succeed.
                Write(ini, "[Quillfern]\nExtension=*\n");
                Chmod(ini, 0444);
            },
            std::nullopt, denied, false},
        {"CorruptRandomBytes", false,
            [](const QString&, const QString& ini, const QString&) { Write(ini, Garbage(64 * 1024)); }, std::nullopt,
            std::nullopt, true},
        {"FolderNotWritable", true,
            [](const QString& folder, const QString&, const QString&) { Chmod(folder, 0555); }, std::nullopt, denied,
            false},
        {"FifoInPlaceOfTheFile", false,
            [](const QString&, const QString& ini, const QString&) { ASSERT_TRUE(faults::MakeFifo(ini)); },
            QStringLiteral("Path/File access error"), QStringLiteral("Path/File access error"), false},
        {"SnapshotOfOneMegabyte", false,
            [](const QString&, const QString&, const QString& samples) {
                // The value is saved before start-up, so start-up meets a stored list that names
                // the installed samples again and again.
                UserSettings().Save(SettingsKey::Snapshot, SampleListValue(samples, LargeSnapshotChars));
            },
            std::nullopt, std::nullopt, true},
    };
}

} // namespace

class SettingsFaultRow : public WindowTest, public ::testing::WithParamInterface<SettingsFault> {};

// Start-up, Add All File(s) In Folder and Load Sample/Example Files run in that order against one
// damaged store. Each must show exactly its expected boxes and still do its work, and neither the
// files nor the samples may change.
TEST_P(SettingsFaultRow, EachHandlerReportsTheFailureAndGoesOn)
{
    const SettingsFault& fault = GetParam();
    InstallResource(QStringLiteral("Samples"));
    const QString samples = install(QStringLiteral("Samples"));
    const QString picked = files.write(QStringLiteral("pick/one.txt"), "one");
    // Start-up copies the samples into the user's data folder and stores that copy's paths; a
    // stored list laid beforehand names the installed files themselves.
    const QString listedFolder = std::string(fault.name) == "SnapshotOfOneMegabyte" ? samples : UserSamples();
    QStringList sampleFiles;
    for (const QString& name : QDir(samples).entryList(QDir::Files | QDir::Hidden))
        sampleFiles << listedFolder + u'/' + name;
    ASSERT_FALSE(sampleFiles.isEmpty());
    // 0755 lets an unprivileged child read the picked file and the installed samples.
    for (const QString& d : {files.path(), files(QStringLiteral("pick")), install.path(), samples})
        Chmod(d, 0755);
    fault.lay(settings.folder(), settings.iniPath(), samples);
    // A FIFO in the store's place is released (and the opening counted) rather than hanging.
    std::optional<faults::FifoWatch> watch;
    // Something that exists at the store's path but is not a regular file is taken here to be the
    // FIFO that one row lays.
    if (QFileInfo(settings.iniPath()).exists() && !QFileInfo(settings.iniPath()).isFile())
        watch.emplace(settings.iniPath());
    const Holding filesBefore = Take(files.path());
    const Holding samplesBefore = Take(samples);

    // A failed read counts as passed and its step goes on; a failed write is reported where it
    // stands. Start-up reads and writes "Snapshot" at 110; Add All reads and writes "Extension"
    // at 100, reads "LastFolder" at 106 and writes it at 334; the samples' read ends their loading.
    QStringList startUpBoxes, addAllBoxes, samplesBoxes;
    // The expected boxes are built in the order each handler shows them. A read failure comes
    // before the matching write failure at each step.
    if (fault.readFailure) {
        startUpBoxes << ErrorBoxText(*fault.readFailure, ErrorLocation::StartUp, 110);
        addAllBoxes << ErrorBoxText(*fault.readFailure, ErrorLocation::AddFolder, 100);
        samplesBoxes << ErrorBoxText(*fault.readFailure, ErrorLocation::LoadSamples, 100);
    } else {
        samplesBoxes << SamplesQuestion;
    }
    if (fault.writeFailure) {
        startUpBoxes << ErrorBoxText(*fault.writeFailure, ErrorLocation::StartUp, 110);
        addAllBoxes << ErrorBoxText(*fault.writeFailure, ErrorLocation::AddFolder, 100);
    }
    if (fault.readFailure)
        addAllBoxes << ErrorBoxText(*fault.readFailure, ErrorLocation::AddFolder, 106);
    if (fault.writeFailure)
        addAllBoxes << ErrorBoxText(*fault.writeFailure, ErrorLocation::AddFolder, 334);
    // The picked file stays listed. The samples join it only in rows where they are found.
    QStringList afterSamples{picked};
    if (fault.samplesListed)
        afterSamples += sampleFiles;

    // Bits of the result name what went wrong, so the same walk can run in a child.
    MakeForm(false);
    QStringList seen;
    // Each bit stands for one check, so the same walk can report from a child through its exit
    // code.
    auto walk = [&]() -> int {
        int result = 0;
        doubles.dialogs.Clear();
        form->RunStartUp();
        if (doubles.dialogs.MessageTexts() != startUpBoxes)
            result |= 1;
        if (form->CaseOptions().currentIndex() != 0 || form->FileView().ColumnHeaderCount() != 1)
            result |= 2;

        doubles.dialogs.Clear();
        // The stored extension is proposed; when it cannot be read, the user types one.
        doubles.dialogs.inputAnswers.push_back(fault.readFailure ? std::optional(QStringLiteral("*")) : std::nullopt);
        doubles.dialogs.folderAnswers.push_back(files(QStringLiteral("pick")));
        form->AddFolder();
        if (doubles.dialogs.MessageTexts() != addAllBoxes)
            result |= 4;
        if (form->Files().Texts() != QStringList{picked})
            result |= 8;

        doubles.dialogs.Clear();
        form->LoadSamples();
        if (doubles.dialogs.MessageTexts() != samplesBoxes)
            result |= 16;
        // The samples may be listed in any order, but each must appear once, and the preview must
        // have as many rows as the list.
        if (Sorted(form->Files().Texts()) != Sorted(afterSamples) || form->Preview().Count() != afterSamples.size()) {
            result |= 32;
            // Keeps the list for the failure message, since in a child run the form itself is not
            // visible afterwards.
            seen = form->Files().Texts();
        }
        return result;
    };

    int code = 0;
    if (fault.unprivileged) {
        code = RunUnprivileged(walk);
        // Gives write permission back to the store's folder so the fixture can clean up.
        Chmod(settings.folder(), 0755);
        if (code < 0)
            GTEST_SKIP() << "privileges cannot be dropped here, so the store's folder cannot be made unwritable";
    } else {
        code = walk();
    }
    EXPECT_EQ(code & 1, 0) << "start-up boxes: " << doubles.dialogs.MessageTexts().join(u'\n').toStdString();
    EXPECT_EQ(code & 2, 0) << "start-up completes";
    EXPECT_EQ(code & 4, 0) << "Add All File(s) In Folder shows the write failures only";
    EXPECT_EQ(code & 8, 0) << "Add All File(s) In Folder still lists the folder";
    EXPECT_EQ(code & 16, 0) << "Load Sample/Example Files shows its question, or the read failure";
    EXPECT_EQ(code & 32, 0) << "Load Sample/Example Files lists each sample once, or none when none is stored\n"
                            << seen.join(u'\n').toStdString();
    if (watch) {
        EXPECT_EQ(watch->Readers(), 0) << "the store's FIFO was opened";
    }
    // Neither the picked folder nor the installed samples may gain, lose or change anything.
    const Holding filesAfter = Take(files.path());
    EXPECT_EQ(filesAfter.names, filesBefore.names);
    EXPECT_EQ(filesAfter.digest, filesBefore.digest);
    const Holding samplesAfter = Take(samples);
    EXPECT_EQ(samplesAfter.names, samplesBefore.names);
    EXPECT_EQ(samplesAfter.digest, samplesBefore.digest);
}

INSTANTIATE_TEST_SUITE_P(Store, SettingsFaultRow, ::testing::ValuesIn(SettingsFaults()),
    [](const ::testing::TestParamInfo<SettingsFault>& row) { return std::string(row.param.name); });

// ------------------------------------------------------------------------------------------
// Resources: a damaged pointer, drag icon or skin in the installation folder.

namespace {

// One damaged installed resource and the start-up box it should cause. No step number means no box
// at all.
struct ResourceDamage {
    const char* name;
    QString file;                 // relative to the installation folder
    const char* damage;           // "empty", "truncated", "huge"
    std::optional<int> boxAt;     // the start-up step whose box reports it
    QString description;
};

// Builds the damaged bytes. "empty" gives nothing, "huge" gives 50 << 20 = 52,428,800
// pseudo-random bytes, and "truncated" cuts a copy of the shipped file.
QByteArray Damaged(const QString& file, const std::string& damage)
{
    if (damage == "empty")
        return {};
    if (damage == "huge")
        return Garbage(50 << 20);
    // A truncated file is cut from the real shipped file, so its header still looks valid.
    QFile shipped(BuiltProgramFolder() + u'/' + file);
    EXPECT_TRUE(shipped.open(QIODevice::ReadOnly)) << shipped.fileName().toStdString();
    const QByteArray whole = shipped.readAll();
    // A style sheet cut inside its first rule; a picture cut in half.
    if (file.endsWith(QLatin1String(".cjs")))
        return whole.left(whole.indexOf('{') + 3);
    // A picture keeps its first half, for example 1,000 bytes of a 2,000-byte icon.
    return whole.left(whole.size() / 2);
}

void PrintTo(const ResourceDamage& row, std::ostream* os)
{
    *os << row.name << ' ' << row.damage;
}

// Each of the three resources gets each damage, plus one FIFO row each: twelve rows in all.
std::vector<ResourceDamage> ResourceDamages()
{
    std::vector<ResourceDamage> rows;
    for (const char* damage : {"empty", "truncated", "huge"}) {
        rows.push_back({"HandCursor", QStringLiteral("HAND-M.CUR"), damage, 108, QStringLiteral("Invalid picture")});
        rows.push_back({"DragIcon", QStringLiteral("drag.ico"), damage, std::nullopt, {}});
        rows.push_back({"Skin", QStringLiteral("x/o.cjs"), damage, 100, QStringLiteral("Invalid file format")});
    }
    // A FIFO in place of the file is no file at all: skipped like a missing one, never opened.
    rows.push_back({"HandCursor", QStringLiteral("HAND-M.CUR"), "fifo", std::nullopt, {}});
    rows.push_back({"DragIcon", QStringLiteral("drag.ico"), "fifo", std::nullopt, {}});
    rows.push_back({"Skin", QStringLiteral("x/o.cjs"), "fifo", std::nullopt, {}});
    return rows;
}

} // namespace

class ResourceDamageRow : public WindowTest, public ::testing::WithParamInterface<ResourceDamage> {};

// After a damaged resource, start-up must finish with the usual boxes, and dragging a row must
// still exchange rows and keep the preview in step.
TEST_P(ResourceDamageRow, StartUpCompletesAndTheReorderStillWorks)
{
    const ResourceDamage& row = GetParam();
    for (const QString& r : {QStringLiteral("HAND-M.CUR"), QStringLiteral("drag.ico"), QStringLiteral("x")})
        InstallResource(r);
    // The FIFO rows replace the installed file. The other rows overwrite it with damaged bytes.
    const bool fifo = std::string(row.damage) == "fifo";
    std::optional<faults::FifoWatch> watch;
    if (fifo) {
        ASSERT_TRUE(QFile::remove(install(row.file)));
        ASSERT_TRUE(faults::MakeFifo(install(row.file)));
        watch.emplace(install(row.file));
    } else {
        install.write(row.file, Damaged(row.file, row.damage));
    }
    // Only the drag-icon rows damage the drag picture, so every other row expects it to load.
    const bool dragPictureLoads = row.file != QLatin1String("drag.ico");

    MainWindow& f = MakeForm();
    QStringList expected;
    if (row.boxAt)
        expected << ErrorBoxText(row.description, ErrorLocation::StartUp, *row.boxAt);
    EXPECT_EQ(doubles.dialogs.MessageTexts(), expected);
    EXPECT_EQ(f.CaseOptions().currentIndex(), 0);
    EXPECT_EQ(f.FileView().ColumnHeaderCount(), 1);
    EXPECT_EQ(f.PreviewView().ColumnHeaderCount(), 1);
    // The mouse icon loads unless the hand cursor is the damaged file, whatever the damage.
    EXPECT_EQ(f.MouseIcon().has_value(), row.file != QLatin1String("HAND-M.CUR"));

    // The item click reads drag.ico afresh; the exchange works with or without its picture.
    ShowWindow(f);
    const QStringList paths{files(QStringLiteral("a.txt")), files(QStringLiteral("b.txt")), files(QStringLiteral("c.txt"))};
    Fill(f, paths);
    doubles.dialogs.Clear();
    Press(f, RowPoint(f, 1));
    MoveTo(f, RowPoint(f, 2));
    Release(f, RowPoint(f, 2));
    EXPECT_EQ(f.Files().Texts(), (QStringList{paths[1], paths[0], paths[2]}));
    ExpectPreviewInStep(f);
    // The picture shown while dragging depends only on whether drag.ico was damaged, since the
    // click reads it again.
    EXPECT_EQ(f.FileView().MouseIcon().has_value(), dragPictureLoads);
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
    if (watch) {
        EXPECT_EQ(watch->Readers(), 0) << "the FIFO was opened";
    }
}

INSTANTIATE_TEST_SUITE_P(Install, ResourceDamageRow, ::testing::ValuesIn(ResourceDamages()),
    [](const ::testing::TestParamInfo<ResourceDamage>& row) {
        return std::string(row.param.name) + "_" + row.param.damage;
    });

// ------------------------------------------------------------------------------------------
// Scale: a million entries through every list operation.

class ListScale : public WindowTest {};

// Adding, refreshing, deleting, dragging and clearing must all work on a list of a million rows
// with the preview kept row for row in step.
TEST_F(ListScale, MillionEntriesAddRefreshRemoveReorderAndClear)
{
    constexpr int total = 1'000'000;
    MainWindow& f = MakeForm();
    ShowWindow(f);
    doubles.dialogs.Clear();

    FileList& items = f.Files();
    // The folder number is i / 1000: entry 1,000,000 lies in "folder 1000" and entry 1 in "folder
    // 0".
    auto pathOf = [](int i) { return QStringLiteral("/data/folder %1/file %2.txt").arg(i / 1000).arg(i); };
    for (int i = 1; i <= total; ++i)
        items.Add(pathOf(i));
    RefreshPreview(f);
    Settle();
    ASSERT_EQ(items.Count(), total);
    ASSERT_EQ(f.Preview().Count(), total);
    EXPECT_EQ(f.Preview().Text(total), QStringLiteral("/data/folder 1000/FILE 1000000.TXT"));

    // Rows are counted from 1. Deleting row 500,000 moves entry 500,001 into its place in both the
    // file list and the preview.
    f.FileView().SetSelected(500'000);
    Key(f, Qt::Key_Delete);
    ASSERT_EQ(items.Count(), total - 1);
    EXPECT_EQ(items.Text(500'000), pathOf(500'001));
    EXPECT_EQ(f.Preview().Count(), total - 1);
    EXPECT_EQ(f.Preview().Text(500'000), QStringLiteral("/data/folder 500/FILE 500001.TXT"));

    // Scrolling to the top puts rows 1 and 2 on screen, where the press and the release must land.
    f.FileView().scrollToTop();
    Settle();
    Press(f, RowPoint(f, 1));
    MoveTo(f, RowPoint(f, 2));
    Release(f, RowPoint(f, 2));
    EXPECT_EQ(items.Text(1), pathOf(2));
    EXPECT_EQ(items.Text(2), pathOf(1));
    // After the exchange, preview row 2 holds entry 1 in upper case: "/data/folder 0/FILE 1.TXT".
    EXPECT_EQ(f.Preview().Text(2), QStringLiteral("/data/folder 0/FILE 1.TXT"));
    EXPECT_EQ(f.Preview().Count(), total - 1);

    f.ClearList();
    Settle();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(f.Preview().Count(), 0);
    // No step of the run showed a box, a million rows included.
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}
