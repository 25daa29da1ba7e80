/*
 * Tests the main window's start-up and fixed layout through the WindowTest fixture and its doubles
 * for dialogs, random numbers and the URL opener. The StartUp fixture empties the install folder,
 * installs the chosen resources, builds the form with MakeForm, then reads the recorded message
 * boxes and settings. ExpectCompleted gathers what every finished start-up must leave: title,
 * icon, list columns, case options and pointer. Further tests cover the sample-list snapshot kept
 * in the settings, the home-page draw, the title-shortening rule, closing, control geometry in
 * twips, fonts and the drawn window icon.
 */
#include "BuildConfig.h"
#include "core/naming/CaseRules.h"
#include "core/intake/SampleList.h"
#include "ui/ListView.h"
#include "core/Services.h"
#include "ui/Twips.h"
#include "ui/Artwork.h"
#include "ui/Skin.h"
#include "core/ErrorTrap.h"
#include "core/Settings.h"
#include "window/MainWindow.h"
#include "window/StartUp.h"
#include "support/WindowFixture.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include <future>

namespace {

// Builds the text the error trap writes for a start-up step: the location string, then "at line N"
// and two carriage returns; tests search for it inside a box's text.
const QString FormLoadLine(int step)
{
    return ErrorLocation::StartUp + QStringLiteral("at line %1\r\r").arg(step);
}

// Fingerprints a file so a test can tell whether it changed: a SHA-256 of its bytes, or a fixed
// marker when it cannot be opened, so a missing file still compares equal before and after.
QByteArray FileState(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<absent>");
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class StartUp : public WindowTest {
protected:
    // Copies the message boxes the dialog double has recorded since it was last cleared.
    std::vector<DialogRecord> Boxes() const { return doubles.dialogs.MessageBoxes(); }

    // Deletes everything in the install folder, hidden entries included, and recurses into
    // folders; each removal is asserted so a resource from one case cannot leak into the next.
    void EmptyInstallFolder()
    {
        QDir folder(install.path());
        for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            ASSERT_TRUE(entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath()));
    }

    // The list keeps widths in whole pixels: 7000 twips reads back within one pixel.
    static void ExpectColumnOf7000Twips(::ListView& list)
    {
        // The pixel width must equal the conversion of 7000 twips exactly, while the width read
        // back in twips may be off by one pixel's worth, 1440/dpi, which is 15 twips at 96 dpi.
        const int dpi = list.logicalDpiX();
        EXPECT_EQ(list.columnWidth(0), TwipsToPixels(7000, dpi));
        // ColumnWidthTwips takes a 1-based column number, like ColumnHeaderText with its single
        // header, so 1 is the same first column as index 0 above.
        EXPECT_NEAR(list.ColumnWidthTwips(1), 7000, 1440 / dpi);
    }

    // What every completed start-up leaves behind, whatever the resources.
    void ExpectCompleted(MainWindow& f)
    {
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Quillfern"));
        EXPECT_FALSE(f.windowIcon().isNull());
        // Each list must have exactly one header, or the text and width checks would read a column
        // that does not exist.
        ASSERT_EQ(f.FileView().ColumnHeaderCount(), 1);
        EXPECT_EQ(f.FileView().ColumnHeaderText(1), QStringLiteral("File(s)"));
        ExpectColumnOf7000Twips(f.FileView());
        ASSERT_EQ(f.PreviewView().ColumnHeaderCount(), 1);
        EXPECT_EQ(f.PreviewView().ColumnHeaderText(1), QStringLiteral("Preview"));
        ExpectColumnOf7000Twips(f.PreviewView());
        // Start-up must leave both lists empty, whatever resources are installed.
        EXPECT_EQ(f.Files().Count(), 0);
        EXPECT_EQ(f.Preview().Count(), 0);
        // The combo must list exactly the CaseModes table, in table order, and start on index 0,
        // whose text is also what CaseOptionText reports.
        ASSERT_EQ(f.CaseOptions().count(), int(std::size(CaseModes)));
        for (int i = 0; i < f.CaseOptions().count(); ++i)
            EXPECT_EQ(f.CaseOptions().itemText(i), CaseModes[i].optionText);
        EXPECT_EQ(f.CaseOptions().currentIndex(), 0);
        EXPECT_EQ(f.CaseOptionText(), QStringLiteral("Change case in file name(s) to UPPER CASE"));
        // Start-up must end on the default pointer, so no busy cursor is left set.
        EXPECT_EQ(f.MousePointer(), Pointer::Default);
    }
};

TEST_F(StartUp, CompletesSilentlyWithAnySetOfResources)
{
    // The four optional resources: the hand cursor, the drag icon, the file named x that the skin
    // loads from, and the Samples folder.
    const QStringList all = {QStringLiteral("HAND-M.CUR"), QStringLiteral("drag.ico"), QStringLiteral("x"),
        QStringLiteral("Samples")};
    // None, each one alone, all of them.
    std::vector<QStringList> sets = {{}};
    for (const QString& r : all)
        sets.push_back({r});
    sets.push_back(all);
    // Six sets are tried (empty, four singles, all four); for each, the install folder is rebuilt
    // from scratch and the dialog record cleared, so every form starts clean.
    for (const QStringList& set : sets) {
        SCOPED_TRACE(set.join(u',').toStdString());
        EmptyInstallFolder();
        for (const QString& r : set)
            InstallResource(r);
        doubles.dialogs.Clear();
        MainWindow& f = MakeForm();
        // The streamed text shows the first box's message when one does appear, so a failure names
        // the error that start-up raised.
        EXPECT_TRUE(Boxes().empty()) << (Boxes().empty() ? "" : Boxes()[0].text.toStdString());
        ExpectCompleted(f);
        // Only the cursor file yields a mouse icon and only x a loaded skin; none of the other
        // resources may change either result.
        EXPECT_EQ(f.MouseIcon().has_value(), set.contains(QStringLiteral("HAND-M.CUR")));
        EXPECT_EQ(f.Skin().Loaded(), set.contains(QStringLiteral("x")));
    }
}

TEST_F(StartUp, CaseOptionIsSelectedOnceAfterAllFourAreAdded)
{
    // The spy is attached before RunStartUp runs, which MakeForm(false) leaves to the test, so
    // every index change made by start-up is caught.
    MainWindow& f = MakeForm(false);
    QSignalSpy clicks(&f.CaseOptions(), &QComboBox::currentIndexChanged);
    f.RunStartUp();
    // Exactly one change, to index 0: filling the combo must not fire the signal, only the single
    // selection made afterwards.
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.front().front().toInt(), 0);
}

TEST_F(StartUp, HandCursorIsLoadedAsTheCustomPointer)
{
    // With the cursor installed it must load as a bitmap cursor of 32 by 32 pixels whose hot spot
    // is HandPointerHotspot.
    InstallResource(QStringLiteral("HAND-M.CUR"));
    MainWindow& f = MakeForm();
    ASSERT_TRUE(f.MouseIcon().has_value());
    EXPECT_EQ(f.MouseIcon()->shape(), Qt::BitmapCursor);
    EXPECT_EQ(f.MouseIcon()->hotSpot(), HandPointerHotspot);
    EXPECT_EQ(f.MouseIcon()->pixmap().size(), QSize(32, 32));
}

TEST_F(StartUp, UnloadableCursorShowsOneBoxAtLine108AndStartUpGoesOn)
{
    // Reads the cursor shipped beside the built program, so that half of its bytes can serve as a
    // truncated copy; the test stops if that file is missing or empty.
    const QByteArray real = [] {
        QFile f(BuiltProgramFolder() + QStringLiteral("/HAND-M.CUR"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(real.isEmpty());
    // Four unreadable forms of the cursor: zero bytes, 200 bytes of one repeated value, the first
    // half of the real file, and a folder with the cursor's name.
    const struct {
        const char* what;
        std::optional<QByteArray> bytes; // nullopt: a folder of that name
    } cases[] = {
        {"empty file", QByteArray()},
        {"garbage", QByteArray(200, '\x5a')},
        {"truncated cursor", real.left(real.size() / 2)},
        {"a folder", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyInstallFolder();
        if (c.bytes)
            install.write(QStringLiteral("HAND-M.CUR"), *c.bytes);
        else
            install.mkdir(QStringLiteral("HAND-M.CUR"));
        doubles.dialogs.Clear();
        MainWindow& f = MakeForm();
        const auto boxes = Boxes();
        // Each bad cursor gives one box, whose text carries the start-up location at step 108 and
        // whose title is the error box title; start-up still completes, without a custom pointer.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(FormLoadLine(108))) << boxes[0].text.toStdString();
        EXPECT_EQ(boxes[0].title, ErrorBoxTitle);
        EXPECT_FALSE(f.MouseIcon().has_value());
        ExpectCompleted(f);
    }
}

TEST_F(StartUp, FirstStartStoresTheSampleListAndLaterStartsKeepIt)
{
    // Two sample files with differently cased names are written, so the stored list shows the
    // names as written.
    install.write(QStringLiteral("Samples/One Sample.txt"));
    install.write(QStringLiteral("Samples/two.TXT"));
    // The snapshot setting must start empty, because start-up builds it only while it is empty.
    ASSERT_TRUE(UserSettings().Get(SettingsKey::Snapshot, QString()).isEmpty());

    MakeForm();
    const QString stored = UserSettings().Get(SettingsKey::Snapshot, QString());
    ASSERT_FALSE(stored.isEmpty());
    // The stored value is scrambled with SampleListKey; unscrambled, it is the two user sample
    // paths joined by a bar.
    EXPECT_EQ(UnscrambleText(stored, SampleListKey()),
        UserSamples(QStringLiteral("One Sample.txt")) + u'|' + UserSamples(QStringLiteral("two.TXT")));

    // A second start does not rebuild it, even when the Samples folder changed meanwhile.
    install.write(QStringLiteral("Samples/three.txt"));
    // Overwriting the snapshot with a marker shows that the second start neither rebuilds nor
    // rewrites it, even with a third sample added.
    UserSettings().Save(SettingsKey::Snapshot, QStringLiteral("kept as it is"));
    MakeForm();
    EXPECT_EQ(UserSettings().Get(SettingsKey::Snapshot, QString()), QStringLiteral("kept as it is"));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(StartUp, WithoutSamplesTheStoredListStaysEmptySoTheNextStartTriesAgain)
{
    // With no Samples folder, start-up leaves the snapshot empty and shows no box.
    MakeForm();
    EXPECT_TRUE(UserSettings().Get(SettingsKey::Snapshot, QString()).isEmpty());
    install.write(QStringLiteral("Samples/late.txt"));
    // Because it stayed empty, this start builds it from the folder that now exists, holding the
    // one late sample.
    MakeForm();
    EXPECT_EQ(UnscrambleText(UserSettings().Get(SettingsKey::Snapshot, QString()), SampleListKey()),
        UserSamples(QStringLiteral("late.txt")));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(StartUp, HomePageOpensOnlyOnTheDrawOfSeven)
{
    // HomePageDraw maps a random value in [0,1) to a draw from 1 to 100, e.g. 0.0699999 times 100
    // is 6.99999, whose whole part 6 plus 1 gives 7; the cases sit at both edges of draw 7 and at
    // both ends of the range.
    const struct {
        double random;
        int draw;
    } cases[] = {{0.0, 1}, {0.05999, 6}, {0.06, 7}, {0.0699999, 7}, {0.07, 8}, {0.5, 51}, {0.9999999, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.random);
        EXPECT_EQ(HomePageDraw(c.random), c.draw);
        // The random double returns this value and records each seed; clearing the seeds and the
        // opened URLs keeps each case separate.
        doubles.random.value = c.random;
        doubles.random.seeds.clear();
        doubles.opener.opened.clear();
        MakeForm();
        // Seeded once from the clock: seconds since midnight.
        ASSERT_EQ(doubles.random.seeds.size(), 1u);
        EXPECT_GE(doubles.random.seeds[0], 0.0);
        EXPECT_LT(doubles.random.seeds[0], 86400.0);
        // Only draw 7 opens the build's home page, exactly once; every other draw opens nothing.
        if (c.draw == 7) {
            ASSERT_EQ(doubles.opener.opened.size(), 1);
            EXPECT_EQ(doubles.opener.opened[0], QUrl(QString::fromUtf8(BuildConfig::HomePage)));
        } else {
            EXPECT_TRUE(doubles.opener.opened.isEmpty());
        }
    }
}

TEST(AppTitle, IsTheProductNameWithoutItsLastWordUpTo40Characters)
{
    // Tracing fortyOne plus " X", 43 characters: cutting the last word leaves 41, still over 40,
    // so " Pro" goes too, leaving 37. Without " Pro" the name is 39 characters, and one cut leaves
    // 37.
    const QString fortyOne = QStringLiteral("Quillfern Bulk File Name Case Changer Pro"); // 41
    // A name without a space stays whole, and an empty name stays empty; a trailing space is cut
    // on its own; a tab does not count as a place to cut.
    const struct {
        QString name;
        QString title;
    } cases[] = {
        {QStringLiteral("Quillfern"), QStringLiteral("Quillfern")}, // one word: the whole name
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("Quillfern Case Changer"), QStringLiteral("Quillfern Case")},
        {QStringLiteral("A B"), QStringLiteral("A")},
        {QStringLiteral("Quillfern "), QStringLiteral("Quillfern")},
        // Exactly 40 after the first cut: one word goes.
        {fortyOne + QStringLiteral(" X"), fortyOne.left(fortyOne.lastIndexOf(u' '))},
        {QStringLiteral("Quillfern Bulk File Name Case Changer X"), QStringLiteral("Quillfern Bulk File Name Case Changer")},
        // Longer: words go until it fits.
        {fortyOne + QStringLiteral(" Deluxe Edition"), QStringLiteral("Quillfern Bulk File Name Case Changer")},
        // Nothing left to cut at: what remains stands.
        {QString(50, u'q') + QStringLiteral(" last"), QString(50, u'q')},
        {QStringLiteral("Quillfern\tCase"), QStringLiteral("Quillfern\tCase")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppTitleFor(c.name), c.title) << c.name.toStdString();

    // Once SetAppTitle has run, ApplicationTitle must report the same one-word title the start-up
    // tests expect on the window.
    SetAppTitle();
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("Quillfern"));
}

TEST_F(StartUp, ClosingRunsTheUnloadActionAndWritesNothing)
{
    // A setting is saved before the form is made, so the ini file has content whose hash and
    // modification time closing must leave unchanged.
    UserSettings().Save(SettingsKey::Extension, QStringLiteral("txt"));
    MainWindow& f = MakeForm();
    f.show();
    // A listed file gives closing something it could save or ask about; neither may happen.
    f.Files().Add(files.write(QStringLiteral("a.txt")));
    const QByteArray before = FileState(settings.iniPath());
    const QDateTime modified = QFileInfo(settings.iniPath()).lastModified();
    // unloads counts calls to the fixture's unload action; closing must make exactly one.
    ASSERT_EQ(unloads, 0);
    f.close();
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(FileState(settings.iniPath()), before);
    EXPECT_EQ(QFileInfo(settings.iniPath()).lastModified(), modified);
    EXPECT_TRUE(Boxes().empty()) << "no question is asked";
}

// ---------------------------------------------------------------------------------------------
// The main window's fixed layout

TEST_F(StartUp, WindowOpensAtItsTwipSizeGrowsIntoItsListsAndNeverShrinks)
{
    MainWindow& f = MakeForm();
    // The client area is 8040 by 6375 twips converted at the screen's vertical dpi; at 96 dpi that
    // is 536 by 425 pixels.
    const int dpi = qRound(f.screen()->logicalDotsPerInchY());
    const QSize client(TwipsToPixels(8040, dpi), TwipsToPixels(6375, dpi));
    // The menu bar stands above the client area and adds its height alone.
    const QSize window = client + QSize(0, f.MenuBar().height());
    EXPECT_GT(f.MenuBar().height(), 0);
    EXPECT_EQ(f.MenuBar().geometry(), QRect(0, 0, client.width(), f.MenuBar().height()));
    EXPECT_EQ(f.size(), window);
    // The minimum size equals the start size and the maximum is larger, so the window can grow but
    // not shrink.
    EXPECT_EQ(f.minimumSize(), window);
    EXPECT_GT(f.maximumSize().width(), window.width());
    EXPECT_GT(f.maximumSize().height(), window.height());
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    if (dpi == 96) {
        EXPECT_EQ(client, QSize(536, 425));
    }

    // Collects the geometries of eight controls in a fixed order, which the enum below indexes.
    auto geometries = [&f] {
        std::vector<QRect> g;
        for (QWidget* w : {static_cast<QWidget*>(&f.FileView()), static_cast<QWidget*>(&f.AddFilesButton()),
                 static_cast<QWidget*>(&f.AddFolderButton()), static_cast<QWidget*>(&f.ClearListButton()),
                 static_cast<QWidget*>(&f.LoadSamplesButton()), static_cast<QWidget*>(&f.CaseFrame()),
                 static_cast<QWidget*>(&f.PreviewView()), static_cast<QWidget*>(&f.StartChangingButton())})
            g.push_back(w->geometry());
        return g;
    };
    f.show(); // a hidden window takes its new size only when shown
    const std::vector<QRect> before = geometries();
    const QRect scopeBefore = f.ScopeOptions().geometry();
    const QRect caseBefore = f.CaseOptions().geometry();
    // Growing by 300 by 201 pixels: the odd height tests how the extra 201 is split between the
    // two lists, each of which must get at least 100.
    f.resize(window + QSize(300, 201));
    const std::vector<QRect> after = geometries();
    enum { FileList, AddFiles, AddFolder, Clear, Samples, Frame, Preview, Start };
    // The lists take the room: all the width, the height split between them.
    EXPECT_EQ(after[FileList].width(), before[FileList].width() + 300);
    EXPECT_EQ(after[Preview].width(), before[Preview].width() + 300);
    EXPECT_EQ(after[FileList].height() + after[Preview].height(), before[FileList].height() + before[Preview].height() + 201);
    EXPECT_GE(after[FileList].height(), before[FileList].height() + 100);
    EXPECT_GE(after[Preview].height(), before[Preview].height() + 100);
    // The buttons keep their rows and heights, side by side across the window, and the
    // window's last row stays at its bottom.
    for (int k : {AddFiles, AddFolder, Clear, Samples, Start, Frame}) {
        EXPECT_EQ(after[k].height(), before[k].height()) << k;
    }
    // The first button row keeps its gap below the file list, so it moves down with the list's
    // bottom edge.
    EXPECT_EQ(after[AddFiles].top(), after[FileList].bottom() + (before[AddFiles].top() - before[FileList].bottom()));
    EXPECT_EQ(after[AddFolder].top() - after[AddFiles].top(), before[AddFolder].top() - before[AddFiles].top());
    EXPECT_EQ(after[Clear].left(), after[AddFiles].left());
    EXPECT_EQ(after[Samples].left(), after[AddFolder].left());
    EXPECT_EQ(after[AddFolder].right(), after[FileList].right());
    EXPECT_EQ(after[Preview].top() - after[Frame].bottom(), before[Preview].top() - before[Frame].bottom());
    // Start Changing stays as far from the window's bottom as it was before the resize.
    EXPECT_EQ(after[Start].bottom(), f.height() - (window.height() - before[Start].bottom()));
    EXPECT_EQ(f.MenuBar().geometry(), QRect(0, 0, f.width(), window.height() - client.height()));
    // The scope box keeps its width at the frame's right end; the case option box widens.
    EXPECT_EQ(f.ScopeOptions().geometry(), scopeBefore.translated(300, 0));
    EXPECT_EQ(f.CaseOptions().geometry(), caseBefore.adjusted(0, 0, 300, 0));

    // Smaller than its own size it cannot be made; back at it, every control is where it was.
    f.resize(window - QSize(100, 100));
    // The request 100 pixels smaller each way is held at the minimum size, and every control
    // returns exactly to its first geometry.
    EXPECT_EQ(f.size(), window);
    EXPECT_EQ(geometries(), before);
}

TEST_F(StartUp, ControlsStandWhereTheLayoutPutsThem)
{
    MainWindow& f = MakeForm();
    const int dpi = qRound(f.screen()->logicalDotsPerInchY());
    auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
    // Each row gives a control's caption and its left, top, width and height in twips; the case
    // and scope boxes are measured inside the case frame, the rest inside the client area.
    const struct {
        QWidget* control;
        const char* caption;
        int left, top, width, height;
    } table[] = {
        {&f.FileView(), nullptr, 120, 120, 7800, 1815},
        {&f.PreviewView(), nullptr, 120, 3930, 7800, 1815},
        {&f.AddFilesButton(), "Add File(s)", 120, 2020, 3840, 405},
        {&f.AddFolderButton(), "Add All File(s) In Folder", 4080, 2040, 3840, 405},
        {&f.StartChangingButton(), "Start Changing", 120, 5850, 7800, 405},
        {&f.ClearListButton(), "Clear List", 120, 2550, 3840, 405},
        {&f.CaseFrame(), "Case Options", 120, 3015, 7800, 800},
        // The case option box gives the right end of its row to the scope box.
        {&f.CaseOptions(), nullptr, 240, 300, 4920, 345},
        {&f.ScopeOptions(), nullptr, 5280, 300, 2280, 345},
        {&f.LoadSamplesButton(), "Load Sample/Example Files", 4080, 2550, 3840, 405},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        // Placed in the client area, below the menu bar.
        const int below = c.control->parentWidget() == &f ? f.MenuBar().height() : 0;
        EXPECT_EQ(c.control->geometry(), QRect(px(c.left), px(c.top) + below, px(c.width), px(c.height)));
        if (auto* button = qobject_cast<QPushButton*>(c.control)) {
            // The caption as shown, with one letter marked as its key.
            EXPECT_EQ(QString(button->text()).remove(u'&'), QString::fromUtf8(c.caption));
            EXPECT_EQ(button->text().count(u'&'), 1) << button->text().toStdString();
        }
        if (auto* frame = qobject_cast<QGroupBox*>(c.control)) {
            EXPECT_EQ(frame->title(), QString::fromUtf8(c.caption));
        }
    }
    EXPECT_EQ(f.CaseOptions().parentWidget(), &f.CaseFrame());
    EXPECT_EQ(f.FileView().toolTip(), QStringLiteral("Drag and drop files here. Double-click item to remove it. "
                                                      "Move | line to right and out of window to reveal full names."));
    EXPECT_TRUE(f.PreviewView().toolTip().isEmpty());

    // Tab order: each control's successor among the controls that take focus by tab.
    QWidget* order[] = {&f.FileView(), &f.PreviewView(), &f.AddFilesButton(), &f.AddFolderButton(), &f.StartChangingButton(),
        &f.ClearListButton(), &f.CaseOptions(), &f.ScopeOptions(), &f.LoadSamplesButton()};
    // Walks the focus chain from each control, skipping widgets without tab focus, and expects the
    // next entry of the order; the walk also stops if it comes back to where it began.
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget* next = order[i]->nextInFocusChain();
        while (next != order[i] && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i + 1]) << i;
    }
}

TEST_F(StartUp, FontsAreArialBoldOrItsMetricTwin)
{
    MainWindow& f = MakeForm();
    const struct {
        QWidget* control;
        double points;
    } cases[] = {
        {&f, 9}, {&f.FileView(), 9}, {&f.PreviewView(), 9}, {&f.CaseFrame(), 9}, {&f.CaseOptions(), 9},
        {&f.LoadSamplesButton(), 11.25}, {&f.ClearListButton(), 11.25}, {&f.AddFolderButton(), 11.25},
        {&f.AddFilesButton(), 11.25}, {&f.StartChangingButton(), 11.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        // QFontInfo reports the family actually matched, so Liberation Sans passes where Arial is
        // absent; the point size, 9 or 11.25, is read from the requested font.
        const QFontInfo info(c.control->font());
        EXPECT_TRUE(info.family() == QStringLiteral("Arial") || info.family() == QStringLiteral("Liberation Sans"))
            << info.family().toStdString();
        EXPECT_TRUE(info.bold());
        EXPECT_DOUBLE_EQ(c.control->font().pointSizeF(), c.points);
    }
}

// On X11 the icon's sizes are drawn ahead in a worker thread while the window is made; what the
// worker draws is the picture the window thread draws, and the icon hands out those pictures.
TEST_F(StartUp, WindowIconDrawnAheadInAWorkerIsTheSamePicture)
{
    // Draws a 48-pixel icon on a separate thread via std::async and compares it with the same
    // drawing made on this thread, so the picture must not depend on the drawing thread.
    const QImage inWorker = std::async(std::launch::async, [] { return DrawAppIcon(48); }).get();
    EXPECT_EQ(inWorker, DrawAppIcon(48));

    // The worker is started and awaited before AppIcon is read; each size's pixmap is converted to
    // premultiplied ARGB so it can be compared with a fresh DrawAppIcon image.
    DrawAppIconAhead();
    WaitForAppIconAhead();
    const QIcon icon = AppIcon();
    for (const QSize& size : icon.availableSizes())
        EXPECT_EQ(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            DrawAppIcon(size.width()))
            << size.width();
}

// The window's icon is drawn on demand: each size it offers comes out at that size and drawn
// (not blank), the same as the picture the build installs; a bigger request is never answered
// with more than the largest installed size.
TEST_F(StartUp, WindowIconDrawsEachOfferedSizeOnDemand)
{
    MainWindow& f = MakeForm();
    const QIcon icon = f.windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    ASSERT_FALSE(sizes.isEmpty());
    for (const QSize& size : sizes) {
        const QImage drawn = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(drawn.size(), size);
        EXPECT_EQ(drawn, DrawAppIcon(size.width())) << size.width();
    }
    // actualSize gives the size a 4000-pixel request would get; it must be at most 256 wide, and
    // the pixmap for that request must come out at exactly that size.
    const QSize huge = icon.actualSize(QSize(4000, 4000));
    EXPECT_LE(huge.width(), 256);
    EXPECT_EQ(icon.pixmap(QSize(4000, 4000)).size(), huge);
}
