#pragma once

#include <QByteArray>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QString>

class FormContext;
class QWidget;

// Skin file, relative to the installation folder.
inline const QString SkinFileName = QStringLiteral("/x/o.cjs");

// Error numbers of the resource loaders.
namespace ResourceErr {
inline constexpr int InvalidProcedureCall = 5;
inline constexpr int InvalidFileFormat = 321; // a skin file that is no style sheet
inline constexpr int InvalidPicture = 481;    // a pointer file that is no cursor or icon
}

// Resource files (skins, pointers) larger than this are refused without being read.
inline constexpr qint64 ResourceFileLimit = qint64(1) << 20;

// The skin engine: loads a skin file (a Qt style sheet) and applies it to one window.
//
// What the engine's knobs mean here:
// - ApplyOptions bit KeepLayout (1): the skin may restyle colours, borders and the like, but
//   the window and each of its controls keep the size and position they had before the skin
//   (a sheet's min-/max-size rules are overruled), since the window's layout is fixed.
// - Switch5, hover effects: push buttons and the combo box track hovering, so the sheet's
//   :hover rules show.
// - Switch10, skinned scroll bars: the sheet's QScrollBar rules apply; when off they are
//   dropped and scroll bars keep the platform look.
class SkinFramework {
public:
    static constexpr int KeepLayout = 1;

    // Loads the skin; the second text is accepted and must be empty. Relative url(...) references
    // name files beside the skin file. Throws PlatformError when the file cannot be read (host
    // error number) or is no style sheet (321).
    void LoadSkin(const QString& path, const QString& iniFileName);
    int ApplyOptions() const { return applyOptions_; }
    void SetApplyOptions(int value) { applyOptions_ = value; }
    // The two switches the program turns on (dispatch numbers 5 and 10).
    bool Switch5 = false;
    bool Switch10 = false;
    // Skins the window with this handle (and its controls). Throws PlatformError 5 when no
    // window of this program has the handle. Without a loaded skin it changes nothing.
    void ApplyWindow(quintptr windowHandle);

    bool Loaded() const { return !styleSheet_.isEmpty(); }
    const QString& StyleSheet() const { return styleSheet_; }

private:
    QString styleSheet_;
    int applyOptions_ = 0;
};

// The sheet with each relative url(...) made absolute against `folder`.
QString WithUrlsResolved(const QString& styleSheet, const QString& folder);

// The sheet without its rules for QScrollBar (and its sub-controls); comments are dropped.
QString WithoutScrollBarRules(const QString& styleSheet);

// Applies the optional skin to the main window, once, at start-up.
void ApplySkin(FormContext& form, SkinFramework& engine);

// Pointer over a push button: the hand, unless busy.
void ButtonHoverRule(FormContext& form);
// Pointer over the window background, the frame or a list: the default shape, unless busy.
void ResetHoverRule(FormContext& form);

// --- Pointer shapes (Windows .cur / .ico files) ---

struct PointerImage {
    QImage image;
    QPoint hotspot;
};

// Decodes a cursor (.cur) or icon (.ico) file. Of several images the one nearest 32 pixels is
// taken. A cursor's hotspot comes from its directory entry, an icon's is the image's centre.
// Throws PlatformError 481 for anything that is not such a file (empty, truncated, garbage,
// larger than ResourceFileLimit).
PointerImage DecodePointerFile(const QByteArray& bytes);

// Reads and decodes a pointer file into a pointer shape. Throws PlatformError: the host's error
// when the file cannot be read, 481 when it is no cursor or icon.
QCursor LoadPointerFile(const QString& path);

// Encodes one image as a single-image cursor (with its hotspot) or icon file: 32-bit colour
// with an AND mask, as every Windows version reads it.
QByteArray EncodePointerFile(const QImage& image, QPoint hotspot, bool cursor);

// --- The program's own artwork, drawn in code so that the build makes every file from it ---

// The hand shown over the push buttons, 32 x 32, and the tip of its index finger.
QImage DrawHandPointer();
inline constexpr QPoint HandPointerHotspot{11, 2};
// The pointer of the reorder gesture on the file list, 32 x 32 (an icon: centre hotspot).
QImage DrawDragPointer();
// The skin's drop-down arrow (x/down-arrow.png beside the skin), 12 x 8.
QImage DrawSkinArrow();
// The application icon at a square size in pixels.
QImage DrawAppIcon(int size);
// The application icon at every size a window manager asks for.
QIcon AppIcon();
