// Case-insensitive lookup of stale paths in one large folder, next to plain exact lstat(2) calls
// (a second run over a stale list, renames included, is bench_rename's BM_RenameRunAgain).
//
//   BM_RenameInterleaved/F   a batch of renames over 20,000 files in F folders, listed so that
//                            each file is in another folder than the one before; its floor
//                            (_FolderOrderFloor) is the same batch listed folder by folder: any
//                            order of the list should cost about what folder order costs
#include "core/fs/CodePage.h"
#include "core/fs/NarrowFs.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

using namespace quillfern;

namespace {

// One folder of `count` files named "Holiday Photo 123.JPG", with the paths as the file list
// holds them after a run has changed their case ("holiday photo 123.jpg").
struct Folder {
    QTemporaryDir dir;
    std::vector<QString> stale;
    std::vector<QString> exact;
    std::vector<QByteArray> exactBytes;
};

const Folder& FolderOf(int count)
{
    static std::map<int, std::unique_ptr<Folder>> folders;
    auto& slot = folders[count];
    if (!slot) {
        slot = std::make_unique<Folder>();
        const QString base = slot->dir.path() + QStringLiteral("/Album/");
        ::mkdir(QFile::encodeName(base).constData(), 0755);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Holiday Photo %1.JPG").arg(i);
            const QByteArray bytes = QFile::encodeName(base + name);
            const int fd = ::open(bytes.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                std::abort();
            ::close(fd);
            slot->exact.push_back(base + name);
            slot->exactBytes.push_back(bytes);
            slot->stale.push_back(base + name.toLower());
        }
    }
    return *slot;
}

void BM_ResolveStale(benchmark::State& state)
{
    const Folder& folder = FolderOf(int(state.range(0)));
    NarrowFs fs(CodePage::Windows(1252));
    for (auto _ : state) {
        for (const QString& path : folder.stale)
            benchmark::DoNotOptimize(fs.Resolve(path));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ResolveStale_Floor(benchmark::State& state)
{
    const Folder& folder = FolderOf(int(state.range(0)));
    struct stat st;
    for (auto _ : state) {
        for (const QByteArray& path : folder.exactBytes)
            benchmark::DoNotOptimize(::lstat(path.constData(), &st));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// 20,000 files spread over `folders` folders; each pass renames every one to the other case,
// in folder order or round the folders in turn.
struct Spread {
    QTemporaryDir dir;
    std::vector<QString> lower, upper; // in folder order
    int folderCount = 0;
    bool inUpperCase = false; // the case the files have now
};

Spread& SpreadOf(int folders)
{
    static std::map<int, std::unique_ptr<Spread>> spreads;
    auto& slot = spreads[folders];
    if (!slot) {
        slot = std::make_unique<Spread>();
        slot->folderCount = folders;
        const int each = 20'000 / folders;
        for (int f = 0; f < folders; ++f) {
            const QString folder = slot->dir.path() + QStringLiteral("/Folder %1").arg(f);
            mkdir(QFile::encodeName(folder).constData(), 0755);
            for (int i = 0; i < each; ++i) {
                const QString name = QStringLiteral("/holiday photo %1.jpg").arg(i);
                slot->lower.push_back(folder + name);
                slot->upper.push_back(folder + name.toUpper());
                const int fd = ::open(QFile::encodeName(slot->lower.back()).constData(), O_CREAT | O_WRONLY, 0644);
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }
    return *slot;
}

void RenameSpread(benchmark::State& state, bool interleaved)
{
    Spread& spread = SpreadOf(int(state.range(0)));
    NarrowFs fs(CodePage::Host());
    const size_t folders = size_t(spread.folderCount);
    const size_t each = spread.lower.size() / folders;
    for (auto _ : state) {
        const auto& from = spread.inUpperCase ? spread.upper : spread.lower;
        const auto& to = spread.inUpperCase ? spread.lower : spread.upper;
        NarrowFs::Batch batch(fs, qsizetype(from.size()));
        for (size_t k = 0; k < from.size(); ++k) {
            // Round the folders: the k-th rename takes file k / folders of folder k % folders.
            const size_t i = interleaved ? (k % folders) * each + k / folders : k;
            fs.Rename(from[i], to[i]);
        }
        spread.inUpperCase = !spread.inUpperCase;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(spread.lower.size()));
}

void BM_RenameInterleaved(benchmark::State& state)
{
    RenameSpread(state, true);
}

void BM_RenameInterleaved_FolderOrderFloor(benchmark::State& state)
{
    RenameSpread(state, false);
}

} // namespace

BENCHMARK(BM_RenameInterleaved)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameInterleaved_FolderOrderFloor)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveStale)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveStale_Floor)->Arg(100'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
