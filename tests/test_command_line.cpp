// The command-line mode, run as the built program on real files.

#include "support/Fixtures.h"
#include "support/Mounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Holds what one run left: its exit code and its standard output and standard error decoded as
// UTF-8. exitCode stays -1 when the run timed out or did not exit normally, so such a run fails
// every exit-code check.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program with no display at all: a window-system start would fail on the bogus
// platform, so a run that works proves the mode never starts one.
Outcome Quillfern(const QStringList& arguments, const QString& workingFolder = QString(), const QString& dataHome = QString())
{
    QProcess p;
    // Starts from the test's own environment so PATH and locale carry over, then removes every
    // route to a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // When given, XDG_DATA_HOME points the program's data folder, where the journal and history
    // are kept, at a temporary folder instead of the user's own.
    if (!dataHome.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    p.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    // The binary is taken from the built program's folder rather than found on PATH, so the run
    // exercises this build.
    p.start(BuiltProgramFolder() + QStringLiteral("/quillfern"), arguments);
    Outcome r;
    // A two-minute cap keeps a hung run from blocking the suite; on a timeout or abnormal exit no
    // output is read and exitCode stays -1.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString Arrow(const QString& from, const QString& to)
{
    // Builds one line in the program's report format: source, a space, a right arrow, a space,
    // target and a newline. For example Arrow("/t/a.txt", "/t/A.TXT") gives "/t/a.txt → /t/A.TXT"
    // followed by a newline.
    return from + QStringLiteral(" \u2192 ") + to + u'\n';
}

class CommandLine : public ::testing::Test {
protected:
    // A fresh temporary folder for each test's files.
    TempDir files;
};

} // namespace

// A folder argument is walked into its subfolders even without --recursive, and the expected
// output lists the folder's files before the loose file. Proper case capitalises after spaces but
// not after the apostrophe, so o'brien notes.md becomes O'brien Notes.md, and the extension stays
// lower case.
TEST_F(CommandLine, DryRunPrintsEveryEntryAndTouchesNothing)
{
    files.write(QStringLiteral("tree/mixed Case.Txt"));
    files.write(QStringLiteral("tree/sub/o'brien notes.md"));
    const QString single = files.write(QStringLiteral("loose file.txt"));
    // Snapshot of the names beneath, compared at the end to show the dry run renamed nothing.
    const QStringList before = FileNamesBelow(files.path());

    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("proper"), QStringLiteral("--dry-run"),
        files(QStringLiteral("tree")), single});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.err, QString());
    EXPECT_EQ(r.out,
        Arrow(files(QStringLiteral("tree/mixed Case.Txt")), files(QStringLiteral("tree/Mixed Case.txt")))
            + Arrow(files(QStringLiteral("tree/sub/o'brien notes.md")), files(QStringLiteral("tree/sub/O'brien Notes.md")))
            + Arrow(single, files(QStringLiteral("Loose File.txt"))));
    EXPECT_EQ(FileNamesBelow(files.path()), before);
}

// Each mode, run for real, changes only the last path component: the folder Some Folder keeps its
// name even under upper, while the extension becomes TXT under upper and txt under the other
// three.
TEST_F(CommandLine, EachCaseRenamesTheNamePartOnly)
{
    struct Case {
        const char* mode;
        const char* expected;
    };
    for (const Case& c : {Case{"upper", "Some Folder/HELLO WORLD.TXT"}, Case{"lower", "Some Folder/hello world.txt"},
             Case{"proper", "Some Folder/Hello World.txt"}, Case{"sentence", "Some Folder/Hello world.txt"}}) {
        SCOPED_TRACE(c.mode);
        // A new folder for each mode, because the previous pass already renamed its file.
        TempDir dir;
        const QString file = dir.write(QStringLiteral("Some Folder/hELLo WORLD.txt"), "bytes");
        const Outcome r = Quillfern({QStringLiteral("--case"), QString::fromLatin1(c.mode), file});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, Arrow(file, dir(QString::fromLatin1(c.expected)))) << "a real run prints what it renamed";
        EXPECT_EQ(FileNamesBelow(dir.path()), QStringList{QString::fromLatin1(c.expected)});
    }
}

// Three paths go in together: one whose upper-case name A.TXT is already taken by another file,
// one that does not exist, and one that can be renamed. Exit status 1 reports the failures while
// the rename that can happen still goes ahead.
TEST_F(CommandLine, FailuresArePrintedWithTheirPathTheOthersRenamedNothingLost)
{
    // a.txt and A.TXT both want A.TXT; the held name is never replaced.
    const QString twinLower = files.write(QStringLiteral("a.txt"), "lower");
    files.write(QStringLiteral("A.TXT"), "upper");
    const QString other = files.write(QStringLiteral("other.txt"), "other");
    const QString missing = files(QStringLiteral("missing.txt"));
    // A digest of the contents, compared at the end, shows that the clash overwrote no file's
    // bytes; the two twins hold different text so that a swap would show too.
    const QByteArray digest = ContentDigest(files.path());

    const Outcome r = Quillfern({QStringLiteral("--case=upper"), twinLower, missing, other});
    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
    // Exactly two error lines are expected: the missing path's line comes first and the clash's
    // second, although the clash's path came first on the command line.
    ASSERT_EQ(lines.size(), 2) << r.err.toStdString();
    EXPECT_EQ(lines[0], missing + QStringLiteral(": No such file or directory"));
    EXPECT_TRUE(lines[1].startsWith(twinLower + QStringLiteral(": "))) << lines[1].toStdString();
    // In the expected order the upper-case names A.TXT and OTHER.TXT come before a.txt, and a.txt
    // keeps its lower-case name.
    EXPECT_EQ(FileNamesBelow(files.path()), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("OTHER.TXT"),
                                                QStringLiteral("a.txt")}));
    EXPECT_EQ(r.out, Arrow(other, files(QStringLiteral("OTHER.TXT")))) << "failures are not printed as renames";
    EXPECT_EQ(ContentDigest(files.path()), digest);
}

// With --recursive and --ext txt, extensions match in any case (keep two.TXT is taken). skip.doc,
// the name starting with ~ and .skip hidden.txt are passed over, yet the read-only dot file is
// listed and renamed.
TEST_F(CommandLine, RecursiveTakesTheFolderScansFilesWithTheExtension)
{
    files.write(QStringLiteral("top/keep one.txt"));
    files.write(QStringLiteral("top/deep/er/keep two.TXT"));
    files.write(QStringLiteral("top/skip.doc"));
    files.write(QStringLiteral("top/~skip backup.txt"));
    files.write(QStringLiteral("top/.skip hidden.txt"));
    const QString readOnlyDotFile = files.write(QStringLiteral("top/.kept read-only.txt"));
    // Mode 0444 makes the file read-only; renaming it still succeeds, because a POSIX rename needs
    // write permission on the folder, not on the file.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnlyDotFile).constData(), 0444), 0);

    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--recursive"),
        QStringLiteral("--ext"), QStringLiteral("txt"), QStringLiteral("--dry-run"), files(QStringLiteral("top"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The test does not rely on the walk's order, so the lines are sorted before comparing;
    // chopped(1) drops the newline that Arrow adds to each expected line.
    QStringList listed = r.out.split(u'\n', Qt::SkipEmptyParts);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{Arrow(files(QStringLiteral("top/.kept read-only.txt")),
                                       files(QStringLiteral("top/.KEPT READ-ONLY.TXT"))).chopped(1),
                          Arrow(files(QStringLiteral("top/deep/er/keep two.TXT")),
                              files(QStringLiteral("top/deep/er/KEEP TWO.TXT"))).chopped(1),
                          Arrow(files(QStringLiteral("top/keep one.txt")), files(QStringLiteral("top/KEEP ONE.TXT")))
                              .chopped(1)}));

    // The same selection run for real, to show the dry run listed exactly what a real run renames.
    const Outcome rename = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--recursive"),
        QStringLiteral("--ext"), QStringLiteral("txt"), files(QStringLiteral("top"))});
    EXPECT_EQ(rename.exitCode, 0) << rename.err.toStdString();
    // The skipped files keep their names and deep/er/KEEP TWO.TXT shows the walk reached two
    // levels down; the folders themselves keep their lower-case names.
    EXPECT_EQ(FileNamesBelow(files(QStringLiteral("top"))),
        (QStringList{QStringLiteral(".KEPT READ-ONLY.TXT"), QStringLiteral(".skip hidden.txt"),
            QStringLiteral("KEEP ONE.TXT"), QStringLiteral("deep/er/KEEP TWO.TXT"), QStringLiteral("skip.doc"),
            QStringLiteral("~skip backup.txt")}));
}

TEST_F(CommandLine, RelativePathsAreTakenFromTheWorkingFolder)
{
    files.write(QStringLiteral("here/name.txt"));
    // The relative path ./here/../here/name.txt is resolved against the working folder given to
    // the process and printed as a clean absolute path on both sides of the arrow.
    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--dry-run"),
                                QStringLiteral("./here/../here/name.txt")},
        files.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, Arrow(files(QStringLiteral("here/name.txt")), files(QStringLiteral("here/NAME.TXT"))));
}

// A FIFO named pipe.txt would pass a filter by name, yet a folder run lists only plain.txt, and
// naming the FIFO directly fails with exit 1 and an error starting with its path. Opening a FIFO
// for reading blocks until a writer appears, so a run that finishes within the timeout shows the
// program never opened it.
TEST_F(CommandLine, FifosAreNeverListedAndNeverWaitedOn)
{
    files.write(QStringLiteral("box/plain.txt"));
    const QString fifo = files(QStringLiteral("box/pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    const Outcome inFolder = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--dry-run"),
        files(QStringLiteral("box"))});
    EXPECT_EQ(inFolder.exitCode, 0) << inFolder.err.toStdString();
    EXPECT_EQ(inFolder.out, Arrow(files(QStringLiteral("box/plain.txt")), files(QStringLiteral("box/PLAIN.TXT"))));

    const Outcome named = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), fifo});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_TRUE(named.err.startsWith(fifo + QStringLiteral(": "))) << named.err.toStdString();
    // The FIFO is still there under its original name.
    EXPECT_TRUE(QFileInfo::exists(fifo));
}

TEST_F(CommandLine, BadUsageExitsTwoWithTheUsageAndHelpExitsZero)
{
    const QString file = files.write(QStringLiteral("x.txt"));
    // Each set is malformed: --case with no mode, an unknown mode, no paths, --recursive with a
    // plain file, --ext without --recursive, an empty --ext, an unknown option, and --dry-run
    // without --case.
    const std::vector<QStringList> bad = {
        {QStringLiteral("--case")},
        {QStringLiteral("--case"), QStringLiteral("title"), file},
        {QStringLiteral("--case"), QStringLiteral("upper")},
        {QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--recursive"), file},
        {QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--ext"), QStringLiteral("txt"), file},
        {QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--ext="), QStringLiteral("--recursive"), file},
        {QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--frobnicate"), file},
        {QStringLiteral("--dry-run"), file},
    };
    for (const QStringList& arguments : bad) {
        const Outcome r = Quillfern(arguments);
        EXPECT_EQ(r.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: quillfern"))) << arguments.join(u' ').toStdString();
        // Usage errors write nothing to standard output.
        EXPECT_EQ(r.out, QString());
    }
    // No malformed run renamed x.txt.
    EXPECT_EQ(FileNamesBelow(files.path()), QStringList{QStringLiteral("x.txt")});

    // Asked for, the usage goes to standard output with exit 0, unlike the usage-error runs above.
    const Outcome help = Quillfern({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: quillfern"))) << help.out.toStdString();
    EXPECT_EQ(help.err, QString());
}

TEST_F(CommandLine, ARunOverAThousandFilesInFoldersRenamesEveryOne)
{
    // 1000 files over 20 folders, f0 to f19, 50 each; i % 20 picks the folder, so file name 37
    // lands in f17.
    for (int i = 0; i < 1000; ++i)
        files.write(QStringLiteral("f%1/name %2.txt").arg(i % 20).arg(i));
    const QByteArray digest = ContentDigest(files.path());
    // --ext * takes every extension.
    const Outcome r = Quillfern({QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--recursive"),
        QStringLiteral("--ext"), QStringLiteral("*"), files.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList names = FileNamesBelow(files.path());
    // Still 1000 names means no two files were renamed onto one name.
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
    // Mounts a 256 KiB tmpfs (256 << 10 = 262144 bytes) over the journal folder; when the mount
    // cannot be made, the test is skipped rather than failed.
    const TmpfsOver small(journal, 256 << 10);
    if (!small.ok())
        GTEST_SKIP() << small.skipReason().toStdString();
    // About 150 bytes of journal a file: several times what the disk holds.
    constexpr int kFiles = 8000;
    QStringList paths;
    QString expected;
    for (int i = 0; i < kFiles; ++i) {
        // Names are zero-padded to five digits, f00000.txt to f07999.txt, so name order matches
        // number order and the first name below is F00000.TXT.
        const QString name = QStringLiteral("f%1.txt").arg(i, 5, 10, QChar(u'0'));
        // Each file holds its own number, so the digest would change if any contents were swapped.
        paths << files.write(name, QByteArray::number(i));
        expected += Arrow(paths.back(), files(name.toUpper()));
    }
    const QByteArray digest = ContentDigest(files.path());

    const Outcome r = Quillfern({QStringLiteral("--case=upper"), QStringLiteral("--recursive"), QStringLiteral("--ext=txt"), files.path()},
        QString(), data.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Standard error carries exactly one line, the program name and the C library's ENOSPC text,
    // however many journal writes failed, and the exit status stays 0.
    EXPECT_EQ(r.err, QStringLiteral("quillfern: ") + QString::fromLocal8Bit(std::strerror(ENOSPC)) + u'\n');
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(FileNamesBelow(files.path()).size(), kFiles);
    EXPECT_EQ(FileNamesBelow(files.path()).first(), QStringLiteral("F00000.TXT"));
    EXPECT_EQ(ContentDigest(files.path()), digest);
}

// --undo and --redo turn back the same history the window's keys do, with the same checks: a
// file changed since is refused with its reason and the exit status says so; --history lists
// the kept changes and which one each option takes.
TEST_F(CommandLine, UndoRedoAndHistoryTurnBackRealRenamesAndRefuseAFileChangedSince)
{
    // A data folder of its own keeps this test's history apart from any other run.
    TempDir data;
    const QString folder = files(QStringLiteral("Trip/f"));
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"})
        files.write(QStringLiteral("Trip/f/") + QLatin1String(name), QByteArray(name));
    // QDir::Name without IgnoreCase sorts case-sensitively, so upper-case names come first, as
    // with BETA.TXT before alpha.txt near the end.
    auto names = [&] { return QDir(folder).entryList(QDir::Files, QDir::Name); };
    auto run = [&](const QStringList& arguments) { return Quillfern(arguments, QString(), data.path()); };

    // With an empty data folder no changes are kept, so --undo fails with exit 1 and says so on
    // standard error.
    const Outcome nothing = run({QStringLiteral("--undo")});
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(nothing.err, QStringLiteral("quillfern: nothing to undo\n"));
    EXPECT_EQ(run({QStringLiteral("--history")}).out, QStringLiteral("No changes are kept.\n"));

    ASSERT_EQ(run({QStringLiteral("--case"), QStringLiteral("upper"), folder}).exitCode, 0);
    ASSERT_EQ(names(), (QStringList{QStringLiteral("ALPHA.TXT"), QStringLiteral("BETA.TXT"), QStringLiteral("GAMMA.TXT")}));
    const Outcome listed = run({QStringLiteral("--history")});
    EXPECT_EQ(listed.exitCode, 0);
    // The history entry names the source, the mode, the file count and the absolute folder, and
    // marks which kept change the next --undo takes.
    EXPECT_TRUE(listed.out.contains(QStringLiteral("command line  upper case of 3 files in ") + folder + QStringLiteral("  [next --undo]")))
        << listed.out.toStdString();

    const Outcome undo = run({QStringLiteral("--undo")});
    EXPECT_EQ(undo.exitCode, 0) << undo.err.toStdString();
    EXPECT_EQ(undo.err, QString());
    EXPECT_TRUE(undo.out.startsWith(QStringLiteral("Undo upper case of 3 files in Trip/f, made from the command line on ")))
        << undo.out.toStdString();
    EXPECT_TRUE(undo.out.contains(Arrow(folder + QStringLiteral("/GAMMA.TXT"), folder + QStringLiteral("/gamma.txt"))));
    EXPECT_TRUE(undo.out.endsWith(QStringLiteral("\n3 files have their names back.\n"))) << undo.out.toStdString();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("alpha.txt"), QStringLiteral("beta.txt"), QStringLiteral("gamma.txt")}));
    // After an undo, the history shows the undo as its own entry referring to #1 and marks it as
    // the one --redo takes.
    EXPECT_TRUE(run({QStringLiteral("--history")}).out.contains(QStringLiteral("undo of #1 (upper case) of 3 files in ") + folder
        + QStringLiteral("  [next --redo]")));

    const Outcome redo = run({QStringLiteral("--redo")});
    EXPECT_EQ(redo.exitCode, 0) << redo.err.toStdString();
    EXPECT_TRUE(redo.out.endsWith(QStringLiteral("\n3 files have their new names again.\n"))) << redo.out.toStdString();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("ALPHA.TXT"), QStringLiteral("BETA.TXT"), QStringLiteral("GAMMA.TXT")}));

    // BETA.TXT is written to since: its undo is refused, the others go back.
    {
        QFile beta(folder + QStringLiteral("/BETA.TXT"));
        ASSERT_TRUE(beta.open(QIODevice::Append));
        beta.write("changed since");
    }
    // The undo partly succeeds: the error names BETA.TXT, the summary counts 2 of 3 restored with
    // the third left alone, and the exit status is 1.
    const Outcome refused = run({QStringLiteral("--undo")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.startsWith(folder + QStringLiteral("/BETA.TXT: "))) << refused.err.toStdString();
    EXPECT_TRUE(refused.out.endsWith(QStringLiteral(
        "\n2 of 3 files have their names back; 1 file left alone, because it was renamed, deleted or changed since.\n")))
        << refused.out.toStdString();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("BETA.TXT"), QStringLiteral("alpha.txt"), QStringLiteral("gamma.txt")}));

    // The options stand alone.
    const Outcome bad = run({QStringLiteral("--undo"), folder});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--undo takes no other argument"))) << bad.err.toStdString();
    const Outcome help = Quillfern({QStringLiteral("--help")});
    // The help text must mention the history options and the window's Ctrl+Z key.
    for (const char* option : {"--undo", "--redo", "--history", "Ctrl+Z"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option))) << option;
}
