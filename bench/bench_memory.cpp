// Peak memory of a full window's worth of lists: 1,000,000 entries of ~60-character paths in
// the file list and their preview rows, both inside shown views. Prints the process's peak
// resident size and the characters both views show (one byte each in plain form), so the peak
// can be read against the data; measure from outside with /usr/bin/time -v as well.
// `bench_memory N` does the same with N entries.

#include "BenchPaths.h"
#include "PeakMemory.h"

#include "core/naming/CaseRules.h"
#include "core/naming/Preview.h"
#include "ui/ListView.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QWidget>

#include <cstdio>

using namespace quillfern;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;

    QWidget widget;
    auto* layout = new QHBoxLayout(&widget);
    auto* files = new ListView(&widget);
    auto* preview = new ListView(files->Items(), FileList::kNewPath, &widget);
    layout->addWidget(files);
    layout->addWidget(preview);
    files->AddColumnHeader(QStringLiteral("File(s)"));
    preview->AddColumnHeader(QStringLiteral("Preview"));
    widget.resize(1000, 400);
    widget.show();
    QApplication::processEvents();

    // The paths arrive one at a time, as from a folder scan; none is kept outside the list.
    benchpaths::PathSource source;
    for (int i = 0; i < n; ++i)
        files->Items().Add(source.Next());
    QApplication::processEvents();
    RefreshPreview(files->Items(), CaseModes[2].optionText);
    QApplication::processEvents();
    files->EnsureVisible(n);
    preview->EnsureVisible(n);
    QApplication::processEvents();

    const long peak = PeakKiB();
    long long chars = 0;
    for (const ListView* view : {files, preview}) {
        for (int i = 1; i <= view->Shown().Count(); ++i)
            chars += view->Shown().Text(i).size();
    }
    std::printf("{\"entries\": %d, \"preview_rows\": %d, \"peak_kib\": %ld, \"text_kib\": %lld, \"peak_per_text\": %.2f}\n",
        files->Shown().Count(), preview->Shown().Count(), peak, chars / 1024,
        chars > 0 ? static_cast<double>(peak) * 1024.0 / static_cast<double>(chars) : 0.0);
    return files->Shown().Count() == n && preview->Shown().Count() == n ? 0 : 1;
}
