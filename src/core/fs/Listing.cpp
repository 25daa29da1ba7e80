/*
 * Lists folder entries for the narrow file system: entries are filtered by kind and attribute
 * mask, matched case-blind against a NamePattern, and returned in listing order. Dir answers a
 * literal pattern from the folder's held index where it can and otherwise reads the folder;
 * SubFolderNames always reads it and throws where Dir returns an empty list. Both hold the Impl
 * lock throughout.
 */
#include "core/fs/Listing.h"

#include "core/fs/NarrowFsImpl.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quillfern {

bool WildcardMatch(const QString& pattern, const QString& name)
{
    // starP and starN keep the last '*' and where in the name it started; on a mismatch the star
    // takes one more character. E.g. "a*c" on "abcbc": the first 'c' matches early, the trailing
    // "b" fails, so the star grows to "bcb" and the last 'c' matches.
    qsizetype p = 0, n = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end match nothing: "ab*" takes "ab".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

bool ListingOrder(const QString& a, const QString& b)
{
    // Keys are compared without building them; on a common prefix the shorter name comes first.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = ListingKeyChar(a[i].unicode());
        const char16_t y = ListingKeyChar(b[i].unicode());
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

QString ListingKey(const QString& name)
{
    // One UTF-16 unit in, one out, so the key has the name's length.
    QString key(name.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    const char16_t* in = reinterpret_cast<const char16_t*>(name.constData());
    for (qsizetype i = 0; i < name.size(); ++i)
        out[i] = ListingKeyChar(in[i]);
    return key;
}

NamePattern::NamePattern(const CodePage& cp, const QString& pattern)
    : narrow(cp.FromNarrow(cp.ToNarrow(pattern.isEmpty() ? QStringLiteral("*") : pattern)).toCaseFolded())
{
    anyExtension = narrow.endsWith(QLatin1String(".*"));
    dotless = anyExtension || narrow.endsWith(u'.');
    // "x.*" gives stem "x" and "*." gives "*"; Matches uses the stem only when dotless is set.
    stem = narrow.left(narrow.size() - (anyExtension ? 2 : 1));
    everyName = narrow == QLatin1String("*") || narrow == QLatin1String("*.*");
}

Kind KindAt(int dirFd, const dirent* entry)
{
    // Only links and unknown types cost a stat.
    switch (entry->d_type) {
    case DT_REG:
        return Kind::File;
    case DT_DIR:
        return Kind::Folder;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return Kind::Other;
    }
    struct stat st;
    // When following fails, a link is dangling and counts as a file; anything else vanished after
    // readdir.
    if (fstatat(dirFd, entry->d_name, &st, 0) != 0) {
        if (entry->d_type == DT_LNK || (fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
            return Kind::File;
        return Kind::Missing;
    }
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

Kind KindOfPath(const QByteArray& path)
{
    struct stat st;
    if (stat(path.constData(), &st) != 0)
        return lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode) ? Kind::File : Kind::Missing;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::Other;
}

QStringList InListingOrder(std::vector<std::pair<QString, QString>>& found)
{
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const int byKey = QStringView(a.first).compare(QStringView(b.first), Qt::CaseSensitive);
        return byKey != 0 ? byKey < 0 : a.second < b.second;
    });
    QStringList names;
    names.reserve(qsizetype(found.size()));
    // The names are moved out of found.
    for (auto& entry : found)
        names.append(std::move(entry.second));
    return names;
}

QByteArray StampBytes(const struct stat& st)
{
    // Four native-order 64-bit values, 32 bytes.
    const qint64 values[] = {qint64(st.st_dev), qint64(st.st_ino), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    return QByteArray(reinterpret_cast<const char*>(values), sizeof values);
}

namespace {

// Whether Dir lists an entry of this kind and name under the attribute mask.
bool Admitted(Kind kind, QByteArrayView bytes, int mask)
{
    // A file needs no mask bit; only a name starting with a dot needs Hidden.
    if (kind == Kind::Other || kind == Kind::Missing)
        return false;
    if (kind == Kind::Folder && !(mask & Attr::Directory))
        return false;
    return bytes.front() != '.' || (mask & Attr::Hidden);
}

// Dir's reading of an open folder.
QStringList ReadForDir(DIR* d, const CodePage& cp, const NamePattern& pattern, int mask)
{
    // Sorted by a key made once per name, not once per comparison.
    std::vector<std::pair<QString, QString>> found; // (upper-case key, name)
    while (const dirent* e = readdir(d)) {
        if (IsDotOrDotDot(e->d_name))
            continue;
        if (!Admitted(KindAt(dirfd(d), e), QByteArrayView(e->d_name), mask))
            continue;
        QString name = QFile::decodeName(QByteArray(e->d_name));
        // A name the code page cannot carry is shown as its round trip through the narrow form,
        // and matched in that form.
        if (!cp.CanCarry(name))
            name = cp.FromNarrow(cp.ToNarrow(name));
        if (!pattern.everyName && !pattern.Matches(name.toCaseFolded()))
            continue;
        found.emplace_back(ListingKey(name), std::move(name));
    }
    return InListingOrder(found);
}

} // namespace

// A pattern without wildcards takes only the names that equal it without case: the folder's
// index has exactly those, so a drop of n files of one folder does not read that folder n
// times. (A listing with names the narrow form cannot reach still reads the folder, as such a
// name is shown converted and the index leaves it out.) False when the index cannot answer.
bool NarrowFs::Impl::DirFromIndex(const QByteArray& resolved, const NamePattern& pattern, int mask, QStringList* names)
{
    const QString& narrowPattern = pattern.narrow;
    // A trailing '.' is not literal: it also takes names without a dot.
    const bool literal = !narrowPattern.contains(u'*') && !narrowPattern.contains(u'?') && !narrowPattern.endsWith(u'.');
    // A second pass runs only after a stale index is forgotten; a pattern that is not literal
    // never enters the loop.
    for (int attempt = 0; literal && attempt < 2; ++attempt) {
        struct stat folderSt;
        // A folder that cannot be looked at lists as empty.
        if (stat(resolved.constData(), &folderSt) != 0) {
            names->clear();
            return true;
        }
        bool fresh = false;
        const FolderIndex* index = IndexAt(resolved, folderSt, &fresh);
        if (!index || index->leftOut)
            break;
        const QList<QByteArray>* matches = MatchesAt(resolved, folderSt, narrowPattern);
        std::vector<std::pair<QString, QString>> found;
        bool gone = false;
        for (const QByteArray& bytes : matches ? *matches : QList<QByteArray>()) {
            // Each indexed name is looked at again; on the second pass a missing one is just left
            // out by Admitted.
            const Kind kind = KindOfPath(Join(resolved, bytes));
            gone = gone || kind == Kind::Missing;
            if (!Admitted(kind, bytes, mask))
                continue;
            QString name = QFile::decodeName(bytes);
            found.emplace_back(ListingKey(name), std::move(name));
        }
        if (gone && attempt == 0) {
            // The index outlived a change made within one clock tick: take it anew.
            Forget(resolved);
            continue;
        }
        *names = InListingOrder(found);
        return true;
    }
    return false;
}

QStringList NarrowFs::Dir(const Path& folder, const QString& pattern, int mask)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    QByteArray resolved;
    try {
        struct stat st;
        // Failure to resolve or open the folder gives an empty list, not an error.
        resolved = impl_->Resolve(folder, &st);
    } catch (const PlatformError&) {
        return {};
    }
    // The pattern passes the narrow form too: a character it lacks becomes a '?' wildcard.
    const NamePattern narrowPattern(*impl_->cp, pattern);
    QStringList names;
    if (impl_->DirFromIndex(resolved, narrowPattern, mask, &names))
        return names;
    DIR* d = opendir(resolved.constData());
    if (!d)
        return {};
    DirCloser closer{d};
    return ReadForDir(d, *impl_->cp, narrowPattern, mask);
}

QStringList NarrowFs::SubFolderNames(const Path& folder)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    DIR* d = impl_->OpenForListing(folder);
    DirCloser closer{d};
    QStringList names;
    // readdir returns null at the end and on error alike; errno, cleared before each call
    // (KindAt's fstatat may set it), tells them apart.
    errno = 0;
    while (const dirent* e = readdir(d)) {
        // Every subfolder, hidden ones included, with no pattern or code-page conversion.
        if (!IsDotOrDotDot(e->d_name) && KindAt(dirfd(d), e) == Kind::Folder)
            names.append(QFile::decodeName(QByteArray(e->d_name)));
        errno = 0;
    }
    if (errno != 0)
        throw PlatformError::FromErrno(errno);
    // Ties are already broken by exact name, so only equal names keep read order.
    std::stable_sort(names.begin(), names.end(), ListingOrder);
    return names;
}

} // namespace quillfern
