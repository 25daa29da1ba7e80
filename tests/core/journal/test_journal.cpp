// The rename journal as a user meets it: runs recorded in the real data folder (a temporary
// one), undo and redo of them, stale paths followed after a restart, a damaged journal, a journal
// that cannot be written, and crashes at random points of a large run on real mounts.
#include "app/CommandLine.h"
#include "core/naming/CaseRules.h"
#include "core/ErrorTrap.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "core/journal/RenameJournal.h"
#include "core/run/EntryLoop.h"
#include "core/run/RenameRun.h"
#include "core/run/UndoChange.h"
#include "window/MainWindow.h"
#include "window/UndoRedo.h"
#include "support/WindowFixture.h"
#include "support/Mounts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <future>
#include <mutex>

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/syscall.h>
#include <functional>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <thread>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A shim between the program and the moves it makes: armed in a child, it kills the child right
// after the Nth move that made a temporary name (".~QF..."), between the two moves of a case-only
// rename. Unarmed, it only passes each call on.
namespace {

int killAtTemporaryMove = 0;

void AfterMove(const char* to)
{
    if (killAtTemporaryMove <= 0)
        return;
    const char* slash = std::strrchr(to, '/');
    if (::strncasecmp(slash ? slash + 1 : to, ".~QF", 4) == 0 && --killAtTemporaryMove == 0)
        ::raise(SIGKILL);
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
{
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    const int r = real(fromFolder, from, toFolder, to, flags);
    if (r == 0)
        AfterMove(to);
    return r;
}

extern "C" int rename(const char* from, const char* to) noexcept
{
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    const int r = real(from, to);
    if (r == 0)
        AfterMove(to);
    return r;
}

extern "C" int link(const char* from, const char* to) noexcept
{
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    const int r = real(from, to);
    if (r == 0)
        AfterMove(to);
    return r;
}

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// The journal's syncs, as a preloaded shim would see them: this definition stands in for the C
// library's within the test program, notes a sync of a journal file while a test listens, and
// passes every call on.
namespace {
std::atomic<bool> listening{false};
std::mutex heardLock;
QStringList heard;

void Hear(const QString& what)
{
    std::lock_guard<std::mutex> guard(heardLock);
    heard << what;
}
} // namespace

extern "C" int fdatasync(int fd)
{
    if (listening) {
        char target[4096];
        const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, n).contains("/Journal/change-"))
            Hear(QStringLiteral("sync"));
    }
    return int(::syscall(SYS_fdatasync, fd));
}

namespace {

constexpr CaseMode kModes[] = {CaseMode::UpperCase, CaseMode::LowerCase, CaseMode::ProperCase, CaseMode::SentenceCase};

QString UndoBox(const QString& description)
{
    return ErrorBoxText(description, ErrorLocation::UndoLastChangeClick, 106);
}

} // namespace

// A window over a folder that is either a temporary ext4 folder or a fresh mount.
class JournalTest : public WindowTest {
protected:
    void SetUp() override
    {
        NarrowFs::Host().ResetForTest();
        MakeForm();
    }
    void TearDown() override { NarrowFs::Host().ResetForTest(); }

    QString Root() const { return mount ? mount->path() : files.path(); }
    QString At(const QString& name) const { return Root() + u'/' + name; }

    // A run over the pairs from -> to, in a child that dies just before the rename of entry
    // `diesAt` (1-based): every intent is on disk, the entries before it are renamed.
    static void RunDyingBeforeRename(const QStringList& from, const QStringList& to, int diesAt)
    {
        const pid_t child = ForkWhenAlone();
        ASSERT_GE(child, 0);
        if (child == 0) {
            journal::Recorder recorder(NarrowFs::Host(), journal::ChangeKind::Run, 0, [&](int i, QString* f, QString* t) {
                *f = from[i - 1];
                *t = to[i - 1];
                return true;
            });
            recorder.Open(int(from.size()));
            for (int i = 1; i < diesAt; ++i)
                recorder.Rename(i, from[i - 1], to[i - 1]);
            NarrowFs::beforeRenameForTest = [](const QByteArray&) { ::_exit(9); };
            recorder.Rename(diesAt, from[diesAt - 1], to[diesAt - 1]);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    }

    QString Write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(At(name)).path());
        QFile f(At(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(bytes);
        return At(name);
    }

    // Renames the files to upper case; the size of the one journal that run left.
    qint64 RunAndSizeItsJournal(const QStringList& paths)
    {
        List(paths, CaseMode::UpperCase);
        EXPECT_EQ(Run(), QStringList{QStringLiteral("Done.")});
        const QStringList written = QDir(JournalFolder()).entryList(QDir::Files);
        EXPECT_EQ(written.size(), 1);
        return written.isEmpty() ? 0 : QFileInfo(JournalFolder() + u'/' + written.first()).size();
    }

    // f00000.txt, f00001.txt, …, each holding its number.
    static QString NumberedName(int i) { return QStringLiteral("f%1.txt").arg(i, 5, 10, QChar(u'0')); }
    QStringList WriteNumbered(int count)
    {
        QStringList paths;
        paths.reserve(count);
        for (int i = 0; i < count; ++i)
            paths << Write(NumberedName(i), QByteArray::number(i));
        return paths;
    }

    void List(const QStringList& paths, CaseMode mode)
    {
        form->CaseOptions().setCurrentIndex(static_cast<int>(mode));
        form->Files().Clear();
        for (const QString& p : paths)
            form->Files().Add(p);
        form->RefreshPreview();
    }

    QStringList Run()
    {
        doubles.dialogs.Clear();
        form->StartChanging();
        return doubles.dialogs.MessageTexts();
    }

    // Undo or redo as the window's handler does it; returns the boxes shown.
    QStringList Reverse(ReverseWhat what, Reversal* result = nullptr, RenameObserver* observer = nullptr)
    {
        doubles.dialogs.Clear();
        Trap trap(doubles.dialogs, what == ReverseWhat::Undo ? ErrorLocation::UndoLastChangeClick : ErrorLocation::RedoLastChangeClick);
        Reversal r = ReverseLastChange(NarrowFs::Host(), trap, what, observer);
        if (result)
            *result = r;
        return doubles.dialogs.MessageTexts();
    }

    // A new process: nothing remembered but what the journal holds.
    void Restart()
    {
        form.reset();
        NarrowFs::Host().ResetForTest();
        doubles.dialogs.Clear();
        MakeForm();
    }

    QString JournalFolder() const { return dataHome.path() + u'/' + QCoreApplication::applicationName() + QStringLiteral("/Journal"); }

    struct CommandLineOutcome {
        int status = -1;
        QString out, err;
    };
    // A command-line run in a new process's state (what it prints is read back from files).
    static CommandLineOutcome RunCommandLineWith(const QStringList& arguments)
    {
        NarrowFs::Host().ResetForTest();
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        CommandLineOutcome r;
        r.status = RunCommandLine(ParseCommandLine(arguments, QDir::rootPath()), out, err);
        auto text = [](std::FILE* f) {
            std::rewind(f);
            QByteArray bytes;
            char buffer[4096];
            while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, f))
                bytes.append(buffer, qsizetype(n));
            std::fclose(f);
            return QString::fromUtf8(bytes);
        };
        r.out = text(out);
        r.err = text(err);
        NarrowFs::Host().ResetForTest();
        return r;
    }

    std::unique_ptr<Mount> mount;
};

// The same on a fresh mount of the given kind (ext4: the temporary folder).
class OnFileSystem : public JournalTest, public ::testing::WithParamInterface<MountKind> {
protected:
    void SetUp() override
    {
        if (GetParam() != MountKind::Ext4) {
            mount = std::make_unique<Mount>(GetParam(), 128);
            if (!mount->ok())
                GTEST_SKIP() << MountKindName(GetParam()) << ": " << mount->skipReason().toStdString();
        }
        JournalTest::SetUp();
    }
    void TearDown() override
    {
        JournalTest::TearDown();
        form.reset();
        mount.reset();
    }
};

using UndoOn = OnFileSystem;

TEST_P(UndoOn, RunThenUndoRestoresEveryNameAndRedoRenamesAgain)
{
    const QStringList names{QStringLiteral("my HOLIDAY photo.JPG"), QStringLiteral("a.txt"), QStringLiteral("Sub/ReadMe.md")};
    QStringList paths;
    for (const QString& n : names)
        paths << Write(n, n.toUtf8());
    const QByteArray digest = ContentDigest(Root());
    for (const CaseMode mode : kModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        List(paths, mode);
        ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
        QStringList after = form->Preview().Texts();
        for (const QString& p : after)
            EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();

        Reversal undone;
        EXPECT_EQ(Reverse(ReverseWhat::Undo, &undone), QStringList{});
        EXPECT_TRUE(undone.found);
        QStringList expected = names;
        expected.sort();
        EXPECT_EQ(FileNamesBelow(Root()), expected);
        EXPECT_EQ(ContentDigest(Root()), digest);

        // Redo brings the run's names back, and undo turns them back once more.
        EXPECT_EQ(Reverse(ReverseWhat::Redo), QStringList{});
        for (const QString& p : after)
            EXPECT_TRUE(QFileInfo::exists(p) && Listing(QFileInfo(p).path()).contains(QFileInfo(p).fileName())) << p.toStdString();
        EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
        EXPECT_EQ(FileNamesBelow(Root()), expected);
    }
    // Every run was undone: nothing left to undo, the last undo left to redo.
    EXPECT_FALSE(journal::NextToUndo());
    EXPECT_TRUE(journal::NextToRedo());
}

// A file edited after the run (grown, or the same size with another time) is not renamed back
// by undo, also where the file system keeps no identity (exFAT, FAT32): only size and time tell.
using EditedUndoOn = OnFileSystem;

TEST_P(EditedUndoOn, AFileEditedAfterTheRunIsNotRenamedBack)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> edit;
    };
    const Case cases[] = {
        {"grown",
            [](const QString& path) {
                // Written anew: fusefat refuses appends.
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_EQ(f.write("aaaa and more"), 13);
                f.close();
                ASSERT_EQ(ReadAll(path), QByteArray("aaaa and more"));
            }},
        {"the same size, another time",
            [](const QString& path) {
                struct stat st;
                ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
                const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 3600, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            }},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own per row: FAT's times are too coarse to tell rows apart.
        const QString folder = QStringLiteral("r%1").arg(row++);
        const QString a = Write(folder + QStringLiteral("/a.txt"), "aaaa");
        const QString b = Write(folder + QStringLiteral("/b.txt"), "bbbb");
        List({a, b}, CaseMode::UpperCase);
        ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
        c.edit(At(folder + QStringLiteral("/A.TXT")));
        EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{UndoBox(QStringLiteral("The file was replaced or changed after it was renamed"))});
        const QStringList stored = mount ? mount->StoredNames({folder}).value(0) : Listing(At(folder));
        EXPECT_EQ(stored, (QStringList{QStringLiteral("A.TXT"), QStringLiteral("b.txt")}));
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, EditedUndoOn, ::testing::Values(MountKind::Ext4, MountKind::ExFat, MountKind::Fat32),
    [](const ::testing::TestParamInfo<MountKind>& row) { return std::string(MountKindName(row.param)); });

INSTANTIATE_TEST_SUITE_P(FileSystems, UndoOn, ::testing::Values(MountKind::Ext4, MountKind::ExFat, MountKind::Fat32),
    [](const ::testing::TestParamInfo<MountKind>& row) { return std::string(MountKindName(row.param)); });

TEST_F(JournalTest, UndoWorksAfterARestartAndWalksBackOneRunAtATime)
{
    const QString a = Write(QStringLiteral("first.txt"), "1");
    List({a}, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    List({At(QStringLiteral("FIRST.TXT"))}, CaseMode::ProperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    ASSERT_EQ(Listing(Root()), QStringList{QStringLiteral("First.txt")});

    Restart();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{}) << "nothing needed repair";
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(Listing(Root()), QStringList{QStringLiteral("FIRST.TXT")});
    Restart();
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(Listing(Root()), QStringList{QStringLiteral("first.txt")});
    Reversal none;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &none), QStringList{});
    EXPECT_FALSE(none.found);
    Restart();
    EXPECT_EQ(Reverse(ReverseWhat::Redo), QStringList{});
    EXPECT_EQ(Listing(Root()), QStringList{QStringLiteral("FIRST.TXT")});
}

TEST_F(JournalTest, UndoReportsFilesChangedSinceAndRestoresTheRest)
{
    QStringList paths;
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        paths << Write(QString::fromLatin1(n), n);
    List(paths, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    // Renamed again, deleted, replaced by another file with the same name.
    ASSERT_TRUE(QFile::rename(At(QStringLiteral("B.TXT")), At(QStringLiteral("b.TXT"))));
    ASSERT_TRUE(QFile::remove(At(QStringLiteral("C.TXT"))));
    ASSERT_TRUE(QFile::remove(At(QStringLiteral("D.TXT"))));
    Write(QStringLiteral("D.TXT"), "another file");

    // Reverse order: e, d, c, b, a.
    const QString missing = PlatformError::FromErrno(ENOENT).description();
    EXPECT_EQ(Reverse(ReverseWhat::Undo),
        (QStringList{UndoBox(QStringLiteral("The file was replaced or changed after it was renamed")), UndoBox(missing), UndoBox(missing)}));
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("D.TXT"), QStringLiteral("a.txt"), QStringLiteral("b.TXT"), QStringLiteral("e.txt")}));
    EXPECT_EQ(ReadAll(At(QStringLiteral("D.TXT"))), QByteArray("another file"));
    EXPECT_EQ(ReadAll(At(QStringLiteral("b.TXT"))), QByteArray("b.txt"));
}

TEST_F(JournalTest, UndoNeverReplacesAFileThatTookTheOldName)
{
    const QString a = Write(QStringLiteral("a.txt"), "mine");
    List({a}, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    Write(QStringLiteral("a.txt"), "newcomer");
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{UndoBox(PlatformError::FromErrno(EEXIST).description())});
    EXPECT_EQ(ReadAll(At(QStringLiteral("a.txt"))), QByteArray("newcomer"));
    EXPECT_EQ(ReadAll(At(QStringLiteral("A.TXT"))), QByteArray("mine"));
}

// Stop asked for once `after` entries were turned back, as the progress dialog's Stop does.
class StopAfter : public RenameObserver {
public:
    explicit StopAfter(int after) : after_(after) { told = 0; }
    void Renamed(const QString&, const QString&) override { ++told; }
    void Failed(const QString&, const QString&, const QString&) override {}
    bool StopRequested() override { return told.load() >= after_; }

    // Side by side, each lane is held to a few renames of its own ahead of what is told, so a
    // stop lands near where it was asked, not wherever the lanes had raced to. A lane renames
    // its entries in list order, so the entry told next is never one a held lane waits on; and
    // it may run more than the handful of outcomes the loop's thread waits for at a time.
    static constexpr int kAhead = 64;
    static void Pace(const QByteArray&)
    {
        if (std::this_thread::get_id() == caller)
            return; // in order: nothing to hold back, and the test says so
        renamedByLane = true;
        thread_local int begunHere = 0;
        ++begunHere;
        while (told.load() < begunHere - kAhead)
            std::this_thread::yield();
    }
    static inline std::atomic<int> told{0};
    static inline std::thread::id caller;
    static inline std::atomic<bool> renamedByLane{false};

private:
    int after_;
};

// An undo (or redo) stopped part way leaves the rest of its change within reach: the next undo
// goes on where it stopped, a redo turns back what the undos did, and all of it after restarts.
// In order and side by side (a stop lands a little later there, still leaving a tail). The files
// go round two folders, one a lane.
class StoppedReversal : public JournalTest, public testing::WithParamInterface<bool> {
protected:
    static constexpr int kFiles = 1000;

    virtual bool SideBySide() const { return GetParam(); }

    void SetUp() override
    {
        JournalTest::SetUp();
        sideBySideFromForTest = SideBySide() ? 2 : 0;
        for (int i = 0; i < kFiles; ++i) {
            names << QStringLiteral("%1/f%2.txt").arg(QChar(i % 2 ? u'B' : u'A')).arg(i, 4, 10, QChar(u'0'));
            paths << Write(names.back(), names.back().toUtf8());
        }
        List(paths, CaseMode::UpperCase);
        ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    }

    void TearDown() override
    {
        sideBySideFromForTest = -1;
        NarrowFs::beforeRenameForTest = nullptr;
        JournalTest::TearDown();
    }

    // How many files have their old names; fails unless each file is there once, under its old
    // or its new name, the old ones the tail of the list (everything is turned back from the end).
    int Restored()
    {
        QStringList onDisk;
        for (const QString& folder : {QStringLiteral("A"), QStringLiteral("B")}) {
            for (const QString& name : Listing(At(folder)))
                onDisk << folder + u'/' + name;
        }
        EXPECT_EQ(onDisk.size(), kFiles);
        int restored = 0;
        for (int i = 0; i < kFiles; ++i) {
            const bool back = onDisk.contains(names[i]);
            EXPECT_TRUE(back || onDisk.contains(names[i].toUpper())) << names[i].toStdString();
            restored += back;
        }
        for (int i = kFiles - restored; i < kFiles; ++i)
            EXPECT_TRUE(onDisk.contains(names[i])) << "not a tail: " << names[i].toStdString();
        return restored;
    }

    // Undo or redo asked to stop after `after` files of the `left` it has to do; returns what it
    // renamed: exactly `after` in order, at least that side by side.
    int Stopped(ReverseWhat what, int after, int left = kFiles)
    {
        StopAfter stop(after);
        StopAfter::caller = std::this_thread::get_id();
        StopAfter::renamedByLane = false;
        if (SideBySide())
            NarrowFs::beforeRenameForTest = StopAfter::Pace;
        Reversal r;
        EXPECT_EQ(Reverse(what, &r, &stop), QStringList{});
        NarrowFs::beforeRenameForTest = nullptr;
        const int done = int(r.renamed.size());
        if (SideBySide()) {
            EXPECT_TRUE(StopAfter::renamedByLane) << "not renamed side by side";
            EXPECT_GE(done, std::min(after, left));
            // Each of the two lanes may have begun its own kAhead beyond what was told.
            EXPECT_LE(done, std::min(2 * (after + StopAfter::kAhead) + 2, left));
        } else {
            EXPECT_EQ(done, std::min(after, left));
        }
        return done;
    }

    QStringList names;
    QStringList paths;
};

// Only in order does a stop land exactly where it was asked.
class StoppedReversalInOrder : public StoppedReversal {
protected:
    bool SideBySide() const override { return false; }
};

TEST_P(StoppedReversal, TheNextUndoGoesOnWhereItStoppedAndOneRedoRenamesEveryFileAgain)
{
    const int first = Stopped(ReverseWhat::Undo, 300);
    EXPECT_EQ(Restored(), first);
    EXPECT_TRUE(journal::NextToUndo()) << "the rest of the run is out of reach";
    EXPECT_TRUE(journal::NextToRedo());

    Restart();
    Reversal rest;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &rest), QStringList{}) << "the restored files were tried again";
    EXPECT_EQ(rest.renamed.size(), size_t(kFiles - first));
    EXPECT_EQ(Restored(), kFiles);
    EXPECT_FALSE(journal::NextToUndo());

    // One redo takes back both undos, in reverse: every file gets its new name again.
    Restart();
    Reversal again;
    EXPECT_EQ(Reverse(ReverseWhat::Redo, &again), QStringList{});
    EXPECT_EQ(again.renamed.size(), size_t(kFiles));
    EXPECT_EQ(again.renamed.front().second, At(names.front().toUpper()));
    EXPECT_EQ(Restored(), 0);
    EXPECT_FALSE(journal::NextToRedo());

    // And that redo is undone in one go.
    Restart();
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(Restored(), kFiles);
}

// Stopped with one file to go, after a restart too: that last file is still within reach of
// the next undo.
TEST_F(StoppedReversalInOrder, AnUndoStoppedJustBeforeItsLastFileLeavesThatFileWithinReach)
{
    EXPECT_EQ(Stopped(ReverseWhat::Undo, kFiles - 1), kFiles - 1);
    EXPECT_EQ(Restored(), kFiles - 1);
    Restart();
    ASSERT_TRUE(journal::NextToUndo());
    Reversal r;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &r), QStringList{});
    ASSERT_EQ(r.renamed.size(), 1u);
    EXPECT_EQ(r.renamed[0].second, paths[0]);
    EXPECT_EQ(Restored(), kFiles);
}

TEST_P(StoppedReversal, ARedoOfTheStoppedPartAndAStoppedRedoKeepEveryFileWithinReach)
{
    const int undone = Stopped(ReverseWhat::Undo, 300);
    // The redo renames those again; the others were never undone.
    Reversal redo;
    EXPECT_EQ(Reverse(ReverseWhat::Redo, &redo), QStringList{});
    EXPECT_EQ(redo.renamed.size(), size_t(undone));
    EXPECT_EQ(Restored(), 0);
    EXPECT_FALSE(journal::NextToRedo());

    // The run is whole again, and the next undo takes back all of it: the redo's files first.
    Restart();
    const int part = Stopped(ReverseWhat::Undo, 200);
    EXPECT_EQ(Restored(), part);
    EXPECT_EQ(Stopped(ReverseWhat::Undo, kFiles, kFiles - part), kFiles - part);
    EXPECT_EQ(Restored(), kFiles);
    EXPECT_FALSE(journal::NextToUndo());

    // A redo stopped part way goes on the same way.
    const int redone = Stopped(ReverseWhat::Redo, 100);
    EXPECT_EQ(Restored(), kFiles - redone);
    Restart();
    EXPECT_EQ(Stopped(ReverseWhat::Redo, kFiles, kFiles - redone), kFiles - redone);
    EXPECT_EQ(Restored(), 0);
    EXPECT_FALSE(journal::NextToRedo());
    EXPECT_EQ(Stopped(ReverseWhat::Undo, kFiles), kFiles);
    EXPECT_EQ(Restored(), kFiles);
}

// A crash in the middle of an undo: the start-up after it ends that undo's journal, and the
// next undo goes on with the files it never reached.
TEST_P(StoppedReversal, AnUndoCutShortByACrashLeavesTheRestWithinReach)
{
    const int first = Stopped(ReverseWhat::Undo, 300);
    // What a kill before its end leaves: every outcome written, no end.
    const std::vector<journal::Change> changes = journal::ReadAll();
    ASSERT_EQ(changes.size(), 2u);
    ASSERT_EQ(changes.back().kind, journal::ChangeKind::Undo);
    QFile undo(changes.back().file);
    ASSERT_TRUE(undo.resize(undo.size() - (8 + 1 + 16) - (8 + 1 + 8)));
    ASSERT_FALSE(journal::Read(undo.fileName())->finished);

    Restart();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{}) << "nothing was half renamed";
    ASSERT_TRUE(journal::Read(undo.fileName())->finished);
    EXPECT_EQ(Restored(), first);
    Reversal rest;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &rest), QStringList{});
    EXPECT_EQ(rest.renamed.size(), size_t(kFiles - first));
    EXPECT_EQ(Restored(), kFiles);
    EXPECT_FALSE(journal::NextToUndo());
}

// An undo killed between two renames, its outcomes never written: the start-up after it learns
// from each intent (which records the file the undo's rename accepts, without a look of its own)
// which files were turned back, and the next undo finishes exactly the rest.
TEST_F(JournalTest, AnUndoKilledBetweenTwoRenamesIsRepairedFromItsIntentsAndFinishedByTheNextUndo)
{
    constexpr int kFiles = 40;
    QStringList names, paths;
    for (int i = 0; i < kFiles; ++i) {
        names << QStringLiteral("%1/f%2.txt").arg(QChar(i % 2 ? u'B' : u'A')).arg(i, 2, 10, QChar(u'0'));
        paths << Write(names.back(), names.back().toUtf8());
    }
    List(paths, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});

    const pid_t child = ForkWhenAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        static std::atomic<int> renames{0};
        NarrowFs::beforeRenameForTest = [](const QByteArray&) {
            if (++renames == 15)
                ::_exit(9);
        };
        Dialogs& dialogs = doubles.dialogs;
        Trap trap(dialogs, ErrorLocation::UndoLastChangeClick);
        ReverseLastChange(NarrowFs::Host(), trap, ReverseWhat::Undo);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << status;

    Restart();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{}) << "nothing was half renamed";
    QStringList back;
    for (const QString& name : names) {
        if (QFileInfo::exists(At(name)) && Listing(QFileInfo(At(name)).path()).contains(QFileInfo(name).fileName()))
            back << name;
    }
    ASSERT_GE(back.size(), 14) << "the undo did not get as far as its fifteenth rename";
    ASSERT_LT(back.size(), kFiles);
    const std::vector<journal::Change> changes = journal::ReadAll();
    ASSERT_EQ(changes.size(), 2u);
    ASSERT_TRUE(changes.back().finished);
    const auto done = std::count_if(changes.back().entries.begin(), changes.back().entries.end(),
        [](const journal::Entry& e) { return e.state == journal::Entry::State::Done; });
    EXPECT_EQ(done, back.size()) << "the repair did not find from the intents what the undo had done";

    Reversal rest;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &rest), QStringList{});
    EXPECT_EQ(rest.renamed.size(), size_t(kFiles - back.size()));
    for (const QString& name : names)
        EXPECT_TRUE(Listing(QFileInfo(At(name)).path()).contains(QFileInfo(name).fileName())) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Loops, StoppedReversal, ::testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& param) { return param.param ? "SideBySide" : "InOrder"; });

// The same where names ignore case and ids are not kept: the next undo finds just the files the
// stopped one did not reach.
using StoppedUndoOn = OnFileSystem;

TEST_P(StoppedUndoOn, TheNextUndoFinishesItAndOneRedoRenamesEveryFileAgain)
{
    QStringList names;
    QStringList paths;
    for (int i = 0; i < 60; ++i) {
        names << QStringLiteral("Photo %1.jpg").arg(i, 2, 10, QChar(u'0'));
        paths << Write(names.back(), names.back().toUtf8());
    }
    names.sort();
    QStringList upper;
    for (const QString& n : names)
        upper << n.toUpper();
    const QByteArray digest = ContentDigest(Root());
    List(paths, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});

    StopAfter stop(25);
    Reversal first;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &first, &stop), QStringList{});
    EXPECT_EQ(first.renamed.size(), 25u);
    Restart();
    Reversal rest;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &rest), QStringList{});
    EXPECT_EQ(rest.renamed.size(), 35u);
    EXPECT_EQ(FileNamesBelow(Root()), names);
    EXPECT_EQ(Reverse(ReverseWhat::Redo), QStringList{});
    EXPECT_EQ(FileNamesBelow(Root()), upper);
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(FileNamesBelow(Root()), names);
    EXPECT_EQ(ContentDigest(Root()), digest);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, StoppedUndoOn, ::testing::Values(MountKind::Ext4, MountKind::ExFat, MountKind::Fat32),
    [](const ::testing::TestParamInfo<MountKind>& row) { return std::string(MountKindName(row.param)); });

// Entries that failed are tried again by the next undo, with the same box while the file is
// still changed; once an undo turns back none of them, its change counts as undone, so a lost
// file never keeps the changes before it out of reach.
TEST_F(JournalTest, FailedEntriesAreTriedAgainUntilAnUndoTurnsBackNoneOfThem)
{
    const QString earlier = Write(QStringLiteral("earlier.txt"), "earlier");
    List({earlier}, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    QStringList paths;
    for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"})
        paths << Write(QString::fromLatin1(n), n);
    List(paths, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    // Renamed since, and deleted.
    ASSERT_TRUE(QFile::rename(At(QStringLiteral("B.TXT")), At(QStringLiteral("moved.txt"))));
    ASSERT_TRUE(QFile::remove(At(QStringLiteral("D.TXT"))));

    const QString missing = PlatformError::FromErrno(ENOENT).description();
    EXPECT_EQ(Reverse(ReverseWhat::Undo), (QStringList{UndoBox(missing), UndoBox(missing)}));
    const QStringList afterFirst{QStringLiteral("EARLIER.TXT"), QStringLiteral("a.txt"), QStringLiteral("c.txt"), QStringLiteral("e.txt"),
        QStringLiteral("moved.txt")};
    EXPECT_EQ(Listing(Root()), afterFirst);

    // After a restart the two are tried again: the one put back is restored, the lost one
    // reported again, nothing else touched.
    Restart();
    ASSERT_TRUE(QFile::rename(At(QStringLiteral("moved.txt")), At(QStringLiteral("B.TXT"))));
    Reversal second;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &second), QStringList{UndoBox(missing)});
    ASSERT_EQ(second.renamed.size(), 1u);
    EXPECT_EQ(second.renamed[0].second, paths[1]);
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("EARLIER.TXT"), QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                   QStringLiteral("c.txt"), QStringLiteral("e.txt")}));

    // Once more the lost one, in vain; then the undo reaches the run before.
    Reversal third;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &third), QStringList{UndoBox(missing)});
    EXPECT_TRUE(third.renamed.empty());
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
                                   QStringLiteral("e.txt"), QStringLiteral("earlier.txt")}));

    // Redo renames the earlier file again, then the four restored in two undos, in one go.
    EXPECT_EQ(Reverse(ReverseWhat::Redo), QStringList{});
    EXPECT_EQ(Reverse(ReverseWhat::Redo), QStringList{});
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("B.TXT"), QStringLiteral("C.TXT"),
                                   QStringLiteral("E.TXT"), QStringLiteral("EARLIER.TXT")}));
    EXPECT_FALSE(journal::NextToRedo());
}

// A stale path after a restart goes where the journal says this program took that file, and
// nowhere else: not to a file that merely has the name in another case.
TEST_F(JournalTest, StalePathsFollowTheJournalAcrossARestartButNeverToAnUnlistedTwin)
{
    const QString followed = Write(QStringLiteral("followed.txt"), "followed");
    const QString replaced = Write(QStringLiteral("replaced.txt"), "replaced");
    List({followed, replaced}, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    // The second file is gone; another, unrelated file now has its new name.
    ASSERT_TRUE(QFile::remove(At(QStringLiteral("REPLACED.TXT"))));
    Write(QStringLiteral("REPLACED.TXT"), "unlisted");

    Restart();
    List({followed, replaced}, CaseMode::ProperCase);
    EXPECT_EQ(Run(), (QStringList{ErrorBoxText(PlatformError::FromErrno(ENOENT).description(), ErrorLocation::StartChanging, 116),
                         QStringLiteral("Done.")}));
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("Followed.txt"), QStringLiteral("REPLACED.TXT")}));
    EXPECT_EQ(ReadAll(At(QStringLiteral("REPLACED.TXT"))), QByteArray("unlisted"));
}

TEST_F(JournalTest, TornTailIsIgnoredAndWhatWasWholeStillUndoes)
{
    QStringList paths;
    for (int i = 0; i < 20; ++i)
        paths << Write(QStringLiteral("f%1.txt").arg(i, 2, 10, QChar(u'0')), QByteArray::number(i));
    List(paths, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    const QStringList journals = QDir(JournalFolder()).entryList(QDir::Files);
    ASSERT_EQ(journals.size(), 1);
    const QString file = JournalFolder() + u'/' + journals.first();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    const std::optional<journal::Change> full = journal::Read(file);
    ASSERT_TRUE(full && full->finished);
    ASSERT_EQ(full->entries.size(), 20u);

    // Cut inside the last record, then add random bytes where records should be.
    for (int cut : {1, 5, 9}) {
        SCOPED_TRACE(cut);
        QByteArray torn = whole.left(whole.size() - cut);
        torn += QByteArray(cut, '\x5a');
        ASSERT_TRUE(f.resize(0) && f.seek(0) && f.write(torn) == torn.size() && f.flush());
        const std::optional<journal::Change> read = journal::Read(file);
        ASSERT_TRUE(read);
        EXPECT_FALSE(read->finished) << "the end record was torn off";
        EXPECT_EQ(read->entries.size(), 20u);
        EXPECT_EQ(std::count_if(read->entries.begin(), read->entries.end(),
                      [](const journal::Entry& e) { return e.state == journal::Entry::State::Done; }),
            20);
    }
    // A start-up finds the change unfinished, sees every file under its new name, repairs nothing.
    Restart();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{});
    EXPECT_TRUE(journal::Read(file)->finished);
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected << QStringLiteral("f%1.txt").arg(i, 2, 10, QChar(u'0'));
    EXPECT_EQ(Listing(Root()), expected);
}

// An end record whose checksum does not hold is no end: the next start takes the change as
// unfinished, looks at its files and ends it anew; what was done still undoes.
TEST_F(JournalTest, AnEndRecordWhoseChecksumFailsIsNoEnd)
{
    QStringList paths;
    for (const char* n : {"a.txt", "b.txt", "c.txt"})
        paths << Write(QString::fromLatin1(n), n);
    List(paths, CaseMode::UpperCase);
    ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    const QStringList journals = QDir(JournalFolder()).entryList(QDir::Files);
    ASSERT_EQ(journals.size(), 1);
    const QString file = JournalFolder() + u'/' + journals.first();
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The end record's count: its last byte, flipped; the length and the type still read.
        bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x40);
        ASSERT_TRUE(f.seek(0) && f.write(bytes) == bytes.size());
    }
    ASSERT_FALSE(journal::Read(file)->finished);
    Restart();
    EXPECT_TRUE(journal::Read(file)->finished) << "the next start ends the change anew";
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
}

// The intents are on disk before the first rename: the calls in the order made, a sync of the
// journal first. Every rename of a large run likewise follows the sync of its batch's intents.
TEST_F(JournalTest, TheIntentsAreSyncedBeforeTheFirstRename)
{
    for (const int count : {3, 5000}) {
        SCOPED_TRACE(count);
        QDir(Root()).removeRecursively();
        QDir().mkpath(Root());
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << Write(NumberedName(i), QByteArray::number(i));
        List(paths, CaseMode::UpperCase);
        {
            std::lock_guard<std::mutex> guard(heardLock);
            heard.clear();
        }
        NarrowFs::beforeRenameForTest = [](const QByteArray&) { Hear(QStringLiteral("rename")); };
        listening = true;
        const QStringList boxes = Run();
        listening = false;
        NarrowFs::beforeRenameForTest = nullptr;
        EXPECT_EQ(boxes, QStringList{QStringLiteral("Done.")});
        std::lock_guard<std::mutex> guard(heardLock);
        ASSERT_EQ(heard.count(QStringLiteral("rename")), count);
        EXPECT_EQ(heard.value(0), QStringLiteral("sync")) << heard.mid(0, 5).join(u' ').toStdString();
        // The 4,097th rename is of the second batch, whose sync ran ahead: it was heard before.
        if (count > 4096) {
            const qsizetype second = [&] {
                qsizetype seen = 0;
                for (qsizetype i = 0; i < heard.size(); ++i)
                    if (heard[i] == QStringLiteral("rename") && ++seen == 4097)
                        return i;
                return qsizetype(-1);
            }();
            EXPECT_GE(heard.mid(0, second).count(QStringLiteral("sync")), 2);
        }
    }
}

namespace {

// A journal framed by hand, record by record, as a crafted one would be.
struct HandJournal {
    QByteArray file;

    static quint32 Crc32(const QByteArray& bytes)
    {
        quint32 c = 0xFFFFFFFFu;
        for (const char ch : bytes) {
            c ^= static_cast<unsigned char>(ch);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    }
    struct Payload {
        QByteArray bytes;
        Payload& U64(quint64 v)
        {
            for (int i = 0; i < 8; ++i)
                bytes.append(char((v >> (8 * i)) & 0xFF));
            return *this;
        }
        Payload& Bytes(const QByteArray& b)
        {
            for (int i = 0; i < 4; ++i)
                bytes.append(char((quint32(b.size()) >> (8 * i)) & 0xFF));
            bytes.append(b);
            return *this;
        }
    };
    HandJournal& Frame(char type, const Payload& p)
    {
        const QByteArray payload = type + p.bytes;
        Payload head;
        head.U64(quint64(payload.size()) | (quint64(Crc32(payload)) << 32));
        file += head.bytes + payload;
        return *this;
    }
    HandJournal& Head(quint64 number) { return Frame('H', Payload().U64(1).U64(number).U64(1700000000000).U64(0).U64(0)); }
    HandJournal& Folder(const QByteArray& folder) { return Frame('P', Payload().U64(7).Bytes(folder)); }
    HandJournal& Intent(quint64 seq, const QByteArray& oldName, const QByteArray& newName, const QByteArray& temporary,
        const struct stat& st)
    {
        return Frame('I', Payload().U64(seq).U64(7).Bytes(oldName).Bytes(newName).Bytes(temporary).U64(1).U64(st.st_dev).U64(st.st_ino).U64(1).U64(quint64(st.st_size)).U64(quint64(st.st_mtim.tv_sec) * 1'000'000'000 + quint64(st.st_mtim.tv_nsec)));
    }
    HandJournal& Done(quint64 seq, const QByteArray& from, const QByteArray& to, const struct stat& st)
    {
        return Frame('D', Payload().U64(seq).U64(7).Bytes(from).Bytes(to).U64(st.st_dev).U64(st.st_ino).U64(quint64(st.st_size))
                              .U64(quint64(st.st_mtim.tv_sec) * 1'000'000'000 + quint64(st.st_mtim.tv_nsec))
                              .U64(1));
    }
    HandJournal& End(quint64 done) { return Frame('E', Payload().U64(done)); }
};

struct stat StatOf(const QString& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

} // namespace

// A journal framed byte for byte as the format lays it down (little-endian fields, each record
// behind its length and its CRC-32 as zip computes it), as an earlier build wrote it: it must
// read, rewritten intents and a stray far sequence number included, and undo.
TEST_F(JournalTest, AJournalFramedByHandIsReadAndUndone)
{
    using Payload = HandJournal::Payload;
    HandJournal hand;
    auto frame = [&](char type, const Payload& p) { hand.Frame(type, p); };

    const QByteArray folder = QFile::encodeName(Root());
    struct Renamed {
        const char* before;
        const char* after;
    };
    const Renamed renamed[] = {{"alpha-with-a-longer-name.txt", "ALPHA-WITH-A-LONGER-NAME.TXT"}, {"beta.txt", "BETA.TXT"},
        {"gamma.txt", "Gamma.txt"}};
    frame('H', Payload().U64(1).U64(1).U64(1700000000000).U64(0).U64(0));
    frame('P', Payload().U64(7).Bytes(folder));
    quint64 seq = 0;
    for (const Renamed& r : renamed) {
        Write(QString::fromLatin1(r.after), r.before);
        frame('I', Payload().U64(++seq).U64(7).Bytes(r.before).Bytes(r.after).Bytes({}).U64(0).U64(0).U64(0).U64(0));
    }
    // The second entry changed under its intent, which was written again; a stray number far on.
    frame('I', Payload().U64(2).U64(7).Bytes("beta.txt").Bytes("Beta.txt").Bytes({}).U64(0).U64(0).U64(0).U64(0));
    frame('I', Payload().U64(2).U64(7).Bytes("beta.txt").Bytes("BETA.TXT").Bytes({}).U64(0).U64(0).U64(0).U64(0));
    frame('I', Payload().U64(90000).U64(7).Bytes("delta.txt").Bytes("DELTA.TXT").Bytes({}).U64(0).U64(0).U64(0).U64(0));
    frame('X', Payload().U64(90000));
    seq = 0;
    for (const Renamed& r : renamed) {
        struct stat st;
        ASSERT_EQ(lstat(QFile::encodeName(At(QString::fromLatin1(r.after))).constData(), &st), 0);
        frame('D', Payload()
                       .U64(++seq)
                       .U64(7)
                       .Bytes(r.before)
                       .Bytes(r.after)
                       .U64(st.st_dev)
                       .U64(st.st_ino)
                       .U64(quint64(st.st_size))
                       .U64(quint64(st.st_mtim.tv_sec) * 1'000'000'000 + quint64(st.st_mtim.tv_nsec))
                       .U64(1));
    }
    frame('E', Payload().U64(3));
    ASSERT_TRUE(QDir().mkpath(JournalFolder()));
    const QString path = JournalFolder() + QStringLiteral("/change-0000000001.qfj");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(hand.file) == hand.file.size());
    }

    const std::optional<journal::Change> read = journal::Read(path);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->finished);
    ASSERT_EQ(read->entries.size(), 4u);
    EXPECT_EQ(read->entries[1].NewName(), QByteArray("BETA.TXT")) << "the intent written last counts";
    EXPECT_EQ(read->entries[3].seq, 90000u);
    EXPECT_EQ(read->entries[3].state, journal::Entry::State::NotDone);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read->entries[i].state, journal::Entry::State::Done);
        EXPECT_EQ(read->entries[i].doneFolder, folder);
        EXPECT_EQ(read->entries[i].ToName(), QByteArray(renamed[i].after));
    }

    Restart();
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("alpha-with-a-longer-name.txt"), QStringLiteral("beta.txt"), QStringLiteral("gamma.txt")}));
    // The undo's own journal is read back by the next step: a redo renames them again.
    EXPECT_EQ(Reverse(ReverseWhat::Redo), QStringList{});
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("ALPHA-WITH-A-LONGER-NAME.TXT"), QStringLiteral("BETA.TXT"), QStringLiteral("Gamma.txt")}));
}

// An entry renamed as intended costs its intent and a few bytes of outcome; the names that only
// change case are stored once. What is read back must still be every name and identity in full.
TEST_F(JournalTest, AnEntryTakesUnderAHundredBytesAndReadsBackInFull)
{
    QStringList paths;
    for (int i = 0; i < 300; ++i)
        paths << Write(QStringLiteral("Folder %1/Report %2 of the Quarter.txt").arg(i % 7).arg(i), QByteArray::number(i));
    // Names whose new form is not a flip of ASCII letters are written whole.
    paths << Write(QStringLiteral("café menu.txt"), "x") << Write(QStringLiteral("straße.txt"), "y")
          << Write(QStringLiteral("ALREADY.TXT"), "z");
    const qint64 bytes = RunAndSizeItsJournal(paths);
    EXPECT_LT(bytes / paths.size(), 100) << bytes << " bytes for " << paths.size() << " entries";

    const QStringList written = QDir(JournalFolder()).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const std::optional<journal::Change> read = journal::Read(JournalFolder() + u'/' + written.first());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->entries.size(), size_t(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const journal::Entry& e = read->entries[size_t(i)];
        const QFileInfo listed(paths[i]);
        const QString upper = ConvertName(listed.fileName(), CaseMode::UpperCase);
        EXPECT_EQ(e.OldName(), QFile::encodeName(listed.fileName()));
        EXPECT_EQ(e.NewName(), QFile::encodeName(upper));
        EXPECT_EQ(e.folder, QFile::encodeName(listed.path()));
        if (e.OldName() == e.NewName())
            continue; // already named so: nothing moved
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(listed.path() + u'/' + upper).constData(), &st), 0) << upper.toStdString();
        EXPECT_EQ(e.state, journal::Entry::State::Done) << upper.toStdString();
        EXPECT_EQ(e.doneFolder, e.folder);
        EXPECT_EQ(e.FromName(), e.OldName());
        EXPECT_EQ(e.ToName(), e.NewName());
        EXPECT_EQ(e.dev, quint64(st.st_dev));
        EXPECT_EQ(e.ino, quint64(st.st_ino));
        EXPECT_EQ(e.doneIno, quint64(st.st_ino));
        EXPECT_EQ(e.size, qint64(st.st_size));
        EXPECT_EQ(e.intentSize, qint64(st.st_size));
        EXPECT_EQ(e.mtimeNs, qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
        EXPECT_TRUE(e.TemporaryName().startsWith(".~QF") && e.TemporaryName().endsWith(".tmp")) << e.TemporaryName().toStdString();
    }

    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    for (const QString& p : paths)
        EXPECT_TRUE(QFileInfo::exists(p) && Listing(QFileInfo(p).path()).contains(QFileInfo(p).fileName())) << p.toStdString();
}

TEST_F(JournalTest, AJournalFolderThatCannotBeWrittenCostsOneBoxAndTheRunGoesOn)
{
    QStringList paths;
    for (const char* n : {"a.txt", "b.txt", "c.txt"})
        paths << Write(QString::fromLatin1(n), n);
    const QByteArray digest = ContentDigest(Root());
    // A file where the journal folder belongs: even root cannot make the folder.
    QDir().mkpath(QFileInfo(JournalFolder()).path());
    {
        QFile blocker(JournalFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    List(paths, CaseMode::UpperCase);
    EXPECT_EQ(Run(), (QStringList{ErrorBoxText(PlatformError::FromErrno(ENOTDIR).description(), ErrorLocation::StartChanging, 110),
                         QStringLiteral("Done.")}));
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("B.TXT"), QStringLiteral("C.TXT")}));
    EXPECT_EQ(ContentDigest(Root()), digest);
    // Nothing was recorded, so there is nothing to undo, and undo says nothing.
    Reversal r;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &r), QStringList{});
    EXPECT_FALSE(r.found);
}

TEST_F(JournalTest, AJournalFolderWithoutWritePermissionForAUserCostsOneBox)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to give the folders away";
    // The user's own files, in a folder the user may write; the journal folder is root's.
    QDir().mkpath(JournalFolder());
    ASSERT_EQ(::chmod(QFile::encodeName(JournalFolder()).constData(), 0755), 0);
    const QString work = files.mkdir(QStringLiteral("user"));
    ASSERT_EQ(::chown(QFile::encodeName(work).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(files.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dataHome.path()).constData(), 0755), 0);
    QStringList expectedBoxes{ErrorBoxText(PlatformError::FromErrno(EACCES).description(), ErrorLocation::StartChanging, 110),
        QStringLiteral("Done.")};
    const int code = RunUnprivileged([&] {
        QStringList paths;
        for (const char* n : {"a.txt", "b.txt"}) {
            QFile f(work + u'/' + QString::fromLatin1(n));
            if (!f.open(QIODevice::WriteOnly))
                return 2;
            f.write(n);
            paths << f.fileName();
        }
        List(paths, CaseMode::UpperCase);
        if (Run() != expectedBoxes)
            return 3;
        return Listing(work) == QStringList{QStringLiteral("A.TXT"), QStringLiteral("B.TXT")} ? 0 : 4;
    });
    if (code == -1)
        GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(code, 0) << "2: cannot write files, 3: other boxes, 4: not renamed";
}

// The journal's disk fills up in the middle of a large run: a tmpfs over the journal folder with
// room for about half of what the run writes.
TEST_F(JournalTest, AJournalWhoseDiskFillsMidRunCostsOneBoxAndWhatWasWrittenStillUndoes)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to mount a small tmpfs over the journal folder";
    // More than one batch of intents, so that a write falls in the middle of the run.
    constexpr int kFiles = 20000;
    const QStringList paths = WriteNumbered(kFiles);
    const QByteArray digest = ContentDigest(Root());

    // What the run writes, from the same run made once with room to spare, then undone.
    const qint64 full = RunAndSizeItsJournal(paths);
    ASSERT_GT(full, 0);
    ASSERT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    ASSERT_EQ(Listing(Root()).first(), NumberedName(0));

    const TmpfsOver small(JournalFolder(), full / 2);
    if (!small.ok())
        GTEST_SKIP() << small.skipReason().toStdString();

    List(paths, CaseMode::UpperCase);
    EXPECT_EQ(Run(), (QStringList{ErrorBoxText(PlatformError::FromErrno(ENOSPC).description(), ErrorLocation::StartChanging, 116),
                         QStringLiteral("Done.")}));
    QStringList upper;
    for (int i = 0; i < kFiles; ++i)
        upper << NumberedName(i).toUpper();
    EXPECT_EQ(Listing(Root()), upper) << "every file renamed";
    EXPECT_TRUE(doubles.dialogs.Summaries().empty()) << "a rename that stands is no failure, journalled or not";
    EXPECT_EQ(ContentDigest(Root()), digest);

    // The renames journalled before the failure are undone, the first entries of the list;
    // the rest keep their new names. The disk is still full, so the undo's own journal cannot
    // be started, which costs its one box.
    Reversal undone;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &undone),
        QStringList{ErrorBoxText(PlatformError::FromErrno(ENOSPC).description(), ErrorLocation::UndoLastChangeClick, 104)});
    EXPECT_TRUE(undone.found);
    const QStringList after = Listing(Root());
    const qsizetype back = std::count_if(after.begin(), after.end(), [](const QString& n) { return n.startsWith(u'f'); });
    EXPECT_GT(back, 0) << "nothing undone";
    EXPECT_LT(back, kFiles) << "the unjournalled renames were undone too";
    QStringList expected;
    for (int i = 0; i < kFiles; ++i)
        expected << (i < back ? NumberedName(i) : NumberedName(i).toUpper());
    expected.sort();
    EXPECT_EQ(after, expected);
    for (int i = 0; i < kFiles; i += 997)
        EXPECT_EQ(ReadAll(At(expected.contains(NumberedName(i)) ? NumberedName(i) : NumberedName(i).toUpper())), QByteArray::number(i)) << i;
}

// The disk fills while an undo is journalled: every file still goes back, the lists learn of
// each one (the undo's result), and the journal's failure is one box, not a failed entry.
TEST_F(JournalTest, AnUndoWhoseJournalDiskFillsStillTurnsEveryFileBackAndSaysSoOnce)
{
    ASSERT_TRUE(QDir().mkpath(JournalFolder()));
    const TmpfsOver small(JournalFolder(), 16 << 20);
    if (!small.ok())
        GTEST_SKIP() << small.skipReason().toStdString();
    const QByteArray folder = QFile::encodeName(JournalFolder());
    constexpr int kFiles = 20000;
    const QStringList paths = WriteNumbered(kFiles);
    const QByteArray digest = ContentDigest(Root());

    const qint64 runJournal = RunAndSizeItsJournal(paths);
    ASSERT_GT(runJournal, 0);
    // Leave room for about half of what the undo writes (about as much as the run wrote).
    struct statvfs room;
    ASSERT_EQ(::statvfs(folder.constData(), &room), 0);
    const qint64 fill = qint64(room.f_bavail) * qint64(room.f_frsize) - runJournal / 2;
    ASSERT_GT(fill, 0);
    {
        QFile filler(JournalFolder() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        ASSERT_TRUE(filler.resize(0));
        const QByteArray block(1 << 20, 'x');
        for (qint64 left = fill; left > 0; left -= block.size())
            filler.write(block.constData(), std::min<qint64>(left, block.size()));
        filler.close();
    }

    Reversal undone;
    EXPECT_EQ(Reverse(ReverseWhat::Undo, &undone),
        QStringList{ErrorBoxText(PlatformError::FromErrno(ENOSPC).description(), ErrorLocation::UndoLastChangeClick, 106)});
    EXPECT_TRUE(undone.found);
    QStringList lower;
    for (int i = 0; i < kFiles; ++i)
        lower << NumberedName(i);
    EXPECT_EQ(Listing(Root()), lower) << "every file back";
    EXPECT_EQ(undone.renamed.size(), size_t(kFiles)) << "the lists would keep stale names for the unjournalled ones";
    EXPECT_EQ(ContentDigest(Root()), digest);
}

TEST_F(JournalTest, HistoryKeepsTheLastTenChanges)
{
    const QString a = Write(QStringLiteral("a.txt"), "a");
    for (int i = 0; i < 14; ++i) {
        List({At(i % 2 ? QStringLiteral("A.TXT") : QStringLiteral("a.txt"))}, i % 2 ? CaseMode::LowerCase : CaseMode::UpperCase);
        ASSERT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    }
    const std::vector<journal::Change> kept = journal::ReadAll();
    ASSERT_EQ(kept.size(), size_t(journal::kKeptChanges));
    EXPECT_EQ(kept.front().number, 5u);
    EXPECT_EQ(kept.back().number, 14u);
}

// Each state an interrupted change can leave, made by hand after a real run died just before
// a rename (its intents on disk): start-up finishes or reverts each one, shows what it did in
// one plain box, deletes nothing but a provable second name, and touches nothing it did not record.
TEST_F(JournalTest, StartUpRepairsEachStateAnInterruptedChangeLeaves)
{
    const QStringList names{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("d.txt"),
        QStringLiteral("e.txt")};
    QStringList paths;
    for (const QString& n : names)
        paths << Write(n, n.toUtf8());
    const QString stray = Write(QStringLiteral(".~QF123.tmp"), "not ours");
    QStringList uppered;
    for (const QString& n : names)
        uppered << At(n.toUpper());
    ASSERT_NO_FATAL_FAILURE(RunDyingBeforeRename(paths, uppered, 2));
    const std::vector<journal::Change> changes = journal::ReadAll();
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_EQ(changes[0].entries.size(), names.size()) << "every intent was on disk before the first rename";
    auto temp = [&](int i) { return At(QFile::decodeName(changes[0].entries[size_t(i)].TemporaryName())); };
    // b: moved to its temporary name; c: linked there (link + unlink cut in two); d: moved to
    // its temporary name while another file took its new name; e: not begun.
    ASSERT_TRUE(QFile::rename(paths[1], temp(1)));
    ASSERT_EQ(::link(QFile::encodeName(paths[2]).constData(), QFile::encodeName(temp(2)).constData()), 0);
    ASSERT_TRUE(QFile::rename(paths[3], temp(3)));
    Write(QStringLiteral("D.TXT"), "taken");

    Restart();
    const QStringList boxes = doubles.dialogs.MessageTexts();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("The last change of names was interrupted.")));
    EXPECT_EQ(boxes[0].count(QStringLiteral("\r\n")), 3) << boxes[0].toStdString();
    EXPECT_EQ(doubles.dialogs.MessageBoxes()[0].style, BoxStyle{}) << "a plain box";
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral(".~QF123.tmp"), QStringLiteral("A.TXT"), QStringLiteral("B.TXT"),
                                   QStringLiteral("D.TXT"), QStringLiteral("c.txt"), QStringLiteral("d.txt"), QStringLiteral("e.txt")}));
    EXPECT_EQ(ReadAll(At(QStringLiteral("B.TXT"))), QByteArray("b.txt"));
    EXPECT_EQ(ReadAll(At(QStringLiteral("c.txt"))), QByteArray("c.txt"));
    EXPECT_EQ(ReadAll(At(QStringLiteral("d.txt"))), QByteArray("d.txt"));
    EXPECT_EQ(ReadAll(At(QStringLiteral("D.TXT"))), QByteArray("taken"));
    EXPECT_EQ(ReadAll(stray), QByteArray("not ours"));
    EXPECT_TRUE(journal::ReadAll()[0].finished);

    // Shown once: the next start has nothing to say.
    Restart();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{});
    // Undo turns back what was done: a and the repaired b.
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral(".~QF123.tmp"), QStringLiteral("D.TXT"), QStringLiteral("a.txt"),
                                   QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("d.txt"), QStringLiteral("e.txt")}));
}

// A run dies before it reaches photo.jpg (its intent already on disk); the user deletes
// photo.jpg and an unrelated PHOTO.JPG appears. The repair does not take that file for the one
// the run was to rename, so undo never renames it.
TEST_F(JournalTest, RepairAdoptsANewNameOnlyForTheFileTheRunRecorded)
{
    const QString other = Write(QStringLiteral("other.txt"), "other");
    const QString photo = Write(QStringLiteral("photo.jpg"), "listed");
    ASSERT_NO_FATAL_FAILURE(RunDyingBeforeRename({other, photo}, {At(QStringLiteral("OTHER.TXT")), At(QStringLiteral("PHOTO.JPG"))}, 2));
    ASSERT_TRUE(QFile::remove(photo));
    Write(QStringLiteral("PHOTO.JPG"), "unrelated");

    Restart();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{}) << "nothing was half renamed";
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("PHOTO.JPG"), QStringLiteral("other.txt")}));
    EXPECT_EQ(ReadAll(At(QStringLiteral("PHOTO.JPG"))), QByteArray("unrelated"));
}


// Journals made by hand to steer the repair or an undo onto files the program never renamed:
// each is set aside, the user is told its name, and no file is touched.
TEST_F(JournalTest, ACraftedJournalIsSetAsideToldOfAndNeverObeyed)
{
    struct Case {
        const char* what;
        std::function<HandJournal()> make;
    };
    const Case cases[] = {
        {"a temporary name not of the program's form",
            [this] {
                const struct stat st = StatOf(At(QStringLiteral("in/important.doc")));
                return HandJournal().Head(1).Folder(QFile::encodeName(At(QStringLiteral("in")))).Intent(1, "x.txt", "X.TXT", "important.doc", st);
            }},
        {"a name of more than one path component",
            [this] {
                const struct stat st = StatOf(At(QStringLiteral("outside/report.pdf")));
                return HandJournal()
                    .Head(1)
                    .Folder(QFile::encodeName(At(QStringLiteral("in"))))
                    .Intent(1, "report.pdf", "../outside/report.pdf", {}, st)
                    .Done(1, "report.pdf", "../outside/report.pdf", st)
                    .End(1);
            }},
        {"a rename that changes more than case",
            [this] {
                const struct stat st = StatOf(At(QStringLiteral("in/budget.xls")));
                return HandJournal()
                    .Head(1)
                    .Folder(QFile::encodeName(At(QStringLiteral("in"))))
                    .Intent(1, "notes.txt", "budget.xls", {}, st)
                    .Done(1, "notes.txt", "budget.xls", st)
                    .End(1);
            }},
        {"a temporary name for a change of more than case",
            [this] {
                const struct stat st = StatOf(At(QStringLiteral("in/.~QF1.tmp")));
                return HandJournal().Head(1).Folder(QFile::encodeName(At(QStringLiteral("in")))).Intent(1, "a.txt", "b.txt", ".~QF1.tmp", st);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(Root()).removeRecursively();
        QDir(JournalFolder()).removeRecursively();
        QDir().mkpath(Root());
        Write(QStringLiteral("in/important.doc"), "important");
        Write(QStringLiteral("in/budget.xls"), "budget");
        Write(QStringLiteral("in/.~QF1.tmp"), "hidden on purpose");
        Write(QStringLiteral("outside/report.pdf"), "report");
        const QByteArray digest = ContentDigest(Root());
        const QStringList before = FileNamesBelow(Root());
        ASSERT_TRUE(QDir().mkpath(JournalFolder()));
        {
            const HandJournal journal = c.make();
            QFile f(JournalFolder() + QStringLiteral("/change-0000000001.qfj"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(journal.file) == journal.file.size());
        }
        Restart();
        QStringList boxes = doubles.dialogs.MessageTexts();
        boxes << Reverse(ReverseWhat::Undo);
        EXPECT_EQ(FileNamesBelow(Root()), before);
        EXPECT_EQ(ContentDigest(Root()), digest);
        EXPECT_EQ(boxes.filter(QStringLiteral("change-0000000001.qfj")).size(), 1) << boxes.join(u'|').toStdString() << "\n";
        EXPECT_FALSE(QFile::exists(JournalFolder() + QStringLiteral("/change-0000000001.qfj"))) << "set aside " << QDir(JournalFolder()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
    }
}

// A link planted as a journal, to a FIFO or to an endless device, or a FIFO itself: start-up's
// repair and the undo check neither wait on it nor read it; it is set aside and told of. (Run in
// a child, which an alarm ends should it hang.)
TEST_F(JournalTest, ALinkOrFifoPlantedAsAJournalNeitherHangsNorIsRead)
{
    const QString fifo = files.path() + QStringLiteral("/fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* what;
        QString target; // empty: the FIFO is the journal itself
    };
    const Case cases[] = {{"a link to a FIFO", fifo}, {"a link to /dev/zero", QStringLiteral("/dev/zero")}, {"a FIFO", QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(JournalFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(JournalFolder()));
        const QByteArray planted = QFile::encodeName(JournalFolder() + QStringLiteral("/change-0000000005.qfj"));
        if (c.target.isEmpty())
            ASSERT_EQ(::mkfifo(planted.constData(), 0600), 0);
        else
            ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(), planted.constData()), 0);
        const pid_t child = ForkWhenAlone();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(60);
            const bool undoable = journal::NextToUndo().has_value() || journal::NextToRedo().has_value();
            const QStringList repairs = journal::RepairUnfinished(NarrowFs::Host());
            ::_exit(!undoable && repairs.filter(QStringLiteral("change-0000000005.qfj")).size() == 1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "told of once, and nothing to undo";
        struct stat st;
        EXPECT_NE(::lstat(planted.constData(), &st), 0) << "set aside";
    }
    // The journal folder still serves: a run and its undo.
    const QString a = Write(QStringLiteral("a.txt"), "a");
    List({a}, CaseMode::UpperCase);
    EXPECT_EQ(Run(), QStringList{QStringLiteral("Done.")});
    EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("fifo")}));
}

// A run that died between the two moves of a case-only rename leaves the file under its
// temporary name; the next start gives it its new name, also on a mount that lists every name
// in lower case.
using RepairOn = OnFileSystem;

TEST_P(RepairOn, AFileLeftUnderItsTemporaryNameGetsItsNewName)
{
    const QString a = Write(QStringLiteral("a.txt"), "a bytes");
    ASSERT_NO_FATAL_FAILURE(RunDyingBeforeRename({a}, {At(QStringLiteral("A.TXT"))}, 1));
    const std::vector<journal::Change> changes = journal::ReadAll();
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_EQ(changes[0].entries.size(), 1u);
    const QString temporary = QFile::decodeName(changes[0].entries[0].TemporaryName());
    ASSERT_FALSE(temporary.isEmpty());
    ASSERT_TRUE(QFile::rename(a, At(temporary)));

    Restart();
    EXPECT_EQ(doubles.dialogs.MessageTexts().size(), 1) << "one box tells of the repair";
    EXPECT_EQ(mount->StoredNames(), QStringList{QStringLiteral("A.TXT")});
    EXPECT_EQ(ReadAll(At(QStringLiteral("A.TXT"))), QByteArray("a bytes"));
}

// The command line repairs before it renames, and says so; a temporary name given to it as a
// path is never renamed (here the repair has already given the file its name).
TEST_P(RepairOn, TheCommandLineRepairsFirstAndNeverRenamesATemporaryName)
{
    const QString a = Write(QStringLiteral("a.txt"), "a bytes");
    ASSERT_NO_FATAL_FAILURE(RunDyingBeforeRename({a}, {At(QStringLiteral("A.TXT"))}, 1));
    const QString temporary = QFile::decodeName(journal::ReadAll().at(0).entries.at(0).TemporaryName());
    ASSERT_FALSE(temporary.isEmpty());
    ASSERT_TRUE(QFile::rename(a, At(temporary)));
    const QString other = Write(QStringLiteral("other.txt"), "other bytes");

    const CommandLineOutcome r = RunCommandLineWith({QStringLiteral("--case=upper"), At(temporary), other});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("quillfern: The last change of names was interrupted."))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(At(temporary) + QStringLiteral(": skipped because it is the temporary name of a file left half renamed\n")))
        << r.err.toStdString();
    EXPECT_EQ(r.out, At(QStringLiteral("other.txt")) + QStringLiteral(" \u2192 ") + At(QStringLiteral("OTHER.TXT")) + u'\n');
    EXPECT_EQ(mount->StoredNames(), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("OTHER.TXT")}));
    EXPECT_EQ(ReadAll(At(QStringLiteral("A.TXT"))), QByteArray("a bytes"));

    // Nothing is left to repair, and nothing more is said.
    const CommandLineOutcome again = RunCommandLineWith({QStringLiteral("--case=lower"), At(QStringLiteral("OTHER.TXT"))});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(again.err, QString());
}

// A file under a temporary name of the program's form, given as a path or met in a scan, is
// never renamed by a run, even where no journal tells of it.
TEST_F(JournalTest, ATemporaryNameIsNeverRenamedByARun)
{
    const QString hidden = Write(QStringLiteral(".~QF1f2e3d.tmp"), "half renamed");
    ASSERT_EQ(::chmod(QFile::encodeName(hidden).constData(), 0444), 0); // a read-only dot-file is listed by scans
    const QString plain = Write(QStringLiteral("plain.txt"), "plain");

    const CommandLineOutcome scan = RunCommandLineWith({QStringLiteral("--case=upper"), QStringLiteral("--recursive"), QStringLiteral("--ext=*"), Root()});
    EXPECT_EQ(scan.status, 0) << scan.err.toStdString();
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral(".~QF1f2e3d.tmp"), QStringLiteral("PLAIN.TXT")}));

    // The window's run refuses it with a box of its own, whichever way it was listed.
    List({hidden}, CaseMode::UpperCase);
    const QStringList boxes = Run();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("temporary name"))) << boxes[0].toStdString();
    EXPECT_EQ(Listing(Root()), (QStringList{QStringLiteral(".~QF1f2e3d.tmp"), QStringLiteral("PLAIN.TXT")}));
    EXPECT_EQ(ReadAll(hidden), QByteArray("half renamed"));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RepairOn, ::testing::Values(MountKind::ExFat, MountKind::Fat32, MountKind::NtfsIgnoreCase),
    [](const ::testing::TestParamInfo<MountKind>& row) { return std::string(MountKindName(row.param)); });

// --- races where names cannot be refused (FAT, exFAT) -----------------------------------------

namespace {

// Another program that creates the new name, with an exclusive create as a new file is made,
// at one exact point between the program's calls: the call `call` of the second move (from the
// temporary name to the new one).
struct Stranger {
    static inline const char* call = nullptr;
    static inline bool fired = false;
    static inline bool created = false;

    static void At(const char* c, const QByteArray& from, const QByteArray& to)
    {
        if (fired || std::strcmp(c, call) != 0 || !from.contains("/.~QF") || to.contains("/.~QF"))
            return;
        fired = true;
        const int fd = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        created = ::write(fd, "stranger", 8) == 8;
        ::close(fd);
    }
};

} // namespace

using RaceOn = OnFileSystem;

// The name a case-only rename goes to is taken by another program just before the program
// reserves it, or just before the final move: nothing is replaced, and no file is left under a
// temporary name (where the old name is taken too, the file gets a free name made from it).
TEST_P(RaceOn, ANameTakenBetweenTheTwoMovesIsNeverReplacedAndNoFileStaysHidden)
{
    for (const char* call : {"rename", "reserve"}) {
        SCOPED_TRACE(call);
        // A folder of its own for each row: FAT's folder times are too coarse to tell one row's
        // names from the next one's.
        const QString folder = QString::fromLatin1(call);
        const QString a = Write(folder + QStringLiteral("/a.txt"), "ours");
        List({a}, CaseMode::UpperCase);
        Stranger::call = call;
        Stranger::fired = Stranger::created = false;
        NarrowFs::beforeMoveCallForTest = &Stranger::At;
        const QStringList boxes = Run();
        NarrowFs::beforeMoveCallForTest = nullptr;
        ASSERT_TRUE(Stranger::fired) << "the second move reserves its name here";
        const QStringList stored = mount->StoredNames({folder}).value(0);
        EXPECT_TRUE(stored.filter(QStringLiteral(".~QF")).isEmpty()) << stored.join(u' ').toStdString();
        QList<QByteArray> contents;
        for (const QString& n : stored)
            contents << ReadAll(At(folder + u'/' + n));
        EXPECT_EQ(contents.count("ours"), 1) << stored.join(u' ').toStdString();
        EXPECT_EQ(contents.count("stranger"), Stranger::created ? 1 : 0);
        EXPECT_EQ(stored.size(), Stranger::created ? 2 : 1);
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_EQ(boxes.last(), QStringLiteral("Done."));
        if (!Stranger::created) {
            EXPECT_EQ(stored, QStringList{QStringLiteral("A.TXT")});
        }
    }
}

// A run dies between the two moves and another program takes the name meanwhile: each start
// tries again and says so once, naming the file; once the name is free, the file gets it.
TEST_P(RaceOn, RepairKeepsTryingATakenNameAtEachStartAndTellsOfItEachTime)
{
    const QString a = Write(QStringLiteral("a.txt"), "ours");
    const pid_t child = ForkWhenAlone();
    ASSERT_GE(child, 0);
    if (child == 0) {
        journal::Recorder recorder(NarrowFs::Host(), journal::ChangeKind::Run, 0, [&](int, QString* from, QString* to) {
            *from = a;
            *to = At(QStringLiteral("A.TXT"));
            return true;
        });
        recorder.Open(1);
        NarrowFs::beforeMoveCallForTest = [](const char*, const QByteArray& from, const QByteArray&) {
            if (from.contains("/.~QF"))
                ::_exit(9);
        };
        recorder.Rename(1, a, At(QStringLiteral("A.TXT")));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    const QStringList hidden = mount->StoredNames().filter(QStringLiteral(".~QF"));
    ASSERT_EQ(hidden.size(), 1);
    Write(QStringLiteral("A.TXT"), "stranger");

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Restart();
        const QStringList boxes = doubles.dialogs.MessageTexts();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].contains(hidden[0])) << boxes[0].toStdString();
        EXPECT_EQ(ReadAll(At(QStringLiteral("A.TXT"))), QByteArray("stranger"));
    }
    ASSERT_TRUE(QFile::remove(At(QStringLiteral("A.TXT"))));
    Restart();
    EXPECT_EQ(doubles.dialogs.MessageTexts().size(), 1);
    EXPECT_EQ(mount->StoredNames(), QStringList{QStringLiteral("A.TXT")});
    EXPECT_EQ(ReadAll(At(QStringLiteral("A.TXT"))), QByteArray("ours"));
    Restart();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{});
}

// A run killed just after it reserved a name (the temporary one, or the new one), before the
// move onto it: the next start removes the placeholder and leaves the file under one name, once,
// with its bytes; no hidden name and no empty file are left.
TEST_P(RaceOn, RepairRemovesThePlaceholderACrashLeft)
{
    struct Case {
        const char* what;
        bool toTemporary; // killed before the move onto the temporary name, else onto the new one
        QString expected;
    };
    const Case cases[] = {{"the temporary name reserved", true, QStringLiteral("a.txt")},
        {"the new name reserved", false, QStringLiteral("A.TXT")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QString::fromLatin1(c.toTemporary ? "t" : "n");
        const QString a = Write(folder + QStringLiteral("/a.txt"), "ours");
        const QString target = At(folder + QStringLiteral("/A.TXT"));
        const pid_t child = ForkWhenAlone();
        ASSERT_GE(child, 0);
        if (child == 0) {
            journal::Recorder recorder(NarrowFs::Host(), journal::ChangeKind::Run, 0, [&](int, QString* from, QString* to) {
                *from = a;
                *to = target;
                return true;
            });
            recorder.Open(1);
            static bool toTemporary;
            toTemporary = c.toTemporary;
            NarrowFs::beforeMoveCallForTest = [](const char* call, const QByteArray& from, const QByteArray& to) {
                if (std::strcmp(call, "rename") == 0 && from.contains("/.~QF") != toTemporary && to.contains("/.~QF") == toTemporary
                    && ::access(to.constData(), F_OK) == 0)
                    ::_exit(9); // the name is reserved, the move not made
            };
            recorder.Rename(1, a, target);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "no placeholder was made";
        ASSERT_EQ(mount->StoredNames({folder}).value(0).size(), 2) << "the file and the placeholder";
        Restart();
        EXPECT_EQ(mount->StoredNames({folder}).value(0), QStringList{c.expected});
        EXPECT_EQ(ReadAll(At(folder + u'/' + c.expected)), QByteArray("ours"));
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RaceOn, ::testing::Values(MountKind::ExFat, MountKind::Fat32),
    [](const ::testing::TestParamInfo<MountKind>& row) { return std::string(MountKindName(row.param)); });

// --- crashes ---------------------------------------------------------------------------------

namespace {

constexpr int kFolders = 10;

QByteArray Bytes(int i)
{
    return "bytes of " + QByteArray::number(i);
}

} // namespace

class CrashDuringRun : public OnFileSystem {
protected:
    // 10,000 files, fewer where the driver is slow, to keep each row near a minute on a busy
    // machine: fusefat walks a folder's entries for every name it creates or looks up, so a
    // folder of 100 files already takes seconds to fill (200 files there), and NTFS through FUSE
    // is looked at through a second mount at every check (3,000 there). Each still leaves every
    // kill point inside the run.
    int PerFolder() const
    {
        switch (GetParam()) {
        case MountKind::Fat32:
            return 20;
        case MountKind::NtfsIgnoreCase:
            return 300;
        default:
            return 1000;
        }
    }
    int Total() const { return kFolders * PerFolder(); }

    QString OldName(int i) const
    {
        return QStringLiteral("d%1/photo%2.jpg").arg(i / PerFolder()).arg(i, 5, 10, QChar(u'0'));
    }

    QString NewName(int i) const
    {
        return QStringLiteral("d%1/PHOTO%2.JPG").arg(i / PerFolder()).arg(i, 5, 10, QChar(u'0'));
    }

    // Runs the real journalled rename over every file in a child, killed with SIGKILL once it
    // has renamed `killAfter` files (it goes on until the signal lands).
    void RunAndKill(int killAfter)
    {
        auto* progress = static_cast<volatile int*>(::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(progress, MAP_FAILED);
        *progress = 0;
        const int total = Total();
        const pid_t child = ForkWhenAlone();
        ASSERT_GE(child, 0);
        if (child == 0) {
            journal::Recorder recorder(NarrowFs::Host(), journal::ChangeKind::Run, 0, [&](int i, QString* from, QString* to) {
                *from = At(OldName(i - 1));
                *to = At(NewName(i - 1));
                return true;
            });
            try {
                recorder.Open(total);
            } catch (...) {
                ::_exit(3);
            }
            for (int i = 1; i <= total; ++i) {
                try {
                    recorder.Rename(i, At(OldName(i - 1)), At(NewName(i - 1)));
                } catch (...) {
                    ::_exit(4);
                }
                *progress = i;
            }
            recorder.Finish();
            ::_exit(0);
        }
        while (*progress < killAfter) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                ::munmap(const_cast<int*>(progress), sizeof(int));
                FAIL() << "the run ended early with status " << status;
            }
            ::usleep(200);
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::munmap(const_cast<int*>(progress), sizeof(int));
    }

    // Every file once, under its old or new name, with its bytes; nothing else in the folders.
    // The names are the stored ones, also where the mount lists every name in lower case.
    void ExpectEveryFileOnce(QSet<int>* renamed)
    {
        QStringList folders;
        for (int d = 0; d < kFolders; ++d)
            folders << QStringLiteral("d%1").arg(d);
        QList<QStringList> stored;
        if (mount) {
            stored = mount->StoredNames(folders);
        } else {
            for (const QString& f : folders)
                stored << Listing(At(f));
        }
        ASSERT_EQ(stored.size(), kFolders) << "the stored names could not be read";
        for (int d = 0; d < kFolders; ++d) {
            const QString folder = At(folders[d]);
            const QStringList& names = stored[d];
            ASSERT_EQ(names.size(), PerFolder()) << folder.toStdString() << " " << names.filter(QStringLiteral("photo"), Qt::CaseInsensitive).size() << " " << (QStringList(names).filter(QStringLiteral("tmp")).join(u',').toStdString()) << names.first().toStdString() << names.last().toStdString();
            for (int i = d * PerFolder(); i < (d + 1) * PerFolder(); ++i) {
                const QString oldName = QFileInfo(OldName(i)).fileName();
                const QString newName = QFileInfo(NewName(i)).fileName();
                const bool atOld = names.contains(oldName);
                const bool atNew = names.contains(newName);
                ASSERT_NE(atOld, atNew) << i;
                ASSERT_EQ(ReadAll(folder + u'/' + (atNew ? newName : oldName)), Bytes(i)) << i;
                if (atNew && renamed)
                    renamed->insert(i);
            }
        }
    }
};

TEST_P(CrashDuringRun, StartUpRepairLeavesEveryFileOnceWithItsBytesAndTheJournalUndoesWhatWasDone)
{
    const int total = Total();
    for (int i = 0; i < total; ++i)
        Write(OldName(i), Bytes(i));
    // Random points: one early (inside the first batch), one in the first half and one in the
    // second half of the run.
    for (const int killAfter : {int(QRandomGenerator::global()->bounded(1, 64)), int(QRandomGenerator::global()->bounded(64, total / 2)),
             int(QRandomGenerator::global()->bounded(total / 2, total * 3 / 4))}) {
        SCOPED_TRACE(killAfter);
        RunAndKill(killAfter);
        Restart();
        const QStringList repairs = doubles.dialogs.MessageTexts();
        EXPECT_LE(repairs.size(), 1) << "at most one box, after start-up";
        QSet<int> renamed;
        ExpectEveryFileOnce(&renamed);
        EXPECT_GE(renamed.size(), killAfter);
        // The repaired journal undoes exactly what was done. Where the mount lists every name in
        // lower case, the repair cannot see which spelling a file has, so the renames the run had
        // not recorded yet stay as they are (each file still once, under one of its names).
        EXPECT_EQ(Reverse(ReverseWhat::Undo), QStringList{});
        ExpectEveryFileOnce(&renamed);
        renamed.clear();
        ExpectEveryFileOnce(&renamed);
        if (GetParam() != MountKind::NtfsIgnoreCase) {
            EXPECT_TRUE(renamed.isEmpty()) << renamed.size() << " files left under the new name";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CrashDuringRun,
    ::testing::Values(MountKind::Ext4, MountKind::ExFat, MountKind::Fat32, MountKind::NtfsIgnoreCase, MountKind::Bindfs),
    [](const ::testing::TestParamInfo<MountKind>& row) { return std::string(MountKindName(row.param)); });

// The same crashes in a command-line run: after each kill the next command-line run puts right
// what the killed one left half done, leaves no temporary name, and every file is there once,
// with its bytes, under its new name.
class CrashDuringCommandLineRun : public CrashDuringRun {
protected:
    QStringList Arguments(const char* mode) const
    {
        return {QStringLiteral("--case=") + QLatin1String(mode), QStringLiteral("--recursive"), QStringLiteral("--ext=jpg"), Root()};
    }

    // Runs the command line over the tree in a child, killed with SIGKILL once it has printed
    // `killAfter` renames (it goes on until the signal lands), or at once when its `killAfter`th
    // move to a temporary name is made (where case-only renames go through one).
    void RunAndKillCommandLine(int killAfter)
    {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const QStringList arguments = Arguments("upper");
        const pid_t child = ForkWhenAlone();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            std::FILE* out = ::fdopen(pipeEnds[1], "w");
            std::FILE* err = std::fopen("/dev/null", "w");
            if (!out || !err)
                ::_exit(3);
            std::setvbuf(out, nullptr, _IOLBF, 0);
            killAtTemporaryMove = killAfter;
            ::_exit(RunCommandLine(ParseCommandLine(arguments, QDir::rootPath()), out, err));
        }
        ::close(pipeEnds[1]);
        int lines = 0;
        char buffer[4096];
        while (lines < killAfter) {
            const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            lines += int(std::count(buffer, buffer + n, '\n'));
        }
        ::kill(child, SIGKILL);
        ::close(pipeEnds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended early with status " << status;
    }
};

TEST_P(CrashDuringCommandLineRun, TheNextCommandLineRunLeavesNoTemporaryNameAndEveryFileOnceWithItsBytes)
{
    const int total = Total();
    for (int i = 0; i < total; ++i)
        Write(OldName(i), Bytes(i));
    // One point inside the first batch, one in the first half of the run.
    for (const int killAfter : {int(QRandomGenerator::global()->bounded(1, 64)), int(QRandomGenerator::global()->bounded(64, total / 2))}) {
        SCOPED_TRACE(killAfter);
        RunAndKillCommandLine(killAfter);
        const CommandLineOutcome next = RunCommandLineWith(Arguments("upper"));
        EXPECT_EQ(next.status, 0) << next.err.toStdString();
        QSet<int> renamed;
        ExpectEveryFileOnce(&renamed);
        if (GetParam() != MountKind::NtfsIgnoreCase) {
            EXPECT_EQ(renamed.size(), total) << "every file under its new name";
        }
        // Back to the old names for the next kill.
        const CommandLineOutcome back = RunCommandLineWith(Arguments("lower"));
        EXPECT_EQ(back.status, 0) << back.err.toStdString();
        renamed.clear();
        ExpectEveryFileOnce(&renamed);
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CrashDuringCommandLineRun,
    ::testing::Values(MountKind::Ext4, MountKind::ExFat, MountKind::Fat32, MountKind::NtfsIgnoreCase, MountKind::Bindfs),
    [](const ::testing::TestParamInfo<MountKind>& row) { return std::string(MountKindName(row.param)); });

// --- folders that do not answer ----------------------------------------------------------------

namespace {

// A stand-in for asking a folder: the one named blocks until released (as a dead network share
// would), every other answers at once.
struct DeadFolder {
    QByteArray folder;
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::shared_ptr<std::promise<void>> reached = std::make_shared<std::promise<void>>();
    std::shared_future<void> asked = reached->get_future().share();
    std::shared_ptr<std::once_flag> once = std::make_shared<std::once_flag>();

    std::function<bool(const QByteArray&)> Opens() const
    {
        return [f = folder, released = released, reached = reached, once = once](const QByteArray& which) {
            if (which != f)
                return true;
            std::call_once(*once, [&] { reached->set_value(); });
            // Bounded, so that a start-up that waits for it fails instead of hanging.
            released.wait_for(std::chrono::seconds(20));
            return true;
        };
    }
    void Release() { release->set_value(); }
};

} // namespace

class UnansweringFolder : public JournalTest {
protected:
    void TearDown() override
    {
        journal::SetFolderWait(journal::kFolderWait);
        JournalTest::TearDown();
    }

    // A run killed between the two moves of a.txt -> A.TXT, in a folder of its own: the file is
    // left under its temporary name, which the start-up repair gives it its new name from.
    QString Interrupted()
    {
        const QString a = Write(QStringLiteral("far/a.txt"), "a bytes");
        const pid_t child = ForkWhenAlone();
        if (child == 0) {
            journal::Recorder recorder(NarrowFs::Host(), journal::ChangeKind::Run, 0, [&](int, QString* from, QString* to) {
                *from = a;
                *to = At(QStringLiteral("far/A.TXT"));
                return true;
            });
            recorder.Open(1);
            NarrowFs::beforeRenameForTest = [](const QByteArray&) { ::_exit(9); };
            recorder.Rename(1, a, At(QStringLiteral("far/A.TXT")));
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
        const QString temporary = QFile::decodeName(journal::ReadAll().at(0).entries.at(0).TemporaryName());
        EXPECT_TRUE(QFile::rename(a, At(QStringLiteral("far/") + temporary)));
        return temporary;
    }
};

// The window appears while the repair waits for a folder that does not answer; what the repair
// did is told once the folder answers.
TEST_F(UnansweringFolder, TheWindowDoesNotWaitForTheStartUpRepair)
{
    const QString temporary = Interrupted();
    DeadFolder dead{QFile::encodeName(At(QStringLiteral("far")))};
    journal::SetFolderWait(std::chrono::hours(1), dead.Opens());
    form.reset();
    NarrowFs::Host().ResetForTest();
    doubles.dialogs.Clear();
    form = std::make_unique<MainWindow>(doubles.services, install.path());
    form->RunStartUp();
    form->show();
    // The repair is held by the folder: the start-up is through without it.
    EXPECT_EQ(dead.asked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(form->CaseOptions().count(), int(std::size(CaseModes))) << "the start-up went on to its end";
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{});
    EXPECT_EQ(Listing(At(QStringLiteral("far"))), QStringList{temporary});

    dead.Release();
    QTRY_COMPARE_WITH_TIMEOUT(doubles.dialogs.MessageTexts().size(), 1, 30000);
    EXPECT_TRUE(doubles.dialogs.MessageTexts()[0].startsWith(QStringLiteral("The last change of names was interrupted.")));
    EXPECT_EQ(Listing(At(QStringLiteral("far"))), QStringList{QStringLiteral("A.TXT")});
    EXPECT_EQ(ReadAll(At(QStringLiteral("far/A.TXT"))), QByteArray("a bytes"));
}

// A folder that does not answer within the limit is reported, its files are left as they are,
// and the next repair tries again. Meanwhile the undo check does not read its journal again and
// again.
TEST_F(UnansweringFolder, IsReportedLeftForLaterAndTheUndoCheckDoesNotReadItsJournalAgain)
{
    const QString temporary = Interrupted();
    DeadFolder dead{QFile::encodeName(At(QStringLiteral("far")))};
    journal::SetFolderWait(std::chrono::milliseconds(0), dead.Opens());
    const QStringList repairs = journal::RepairUnfinished(NarrowFs::Host());
    EXPECT_EQ(repairs, QStringList{At(QStringLiteral("far")) + QStringLiteral(": the folder did not answer; its files are looked at again next time")});
    EXPECT_EQ(Listing(At(QStringLiteral("far"))), QStringList{temporary});
    EXPECT_FALSE(journal::ReadAll().at(0).finished) << "left for the next repair";

    // Every opening of the lists' menu asks whether there is anything to undo.
    CanUndo();
    const int reads = journal::WholeReadsForTest();
    for (int i = 0; i < 5; ++i)
        CanUndo();
    EXPECT_EQ(journal::WholeReadsForTest(), reads) << "the unfinished journal is read again only when it changes";

    // The folder answers again: the next start puts the file right.
    dead.Release();
    journal::SetFolderWait(journal::kFolderWait);
    Restart();
    ASSERT_EQ(doubles.dialogs.MessageTexts().size(), 1);
    EXPECT_EQ(Listing(At(QStringLiteral("far"))), QStringList{QStringLiteral("A.TXT")});
    EXPECT_TRUE(journal::ReadAll().at(0).finished);
    EXPECT_TRUE(CanUndo()) << "a changed journal is looked at afresh";
}
