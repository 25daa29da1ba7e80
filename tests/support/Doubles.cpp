/*
 * Test doubles for the program's dialogs and services: each dialog call takes the next scripted
 * answer from its own queue, falls back to a fixed default when that queue is empty, and appends a
 * DialogRecord to the transcript. The query methods only filter that transcript by kind or title,
 * so a test queues answers first and reads the transcript afterwards; Clear empties the transcript
 * but leaves the queues.
 */
#include "support/Doubles.h"

#include "core/ErrorTrap.h"
#include "core/fs/PlatformError.h"

namespace quillfern {

namespace {
// The title as the user would see it: an empty title becomes the application's own title.
QString Shown(const QString& title)
{
    return title.isEmpty() ? ApplicationTitle() : title;
}
} // namespace

Answer ScriptedDialogs::MsgBox(const QString& text, BoxStyle style, const QString& title)
{
    // Unscripted default: No for a Yes/No box, OK otherwise; a queued answer overrides it.
    Answer answer = style.buttons == BoxButtons::YesNo ? Answer::No : Answer::Ok;
    if (!msgBoxAnswers.empty()) {
        answer = msgBoxAnswers.front();
        msgBoxAnswers.pop_front();
    }
    DialogRecord r{DialogRecord::Kind::MsgBox, text, Shown(title), style, {}, {}, {}};
    r.pressed = answer;
    transcript.push_back(r);
    if (onMsgBox)
        onMsgBox(r);
    return answer;
}

bool ScriptedDialogs::EntryErrorBox(const QString& text, BoxStyle style, const QString& title, const QString& details,
    bool offerQuiet)
{
    bool ticked = false;
    if (offerQuiet && !quietAnswers.empty()) {
        ticked = quietAnswers.front();
        quietAnswers.pop_front();
    }
    // Consumes one queued message-box answer without using it, so answers queued for later boxes
    // stay in step with the boxes shown.
    if (!msgBoxAnswers.empty())
        msgBoxAnswers.pop_front();
    DialogRecord r{DialogRecord::Kind::MsgBox, text, Shown(title), style, {}, {}, {}};
    r.details = details;
    r.offeredQuiet = offerQuiet;
    r.tickedQuiet = ticked;
    transcript.push_back(r);
    if (onMsgBox)
        onMsgBox(r);
    return ticked;
}

void ScriptedDialogs::RunSummary(const QString& counts, const QStringList& failures)
{
    DialogRecord r{DialogRecord::Kind::RunSummary, counts, ApplicationTitle(), {}, {}, {}, {}};
    // One failure per line; with no failures the details stay empty.
    r.details = failures.join(u'\n');
    transcript.push_back(r);
}

std::vector<DialogRecord> ScriptedDialogs::Summaries() const
{
    std::vector<DialogRecord> result;
    for (const DialogRecord& r : transcript)
        if (r.kind == DialogRecord::Kind::RunSummary)
            result.push_back(r);
    return result;
}

QString ScriptedDialogs::InputBox(const QString& prompt, const QString& title, const QString& defaultAnswer)
{
    QString answer;
    if (!inputAnswers.empty()) {
        // nullopt keeps the default answer; an empty queue leaves the answer empty, as a cancelled
        // box.
        answer = inputAnswers.front().value_or(defaultAnswer);
        inputAnswers.pop_front();
    }
    transcript.push_back({DialogRecord::Kind::InputBox, prompt, Shown(title), {}, defaultAnswer, {}, answer});
    return answer;
}

QString ScriptedDialogs::ShowOpen(const FileDialogConfig& config)
{
    // Recorded before any script runs, so a script that throws still leaves this dialog in the
    // transcript, with no answer.
    DialogRecord r{DialogRecord::Kind::ShowOpen, {}, config.DialogTitle, {}, {}, config, {}};
    transcript.push_back(r);
    QString result;
    if (!fileDialogScripts.empty()) {
        auto script = std::move(fileDialogScripts.front());
        fileDialogScripts.pop_front();
        result = script(config);
    } else if (!fileSelections.empty()) {
        QStringList selection = std::move(fileSelections.front());
        fileSelections.pop_front();
        result = ComposeDialogFileName(selection);
    }
    transcript.back().answer = result;
    return result;
}

QString ScriptedDialogs::BrowseFolder(QWidget*, const QString& prompt, const QString& initialFolder)
{
    QString answer;
    if (!folderAnswers.empty()) {
        answer = folderAnswers.front();
        folderAnswers.pop_front();
    }
    transcript.push_back({DialogRecord::Kind::BrowseFolder, prompt, ApplicationTitle(), {}, initialFolder, {}, answer});
    return answer;
}

std::vector<DialogRecord> ScriptedDialogs::MessageBoxes() const
{
    std::vector<DialogRecord> boxes;
    for (const auto& r : transcript)
        if (r.kind == DialogRecord::Kind::MsgBox)
            boxes.push_back(r);
    return boxes;
}

std::vector<DialogRecord> ScriptedDialogs::ErrorBoxes() const
{
    std::vector<DialogRecord> boxes;
    // Built on MessageBoxes, so only message boxes whose title equals the error title count, entry
    // error boxes included.
    for (const auto& r : MessageBoxes())
        if (r.title == ErrorBoxTitle)
            boxes.push_back(r);
    return boxes;
}

QStringList ScriptedDialogs::MessageTexts() const
{
    QStringList texts;
    for (const auto& r : MessageBoxes())
        texts << r.text;
    return texts;
}

} // namespace quillfern
