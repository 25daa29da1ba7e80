// How long intakes show their progress (a dropped tree, Add All File(s) In Folder) and how the
// counts read: digits grouped as the user's locale writes them.
#include "core/run/ConflictCheck.h"
#include "ui/ListView.h"
#include "ui/MarkedRows.h"
#include "window/MainWindow.h"
#include "window/PreviewMarks.h"
#include "window/WorkProgress.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <thread>

namespace {

// Restores the default locale on destruction.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

} // namespace

class IntakeProgress : public WindowTest {
protected:
    void SetUp() override
    {
        MakeForm();
        form->CaseOptions().setCurrentIndex(0);
    }

    // `folders` folders with one file each below tree/.
    QString Tree(int folders)
    {
        for (int d = 0; d < folders; ++d)
            files.write(QStringLiteral("tree/d%1/a.txt").arg(d, 3, 10, QChar(u'0')));
        return files(QStringLiteral("tree"));
    }

    // Drops paths on the file list as the platform delivers a drop.
    void DropOnList(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        QWidget* target = form->FileView().viewport();
        const QPoint at(20, 20);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }
};

TEST_F(IntakeProgress, ADroppedTreeThatLastsShowsACountWithStopWhichKeepsWhatWasListed)
{
    const QString tree = Tree(300);
    int timerTicks = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++timerTicks; });
    tick.start();

    bool stopped = false;
    bool modal = false;
    QString label;
    SlowWork slow(std::chrono::milliseconds(5), [&] {
        // A button pressed meanwhile starts nothing.
        form->LoadSamplesButton().click();
        if (QProgressDialog* dialog = VisibleProgress(); dialog && !stopped) {
            modal = dialog->windowModality() == Qt::WindowModal;
            label = dialog->labelText();
            dialog->cancel();
            stopped = true;
        }
    });
    DropOnList({tree});
    tick.stop();

    EXPECT_TRUE(stopped) << "no progress dialog during a drop of about two seconds";
    EXPECT_TRUE(modal);
    EXPECT_TRUE(label.startsWith(QStringLiteral("Adding the dropped files: ")) && label.endsWith(QStringLiteral(" files")))
        << label.toStdString();
    EXPECT_GT(timerTicks, 10) << "the event loop was not served during the drop";
    EXPECT_EQ(VisibleProgress(), nullptr);
    const QStringList listed = form->Files().Texts();
    EXPECT_GT(listed.size(), 0);
    EXPECT_LT(listed.size(), 300) << "Stop did not end the drop";
    // What was listed is a prefix of the tree in scan order, and the preview follows it.
    for (int i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i], files(QStringLiteral("tree/d%1/a.txt").arg(i, 3, 10, QChar(u'0'))));
    EXPECT_EQ(form->Preview().Count(), listed.size());
    EXPECT_TRUE(doubles.dialogs.transcript.empty());
}

TEST_F(IntakeProgress, AQuickDropShowsNoDialogAndListsEverything)
{
    const QString tree = Tree(20);
    const QString single = files.write(QStringLiteral("single.txt"));
    bool seen = false;
    SlowWork slow(std::chrono::milliseconds(0), [&] { seen = seen || VisibleProgress(); });
    DropOnList({single, tree});
    EXPECT_FALSE(seen);
    EXPECT_EQ(form->Files().Count(), 21);
    EXPECT_EQ(form->Files().Text(1), single);
}

// The dialog of Add All follows the whole intake: the search for folders, their listing with
// done / total, and the preview, each under its own label.
TEST_F(IntakeProgress, AddAllShowsEachPhaseOfTheIntakeUntilThePreviewIsBuilt)
{
    const QString tree = Tree(300);
    doubles.dialogs.inputAnswers = {QStringLiteral("txt")};
    doubles.dialogs.folderAnswers = {tree};
    QStringList labels;
    SlowWork slow(std::chrono::milliseconds(5), [&] {
        if (QProgressDialog* dialog = VisibleProgress(); dialog && !labels.contains(dialog->labelText()))
            labels << dialog->labelText();
    });
    // The last phase is shown before the preview is built, with Stop no longer offered.
    QString lastLabel;
    bool stopOffered = true;
    bool previewBuiltWhileShown = false;
    QObject::connect(&form->Preview(), &QAbstractItemModel::modelReset, [&] {
        if (QProgressDialog* dialog = VisibleProgress()) {
            lastLabel = dialog->labelText();
            if (auto* stop = dialog->findChild<QPushButton*>())
                stopOffered = stop->isEnabled();
            previewBuiltWhileShown = true;
        }
    });

    form->AddFolderButton().click();

    ASSERT_FALSE(labels.isEmpty()) << "no progress dialog during an intake of about two seconds";
    EXPECT_TRUE(labels.last().startsWith(QStringLiteral("Listing the folders: "))) << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.last().endsWith(QStringLiteral(" of 301"))) << labels.last().toStdString();
    EXPECT_TRUE(previewBuiltWhileShown);
    EXPECT_EQ(lastLabel, QStringLiteral("Building the preview of 300 files"));
    EXPECT_FALSE(stopOffered);
    EXPECT_EQ(form->Files().Count(), 300);
    EXPECT_EQ(form->Preview().Count(), 300);
    EXPECT_EQ(VisibleProgress(), nullptr);
    EXPECT_EQ(form->MousePointer(), Pointer::Default);
}

TEST(CountsText, DigitsAreGroupedAsTheLocaleWritesThem)
{
    ConflictReport report;
    report.marks.assign(101001, RowMark::Changes);
    report.changes = 100000;
    report.conflicts = 1000;
    report.unchanged = 1;
    const struct {
        QLocale locale;
        QString expected;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("100,000 change \u00b7 1,000 conflicts \u00b7 1 unchanged")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("100.000 change \u00b7 1.000 conflicts \u00b7 1 unchanged")},
        {QLocale(QLocale::French, QLocale::France), QStringLiteral("100\u202f000 change \u00b7 1\u202f000 conflicts \u00b7 1 unchanged")},
        // The C locale leaves digits ungrouped unless told; the counts group them all the same.
        {QLocale::c(), QStringLiteral("100,000 change \u00b7 1,000 conflicts \u00b7 1 unchanged")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountsLine(report, c.locale), c.expected) << c.locale.name().toStdString();
    EXPECT_EQ(CountsLine(ConflictReport{}, QLocale::c()), QString());
    report.conflicts = 1;
    EXPECT_EQ(CountsLine(report, QLocale::c()), QStringLiteral("100,000 change \u00b7 1 conflict \u00b7 1 unchanged"));
}

TEST_F(IntakeProgress, ThePreviewHeaderGroupsTheCountsOfAHundredThousandRows)
{
    DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Paths in a folder that does not exist: nothing on disk to look at, every row a change.
    for (int i = 0; i < 100000; ++i)
        form->Files().Add(files(QStringLiteral("absent/item %1.txt").arg(i)));
    form->RefreshPreview();
    QDeadlineTimer deadline(60000);
    while (!form->Marks().Settled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(form->Marks().Settled());
    EXPECT_EQ(form->Marks().Counts(), QStringLiteral("100,000 change"));
}
