#include "core/fs/NarrowFsImpl.h"

#include "core/fs/HostFiles.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quillfern {

// One name of a folder's listing, filed under its case-folded form.
void NarrowFs::Impl::IndexName(FolderIndex& index, const QByteArray& bytes) const
{
    QString key;
    bool capitals = false;
    if (IsAscii(bytes)) {
        // Every code page carries plain ASCII.
        FoldName(bytes, key, &capitals);
    } else {
        const QString name = QFile::decodeName(bytes);
        // A name the narrow form cannot reach is never the answer to a lookup.
        if (!cp->CanCarry(name)) {
            index.leftOut = true;
            return;
        }
        key = name.toCaseFolded();
        capitals = key != name;
    }
    index.showsCapitals = index.showsCapitals || capitals;
    index.names[std::move(key)].append(bytes);
}

FolderIndex* NarrowFs::Impl::Build(const QByteArray& folder, const struct stat& folderSt)
{
    // What a scan read of it is older than this reading.
    DropReading(folder);
    const long long started = CoarseNow();
    DIR* d = opendir(folder.constData());
    if (!d)
        return nullptr;
    ++folderReads;
    DirCloser closer{d};
    FolderIndex fresh;
    fresh.stamp = Stamp::Of(folderSt);
    fresh.verifiedAt = started;
    fresh.listedInRound = listingRound;
    while (const dirent* e = readdir(d)) {
        if (!IsDotOrDotDot(e->d_name))
            IndexName(fresh, QByteArray(e->d_name));
    }
    return Store(folder, std::move(fresh));
}

FolderIndex* NarrowFs::Impl::Store(const QByteArray& folder, FolderIndex&& fresh)
{
    const qsizetype names = fresh.names.size();
    auto it = indexes.find(folder);
    if (it != indexes.end()) {
        indexedNames += names - it->names;
        it->index = std::move(fresh);
        it->names = names;
        recent.splice(recent.begin(), recent, it->pos);
        return &it->index;
    }
    while (!recent.empty() && indexedNames + names > indexBound) {
        auto oldest = indexes.find(recent.back());
        indexedNames -= oldest->names;
        indexes.erase(oldest);
        ++tablesChanged;
        recent.pop_back();
    }
    recent.push_front(folder);
    it = indexes.insert(folder, Slot{std::move(fresh), recent.begin(), names});
    indexedNames += names;
    ++tablesChanged;
    return &it->index;
}

// The index of a folder, rebuilt when the folder changed since it was taken.
FolderIndex* NarrowFs::Impl::Index(const QByteArray& folder, bool* fresh)
{
    struct stat st;
    if (stat(folder.constData(), &st) != 0)
        return nullptr;
    return IndexAt(folder, st, fresh);
}

// The same, for a folder whose stat the caller just took.
FolderIndex* NarrowFs::Impl::IndexAt(const QByteArray& folder, const struct stat& st, bool* fresh)
{
    if (!S_ISDIR(st.st_mode))
        return nullptr;
    auto it = indexes.find(folder);
    if (it != indexes.end() && it->index.stamp == Stamp::Of(st)) {
        recent.splice(recent.begin(), recent, it->pos);
        *fresh = false;
        return &it->index;
    }
    *fresh = true;
    if (FolderIndex* read = FromReading(folder, st))
        return read;
    return Build(folder, st);
}

void NarrowFs::Impl::Forget(const QByteArray& folder)
{
    auto it = indexes.find(folder);
    if (it == indexes.end())
        return;
    recent.erase(it->pos);
    indexedNames -= it->names;
    indexes.erase(it);
    ++tablesChanged;
}

// The names in a folder that equal `name` without regard to case (null for none); valid
// until the index next changes.
const QList<QByteArray>* NarrowFs::Impl::Matches(const QByteArray& folder, const QString& name)
{
    struct stat st;
    if (stat(folder.constData(), &st) != 0)
        return nullptr;
    return MatchesAt(folder, st, name);
}

const QList<QByteArray>* NarrowFs::Impl::MatchesAt(const QByteArray& folder, const struct stat& folderSt, const QString& name)
{
    const QString key = name.toCaseFolded();
    bool fresh = false;
    FolderIndex* index = IndexAt(folder, folderSt, &fresh);
    if (!index)
        return nullptr;
    auto found = index->names.constFind(key);
    if (found == index->names.cend() && !fresh && index->Racy()) {
        struct stat st;
        if (stat(folder.constData(), &st) != 0 || !(index = Build(folder, st)))
            return nullptr;
        found = index->names.constFind(key);
    }
    return found == index->names.cend() ? nullptr : &*found;
}

// The one entry of `folder` matching `name` case-insensitively, or empty.
QByteArray NarrowFs::Impl::UniqueMatch(const QByteArray& folder, const QString& name, struct stat* st)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QList<QByteArray>* found = Matches(folder, name);
        if (!found || found->size() != 1)
            return {};
        const QByteArray path = Join(folder == "." ? QByteArray() : folder, found->first());
        if (lstat(path.constData(), st) == 0)
            return path;
        // The index outlived an outside change made within one clock tick: take it anew.
        Forget(folder);
    }
    return {};
}

// Answers from a folder index we already hold, without a failing lookup of a stale name:
// the exact name when the folder has it, else its one case-insensitive match. Empty when
// the index cannot answer (not held, out of date, no match), so the caller looks it up.
QByteArray NarrowFs::Impl::FromHeldIndex(const QByteArray& path, struct stat* st)
{
    const QByteArray folder = FolderOf(path);
    auto held = indexes.find(folder);
    if (held == indexes.end())
        return {};
    const QByteArray name = NameOf(path);
    if (name.isEmpty() || name == "." || name == "..")
        return {};
    struct stat folderSt;
    if (stat(folder.constData(), &folderSt) != 0 || !(held->index.stamp == Stamp::Of(folderSt)))
        return {};
    recent.splice(recent.begin(), recent, held->pos);
    auto found = held->index.names.constFind(QFile::decodeName(name).toCaseFolded());
    if (found == held->index.names.cend())
        return {};
    QByteArray chosen;
    if (found->contains(name))
        chosen = name;
    else if (found->size() == 1)
        chosen = found->first();
    else
        return {};
    const QByteArray resolved = path.contains('/') ? Join(folder, chosen) : chosen;
    if (lstat(resolved.constData(), st) != 0)
        return {};
    return resolved;
}

// A rename we made ourselves: keep the folder's index instead of listing the folder again.
void NarrowFs::Impl::Renamed(const QByteArray& folder, const Stamp& before, const QByteArray& from, const QByteArray& to)
{
    auto it = indexes.find(folder);
    if (it == indexes.end())
        return;
    FolderIndex& index = it->index;
    struct stat st;
    if (!(index.stamp == before) || stat(folder.constData(), &st) != 0) {
        Forget(folder);
        return;
    }
    const QString fromKey = QFile::decodeName(from).toCaseFolded();
    auto old = index.names.find(fromKey);
    if (old != index.names.end()) {
        old->removeOne(from);
        if (old->isEmpty())
            index.names.erase(old);
    }
    const QString toName = QFile::decodeName(to);
    QString toKey = toName.toCaseFolded();
    index.showsCapitals = index.showsCapitals || toKey != toName;
    QList<QByteArray>& now = index.names[toKey];
    if (!now.contains(to))
        now.append(to);
    index.settled = !index.Racy();
    index.stamp = Stamp::Of(st);
    index.verifiedAt = CoarseNow();
}

NarrowFs::FreshListings::FreshListings(NarrowFs& fs) : fs_(fs)
{
    std::lock_guard<std::mutex> guard(fs_.impl_->lock);
    previous_ = fs_.impl_->listingRound;
    fs_.impl_->listingRound = ++fs_.impl_->listingRounds;
}

NarrowFs::FreshListings::~FreshListings()
{
    std::lock_guard<std::mutex> guard(fs_.impl_->lock);
    fs_.impl_->listingRound = previous_;
}

// Whether a folder lists a name in that spelling. Where the listing cannot show case, the
// name's lower-case form is all it can show, and is taken at its word.
bool NarrowFs::ListsName(const QByteArray& folder, const QByteArray& name)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    Impl& impl = *impl_;
    const QByteArray at = folder.isEmpty() ? QByteArrayLiteral(".") : folder;
    struct stat st;
    bool fresh = false;
    FolderIndex* index = stat(at.constData(), &st) == 0 ? impl.IndexAt(at, st, &fresh) : nullptr;
    if (index && index->listedInRound != impl.listingRound) {
        index = impl.Build(at, st);
        fresh = true;
    }
    if (!index)
        return false;
    const QList<QByteArray> spellings = impl.KindOf(at, st.st_dev).SpellingsListed(name, index->showsCapitals);
    auto lists = [&spellings](const FolderIndex& held) {
        for (const QByteArray& spelling : spellings) {
            auto found = held.names.constFind(FoldedName(spelling));
            if (found != held.names.cend() && found->contains(spelling))
                return true;
        }
        return false;
    };
    if (!lists(*index) && !fresh && index->Racy()) {
        // The index outlived an outside change made within one clock tick: take it anew.
        index = stat(at.constData(), &st) == 0 ? impl.Build(at, st) : nullptr;
    }
    if (!index)
        return false;
    if (lists(*index))
        return true;
    if (!index->leftOut)
        return false;
    // The index leaves out what the narrow form cannot reach; the listing itself still has it.
    FolderEntries entries(at);
    while (const char* listed = entries.Next()) {
        if (spellings.contains(QByteArrayView(listed)))
            return true;
    }
    return false;
}

} // namespace quillfern
