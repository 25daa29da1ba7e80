#include "core/journal/RenameJournal.h"

#include "core/fs/JournalFiles.h"
#include "core/journal/JournalReader.h"
#include "core/journal/RecordFormat.h"

#include <QHash>

#include <algorithm>
#include <iterator>
#include <mutex>

namespace quillfern::journal {

namespace {

// What the undo history needs of a change: its header, whether it renamed anything, and what
// an undo or redo left.
struct Summary {
    quint64 number = 0;
    ChangeKind kind = ChangeKind::Run;
    quint64 inverts = 0;
    bool changedSomething = false;
    quint64 notReached = 0;
    quint64 failed = 0;

    // Whether an undo or redo is through with the change it inverts: it reached every entry,
    // and none failed, or it turned back none at all (the failures were tried again and failed
    // again; holding on would keep every earlier change out of reach for good).
    bool Closes() const { return notReached == 0 && (failed == 0 || !changedSomething); }
};

std::optional<Summary> Summarize(const QString& file)
{
    QFile f;
    if (!OpenJournal(f, file))
        return std::nullopt;
    if (const std::optional<Head> head = HeadOf(f.read(kHeadBytes))) {
        if (const std::optional<Tail> tail = TailOf(f))
            return Summary{head->number, head->kind, head->inverts, tail->done > 0, tail->notReached, tail->failed};
    }
    // Not ended (or damaged): the whole file tells.
    const std::optional<Change> c = Read(file);
    if (!c)
        return std::nullopt;
    Summary sum{c->number, c->kind, c->inverts, false, c->notReached, c->failed};
    sum.changedSomething = std::any_of(c->entries.begin(), c->entries.end(), [](const Entry& e) { return e.state == Entry::State::Done; });
    return sum;
}

// The apply/undo history: which changes are in effect and which were undone, replayed in order.
// A change stays in effect while an undo of it left entries. The changes of one run on top of
// either list (a stopped undo and the undo that went on, a run and a redo of its stopped undo)
// are turned back together.
struct History {
    std::vector<quint64> applied;
    std::vector<quint64> undone;
    QHash<quint64, quint64> run; // the run each change goes back to

    quint64 RunOf(quint64 number) const { return run.value(number, number); }

    // The changes the next undo (of `applied`) or redo (of `undone`) turns back, oldest first.
    std::vector<quint64> Group(const std::vector<quint64>& list) const
    {
        std::vector<quint64> group;
        if (list.empty())
            return group;
        const quint64 of = RunOf(list.back());
        auto it = list.rbegin();
        while (it != list.rend() && RunOf(*it) == of)
            group.insert(group.begin(), *it++);
        return group;
    }

    // What a complete undo or redo of `inverts` takes out of `list`.
    void Close(std::vector<quint64>& list, quint64 inverts) const
    {
        if (!list.empty() && list.back() == inverts) {
            for (quint64 n : Group(list))
                std::erase(list, n);
        } else {
            std::erase(list, inverts);
        }
    }
};

History Replay(const std::vector<Summary>& changes)
{
    History h;
    for (const Summary& c : changes) {
        const bool changedSomething = c.changedSomething;
        h.run.insert(c.number, c.kind == ChangeKind::Run ? c.number : h.RunOf(c.inverts));
        switch (c.kind) {
        case ChangeKind::Run:
            h.undone.clear();
            if (changedSomething)
                h.applied.push_back(c.number);
            break;
        case ChangeKind::Undo:
        case ChangeKind::Redo: {
            // An undo moves changes from the applied to the undone, a redo back.
            const bool undo = c.kind == ChangeKind::Undo;
            if (c.Closes())
                h.Close(undo ? h.applied : h.undone, c.inverts);
            if (changedSomething)
                (undo ? h.undone : h.applied).push_back(c.number);
            break;
        }
        }
    }
    return h;
}

// The summaries of the journals, kept while each file stays as it was (a journal that never
// ended is read whole to be summed up; the menus ask on every opening).
std::vector<Summary> Summaries()
{
    struct Kept {
        journalfiles::Facts facts;
        std::optional<Summary> sum;
        bool Same(const journalfiles::Facts& st) const
        {
            return facts.dev == st.dev && facts.ino == st.ino && facts.size == st.size && facts.mtimeNs == st.mtimeNs
                && facts.ctimeNs == st.ctimeNs;
        }
    };
    static std::mutex lock;
    static QHash<QString, Kept> kept;
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Summary> all;
    QHash<QString, Kept> now;
    for (const auto& [number, file] : Files()) {
        journalfiles::Facts st;
        if (!journalfiles::LookThrough(QFile::encodeName(file), &st))
            continue;
        auto it = kept.constFind(file);
        Kept k;
        if (it != kept.cend() && it->Same(st)) {
            k = *it;
        } else {
            k.facts = st;
            k.sum = Summarize(file);
        }
        if (k.sum)
            all.push_back(*k.sum);
        now.insert(file, std::move(k));
    }
    kept = std::move(now);
    return all;
}

} // namespace

std::optional<quint64> NextToUndo()
{
    const History h = Replay(Summaries());
    if (h.applied.empty())
        return std::nullopt;
    return h.applied.back();
}

std::optional<quint64> NextToRedo()
{
    const History h = Replay(Summaries());
    if (h.undone.empty())
        return std::nullopt;
    return h.undone.back();
}

bool NextUndoIsThatRunAlone(quint64 number)
{
    const std::vector<Summary> all = Summaries();
    const History h = Replay(all);
    if (!h.undone.empty() || h.RunOf(number) != number || h.Group(h.applied) != std::vector<quint64>{number})
        return false;
    return std::none_of(all.begin(), all.end(), [&](const Summary& s) { return s.number > number && h.RunOf(s.number) == number; });
}

namespace {

// A change the next undo or redo turns back, read whole; a journal set aside as no journal of
// ours stops the undo with a word of why, once.
std::optional<Change> ReadMember(quint64 number)
{
    const QString file = Folder() + u'/' + FileName(number);
    std::optional<Change> c = Read(file);
    if (!c) {
        if (std::optional<QString> told = TakeSetAsideOf(FileName(number)))
            throw PlatformError(ErrNo::PathFileAccess, *told);
    }
    return c;
}

} // namespace

std::optional<Reversible> NextReversal(ChangeKind undoOrRedo)
{
    const std::vector<Summary> all = Summaries();
    const History h = Replay(all);
    const std::vector<quint64> members = h.Group(undoOrRedo == ChangeKind::Undo ? h.applied : h.undone);
    if (members.empty())
        return std::nullopt;
    Reversible result;
    result.inverts = members.back();

    // Each entry of the members is followed through the later changes of the same run, by the
    // names they renamed the file from and to: it is still in effect when it ends where the
    // member left it. Earlier undos and redos of the run (a stopped undo, a redo of it) moved
    // some of them.
    const quint64 run = h.RunOf(members.back());
    auto isMember = [&](quint64 number) { return std::find(members.begin(), members.end(), number) != members.end(); };
    const bool followed = std::any_of(all.begin(), all.end(),
        [&](const Summary& s) { return s.number > members.front() && h.RunOf(s.number) == run && !isMember(s.number); });
    if (!followed) {
        // Nothing of the run came after: every entry the members renamed is still in effect.
        for (quint64 number : members) {
            std::optional<Change> c = ReadMember(number);
            if (!c)
                continue;
            // Kept where they were read: a second vector of a million entries is 300 MB more.
            std::erase_if(c->entries, [](const Entry& e) { return e.state != Entry::State::Done || !e.NameChanged(); });
            if (result.entries.empty()) {
                result.entries = std::move(c->entries);
                continue;
            }
            result.entries.reserve(result.entries.size() + c->entries.size());
            std::move(c->entries.begin(), c->entries.end(), std::back_inserter(result.entries));
        }
        return result;
    }
    std::vector<Entry> candidates;
    std::vector<QByteArray> leftAt;
    QHash<QByteArray, size_t> at; // where each candidate is now
    for (const Summary& s : all) {
        if (s.number < members.front() || h.RunOf(s.number) != run)
            continue;
        const bool member = isMember(s.number);
        std::optional<Change> c = ReadMember(s.number);
        if (!c)
            continue;
        if (member)
            candidates.reserve(candidates.size() + c->entries.size());
        for (Entry& e : c->entries) {
            if (e.state != Entry::State::Done || !e.NameChanged())
                continue;
            if (member) {
                QByteArray key = Join(e.doneFolder, e.ToName());
                at.insert(key, candidates.size());
                leftAt.push_back(std::move(key));
                candidates.push_back(std::move(e));
            } else if (auto it = at.find(Join(e.doneFolder, e.FromName())); it != at.end()) {
                const size_t index = *it;
                at.erase(it);
                at.insert(Join(e.doneFolder, e.ToName()), index);
            }
        }
    }
    std::vector<bool> inEffect(candidates.size(), false);
    for (auto it = at.cbegin(); it != at.cend(); ++it)
        inEffect[*it] = it.key() == leftAt[*it];
    for (size_t i = 0; i < candidates.size(); ++i)
        if (inEffect[i])
            result.entries.push_back(std::move(candidates[i]));
    return result;
}

} // namespace quillfern::journal
