/*
 * Declares the Qt-backed Dialogs, Opener, RandomSource and PointerSource services, each final and
 * holding no state except the random source.
 */
#pragma once

#include "core/Services.h"

namespace quillfern {

// The real services: Qt dialogs, the desktop opener, Qt's generator, the real pointer position.
class QtDialogs final : public Dialogs {
public:
    Answer MsgBox(const QString& text, BoxStyle style, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) override;
    QString ShowOpen(const FileDialogConfig& config) override;
    QString BrowseFolder(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
    bool EntryErrorBox(const QString& text, BoxStyle style, const QString& title, const QString& details,
        bool offerQuiet) override;
    void RunSummary(const QString& counts, const QStringList& failures) override;
};
class DesktopOpener final : public Opener {
public:
    bool OpenUrl(const QUrl& url) override;
};
class QtRandom final : public RandomSource {
public:
    void SeedRandom(double seed) override;
    double NextRandom() override;
private:
    // The generator's whole state, replaced after every draw; the initial 1 is overwritten before
    // first use, since NextRandom seeds an unseeded source.
    quint32 seed_ = 1;
    bool seeded_ = false;
};
class ScreenPointer final : public PointerSource {
public:
    QPoint CursorPos() override;
};

} // namespace quillfern
