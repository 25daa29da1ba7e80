// The preview refresh at scale, with both lists inside a shown window.
//
//   BM_RefreshPreview/N        RefreshPreview over N entries, plus the event-loop run that
//                              lets the views take the rows
//   BM_RefreshPreview_Floor/N  the same conversions copied into one buffer allocated beforehand
//   BM_ConvertName/<mode>      one name part converted, per mode (0 upper ... 3 sentence)
//   BM_ConvertName_Floor/<mode> Qt's own whole-text case mapping of the same names

#include "BenchPaths.h"
#include "BenchMain.h"

#include "core/naming/CaseRules.h"
#include "core/naming/Preview.h"
#include "ui/ListView.h"
#include "window/PreviewMarks.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

using namespace quillfern;

namespace {

const QString& Option() { return CaseModes[0].optionText; }

struct Window {
    QWidget widget;
    ListView* files;
    ListView* preview;

    explicit Window(const std::vector<QString>& paths)
    {
        auto* layout = new QHBoxLayout(&widget);
        files = new ListView(&widget);
        preview = new ListView(files->Items(), FileList::kNewPath, &widget);
        layout->addWidget(files);
        layout->addWidget(preview);
        files->AddColumnHeader(QStringLiteral("File(s)"));
        preview->AddColumnHeader(QStringLiteral("Preview"));
        widget.resize(1000, 400);
        widget.show();
        for (const QString& p : paths)
            files->Items().Add(p);
        QApplication::processEvents();
    }
};

void BM_RefreshPreview(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Window window(benchpaths::Paths(n));
    for (auto _ : state) {
        RefreshPreview(window.files->Items(), Option());
        QApplication::processEvents();
    }
    if (window.preview->model()->rowCount() != n)
        state.SkipWithError("the view did not take every row");
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_RefreshPreview_Floor(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<QString> paths = benchpaths::Paths(n);
    const CaseMode mode = *CaseModeFromOption(Option());
    // Every row's text goes into one buffer, and its end into a second, both allocated and
    // touched before the timing: the floor pays for the conversions, not for the allocator.
    std::size_t chars = 0;
    for (const QString& p : paths)
        chars += static_cast<std::size_t>(p.size());
    std::vector<char16_t> text(chars);
    std::vector<std::size_t> ends(paths.size());
    for (auto _ : state) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const QString& p = paths[i];
            const QString folder = GetFolderPart(p);
            const QString name = ConvertName(GetNamePart(p), mode);
            std::memcpy(text.data() + at, folder.utf16(), static_cast<std::size_t>(folder.size()) * 2);
            at += static_cast<std::size_t>(folder.size());
            std::memcpy(text.data() + at, name.utf16(), static_cast<std::size_t>(name.size()) * 2);
            at += static_cast<std::size_t>(name.size());
            ends[i] = at;
        }
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(ends.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same with the conflict marks on: each refresh schedules the check, which snapshots the
// list and runs in a worker thread while the loop goes on.
void BM_RefreshPreviewMarked(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Window window(benchpaths::Paths(n));
    PreviewMarks marks(window.files->Items(), *window.files, *window.preview);
    for (auto _ : state) {
        RefreshPreview(window.files->Items(), Option());
        QApplication::processEvents();
    }
    if (window.preview->model()->rowCount() != n)
        state.SkipWithError("the view did not take every row");
    state.SetItemsProcessed(state.iterations() * n);
}

std::vector<QString> Names()
{
    std::vector<QString> names;
    for (const QString& p : benchpaths::Paths(10000))
        names.push_back(GetNamePart(p));
    return names;
}

void BM_ConvertName(benchmark::State& state)
{
    const std::vector<QString> names = Names();
    const auto mode = static_cast<CaseMode>(state.range(0));
    for (auto _ : state) {
        for (const QString& name : names)
            benchmark::DoNotOptimize(ConvertName(name, mode));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void BM_ConvertName_Floor(benchmark::State& state)
{
    const std::vector<QString> names = Names();
    const bool upper = static_cast<CaseMode>(state.range(0)) == CaseMode::UpperCase;
    for (auto _ : state) {
        for (const QString& name : names)
            benchmark::DoNotOptimize(upper ? name.toUpper() : name.toLower());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

} // namespace

BENCHMARK(BM_RefreshPreview)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshPreview_Floor)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshPreviewMarked)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertName)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertName_Floor)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // With the marks on, the refresh has the same floor.
    benchmark::RegisterBenchmark("BM_RefreshPreviewMarked_Floor", BM_RefreshPreview_Floor)
        ->Arg(100000)
        ->Arg(1000000)
        ->Unit(benchmark::kMillisecond);
    return RunBenchmarks(argc, argv);
}
