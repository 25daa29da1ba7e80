/*
 * Tests how the window takes dropped paths. DropFiles appends a dropped file as it stands, scans a
 * dropped folder by the folder rules with all files, silently leaves out paths that cannot be
 * queried, and reports what the scan skipped once, after the intake. The DropIntake fixture builds
 * the form and clears the dialog doubles, so each test's transcript holds only what its drop
 * caused. MakeScannedFolder builds a tree and returns the files its scan should list. Further
 * tests send real Qt drag events to the list control, and compare a drop with the command-line dry
 * run and with paths given at start-up.
 */
#include "support/WindowFixture.h"

#include "app/CommandLine.h"
#include "core/intake/DropIntake.h"
#include "window/Drop.h"
#include "ui/ListView.h"
#include "core/Settings.h"
#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <sys/stat.h>

namespace {

// Each path becomes a local-file URL, which is the form a file list takes in drag data; the http
// case below shows that URLs alone are not enough.
std::unique_ptr<QMimeData> FileListData(const QStringList& paths)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}


} // namespace

class DropIntake : public WindowTest {
protected:
    void SetUp() override
    {
        MakeForm();
        // MakeForm may already have recorded dialogs; clearing here lets the tests below assert an
        // empty transcript for the drop alone.
        doubles.dialogs.Clear();
    }

    void Drop(const QStringList& paths) { form->DropFiles(paths); }
    QStringList Entries() const { return form->Files().Texts(); }
    QStringList Previews() const { return form->Preview().Texts(); }

    // A folder whose scan shows every admission rule.
    QStringList MakeScannedFolder(const QString& name)
    {
        files.write(name + QStringLiteral("/plain.doc"));
        files.write(name + QStringLiteral("/~lock.doc"));
        files.write(name + QStringLiteral("/.hidden"));
        const QString readOnly = files.write(name + QStringLiteral("/.readonly"));
        ::chmod(QFile::encodeName(readOnly).constData(), 0444);
        files.write(name + QStringLiteral("/inner/deep.txt"));
        files.write(name + QStringLiteral("/inner/no extension"));
        // Four of the six files are expected: ~lock.doc begins with "~" and .hidden is hidden and
        // writable, so the scan skips both. Callers compare with Sorted, so the order here does
        // not matter.
        return {files(name + QStringLiteral("/.readonly")), files(name + QStringLiteral("/plain.doc")),
            files(name + QStringLiteral("/inner/deep.txt")), files(name + QStringLiteral("/inner/no extension"))};
    }
};

TEST_F(DropIntake, DragOverRefusesAnythingButAFileList)
{
    const QString file = files.write(QStringLiteral("a.txt"));
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QMimeData>()> data;
        // The value AcceptFileDrag leaves in the effect, which starts at 2: 0 means the drag was
        // refused, and 2 means it was left as it was.
        int effectAfter;
    };
    const Case cases[] = {
        {"files", [&] { return FileListData({file}); }, 2},
        {"a folder", [&] { return FileListData({files.path()}); }, 2},
        {"plain text",
            [] {
                auto d = std::make_unique<QMimeData>();
                d->setText(QStringLiteral("/some/path.txt"));
                return d;
            },
            0},
        {"web address",
            [] {
                auto d = std::make_unique<QMimeData>();
                // This data carries URLs, but they are not local files, so the drag is refused
                // just as plain text is.
                d->setUrls({QUrl(QStringLiteral("http://host.invalid/a.txt"))});
                return d;
            },
            0},
        {"nothing", [] { return std::make_unique<QMimeData>(); }, 0},
        {"no data at all", [] { return std::unique_ptr<QMimeData>(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = c.data();
        // Every case starts from the same effect, so the result shows only what AcceptFileDrag
        // changed, including for the null data of the last case.
        int effect = 2;
        AcceptFileDrag(data.get(), &effect);
        EXPECT_EQ(effect, c.effectAfter);
    }
}

TEST_F(DropIntake, FilesAreAppendedExactlyAsDroppedInOrder)
{
    const QStringList dropped{files.write(QStringLiteral("c.txt")), files.write(QStringLiteral("a.txt")),
        files.write(QStringLiteral("B.TXT")),
        // The folder scan's rules do not apply to a file dropped on its own.
        files.write(QStringLiteral("~lock.txt")), files.write(QStringLiteral(".hidden.txt"))};
    // The stored extension is "doc", but every .txt file is still appended: a dropped file is not
    // filtered by the extension.
    UserSettings().Save(SettingsKey::Extension, QStringLiteral("doc"));

    Drop(dropped);
    // Dropping the first file again appends a second copy, so the list has no duplicate check.
    Drop({dropped.first()});

    EXPECT_EQ(Entries(), dropped + QStringList{dropped.first()});
    EXPECT_EQ(Previews().size(), Entries().size());
    EXPECT_EQ(form->MousePointer(), Pointer::Default);
    // Not only no message box: no dialog of any kind is shown during a drop.
    EXPECT_TRUE(doubles.dialogs.transcript.empty());
}

TEST_F(DropIntake, AFolderIsScannedWithTheFolderRulesAndAllFiles)
{
    const QStringList expected = MakeScannedFolder(QStringLiteral("dropped"));
    UserSettings().Save(SettingsKey::Extension, QStringLiteral("doc")); // plays no part in a drop

    // The .txt file and the file without an extension are listed despite the "doc" answer, because
    // a folder drop scans with all files.
    Drop({files("dropped")});

    EXPECT_EQ(Sorted(Entries()), Sorted(expected));
    EXPECT_EQ(Previews().size(), expected.size());
    EXPECT_TRUE(doubles.dialogs.transcript.empty());
}

// What the scan of a dropped folder leaves out is told once, after the intake, however many
// folders were dropped.
TEST_F(DropIntake, WhatTheScanOfADroppedFolderSkipsIsToldOnceAfterTheIntake)
{
    const QString a = files.write(QStringLiteral("A/ok.txt"));
    files.write(QString::fromUtf8("A/漢.txt"));
    const QString b = files.write(QStringLiteral("B/ok.txt"));
    files.write(QString::fromUtf8("B/sub/字.txt"));
    std::vector<QStringList> entriesWhenShown;
    // Records the list at the moment each box appears, so the test can check that the box follows
    // the appending of entries.
    doubles.dialogs.onMsgBox = [&](const DialogRecord&) { entriesWhenShown.push_back(Entries()); };

    Drop({files("A"), files("B")});

    EXPECT_EQ(Entries(), QStringList({a, b}));
    // One skipped name from each folder is counted in a single message, not one message per
    // folder.
    EXPECT_EQ(doubles.dialogs.MessageTexts(),
        QStringList{QStringLiteral("The scan skipped 2 entries: 2 because its name has characters the code page cannot carry.")});
    ASSERT_EQ(entriesWhenShown.size(), 1u);
    EXPECT_EQ(entriesWhenShown[0], QStringList({a, b})) << "the box comes after the intake";
}

TEST_F(DropIntake, EachDroppedFolderIsScannedOnceOnItsOwn)
{
    const QStringList a = MakeScannedFolder(QStringLiteral("A"));
    const QStringList b = MakeScannedFolder(QStringLiteral("B"));
    const QString between = files.write(QStringLiteral("between.txt"));

    Drop({files("A"), between, files("B")});

    const QStringList entries = Entries();
    ASSERT_EQ(entries.size(), a.size() + 1 + b.size());
    // The folder's files take the folder's place in drop order; Sorted is used because their order
    // inside a folder follows the scan.
    EXPECT_EQ(Sorted(entries.mid(0, a.size())), Sorted(a));
    EXPECT_EQ(entries.at(a.size()), between);
    EXPECT_EQ(Sorted(entries.mid(a.size() + 1)), Sorted(b));
}

TEST_F(DropIntake, PathsThatCannotBeQueriedAreLeftOutAndTheRestIsTaken)
{
    const QString first = files.write(QStringLiteral("first.txt"));
    const QString last = files.write(QStringLiteral("last.txt"));
    const QString unrepresentable = files.write(QStringLiteral("漢字.txt"));
    const QString unrepresentableFolder = files.mkdir(QStringLiteral("漢字"));
    files.write(QStringLiteral("漢字/inside.txt"));

    // A missing file, names the code page cannot carry (as a file and as a folder), and a path
    // under a missing folder are all dropped without a box, and the valid paths keep their order.
    Drop({first, files("vanished.txt"), unrepresentable, unrepresentableFolder, files("gone/folder"), last});

    EXPECT_EQ(Entries(), QStringList({first, last}));
    EXPECT_EQ(Previews().size(), 2);
    EXPECT_TRUE(doubles.dialogs.transcript.empty());
}

TEST_F(DropIntake, AHiddenFolderDroppedOnItsOwnIsTakenAsAPath)
{
    // A listing that asks only for folders does not show hidden ones, so a dot-folder does not
    // pass the folder test and is appended as it was dropped, like a file.
    files.write(QStringLiteral(".settings/inside.txt"));
    Drop({files(".settings")});
    EXPECT_EQ(Entries(), QStringList{files(".settings")});
}

TEST_F(DropIntake, ThroughTheRealListControl)
{
    const QString file = files.write(QStringLiteral("loose.txt"));
    files.write(QStringLiteral("folder/one.txt"));
    files.write(QStringLiteral("folder/sub/two.txt"));
    // The drag events go to the view's viewport, which is the widget that receives drops in a Qt
    // item view.
    QWidget* target = form->FileView().viewport();
    const QPoint at(20, 20);

    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        bool accepted;
    };
    auto text = std::make_unique<QMimeData>();
    text->setText(file);
    Case cases[] = {
        {"plain text is refused", std::move(text), false},
        {"a file list is taken", FileListData({file, files("folder")}), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Enter, move, then drop, as a real drag sends them; the drop is sent even for refused
        // text, and it must add nothing.
        QDragEnterEvent enter(at, Qt::CopyAction, c.data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        QDragMoveEvent move(at, Qt::CopyAction, c.data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        EXPECT_EQ(move.isAccepted(), c.accepted);
        QDropEvent drop(at, Qt::CopyAction, c.data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
    }

    // Only the file-list case adds entries: the loose file, then the folder's two files in scan
    // order.
    EXPECT_EQ(Entries(), QStringList({file, files("folder/one.txt"), files("folder/sub/two.txt")}));
    EXPECT_EQ(Previews().size(), 3);
    EXPECT_TRUE(doubles.dialogs.transcript.empty());
}

// The command-line mode admits paths by the drop's own rules: the same paths given to both list
// the same entries in the same order, and the preview is the dry run's right-hand side.
TEST_F(DropIntake, TheCommandLineListsWhatTheSameDropLists)
{
    MakeScannedFolder(QStringLiteral("dropped"));
    const QString loose = files.write(QStringLiteral("Loose File.TXT"));
    const QStringList paths{files(QStringLiteral("dropped")), loose, files(QStringLiteral("gone.txt"))};
    // The window's case option is set before the drop, so that its preview can be compared with
    // the dry run's output for --case upper.
    form->SetCaseOptionIndex(0);
    Drop(paths);

    QProcess cli;
    cli.start(BuiltProgramFolder() + QStringLiteral("/quillfern"),
        QStringList{QStringLiteral("--case"), QStringLiteral("upper"), QStringLiteral("--dry-run")} + paths);
    // Waits up to 60 seconds for the separate program to finish.
    ASSERT_TRUE(cli.waitForFinished(60000));
    // gone.txt does not exist; the window silently skips it, but the command line counts it as a
    // failure.
    EXPECT_EQ(cli.exitCode(), 1) << "the vanished path is a failure on the command line";
    QStringList expected;
    // The list is indexed from 1, and each line of expected output pairs an entry with its
    // preview, joined by an arrow.
    for (int i = 1; i <= form->Files().Count(); ++i)
        expected << form->Files().Text(i) + QStringLiteral(" \u2192 ") + form->Preview().Text(i);
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), expected);
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()), files(QStringLiteral("gone.txt")) + QStringLiteral(": No such file or directory\n"));
}

// "Open with": paths named on the command line without --case join the list after start-up,
// exactly as a drop of those paths (relative ones taken from the working folder). They are added
// once the event loop runs, so that the window can be shown before a long listing.
TEST_F(DropIntake, PathsOnTheCommandLineAreAddedAsTheirDropWould)
{
    MakeScannedFolder(QStringLiteral("opened"));
    files.write(QStringLiteral("single.TXT"));
    const QStringList arguments{QStringLiteral("opened/"), QStringLiteral("./single.TXT"), QStringLiteral("gone.txt")};

    // The temporary tree is passed as the working folder, so the relative arguments resolve inside
    // it.
    const CommandLine request = ParseCommandLine(arguments, files.path());
    ASSERT_EQ(request.mode, CommandLine::Mode::Window);
    MainWindow opened(doubles.services, install.path());
    opened.SetUnloadAction([] {});
    StartWindow(opened, request);
    // StartWindow only queues the addition; processEvents lets the event loop run it.
    EXPECT_TRUE(opened.Files().Texts().isEmpty()) << "listed before the window could be shown";
    QCoreApplication::processEvents();

    // The fixture's own form receives the same paths as absolute paths, and its result is what the
    // window opened with arguments must match.
    Drop({files(QStringLiteral("opened")), files(QStringLiteral("single.TXT")), files(QStringLiteral("gone.txt"))});
    EXPECT_EQ(opened.Files().Texts(), Entries());
    EXPECT_EQ(opened.Preview().Texts(), Previews());
    EXPECT_FALSE(opened.Files().Texts().isEmpty());
}
