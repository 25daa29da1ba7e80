// Case-insensitive lookup of stale paths in one large folder, next to plain exact lstat(2) calls.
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

// A second "Start Changing": every stale path renamed to the name the file already has.
void BM_RenameAgain(benchmark::State& state)
{
    const Folder& folder = FolderOf(int(state.range(0)));
    NarrowFs fs(CodePage::Windows(1252));
    for (auto _ : state) {
        for (size_t i = 0; i < folder.stale.size(); ++i)
            fs.Rename(folder.stale[i], folder.exact[i]);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenameAgain_Floor(benchmark::State& state)
{
    const Folder& folder = FolderOf(int(state.range(0)));
    for (auto _ : state) {
        for (const QByteArray& path : folder.exactBytes)
            benchmark::DoNotOptimize(::rename(path.constData(), path.constData()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ResolveStale)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveStale_Floor)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameAgain)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenameAgain_Floor)->Arg(100'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
