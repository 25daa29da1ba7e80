#include "window/RunFailures.h"

#include "core/FileList.h"
#include "core/Services.h"
#include "window/WorkProgress.h"

#include <optional>

namespace quillfern {

namespace {

// The steps of one entry: reading it, reading its preview row, renaming it.
bool IsEntryStep(int step)
{
    return step >= 112 && step <= 118;
}

std::optional<QString> TextOrNone(const FileList& list, int index)
{
    try {
        return list.Text(index);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

RunFailures::RunFailures(Dialogs& dialogs, const FileList& files, const FileList& preview, WorkProgress* progress)
    : dialogs_(dialogs), files_(files), preview_(preview), progress_(progress)
{
}

Trap::Reporter RunFailures::Reporter()
{
    return [this](const QString& description, int step) { Report(description, step); };
}

void RunFailures::Starting(int entry, int total)
{
    if (progress_)
        progress_->Step(entry - 1, total);
    entry_ = entry;
    total_ = total;
}

bool RunFailures::StopRequested()
{
    return progress_ && progress_->StopRequested();
}

void RunFailures::Renamed(const QString&, const QString&)
{
    ++renamed_;
}

void RunFailures::Failed(const QString&, const QString&, const QString&)
{
    // Recorded when the trap reported it, with the entries that could not even be read.
}

void RunFailures::Report(const QString& description, int step)
{
    const QString text = ErrorBoxText(description, ErrorLocation::StartChanging, step);
    const int style = MsgStyle::OkOnly | MsgStyle::Exclamation;
    if (entry_ == 0 || !IsEntryStep(step)) {
        dialogs_.MsgBox(text, style, ErrorBoxTitle);
        return;
    }
    const std::optional<QString> path = TextOrNone(files_, entry_);
    const std::optional<QString> target = TextOrNone(preview_, entry_);
    const QString unreadable = QStringLiteral("(entry %1 could not be read)").arg(entry_);
    failures_.push_back({path.value_or(unreadable), target.value_or(unreadable), description});
    if (quiet_)
        return;
    const QString& f = failures_.back().path;
    const QString& t = failures_.back().target;
    quiet_ = dialogs_.EntryErrorBox(text, style, ErrorBoxTitle, Details(f, t), failures_.size() >= 2);
}

void RunFailures::ShowSummary()
{
    if (failures_.empty())
        return;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(failures_.size()));
    for (const Failure& failure : failures_)
        lines.append(SummaryLine(failure));
    dialogs_.RunSummary(Counts(renamed_, static_cast<int>(failures_.size())), lines);
}

QString RunFailures::Details(const QString& path, const QString& target)
{
    return QStringLiteral("File: ") + path + QStringLiteral("\nTarget: ") + target;
}

QString RunFailures::SummaryLine(const Failure& failure)
{
    return failure.path + QStringLiteral(" \u2192 ") + failure.target + QStringLiteral(": ")
        + (failure.reason.isEmpty() ? QStringLiteral("(no description)") : failure.reason);
}

QString RunFailures::Counts(int renamed, int failed)
{
    return QStringLiteral("%1 renamed, %2 failed").arg(renamed).arg(failed);
}

} // namespace quillfern
