#pragma once

#include <QString>

class FormContext;
class QWidget;

// Skin file, relative to the installation folder.
inline const QString SkinFileName = QStringLiteral("/x/o.cjs");

// The skin engine: loads a skin file (a Qt style sheet) and applies it to one window.
class SkinFramework {
public:
    // Loads the skin; the second text is accepted and must be empty. Throws PlatformError when
    // the file cannot be read.
    void LoadSkin(const QString& path, const QString& iniFileName);
    int ApplyOptions() const { return applyOptions_; }
    void SetApplyOptions(int value) { applyOptions_ = value; }
    // The two switches the program turns on (dispatch numbers 5 and 10).
    bool Switch5 = false;
    bool Switch10 = false;
    // Skins the window with this handle (and its controls).
    void ApplyWindow(quintptr windowHandle);

    bool Loaded() const { return !styleSheet_.isEmpty(); }
    const QString& StyleSheet() const { return styleSheet_; }

private:
    QString styleSheet_;
    int applyOptions_ = 0;
};

// Applies the optional skin to the main window, once, at start-up.
void ApplySkin(FormContext& form, SkinFramework& engine);

// Pointer over a push button: the hand, unless busy.
void ButtonHoverRule(FormContext& form);
// Pointer over the window background, the frame or a list: the default shape, unless busy.
void ResetHoverRule(FormContext& form);
