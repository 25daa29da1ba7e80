#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

namespace quillfern {

// Skin file, relative to the installation folder.
inline const QString SkinFileName = QStringLiteral("/x/o.cjs");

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

    // Loads the skin. Relative url(...) references name files beside the skin file. Throws
    // PlatformError when the file cannot be read (host error number) or is no style sheet (321).
    void LoadSkin(const QString& path);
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

// Applies the optional skin (x/o.cjs in the installation folder) to a window, once, at start-up.
void ApplySkin(QWidget* window, const QString& installFolder, SkinFramework& engine);

} // namespace quillfern
