// The command-line mode, run as the built program on real files.

#include "support/Fixtures.h"
#include "support/ScopeCases.h"
#include "support/Mounts.h"

#include "BuildConfig.h"
#include "core/run/ConflictCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quillfern;

namespace {

// What one run of the program left behind. exitCode stays -1, with both streams empty, when the
// run did not end normally within the wait, so a hang or a crash fails any exit-code check.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program with no display at all: a window-system start would fail on the bogus
// platform, so a run that works proves the mode never starts one.
Outcome Quillfern(const QStringList& arguments, const QString& workingFolder = QString(), const QString& dataHome = QString(),
    bool unprivileged = false)
{
    QProcess p;
    if (unprivileged) {
        // Runs in the child between fork and exec. Under root it drops to uid and gid 65534, so
        // that permission bits bind as they would for an ordinary user. If the drop fails, the
        // child exits 125, which the unreadable-folder test reads as a reason to skip.
        p.setChildProcessModifier([] {
            // The group is set before the user: once setuid has left root, the process may no
            // longer change its group.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(125);
        });
    }
    // Starts from the test's own environment so that PATH and the rest still hold. XDG_DATA_HOME
    // is replaced only when a test passes a data folder, which puts the journal
    // (<dataHome>/Quillfern/Journal) inside that test's temporary folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!dataHome.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // With both display variables gone and a platform plugin that does not exist, any attempt to
    // start a window system ends the run abnormally, so a normal exit proves the command-line mode
    // never tried.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    p.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    // Arguments go straight to the process with no shell between, so empty strings and names with
    // spaces or quotes reach the program unchanged.
    p.start(BuiltProgramFolder() + QStringLiteral("/quillfern"), arguments);
    Outcome r;
    // The wait is 120000 ms, that is two minutes. A timeout or a crash returns the default
    // Outcome, whose exit code is -1.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    // The streams are read only after the process has ended, so each holds everything the run
    // printed.
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// One printed rename line: the old path, a space, the arrow U+2192, a space, the new path and a
// newline. For example, Arrow("/t/a.txt", "/t/A.TXT") gives "/t/a.txt → /t/A.TXT\n".
QString Arrow(const QString& from, const QString& to)
{
    return from + QStringLiteral(" \u2192 ") + to + u'\n';
}

// Each test gets a fresh temporary folder. files(x) gives the absolute path of x inside it, and
// files.write(x) creates x with its parent folders and returns that path.
class CommandLine : public ::testing::Test {
protected:
    TempDir files;
};

} // namespace

TEST_F(CommandLine, DryRunPrintsEveryEntryAndTouchesNothing)
{
    files.write(QStringLiteral("tree/mixed Case.Txt"));
    files.write(QStringLiteral("tree/sub/o'brien notes.md"));
    const QString single = files.write(QStringLiteral("loose file.txt"));
    const QStringList before = FileNamesBelow(files.path());

    // A folder and a single file in one run. The expected output lists the folder's two entries
    // first, then the loose file, in argument order.
    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("proper"), QStringLiteral("--dry-run"),
        files(QStringLiteral("tree")), single});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    // Proper case capitalises each word and lowercases the extension, and the letter after an
    // apostrophe stays lower: "o'brien notes.md" becomes "O'brien Notes.md".
    EXPECT_EQ(r.out,
        Arrow(files(QStringLiteral("tree/mixed Case.Txt")), files(QStringLiteral("tree/Mixed Case.txt")))
            + Arrow(files(QStringLiteral("tree/sub/o'brien notes.md")), files(QStringLiteral("tree/sub/O'brien Notes.md")))
            + Arrow(single, files(QStringLiteral("Loose File.txt"))));
    // Comparing the names with those taken before the run proves the dry run renamed nothing.
    EXPECT_EQ(FileNamesBelow(files.path()), before);
}

TEST_F(CommandLine, EachCaseRenamesTheNamePartOnly)
{
    struct Case {
        const char* mode;
        const char* expected;
    };
    // The same mixed name under every mode. "Some Folder" keeps its spelling even under upper
    // case, which shows only the file's own name is changed.
    for (const Case& c : {Case{"upper", "Some Folder/HELLO WORLD.TXT"}, Case{"lower", "Some Folder/hello world.txt"},
             Case{"proper", "Some Folder/Hello World.txt"}, Case{"sentence", "Some Folder/Hello world.txt"}}) {
        SCOPED_TRACE(c.mode);
        // A fresh folder for each mode, so that the previous mode's rename cannot leave a name
        // behind or collide with this one.
        TempDir dir;
        const QString file = dir.write(QStringLiteral("Some Folder/hELLo WORLD.txt"), "bytes");
        const Outcome r = Quillfern({QStringLiteral("--case"), QString::fromLatin1(c.mode), file});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, Arrow(file, dir(QString::fromLatin1(c.expected)))) << "a real run prints what it renamed";
        // Exactly one file remains, under the expected name, so the rename did not copy the file.
        EXPECT_EQ(FileNamesBelow(dir.path()), QStringList{QString::fromLatin1(c.expected)});
    }
}

TEST_F(CommandLine, FailuresArePrintedWithTheirPathTheOthersRenamedNothingLost)
{
    // a.txt and A.TXT both want A.TXT; the held name is never replaced.
    const QString twinLower = files.write(QStringLiteral("a.txt"), "lower");
    files.write(QStringLiteral("A.TXT"), "upper");
    const QString other = files.write(QStringLiteral("other.txt"), "other");
    const QString missing = files(QStringLiteral("missing.txt"));
    // A digest of every file's content. It shows that A.TXT's "upper" bytes were not overwritten
    // by a.txt's.
    const QByteArray digest = ContentDigest(files.path());

    // a.txt collides with the existing A.TXT, missing.txt does not exist, and other.txt is free to
    // rename. Any one failure makes the exit status 1.
    const Outcome r = Quillfern({QStringLiteral("--case=upper"), twinLower, missing, other});
    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.err.toStdString();
    // The missing path's line comes first even though it is named after a.txt; the test pins that
    // order.
    EXPECT_EQ(lines[0], missing + QStringLiteral(": No such file or directory"));
    EXPECT_TRUE(lines[1].startsWith(twinLower + QStringLiteral(": "))) << lines[1].toStdString();
    // FileNamesBelow lists relative paths in code-point order, so upper-case names come before
    // lower-case ones: "A.TXT", "OTHER.TXT", then "a.txt".
    EXPECT_EQ(FileNamesBelow(files.path()), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("OTHER.TXT"),
                                                QStringLiteral("a.txt")}));
    EXPECT_EQ(r.out, Arrow(other, files(QStringLiteral("OTHER.TXT")))) << "failures are not printed as renames";
    EXPECT_EQ(ContentDigest(files.path()), digest);
}

// A path whose folder is missing names nothing, even where another folder has that name in
// another case: the unrelated file there is neither renamed nor printed.
TEST_F(CommandLine, AMissingFolderIsNeverTakenForAnotherSpellingOfIt)
{
    files.write(QStringLiteral("PHOTOS/photo.jpg"), "unrelated");
    const QString listed = files(QStringLiteral("Photos/photo.jpg"));
    // Only PHOTOS exists, so Photos/photo.jpg must fail with exit 1 and print nothing to the
    // output stream.
    const Outcome r = Quillfern({QStringLiteral("--case=upper"), listed});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.startsWith(listed + QStringLiteral(": "))) << r.err.toStdString();
    EXPECT_EQ(FileNamesBelow(files.path()), QStringList{QStringLiteral("PHOTOS/photo.jpg")});
}

TEST_F(CommandLine, RecursiveTakesTheFolderScansFilesWithTheExtension)
{
    files.write(QStringLiteral("top/keep one.txt"));
    files.write(QStringLiteral("top/deep/er/keep two.TXT"));
    files.write(QStringLiteral("top/skip.doc"));
    files.write(QStringLiteral("top/~skip backup.txt"));
    files.write(QStringLiteral("top/.skip hidden.txt"));
    const QString readOnlyDotFile = files.write(QStringLiteral("top/.kept read-only.txt"));
    // 0444 makes this dot file read-only. The expectation below takes it, while the writable dot
    // file ".skip hidden.txt" is left out.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnlyDotFile).constData(), 0444), 0);

    // The extension match ignores case, since keep two.TXT is taken under --ext txt. Names
    // starting with "~", and the writable dot file, are not listed.
    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--recursive"),
        QStringLiteral("--ext"), QStringLiteral("txt"), QStringLiteral("--dry-run"), files(QStringLiteral("top"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The order of the scan is not fixed, so the lines are sorted before the comparison.
    // chopped(1) drops each Arrow's newline, which split has already removed from the output.
    QStringList listed = r.out.split(u'\n', Qt::SkipEmptyParts);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{Arrow(files(QStringLiteral("top/.kept read-only.txt")),
                                       files(QStringLiteral("top/.KEPT READ-ONLY.TXT"))).chopped(1),
                          Arrow(files(QStringLiteral("top/deep/er/keep two.TXT")),
                              files(QStringLiteral("top/deep/er/KEEP TWO.TXT"))).chopped(1),
                          Arrow(files(QStringLiteral("top/keep one.txt")), files(QStringLiteral("top/KEEP ONE.TXT")))
                              .chopped(1)}));

    const Outcome rename = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--recursive"),
        QStringLiteral("--ext"), QStringLiteral("txt"), files(QStringLiteral("top"))});
    EXPECT_EQ(rename.exitCode, 0) << rename.err.toStdString();
    // A real run over the same tree. Folders keep their names, and skip.doc, the backup and the
    // writable hidden file stay as they were.
    EXPECT_EQ(FileNamesBelow(files(QStringLiteral("top"))),
        (QStringList{QStringLiteral(".KEPT READ-ONLY.TXT"), QStringLiteral(".skip hidden.txt"),
            QStringLiteral("KEEP ONE.TXT"), QStringLiteral("deep/er/KEEP TWO.TXT"), QStringLiteral("skip.doc"),
            QStringLiteral("~skip backup.txt")}));
}

TEST_F(CommandLine, RecursiveTakesSeveralExtensionsInOnePass)
{
    files.write(QStringLiteral("card/IMG_1.JPG"));
    files.write(QStringLiteral("card/IMG_2.JPEG"));
    files.write(QStringLiteral("card/sub/IMG_3.CR2"));
    files.write(QStringLiteral("card/NOTES.TXT"));
    // The extension list mixes ";" and ", " as separators and is matched without regard to case.
    // --scope ext lowercases the extension only, so IMG_1.JPG becomes IMG_1.jpg, and NOTES.TXT is
    // left alone because txt is not in the list.
    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("lower"), QStringLiteral("--scope"),
        QStringLiteral("ext"), QStringLiteral("--recursive"), QStringLiteral("--ext"), QStringLiteral("jpg;jpeg, CR2"),
        files(QStringLiteral("card"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(FileNamesBelow(files(QStringLiteral("card"))),
        (QStringList{QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpeg"), QStringLiteral("NOTES.TXT"),
            QStringLiteral("sub/IMG_3.cr2")}));
}

TEST_F(CommandLine, RelativePathsAreTakenFromTheWorkingFolder)
{
    files.write(QStringLiteral("here/name.txt"));
    // The second argument sets the child's working folder. "./here/../here/name.txt" is resolved
    // against it, and the printed paths are absolute and have no "." or "..".
    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--dry-run"),
                                QStringLiteral("./here/../here/name.txt")},
        files.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, Arrow(files(QStringLiteral("here/name.txt")), files(QStringLiteral("here/NAME.TXT"))));
}

TEST_F(CommandLine, FifosAreNeverListedAndNeverWaitedOn)
{
    files.write(QStringLiteral("box/plain.txt"));
    const QString fifo = files(QStringLiteral("box/pipe.txt"));
    // A FIFO named like a text file. If it were opened for reading, the run would block until the
    // two-minute wait ran out and the outcome would carry -1.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    // In a folder scan the FIFO is not listed at all, so only plain.txt is printed and the run
    // succeeds.
    const Outcome inFolder = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--dry-run"),
        files(QStringLiteral("box"))});
    EXPECT_EQ(inFolder.exitCode, 0) << inFolder.err.toStdString();
    EXPECT_EQ(inFolder.out, Arrow(files(QStringLiteral("box/plain.txt")), files(QStringLiteral("box/PLAIN.TXT"))));

    // Named on its own, the FIFO is an error line on the error stream with exit 1, and it keeps
    // its name.
    const Outcome named = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), fifo});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_TRUE(named.err.startsWith(fifo + QStringLiteral(": "))) << named.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(fifo));
}

TEST_F(CommandLine, BadUsageExitsTwoWithTheUsageAndHelpExitsZero)
{
    const QString file = files.write(QStringLiteral("X.Txt"));
    // In order: --case without a mode, an unknown mode, no path, --recursive without --ext, --ext
    // without --recursive, an empty --ext=, an unknown option, no --case, an empty path, an empty
    // path after a file, and an empty path after "--".
    const std::vector<QStringList> bad = {
        {QStringLiteral("--case")},
        {QStringLiteral("--case"), QStringLiteral("title"), file},
        {QStringLiteral("--case"), QStringLiteral("upper")},
        {QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--recursive"), file},
        {QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--ext"), QStringLiteral("txt"), file},
        {QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--ext="), QStringLiteral("--recursive"), file},
        {QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--frobnicate"), file},
        {QStringLiteral("--dry-run"), file},
        {QStringLiteral("--case"), QStringLiteral("lower"), QString()},
        {QStringLiteral("--case"), QStringLiteral("lower"), file, QString()},
        {QStringLiteral("--case"), QStringLiteral("lower"), QStringLiteral("--"), QString()},
    };
    // Each of these must exit 2, print the usage to the error stream and nothing to the output
    // stream.
    for (const QStringList& arguments : bad) {
        const Outcome r = Quillfern(arguments, files.path());
        EXPECT_EQ(r.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: quillfern"))) << arguments.join(u' ').toStdString();
        EXPECT_EQ(r.out, QString());
    }
    // X.Txt would be renamed under upper case by any run that went ahead, so its unchanged name
    // proves that none did.
    EXPECT_EQ(FileNamesBelow(files.path()), QStringList{QStringLiteral("X.Txt")});

    const Outcome help = Quillfern({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quillfern"))) << help.out.toStdString();
    EXPECT_EQ(help.err, QString());
}

TEST_F(CommandLine, ARunOverAThousandFilesInFoldersRenamesEveryOne)
{
    // 1000 files spread over f0 to f19 by i % 20, that is 50 files in each folder.
    for (int i = 0; i < 1000; ++i)
        files.write(QStringLiteral("f%1/name %2.txt").arg(i % 20).arg(i));
    const QByteArray digest = ContentDigest(files.path());
    // --ext "*" takes every extension.
    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--recursive"),
        QStringLiteral("--ext"), QStringLiteral("*"), files.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList names = FileNamesBelow(files.path());
    ASSERT_EQ(names.size(), 1000);
    for (const QString& n : names)
        EXPECT_TRUE(n.section(u'/', -1) == n.section(u'/', -1).toUpper()) << n.toStdString();
    EXPECT_EQ(ContentDigest(files.path()), digest);
}

// The journal's disk fills in the middle of the run: every file is still renamed and printed as
// renamed, and the journal's failure is told once on its own.
TEST_F(CommandLine, AJournalThatFillsItsDiskIsToldOnceAndEveryRenameStands)
{
    TempDir data;
    const QString journal = data.path() + QStringLiteral("/Quillfern/Journal");
    ASSERT_TRUE(QDir().mkpath(journal));
    // 256 << 10 is 262144 bytes of tmpfs mounted over the journal folder. When the mount cannot be
    // made, the test is skipped.
    const TmpfsOver small(journal, 256 << 10);
    if (!small.ok())
        GTEST_SKIP() << small.skipReason().toStdString();
    // About 150 bytes of journal a file: several times what the disk holds.
    constexpr int kFiles = 8000;
    // At about 150 bytes each, 8000 files need about 1.2 MB of journal, some four to five times
    // what the mount holds.
    QStringList paths;
    QString expected;
    for (int i = 0; i < kFiles; ++i) {
        // Zero-padded to five digits, so that sorted order is creation order: f00000 to f07999.
        const QString name = QStringLiteral("f%1.txt").arg(i, 5, 10, QChar(u'0'));
        paths << files.write(name, QByteArray::number(i));
        expected += Arrow(paths.back(), files(name.toUpper()));
    }
    const QByteArray digest = ContentDigest(files.path());

    // The data folder puts the journal on the small mount. Neither the files nor the program's
    // output are on it.
    const Outcome r = Quillfern({QStringLiteral("--case=upper"), QStringLiteral("--recursive"), QStringLiteral("--ext=txt"), files.path()},
        QString(), data.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The whole error stream is one line naming ENOSPC's text, and the exit status stays 0, so a
    // journal failure does not fail the renames.
    EXPECT_EQ(r.err, QStringLiteral("quillfern: the journal could not be written (") + QString::fromLocal8Bit(std::strerror(ENOSPC))
            + QStringLiteral("), so these renames cannot be undone\n"));
    // Exact equality with `expected` means every file is printed once, in the order the names were
    // created.
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(FileNamesBelow(files.path()).size(), kFiles);
    EXPECT_EQ(FileNamesBelow(files.path()).first(), QStringLiteral("F00000.TXT"));
    EXPECT_EQ(ContentDigest(files.path()), digest);
}

TEST_F(CommandLine, EachScopeRenamesItsPartOfTheNameInEveryMode)
{
    // Every mode is combined with every scope and fed the table's cases for that scope. Each
    // case's expected name is picked by the mode's index.
    for (const CaseModeRow& mode : CaseModes) {
        for (const NameScopeRow& scope : NameScopes) {
            SCOPED_TRACE(std::string(mode.name.data()) + " --scope " + scope.name.data());
            TempDir dir;
            QStringList paths;
            QStringList expected;
            for (const ScopeCase& c : ScopeCases()) {
                if (c.scope != scope.scope)
                    continue;
                // Each case gets its own folder "case N/", so two cases whose names would collide
                // in one folder cannot meet.
                const QString folder = QStringLiteral("case %1/").arg(paths.size());
                paths << dir.write(folder + QString::fromUtf8(c.name), "bytes");
                expected << folder + QString::fromUtf8(c.expected[std::size_t(mode.mode)]);
            }
            // A scope with no case in the table is skipped instead of running the program with no
            // path, which would be a usage error.
            if (paths.isEmpty())
                continue;
            const Outcome r = Quillfern(QStringList{QStringLiteral("--case"), QString(mode.name),
                                            QStringLiteral("--scope=") + QString(scope.name)} + paths);
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            // Sorted to match the code-point order of FileNamesBelow.
            expected.sort();
            EXPECT_EQ(FileNamesBelow(dir.path()), expected);
        }
    }
    // Without --scope the whole name changes, as it always has.
    TempDir dir;
    // Without --scope, lower case changes the stem and the extension alike: "IMG_0001.JPG" becomes
    // "img_0001.jpg".
    const QString file = dir.write(QStringLiteral("IMG_0001.JPG"));
    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("lower"), file});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(FileNamesBelow(dir.path()), QStringList{QStringLiteral("img_0001.jpg")});
}

TEST_F(CommandLine, DryRunPrintsOnlyChangesAndEachConflictWithItsReason)
{
    const QString same = files.write(QStringLiteral("already lower.txt"));
    const QString changes = files.write(QStringLiteral("Changes.TXT"));
    const QString twinA = files.write(QStringLiteral("pair/Twin.txt"));
    const QString twinB = files.write(QStringLiteral("pair/TWIN.TXT"));
    const QString held = files.write(QStringLiteral("held/Taken.txt"));
    // Creating a file inside held/taken.txt makes taken.txt a folder, which holds the target name
    // of held/Taken.txt.
    files.write(QStringLiteral("held/taken.txt/inside")); // a folder already has the new name
    const QStringList before = FileNamesBelow(files.path());

    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("lower"), QStringLiteral("--dry-run"), same,
        changes, twinA, twinB, held});
    // Two names that would meet at pair/twin.txt, and one whose target is held on disk. Either
    // conflict makes the dry run exit 1.
    EXPECT_EQ(r.exitCode, 1) << "a rename that would fail makes the dry run fail";
    EXPECT_EQ(r.out, Arrow(changes, files(QStringLiteral("changes.txt")))) << "unchanged names are not renames";
    const QString sameTarget = MarkReason(RowMark::SameTarget);
    // Each conflict takes its own line of the form "old → new: reason". The reason text comes from
    // MarkReason for its mark: SameTarget for the twins, HeldOnDisk for the held name.
    EXPECT_EQ(r.err,
        twinA + QStringLiteral(" \u2192 ") + files(QStringLiteral("pair/twin.txt")) + QStringLiteral(": ") + sameTarget + u'\n'
            + twinB + QStringLiteral(" \u2192 ") + files(QStringLiteral("pair/twin.txt")) + QStringLiteral(": ") + sameTarget + u'\n'
            + held + QStringLiteral(" \u2192 ") + files(QStringLiteral("held/taken.txt")) + QStringLiteral(": ")
            + MarkReason(RowMark::HeldOnDisk) + u'\n');
    EXPECT_EQ(FileNamesBelow(files.path()), before);

    // Without a conflict the dry run succeeds and prints nothing for names that stay.
    const Outcome clean = Quillfern({QStringLiteral("--case"), QStringLiteral("lower"), QStringLiteral("--dry-run"), same});
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.out, QString());
    EXPECT_EQ(clean.err, QString());
}

TEST_F(CommandLine, VersionAndBadUsageAnswerWithoutADisplay)
{
    // The version answer is "quillfern " and BuildConfig::Version, with no display needed.
    const Outcome version = Quillfern({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("quillfern ") + QString::fromLatin1(BuildConfig::Version) + u'\n');

    const QString file = files.write(QStringLiteral("x.txt"));
    // An unknown long option, alone or with a file; an unknown short option; --scope without
    // --case; an unknown scope "stem"; and a trailing --scope with no value.
    const std::vector<QStringList> bad = {
        {QStringLiteral("--foo")},
        {QStringLiteral("--foo"), file},
        {QStringLiteral("-x"), file},
        {QStringLiteral("--scope"), QStringLiteral("name"), file},
        {QStringLiteral("--case"), QStringLiteral("lower"), QStringLiteral("--scope"), QStringLiteral("stem"), file},
        {QStringLiteral("--case"), QStringLiteral("lower"), file, QStringLiteral("--scope")},
    };
    for (const QStringList& arguments : bad) {
        const Outcome r = Quillfern(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments.join(u' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: quillfern"))) << arguments.join(u' ').toStdString();
    }
    EXPECT_EQ(FileNamesBelow(files.path()), QStringList{QStringLiteral("x.txt")});
}

TEST_F(CommandLine, HelpCompletionAndManualPageNameEveryModeAndScope)
{
    const Outcome help = Quillfern({QStringLiteral("--help")});
    // The completion script and the manual page are read from the source tree, so the help, the
    // completion and the manual must name the same modes, scopes and options.
    QFile completion(QStringLiteral(QUILLFERN_SOURCE_DIR "/packaging/quillfern.bash-completion"));
    QFile manual(QStringLiteral(QUILLFERN_SOURCE_DIR "/packaging/quillfern.1.in"));
    ASSERT_TRUE(completion.open(QIODevice::ReadOnly) && manual.open(QIODevice::ReadOnly));
    const QString completionText = QString::fromUtf8(completion.readAll());
    const QString manualText = QString::fromUtf8(manual.readAll());
    for (const CaseModeRow& row : CaseModes) {
        EXPECT_TRUE(help.out.contains(row.name)) << row.name.data();
        EXPECT_TRUE(completionText.contains(QString(row.name))) << row.name.data();
        // In the manual page each mode and scope must appear after ".B", the troff macro for bold.
        EXPECT_TRUE(manualText.contains(QStringLiteral(".B ") + row.name)) << row.name.data();
    }
    for (const NameScopeRow& row : NameScopes) {
        EXPECT_TRUE(help.out.contains(row.name)) << row.name.data();
        EXPECT_TRUE(completionText.contains(QString(row.name))) << row.name.data();
        EXPECT_TRUE(manualText.contains(QStringLiteral(".B ") + row.name)) << row.name.data();
    }
    // The completion script is checked for these options as well, the manual page is not.
    for (const char* option : {"--scope", "--version", "--dry-run"}) {
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
        EXPECT_TRUE(completionText.contains(QLatin1String(option))) << option;
    }
}

// Runs that find every name already right rename nothing: they print nothing, and they leave no
// change behind that could push the one real change out of those kept for undo.
TEST_F(CommandLine, RunsThatRenameNothingPrintNothingAndKeepNoChange)
{
    TempDir data;
    const QString journal = data.path() + QStringLiteral("/Quillfern/Journal");
    // The first run renames x.txt to X.TXT and leaves exactly one change-*.qfj file in the
    // journal.
    const QString file = files.write(QStringLiteral("x.txt"));
    const Outcome first = Quillfern({QStringLiteral("--case=upper"), file}, QString(), data.path());
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QStringList kept = QDir(journal).entryList({QStringLiteral("change-*.qfj")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);

    // Ten reruns over the already upper-case name: each must print nothing and exit 0.
    for (int i = 0; i < 10; ++i) {
        const Outcome again = Quillfern({QStringLiteral("--case=upper"), files(QStringLiteral("X.TXT"))}, QString(), data.path());
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(again.out, QString()) << "an unchanged name is no rename made";
        EXPECT_EQ(again.err, QString());
    }
    // The journal still holds the same single change file, so no rerun added one.
    EXPECT_EQ(QDir(journal).entryList({QStringLiteral("change-*.qfj")}, QDir::Files), kept);
    EXPECT_EQ(FileNamesBelow(files.path()), QStringList{QStringLiteral("X.TXT")});
}

// Nothing is left out in silence: each entry a scan skips is one line on the error stream with
// its reason, and the run exits 1; the files that could be taken are still taken.
TEST_F(CommandLine, WhatAScanSkipsIsToldOneLineEachAndTheRunExitsOne)
{
    const QString top = files(QStringLiteral("top"));
    const QString fine = files.write(QStringLiteral("top/fine.txt"));
    // A name holding a character that the code page cannot carry. The scan skips it with a line of
    // its own.
    const QString uncarried = files.write(QString::fromUtf8("top/漢.txt"));
    // A folder whose path with its separator reaches the length limit: its files are taken, its
    // sub-folders are past where the scan goes.
    const int pad = 259 - int(top.size()) - 2;
    // The temporary folder's path must leave room for a long folder name within the 260-character
    // limit.
    ASSERT_GT(pad, 10);
    // The path to deep's separator is the length of top, plus one for "/", plus pad + 1, plus one
    // for "/", that is 259 - 2 + 3 = 260 characters. So its files are taken and its sub-folder is
    // past the limit.
    const QString deep = QStringLiteral("top/") + QString(pad + 1, u'y');
    ASSERT_EQ(files(deep + u'/').size(), 260);
    const QString deepFile = files.write(deep + QStringLiteral("/f.txt"));
    files.write(deep + QStringLiteral("/sub/g.txt"));
    const QString expectedErr = uncarried + QStringLiteral(": skipped because its name has characters the code page cannot carry\n")
        + files(deep + QStringLiteral("/sub/")) + QStringLiteral(": skipped because its path is longer than the scan goes (260 characters)\n");
    const QString expectedOut = Arrow(fine, files(QStringLiteral("top/FINE.TXT"))) + Arrow(deepFile, files(deep + QStringLiteral("/F.TXT")));

    // The same skips and renames are expected from a recursive scan with --ext and from the plain
    // folder argument.
    for (const QStringList& how : {QStringList{QStringLiteral("--recursive"), QStringLiteral("--ext=txt")}, QStringList{}}) {
        SCOPED_TRACE(how.join(u' ').toStdString());
        const Outcome r = Quillfern(QStringList{QStringLiteral("--case=upper"), QStringLiteral("--dry-run")} + how + QStringList{top});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, expectedErr);
        // The order of renames is not fixed, so both sides are sorted. The error lines are
        // compared exactly, in order.
        QStringList out = r.out.split(u'\n', Qt::SkipEmptyParts);
        out.sort();
        QStringList expected = expectedOut.split(u'\n', Qt::SkipEmptyParts);
        expected.sort();
        EXPECT_EQ(out, expected);
    }
}

// An unreadable sub-folder is a skip to tell (exit 1), and so a run that renames everything else
// still fails; so does a run whose one failure is a name already taken.
TEST_F(CommandLine, AnUnreadableSubFolderOrATakenNameMakesTheRunExitOne)
{
    const QString twin = files.write(QStringLiteral("pair/a.txt"), "lower");
    files.write(QStringLiteral("pair/A.TXT"), "upper");
    // a.txt collides with the existing A.TXT: exit 1, with the failure only on the error stream.
    const Outcome taken = Quillfern({QStringLiteral("--case=upper"), twin});
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_EQ(taken.out, QString());
    EXPECT_TRUE(taken.err.startsWith(twin + QStringLiteral(": "))) << taken.err.toStdString();

    // Root reads a folder whatever its mode, so the unreadable case needs the dropped privileges.
    if (!RunningAsRoot())
        GTEST_SKIP() << "the test drops root's privileges to make a folder unreadable; it runs without them";
    const QString root = files(QStringLiteral("tree"));
    files.write(QStringLiteral("tree/a.txt"));
    files.write(QStringLiteral("tree/locked/secret.txt"));
    TempDir data;
    // Opened to all, so that user 65534 can reach the tree and write the journal under the data
    // folder.
    for (const QString& d : {files.path(), root, data.path()})
        Chmod(d, 0777);
    Chmod(files(QStringLiteral("tree/a.txt")), 0666);
    // Mode 0 makes locked unreadable to anyone but root.
    Chmod(files(QStringLiteral("tree/locked")), 0);
    const Outcome r = Quillfern({QStringLiteral("--case=upper"), QStringLiteral("--dry-run"), root}, QString(), data.path(), true);
    // Restored straight after the run, so the temporary folder can be removed even when a check
    // below fails.
    Chmod(files(QStringLiteral("tree/locked")), 0755);
    // 125 comes from a failed privilege drop in the child, and -1 from a run that did not end
    // normally.
    if (r.exitCode == 125 || r.exitCode == -1)
        GTEST_SKIP() << "privileges could not be dropped";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, Arrow(files(QStringLiteral("tree/a.txt")), files(QStringLiteral("tree/A.TXT"))));
    // HostText(EACCES) is the system's text for the refused read, given in brackets after the
    // folder's path.
    EXPECT_EQ(r.err, files(QStringLiteral("tree/locked/")) + QStringLiteral(": skipped because the folder could not be read (")
            + HostText(EACCES) + QStringLiteral(")\n"));
}

// The scan stays in the tree it was given: a link to a folder met inside it is not followed (as
// find does not follow one), while a link given itself is; a pseudo file system is never walked.
TEST_F(CommandLine, ScansStayInTheGivenTree)
{
    const QString inside = files.write(QStringLiteral("tree/in/a.txt"));
    const QString outside = files.write(QStringLiteral("outside/elsewhere.txt"));
    // A relative link inside tree that points at a sibling folder outside it.
    ASSERT_TRUE(QFile::link(QStringLiteral("../outside"), files(QStringLiteral("tree/link"))));
    // Both the recursive scan and the plain folder scan pass over the link and list only
    // tree/in/a.txt.
    for (const QStringList& how : {QStringList{QStringLiteral("--recursive"), QStringLiteral("--ext=*")}, QStringList{}}) {
        SCOPED_TRACE(how.join(u' ').toStdString());
        const Outcome r = Quillfern(QStringList{QStringLiteral("--case=upper"), QStringLiteral("--dry-run")} + how
            + QStringList{files(QStringLiteral("tree"))});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, Arrow(inside, files(QStringLiteral("tree/in/A.TXT"))));
    }
    // The link chosen itself leads where it points.
    const Outcome chosen = Quillfern({QStringLiteral("--case=upper"), QStringLiteral("--dry-run"), files(QStringLiteral("tree/link"))});
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err.toStdString();
    // Given itself, the link is followed, and the printed paths keep the link's own path and do
    // not resolve it.
    EXPECT_EQ(chosen.out, Arrow(files(QStringLiteral("tree/link/elsewhere.txt")), files(QStringLiteral("tree/link/ELSEWHERE.TXT"))));
    // Only a dry run was made, so the file outside keeps its name.
    EXPECT_TRUE(QFileInfo::exists(outside));

    // /proc/sys/kernel/random holds a few files that a walk would list.
    if (!QFileInfo(QStringLiteral("/proc/sys/kernel/random/uuid")).exists())
        GTEST_SKIP() << "/proc is not mounted here";
    // Both kinds of scan refuse /proc at its root: exit 1, nothing printed as renamed, and one
    // skip line.
    for (const QStringList& how : {QStringList{QStringLiteral("--recursive"), QStringLiteral("--ext=*")}, QStringList{}}) {
        SCOPED_TRACE(how.join(u' ').toStdString());
        const Outcome r = Quillfern(QStringList{QStringLiteral("--case=upper"), QStringLiteral("--dry-run")} + how
            + QStringList{QStringLiteral("/proc/sys/kernel/random")});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, QStringLiteral("/proc/sys/kernel/random/: skipped because it is on a pseudo file system, such as /proc or /sys\n"));
    }
}

// What is no file at all is called what it is, not "No such file or directory".
TEST_F(CommandLine, AFifoASocketOrADeviceIsCalledWhatItIs)
{
    // A FIFO, a symbolic link to it, a bound Unix socket and /dev/null: four paths, none of them a
    // regular file.
    const QString fifo = files(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString linkToFifo = files(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString socketPath = files(QStringLiteral("sock.txt"));
    // Binding the socket to a path creates the socket file that the program is then given.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketBytes = QFile::encodeName(socketPath);
    // The path must fit in sun_path with room for the ending zero, which the zero-initialised
    // address supplies.
    ASSERT_LT(std::size_t(socketBytes.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketBytes.constData(), std::size_t(socketBytes.size()));
    ASSERT_EQ(::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    // The socket is closed only after the run, while its file stays for the listing below.
    const Outcome r = Quillfern({QStringLiteral("--case=upper"), fifo, linkToFifo, socketPath, QStringLiteral("/dev/null")});
    ::close(s);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QString());
    // The link is reported under its own path with the kind of what it points to, "a FIFO".
    EXPECT_EQ(r.err, fifo + QStringLiteral(": Not a regular file (a FIFO)\n") + linkToFifo + QStringLiteral(": Not a regular file (a FIFO)\n")
            + socketPath + QStringLiteral(": Not a regular file (a socket)\n") + QStringLiteral("/dev/null: Not a regular file (a device)\n"));
    // QDir::System is needed to list the FIFO and the socket. The three names are unchanged.
    EXPECT_EQ(QDir(files.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList{QStringLiteral("link.txt"), QStringLiteral("pipe.txt"), QStringLiteral("sock.txt")}))
        << "nothing renamed";
}

// --undo and --redo turn back the same history the window's keys do, with the same checks: a
// file changed since is refused with its reason and the exit status says so; --history lists
// the kept changes and which one each option takes.
TEST_F(CommandLine, UndoRedoAndHistoryTurnBackRealRenamesAndRefuseAFileChangedSince)
{
    // Its own data folder, so the history starts empty and belongs to this test alone.
    TempDir data;
    const QString folder = files(QStringLiteral("Trip/f"));
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"})
        files.write(QStringLiteral("Trip/f/") + QLatin1String(name), QByteArray(name));
    // Helpers: `names` lists the folder's files by name, and `run` passes the data folder to every
    // run.
    auto names = [&] { return QDir(folder).entryList(QDir::Files, QDir::Name); };
    auto run = [&](const QStringList& arguments) { return Quillfern(arguments, QString(), data.path()); };

    // With no history, --undo exits 1 and says so, while --history reports that no changes are
    // kept.
    const Outcome nothing = run({QStringLiteral("--undo")});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(nothing.err, QStringLiteral("quillfern: nothing to undo\n"));
    EXPECT_EQ(run({QStringLiteral("--history")}).out, QStringLiteral("No changes are kept.\n"));

    // One real run upper-cases the three files and becomes the kept change #1.
    ASSERT_EQ(run({QStringLiteral("--case"), QStringLiteral("upper"), folder}).exitCode, 0);
    ASSERT_EQ(names(), (QStringList{QStringLiteral("ALPHA.TXT"), QStringLiteral("BETA.TXT"), QStringLiteral("GAMMA.TXT")}));
    // --history marks this change as the one the next --undo takes.
    const Outcome listed = run({QStringLiteral("--history")});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_TRUE(listed.out.contains(QStringLiteral("command line  upper case of 3 files in ") + folder + QStringLiteral("  [next --undo]")))
        << listed.out.toStdString();

    // The undo prints a heading naming the change, one arrow for each file, and a closing count.
    const Outcome undo = run({QStringLiteral("--undo")});
    EXPECT_EQ(undo.exitCode, 0) << undo.err.toStdString();
    EXPECT_EQ(undo.err, QString());
    EXPECT_TRUE(undo.out.startsWith(QStringLiteral("Undo upper case of 3 files in Trip/f, made from the command line on ")))
        << undo.out.toStdString();
    // Undo lines run from the current name back to the old one: GAMMA.TXT to gamma.txt.
    EXPECT_TRUE(undo.out.contains(Arrow(folder + QStringLiteral("/GAMMA.TXT"), folder + QStringLiteral("/gamma.txt"))));
    EXPECT_TRUE(undo.out.endsWith(QStringLiteral("\n3 files have their names back.\n"))) << undo.out.toStdString();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("alpha.txt"), QStringLiteral("beta.txt"), QStringLiteral("gamma.txt")}));
    EXPECT_TRUE(run({QStringLiteral("--history")}).out.contains(QStringLiteral("undo of #1 (upper case) of 3 files in ") + folder
        + QStringLiteral("  [next --redo]")));

    // After the undo, history marks the undo itself as what --redo takes next, and redo gives the
    // upper-case names back.
    const Outcome redo = run({QStringLiteral("--redo")});
    EXPECT_EQ(redo.exitCode, 0) << redo.err.toStdString();
    EXPECT_TRUE(redo.out.endsWith(QStringLiteral("\n3 files have their new names again.\n"))) << redo.out.toStdString();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("ALPHA.TXT"), QStringLiteral("BETA.TXT"), QStringLiteral("GAMMA.TXT")}));

    // BETA.TXT is written to since: its undo is refused, the others go back.
    {
        // Appending to BETA.TXT after the redo makes it changed since the kept change.
        QFile beta(folder + QStringLiteral("/BETA.TXT"));
        ASSERT_TRUE(beta.open(QIODevice::Append));
        beta.write("changed since");
    }
    // The undo still goes ahead for the other two files, yet exits 1 because one was refused.
    const Outcome refused = run({QStringLiteral("--undo")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.startsWith(folder + QStringLiteral("/BETA.TXT: "))) << refused.err.toStdString();
    // The summary counts both parts: two names back and one file left alone, with the reason.
    EXPECT_TRUE(refused.out.endsWith(QStringLiteral(
        "\n2 of 3 files have their names back; 1 file left alone, because it was renamed, deleted or changed since.\n")))
        << refused.out.toStdString();
    // BETA.TXT sorts before the lower-case names in code-point order.
    EXPECT_EQ(names(), (QStringList{QStringLiteral("BETA.TXT"), QStringLiteral("alpha.txt"), QStringLiteral("gamma.txt")}));

    // The options stand alone.
    const Outcome bad = run({QStringLiteral("--undo"), folder});
    // --undo with a path is a usage error, exit 2, with its own message.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--undo takes no other argument"))) << bad.err.toStdString();
    // The help must name the history options and the window's undo key, Ctrl+Z.
    const Outcome help = Quillfern({QStringLiteral("--help")});
    for (const char* option : {"--undo", "--redo", "--history", "Ctrl+Z"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
}
