// "Start Changing" over many files, next to the same renames done by a plain rename(2) loop.
//
//   BM_RenameRun/N        first run: every listed path names its file exactly
//   BM_RenameRunAgain/N   second run: the listed paths are stale (the names are already changed)
//   BM_RenameHalfMissing/N   first run over a list whose every other file was deleted after
//                            listing; its floor renames the present half
//   BM_RenameOnExFat/N       first run on a FUSE exFAT mount (made by the program on a loop
//                            device); its floor is two plain rename(2) calls per file through a
//                            temporary name, the least a case-only change costs there
//   BM_UndoRun/N          undo of a first run (the run itself is not timed)
//   BENCH_RENAME_MILLION=1 adds BM_RenameRun/1000000 and its floor.
//   BM_StartUpJournal     the journal's part of start-up (repair what never ended, make earlier
//                         renames known) with a history of about 50 MB (counter history_mb);
//                         BM_StartUpJournalRead adds the first stale lookup, which reads it all
//                         (what start-up itself did before)
//   *_PathFloor/N         rename(2) with full paths, one call per file (run and undo)
//   *_CheckedFloor/N      fstatat(2) + renameat2(2) with RENAME_NOREPLACE per file relative to
//                         the open folder: the least a rename costs that knows which file it
//                         moved (for the journal and undo) and never replaces one
//   *_Floor/N             renameat(2) relative to the open folder, one call per file; for
//                         BM_RenameRunAgain the stale lookups a second run must make (the listed
//                         name missing, the file found under its new name), renaming nothing

#include "core/naming/CaseRules.h"
#include "core/naming/Preview.h"
#include "core/run/RenameRun.h"
#include "ui/ListView.h"
#include "core/Services.h"
#include "window/MainWindow.h"
#include "core/run/UndoChange.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/CodePage.h"
#include "core/journal/RenameJournal.h"
#include "core/ErrorTrap.h"
#include "support/Doubles.h"
#include "support/Mounts.h"
#include "BenchMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

QString Name(int i, bool upper)
{
    return QStringLiteral("%1%2.%3")
        .arg(upper ? QStringLiteral("PHOTO") : QStringLiteral("photo"))
        .arg(i, 6, 10, QChar(u'0'))
        .arg(upper ? QStringLiteral("JPG") : QStringLiteral("jpg"));
}

// One folder of files per size, shared by every benchmark of that size. The files are either
// all lower case or all upper case; `upper` says which.
struct Folder {
    explicit Folder(int count, bool halfMissing = false, const QString& base = {}, bool twoStepFloor = false)
        : root(base.isEmpty() ? dir.path() : base), twoStep(twoStepFloor)
    {
        for (int i = 0; i < count; ++i) {
            lower << root + u'/' + Name(i, false);
            upperPaths << root + u'/' + Name(i, true);
            const QByteArray path = QFile::encodeName(lower.back());
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || ::write(fd, "x", 1) != 1) {
                std::perror(path.constData());
                std::exit(1);
            }
            ::close(fd);
            lowerBytes.push_back(path);
            upperBytes.push_back(QFile::encodeName(upperPaths.back()));
            lowerNames.push_back(QFile::encodeName(Name(i, false)));
            upperNames.push_back(QFile::encodeName(Name(i, true)));
        }
        toUpper = MakeForm(lower, 0);
        toLower = MakeForm(upperPaths, 1);
        if (halfMissing) {
            std::vector<QByteArray> keptLower, keptUpper, keptLowerNames, keptUpperNames;
            for (size_t i = 0; i < lowerBytes.size(); ++i) {
                if (i % 2 == 1) {
                    ::unlink(lowerBytes[i].constData());
                } else {
                    keptLower.push_back(lowerBytes[i]);
                    keptUpper.push_back(upperBytes[i]);
                    keptLowerNames.push_back(lowerNames[i]);
                    keptUpperNames.push_back(upperNames[i]);
                }
            }
            lowerBytes.swap(keptLower);
            upperBytes.swap(keptUpper);
            lowerNames.swap(keptLowerNames);
            upperNames.swap(keptUpperNames);
        }
        rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    ~Folder()
    {
        if (rootFd >= 0)
            ::close(rootFd);
    }

    // A window listing `paths` with the preview of the given case option.
    std::unique_ptr<MainWindow> MakeForm(const QStringList& paths, int option)
    {
        auto form = std::make_unique<MainWindow>(services.services, root);
        for (const QString& p : paths)
            form->Files().Add(p);
        RefreshPreview(form->Files(), CaseModes[option].optionText);
        return form;
    }

    void SetUpper(bool wanted, benchmark::State& state)
    {
        if (upper == wanted)
            return;
        FloorRenames(state);
    }

    // Renames every file to the other case, one `step(from, to)` each (false: it failed), by name
    // relative to the open folder or by full path.
    template <typename Step>
    void RenameEach(benchmark::State& state, bool fullPaths, const char* failure, Step step)
    {
        const auto& lowers = fullPaths ? lowerBytes : lowerNames;
        const auto& uppers = fullPaths ? upperBytes : upperNames;
        const auto& from = upper ? uppers : lowers;
        const auto& to = upper ? lowers : uppers;
        for (size_t i = 0; i < from.size(); ++i) {
            if (!step(from[i].constData(), to[i].constData())) {
                state.SkipWithError(failure);
                return;
            }
        }
        upper = !upper;
    }

    // The plain loop: one renameat(2) per file relative to the open folder (two, through a
    // temporary name, for the two-step floor).
    void FloorRenames(benchmark::State& state)
    {
        const char* temp = ".floor-temp";
        RenameEach(state, false, "renameat(2) failed", [&](const char* from, const char* to) {
            if (twoStep && ::renameat(rootFd, from, rootFd, temp) != 0)
                return false;
            return ::renameat(rootFd, twoStep ? temp : from, rootFd, to) == 0;
        });
    }

    // The loop with what a rename needs to know which file it moves and to replace nothing: one
    // fstatat(2) and one renameat2(2) with RENAME_NOREPLACE per file.
    void FloorCheckedRenames(benchmark::State& state)
    {
        struct stat st;
        RenameEach(state, false, "fstatat(2) or renameat2(2) failed", [&](const char* from, const char* to) {
            return ::fstatat(rootFd, from, &st, AT_SYMLINK_NOFOLLOW) == 0
                && ::renameat2(rootFd, from, rootFd, to, RENAME_NOREPLACE) == 0;
        });
    }

    // The same renames through full paths, one rename(2) per file: the floor a program that
    // keeps no folder open would have.
    void FloorPathRenames(benchmark::State& state)
    {
        RenameEach(state, true, "rename(2) failed", [](const char* from, const char* to) { return ::rename(from, to) == 0; });
    }

    // What a second run must at least ask: the listed name is gone, the file is under its new
    // name. Nothing is renamed, as the program renames nothing then either.
    void FloorStaleLookups(benchmark::State& state)
    {
        const auto& listed = upper ? lowerNames : upperNames;
        const auto& current = upper ? upperNames : lowerNames;
        struct stat st;
        for (size_t i = 0; i < listed.size(); ++i) {
            if (::fstatat(rootFd, listed[i].constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                || ::fstatat(rootFd, current[i].constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                state.SkipWithError("the files are not under their new names");
                return;
            }
        }
    }

    QTemporaryDir dir;
    QString root;
    bool twoStep = false;
    QStringList lower;
    QStringList upperPaths;
    std::vector<QByteArray> lowerBytes;
    std::vector<QByteArray> upperBytes;
    std::vector<QByteArray> lowerNames;
    std::vector<QByteArray> upperNames;
    int rootFd = -1;
    TestServices services;
    std::unique_ptr<MainWindow> toUpper;
    std::unique_ptr<MainWindow> toLower;
    bool upper = false;
};

// Emptied before the application object goes, since the folders hold windows.
std::map<std::pair<int, bool>, std::unique_ptr<Folder>> folders;

Folder& FolderOf(int count, bool halfMissing = false)
{
    auto& f = folders[{count, halfMissing}];
    if (!f)
        f = std::make_unique<Folder>(count, halfMissing);
    return *f;
}

void BM_RenameRun(benchmark::State& state)
{
    Folder& folder = FolderOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Alternate directions so every run starts from paths that name their files exactly.
        MainWindow& form = folder.upper ? *folder.toLower : *folder.toUpper;
        form.StartChanging();
        folder.upper = !folder.upper;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenameRun_Floor(benchmark::State& state)
{
    Folder& folder = FolderOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        folder.FloorRenames(state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenameRun_PathFloor(benchmark::State& state)
{
    Folder& folder = FolderOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        folder.FloorPathRenames(state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenameRun_CheckedFloor(benchmark::State& state)
{
    Folder& folder = FolderOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        folder.FloorCheckedRenames(state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenameRunAgain(benchmark::State& state)
{
    Folder& folder = FolderOf(static_cast<int>(state.range(0)));
    // The files already carry their new names; the list still holds the old ones. The program
    // itself gave them those names, so every stale path has a rename to follow (after the floor's
    // renames, or the runs before, it would be left with an even or odd count of them).
    folder.SetUpper(false, state);
    folder.toUpper->StartChanging();
    folder.upper = true;
    for (auto _ : state)
        folder.toUpper->StartChanging();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenameRunAgain_Floor(benchmark::State& state)
{
    Folder& folder = FolderOf(static_cast<int>(state.range(0)));
    folder.SetUpper(true, state);
    for (auto _ : state)
        folder.FloorStaleLookups(state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenameHalfMissing(benchmark::State& state)
{
    Folder& folder = FolderOf(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        MainWindow& form = folder.upper ? *folder.toLower : *folder.toUpper;
        folder.services.dialogs.Clear();
        form.StartChanging();
        folder.upper = !folder.upper;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenameHalfMissing_Floor(benchmark::State& state)
{
    Folder& folder = FolderOf(static_cast<int>(state.range(0)), true);
    for (auto _ : state)
        folder.FloorRenames(state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UndoRun(benchmark::State& state)
{
    Folder& folder = FolderOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        MainWindow& form = folder.upper ? *folder.toLower : *folder.toUpper;
        form.StartChanging();
        state.ResumeTiming();
        Trap trap(folder.services.dialogs, ErrorLocation::UndoLastChangeClick);
        ReverseLastChange(NarrowFs::Host(), trap, ReverseWhat::Undo);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Renames the 100,000-file folder until the kept journals hold about 50 MB.
qint64 MakeHistory(benchmark::State& state)
{
    Folder& folder = FolderOf(100000);
    auto bytes = [] {
        qint64 total = 0;
        for (const QFileInfo& f : QDir(journal::Folder()).entryInfoList({QStringLiteral("*.qfj")}, QDir::Files))
            total += f.size();
        return total;
    };
    for (int i = 0; i < 12 && bytes() < (45LL << 20); ++i) {
        MainWindow& form = folder.upper ? *folder.toLower : *folder.toUpper;
        form.StartChanging();
        folder.upper = !folder.upper;
    }
    state.counters["history_mb"] = double(bytes()) / (1 << 20);
    return bytes();
}

void StartUpJournal(benchmark::State& state, bool readAll)
{
    MakeHistory(state);
    for (auto _ : state) {
        NarrowFs fs(CodePage::Host());
        benchmark::DoNotOptimize(journal::RepairUnfinished(fs));
        journal::TeachFileSystem(fs);
        if (readAll) {
            try {
                fs.Follow(QDir::tempPath() + QStringLiteral("/quillfern-no-such-photo.jpg"));
            } catch (...) {
            }
        }
    }
}

void BM_StartUpJournal(benchmark::State& state)
{
    StartUpJournal(state, false);
}

void BM_StartUpJournalRead(benchmark::State& state)
{
    StartUpJournal(state, true);
}

// The exFAT mount and a folder of its own for each count, made on first use; all go before the
// application does.
std::unique_ptr<Mount> exfat;
std::map<int, std::unique_ptr<Folder>> exfatFolders;

Folder* ExFatFolder(int count, benchmark::State& state)
{
    if (!exfat)
        exfat = std::make_unique<Mount>(MountKind::ExFat, 256);
    if (!exfat->ok()) {
        state.SkipWithError(("no exFAT mount here: " + exfat->skipReason().toStdString()).c_str());
        return nullptr;
    }
    std::unique_ptr<Folder>& folder = exfatFolders[count];
    if (!folder) {
        const QString base = exfat->path() + QStringLiteral("/n%1").arg(count);
        QDir().mkpath(base);
        folder = std::make_unique<Folder>(count, false, base, true);
    }
    return folder.get();
}

void BM_RenameOnExFat(benchmark::State& state)
{
    Folder* folder = ExFatFolder(static_cast<int>(state.range(0)), state);
    if (!folder)
        return;
    for (auto _ : state) {
        MainWindow& form = folder->upper ? *folder->toLower : *folder->toUpper;
        form.StartChanging();
        folder->upper = !folder->upper;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenameOnExFat_Floor(benchmark::State& state)
{
    Folder* folder = ExFatFolder(static_cast<int>(state.range(0)), state);
    if (!folder)
        return;
    for (auto _ : state)
        folder->FloorRenames(state);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_RenameOnExFat)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameOnExFat_Floor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameHalfMissing)->Arg(2000)->Arg(16000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameHalfMissing_Floor)->Arg(2000)->Arg(16000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameRun_Floor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameRun_PathFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameRun_CheckedFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameRunAgain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameRunAgain_Floor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpJournal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpJournalRead)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The run over 1,000,000 files in one folder, to see it grow linearly; it takes minutes to
    // set up, so only on request.
    if (qEnvironmentVariableIsSet("BENCH_RENAME_MILLION")) {
        benchmark::RegisterBenchmark("BM_RenameRun", BM_RenameRun)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_RenameRun_Floor", BM_RenameRun_Floor)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_UndoRun_Floor", BM_RenameRun_Floor)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UndoRun_PathFloor", BM_RenameRun_PathFloor)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_UndoRun_CheckedFloor", BM_RenameRun_CheckedFloor)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    return RunBenchmarks(argc, argv, [] {
        folders.clear();
        exfatFolders.clear();
        exfat.reset();
    });
}
