#include "core/intake/FolderScan.h"

#include "core/ErrorTrap.h"
#include "core/EventLoop.h"
#include "core/FileList.h"
#include "core/fs/HostFiles.h"
#include "core/fs/NarrowFs.h"
#include "core/intake/PathChecks.h"
#include "core/fs/PathStyle.h"
#include "core/fs/PlatformError.h"
#include "core/fs/TemporaryName.h"

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>
#include <vector>
#include <utility>

namespace quillfern {

namespace {

constexpr QChar Sep = QChar(Separator(HostPathStyle()));

// Attribute values of folders the scan must not enter (protected system folders, with or without
// the reparse bit); compared as whole values, not bits.
constexpr int ProtectedFolder = Attr::Directory | Attr::Hidden | Attr::System;
constexpr int ProtectedFolderLink = ProtectedFolder | Attr::ReparsePoint;

// The folder's path without its trailing separators. The file interface drops them itself, so
// every query answers the same for both forms; this one spares it the tidying.
QString Bare(const QString& folder)
{
    qsizetype n = folder.size();
    while (n > 1 && folder[n - 1] == Sep)
        --n;
    return n == folder.size() ? folder : folder.left(n);
}

// A folder is entered when it is a root, or when it is not a protected system folder. The
// attributes are read first: most folders are not protected, and then whether it is a root
// cannot change the answer. Both queries fail alike for a folder that is gone (its lookup).
bool Qualifies(NarrowFs& fs, const QString& text)
{
    const Path folder(text); // converted once for both queries
    const int attributes = fs.GetAttr(folder);
    if (attributes != ProtectedFolder && attributes != ProtectedFolderLink)
        return true;
    return fs.IsRootFolder(folder);
}

bool IsAcceptableSubFolderName(const QString& name)
{
    return name.size() < MaxScanPathLength && !HasBadCharacterCodes(name) && !name.contains(u'?')
        && name != QLatin1String(".") && name != QLatin1String("..");
}

// A folder's identity on disk, so that one reached again (a given folder inside another) is not
// scanned twice.
using FolderIdentity = std::pair<quint64, quint64>;
using VisitedFolders = std::set<FolderIdentity>;

const QString UncarriedReason = QStringLiteral("its name has characters the code page cannot carry");
const QString TooDeepReason = QStringLiteral("its path is longer than the scan goes (%1 characters)").arg(MaxScanPathLength);
const QString PseudoReason = QStringLiteral("it is on a pseudo file system, such as /proc or /sys");

QString UnreadableReason(const QString& description)
{
    return QStringLiteral("the folder could not be read (") + description + u')';
}

// What one scan knows besides the folders visited: the kind of each device met, asked once.
struct ScanState {
    VisitedFolders visited;
    std::map<quint64, bool> pseudo;

    bool IsPseudo(quint64 dev, const QByteArray& path)
    {
        if (const auto known = pseudo.find(dev); known != pseudo.end())
            return known->second;
        const bool is = OnPseudoFileSystem(path);
        pseudo.emplace(dev, is);
        return is;
    }
};

// The sub-folder's own entry (links not followed): false when it cannot be looked at.
bool LookAt(NarrowFs& fs, const QString& path, QByteArray* bytes, EntryFacts* st)
{
    *bytes = QFile::encodeName(path);
    if (LookAtEntry(*bytes, st) == 0)
        return true;
    try {
        *bytes = QFile::encodeName(fs.Resolve(path));
    } catch (...) {
        return false;
    }
    return LookAtEntry(*bytes, st) == 0;
}

// Marks a folder as visited; false when it was visited before. A folder whose identity cannot be
// read is taken as new: the scan's own tests decide what happens to it.
bool FirstVisit(NarrowFs& fs, VisitedFolders& visited, const QString& folder)
{
    EntryFacts st;
    try {
        if (LookAtEntry(QFile::encodeName(fs.Resolve(folder)), &st, true) != 0)
            return true;
    } catch (...) {
        return true;
    }
    return visited.insert({st.dev, st.ino}).second;
}

// The same with the identity the folder's listing already read ({0, 0} when it could not).
bool FirstVisit(NarrowFs& fs, VisitedFolders& visited, const QString& folder, std::pair<quint64, quint64> known)
{
    if (known.first == 0 && known.second == 0)
        return FirstVisit(fs, visited, folder);
    return visited.insert(known).second;
}

void ScanSubFolders(QStringList& folders, bool recursive, Dialogs& dialogs, const QString& location, ScanState& state,
    FolderListings* listings, bool chosen);

} // namespace

QString ScanSkipsMessage(const std::vector<ScanSkip>& skipped)
{
    if (skipped.empty())
        return {};
    // By reason, in the order first met.
    QStringList reasons;
    QHash<QString, int> counts;
    for (const ScanSkip& s : skipped) {
        if (!counts.contains(s.reason))
            reasons.append(s.reason);
        ++counts[s.reason];
    }
    QStringList parts;
    for (const QString& reason : std::as_const(reasons))
        parts.append(QStringLiteral("%1 because %2").arg(counts.value(reason)).arg(reason));
    const qsizetype n = qsizetype(skipped.size());
    return QStringLiteral("The scan skipped %1 %2: %3.")
        .arg(n)
        .arg(n == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
        .arg(parts.join(QStringLiteral(", ")));
}

void FolderListings::Keep(const QString& folder, NarrowFs::ScanListing& listing)
{
    if (!listing.stamp.isEmpty())
        files_.insert(folder, Kept{std::move(listing.files), std::move(listing.stamp)});
}

bool FolderListings::Take(const QString& folder, QStringList& files)
{
    NarrowFs::NameList names;
    if (!Take(folder, names))
        return false;
    files = names.ToStringList();
    return true;
}

bool FolderListings::Take(const QString& folder, NarrowFs::NameList& files)
{
    auto it = files_.find(folder);
    if (it == files_.end())
        return false;
    // Other actions run while the scan yields; a folder they changed is read again.
    const bool same = NarrowFs::FolderStamp(folder) == it->stamp;
    if (same)
        files = std::move(it->files);
    files_.erase(it);
    return same;
}

QString ExtensionOfAnswer(const QString& answer)
{
    QStringView extension(answer);
    // "*.txt" and ".txt" mean txt; "*" alone still means every file.
    if (extension.startsWith(QLatin1String("*.")))
        extension = extension.mid(1);
    if (extension.startsWith(u'.'))
        extension = extension.mid(1);
    return extension.toString();
}

QStringList PatternsOfAnswer(const QString& answer)
{
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    QStringList patterns;
    for (const QString& part : answer.split(separators, Qt::SkipEmptyParts)) {
        const QString pattern = QStringLiteral("*.") + ExtensionOfAnswer(part);
        if (pattern == QLatin1String("*.*"))
            return {pattern};
        if (!patterns.contains(pattern, Qt::CaseInsensitive))
            patterns.append(pattern);
    }
    if (patterns.isEmpty())
        patterns.append(QStringLiteral("*.") + ExtensionOfAnswer(answer));
    return patterns;
}

void CollectSubFolders(QStringList& folders, bool recursive, Dialogs& dialogs, const QString& location,
    FolderListings* listings)
{
    ScanState state;
    NarrowFs& fs = NarrowFs::Host();
    for (const QString& folder : std::as_const(folders))
        FirstVisit(fs, state.visited, Bare(folder));
    ScanSubFolders(folders, recursive, dialogs, location, state, listings, true);
}

namespace {

void NoteSkip(FolderListings* listings, const QString& path, const QString& reason)
{
    if (listings)
        listings->NoteSkip(path, reason);
}

// Whether a chosen folder (which may be a link) leads to a pseudo file system, whose folders
// hold no files.
bool ChosenLeadsToPseudoFileSystem(NarrowFs& fs, ScanState& state, const QString& bare)
{
    QByteArray bytes;
    try {
        bytes = QFile::encodeName(fs.Resolve(bare));
    } catch (...) {
    }
    EntryFacts st;
    return !bytes.isEmpty() && LookAtEntry(bytes, &st, true) == 0 && state.IsPseudo(st.dev, bytes);
}

// The names of a folder's sub-folders with their identities where the listing tells them; with
// `listings`, the folder's files are read in the same go and kept for their turn.
QStringList SubFoldersOf(NarrowFs& fs, const QString& folder, FolderListings* listings,
    std::vector<std::pair<quint64, quint64>>& ids)
{
    QStringList names;
    if (listings) {
        // The same folder read once for its sub-folders and its files: between the two
        // readings the scan only yields, and a folder changed meanwhile is read again
        // (FolderListings::Take), so both readings would see the same entries.
        NarrowFs::ScanListing listing = fs.ListForScan(folder, listings->Pattern());
        names = std::move(listing.subFolders);
        ids = std::move(listing.subFolderIds);
        for (const QString& name : std::as_const(listing.uncarried))
            NoteSkip(listings, folder + name, UncarriedReason);
        listings->Keep(folder, listing);
    } else {
        names = fs.SubFolderNames(folder);
    }
    ids.resize(std::size_t(names.size()));
    return names;
}

// Adds to `found` each sub-folder of `folder` the scan goes on into, each once. Throws what
// reading the folder throws.
void FindSubFolders(NarrowFs& fs, const QString& folder, ScanState& state, FolderListings* listings, QStringList& found)
{
    std::vector<std::pair<quint64, quint64>> ids;
    const QStringList names = SubFoldersOf(fs, folder, listings, ids);
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString& name = names[k];
        ServePendingEvents();
        if (!IsAcceptableSubFolderName(name)) {
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                NoteSkip(listings, folder + name + Sep, name.size() >= MaxScanPathLength ? TooDeepReason : UncarriedReason);
            continue;
        }
        // The tree is what lies below the folder: a link inside it is not followed, and
        // a mount of a pseudo file system is not entered.
        QByteArray bytes;
        EntryFacts own;
        if (LookAt(fs, folder + name, &bytes, &own)) {
            if (own.isLink)
                continue;
            if (state.IsPseudo(own.dev, bytes)) {
                NoteSkip(listings, folder + name + Sep, PseudoReason);
                continue;
            }
        }
        if (FirstVisit(fs, state.visited, folder + name, ids[std::size_t(k)]))
            found.append(folder + name + Sep);
    }
}

void ScanSubFolders(QStringList& folders, bool recursive, Dialogs& dialogs, const QString& location, ScanState& state,
    FolderListings* listings, bool chosen)
{
    Trap trap(dialogs, location);
    NarrowFs& fs = NarrowFs::Host();
    QStringList found;

    // The collection may lose entries while it is walked, so walk what it held on entry.
    const QStringList given = folders;
    for (const QString& folder : given) {
        const QString bare = Bare(folder);
        if (!trap.If(108, [&] { return IsFolder(bare); }))
            continue;
        if (!trap.If(110, [&] { return folder.size() < MaxScanPathLength; })) {
            // Its own files are still listed; its sub-folders are where the scan stops.
            if (listings && recursive) {
                try {
                    for (const QString& name : fs.SubFolderNames(folder))
                        NoteSkip(listings, folder + name + Sep, TooDeepReason);
                } catch (...) {
                }
            }
            continue;
        }
        trap.Do(114, [] { ServePendingEvents(); });
        if (!trap.If(116, [&] { return Qualifies(fs, bare); }))
            continue;
        if (chosen && ChosenLeadsToPseudoFileSystem(fs, state, bare)) {
            NoteSkip(listings, folder, PseudoReason);
            folders.removeAll(folder);
            continue;
        }

        // From here a failure belongs to this folder alone: an unreadable or vanished folder
        // leaves the collection (none of its files is listed), anything else leaves it in.
        try {
            FindSubFolders(fs, folder, state, listings, found);
        } catch (const PlatformError& failure) {
            if (failure.number() == ErrNo::PermissionDenied || failure.number() == ErrNo::PathNotFound) {
                // A folder gone meanwhile held nothing left to list.
                if (failure.number() == ErrNo::PermissionDenied)
                    NoteSkip(listings, folder, UnreadableReason(failure.description()));
                const qsizetype at = folders.indexOf(folder);
                if (at >= 0)
                    folders.removeAt(at);
            }
        } catch (...) {
        }
    }

    if (trap.If(150, [&] { return recursive && !found.isEmpty(); }))
        trap.Do(150, [&] { ScanSubFolders(found, true, dialogs, location, state, listings, false); });

    for (const QString& sub : std::as_const(found)) {
        const QString bare = Bare(sub);
        if (!trap.If(154, [&] { return IsFolder(bare); }))
            continue;
        trap.Do(156, [] { ServePendingEvents(); });
        if (trap.If(158, [&] { return Qualifies(fs, bare); }))
            trap.Do(160, [&] { folders.append(sub); });
    }
}

} // namespace

QStringList ListFolderFiles(const QString& folder, const QString& pattern)
{
    const QString prefix = folder.endsWith(Sep) ? folder : folder + Sep;
    const QStringList candidates = NarrowFs::Host().Dir(prefix, pattern, Attr::Hidden | Attr::System);

    QStringList names;
    names.reserve(100);
    for (const QString& name : candidates) {
        if (!IsExistingFile(prefix + name))
            continue;
        if (names.size() == names.capacity())
            names.reserve(names.capacity() + 50);
        names.append(name);
    }
    return names;
}

bool IsListableFile(NarrowFs& fs, const QString& path, const QString& name)
{
    return IsListableFile(fs, path, name, IsExistingFile(path));
}

bool IsListableFile(NarrowFs& fs, const QString& path, QStringView name, bool opensAsFile)
{
    if (name.startsWith(u'~') || !opensAsFile)
        return false;
    // A file left half renamed is the repair's to put right.
    if (name.startsWith(u'.') && IsProgramTemporaryName(name))
        return false;
    // Only a dot-file is hidden, so only its value can be exactly 34 and need the query.
    return !name.startsWith(u'.') || fs.GetAttr(path) != SkippedFileAttributes;
}

void FoundRows::Add(QStringView head, QStringView tail)
{
    if (rows_.size() >= std::size_t(INT32_MAX))
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    // The rows of one folder come one after another: its text is stored with the first.
    Row row;
    if (!head.isEmpty() && Text(lastHead_) == head) {
        row.head = lastHead_;
    } else {
        row.head = Store(head);
        lastHead_ = row.head;
    }
    row.tail = Store(tail);
    rows_.push_back(row);
    ++added_;
}

FoundRows::Part FoundRows::Store(QStringView text)
{
    if (text_.size() + std::size_t(text.size()) > 0xffffffffu)
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    const Part p{quint32(text_.size()), quint32(text.size())};
    const char16_t* from = reinterpret_cast<const char16_t*>(text.data());
    text_.insert(text_.end(), from, from + text.size());
    return p;
}

void FoundRows::Clear()
{
    text_.clear();
    rows_.clear();
    lastHead_ = {};
}

namespace {

template <class Rows>
void AddFolderFilesTo(const QStringList& folders, const QString& pattern, Rows& files, NarrowFs& fs, Trap& trap,
    WhenUnsure unsure, FolderListings* listings)
{
    const bool fromListings = listings && listings->Pattern() == pattern;
    for (QString folder : folders) {
        NarrowFs::NameList kept;
        QStringList names;
        const bool listed = fromListings && listings->Take(folder, kept);
        // A folder with nothing for CleanPath to collapse gives paths with nothing either: a
        // name holds no separator, so joining one adds no doubled or leading run. Then CleanPath
        // of each path is the path itself, and is left out; the list takes the folder (with its
        // separator) and the name as they are, the same text without making it.
        const bool clean = CleanPath(folder) == folder && folder.endsWith(Sep);
        const QString head = folder;
        trap.Do(118, [&] { folder.chop(1); });
        if (!listed)
            trap.Do(120, [&] { names = ListFolderFiles(folder, pattern); });
        const qsizetype count = listed ? kept.size() : names.size();
        for (qsizetype k = 0; k < count; ++k) {
            const QStringView name = listed ? kept.at(k) : QStringView(names[k]);
            if (!trap.If(124, [&] { return !name.startsWith(u'~'); }))
                continue;
            // The whole path is needed only where something reads it: the attribute query of a
            // dot-file, or CleanPath.
            const bool wantsPath = !clean || name.startsWith(u'.');
            QString path;
            trap.Do(126, [&] {
                if (wantsPath)
                    path = folder + Sep + name;
            });
            bool listable = false;
            // Every name here passed the open-existing test in this pass (the listing's own, or
            // ListFolderFiles'), and the rule's test of the same path would answer the same.
            if (!trap.Do(128, [&] { listable = IsListableFile(fs, path, name, true); }))
                listable = unsure == WhenUnsure::Take;
            if (listable) {
                trap.Do(128, [&] {
                    if (clean)
                        files.Add(head, name);
                    else
                        files.Add(CleanPath(path));
                });
            }
        }
    }
}

} // namespace

void AddFolderFiles(const QStringList& folders, const QString& pattern, FileList& files, NarrowFs& fs, Trap& trap,
    WhenUnsure unsure, FolderListings* listings)
{
    AddFolderFilesTo(folders, pattern, files, fs, trap, unsure, listings);
}

void AddFolderFiles(const QStringList& folders, const QString& pattern, FoundRows& rows, NarrowFs& fs, Trap& trap,
    WhenUnsure unsure, FolderListings* listings)
{
    AddFolderFilesTo(folders, pattern, rows, fs, trap, unsure, listings);
}

} // namespace quillfern
