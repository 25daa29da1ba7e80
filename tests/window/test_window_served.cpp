#include "core/ErrorTrap.h"
#include "core/EventLoop.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "ui/ListView.h"
#include "window/Locations.h"
#include "window/MainWindow.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <memory>

// Long work (the run, undo, redo, Add All, a drop) runs off the window's thread: held between
// two of its units, the work waits while the window's thread runs a call queued there, and
// meanwhile nothing can start a second action.
namespace {

bool OnTheWindowThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A seam in the work: at its second unit the work queues a call on the window's thread and waits
// until the call has run. A window whose thread is not served never runs it; the wait only
// bounds the hang of such a window.
class HeldWork {
public:
    explicit HeldWork(std::function<void()> onWindow) : onWindow_(std::move(onWindow)) {}

    void AtUnit()
    {
        if (OnTheWindowThread()) {
            onWindowThread_ = true;
            return;
        }
        if (++units_ != 2)
            return;
        auto ran = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, ran] {
                onWindow_();
                ran->release();
            },
            Qt::QueuedConnection);
        released_ = ran->tryAcquire(1, 120000);
    }

    bool RanOnTheWindowThreadMeanwhile() const { return released_; }
    bool WorkRanOnTheWindowThread() const { return onWindowThread_; }
    int Units() const { return units_; }

private:
    std::function<void()> onWindow_;
    std::atomic<int> units_ = 0;
    std::atomic<bool> onWindowThread_ = false;
    std::atomic<bool> released_ = false;
};

} // namespace

class WindowServed : public WindowTest {
protected:
    void SetUp() override
    {
        NarrowFs::Host().ResetForTest();
        MakeForm();
        form->CaseOptions().setCurrentIndex(0);
    }
    void TearDown() override
    {
        NarrowFs::beforeRenameForTest = nullptr;
        SetYieldHook({});
        NarrowFs::Host().ResetForTest();
    }

    QStringList WriteFiles(int count, const QString& folder = QStringLiteral("f"))
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << files.write(folder + QStringLiteral("/file%1.txt").arg(i));
        return paths;
    }

    void List(const QStringList& paths)
    {
        form->Files().Clear();
        for (const QString& p : paths)
            form->Files().Add(p);
        form->RefreshPreview();
    }

    static QString Upper(const QString& path)
    {
        const qsizetype cut = path.lastIndexOf(u'/') + 1;
        return path.left(cut) + path.mid(cut).toUpper();
    }

    // What the window's thread checks while the work is held: every control that starts an action
    // is held, and a press of each, a key and a drop start nothing. A scan leaves Clear List, which
    // keeps the entries while busy; work that reads the lists holds it too.
    void CheckNothingCanStart(bool scan)
    {
        held.checked = true;
        for (QWidget* control : std::initializer_list<QWidget*>{&form->StartChangingButton(), &form->AddFolderButton(),
                 &form->AddFilesButton(), &form->LoadSamplesButton(), &form->CaseOptions(), &form->ScopeOptions()})
            held.enabled += control->isEnabled();
        held.enabled += form->ClearListButton().isEnabled() != scan;
        held.enabled += form->UndoAction().isEnabled() + form->RedoAction().isEnabled();
        held.enabled += form->FileView().acceptDrops();
        const std::size_t before = doubles.dialogs.transcript.size();
        const int rows = form->Files().Count();
        form->StartChangingButton().click();
        form->AddFolderButton().click();
        if (!scan)
            form->ClearListButton().click();
        form->FileView().setFocus();
        QTest::keyClick(&form->FileView(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&form->FileView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        held.started += doubles.dialogs.transcript.size() != before || form->Files().Count() != rows;
    }

    struct {
        bool checked = false;
        int enabled = 0;
        int started = 0;
    } held;
};

TEST_F(WindowServed, TheWindowsThreadRunsQueuedCallsWhileTheWorkIsHeldAndNoSecondActionStarts)
{
    const QStringList paths = WriteFiles(5);
    for (int d = 0; d < 5; ++d)
        files.write(QStringLiteral("tree/d%1/a.txt").arg(d));

    const struct {
        const char* name;
        bool rename; // held between two renames, else between two yields of a scan
        std::function<void()> act;
        std::function<void()> expect;
    } works[] = {
        {"run", true, [&] { List(paths); form->StartChanging(); },
            [&] {
                for (const QString& p : paths)
                    EXPECT_TRUE(QFile::exists(Upper(p))) << p.toStdString();
                EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("Done.")});
            }},
        {"undo", true, [&] { form->UndoLastChange(); },
            [&] {
                for (const QString& p : paths)
                    EXPECT_TRUE(QDir(files(QStringLiteral("f"))).entryList().contains(p.mid(p.lastIndexOf(u'/') + 1)));
            }},
        {"redo", true, [&] { form->RedoLastChange(); },
            [&] {
                for (const QString& p : paths)
                    EXPECT_TRUE(QDir(files(QStringLiteral("f"))).entryList().contains(Upper(p).mid(p.lastIndexOf(u'/') + 1)));
            }},
        {"Add All", false,
            [&] {
                form->Files().Clear();
                doubles.dialogs.inputAnswers = {QStringLiteral("txt")};
                doubles.dialogs.folderAnswers = {files(QStringLiteral("tree"))};
                form->AddFolder();
            },
            [&] {
                EXPECT_EQ(form->Files().Count(), 5);
                EXPECT_EQ(form->Preview().Count(), 5);
            }},
        {"drop", false,
            [&] {
                form->Files().Clear();
                form->DropFiles({files(QStringLiteral("tree"))});
            },
            [&] {
                EXPECT_EQ(form->Files().Count(), 5);
                EXPECT_EQ(form->Preview().Count(), 5);
            }},
    };
    for (const auto& work : works) {
        SCOPED_TRACE(work.name);
        held = {};
        doubles.dialogs.Clear();
        HeldWork seam([this, scan = !work.rename] { CheckNothingCanStart(scan); });
        static HeldWork* renames;
        renames = &seam;
        if (work.rename)
            NarrowFs::beforeRenameForTest = [](const QByteArray&) { renames->AtUnit(); };
        else
            SetYieldHook([&seam] { seam.AtUnit(); });
        work.act();
        NarrowFs::beforeRenameForTest = nullptr;
        SetYieldHook({});

        EXPECT_FALSE(seam.WorkRanOnTheWindowThread());
        ASSERT_GE(seam.Units(), 2);
        EXPECT_TRUE(seam.RanOnTheWindowThreadMeanwhile()) << "the window's thread was not served";
        EXPECT_TRUE(held.checked);
        EXPECT_EQ(held.enabled, 0) << "a control that starts an action was not held";
        EXPECT_EQ(held.started, 0) << "a second action started during the work";
        work.expect();
        // Let go afterwards.
        EXPECT_TRUE(form->StartChangingButton().isEnabled());
        EXPECT_TRUE(form->CaseOptions().isEnabled());
        EXPECT_TRUE(form->FileView().acceptDrops());
        EXPECT_EQ(form->MousePointer(), Pointer::Default);
    }
}

// The boxes of work off the window's thread are shown on the window's thread, in the order of the
// entries, while the work waits; "Done." (or the undo's sentence) comes last.
TEST_F(WindowServed, BoxesOfTheWorkAreShownOnTheWindowsThreadInOrder)
{
    const QStringList paths = WriteFiles(4);
    List(paths);
    ASSERT_TRUE(QFile::remove(paths[1]));
    ASSERT_TRUE(QFile::remove(paths[3]));
    int offThread = 0;
    doubles.dialogs.onMsgBox = [&](const DialogRecord&) { offThread += !OnTheWindowThread(); };
    doubles.dialogs.Clear();

    form->StartChanging();

    const QString vanished = PlatformError::FromErrno(ENOENT).description();
    const QString box = ErrorBoxText(vanished, ErrorLocation::StartChanging, 116);
    EXPECT_EQ(doubles.dialogs.MessageTexts(), (QStringList{box, box, QStringLiteral("Done.")}));
    ASSERT_EQ(doubles.dialogs.MessageBoxes().size(), 3u);
    EXPECT_TRUE(doubles.dialogs.MessageBoxes()[0].details.contains(paths[1]));
    EXPECT_TRUE(doubles.dialogs.MessageBoxes()[1].details.contains(paths[3]));

    // The undo meets a file renamed again since: its box, then its sentence.
    ASSERT_TRUE(QFile::rename(Upper(paths[2]), paths[2] + QStringLiteral(".moved")));
    doubles.dialogs.Clear();
    form->UndoLastChange();
    const QStringList texts = doubles.dialogs.MessageTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].contains(ErrorLocation::UndoLastChangeClick)) << texts[0].toStdString();
    EXPECT_TRUE(QFile::exists(paths[0]));
    EXPECT_EQ(offThread, 0);
}
