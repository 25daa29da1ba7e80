// Peak memory of the real window through the long jobs of a large list: Add All File(s) In
// Folder over N files (50 a folder), Start Changing over all of them, then the undo of that run.
// Prints the process's peak resident size during each stage (the peak is reset between stages)
// and the journal's bytes per file. `bench_memory_window N` (default 1,000,000);
// `bench_memory_window N run` stops after the run (to profile one stage).

#include "PeakMemory.h"

#include "core/naming/CaseRules.h"
#include "core/journal/RenameJournal.h"
#include "window/MainWindow.h"
#include "support/Doubles.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace quillfern;

namespace {

// The peak from here on is the stage's own.
void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void Stage(const char* name, int files)
{
    std::printf("%-10s peak %7.1f MiB  (%d files)\n", name, double(PeakKiB()) / 1024.0, files);
    std::fflush(stdout);
    ResetPeak();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000000;

    QTemporaryDir tree;
    for (int i = 0; i < n; ++i) {
        const QString folder = tree.path() + QStringLiteral("/Folder %1").arg(i / 50, 5, 10, QChar(u'0'));
        if (i % 50 == 0)
            QDir().mkpath(folder);
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/Holiday Photo %1 of the Year.jpg").arg(i));
        ::close(::open(path.constData(), O_WRONLY | O_CREAT, 0644));
    }

    TestServices services;
    MainWindow form(services.services, tree.path());
    form.resize(900, 600);
    form.show();
    QApplication::processEvents();
    form.CaseOptions().addItem(CaseModes[0].optionText);
    form.CaseOptions().setCurrentIndex(0);
    Stage("start", 0);

    services.dialogs.inputAnswers = {QStringLiteral("*")};
    services.dialogs.folderAnswers = {tree.path()};
    form.AddFolder();
    QApplication::processEvents();
    Stage("add all", form.Files().Count());

    form.StartChanging();
    QApplication::processEvents();
    Stage("run", form.Files().Count());
    if (services.dialogs.MessageTexts() != QStringList{QStringLiteral("Done.")}) {
        std::printf("the run did not end in one \"Done.\" box\n");
        return 1;
    }
    services.dialogs.Clear();
    if (argc > 2 && qstrcmp(argv[2], "run") == 0)
        return 0;

    // The journal of the run, before the undo's own joins it.
    qint64 journal = 0;
    for (const QFileInfo& f : QDir(journal::Folder()).entryInfoList(QDir::Files))
        journal += f.size();

    form.UndoLastChange();
    QApplication::processEvents();
    Stage("undo", form.Files().Count());

    std::printf("journal    %.1f bytes a file\n", n > 0 ? double(journal) / n : 0.0);
    return 0;
}
