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

namespace {

// One reading of a folder for a scan, entry by entry. Each file's name goes into one buffer and
// its sort key (the name in upper case, one for one) into a second at the same place, so a name
// costs no allocation of its own; sorted as Dir sorts: by key, ties by the exact name.
class ScanReader {
public:
    ScanReader(NarrowFs::ScanListing& listing, const CodePage& cp, const QString& pattern, bool folderKnown)
        : listing_(listing), files_(listing.files), cp_(cp), pattern_(cp, pattern), folderKnown_(folderKnown)
    {
        // Room for a typical folder, so the buffers seldom grow while it is read (trimmed at the
        // end: a scan keeps every folder's listing until its files are taken).
        files_.text.reserve(2048);
        files_.spans.reserve(64);
        keys_.reserve(2048);
    }

    void Entry(int dirFd, const dirent* e);
    // Names that open only through the lookup, asked once the listing is done.
    QStringList& Doubtful() { return doubtful_; }
    void Take(const QString& name)
    {
        const std::size_t at = files_.text.size();
        files_.text.insert(files_.text.end(), reinterpret_cast<const char16_t*>(name.constData()),
            reinterpret_cast<const char16_t*>(name.constData()) + name.size());
        KeyFrom(at);
    }
    void Finish();

private:
    struct SubFolder {
        QString name;
        std::pair<quint64, quint64> id;
    };

    void KeyFrom(std::size_t at)
    {
        keys_.resize(files_.text.size());
        const char16_t* in = files_.text.data() + at;
        char16_t* out = keys_.data() + at;
        const std::size_t n = files_.text.size() - at;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = ListingKeyChar(in[i]);
        files_.spans.emplace_back(quint32(at), quint32(n));
    }
    void TakeAscii(const char* raw, std::size_t length)
    {
        const std::size_t at = files_.text.size();
        files_.text.resize(at + length);
        char16_t* out = files_.text.data() + at;
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(raw[i]);
        KeyFrom(at);
    }
    void LeftOut(const QString& name)
    {
        if (pattern_.Matches(name.toCaseFolded()))
            listing_.uncarried.append(name);
    }
    void Folder(int dirFd, const dirent* e, bool statted, struct stat& st);
    void File(const char* raw);

    NarrowFs::ScanListing& listing_;
    NarrowFs::NameList& files_;
    const CodePage& cp_;
    const NamePattern pattern_;
    const bool folderKnown_;
    std::vector<char16_t> keys_;
    std::vector<SubFolder> subFolders_;
    QStringList doubtful_;
};

void ScanReader::Entry(int dirFd, const dirent* e)
{
    // The entry's type answers for a plain file or folder. Only a link or an entry of unknown
    // type needs a query, and that one query (links followed) answers both the listing's kind
    // and the open-existing test: a link to a file is a file that opens, a dangling link is
    // listed by Dir but never opens, so it is left out here.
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
        if (fstatat(dirFd, e->d_name, &st, 0) == 0) {
            statted = true;
            isFile = S_ISREG(st.st_mode);
            isFolder = S_ISDIR(st.st_mode);
        }
        break;
    }
    default:
        break;
    }
    if (isFolder)
        Folder(dirFd, e, statted, st);
    else if (isFile)
        File(e->d_name);
}

void ScanReader::Folder(int dirFd, const dirent* e, bool statted, struct stat& st)
{
    const QByteArray bytes(e->d_name);
    QString name = QFile::decodeName(bytes);
    // The scan asks for each sub-folder's identity by its path (stat, links followed). Where the
    // path names this very entry (it comes back to the entry's bytes and the narrow form carries
    // it), asking the open folder for the entry answers the same, without walking the path again.
    std::pair<quint64, quint64> id{0, 0};
    if (folderKnown_ && QFile::encodeName(name) == bytes && cp_.CanCarry(name)
        && (statted || fstatat(dirFd, e->d_name, &st, 0) == 0))
        id = {quint64(st.st_dev), quint64(st.st_ino)};
    subFolders_.push_back(SubFolder{std::move(name), id});
}

void ScanReader::File(const char* raw)
{
    const std::size_t length = std::strlen(raw);
    bool ascii = true;
    for (std::size_t i = 0; i < length; ++i)
        ascii = ascii && static_cast<unsigned char>(raw[i]) < 0x80;
    // Plain ASCII decodes one byte a character, comes back to its own bytes and is carried by
    // every code page: the answers of the general path below, without it. A '?' of its own never
    // opens, so such a name is left out.
    if (ascii) {
        if (std::memchr(raw, '?', length)) {
            LeftOut(QString::fromLatin1(raw, qsizetype(length)));
            return;
        }
        if (pattern_.everyName) {
            TakeAscii(raw, length);
            return;
        }
    }
    const QByteArray bytes = ascii ? QByteArray() : QByteArray(raw, qsizetype(length));
    QString name = ascii ? QString::fromLatin1(raw, qsizetype(length)) : QFile::decodeName(bytes);
    // A name the code page cannot carry is listed by Dir in its narrow form, with a '?', and such
    // a path never opens; a '?' of its own never opens either.
    if (!ascii && (name.contains(u'?') || !cp_.CanCarry(name))) {
        LeftOut(name);
        return;
    }
    if (!pattern_.everyName && !pattern_.Matches(name.toCaseFolded()))
        return;
    // A name that does not come back to its own bytes opens only through the lookup, which is
    // asked once the listing is done.
    if (!ascii && QFile::encodeName(name) != bytes) {
        doubtful_.append(std::move(name));
        return;
    }
    Take(name);
}

void ScanReader::Finish()
{
    std::stable_sort(subFolders_.begin(), subFolders_.end(),
        [](const SubFolder& a, const SubFolder& b) { return ListingOrder(a.name, b.name); });
    listing_.subFolders.reserve(qsizetype(subFolders_.size()));
    listing_.subFolderIds.reserve(subFolders_.size());
    for (SubFolder& sub : subFolders_) {
        listing_.subFolders.append(std::move(sub.name));
        listing_.subFolderIds.push_back(sub.id);
    }
    const char16_t* keyText = keys_.data();
    const char16_t* nameText = files_.text.data();
    std::sort(files_.spans.begin(), files_.spans.end(), [keyText, nameText](const auto& a, const auto& b) {
        const int byKey = std::u16string_view(keyText + a.first, a.second).compare(std::u16string_view(keyText + b.first, b.second));
        if (byKey != 0)
            return byKey < 0;
        return std::u16string_view(nameText + a.first, a.second) < std::u16string_view(nameText + b.first, b.second);
    });
    files_.text.shrink_to_fit();
    files_.spans.shrink_to_fit();
}

} // namespace

NarrowFs::ScanListing NarrowFs::ListForScan(const Path& folder, const QString& pattern)
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    // The exact path first: where it opens, the lookup would have answered with that same path
    // (an existing exact name always wins), so only a miss pays for the lookup.
    DIR* d = nullptr;
    QByteArray asked;
    try {
        asked = impl_->Checked(folder);
        d = opendir(asked.constData());
    } catch (...) {
    }
    const bool openedExact = d != nullptr;
    if (!d)
        d = impl_->OpenForListing(folder);
    DirCloser closer{d};
    ++impl_->folderReads;
    ScanListing listing;
    struct stat folderSt;
    const bool folderKnown = fstat(dirfd(d), &folderSt) == 0;
    // A folder changed within a clock tick of this reading could change again unseen: no
    // stamp, so it is read again when its files are wanted.
    const long long started = CoarseNow();
    if (folderKnown && std::max(Nanoseconds(folderSt.st_mtim), Nanoseconds(folderSt.st_ctim)) + kRacyNanoseconds < started)
        listing.stamp = StampBytes(folderSt);
    // The whole folder is read whatever the pattern: every name is kept for the folder's index,
    // which must know the hidden names and the sub-folders a target could clash with too.
    Impl::ScanReading kept;
    const bool keep = openedExact && !listing.stamp.isEmpty();
    std::string& scratch = impl_->readingScratch;
    scratch.clear();
    ScanReader reader(listing, *impl_->cp, pattern, folderKnown);
    errno = 0;
    while (const dirent* e = readdir(d)) {
        if (!IsDotOrDotDot(e->d_name)) {
            if (keep) {
                scratch.append(e->d_name, std::strlen(e->d_name) + 1);
                ++kept.count;
            }
            reader.Entry(dirfd(d), e);
        }
        errno = 0;
    }
    if (errno != 0)
        throw PlatformError::FromErrno(errno);
    if (keep) {
        kept.stamp = Stamp::Of(folderSt);
        kept.readAt = started;
        kept.round = impl_->listingRound;
        kept.names = QByteArray(scratch.data(), qsizetype(scratch.size()));
        impl_->KeepReading(asked, std::move(kept));
    }
    // OpenExisting's own test, for the few names that need it.
    const QString shownPrefix = folder.Text().endsWith(u'/') ? folder.Text() : folder.Text() + u'/';
    for (QString& name : reader.Doubtful()) {
        try {
            const Path path(shownPrefix + name);
            struct stat st;
            const QByteArray exact = impl_->Checked(path);
            if (stat(exact.constData(), &st) != 0
                && (errno != ENOENT || stat(impl_->Resolve(path, &st).constData(), &st) != 0))
                continue;
            if (S_ISREG(st.st_mode))
                reader.Take(name);
        } catch (...) {
        }
    }
    reader.Finish();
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

// The folder's stat, found as a scan's listing would find it; false when there is none.
bool NarrowFs::FolderStat(const Path& folder, struct ::stat* st) noexcept
{
    if (stat(folder.Host().constData(), st) != 0) {
        // A folder spelled otherwise than on disk is found as the scan's listing found it.
        try {
            NarrowFs& host = Host();
            std::lock_guard<std::mutex> guard(host.impl_->lock);
            if (stat(host.impl_->Resolve(folder, st).constData(), st) != 0)
                return false;
        } catch (...) {
            return false;
        }
    }
    return S_ISDIR(st->st_mode);
}

QByteArray NarrowFs::FolderStamp(const Path& folder) noexcept
{
    struct stat st;
    if (!FolderStat(folder, &st))
        return {};
    return StampBytes(st);
}

std::pair<quint64, quint64> NarrowFs::FolderIdentity(const Path& folder) noexcept
{
    struct stat st;
    if (!FolderStat(folder, &st))
        return {0, 0};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace quillfern
