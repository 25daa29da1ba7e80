#include "window/UndoRedo.h"

#include "core/ErrorTrap.h"
#include "core/FileList.h"
#include "core/fs/NarrowFs.h"
#include "core/journal/RenameJournal.h"
#include "core/naming/Preview.h"
#include "core/run/RunSteps.h"
#include "core/run/UndoChange.h"
#include "window/ActionContext.h"
#include "window/Locations.h"
#include "window/RunFailures.h"
#include "window/WindowThread.h"
#include "window/WorkProgress.h"

#include <QHash>

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <vector>

namespace quillfern {

namespace {

// The one step of an entry, where each file that cannot be turned back is reported.

// Entries that named a file the reversal renamed get its path as it now is. An entry spelt like
// the old path names that file; one spelt in yet another case names it only if the file
// system's lookup takes it there, as it would for a rename.
// Worked out on the work's thread, where the list is held; each row with its new text, set on
// the window's thread before anything else can change the list, all in one go.
std::vector<FileList::RowText> FollowReversal(const FileList& files, NarrowFs& fs, const Reversal& reversal)
{
    std::vector<FileList::RowText> followed;
    const RenamedPaths& renamed = reversal.renamed;
    if (renamed.empty())
        return followed;
    // Each path before by a hash of its folder and name, as written and case-folded: a table of
    // numbers rather than a hash of a million path texts.
    const auto mix = [](std::size_t folder, QStringView name) { return quint32(folder * 0x9e3779b97f4a7c15ull ^ qHash(name)); };
    std::vector<std::size_t> folderHash(renamed.FolderCount());
    for (std::uint32_t f = 0; f < renamed.FolderCount(); ++f)
        folderHash[f] = qHash(renamed.Folder(f));
    using Key = std::pair<quint32, quint32>; // hash, entry
    std::vector<Key> byPath(renamed.size());
    for (std::size_t k = 0; k < renamed.size(); ++k)
        byPath[k] = {mix(folderHash[renamed.FromFolderNumber(k)], renamed.FromName(k)), quint32(k)};
    std::sort(byPath.begin(), byPath.end());
    // The case-folded table only once a row is not found as written: most often every row is.
    std::vector<QString> foldedFolder;
    std::vector<Key> byFolded;
    bool foldedBuilt = false;
    const auto foldedTable = [&]() -> const std::vector<Key>& {
        if (foldedBuilt)
            return byFolded;
        foldedBuilt = true;
        foldedFolder.resize(renamed.FolderCount());
        std::vector<std::size_t> foldedFolderHash(renamed.FolderCount());
        for (std::uint32_t f = 0; f < renamed.FolderCount(); ++f) {
            foldedFolder[f] = renamed.Folder(f).toString().toCaseFolded();
            foldedFolderHash[f] = qHash(foldedFolder[f]);
        }
        byFolded.resize(renamed.size());
        for (std::size_t k = 0; k < renamed.size(); ++k)
            byFolded[k] = {mix(foldedFolderHash[renamed.FromFolderNumber(k)], renamed.FromName(k).toString().toCaseFolded()), quint32(k)};
        std::sort(byFolded.begin(), byFolded.end());
        return byFolded;
    };
    // The last entry renamed from a path wins, as a later move of that file is the one that holds.
    const auto lastOf = [](const std::vector<Key>& keys, quint32 hash, auto&& matches) -> std::optional<std::size_t> {
        auto at = std::upper_bound(keys.begin(), keys.end(), Key{hash, UINT32_MAX});
        while (at != keys.begin() && (at - 1)->first == hash) {
            --at;
            if (matches(at->second))
                return at->second;
        }
        return std::nullopt;
    };
    const int count = files.Count();
    for (int i = 1; i <= count; ++i) {
        const QString text = files.Text(i);
        const std::pair<QStringView, QStringView> split = RenamedPaths::Split(text);
        const QStringView folder = split.first, name = split.second;
        const auto exact = lastOf(byPath, mix(qHash(folder), name), [&](std::size_t k) {
            return renamed.FromName(k) == name && renamed.Folder(renamed.FromFolderNumber(k)) == folder;
        });
        if (exact) {
            followed.push_back({i, renamed.To(*exact)});
            continue;
        }
        const QString foldedText = text.toCaseFolded();
        const std::pair<QStringView, QStringView> foldedSplit = RenamedPaths::Split(foldedText);
        const QStringView foldedFolderOfText = foldedSplit.first, foldedName = foldedSplit.second;
        const auto folded = lastOf(foldedTable(), mix(qHash(foldedFolderOfText), foldedName), [&](std::size_t k) {
            return foldedFolder[renamed.FromFolderNumber(k)] == foldedFolderOfText
                && renamed.FromName(k).toString().toCaseFolded() == foldedName;
        });
        if (!folded)
            continue;
        const QString now = renamed.To(*folded);
        if (text == now)
            continue;
        try {
            if (fs.Resolve(text) == now)
                followed.push_back({i, now});
        } catch (...) {
            // Names nothing now: left as it is, like any stale entry.
        }
    }
    return followed;
}

// Sets the rows' texts with their new names, from the work's thread: on the window's thread in
// slices, so that it is served between them however many rows follow.
std::exception_ptr SetFollowedRows(ActionContext& context, std::vector<FileList::RowText>& followed)
{
    const std::size_t kSlice = followSliceForTest > 0 ? std::size_t(followSliceForTest) : 20000;
    for (std::size_t at = 0; at < followed.size(); at += kSlice) {
        const auto first = followed.begin() + std::ptrdiff_t(at);
        std::vector<FileList::RowText> slice(std::make_move_iterator(first),
            std::make_move_iterator(first + std::ptrdiff_t(std::min(kSlice, followed.size() - at))));
        try {
            OnWindowThread([&] {
                FileList& files = context.files;
                std::erase_if(slice, [&](const FileList::RowText& f) { return f.index > files.Count(); });
                SetTextsInPreview(files, slice, context.caseOption(), context.scope());
            });
        } catch (...) {
            return std::current_exception();
        }
    }
    return nullptr;
}

void Reverse(ActionContext& context, ReverseWhat what)
{
    const bool undo = what == ReverseWhat::Undo;
    Dialogs& dialogs = context.services.dialogs;
    WorkProgress progress(context.window, &context.busy,
        undo ? QStringLiteral("Undoing the last change") : QStringLiteral("Redoing the last change"));
    // Heard on the window's thread; the worker's progress and Stop are the relay's.
    RunFailures failures(dialogs,
        undo ? ErrorLocation::UndoLastChangeClick : ErrorLocation::RedoLastChangeClick, RunStep::kReverseEntry);
    Trap trap(failures.Reporter());

    std::optional<ReversalPlan> plan;
    // Finding what to turn back reads the change: the window is served meanwhile.
    if (!trap.If(100, [&] {
            progress.Run([&] { plan = PlanReversal(what); });
            return plan.has_value();
        }))
        return;
    // A change this window did not make is turned back only when the user says so.
    if (!journal::MadeHere(plan->about)
        && dialogs.MsgBox(ReversalQuestion(what, *plan), BoxStyle{BoxButtons::YesNo, BoxIcon::Exclamation, true}, {})
            != Answer::Yes)
        return;
    trap.Do(102, [&] { context.busy.SetBusy(true); });
    Reversal reversal;
    QString outcome;
    std::vector<FileList::RowText> followed;
    std::exception_ptr followFailure; // told under its step, on the window's thread
    progress.Run([&] {
        RelayedObserver relay(failures, progress);
        Trap work(relay.Reporter(failures.Reporter()));
        reversal = ReverseLastChange(context.fs, work, what, &relay, plan->inverts);
        // What follows the moves is worked out here, where the lists are held.
        try {
            if (context.moved)
                context.moved(reversal.renamed);
            followed = FollowReversal(context.files, context.fs, reversal);
        } catch (...) {
            followFailure = std::current_exception();
        }
        // A million paths take a tenth of a second to free: not on the window's thread.
        outcome = ReversalOutcome(what, reversal);
        reversal = {};
        PlanUndoAndRedoAhead();
        relay.Flush(); // what it heard is told before the rows change
        if (!followFailure)
            followFailure = SetFollowedRows(context, followed);
        followed = {};
    });
    progress.Finish();
    trap.Do(110, [&] {
        if (followFailure)
            std::rethrow_exception(followFailure);
        // The entries' new names were set with their texts: only the marks read the disk again.
        if (context.recheckMarks)
            context.recheckMarks();
    });
    trap.Do(112, [&] { context.busy.SetBusy(false); });
    dialogs.MsgBox(outcome, BoxStyle{}, {});
    failures.ShowSummary();
}

} // namespace

void UndoLastChange(ActionContext& context)
{
    Reverse(context, ReverseWhat::Undo);
}

void RedoLastChange(ActionContext& context)
{
    Reverse(context, ReverseWhat::Redo);
}

bool CanUndo()
{
    return journal::NextToUndo().has_value();
}

void PlanUndoAndRedoAhead()
{
    for (const ReverseWhat what : {ReverseWhat::Undo, ReverseWhat::Redo}) {
        try {
            PlanReversal(what);
        } catch (...) {
            // Nothing is kept: the menu or the undo reads again, and answers as it does.
        }
    }
}

} // namespace quillfern
