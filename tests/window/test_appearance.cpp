/*
 * Tests the window's look and pointer behaviour: decoding, encoding and loading pointer files, the
 * skin engine's style-sheet loading, URL resolution, scroll-bar filtering and per-window
 * application, the skin step at start-up, hover pointer rules under real pointer moves, and
 * accessible names plus text contrast. The pointer tests build and patch cursor bytes with the
 * little-endian helpers below. Window tests use the WindowTest fixture: resources are put into
 * `install` before MakeForm, because the form reads them while it is being built. Message boxes
 * are read back from the dialog double.
 */
#include "window/ActionContext.h"
#include "ui/ListView.h"
#include "core/fs/PlatformError.h"
#include "ui/Artwork.h"
#include "ui/PointerFile.h"
#include "ui/ResourceFile.h"
#include "ui/Skin.h"
#include "core/ErrorTrap.h"
#include "window/MainWindow.h"
#include "window/PreviewMarks.h"
#include "core/run/ConflictCheck.h"
#include "support/WindowFixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>


namespace {

// A failed open is recorded as a non-fatal expectation naming the path, so the caller still gets a
// byte array and the test goes on.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Runs f and returns the PlatformError number it throws, or 0 when it returns normally; exceptions
// of other types are not caught here and reach the test framework.
int ErrorNumberOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const PlatformError& e) {
        return e.number();
    }
    return 0;
}

// Writes v as two little-endian bytes, for example v = 0x0203 at 4 puts 0x03 at 4 and 0x02 at 5; b
// must already hold at + 2 bytes.
void PutU16(QByteArray& b, int at, int v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char((v >> 8) & 0xff);
}

// Low half first, so the four bytes are little-endian too: 0x00010002 becomes 02 00 01 00.
void PutU32(QByteArray& b, int at, quint32 v)
{
    PutU16(b, at, int(v & 0xffff));
    PutU16(b, at + 2, int(v >> 16));
}

// Several single-image files merged into one file with one directory, as icon editors write them.
QByteArray MergePointerFiles(const QList<QByteArray>& singles)
{
    // singles must not be empty, since front() supplies the header; each single is read as a
    // 6-byte header, one 16-byte directory entry and its image data from byte 22 onward.
    const int count = int(singles.size());
    // The reserved and type words come from the first file; only the count at byte 4 is rewritten.
    QByteArray header = singles.front().left(6);
    PutU16(header, 4, count);
    QByteArray directory;
    QByteArray images;
    // Image data starts after the header and every entry: with three files the first image sits at
    // 6 + 48 = 54, the second at 54 plus the first image's length.
    quint32 offset = quint32(6 + 16 * count);
    for (const QByteArray& single : singles) {
        QByteArray entry = single.mid(6, 16);
        const QByteArray image = single.mid(22);
        PutU32(entry, 12, offset + quint32(images.size()));
        directory += entry;
        images += image;
    }
    return header + directory + images;
}

// An opaque or translucent square of one colour, so any pixel tells which source image the decoder
// picked.
QImage Square(int size, QColor colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pointer files

TEST(PointerFiles, ShippedPointersDecodeWithTheirHotspots)
{
    // The shipped pointer files are read from the built program's folder; an empty path stops the
    // test before any read.
    const QString bin = BuiltProgramFolder();
    ASSERT_FALSE(bin.isEmpty());
    const PointerImage hand = DecodePointerFile(ReadAll(bin + QStringLiteral("/HAND-M.CUR")));
    EXPECT_EQ(hand.image.size(), QSize(32, 32));
    EXPECT_EQ(hand.hotspot, HandPointerHotspot);
    // The hotspot is the finger tip: an opaque pixel right under it, nothing above the finger.
    EXPECT_GT(qAlpha(hand.image.pixel(HandPointerHotspot + QPoint(0, 1))), 0);
    // The hotspot's column is transparent in the top row, so the tip really is the top of the
    // finger.
    EXPECT_EQ(qAlpha(hand.image.pixel(HandPointerHotspot.x(), 0)), 0);

    // An icon carries no hotspot of its own; as the round-trip test shows, the decoder places it
    // at the image centre, here (16, 16).
    const PointerImage drag = DecodePointerFile(ReadAll(bin + QStringLiteral("/drag.ico")));
    EXPECT_EQ(drag.image.size(), QSize(32, 32));
    EXPECT_EQ(drag.hotspot, QPoint(16, 16));

    // Loading goes through the same decoder but yields a bitmap cursor that keeps the hotspot.
    const QCursor cursor = LoadPointerFile(bin + QStringLiteral("/HAND-M.CUR"));
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(cursor.hotSpot(), HandPointerHotspot);
}

TEST(PointerFiles, EncodedImagesComeBackPixelForPixel)
{
    // Every third diagonal stays transparent and the rest is opaque with position-dependent
    // colour, so both alpha and colour must survive the round trip; channel values top out at 230
    // and 228, inside 0..255.
    QImage image(24, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            if ((x + y) % 3)
                image.setPixel(x, y, qRgba(x * 10, y * 12, 200, 255));
    // A cursor keeps the given hotspot (5, 7); an icon drops it and decodes with the centre, 24 /
    // 2 and 20 / 2, giving (12, 10).
    for (bool cursor : {true, false}) {
        const PointerImage back = DecodePointerFile(EncodePointerFile(image, {5, 7}, cursor));
        EXPECT_EQ(back.hotspot, cursor ? QPoint(5, 7) : QPoint(12, 10)) << cursor;
        ASSERT_EQ(back.image.size(), image.size());
        // Converted to the source's format so pixel() values compare one to one.
        const QImage got = back.image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_EQ(got.pixel(x, y), image.pixel(x, y)) << x << "," << y << " cursor " << cursor;
    }
}

TEST(PointerFiles, OfSeveralImagesTheOneNearest32PixelsIsTaken)
{
    // Sizes 16, 48 and 32 in that order: the 32-pixel image is neither first nor largest, so
    // picking it proves the nearest-to-32 rule, and its blue fill and hotspot (9, 10) confirm the
    // choice.
    const QByteArray file = MergePointerFiles({EncodePointerFile(Square(16, Qt::red), {1, 2}, true),
        EncodePointerFile(Square(48, Qt::green), {3, 4}, true), EncodePointerFile(Square(32, Qt::blue), {9, 10}, true)});
    const PointerImage chosen = DecodePointerFile(file);
    EXPECT_EQ(chosen.image.size(), QSize(32, 32));
    EXPECT_EQ(chosen.image.pixel(0, 0), QColor(Qt::blue).rgb());
    EXPECT_EQ(chosen.hotspot, QPoint(9, 10));
}

TEST(PointerFiles, AnythingButACursorOrIconIsAnInvalidPicture)
{
    // Each case patches one field of a valid 32-pixel cursor: 0 reserved, 2 type, 4 count, 14 and
    // 18 the entry's image length and offset, and from 22 the image's own header (size, width at
    // 26, height at 30, bit depth at 36).
    const QByteArray good = EncodePointerFile(Square(32, Qt::black), {0, 0}, true);
    // Each lambda patches a fresh copy of good, so every case differs from the valid file in one
    // field only.
    auto patched = [&](int at, int value) {
        QByteArray b = good;
        PutU16(b, at, value);
        return b;
    };
    auto patched32 = [&](int at, quint32 value) {
        QByteArray b = good;
        PutU32(b, at, value);
        return b;
    };
    QImage png(8, 8, QImage::Format_ARGB32);
    png.fill(Qt::red);
    QByteArray pngBytes;
    {
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        png.save(&buffer, "PNG");
    }
    // "over the size limit" appends ResourceFileLimit bytes to an otherwise valid file, so the
    // limit holds for the whole input, not only the parsed part.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"shorter than the header", good.left(5)},
        {"header without its directory", good.left(6)},
        {"directory cut short", good.left(20)},
        {"image data cut short", good.left(good.size() - 100)},
        {"reserved word set", patched(0, 1)},
        {"unknown type", patched(2, 3)},
        {"no images", patched(4, 0)},
        {"more entries than the file holds", patched(4, 400)},
        {"image length zero", patched32(14, 0)},
        {"image offset past the end", patched32(18, quint32(good.size()))},
        {"image offset inside the directory", patched32(18, 8)},
        {"image header size garbage", patched32(22, 0xdeadbeef)},
        {"image width disagrees with its entry", patched32(26, 31)},
        {"image height not colour plus mask rows", patched32(30, 32)},
        {"image bit depth unknown", patched(36, 7)},
        {"image bytes garbage", good.left(22) + QByteArray(good.size() - 22, '\xab')},
        {"a PNG file", pngBytes},
        {"text", QByteArray("this is not a picture at all, just words")},
        {"over the size limit", good + QByteArray(int(ResourceFileLimit), '\0')},
    };
    // Every malformed input must give InvalidPicture exactly, not merely some error.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorNumberOf([&] { DecodePointerFile(c.bytes); }), ResourceErr::InvalidPicture) << c.what;
}

TEST(PointerFiles, LoaderReportsFilesItCannotRead)
{
    // A folder, garbage bytes and a file one byte over the limit, all with the cursor extension.
    TempDir dir;
    const QString folder = dir.mkdir(QStringLiteral("folder.cur"));
    const QString garbage = dir.write(QStringLiteral("garbage.cur"), QByteArray(300, 'g'));
    const QString huge = dir.write(QStringLiteral("huge.cur"), QByteArray(int(ResourceFileLimit) + 1, '\0'));
    EXPECT_EQ(ErrorNumberOf([&] { LoadPointerFile(dir(QStringLiteral("missing.cur"))); }), ErrNo::FileNotFound);
    // A folder only has to fail with some error number; which one is not pinned down.
    EXPECT_NE(ErrorNumberOf([&] { LoadPointerFile(folder); }), 0);
    EXPECT_EQ(ErrorNumberOf([&] { LoadPointerFile(garbage); }), ResourceErr::InvalidPicture);
    EXPECT_EQ(ErrorNumberOf([&] { LoadPointerFile(huge); }), ResourceErr::InvalidPicture);

    // A FIFO in place of the file is refused at once, never waited on for a writer.
    const QString fifo = dir(QStringLiteral("fifo.cur"));
    // Opening a FIFO for reading blocks until a writer appears, so a loader that opened it blindly
    // would stall here; the 5-second bound catches that.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    EXPECT_NE(ErrorNumberOf([&] { LoadPointerFile(fifo); }), 0);
    EXPECT_LT(timer.elapsed(), 5000);
}

// ---------------------------------------------------------------------------------------------
// Skin engine

TEST(SkinEngine, LoadsAStyleSheetAndRefusesAnythingElse)
{
    TempDir dir;
    // The commented-out braces show that comments do not unbalance the brace check, and the stored
    // sheet is kept exactly as written.
    const QString good = dir.write(QStringLiteral("good.cjs"), "/* a { } */ QPushButton { color: red; }\n");
    SkinFramework engine;
    engine.LoadSkin(good);
    EXPECT_TRUE(engine.Loaded());
    EXPECT_EQ(engine.StyleSheet(), QStringLiteral("/* a { } */ QPushButton { color: red; }\n"));

    // The binary case gives its length, 14, so the literal keeps its NUL bytes instead of ending
    // at the first one.
    const struct {
        const char* what;
        QByteArray bytes;
        int error;
    } cases[] = {
        {"empty", QByteArray(), ResourceErr::InvalidFileFormat},
        {"only blanks", QByteArray(" \n\t\n"), ResourceErr::InvalidFileFormat},
        {"binary", QByteArray("QWidget {\0\1\2}", 14), ResourceErr::InvalidFileFormat},
        {"not UTF-8", QByteArray("QWidget { color: \xff\xfe; }"), ResourceErr::InvalidFileFormat},
        {"unclosed rule", QByteArray("QWidget { color: red;"), ResourceErr::InvalidFileFormat},
        {"stray closing brace", QByteArray("} QWidget { color: red; }"), ResourceErr::InvalidFileFormat},
        {"over the size limit", QByteArray(int(ResourceFileLimit) + 1, ' '), ResourceErr::InvalidFileFormat},
    };
    // A fresh engine per case and the same path rewritten each time, so a failed load must leave
    // Loaded() false by itself.
    for (const auto& c : cases) {
        SkinFramework fresh;
        const QString path = dir.write(QStringLiteral("bad.cjs"), c.bytes);
        EXPECT_EQ(ErrorNumberOf([&] { fresh.LoadSkin(path); }), c.error) << c.what;
        EXPECT_FALSE(fresh.Loaded()) << c.what;
    }
    SkinFramework other;
    // A missing skin file is FileNotFound, not a format error.
    EXPECT_EQ(ErrorNumberOf([&] { other.LoadSkin(dir(QStringLiteral("none.cjs"))); }), ErrNo::FileNotFound);
}

TEST(SkinEngine, RelativeUrlsNameFilesBesideTheSkin)
{
    // Relative references gain the skin folder and a slash and are always written back
    // double-quoted; absolute and resource paths keep their text. Leading blanks are dropped but
    // trailing ones stay, as in "two words.png ". The nested case shows the first closing bracket
    // ends the reference.
    const struct {
        const char* sheet;
        const char* expected;
    } cases[] = {
        {"a { image: url(down.png); }", "a { image: url(\"/skin/down.png\"); }"},
        {"a { image: url( 'sub/down.png' ); }", "a { image: url(\"/skin/sub/down.png\"); }"},
        {"a { image: url(\"down.png\"); b: url(up.png) }",
            "a { image: url(\"/skin/down.png\"); b: url(\"/skin/up.png\") }"},
        {"a { image: url(/abs/down.png); }", "a { image: url(\"/abs/down.png\"); }"},
        {"a { image: url(:/res/down.png); }", "a { image: url(\":/res/down.png\"); }"},
        {"a { color: red; }", "a { color: red; }"},
        {"a { image: url(); b: url(  ) }", "a { image: url(\"\"); b: url(\"\") }"},
        {"a { image: url( two words.png ); }", "a { image: url(\"/skin/two words.png \"); }"},
        // Quotes that do not pair, or no closing bracket: no reference, left as written.
        {"a { image: url('down.png\"); b: url(\"up.png) }", "a { image: url('down.png\"); b: url(\"up.png) }"},
        {"a { image: url(down.png", "a { image: url(down.png"},
        {"a { image: url(url(x.png)); }", "a { image: url(\"/skin/url(x.png\")); }"},
    };
    // The second argument is the folder the relative names are resolved against.
    for (const auto& c : cases)
        EXPECT_EQ(WithUrlsResolved(QString::fromUtf8(c.sheet), QStringLiteral("/skin")), QString::fromUtf8(c.expected))
            << c.sheet;
}

TEST(SkinEngine, ScrollBarRulesCanBeLeftOut)
{
    // Any rule whose selector list names QScrollBar is dropped, even beside another selector;
    // blanks before a dropped selector go with it, blanks after it stay with the next rule, and
    // the commented-out rule vanishes while the space after the comment stays.
    const struct {
        const char* sheet;
        const char* expected;
    } cases[] = {
        {"QPushButton { color: red; }", "QPushButton { color: red; }"},
        {"QScrollBar:vertical { width: 9px; }", ""},
        {"QPushButton { a: b; } QScrollBar::handle { c: d; } QTreeView { e: f; }",
            "QPushButton { a: b; } QTreeView { e: f; }"},
        {"QScrollBar, QScrollBar::add-line { w: 0; }\nQLabel { x: y; }", "\nQLabel { x: y; }"},
        {"/* QScrollBar { } */ QLabel { x: y; }", " QLabel { x: y; }"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutScrollBarRules(QString::fromUtf8(c.sheet)), QString::fromUtf8(c.expected)) << c.sheet;
}

TEST(SkinEngine, AppliesToTheWindowWithTheGivenHandleOnly)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("s.cjs"), "QLabel { color: red; } QScrollBar { width: 3px; }");
    QWidget window;
    SkinFramework engine;
    // A handle that belongs to no window here is refused with InvalidProcedureCall.
    EXPECT_EQ(ErrorNumberOf([&] { engine.ApplyWindow(0x7fffffff); }), ResourceErr::InvalidProcedureCall);
    // winId() gives the widget a native handle, which is what ApplyWindow looks up.
    engine.ApplyWindow(window.winId()); // nothing loaded: nothing changes
    EXPECT_TRUE(window.styleSheet().isEmpty());

    engine.LoadSkin(path);
    engine.ApplyWindow(window.winId());
    // With Switch10 off the scroll-bar rule is left out of what the window gets.
    EXPECT_EQ(window.styleSheet(), QStringLiteral("QLabel { color: red; }"));
    engine.Switch10 = true;
    engine.ApplyWindow(window.winId());
    // With Switch10 on the window receives the loaded sheet whole.
    EXPECT_EQ(window.styleSheet(), engine.StyleSheet());
}

// ---------------------------------------------------------------------------------------------
// The skin at start-up

class SkinAtStartUp : public WindowTest {
protected:
    // The application's button colour, which a skinned window is expected to take as its
    // background.
    QColor ButtonFace() const { return QApplication::palette().color(QPalette::Button); }
    QColor Background(QWidget& w) const { return w.palette().color(w.backgroundRole()); }
    // Message boxes the form raised, as recorded by the dialog double.
    std::vector<DialogRecord> Boxes() const { return doubles.dialogs.MessageBoxes(); }
};

TEST_F(SkinAtStartUp, WithoutSkinFileWindowStaysWhiteAndEngineIsNeverCalled)
{
    // The second pass puts a folder where the skin file should be; it must be treated like no file
    // at all, with no message box.
    for (bool folderInstead : {false, true}) {
        if (folderInstead)
            install.mkdir(QStringLiteral("x/o.cjs"));
        MainWindow& f = MakeForm();
        EXPECT_EQ(Background(f), QColor(Qt::white)) << folderInstead;
        EXPECT_EQ(Background(f.CaseFrame()), QColor(Qt::white)) << folderInstead;
        EXPECT_FALSE(f.Skin().Loaded());
        EXPECT_EQ(f.Skin().ApplyOptions(), 0);
        EXPECT_FALSE(f.Skin().Switch5 || f.Skin().Switch10);
        EXPECT_TRUE(f.styleSheet().isEmpty());
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(SkinAtStartUp, ShippedSkinIsApplied)
{
    // The sheet names the arrow picture, so both are installed before the form is built.
    InstallResource(QStringLiteral("x/o.cjs"));
    InstallResource(QStringLiteral("x/down-arrow.png"));
    MainWindow& f = MakeForm();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Background(f), ButtonFace());
    EXPECT_EQ(Background(f.CaseFrame()), ButtonFace());

    SkinFramework& engine = f.Skin();
    EXPECT_TRUE(engine.Loaded());
    // KeepLayout is one bit of the apply options; the other bits are not checked.
    EXPECT_TRUE(engine.ApplyOptions() & SkinFramework::KeepLayout);
    EXPECT_TRUE(engine.Switch5 && engine.Switch10);
    EXPECT_EQ(f.styleSheet(), engine.StyleSheet());
    // The arrow picture the sheet names sits beside it.
    EXPECT_TRUE(engine.StyleSheet().contains(QStringLiteral("url(\"%1/x/down-arrow.png\")").arg(install.path())));
    // Hover is switched on for the buttons and the case box, so hover rules in the sheet repaint
    // them as the pointer passes.
    for (QWidget* w : std::initializer_list<QWidget*>{&f.LoadSamplesButton(), &f.ClearListButton(), &f.AddFolderButton(),
             &f.AddFilesButton(), &f.StartChangingButton(), &f.CaseOptions()})
        EXPECT_TRUE(w->testAttribute(Qt::WA_Hover)) << w->objectName().toStdString();
}

TEST_F(SkinAtStartUp, FrameTakesButtonFaceEvenWhenTheEngineThenFails)
{
    static const char png[] = "\x89PNG\r\n\x1a\n\0\0\0binary";
    // Binary bytes in place of the sheet make LoadSkin fail after the background has already been
    // set.
    install.write(QStringLiteral("x/o.cjs"), QByteArray(png, sizeof png - 1));
    MainWindow& f = MakeForm();
    EXPECT_EQ(Background(f), ButtonFace());
    EXPECT_EQ(Background(f.CaseFrame()), ButtonFace());
    // Of the controls only the frame takes a colour of its own; the others just inherit.
    for (QWidget* w : std::initializer_list<QWidget*>{&f.LoadSamplesButton(), &f.StartChangingButton(), &f.CaseOptions(),
             &f.FileView(), &f.PreviewView()})
        EXPECT_FALSE(w->testAttribute(Qt::WA_SetPalette)) << w->objectName().toStdString();
    EXPECT_FALSE(f.Skin().Loaded());
    EXPECT_TRUE(f.styleSheet().isEmpty());
    // The rest of the skin step is abandoned, and start-up goes on.
    EXPECT_EQ(f.Skin().ApplyOptions(), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    // The one message box names the start-up location and the line text that follows it.
    EXPECT_TRUE(Boxes()[0].text.contains(ErrorLocation::StartUp + QStringLiteral("at line 100\r\r")));
    // The case box still has its first entry chosen, so start-up carried on past the skin step.
    EXPECT_EQ(f.CaseOptions().currentIndex(), 0);
}

TEST_F(SkinAtStartUp, SkinCannotMoveOrResizeTheControls)
{
    // Each rule would move or resize controls if it took effect.
    install.write(QStringLiteral("x/o.cjs"),
        "QWidget { min-height: 300px; min-width: 700px; }\n"
        "QPushButton { max-height: 5px; max-width: 5px; padding: 40px; }\n"
        "QComboBox { min-height: 90px; }\n");
    // Built with false and started by hand below, so the geometries are recorded before the skin
    // step runs.
    MainWindow& reference = MakeForm(false);
    std::vector<std::pair<QWidget*, QRect>> expected;
    // Only direct children of the window and of the case frame are recorded, so inner parts of
    // composite controls are left out.
    for (QWidget* w : reference.findChildren<QWidget*>())
        if (w->parentWidget() == &reference || w->parentWidget() == &reference.CaseFrame())
            expected.emplace_back(w, w->geometry());
    const QSize windowSize = reference.size();
    reference.RunStartUp();
    reference.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&reference));
    ASSERT_TRUE(reference.Skin().Loaded());
    // After start-up and showing, the window size and every recorded geometry must be unchanged.
    EXPECT_EQ(reference.size(), windowSize);
    for (const auto& [w, geometry] : expected)
        EXPECT_EQ(w->geometry(), geometry) << w->objectName().toStdString();
}

// ---------------------------------------------------------------------------------------------
// Hover rules, driven by real pointer moves on the shown window

class HoverRules : public WindowTest {
protected:
    void SetUp() override
    {
        // Pointer moves need a shown, exposed platform window to arrive at.
        MainWindow& f = MakeForm();
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    }

    // Moves the pointer over the middle of a control (or a window point), as the platform does.
    void MoveOver(QWidget& w) { MoveTo(w.mapTo(form.get(), w.rect().center())); }
    // QTest sends the move to the window handle in window coordinates; processing events
    // afterwards lets the enter and hover handlers run before the pointer is read.
    void MoveTo(QPoint windowPoint)
    {
        QTest::mouseMove(form->windowHandle(), windowPoint);
        QApplication::processEvents();
    }
    int Pointer() const { return form->MousePointer(); }

    // The client area's background, just below the menu bar.
    QPoint Background() const { return {3, form->MenuBar().height() + 3}; }
    // Four pixels in from the frame's left and bottom edges, on the frame itself and clear of its
    // boxes.
    QPoint FrameBorder() { return form->CaseFrame().mapTo(form.get(), QPoint(4, form->CaseFrame().height() - 4)); }
};

TEST_F(HoverRules, ButtonsShowTheHandAndEverythingElseTheDefault)
{
    QWidget* buttons[] = {&form->LoadSamplesButton(), &form->ClearListButton(), &form->AddFolderButton(), &form->AddFilesButton(),
        &form->StartChangingButton()};
    // Each button is checked from a fresh Default start, and each reset rule is checked only after
    // the hand has been shown again.
    for (QWidget* button : buttons) {
        MoveTo(Background());
        ASSERT_EQ(Pointer(), Pointer::Default);
        MoveOver(*button);
        EXPECT_EQ(Pointer(), Pointer::Custom) << button->objectName().toStdString();

        // The style belongs to the window: it stays until a reset rule runs.
        MoveOver(form->CaseOptions());
        EXPECT_EQ(Pointer(), Pointer::Custom) << "the case option box has no rule";
        MoveTo(FrameBorder());
        EXPECT_EQ(Pointer(), Pointer::Default) << "frame";

        MoveOver(*button);
        MoveOver(*form->PreviewView().viewport());
        EXPECT_EQ(Pointer(), Pointer::Default) << "preview list";
        MoveOver(*button);
        MoveTo(Background());
        EXPECT_EQ(Pointer(), Pointer::Default) << "window background";
        MoveOver(*button);
        // (3, 3) lies on the menu bar, above the client-area point Background uses.
        MoveTo({3, 3});
        EXPECT_EQ(Pointer(), Pointer::Default) << "menu bar";
    }
}

TEST_F(HoverRules, HourglassIsNeverOverridden)
{
    // The hourglass is set directly; no hover rule may replace it while it stands.
    form->SetMousePointer(Pointer::Hourglass);
    for (QWidget* w : std::initializer_list<QWidget*>{&form->StartChangingButton(), &form->LoadSamplesButton(),
             form->PreviewView().viewport(), &form->CaseOptions()}) {
        MoveOver(*w);
        EXPECT_EQ(Pointer(), Pointer::Hourglass) << w->objectName().toStdString();
    }
    MoveTo(FrameBorder());
    EXPECT_EQ(Pointer(), Pointer::Hourglass);
    MoveTo(Background());
    EXPECT_EQ(Pointer(), Pointer::Hourglass);
    // The platform cursor shows the wait shape, not just the stored pointer value.
    EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);

    // Once the work is over, the next move follows the rules again.
    form->SetMousePointer(Pointer::Default);
    MoveOver(form->AddFilesButton());
    EXPECT_EQ(Pointer(), Pointer::Custom);
}

TEST_F(HoverRules, HandWithoutCursorFileIsTheOrdinaryArrow)
{
    // The fixture installed no cursor file, so there is no custom picture to show.
    ASSERT_FALSE(form->MouseIcon().has_value());
    MoveOver(form->StartChangingButton());
    ASSERT_EQ(Pointer(), Pointer::Custom);
    // A custom pointer without a picture falls back to the plain arrow.
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(HoverRules, HandIsTheCursorFileOnceLoaded)
{
    InstallResource(QStringLiteral("HAND-M.CUR"));
    // A new form is built after the file is installed, since the cursor file is read while the
    // form is built; Pointer() reads `form`, which this call replaces.
    MainWindow& f = MakeForm();
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    ASSERT_TRUE(f.MouseIcon().has_value());
    MoveOver(f.ClearListButton());
    ASSERT_EQ(Pointer(), Pointer::Custom);
    EXPECT_EQ(f.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(f.cursor().hotSpot(), HandPointerHotspot);
    MoveTo(Background());
    // Leaving the button drops the bitmap cursor again.
    EXPECT_NE(f.cursor().shape(), Qt::BitmapCursor);
}

// ---------------------------------------------------------------------------------------------
// Keyboard and eyes: every control speaks its name to assistive technology, and every text reads
// at 4.5:1 or more against what is behind it, with and without the skin.

namespace {

double Luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The ratio of the lighter luminance plus 0.05 to the darker plus 0.05: it is symmetric and at
// least 1, with white on black at 1.05 / 0.05 = 21, and white on mid-grey 0.5 at about 1.05 /
// 0.264 = 3.98.
double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn in `r` of `image`: the background is the commonest colour there,
// the text's the one that stands out most from it (the core of each stroke, past its smoothing).
double TextContrast(const QImage& image, const QRect& r)
{
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y)];
    // Ties for the commonest colour keep whichever the hash yields first.
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    // Starting at 1 means a one-colour rectangle scores 1, and the maximum over all colours lets a
    // single pixel set the result.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, Contrast(QColor(it.key()), QColor(background)));
    return best;
}

} // namespace

class KeyboardAndEyes : public WindowTest {
protected:
    MainWindow& Open(bool skinned)
    {
        // The skin is installed before MakeForm because it is read while the form is built.
        if (skinned) {
            InstallResource(QStringLiteral("x/o.cjs"));
            InstallResource(QStringLiteral("x/down-arrow.png"));
        }
        MainWindow& f = MakeForm();
        f.show();
        // The window is activated so keyboard events and focus reach it; EXPECT rather than ASSERT
        // because a reference has to be returned.
        f.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&f));
        return f;
    }
};

TEST_F(KeyboardAndEyes, EveryControlHasAnAccessibleNameAndDescription)
{
    MainWindow& f = Open(false);
    // The window, its menu bar and both menus, plus buttons, item views, combo boxes and group
    // boxes sitting directly on the window or the case frame.
    std::vector<QObject*> controls{&f, &f.MenuBar(), &f.EditMenu(), &f.ListMenu()};
    for (QWidget* w : f.findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QComboBox*>(w)
            || qobject_cast<QGroupBox*>(w))
            if (w->parentWidget() == &f || w->parentWidget() == &f.CaseFrame())
                controls.push_back(w);
    // Four fixed entries plus ten found controls.
    EXPECT_EQ(controls.size(), 4u + 10u) << "five buttons, two lists, the frame and its two boxes";
    for (QObject* o : controls) {
        SCOPED_TRACE(o->objectName().toStdString());
        // Every control needs a non-blank name and description, not just a non-null interface.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty());
        EXPECT_FALSE(a->text(QAccessible::Description).trimmed().isEmpty());
    }
    // A button's name is its caption as shown, and Alt with its underlined letter presses it.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&f.StartChangingButton())->text(QAccessible::Name),
        QStringLiteral("Start Changing"));
    QStringList keys;
    for (QPushButton* b : {&f.AddFilesButton(), &f.AddFolderButton(), &f.StartChangingButton(), &f.ClearListButton(),
             &f.LoadSamplesButton()}) {
        const QString text = b->text();
        const qsizetype amp = text.indexOf(u'&');
        ASSERT_GE(amp, 0) << text.toStdString();
        // The letter after the ampersand is the Alt key, lower-cased so that case does not hide a
        // clash.
        keys << text.mid(amp + 1, 1).toLower();
    }
    keys << QStringLiteral("e"); // the Edit menu
    keys.removeDuplicates();
    // Six distinct letters for five buttons and the Edit menu means no key is shared.
    EXPECT_EQ(keys.size(), 6) << "each key opens one thing";
    int cleared = 0;
    QObject::connect(&f.ClearListButton(), &QPushButton::clicked, [&] { ++cleared; });
    // The key goes to the window, not the button, so the mnemonic has to route it.
    QTest::keyClick(&f, Qt::Key_C, Qt::AltModifier);
    // A key press clicks the button as the mouse does, shown pressed for a moment first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cleared == 1; }));
}

TEST_F(KeyboardAndEyes, EveryRowStateAndCaptionReadsAtFourAndAHalfToOne)
{
    for (const bool skinned : {false, true}) {
        SCOPED_TRACE(skinned ? "skinned" : "plain");
        MainWindow& f = Open(skinned);
        // a.txt is added twice to force a conflict on row 0; with case option 0, SAME.TXT is
        // expected unchanged and b.txt changed.
        const QString a = files.write(QStringLiteral("a.txt"));
        const QString same = files.write(QStringLiteral("SAME.TXT"));
        const QString b = files.write(QStringLiteral("b.txt"));
        f.CaseOptions().setCurrentIndex(0);
        for (const QString& p : {a, a, same, b})
            f.Files().Add(p);
        f.RefreshPreview();
        // Marks settle asynchronously, so events are pumped in 10 ms slices for up to 10 seconds.
        QDeadlineTimer deadline(10000);
        while (!f.Marks().Settled() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(f.Marks().Settled());
        ASSERT_TRUE(f.Marks().MarkOf(0).has_value() && IsConflict(*f.Marks().MarkOf(0)));
        ASSERT_EQ(f.Marks().MarkOf(2), RowMark::Unchanged);
        ASSERT_EQ(f.Marks().MarkOf(3), RowMark::Changes);

        const struct {
            const char* state;
            ListView* view;
            int row;
            bool selected;
        } rows[] = {
            {"conflict", &f.PreviewView(), 0, false},
            {"conflict, selected", &f.PreviewView(), 0, true},
            {"unchanged", &f.PreviewView(), 2, false},
            {"unchanged, selected", &f.PreviewView(), 2, true},
            {"changes", &f.PreviewView(), 3, false},
            {"changes, selected", &f.PreviewView(), 3, true},
            {"file", &f.FileView(), 3, false},
            {"file, selected", &f.FileView(), 3, true},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(r.state);
            r.view->selectionModel()->clearSelection();
            if (r.selected)
                r.view->SetSelected(r.row + 1);
            // Focus is put on the view before each grab so it is painted as the view in use.
            r.view->setFocus();
            const QImage shot = r.view->viewport()->grab().toImage();
            // Trimmed 2 pixels at the sides and 1 at top and bottom to keep row edges out of the
            // colour count.
            const QRect rect = r.view->visualRect(r.view->model()->index(r.row, 0)).adjusted(2, 1, -2, -1);
            const double contrast = TextContrast(shot, rect);
            EXPECT_GE(contrast, 4.5) << contrast;
            r.view->selectionModel()->clearSelection();
        }
        for (QPushButton* button : {&f.AddFilesButton(), &f.StartChangingButton()}) {
            SCOPED_TRACE(button->objectName().toStdString());
            const QImage shot = button->grab().toImage();
            EXPECT_GE(TextContrast(shot, button->rect().adjusted(4, 4, -4, -4)), 4.5);
        }
        // Header captions are held to the same 4.5:1 as the rows.
        const QImage header = f.FileView().header()->grab().toImage();
        EXPECT_GE(TextContrast(header, f.FileView().header()->rect().adjusted(2, 2, -2, -2)), 4.5);
        // The plain form is destroyed so the skinned pass builds a fresh one with the skin
        // installed.
        form.reset();
    }
}

// The skin's focus ring stands out from the button and from the window behind it (3:1, as any
// mark that is not text must).
TEST_F(KeyboardAndEyes, TheSkinnedButtonsFocusRingIsClearlyVisible)
{
    MainWindow& f = Open(true);
    QPushButton& button = f.ClearListButton();
    // Focus goes elsewhere first so the plain grab shows no ring.
    f.AddFilesButton().setFocus();
    const QImage plain = button.grab().toImage();
    button.setFocus();
    ASSERT_TRUE(button.hasFocus());
    const QImage focused = button.grab().toImage();
    const QPoint edge(0, button.height() / 2);
    // The fill is sampled at mid-width three pixels from the top, inside the button.
    const QColor fill = plain.pixelColor(button.width() / 2, 3);
    // The ring is sampled one pixel in from the left edge at mid-height of the focused grab.
    const QColor ring = focused.pixelColor(edge + QPoint(1, 0));
    // The window is sampled two pixels left of the button, beside the ring.
    const QColor window = f.grab().toImage().pixelColor(button.geometry().topLeft() + QPoint(-2, button.height() / 2));
    EXPECT_GE(Contrast(ring, fill), 3.0) << ring.name().toStdString() << " on " << fill.name().toStdString();
    EXPECT_GE(Contrast(ring, window), 3.0) << ring.name().toStdString() << " beside " << window.name().toStdString();
    // The grabs must differ, so gaining focus really repaints the button.
    EXPECT_NE(plain, focused);
}
