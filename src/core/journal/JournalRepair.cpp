#include "core/journal/RenameJournal.h"

#include "core/fs/JournalFiles.h"
#include "core/fs/NarrowFs.h"
#include "core/journal/JournalReader.h"
#include "core/journal/RecordFormat.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace quillfern::journal {

namespace {

using journalfiles::Facts;

bool SameFile(const QByteArray& a, const QByteArray& b, Facts* st)
{
    Facts sa, sb;
    if (!journalfiles::LookAt(a, &sa) || !journalfiles::LookAt(b, &sb))
        return false;
    *st = sa;
    return sa.dev == sb.dev && sa.ino == sb.ino && sa.nlink >= 2;
}

// An intent written by an earlier build may hold no identity. For a file under the entry's own
// temporary name that name is then all there is to go by, and the file is not left hidden for
// want of more.
bool UnrecordedIdentity(const Entry& e)
{
    return e.ino == 0 && e.intentSize < 0;
}

// Whether a file is the one an entry's intent recorded: the same device and inode where the
// file system keeps them, and the size (and, where identities hold, the time) it had. An entry
// whose file was never looked at cannot be told from another file. A file under its temporary
// name may have been stamped again by the move (FAT), so its time is not asked there.
bool RecordedFile(const Entry& e, const Facts& st, bool stableIds, bool withTime)
{
    if (e.ino == 0)
        return false;
    if (stableIds && (st.dev != e.dev || st.ino != e.ino))
        return false;
    if (e.intentSize >= 0 && st.size != e.intentSize)
        return false;
    return !(withTime && stableIds && e.intentMtimeNs >= 0 && st.mtimeNs != e.intentMtimeNs);
}

struct FolderWait {
    std::mutex lock;
    std::chrono::milliseconds limit = kFolderWait;
    std::function<bool(const QByteArray&)> opens;
};

FolderWait& Waiting()
{
    static FolderWait wait;
    return wait;
}

// Whether the folder answers within the limit. The question is asked on a thread of its own,
// which is left behind when the folder does not answer (a call into a dead mount cannot be
// called off); it ends whenever the folder answers.
bool FolderAnswers(const QByteArray& folder)
{
    std::chrono::milliseconds limit;
    std::function<bool(const QByteArray&)> opens;
    {
        FolderWait& w = Waiting();
        std::lock_guard<std::mutex> guard(w.lock);
        limit = w.limit;
        opens = w.opens;
    }
    if (!opens) {
        opens = [](const QByteArray& f) {
            journalfiles::TouchFolder(f);
            return true;
        };
    }
    auto answer = std::make_shared<std::promise<void>>();
    std::future<void> answered = answer->get_future();
    try {
        std::thread([answer, opens = std::move(opens), folder] {
            opens(folder);
            answer->set_value();
        }).detach();
    } catch (...) {
        return true; // no thread to spare: ask on this one, as before
    }
    return answered.wait_for(limit) == std::future_status::ready;
}

QString Show(const QByteArray& folder, const QByteArray& name)
{
    return QFile::decodeName(Join(folder, name));
}

// The repair of one change that did not end: each pending entry is looked for on disk and its
// outcome written; the end follows when every folder was seen.
class Repair {
public:
    Repair(NarrowFs& fs, Change& change, QStringList& repairs) : fs_(fs), change_(change), repairs_(repairs) {}

    QByteArray Records()
    {
        for (Entry& e : change_.entries) {
            if (e.state != Entry::State::Pending)
                continue;
            const std::optional<bool> atNew = Look(e);
            if (!atNew)
                continue; // nothing known of it yet: the next start looks again
            Facts st;
            const QByteArray n = Join(e.folder, e.NewName());
            if (*atNew && journalfiles::LookAt(n, &st)) {
                ++repairedDone_;
                PutDone(out_, e.seq, FolderId(e.folder), e.OldName(), e.NewName(),
                    {st.dev, st.ino, st.size, st.mtimeNs, traitsOf_.value(e.folder).stableIds});
            } else {
                PutNotDone(out_, e.seq);
            }
        }
        if (everyFolderSeen_)
            End();
        return out_;
    }

private:
    // Ids of our own, above any the change used.
    quint64 FolderId(const QByteArray& folder)
    {
        auto it = folderIds_.constFind(folder);
        if (it != folderIds_.cend())
            return *it;
        const quint64 id = (quint64(1) << 40) + quint64(folderIds_.size());
        folderIds_.insert(folder, id);
        PutFolder(out_, id, folder);
        return id;
    }

    // The names in the entry's folder, listed once; null when the folder did not answer or
    // holds nothing now (a medium not attached): the next start tries again.
    const QSet<QByteArray>* Listing(const QByteArray& folder)
    {
        auto listing = listings_.find(folder);
        if (listing == listings_.end()) {
            if (!answered_.contains(folder) && !FolderAnswers(folder)) {
                repairs_ << QStringLiteral("%1: the folder did not answer; its files are looked at again next time")
                                .arg(QFile::decodeName(folder));
                listings_.insert(folder, {});
                everyFolderSeen_ = false;
                return nullptr;
            }
            answered_.insert(folder);
            bool readable = false;
            listing = listings_.insert(folder, journalfiles::NamesIn(folder, &readable));
            if (!readable)
                everyFolderSeen_ = false;
        }
        return listing->isEmpty() ? nullptr : &*listing;
    }

    const QSet<QByteArray>* ListAgain(const QByteArray& folder)
    {
        bool readable = false;
        listings_.remove(folder);
        return &*listings_.insert(folder, journalfiles::NamesIn(folder, &readable));
    }

    // A name reserved by this program holds its placeholder, or nothing yet when the change
    // died between the create and the write; the file itself is never empty then.
    static bool Reserved(const Entry& e, const QByteArray& path)
    {
        Facts p;
        return NarrowFs::IsPlaceholder(path, e.TemporaryName())
            || (e.intentSize > 0 && journalfiles::LookAt(path, &p) && p.regular && p.size == 0);
    }

    // Whether the entry's file has its new name now; nullopt when it is left for a later repair.
    std::optional<bool> Look(const Entry& e)
    {
        const QSet<QByteArray>* listing = Listing(e.folder);
        if (!listing)
            return std::nullopt;
        auto traits = traitsOf_.constFind(e.folder);
        if (traits == traitsOf_.cend())
            traits = traitsOf_.insert(e.folder, fs_.Traits(e.folder));
        const bool stableIds = traits->stableIds;
        const QByteArray o = Join(e.folder, e.OldName());
        const QByteArray n = Join(e.folder, e.NewName());
        const QByteArray t = e.TemporaryName().isEmpty() ? QByteArray() : Join(e.folder, e.TemporaryName());
        Facts st;
        // A mount that lists every name in lower case shows the temporary name so.
        bool atTemporary = !t.isEmpty() && (listing->contains(e.TemporaryName()) || listing->contains(e.TemporaryName().toLower()));
        if (atTemporary && (NarrowFs::IsPlaceholder(t, e.TemporaryName()) || (listing->contains(e.OldName()) && Reserved(e, t)))) {
            // The temporary name reserved, the file not yet moved there: the reservation goes.
            journalfiles::Remove(t);
            listing = ListAgain(e.folder);
            atTemporary = false;
        }
        if (atTemporary)
            return FromTemporary(e, *listing, stableIds);
        if (e.OldName() != e.NewName() && listing->contains(e.OldName()) && listing->contains(e.NewName())) {
            // Both names of a link + unlink move: only a file that had one name before it
            // began loses the old one, and only while both names are that file.
            if (e.nlink == 1 && SameFile(o, n, &st) && st.ino == e.ino && st.dev == e.dev && journalfiles::Remove(o)) {
                repairs_ << QStringLiteral("%1: second name %2 removed").arg(Show(e.folder, e.NewName()), QFile::decodeName(e.OldName()));
                listings_.remove(e.folder);
                return true;
            }
            return false;
        }
        // Only the very file recorded is taken to have been renamed: another file that now has
        // the new name is not adopted.
        return listing->contains(e.NewName()) && !listing->contains(e.OldName()) && journalfiles::LookAt(n, &st)
            && RecordedFile(e, st, stableIds, true);
    }

    // The file is under the entry's temporary name: it goes on to its new name, or back to its
    // old one when the new one is taken.
    std::optional<bool> FromTemporary(const Entry& e, const QSet<QByteArray>& listing, bool stableIds)
    {
        const QByteArray o = Join(e.folder, e.OldName());
        const QByteArray n = Join(e.folder, e.NewName());
        const QByteArray t = Join(e.folder, e.TemporaryName());
        Facts st;
        bool atNew = false;
        if (listing.contains(e.OldName()) && SameFile(t, o, &st)) {
            // A link under the temporary name beside the old one: the second name goes.
            if (journalfiles::Remove(t))
                repairs_ << QStringLiteral("%1: second name %2 removed").arg(Show(e.folder, e.OldName()), QFile::decodeName(e.TemporaryName()));
        } else if (listing.contains(e.NewName()) && SameFile(t, n, &st)) {
            if (journalfiles::Remove(t))
                repairs_ << QStringLiteral("%1: second name %2 removed").arg(Show(e.folder, e.NewName()), QFile::decodeName(e.TemporaryName()));
            atNew = true;
        } else if (!journalfiles::LookAt(t, &st) || !(UnrecordedIdentity(e) || RecordedFile(e, st, stableIds, false))) {
            // Not the file the change recorded: left alone, and the change stays open.
            repairs_ << QStringLiteral("%1 was left as it is: it is not the file the change renamed").arg(Show(e.folder, e.TemporaryName()));
            everyFolderSeen_ = false;
            return std::nullopt;
        } else {
            // The new name reserved for the second move, the file not yet moved there.
            if (Reserved(e, n))
                journalfiles::Remove(n);
            const std::optional<bool> moved = MoveOn(e, t, o);
            if (!moved)
                return std::nullopt;
            atNew = *moved;
        }
        // Our renames changed the folder.
        listings_.remove(e.folder);
        return atNew;
    }

    std::optional<bool> MoveOn(const Entry& e, const QByteArray& t, const QByteArray& o)
    {
        try {
            fs_.Rename(QFile::decodeName(t), QFile::decodeName(Join(e.folder, e.NewName())));
            repairs_ << QStringLiteral("%1 renamed to %2").arg(Show(e.folder, e.TemporaryName()), QFile::decodeName(e.NewName()));
            return true;
        } catch (const PlatformError&) {
            // Gives the file back the exact name it had, replacing nothing (the name's twins in
            // another case are no reason to keep it from its own name).
            if (const int err = NarrowFs::MoveReplacingNothing(t, o, e.TemporaryName()); err == 0) {
                repairs_ << QStringLiteral("%1 renamed back to %2 (%3 is taken)")
                                .arg(Show(e.folder, e.TemporaryName()), QFile::decodeName(e.OldName()), QFile::decodeName(e.NewName()));
                return false;
            } else {
                // Tried again at the next start, and told again then.
                repairs_ << QStringLiteral("%1 could not be renamed: %2")
                                .arg(Show(e.folder, e.TemporaryName()), PlatformError::FromErrno(err).description());
                everyFolderSeen_ = false;
                listings_.remove(e.folder);
                return std::nullopt;
            }
        }
    }

    void End()
    {
        const quint64 done = quint64(std::count_if(change_.entries.begin(), change_.entries.end(),
            [](const Entry& x) { return x.state == Entry::State::Done; }));
        if (change_.kind != ChangeKind::Run) {
            // An undo or redo cut short: how many entries it never reached is not on record
            // (their intents may not have been written), so its change stays within reach and
            // the next one goes on with whatever is still in effect.
            const quint64 failed = quint64(std::count_if(change_.entries.begin(), change_.entries.end(),
                [](const Entry& x) { return x.state == Entry::State::NotDone; }));
            out_.append(LeftRecord(std::max<quint64>(1, quint64(change_.entries.size()) - done - failed - repairedDone_), failed));
        }
        out_.append(EndRecord(done + repairedDone_));
    }

    NarrowFs& fs_;
    Change& change_;
    QStringList& repairs_;
    QByteArray out_;
    bool everyFolderSeen_ = true;
    quint64 repairedDone_ = 0;
    QHash<QByteArray, QSet<QByteArray>> listings_;
    QSet<QByteArray> answered_; // folders that answered in time (asked once)
    QHash<QByteArray, quint64> folderIds_;
    QHash<QByteArray, FolderTraits> traitsOf_;
};

// Repairs one journal, unless its change ended or is still running elsewhere.
void RepairOne(NarrowFs& fs, const QString& file, QStringList& repairs)
{
    if (EndsWithEnd(file))
        return;
    std::optional<Change> change = Read(file);
    if (!change || change->finished)
        return;
    const int fd = OpenJournal(file, true);
    if (fd < 0)
        return;
    // A lock held means the change still runs elsewhere. What follows a torn record would never
    // be read: the repair's records go in its place.
    if (!journalfiles::TryLock(fd) || (change->wholeBytes < change->bytes && !journalfiles::Truncate(fd, change->wholeBytes))) {
        journalfiles::Close(fd);
        return;
    }
    const QByteArray out = Repair(fs, *change, repairs).Records();
    int err = 0;
    if (journalfiles::AppendAll(fd, out, &err))
        journalfiles::SyncData(fd);
    journalfiles::Close(fd);
}

} // namespace

void SetFolderWait(std::chrono::milliseconds limit, std::function<bool(const QByteArray& folder)> opens)
{
    FolderWait& w = Waiting();
    std::lock_guard<std::mutex> guard(w.lock);
    w.limit = limit;
    w.opens = std::move(opens);
}

QStringList RepairUnfinished(NarrowFs& fs)
{
    QStringList repairs;
    for (const auto& [number, file] : Files())
        RepairOne(fs, file, repairs);
    repairs << TakeSetAside();
    return repairs;
}

void TeachFileSystem(NarrowFs& fs)
{
    // The journals are read when a stale path first needs them, not at start-up.
    fs.RememberLater([] {
        std::vector<NarrowFs::EarlierRename> renames;
        for (const Change& c : ReadAll()) {
            for (const Entry& e : c.entries) {
                if (e.state == Entry::State::Done && e.NameChanged())
                    renames.push_back({e.doneFolder, e.OldName().isEmpty() ? e.FromName() : e.OldName(), e.FromName(), e.ToName(), e.doneDev,
                        e.doneIno, e.size, e.mtimeNs});
            }
        }
        return renames;
    });
}

QString RepairMessage(const QStringList& repairs)
{
    constexpr int kShown = 20;
    QString text = QStringLiteral("The last change of names was interrupted. Files it left half renamed were put right:");
    for (qsizetype i = 0; i < repairs.size() && i < kShown; ++i)
        text += QStringLiteral("\r\n") + repairs[i];
    if (repairs.size() > kShown)
        text += QStringLiteral("\r\n(and %1 more)").arg(repairs.size() - kShown);
    return text;
}

} // namespace quillfern::journal
