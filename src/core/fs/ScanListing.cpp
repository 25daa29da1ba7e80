#include "core/fs/Listing.h"

#include "core/fs/NarrowFsImpl.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace quillfern {

NarrowFs::ScanListing NarrowFs::ListForScan(const QString& folder, const QString& pattern)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    const CodePage& cp = *impl_->cp;
    // The exact path first: where it opens, the lookup would have answered with that same path
    // (an existing exact name always wins), so only a miss pays for the lookup.
    DIR* d = nullptr;
    try {
        d = opendir(impl_->Checked(folder).constData());
    } catch (...) {
    }
    if (!d)
        d = impl_->OpenForListing(folder);
    DirCloser closer{d};
    ScanListing listing;
    struct stat folderSt;
    const bool folderKnown = fstat(dirfd(d), &folderSt) == 0;
    {
        // A folder changed within a clock tick of this reading could change again unseen: no
        // stamp, so it is read again when its files are wanted.
        const long long started = CoarseNow();
        if (folderKnown
            && std::max(Nanoseconds(folderSt.st_mtim), Nanoseconds(folderSt.st_ctim)) + kRacyNanoseconds < started)
            listing.stamp = StampBytes(folderSt);
    }

    // The pattern as Dir reads it.
    const QString narrowPattern = cp.FromNarrow(cp.ToNarrow(pattern.isEmpty() ? QStringLiteral("*") : pattern)).toCaseFolded();
    const bool anyExtension = narrowPattern.endsWith(QLatin1String(".*"));
    const bool dotless = anyExtension || narrowPattern.endsWith(u'.');
    const QString stem = narrowPattern.left(narrowPattern.size() - (anyExtension ? 2 : 1));
    const bool everyName = narrowPattern == QLatin1String("*") || narrowPattern == QLatin1String("*.*");
    const QString shownPrefix = folder.endsWith(u'/') ? folder : folder + u'/';

    // Each file's name goes into one buffer and its sort key (the name in upper case, one for
    // one) into a second at the same place, so a name costs no allocation of its own; sorted as
    // Dir sorts: by key, ties by the exact name.
    NameList& files = listing.files;
    // Room for a typical folder, so the buffers seldom grow while it is read (trimmed at the
    // end: a scan keeps every folder's listing until its files are taken).
    files.text.reserve(2048);
    files.spans.reserve(64);
    std::vector<char16_t> keys;
    keys.reserve(2048);
    auto keyFrom = [&](std::size_t at) {
        keys.resize(files.text.size());
        const char16_t* in = files.text.data() + at;
        char16_t* out = keys.data() + at;
        const std::size_t n = files.text.size() - at;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = ListingKeyChar(in[i]);
        files.spans.emplace_back(quint32(at), quint32(n));
    };
    auto take = [&](const QString& name) {
        const std::size_t at = files.text.size();
        files.text.insert(files.text.end(), reinterpret_cast<const char16_t*>(name.constData()),
            reinterpret_cast<const char16_t*>(name.constData()) + name.size());
        keyFrom(at);
    };
    auto takeAscii = [&](const char* raw, std::size_t length) {
        const std::size_t at = files.text.size();
        files.text.resize(at + length);
        char16_t* out = files.text.data() + at;
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(raw[i]);
        keyFrom(at);
    };
    struct SubFolder {
        QString name;
        std::pair<quint64, quint64> id;
    };
    std::vector<SubFolder> subFolders;
    QStringList doubtful;
    auto leftOut = [&](const QString& name) {
        const QString folded = name.toCaseFolded();
        if (everyName || WildcardMatch(narrowPattern, folded) || (dotless && !folded.contains(u'.') && WildcardMatch(stem, folded)))
            listing.uncarried.append(name);
    };
    errno = 0;
    while (const dirent* e = readdir(d)) {
        if (IsDotOrDotDot(e->d_name)) {
            errno = 0;
            continue;
        }
        // The entry's type answers for a plain file or folder. Only a link or an entry of
        // unknown type needs a query, and that one query (links followed) answers both the
        // listing's kind and the open-existing test: a link to a file is a file that opens, a
        // dangling link is listed by Dir but never opens, so it is left out here.
        bool isFile = false;
        bool isFolder = false;
        struct stat st;
        bool statted = false;
        switch (e->d_type) {
        case DT_REG:
            isFile = true;
            break;
        case DT_DIR:
            isFolder = true;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            if (fstatat(dirfd(d), e->d_name, &st, 0) == 0) {
                statted = true;
                isFile = S_ISREG(st.st_mode);
                isFolder = S_ISDIR(st.st_mode);
            }
            break;
        }
        default:
            break;
        }
        if (isFolder) {
            const QByteArray bytes(e->d_name);
            QString name = QFile::decodeName(bytes);
            // The scan asks for each sub-folder's identity by its path (stat, links followed).
            // Where the path names this very entry (it comes back to the entry's bytes and the
            // narrow form carries it), asking the open folder for the entry answers the same,
            // without walking the path again.
            std::pair<quint64, quint64> id{0, 0};
            if (folderKnown && QFile::encodeName(name) == bytes && cp.CanCarry(name)
                && (statted || fstatat(dirfd(d), e->d_name, &st, 0) == 0))
                id = {quint64(st.st_dev), quint64(st.st_ino)};
            subFolders.push_back(SubFolder{std::move(name), id});
        } else if (isFile) {
            const char* raw = e->d_name;
            const std::size_t length = std::strlen(raw);
            bool ascii = true;
            for (std::size_t i = 0; i < length; ++i)
                ascii = ascii && static_cast<unsigned char>(raw[i]) < 0x80;
            // Plain ASCII decodes one byte a character, comes back to its own bytes and is
            // carried by every code page: the answers of the general path below, without it.
            // A '?' of its own never opens, so such a name is left out.
            if (ascii) {
                if (std::memchr(raw, '?', length)) {
                    leftOut(QString::fromLatin1(raw, qsizetype(length)));
                    errno = 0;
                    continue;
                }
                if (everyName) {
                    takeAscii(raw, length);
                    errno = 0;
                    continue;
                }
            }
            const QByteArray bytes = ascii ? QByteArray() : QByteArray(raw, qsizetype(length));
            QString name = ascii ? QString::fromLatin1(raw, qsizetype(length)) : QFile::decodeName(bytes);
            // A name the code page cannot carry is listed by Dir in its narrow form, with a '?',
            // and such a path never opens; a '?' of its own never opens either.
            if (!ascii && (name.contains(u'?') || !cp.CanCarry(name))) {
                leftOut(name);
                errno = 0;
                continue;
            }
            bool matches = everyName;
            if (!matches) {
                const QString folded = name.toCaseFolded();
                matches = WildcardMatch(narrowPattern, folded)
                    || (dotless && !folded.contains(u'.') && WildcardMatch(stem, folded));
            }
            // A name that does not come back to its own bytes opens only through the lookup,
            // which is asked once the listing is done.
            if (matches && !ascii && QFile::encodeName(name) != bytes) {
                doubtful.append(std::move(name));
                errno = 0;
                continue;
            }
            if (matches)
                take(name);
        }
        errno = 0;
    }
    if (errno != 0)
        throw PlatformError::FromErrno(errno);
    // OpenExisting's own test, for the few names that need it.
    for (QString& name : doubtful) {
        try {
            const QString path = shownPrefix + name;
            struct stat st;
            const QByteArray exact = impl_->Checked(path);
            if (stat(exact.constData(), &st) != 0
                && (errno != ENOENT || stat(impl_->Resolve(path, &st).constData(), &st) != 0))
                continue;
            if (S_ISREG(st.st_mode))
                take(name);
        } catch (...) {
        }
    }
    std::stable_sort(subFolders.begin(), subFolders.end(),
        [](const SubFolder& a, const SubFolder& b) { return ListingOrder(a.name, b.name); });
    listing.subFolders.reserve(qsizetype(subFolders.size()));
    listing.subFolderIds.reserve(subFolders.size());
    for (SubFolder& sub : subFolders) {
        listing.subFolders.append(std::move(sub.name));
        listing.subFolderIds.push_back(sub.id);
    }
    const char16_t* keyText = keys.data();
    const char16_t* nameText = files.text.data();
    std::sort(files.spans.begin(), files.spans.end(), [keyText, nameText](const auto& a, const auto& b) {
        const int byKey = std::u16string_view(keyText + a.first, a.second).compare(std::u16string_view(keyText + b.first, b.second));
        if (byKey != 0)
            return byKey < 0;
        return std::u16string_view(nameText + a.first, a.second) < std::u16string_view(nameText + b.first, b.second);
    });
    files.text.shrink_to_fit();
    files.spans.shrink_to_fit();
    return listing;
}

QStringList NarrowFs::NameList::ToStringList() const
{
    QStringList names;
    names.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        names.append(at(i).toString());
    return names;
}

QByteArray NarrowFs::FolderStamp(const QString& folder) noexcept
{
    struct stat st;
    if (stat(QFile::encodeName(folder).constData(), &st) != 0) {
        // A folder spelled otherwise than on disk is found as the scan's listing found it.
        try {
            NarrowFs& host = Host();
            std::lock_guard<std::mutex> guard(host.impl_->lock);
            if (stat(host.impl_->Resolve(folder, &st).constData(), &st) != 0)
                return {};
        } catch (...) {
            return {};
        }
    }
    if (!S_ISDIR(st.st_mode))
        return {};
    return StampBytes(st);
}

} // namespace quillfern
