// The work around a run, at 100,000 files in 2,000 folders.
//
//   BM_ConflictCheck/N        the conflict marks of N entries (every name changing), folders
//                             listed from disk
//   BM_ConflictCheck_Floor/N  listing each of their folders once with readdir(3)
//   BM_LongestGap_Run/N       Start Changing over N files in the real window; the counter
//                             gap_ms is the longest time the event loop went unserved
//   BM_LongestGap_AddAll/N    Add All File(s) In Folder over the same tree; gap_ms as above

#include "BenchMain.h"

#include "core/naming/CaseRules.h"
#include "core/fs/CodePage.h"
#include "core/run/ConflictCheck.h"
#include "core/fs/NarrowFs.h"
#include "window/MainWindow.h"
#include "support/Doubles.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace quillfern;

namespace {

constexpr int FoldersInTree = 2000;

struct Tree {
    explicit Tree(int count)
    {
        for (int d = 0; d < FoldersInTree; ++d) {
            // Folder names are zero-padded to four digits, so folder 7 is "folder 0007" and the
            // folders sort in creation order.
            folders << dir.path() + QStringLiteral("/folder %1").arg(d, 4, 10, QChar(u'0'));
            QDir().mkpath(folders.back());
        }
        // File i goes into folder i % 2000, so 100,000 files give 50 in each folder.
        for (int i = 0; i < count; ++i) {
            const QString folder = folders[i % FoldersInTree];
            // For i = 42 the source is "holiday photo 000042.jpg" and the target "HOLIDAY PHOTO
            // 000042.JPG", in the same folder, so every entry's name changes.
            const QString name = QStringLiteral("holiday photo %1.jpg").arg(i, 6, 10, QChar(u'0'));
            sources << folder + u'/' + name;
            targets << folder + u'/' + name.toUpper();
            // Only an empty file is made, through the encoded path; its contents play no part in
            // any benchmark.
            const int fd = ::open(QFile::encodeName(sources.back()).constData(), O_WRONLY | O_CREAT, 0644);
            ::close(fd);
        }
    }
    QTemporaryDir dir;
    QStringList folders;
    QStringList sources;
    QStringList targets;
};

// The tree is shared by every benchmark, so the files are laid out once for a given count rather
// than once per benchmark.
std::unique_ptr<Tree> tree;

Tree& TreeOf(int count)
{
    // The tree is rebuilt only when the requested count differs from the one already on disk.
    if (!tree || tree->sources.size() != count)
        tree = std::make_unique<Tree>(count);
    return *tree;
}

void BM_ConflictCheck(benchmark::State& state)
{
    Tree& t = TreeOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ConflictReport report = CheckConflicts(t.sources, t.targets, NarrowFs::Host().codePage());
        // Each of the N entries changes case, so any other count of changes marks the run as
        // failed.
        if (report.changes != t.sources.size())
            state.SkipWithError("unexpected marks");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ConflictCheck_Floor(benchmark::State& state)
{
    Tree& t = TreeOf(static_cast<int>(state.range(0)));
    // Paths are encoded before the timed loop, so only opendir and readdir are measured.
    std::vector<QByteArray> folders;
    for (const QString& f : std::as_const(t.folders))
        folders.push_back(QFile::encodeName(f));
    for (auto _ : state) {
        long long names = 0;
        for (const QByteArray& f : folders) {
            DIR* d = ::opendir(f.constData());
            while (const dirent* e = ::readdir(d))
                names += e->d_name[0] != '.';
            ::closedir(d);
        }
        benchmark::DoNotOptimize(names);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The longest time between two passes through the event loop while `action` runs.
double LongestGapMs(const std::function<void()>& action)
{
    QElapsedTimer sinceLast;
    qint64 longest = 0;
    QTimer tick;
    // A zero-interval timer fires on each pass through the event loop, so the time between two
    // firings is how long the loop went unserved.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceLast.nsecsElapsed());
        sinceLast.restart();
    });
    tick.start();
    sinceLast.start();
    action();
    // The stretch from the last tick to the end of the action counts too; if the action never
    // returns to the loop, its whole run is the gap.
    longest = std::max(longest, sinceLast.nsecsElapsed());
    return static_cast<double>(longest) / 1e6;
}

void BM_LongestGap_Run(benchmark::State& state)
{
    Tree& t = TreeOf(static_cast<int>(state.range(0)));
    TestServices services;
    MainWindow form(services.services, t.dir.path());
    // A case mode is added and selected so that StartChanging has a mode to apply.
    form.CaseOptions().addItem(CaseModes[0].optionText);
    form.CaseOptions().setCurrentIndex(0);
    bool renamed = false;
    double gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // After the first round the files carry their upper-case names and must be renamed back,
        // or there would be nothing left to change.
        if (renamed) {
            // Back to the old names for the next round, outside the measurement.
            for (int i = 0; i < t.targets.size(); ++i)
                ::rename(QFile::encodeName(t.targets[i]).constData(), QFile::encodeName(t.sources[i]).constData());
        }
        form.Files().Clear();
        for (const QString& p : std::as_const(t.sources))
            form.Files().Add(p);
        // The list and preview are rebuilt while timing is paused, so only StartChanging is
        // measured.
        form.RefreshPreview();
        state.ResumeTiming();
        // The counter keeps the worst gap of all rounds, not the gap of the last round.
        gap = std::max(gap, LongestGapMs([&] { form.StartChanging(); }));
        renamed = true;
    }
    state.counters["gap_ms"] = gap;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LongestGap_AddAll(benchmark::State& state)
{
    Tree& t = TreeOf(static_cast<int>(state.range(0)));
    TestServices services;
    MainWindow form(services.services, t.dir.path());
    form.CaseOptions().addItem(CaseModes[0].optionText);
    form.CaseOptions().setCurrentIndex(0);
    double gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        form.Files().Clear();
        // The queued answers give AddFolder's prompts the pattern "*" and the tree's root.
        services.dialogs.inputAnswers = {QStringLiteral("*")};
        services.dialogs.folderAnswers = {t.dir.path()};
        state.ResumeTiming();
        gap = std::max(gap, LongestGapMs([&] { form.AddFolder(); }));
        // Listing more than N files is accepted; only fewer counts as a failure.
        if (form.Files().Count() < t.sources.size())
            state.SkipWithError("not every file was listed");
    }
    state.counters["gap_ms"] = gap;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ConflictCheck)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConflictCheck_Floor)->Arg(100000)->Unit(benchmark::kMillisecond);
// Three rounds are fixed because each round renames all 100,000 files.
BENCHMARK(BM_LongestGap_Run)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongestGap_AddAll)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The callback frees the shared tree, and its temporary folder with it.
    return RunBenchmarks(argc, argv, [] { tree.reset(); });
}
