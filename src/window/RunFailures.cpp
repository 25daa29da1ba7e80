/*
 * Collects the failures and skips of a run or of other work, shows a box for each failed entry
 * until the user turns them quiet, and ends with a summary. Built with a FileList, a report at an
 * entry step names the current entry's paths read from the list; built without, reports at the
 * given entry step are held until Failed names the paths. Starting sets the current entry and
 * every outcome call clears it, so a later report gets the plain error box instead.
 */
#include "window/RunFailures.h"

#include "core/FileList.h"
#include "core/Services.h"
#include "core/run/RunSteps.h"
#include "window/Locations.h"

#include <optional>

namespace quillfern {

namespace {

// Any exception becomes no value, so an entry that cannot be read is still reported.
template <class Read>
std::optional<QString> TextOrNone(Read read)
{
    try {
        return read();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// List mode: the location is fixed and entryStep_ is not consulted.
RunFailures::RunFailures(Dialogs& dialogs, const FileList& files)
    : dialogs_(dialogs), files_(&files), location_(ErrorLocation::StartChanging)
{
}

RunFailures::RunFailures(Dialogs& dialogs, QString location, int entryStep)
    : dialogs_(dialogs), location_(std::move(location)), entryStep_(entryStep)
{
}

Trap::Reporter RunFailures::Reporter()
{
    // The reporter holds this, so it must not be called after the object is gone.
    return [this](const QString& description, int step) { Report(description, step); };
}

void RunFailures::Starting(int entry, int total)
{
    entry_ = entry;
    total_ = total;
}

void RunFailures::Renamed(const QString& path, const QString& newPath)
{
    ++renamed_;
    // The callback is optional.
    if (tellRenamed_)
        tellRenamed_(path, newPath);
    entry_ = 0; // what is reported next is not this entry's failure
}

void RunFailures::Unchanged(const QString&)
{
    entry_ = 0;
}

void RunFailures::Failed(const QString& path, const QString& newPath, const QString&)
{
    // A run records its failures when the trap reports them (with the entries that could not even
    // be read); other work reports first and names the paths here.
    entry_ = 0;
    // Only the no-list mode holds reports; without one nothing is recorded here.
    if (!pending_)
        return;
    const auto [description, step] = *pending_;
    pending_.reset();
    ReportEntry(path, newPath, description, step);
}

void RunFailures::Skipped(const QString& path, const QString& newPath, const QString& reason)
{
    entry_ = 0;
    // Skips go to the summary only, never to a box.
    skipped_.push_back({path, newPath, QStringLiteral("skipped: ") + reason});
}

bool RunFailures::OnlyRecordsAt(int step) const
{
    // Does not look at entry_: true for an entry step when Report would show no box itself, that
    // is without a list or once quiet.
    const bool entryStep = files_ ? RunStep::IsEntryStep(step) : step == entryStep_;
    return entryStep && (files_ == nullptr || quiet_);
}

void RunFailures::Report(const QString& description, int step)
{
    const bool entryStep = files_ ? RunStep::IsEntryStep(step) : step == entryStep_;
    // No current entry, or not an entry step: a plain box, not kept for the summary.
    if (entry_ == 0 || !entryStep) {
        dialogs_.MsgBox(ErrorBoxText(description, location_, step), BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation}, ErrorBoxTitle);
        return;
    }
    if (!files_) {
        // A second report before Failed replaces the first.
        pending_.emplace(description, step);
        return;
    }
    // An entry without a new path fails at reading it, and its box says so.
    const std::optional<QString> path = TextOrNone([&] { return files_->Text(entry_); });
    const std::optional<QString> target = TextOrNone([&] { return files_->NewPath(entry_); });
    // For entry 7 either path reads "(entry 7 could not be read)".
    const QString unreadable = QStringLiteral("(entry %1 could not be read)").arg(entry_);
    ReportEntry(path.value_or(unreadable), target.value_or(unreadable), description, step);
}

void RunFailures::ReportEntry(const QString& path, const QString& target, const QString& description, int step)
{
    failures_.push_back({path, target, description});
    if (quiet_)
        return;
    // Every failure is kept, but boxes stop once the box returns quiet; the last argument is true
    // from the second failure on.
    quiet_ = dialogs_.EntryErrorBox(ErrorBoxText(description, location_, step), BoxStyle{BoxButtons::OkOnly, BoxIcon::Exclamation},
        ErrorBoxTitle, Details(path, target), failures_.size() >= 2);
}

void RunFailures::ShowSummary()
{
    // Nothing went wrong: no summary at all.
    if (failures_.empty() && skipped_.empty())
        return;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(failures_.size() + skipped_.size()));
    for (const Failure& failure : failures_)
        lines.append(SummaryLine(failure));
    for (const Failure& skip : skipped_)
        lines.append(SummaryLine(skip));
    dialogs_.RunSummary(Counts(renamed_, static_cast<int>(failures_.size()), static_cast<int>(skipped_.size())), lines);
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

QString RunFailures::Counts(int renamed, int failed, int skipped)
{
    // Failures are named unless there are skips and no failures: (5, 0, 2) → "5 renamed, 2
    // skipped", (5, 0, 0) → "5 renamed, 0 failed".
    if (skipped == 0)
        return QStringLiteral("%1 renamed, %2 failed").arg(renamed).arg(failed);
    if (failed == 0)
        return QStringLiteral("%1 renamed, %2 skipped").arg(renamed).arg(skipped);
    return QStringLiteral("%1 renamed, %2 failed, %3 skipped").arg(renamed).arg(failed).arg(skipped);
}

} // namespace quillfern
