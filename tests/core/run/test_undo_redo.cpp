// Undo Last Change and Redo Last Change as the user reaches them: Ctrl+Z and Ctrl+Shift+Z in the
// main window, the lists' context menu, on real files with the real journal in a temporary data
// folder.
#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/journal/RenameJournal.h"
#include "core/run/EntryLoop.h"
#include "core/run/UndoChange.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "ui/ListView.h"
#include "window/MainWindow.h"
#include "window/RunFailures.h"
#include "window/UndoRedo.h"
#include "window/WorkProgress.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace {

QString Upper(const QString& path)
{
    const qsizetype cut = path.lastIndexOf(u'/') + 1;
    return path.left(cut) + path.mid(cut).toUpper();
}

QStringList Uppered(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths)
        out << Upper(p);
    return out;
}

QStringList Names(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The built program's command line, run in its own process over the same data folder.
int CommandLineRun(const QStringList& arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    p.setProcessEnvironment(env);
    p.start(BuiltProgramFolder() + QStringLiteral("/quillfern"), arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

} // namespace

class UndoRedo : public WindowTest {
protected:
    void SetUp() override
    {
        NarrowFs::Host().ResetForTest();
        Open();
    }
    void TearDown() override
    {
        WorkProgress::SetStepHook({});
        NarrowFs::beforeRenameForTest = nullptr;
        sideBySideFromForTest = -1;
        followSliceForTest = 0;
        NarrowFs::Host().ResetForTest();
    }

    // The window as the user sees it: shown and active, so its keys reach it.
    void Open()
    {
        MakeForm();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // A new process over the same data folder: nothing remembered but the journal.
    void Restart()
    {
        form.reset();
        NarrowFs::Host().ResetForTest();
        doubles.dialogs.Clear();
        Open();
    }

    // `count` names made from `pattern` by their number, padded with zeros to `width` digits.
    static QStringList NumberedNames(int count, const QString& pattern, int width = 0)
    {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << pattern.arg(i, width, 10, QChar(u'0'));
        return names;
    }

    QStringList WriteFiles(const QStringList& names, const QString& folder = QStringLiteral("f"))
    {
        QStringList paths;
        for (const QString& n : names)
            paths << files.write(folder + u'/' + n, n.toUtf8());
        return paths;
    }

    void List(const QStringList& paths, int caseOption = 0)
    {
        form->CaseOptions().setCurrentIndex(caseOption);
        form->Files().Clear();
        for (const QString& p : paths)
            form->Files().Add(p);
        form->RefreshPreview();
    }

    void Run()
    {
        form->StartChangingButton().click();
        ASSERT_EQ(doubles.dialogs.MessageTexts().back(), QStringLiteral("Done."));
        doubles.dialogs.Clear();
    }

    // Ctrl+Z (or with Shift) typed with the focus on `where`.
    void Keys(QWidget* where, bool redo)
    {
        where->setFocus();
        QTest::keyClick(where, Qt::Key_Z, redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    }

    // A right click on a list's first row; returns the menu it opened.
    QMenu* RightClick(ListView& list)
    {
        const QPoint at = list.visualRect(list.model()->index(0, 0)).center();
        const QPoint where = list.Items().Count() > 0 ? at : QPoint(20, 20);
        QTest::mouseClick(list.viewport(), Qt::RightButton, {}, where);
        QCoreApplication::processEvents();
        QMenu& menu = form->ListMenu();
        return menu.isVisible() ? &menu : nullptr;
    }

    std::pair<bool, bool> MenuState(ListView& list)
    {
        QMenu* menu = RightClick(list);
        EXPECT_NE(menu, nullptr);
        if (!menu)
            return {false, false};
        const std::pair<bool, bool> state{form->UndoAction().isEnabled(), form->RedoAction().isEnabled()};
        menu->hide();
        return state;
    }
};

TEST_F(UndoRedo, CtrlZRestoresEveryNameAndTheListCtrlShiftZRenamesAgainFromEveryControl)
{
    const QStringList paths = WriteFiles({QStringLiteral("alpha.txt"), QStringLiteral("beta one.doc"), QStringLiteral("gamma.txt")});
    const QString folder = files(QStringLiteral("f"));
    List(paths);
    Run();
    ASSERT_EQ(Names(folder), (QStringList{QStringLiteral("ALPHA.TXT"), QStringLiteral("BETA ONE.DOC"), QStringLiteral("GAMMA.TXT")}));
    // The list names the files as they are on disk now.
    List(Uppered(paths));

    QWidget* focusPlaces[] = {&form->FileView(), &form->PreviewView(), &form->CaseOptions(), &form->StartChangingButton()};
    // Outlives the loop: the hook stays set for the last undo below.
    int busySeen = 0;
    WorkProgress::SetStepHook([&] { busySeen += form->MousePointer() == Pointer::Hourglass; });
    for (QWidget* where : focusPlaces) {
        SCOPED_TRACE(where->objectName().toStdString());
        busySeen = 0;

        Keys(where, false);
        EXPECT_EQ(Names(folder), (QStringList{QStringLiteral("alpha.txt"), QStringLiteral("beta one.doc"), QStringLiteral("gamma.txt")}));
        EXPECT_EQ(form->Files().Texts(), paths);
        EXPECT_EQ(form->Preview().Texts(), Uppered(paths));
        EXPECT_EQ(busySeen, 3) << "the busy pointer during each entry";
        EXPECT_EQ(form->MousePointer(), Pointer::Default);

        Keys(where, true);
        EXPECT_EQ(Names(folder), (QStringList{QStringLiteral("ALPHA.TXT"), QStringLiteral("BETA ONE.DOC"), QStringLiteral("GAMMA.TXT")}));
        EXPECT_EQ(form->Files().Texts(), Uppered(paths));
        EXPECT_EQ(form->MousePointer(), Pointer::Default);
        // This window's own change: nothing is asked, and each says what it did in one sentence.
        EXPECT_EQ(doubles.dialogs.MessageTexts(),
            (QStringList{QStringLiteral("3 files have their names back."), QStringLiteral("3 files have their new names again.")}));
        doubles.dialogs.Clear();
    }
    // Entries the change did not touch stay as they are, in their places.
    const QString other = files.write(QStringLiteral("other/keep.txt"));
    form->Files().Add(other);
    form->RefreshPreview();
    Keys(&form->FileView(), false);
    EXPECT_EQ(form->Files().Texts(), paths + QStringList{other});
    EXPECT_EQ(form->Preview().Texts(), Uppered(paths + QStringList{other}));
}

// An entry spelt like the path the undo renamed follows it, and so does one spelt in another
// case, which the lookup takes to that very file; an entry of a file outside the change stays.
TEST_F(UndoRedo, EntriesInAnotherCaseFollowTheUndoToTheFileTheLookupFinds)
{
    const QStringList paths = WriteFiles({QStringLiteral("alpha.txt"), QStringLiteral("beta one.doc")});
    const QString folder = files(QStringLiteral("f"));
    List(paths);
    Run();
    const QString other = files.write(QStringLiteral("f/Other.txt"));
    const QStringList listed{folder + QStringLiteral("/ALPHA.TXT"), folder + QStringLiteral("/Beta One.DOC"), folder + QStringLiteral("/OTHER.txt")};
    form->Files().Clear();
    for (const QString& p : listed)
        form->Files().Add(p);
    form->RefreshPreview();

    Keys(&form->FileView(), false);
    EXPECT_EQ(form->Files().Texts(),
        (QStringList{folder + QStringLiteral("/alpha.txt"), folder + QStringLiteral("/beta one.doc"), listed[2]}));
    EXPECT_TRUE(QFileInfo::exists(other));
}

// The rows an undo or redo follows are set on the window's thread after the work: the views hear
// of them in one go, not row by row, which at 100,000 rows keeps the window unserved for long.
TEST_F(UndoRedo, TheRowsAnUndoOrRedoFollowsReachTheViewsInOneGo)
{
    const QStringList paths = WriteFiles(NumberedNames(30, QStringLiteral("file %1.txt")));
    List(paths);
    Run();
    // Entries of files the change did not touch between them: the followed rows are scattered.
    QStringList listed;
    for (int i = 0; i < paths.size(); ++i) {
        listed << Upper(paths[i]) << files.write(QStringLiteral("other/keep %1.txt").arg(i));
    }
    List(listed);
    int listedChanges = 0;
    QObject::connect(&form->Files(), &QAbstractItemModel::dataChanged, form.get(), [&](const QModelIndex& from) {
        listedChanges += from.column() == FileList::kListedPath;
    });
    Keys(&form->FileView(), false);
    QStringList undone = listed;
    for (QString& p : undone)
        p.replace(QStringLiteral("/FILE "), QStringLiteral("/file ")).replace(QStringLiteral(".TXT"), QStringLiteral(".txt"));
    ASSERT_EQ(form->Files().Texts(), undone);
    EXPECT_LE(listedChanges, 2) << "signals for the undo's rows";

    listedChanges = 0;
    Keys(&form->FileView(), true);
    ASSERT_EQ(form->Files().Texts(), listed);
    EXPECT_LE(listedChanges, 2) << "signals for the redo's rows";
}

TEST_F(UndoRedo, MenuEntriesAreEnabledOnlyWhenTheJournalHasSomethingToTurnBack)
{
    ListView* lists[] = {&form->FileView(), &form->PreviewView()};
    EXPECT_EQ(form->UndoAction().text(), QStringLiteral("Undo Last Change"));
    EXPECT_EQ(form->RedoAction().text(), QStringLiteral("Redo Last Change"));
    EXPECT_EQ(form->UndoAction().objectName(), QStringLiteral("UndoLastChange"));
    EXPECT_EQ(form->RedoAction().objectName(), QStringLiteral("RedoLastChange"));

    // Nothing run yet: both off, even with files listed.
    const QStringList paths = WriteFiles({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    for (ListView* list : lists)
        EXPECT_EQ(MenuState(*list), std::make_pair(false, false));
    List(paths);
    for (ListView* list : lists)
        EXPECT_EQ(MenuState(*list), std::make_pair(false, false));
    // Ctrl+Z with nothing to undo does nothing and says nothing.
    Keys(&form->FileView(), false);
    EXPECT_TRUE(doubles.dialogs.transcript.empty());

    Run();
    for (ListView* list : lists)
        EXPECT_EQ(MenuState(*list), std::make_pair(true, false));

    // The menu's entry undoes; redo is on only after that.
    QMenu* menu = RightClick(form->FileView());
    ASSERT_NE(menu, nullptr);
    menu->hide();
    form->UndoAction().trigger();
    EXPECT_EQ(Names(files(QStringLiteral("f"))), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    for (ListView* list : lists)
        EXPECT_EQ(MenuState(*list), std::make_pair(false, true));
    form->RedoAction().trigger();
    EXPECT_EQ(Names(files(QStringLiteral("f"))), (QStringList{QStringLiteral("ONE.TXT"), QStringLiteral("TWO.TXT")}));
    EXPECT_EQ(form->Files().Texts(), Uppered(paths));
    for (ListView* list : lists)
        EXPECT_EQ(MenuState(*list), std::make_pair(true, false));
    // A new run ends what could be redone.
    form->UndoAction().trigger();
    Run();
    EXPECT_EQ(MenuState(form->FileView()), std::make_pair(true, false));
}

// The menus name the undo each time they open; the change is read again only once the journals
// changed, so opening a menu over a large change does not stall the window each time.
TEST_F(UndoRedo, MenusReadTheChangeAgainOnlyOnceTheJournalsChanged)
{
    const QStringList paths = WriteFiles({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
    List(paths);
    Run();
    auto openAndClose = [&] {
        QMenu* menu = RightClick(form->FileView());
        ASSERT_NE(menu, nullptr);
        menu->hide();
    };
    openAndClose();
    const QString named = form->UndoAction().text();
    const int reads = journal::WholeReadsForTest();
    for (int i = 0; i < 3; ++i)
        openAndClose();
    EXPECT_EQ(journal::WholeReadsForTest(), reads);
    EXPECT_EQ(form->UndoAction().text(), named);

    List(Uppered(paths), 1);
    Run();
    openAndClose();
    EXPECT_NE(form->UndoAction().text(), named) << named.toStdString();
    EXPECT_TRUE(form->UndoAction().text().contains(QStringLiteral("Undo lower case of 2 files"))) << form->UndoAction().text().toStdString();
}

// A run knows what it renamed: the undo it leaves is named from its own outcomes, which spares
// reading the whole change again at its end (hundreds of megabytes at a million files). The
// name is the one a reading of its journal gives, whatever the run left undone, in either road.
TEST_F(UndoRedo, TheUndoARunLeavesIsNamedFromItsOutcomesAsAReadingOfItsJournalWould)
{
    // The session's first rename reads the earlier journals once, to follow their renames; that
    // reading is not the one this test is about.
    List(WriteFiles({QStringLiteral("first.txt")}, QStringLiteral("warm")));
    Run();
    for (const int sideBySideFrom : {0, 2}) {
        SCOPED_TRACE(sideBySideFrom);
        sideBySideFromForTest = sideBySideFrom;
        const QString tree = QStringLiteral("t%1/").arg(sideBySideFrom);
        QStringList paths = WriteFiles({QStringLiteral("alpha.txt"), QStringLiteral("beta.txt"), QStringLiteral("taken.txt")}, tree + u'a');
        paths << WriteFiles({QStringLiteral("gamma.txt"), QStringLiteral("raced.txt")}, tree + QStringLiteral("b/c"));
        paths << WriteFiles({QStringLiteral("SAME.TXT")}, tree + QStringLiteral("b/c"));
        files.write(tree + QStringLiteral("a/TAKEN.TXT"), "another file");
        // RACED.TXT appears just before its rename: refused, never replaced.
        NarrowFs::beforeRenameForTest = [](const QByteArray& target) {
            if (target.endsWith("/RACED.TXT"))
                QFile(QFile::decodeName(target)).open(QIODevice::WriteOnly);
        };
        List(paths);
        doubles.dialogs.msgBoxAnswers = {Answer::Yes}; // rename what the preview does not mark
        const int reads = journal::WholeReadsForTest();
        form->StartChangingButton().click();
        NarrowFs::beforeRenameForTest = nullptr;
        EXPECT_TRUE(QFileInfo::exists(paths[4]));
        doubles.dialogs.Clear();

        const std::optional<ReversalPlan> kept = PlanReversal(ReverseWhat::Undo);
        EXPECT_EQ(journal::WholeReadsForTest(), reads) << "the change was read again after the run";
        EXPECT_FALSE(PlanReversal(ReverseWhat::Redo));
        const std::optional<journal::Reversible> read = journal::NextReversal(journal::ChangeKind::Undo);
        ASSERT_TRUE(kept && read);
        EXPECT_EQ(kept->inverts, read->inverts);
        EXPECT_EQ(kept->files, int(read->entries.size()));
        EXPECT_EQ(kept->folder, journal::CommonFolder(read->entries));
        EXPECT_EQ(kept->files, 3);
        EXPECT_TRUE(kept->folder.endsWith(u'/' + tree.chopped(1))) << kept->folder.toStdString();
    }
    sideBySideFromForTest = -1;
}

// A large change takes seconds to read: the names the menus give the undo and the redo are worked
// out on the work's thread once a run, an undo or a redo is through, so the first opening of
// either menu afterwards reads no journal on the window's thread, and names what a reading would.
TEST_F(UndoRedo, TheFirstMenuOpeningAfterAChangeReadsNoJournalOnTheWindowsThread)
{
    const QStringList paths = WriteFiles({QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")});
    List(paths);
    const auto openEditMenu = [&] { emit form->EditMenu().aboutToShow(); };
    const auto openListMenu = [&](ListView& list) {
        QMenu* menu = RightClick(list);
        ASSERT_NE(menu, nullptr);
        menu->hide();
    };
    const struct {
        const char* change;
        std::function<void()> make;
        std::function<void()> open;
        bool undo, redo;
    } steps[] = {
        {"run", [&] { Run(); }, [&] { openListMenu(form->FileView()); }, true, false},
        {"undo", [&] { Keys(&form->FileView(), false); }, openEditMenu, false, true},
        {"redo", [&] { Keys(&form->FileView(), true); }, [&] { openListMenu(form->PreviewView()); }, true, false},
        {"second undo", [&] { form->UndoAction().trigger(); }, [&] { openListMenu(form->FileView()); }, false, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        const int reads = journal::WholeReadsOnThisThreadForTest();
        step.open();
        EXPECT_EQ(journal::WholeReadsOnThisThreadForTest(), reads) << "a journal was read on the window's thread";
        EXPECT_EQ(form->UndoAction().isEnabled(), step.undo);
        EXPECT_EQ(form->RedoAction().isEnabled(), step.redo);
        const QString named = (step.undo ? form->UndoAction() : form->RedoAction()).text();
        EXPECT_TRUE(named.contains(QStringLiteral(" of 3 files in ")) && named.endsWith(QStringLiteral("/f")))
            << named.toStdString();
        doubles.dialogs.Clear();
    }
}

// A redo of a large change follows every row of the list: the rows are set on the window's
// thread a slice at a time, each with the new name the preview gives it, and what waits for the
// window is served between two slices.
TEST_F(UndoRedo, TheRowsARedoFollowsAreSetInSlicesWithTheirNewNamesAndTheWindowIsServedBetween)
{
    followSliceForTest = 2;
    const QStringList paths = WriteFiles({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"),
        QStringLiteral("d.txt"), QStringLiteral("e.txt")});
    List(paths);
    Run();
    Keys(&form->FileView(), false);
    doubles.dialogs.Clear();
    ASSERT_EQ(form->Files().Texts(), paths);

    int slices = 0;
    bool waiting = false, servedBetween = true;
    QObject context;
    QObject::connect(&form->Files(), &QAbstractItemModel::dataChanged, &context,
        [&](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            if (roles == QList<int>{FileList::MarkRole})
                return;
            servedBetween = servedBetween && !waiting;
            waiting = true;
            ++slices;
            QMetaObject::invokeMethod(&context, [&] { waiting = false; }, Qt::QueuedConnection);
        });
    Keys(&form->FileView(), true);
    followSliceForTest = 0;

    EXPECT_EQ(slices, 3);
    EXPECT_TRUE(servedBetween) << "a slice followed the one before with nothing served between";
    EXPECT_EQ(form->Files().Texts(), Uppered(paths));
    EXPECT_EQ(form->Files().NewPaths(), Uppered(paths)) << "a followed row has no new name, or not the preview's";
}

TEST_F(UndoRedo, TheMenuOpensOnTheRightButtonsReleaseOrTheMenuKeyAndLeavesTheGesturesAsTheyWere)
{
    const QStringList paths = WriteFiles({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
    List(paths);
    ListView& list = form->FileView();
    const QPoint second = list.visualRect(list.model()->index(1, 0)).center();
    const QPoint third = list.visualRect(list.model()->index(2, 0)).center();

    // The press begins the list's gesture as any press does; the menu opens only once the list
    // has had the release, so the gesture ends and moving the pointer afterwards carries nothing.
    QTest::mousePress(list.viewport(), Qt::RightButton, {}, second);
    EXPECT_TRUE(form->Gestures().ListDragActive);
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->ListMenu().isVisible());
    QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, second);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->ListMenu().isVisible());
    EXPECT_FALSE(form->Gestures().ListDragActive);
    form->ListMenu().hide();
    QTest::mouseMove(list.viewport(), third);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Files().Texts(), paths);

    // A right double-click removes nothing.
    QTest::mouseDClick(list.viewport(), Qt::RightButton, {}, second);
    QCoreApplication::processEvents();
    form->ListMenu().hide();
    EXPECT_EQ(form->Files().Texts(), paths);

    // The menu key opens the same menu from either list (the list itself has the focus then).
    for (ListView* view : {&form->FileView(), &form->PreviewView()}) {
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(10, 10), view->mapToGlobal(QPoint(10, 10)));
        QCoreApplication::sendEvent(view, &key);
        EXPECT_TRUE(form->ListMenu().isVisible()) << view->objectName().toStdString();
        form->ListMenu().hide();
    }
}

TEST_F(UndoRedo, FilesChangedSinceShowOneBoxEachAtLine106AndTheRestIsRestored)
{
    const QStringList paths = WriteFiles({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("d.txt")});
    const QString folder = files(QStringLiteral("f"));
    List(paths);
    Run();
    // b renamed by someone else since, c deleted.
    ASSERT_TRUE(QFile::rename(Upper(paths[1]), files(QStringLiteral("f/b-renamed.txt"))));
    ASSERT_TRUE(QFile::remove(Upper(paths[2])));

    Keys(&form->FileView(), false);

    const QString missing = PlatformError::FromErrno(ENOENT).description();
    const auto boxes = doubles.dialogs.ErrorBoxes();
    ASSERT_EQ(boxes.size(), 2u) << doubles.dialogs.MessageTexts().join(u'\n').toStdString();
    // Turned back in reverse order: c before b.
    EXPECT_EQ(boxes[0].text, ErrorBoxText(missing, ErrorLocation::UndoLastChangeClick, 106));
    EXPECT_EQ(boxes[1].text, ErrorBoxText(missing, ErrorLocation::UndoLastChangeClick, 106));
    EXPECT_EQ(boxes[0].details, RunFailures::Details(Upper(paths[2]), paths[2]));
    EXPECT_EQ(boxes[1].details, RunFailures::Details(Upper(paths[1]), paths[1]));
    EXPECT_EQ(boxes[0].style, (BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}));
    EXPECT_FALSE(boxes[0].offeredQuiet);
    EXPECT_TRUE(boxes[1].offeredQuiet);
    const auto summaries = doubles.dialogs.Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].text, QStringLiteral("2 renamed, 2 failed"));

    EXPECT_EQ(Names(folder), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b-renamed.txt"), QStringLiteral("d.txt")}));
    EXPECT_EQ(form->Files().Texts(), paths);
    EXPECT_TRUE(doubles.dialogs.MessageTexts().contains(QStringLiteral(
        "2 of 4 files have their names back; 2 files left alone, because they were renamed, deleted or changed since.")))
        << doubles.dialogs.MessageTexts().join(u'\n').toStdString();
    EXPECT_EQ(form->MousePointer(), Pointer::Default);
}

TEST_F(UndoRedo, TickingTheQuietBoxLeavesLaterFailuresToTheSummary)
{
    const QStringList paths = WriteFiles(NumberedNames(6, QStringLiteral("n%1.txt")));
    List(paths);
    Run();
    for (const QString& p : paths.mid(1))
        ASSERT_TRUE(QFile::remove(Upper(p)));
    doubles.dialogs.quietAnswers = {true};

    Keys(&form->PreviewView(), false);

    EXPECT_EQ(doubles.dialogs.ErrorBoxes().size(), 2u);
    const auto summaries = doubles.dialogs.Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].text, QStringLiteral("1 renamed, 5 failed"));
    EXPECT_EQ(summaries[0].details.split(u'\n').size(), 5);
    EXPECT_EQ(Names(files(QStringLiteral("f"))), QStringList{QStringLiteral("n0.txt")});
}

TEST_F(UndoRedo, UndoAndRedoWorkInANewWindowOverTheSameDataFolder)
{
    const QStringList paths = WriteFiles({QStringLiteral("first.txt"), QStringLiteral("second.txt")});
    const QString folder = files(QStringLiteral("f"));
    List(paths);
    Run();

    // After a restart the list starts empty: undo, once confirmed, renames the files back and
    // lists nothing.
    Restart();
    ASSERT_TRUE(doubles.dialogs.transcript.empty());
    doubles.dialogs.msgBoxAnswers = {Answer::Yes};
    Keys(&form->FileView(), false);
    ASSERT_EQ(doubles.dialogs.MessageTexts().size(), 2);
    // (Still running here, in the same process, the earlier window counts as another one.)
    EXPECT_TRUE(doubles.dialogs.MessageTexts()[0].contains(QStringLiteral(" was not made in this window: it came from another window")))
        << doubles.dialogs.MessageTexts()[0].toStdString();
    EXPECT_EQ(doubles.dialogs.MessageTexts()[1], QStringLiteral("2 files have their names back."));
    EXPECT_EQ(Names(folder), (QStringList{QStringLiteral("first.txt"), QStringLiteral("second.txt")}));
    EXPECT_EQ(form->Files().Count(), 0);

    // Another restart; the user lists the files, and redo moves the list along with them.
    Restart();
    List(paths, 1);
    doubles.dialogs.msgBoxAnswers = {Answer::Yes};
    Keys(&form->FileView(), true);
    EXPECT_EQ(Names(folder), (QStringList{QStringLiteral("FIRST.TXT"), QStringLiteral("SECOND.TXT")}));
    EXPECT_EQ(form->Files().Texts(), Uppered(paths));
    EXPECT_EQ(form->Preview().Texts(), paths) << "the preview follows the list under lower case";
    EXPECT_EQ(doubles.dialogs.MessageTexts().back(), QStringLiteral("2 files have their new names again."));
}

TEST_F(UndoRedo, ALongUndoShowsProgressStopsAfterTheCurrentFileAndStartsNothingElseMeanwhile)
{
    const QStringList names = NumberedNames(400, QStringLiteral("file%1.txt"), 4);
    const QStringList paths = WriteFiles(names);
    List(paths);
    Run();
    List(Uppered(paths));

    bool stopped = false;
    bool modal = false;
    QString label;
    WorkProgress::SetStepHook([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Neither a button nor the keys start a second action meanwhile.
        form->StartChangingButton().click();
        Keys(&form->FileView(), true);
        if (QProgressDialog* dialog = VisibleProgress(); dialog && !stopped) {
            modal = dialog->windowModality() == Qt::WindowModal;
            label = dialog->labelText();
            dialog->cancel();
            stopped = true;
        }
    });
    Keys(&form->FileView(), false);
    WorkProgress::SetStepHook({});

    EXPECT_TRUE(stopped) << "no progress dialog during an undo of about two seconds";
    EXPECT_TRUE(modal);
    EXPECT_TRUE(label.startsWith(QStringLiteral("Undoing the last change: "))) << label.toStdString();
    EXPECT_EQ(VisibleProgress(), nullptr);
    // A stopped undo says so, and what is left.
    ASSERT_EQ(doubles.dialogs.MessageTexts().size(), 1);
    EXPECT_TRUE(doubles.dialogs.MessageTexts()[0].startsWith(QStringLiteral("Undo stopped: ")))
        << doubles.dialogs.MessageTexts()[0].toStdString();
    EXPECT_TRUE(doubles.dialogs.MessageTexts()[0].endsWith(QStringLiteral(" wait for the next undo.")));
    EXPECT_EQ(form->MousePointer(), Pointer::Default);

    // Turned back from the end: the restored files are a tail of the list, and the list says so.
    const QStringList onDisk = Names(files(QStringLiteral("f")));
    int restored = 0;
    for (int i = 0; i < paths.size(); ++i) {
        const bool back = onDisk.contains(names[i]);
        ASSERT_TRUE(back || onDisk.contains(names[i].toUpper())) << names[i].toStdString();
        restored += back;
        EXPECT_EQ(form->Files().Text(i + 1), back ? paths[i] : Upper(paths[i]));
    }
    EXPECT_GT(restored, 0);
    EXPECT_LT(restored, paths.size()) << "Stop did not end the undo";
    for (int i = paths.size() - restored; i < paths.size(); ++i)
        EXPECT_TRUE(onDisk.contains(names[i])) << "not a tail: " << names[i].toStdString();
}

// Stop in the progress of an undo of 1,000 files: the files it did not reach stay within reach
// of the menu and the keys, the next undo restores them, and one redo renames every file again.
TEST_F(UndoRedo, AnUndoStoppedPartWayIsFinishedByTheNextUndoAndOneRedoRenamesEveryFileAgain)
{
    const QStringList names = NumberedNames(1000, QStringLiteral("file%1.txt"), 4);
    const QStringList paths = WriteFiles(names);
    const QString folder = files(QStringLiteral("f"));
    List(paths);
    Run();
    List(Uppered(paths));

    // About 300 files in, the undo takes long enough for its dialog to show; Stop is pressed then.
    // In order: lanes would finish the rest meanwhile (a stop side by side is the journal tests').
    sideBySideFromForTest = 0;
    int steps = 0;
    bool stopped = false;
    WorkProgress::SetStepHook([&] {
        if (++steps == 300)
            std::this_thread::sleep_for(std::chrono::milliseconds(WorkProgress::ShowAfterMs + 100));
        if (QProgressDialog* dialog = VisibleProgress(); dialog && !stopped) {
            dialog->cancel();
            stopped = true;
        }
    });
    Keys(&form->FileView(), false);
    WorkProgress::SetStepHook({});
    ASSERT_TRUE(stopped) << "no progress dialog after a pause of more than a second";

    const QStringList halfway = Names(folder);
    const qsizetype restored = std::count_if(names.begin(), names.end(), [&](const QString& n) { return halfway.contains(n); });
    EXPECT_GE(restored, 299);
    EXPECT_LT(restored, 1000) << "Stop did not end the undo";
    EXPECT_EQ(doubles.dialogs.MessageTexts(),
        QStringList{QStringLiteral("Undo stopped: %1 of 1000 files have their names back; %2 files wait for the next undo.")
                        .arg(restored)
                        .arg(1000 - restored)});
    doubles.dialogs.Clear();
    EXPECT_EQ(MenuState(form->FileView()), std::make_pair(true, true)) << "the rest of the run is out of reach";
    // The offscreen platform gives the window no focus back when a dialog goes; a desktop does.
    auto refocus = [&] {
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    };
    ASSERT_TRUE(refocus());
    Keys(&form->FileView(), false);
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("%1 files have their names back.").arg(1000 - restored)});
    doubles.dialogs.Clear();
    EXPECT_TRUE(Names(folder) == names);
    EXPECT_TRUE(form->Files().Texts() == paths);
    EXPECT_EQ(MenuState(form->FileView()), std::make_pair(false, true));

    ASSERT_TRUE(refocus());
    Keys(&form->FileView(), true);
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("1000 files have their new names again.")});
    EXPECT_TRUE(Names(folder) == Uppered(names));
    EXPECT_TRUE(form->Files().Texts() == Uppered(paths));
    EXPECT_EQ(MenuState(form->FileView()), std::make_pair(true, false));
}

// Runs that rename nothing are no changes: ten of them leave the real change within reach of
// undo, and a name that was already right is not counted as renamed.
TEST_F(UndoRedo, RunsThatRenameNothingAreNoChangeAndCountNoRename)
{
    const QStringList paths = WriteFiles({QStringLiteral("real.txt")});
    List(paths);
    Run();
    const QStringList already = WriteFiles({QStringLiteral("SAME.TXT"), QStringLiteral("ALSO.TXT")}, QStringLiteral("g"));
    for (int i = 0; i < 10; ++i) {
        List(already);
        Run();
    }

    // A run with an unchanged name and a failure: the summary counts no rename.
    const QString gone = files.write(QStringLiteral("g/gone.txt"));
    List({already[0], gone});
    ASSERT_TRUE(QFile::remove(gone));
    form->StartChangingButton().click();
    const auto summaries = doubles.dialogs.Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].text, RunFailures::Counts(0, 1));
    doubles.dialogs.Clear();

    Keys(&form->FileView(), false);
    EXPECT_EQ(Names(files(QStringLiteral("f"))), QStringList{QStringLiteral("real.txt")});
    EXPECT_EQ(Names(files(QStringLiteral("g"))), (QStringList{QStringLiteral("ALSO.TXT"), QStringLiteral("SAME.TXT")}));
}

// A folder moved after the run: undo says once why its files cannot be turned back.
TEST_F(UndoRedo, AFolderMovedAwaySinceTheRunIsToldOnceWithWhy)
{
    const QStringList paths = WriteFiles({QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")});
    List(paths);
    Run();
    ASSERT_TRUE(QDir().rename(files(QStringLiteral("f")), files(QStringLiteral("moved"))));

    Keys(&form->FileView(), false);
    const auto boxes = doubles.dialogs.ErrorBoxes();
    ASSERT_EQ(boxes.size(), 1u) << doubles.dialogs.MessageTexts().join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("The folder ") + files(QStringLiteral("f"))
        + QStringLiteral(" is no longer where the change left it (moved or deleted), so its files cannot be turned back.")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(Names(files(QStringLiteral("moved"))), (QStringList{QStringLiteral("ONE.TXT"), QStringLiteral("THREE.TXT"), QStringLiteral("TWO.TXT")}));
}

// A change the command line made is no surprise to a window opened afterwards: Ctrl+Z names it and
// asks; No renames nothing, Yes turns it back and says so. The Edit menu names the same change.
TEST_F(UndoRedo, ANewWindowAsksBeforeTurningBackACommandLineChangeAndNoRenamesNothing)
{
    const QStringList paths = WriteFiles({QStringLiteral("one.txt"), QStringLiteral("two.txt")}, QStringLiteral("Holiday/f"));
    const QString folder = files(QStringLiteral("Holiday/f"));
    ASSERT_EQ(CommandLineRun({QStringLiteral("--case"), QStringLiteral("upper"), folder}), 0);
    ASSERT_EQ(Names(folder), (QStringList{QStringLiteral("ONE.TXT"), QStringLiteral("TWO.TXT")}));
    Restart();

    // The Edit menu of the menu bar holds both entries, named by what they turn back.
    ASSERT_TRUE(form->MenuBar().actions().contains(form->EditMenu().menuAction()));
    EXPECT_TRUE(form->EditMenu().actions().contains(&form->UndoAction()));
    EXPECT_TRUE(form->EditMenu().actions().contains(&form->RedoAction()));
    emit form->EditMenu().aboutToShow();
    EXPECT_EQ(form->UndoAction().text(), QStringLiteral("&Undo upper case of 2 files in Holiday/f"));
    EXPECT_TRUE(form->UndoAction().isEnabled());
    EXPECT_EQ(form->RedoAction().text(), QStringLiteral("Redo Last Change"));
    EXPECT_FALSE(form->RedoAction().isEnabled());

    doubles.dialogs.msgBoxAnswers = {Answer::No};
    Keys(&form->FileView(), false);
    ASSERT_EQ(doubles.dialogs.MessageBoxes().size(), 1u);
    const DialogRecord question = doubles.dialogs.MessageBoxes()[0];
    // Return answers No: nothing is turned back by a key pressed in haste.
    EXPECT_EQ(question.style, (BoxStyle{BoxButtons::YesNo, BoxIcon::Exclamation, true}));
    EXPECT_TRUE(question.text.startsWith(QStringLiteral("Undo upper case of 2 files in Holiday/f?\r\n\r\nFolder: ") + folder))
        << question.text.toStdString();
    EXPECT_TRUE(question.text.contains(QStringLiteral("it came from the command line on "))) << question.text.toStdString();
    EXPECT_EQ(Names(folder), (QStringList{QStringLiteral("ONE.TXT"), QStringLiteral("TWO.TXT")})) << "No renamed something";
    doubles.dialogs.Clear();

    doubles.dialogs.msgBoxAnswers = {Answer::Yes};
    form->UndoAction().trigger();
    EXPECT_EQ(Names(folder), (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    ASSERT_EQ(doubles.dialogs.MessageTexts().size(), 2);
    EXPECT_EQ(doubles.dialogs.MessageTexts()[1], QStringLiteral("2 files have their names back."));
    doubles.dialogs.Clear();

    // Its redo was made here: it asks nothing.
    Keys(&form->FileView(), true);
    EXPECT_EQ(Names(folder), (QStringList{QStringLiteral("ONE.TXT"), QStringLiteral("TWO.TXT")}));
    EXPECT_EQ(doubles.dialogs.MessageTexts(), QStringList{QStringLiteral("2 files have their new names again.")});
    (void)paths;
}

// The menu bar stands above the client area: the window grows by its height, the controls keep
// their places below it.
TEST_F(UndoRedo, TheMenuBarSitsAboveTheClientArea)
{
    const int bar = form->MenuBar().height();
    EXPECT_GT(bar, 0);
    EXPECT_EQ(form->MenuBar().geometry().top(), 0);
    EXPECT_EQ(form->FileView().geometry().top() - bar, form->FileView().geometry().left()) << "both 120 twips";
    EXPECT_FALSE(form->MenuBar().geometry().intersects(form->FileView().geometry()));
}

// Runs of the command line count apart from the window's: however many it makes, the window's
// change stays kept and within reach.
TEST_F(UndoRedo, CommandLineRunsDoNotPushTheWindowsChangeOutOfTheKeptHistory)
{
    const QStringList paths = WriteFiles({QStringLiteral("mine.txt")});
    List(paths);
    Run();
    const QStringList kept = QDir(journal::Folder()).entryList({QStringLiteral("change-*.qfj")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const QString other = files.write(QStringLiteral("cli/their.txt"));
    for (int i = 0; i < journal::kKeptChanges + 2; ++i)
        ASSERT_EQ(CommandLineRun({QStringLiteral("--case"), i % 2 ? QStringLiteral("lower") : QStringLiteral("upper"), files(QStringLiteral("cli"))}), 0);
    const QStringList after = QDir(journal::Folder()).entryList({QStringLiteral("change-*.qfj")}, QDir::Files);
    EXPECT_TRUE(after.contains(kept[0])) << after.join(u' ').toStdString();
    EXPECT_EQ(after.size(), journal::kKeptChanges + 1);
    (void)other;
}

// What an undo renamed is kept compactly for the rows to follow; every path comes back as it
// went in, across chunks, folders, wide characters and paths without a folder, also in a copy
// that goes on growing apart from the original.
TEST(RenamedPaths, GivesBackEveryPathAsAddedAlsoInACopy)
{
    const auto before = [](int i) {
        switch (i % 4) {
        case 0: return QStringLiteral("/photos/2023/IMG_%1.JPG").arg(i);
        case 1: return QStringLiteral("/d/\u0141\u00f3d\u017a/Zdj\u0119cie %1.jpg").arg(i);
        case 2: return QStringLiteral("relative %1.txt").arg(i); // no folder
        default: return QStringLiteral("/%1").arg(QString(200, QLatin1Char('N'))); // long, at the root
        }
    };
    const auto after = [&](int i) {
        const QString b = before(i);
        const qsizetype cut = b.lastIndexOf(u'/') + 1;
        return b.left(cut) + b.mid(cut).toLower();
    };
    constexpr int kFiles = 20000; // several chunks
    RenamedPaths renamed;
    for (int i = 0; i < kFiles; ++i)
        renamed.Add(before(i), after(i));
    ASSERT_EQ(renamed.size(), std::size_t(kFiles));
    EXPECT_EQ(renamed.FolderCount(), 4u) << "each folder kept once";
    const RenamedPaths copy = renamed;
    renamed.Add(QStringLiteral("/x/A.TXT"), QStringLiteral("/x/a.txt"));
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_EQ(renamed.From(std::size_t(i)), before(i)) << i;
        ASSERT_EQ(renamed.To(std::size_t(i)), after(i)) << i;
        ASSERT_EQ(copy[std::size_t(i)], std::make_pair(before(i), after(i))) << i;
    }
    EXPECT_EQ(copy.size(), std::size_t(kFiles));
    EXPECT_EQ(renamed[kFiles], std::make_pair(QStringLiteral("/x/A.TXT"), QStringLiteral("/x/a.txt")));
}
