#pragma once

#include "core/Services.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace quillfern {

// One box, prompt or dialog as the user would have seen it.
struct DialogRecord {
    enum class Kind { MsgBox, InputBox, ShowOpen, BrowseFolder, RunSummary };
    Kind kind;
    QString text;      // message, prompt
    QString title;     // as shown (the application title when none was given)
    BoxStyle style{};  // a message box's buttons and icon
    QString defaultAnswer;
    FileDialogConfig fileDialog;
    QString answer;    // what came back, as text (not for a message box: see pressed)
    QString details{}; // an entry's error box: its details; the run summary: its lines
    bool offeredQuiet = false; // an entry's error box carried the "no further errors" check box
    bool tickedQuiet = false;  // ... and it was ticked
    Answer pressed = Answer::Ok; // a message box's answer
};

// Scripted modal dialogs with a transcript. Unscripted message boxes answer OK (or No for a
// Yes/No question); an unscripted input box or browser is cancelled.
class ScriptedDialogs : public Dialogs {
public:
    Answer MsgBox(const QString& text, BoxStyle style, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer) override;
    QString ShowOpen(const FileDialogConfig& config) override;
    QString BrowseFolder(QWidget* owner, const QString& prompt, const QString& initialFolder) override;
    bool EntryErrorBox(const QString& text, BoxStyle style, const QString& title, const QString& details,
        bool offerQuiet) override;
    void RunSummary(const QString& counts, const QStringList& failures) override;

    // Answers, used in order.
    std::deque<bool> quietAnswers;   // whether the offered check box gets ticked (default: not)
    std::deque<Answer> msgBoxAnswers;
    std::deque<std::optional<QString>> inputAnswers;        // nullopt: keep the default answer
    std::deque<QStringList> fileSelections;                   // full paths; composed as the dialog does
    std::deque<std::function<QString(const FileDialogConfig&)>> fileDialogScripts; // raw FileName, or throw
    std::deque<QString> folderAnswers;

    // Runs while each message box is up (the user acting elsewhere is not possible then, but
    // tests use it to look at the window's state at that moment).
    std::function<void(const DialogRecord&)> onMsgBox;

    std::vector<DialogRecord> transcript;

    // The message boxes only, in order.
    std::vector<DialogRecord> MessageBoxes() const;
    QStringList MessageTexts() const;
    // The error boxes only (titled "Application Error"), in order.
    std::vector<DialogRecord> ErrorBoxes() const;
    // The run summaries (text: the counts; details: the lines joined by '\n').
    std::vector<DialogRecord> Summaries() const;
    void Clear() { transcript.clear(); }
};

class RecordingOpener : public Opener {
public:
    bool OpenUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return result;
    }
    QList<QUrl> opened;
    bool result = true; // false: as if no program could open it
};

class FixedRandom : public RandomSource {
public:
    explicit FixedRandom(double fixed = 0.5) : value(fixed) {}
    void SeedRandom(double seed) override { seeds.push_back(seed); }
    double NextRandom() override { return value; }
    double value;
    std::vector<double> seeds;
};

class FixedPointer : public PointerSource {
public:
    QPoint CursorPos() override { return pos; }
    QPoint pos{0, 335};
};

// All doubles in one place, handed to the window as its services.
struct TestServices {
    ScriptedDialogs dialogs;
    RecordingOpener opener;
    FixedRandom random;
    FixedPointer pointer;
    Services services{dialogs, opener, random, pointer};
};

} // namespace quillfern

// Tests, benchmarks and fuzz targets use the project's names unqualified.
using namespace quillfern;
