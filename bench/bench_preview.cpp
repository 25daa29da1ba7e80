// The preview refresh at scale, with both lists inside a shown window.
//
//   BM_RefreshPreview/N        RefreshPreview over N entries, plus the event-loop run that
//                              lets the views take the rows
//   BM_RefreshPreview_Floor/N  the same conversions into a plain std::vector<QString>
//   BM_ConvertName/<mode>      one name part converted, per mode (0 upper ... 3 sentence)
//   BM_ConvertName_Floor/<mode> Qt's own whole-text case mapping of the same names

#include "BenchPaths.h"
#include "BenchMain.h"

#include "core/CaseRules.h"
#include "core/Preview.h"
#include "ui/ListView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillfern;

namespace {

const QString& Option() { return CaseOptionTexts[0]; }

struct Window {
    QWidget widget;
    ListView* files;
    ListView* preview;

    explicit Window(const std::vector<QString>& paths)
    {
        auto* layout = new QHBoxLayout(&widget);
        files = new ListView(&widget);
        preview = new ListView(&widget);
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
        RefreshPreview(window.files->Items(), window.preview->Items(), Option());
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
    for (auto _ : state) {
        std::vector<QString> rows;
        rows.reserve(paths.size());
        for (const QString& p : paths)
            rows.push_back(GetFolderPart(p) + ConvertName(GetNamePart(p), mode));
        benchmark::DoNotOptimize(rows.data());
    }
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

BENCHMARK(BM_RefreshPreview)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshPreview_Floor)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertName)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertName_Floor)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv);
}
