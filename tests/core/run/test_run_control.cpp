#include "app/CommandLine.h"
#include "core/ErrorTrap.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "ui/ListView.h"
#include "window/MainWindow.h"
#include "window/RunFailures.h"
#include "window/WindowThread.h"
#include "window/WorkProgress.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

QString BoxAt(int step, const QString& description)
{
    return ErrorBoxText(description, ErrorLocation::StartChanging, step);
}

QString Vanished()
{
    return PlatformError::FromErrno(ENOENT).description();
}

} // namespace

class RunControl : public WindowTest {
protected:
    MainWindow& Window()
    {
        if (!form)
            MakeForm();
        return *form;
    }

    // Writes `count` files and lists them under UPPER CASE.
    QStringList ListFiles(int count, const QString& folder = QStringLiteral("f"))
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << files.write(folder + QStringLiteral("/file%1.txt").arg(i, 4, 10, QChar(u'0')));
        MainWindow& f = Window();
        f.CaseOptions().setCurrentIndex(0);
        for (const QString& p : std::as_const(paths))
            f.Files().Add(p);
        f.RefreshPreview();
        return paths;
    }

    static QString Upper(const QString& path)
    {
        const qsizetype cut = path.lastIndexOf(u'/') + 1;
        return path.left(cut) + path.mid(cut).toUpper();
    }
};

TEST_F(RunControl, EachFailureBoxNamesItsFileAndTargetAndTheSummaryListsThemAfterDone)
{
    const QStringList paths = ListFiles(3);
    ASSERT_TRUE(QFile::remove(paths[0]));
    ASSERT_TRUE(QFile::remove(paths[2]));
    doubles.dialogs.Clear();

    Window().StartChangingButton().click();

    // The boxes read as they always have; the file and its target are behind the details.
    EXPECT_EQ(doubles.dialogs.MessageTexts(), (QStringList{BoxAt(116, Vanished()), BoxAt(116, Vanished()), QStringLiteral("Done.")}));
    const auto boxes = doubles.dialogs.ErrorBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].details, RunFailures::Details(paths[0], Upper(paths[0])));
    EXPECT_EQ(boxes[1].details, RunFailures::Details(paths[2], Upper(paths[2])));
    EXPECT_TRUE(boxes[0].details.contains(paths[0]));
    EXPECT_EQ(boxes[0].style, (BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}));
    // The way out is offered from the second failure on.
    EXPECT_FALSE(boxes[0].offeredQuiet);
    EXPECT_TRUE(boxes[1].offeredQuiet);

    // The summary comes after "Done.", once.
    ASSERT_EQ(doubles.dialogs.transcript.back().kind, DialogRecord::Kind::RunSummary);
    const auto summaries = doubles.dialogs.Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].text, QStringLiteral("1 renamed, 2 failed"));
    EXPECT_EQ(summaries[0].details.split(u'\n'),
        (QStringList{RunFailures::SummaryLine({paths[0], Upper(paths[0]), Vanished()}),
            RunFailures::SummaryLine({paths[2], Upper(paths[2]), Vanished()})}));
    EXPECT_TRUE(QFile::exists(Upper(paths[1])));
    EXPECT_EQ(Window().MousePointer(), Pointer::Default);
}

TEST_F(RunControl, ARunWithoutFailuresShowsNoSummary)
{
    const QStringList paths = ListFiles(3);
    doubles.dialogs.Clear();
    Window().StartChanging();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("Done.")});
    EXPECT_TRUE(doubles.dialogs.Summaries().empty());
}

TEST_F(RunControl, ThousandFailingEntriesTickedOnTheSecondBoxShowTwoBoxesThenOneSummary)
{
    const QStringList paths = ListFiles(1000, QStringLiteral("moved"));
    // The folder is moved after listing: every entry fails.
    ASSERT_TRUE(QDir().rename(files(QStringLiteral("moved")), files(QStringLiteral("elsewhere"))));
    doubles.dialogs.Clear();
    doubles.dialogs.quietAnswers = {true};

    Window().StartChangingButton().click();

    const auto boxes = doubles.dialogs.ErrorBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].tickedQuiet);
    EXPECT_EQ(doubles.dialogs.MessageTexts().back(), QStringLiteral("Done."));
    const auto summaries = doubles.dialogs.Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].text, QStringLiteral("0 renamed, 1000 failed"));
    const QStringList lines = summaries[0].details.split(u'\n');
    ASSERT_EQ(lines.size(), 1000);
    for (int i : {0, 1, 2, 500, 999})
        EXPECT_TRUE(lines[i].startsWith(paths[i] + u' ')) << lines[i].toStdString();
    EXPECT_EQ(QDir(files(QStringLiteral("elsewhere"))).entryList(QDir::Files).size(), 1000);
}

TEST_F(RunControl, AQuickRunShowsNoProgressDialog)
{
    ListFiles(50);
    bool seen = false;
    SlowWork slow(std::chrono::milliseconds(0), [&] { seen = seen || VisibleProgress(); });
    Window().StartChanging();
    EXPECT_FALSE(seen);
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("Done.")});
}

namespace {
// What the rename seam saw of the progress dialog.
struct Watch {
    static inline int begun = 0;
    static inline int checked = 0;
    static inline QStringList wrong;
    static void Look()
    {
        ++Watch::begun;
        QProgressDialog* dialog = VisibleProgress();
        if (!dialog || dialog->wasCanceled())
            return;
        const QString text = dialog->labelText();
        const qsizetype of = text.indexOf(QStringLiteral(" of "));
        const qsizetype colon = text.lastIndexOf(QStringLiteral(": "), of);
        const QString done = of > 0 && colon >= 0 ? text.mid(colon + 2, of - colon - 2) : text;
        // The label is set as a file begins, at most every so often: never ahead of what is done.
        bool number = false;
        if (done.toInt(&number) > Watch::begun - 1 || !number)
            Watch::wrong << QStringLiteral("%1 while renaming file %2").arg(text).arg(Watch::begun);
        if (++Watch::checked == 20)
            dialog->cancel();
    }
};
} // namespace

// The count tells the files finished, not the one begun: while the k-th file is being renamed
// the dialog says at most k - 1 of them are done ("1 of 400" before anything is done is wrong).
TEST_F(RunControl, TheCountShowsTheFilesDoneNotTheOneBegun)
{
    ListFiles(400);
    Watch::begun = Watch::checked = 0;
    Watch::wrong.clear();
    // Slow in each rename too, where a slow disk is: a run side by side is not held back by its steps.
    NarrowFs::beforeRenameForTest = [](const QByteArray&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        OnWindowThread(Watch::Look);
    };
    SlowWork slow(std::chrono::milliseconds(5), [] {});
    doubles.dialogs.Clear();
    Window().StartChangingButton().click();
    NarrowFs::beforeRenameForTest = nullptr;
    EXPECT_GT(Watch::checked, 0) << "no progress dialog during a run of about two seconds";
    EXPECT_TRUE(Watch::wrong.isEmpty()) << Watch::wrong.mid(0, 3).join(u'\n').toStdString();
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("Done.")});
}

TEST_F(RunControl, ASlowRunShowsProgressKeepsTheWindowServedAndStopsAfterTheCurrentFile)
{
    const QStringList paths = ListFiles(400);
    int timerTicks = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++timerTicks; });
    tick.start();

    int runsStarted = 0;
    doubles.dialogs.onMsgBox = [&](const DialogRecord& r) { runsStarted += r.text == QStringLiteral("Done."); };
    bool dialogWasModal = false;
    QString stopText;
    bool stopped = false;
    // Slow where a slow disk is: in each rename, which runs beside the window's steps when the run
    // goes side by side.
    NarrowFs::beforeRenameForTest = [](const QByteArray&) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    SlowWork slow(std::chrono::milliseconds(5), [&] {
        // A second press while the run is under way starts nothing.
        Window().StartChangingButton().click();
        if (QProgressDialog* dialog = VisibleProgress(); dialog && !stopped) {
            dialogWasModal = dialog->windowModality() == Qt::WindowModal;
            if (auto* button = dialog->findChild<QPushButton*>())
                stopText = button->text();
            dialog->cancel();
            stopped = true;
        }
    });
    doubles.dialogs.Clear();
    Window().StartChangingButton().click();
    tick.stop();
    NarrowFs::beforeRenameForTest = nullptr;

    EXPECT_TRUE(stopped) << "no progress dialog during a run of about two seconds";
    EXPECT_TRUE(dialogWasModal);
    EXPECT_EQ(stopText, QStringLiteral("Stop"));
    EXPECT_GT(timerTicks, 10) << "the event loop was not served during the run";
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("Done.")});
    EXPECT_EQ(runsStarted, 1);
    EXPECT_EQ(VisibleProgress(), nullptr);

    // Every file is under its old or its new name; the renamed ones are a prefix of the list.
    int renamed = 0;
    for (int i = 0; i < paths.size(); ++i) {
        const QString dir = QFileInfo(paths[i]).path();
        const QStringList names = QDir(dir).entryList({QFileInfo(paths[i]).fileName()}, QDir::Files);
        ASSERT_EQ(names.size(), 1) << paths[i].toStdString();
        const bool isNew = names[0] == QFileInfo(Upper(paths[i])).fileName();
        if (isNew) {
            EXPECT_EQ(renamed, i) << "renamed out of order";
            ++renamed;
        }
    }
    EXPECT_GT(renamed, 0);
    EXPECT_LT(renamed, paths.size()) << "Stop did not end the run";
    EXPECT_EQ(Window().MousePointer(), Pointer::Default);
}

TEST_F(RunControl, ASlowFolderIntakeShowsProgressAndStopKeepsWhatWasListed)
{
    for (int d = 0; d < 300; ++d)
        files.write(QStringLiteral("tree/d%1/a.txt").arg(d, 3, 10, QChar(u'0')));
    MainWindow& f = Window();
    f.CaseOptions().setCurrentIndex(0);
    doubles.dialogs.inputAnswers = {QStringLiteral("txt")};
    doubles.dialogs.folderAnswers = {files(QStringLiteral("tree"))};
    bool stopped = false;
    // Slow where a slow disk is: in each rename, which runs beside the window's steps when the run
    // goes side by side.
    NarrowFs::beforeRenameForTest = [](const QByteArray&) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    SlowWork slow(std::chrono::milliseconds(5), [&] {
        if (QProgressDialog* dialog = VisibleProgress(); dialog && !stopped) {
            dialog->cancel();
            stopped = true;
        }
    });

    f.AddFolderButton().click();

    EXPECT_TRUE(stopped);
    EXPECT_GT(f.Files().Count(), 0);
    EXPECT_LT(f.Files().Count(), 300);
    EXPECT_EQ(f.Preview().Count(), f.Files().Count());
    EXPECT_EQ(f.MousePointer(), Pointer::Default);
    EXPECT_EQ(VisibleProgress(), nullptr);
    EXPECT_TRUE(doubles.dialogs.MessageBoxes().empty());
}

TEST_F(RunControl, PathsFromTheCommandLineJoinTheListAsADropOfThemWould)
{
    files.write(QStringLiteral("given/one.txt"));
    files.write(QStringLiteral("given/sub/two.doc"));
    files.write(QStringLiteral("given/sub/deeper/three.txt"));
    const QString loose = files.write(QStringLiteral("loose.TXT"));

    // As the program starts with "quillfern given loose.TXT" in the temporary folder.
    const CommandLine request = ParseCommandLine({QStringLiteral("given"), QStringLiteral("loose.TXT")}, files.path());
    ASSERT_EQ(request.mode, CommandLine::Mode::Window);
    MainWindow& f = MakeForm(true);
    f.DropFiles(request.paths);
    const QStringList fromCommandLine = f.Files().Texts();
    EXPECT_EQ(f.Preview().Count(), f.Files().Count());
    EXPECT_TRUE(fromCommandLine.contains(loose));
    EXPECT_TRUE(fromCommandLine.contains(files(QStringLiteral("given/sub/deeper/three.txt"))));

    // The same paths dropped on the list by hand.
    f.Files().Clear();
    f.RefreshPreview();
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(files(QStringLiteral("given"))), QUrl::fromLocalFile(loose)});
    QWidget* target = f.FileView().viewport();
    const QPointF at(10, 10);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);

    EXPECT_EQ(f.Files().Texts(), fromCommandLine);
    EXPECT_EQ(f.Preview().Count(), f.Files().Count());
}
