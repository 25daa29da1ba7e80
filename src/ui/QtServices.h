#pragma once

#include "core/Services.h"

namespace quillfern {

// The real services: Qt dialogs, the desktop opener, Qt's generator, the real pointer position.
class QtDialogs final : public Dialogs {
public:
    int MsgBox(const QString& text, int style, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) override;
    QString ShowOpen(const FileDialogConfig& config) override;
    QString BrowseFolder(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
};
class DesktopOpener final : public Opener {
public:
    bool OpenUrl(const QUrl& url) override;
};
class QtRandom final : public RandomSource {
public:
    void Randomize(double seed) override;
    double Rnd() override;
private:
    quint32 seed_ = 1;
    bool seeded_ = false;
};
class ScreenPointer final : public PointerSource {
public:
    QPoint CursorPos() override;
};

} // namespace quillfern
