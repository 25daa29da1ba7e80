#include "core/journal/RenameJournal.h"

#include "core/journal/ChangeAbout.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfern {

namespace journal {
namespace {

constexpr quint64 kVersion = 1;
// A record longer than this is damage, not a record.
constexpr quint32 kMaxRecord = 1u << 20;
constexpr int kFirstBatch = 4096;
constexpr int kLargestBatch = 16384;

enum Type : char {
    Header = 'H',
    FolderName = 'P',
    Intent = 'I',
    Done = 'D',
    NotDone = 'X',
    End = 'E',
    Left = 'L', // just before the end of an undo or redo that left entries
};

// CRC-32 (the one of zip and PNG), eight bytes a step: table k gives a byte's share k bytes
// before the end of the step.
const std::array<std::array<quint32, 256>, 8>& CrcTables()
{
    static const std::array<std::array<quint32, 256>, 8> tables = [] {
        std::array<std::array<quint32, 256>, 8> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (quint32 i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    return tables;
}

quint32 Crc32(const char* data, qsizetype size)
{
    const auto& t = CrcTables();
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    quint32 c = 0xFFFFFFFFu;
    for (; size >= 8; size -= 8, p += 8) {
        const quint32 one = qFromLittleEndian<quint32>(p) ^ c;
        const quint32 two = qFromLittleEndian<quint32>(p + 4);
        c = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^ t[3][two & 0xFF]
            ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
    }
    for (; size > 0; --size, ++p)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void PutU32(QByteArray& out, quint32 v)
{
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    out.append(b, 4);
}

void PutU64(QByteArray& out, quint64 v)
{
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    out.append(b, 8);
}

void PutBytes(QByteArray& out, const QByteArray& bytes)
{
    PutU32(out, quint32(bytes.size()));
    out.append(bytes);
}

// Reads the fields of one record's payload; any overrun marks it bad.
struct Fields {
    const char* p;
    const char* end;
    bool bad = false;

    quint64 U(int width)
    {
        if (end - p < width) {
            bad = true;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v |= quint64(static_cast<unsigned char>(p[i])) << (8 * i);
        p += width;
        return v;
    }
    quint64 U64() { return U(8); }
    QByteArray Bytes()
    {
        const quint64 n = U(4);
        if (bad || quint64(end - p) < n) {
            bad = true;
            return {};
        }
        QByteArray b(p, qsizetype(n));
        p += n;
        return b;
    }
};

// Appends one framed record: length, checksum, payload (whose first byte is its type).
void Frame(QByteArray& out, const QByteArray& payload)
{
    PutU32(out, quint32(payload.size()));
    PutU32(out, Crc32(payload.constData(), payload.size()));
    out.append(payload);
}

// One framed record written straight into the output: the fields follow the type byte, and the
// length and checksum are filled in when it is closed. `room` is at least the size of its
// fields; nothing else may write to the output while the record is open.
class Record {
public:
    Record(QByteArray& out, char type, qsizetype room) : out_(out), start_(out.size())
    {
        out_.resize(start_ + 9 + room);
        at_ = out_.data() + start_ + 8;
        *at_++ = type;
        end_ = at_ + room;
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    ~Record()
    {
        char* head = out_.data() + start_;
        const qsizetype length = at_ - head - 8;
        qToLittleEndian(quint32(length), head);
        qToLittleEndian(Crc32(head + 8, length), head + 4);
        out_.resize(start_ + 8 + length);
    }
    void U64(quint64 v)
    {
        Q_ASSERT(end_ - at_ >= 8);
        qToLittleEndian(v, at_);
        at_ += 8;
    }
    void Bytes(QByteArrayView bytes)
    {
        Q_ASSERT(end_ - at_ >= 4 + bytes.size());
        qToLittleEndian(quint32(bytes.size()), at_);
        at_ += 4;
        if (!bytes.isEmpty())
            std::memcpy(at_, bytes.data(), size_t(bytes.size()));
        at_ += bytes.size();
    }

private:
    QByteArray& out_;
    qsizetype start_;
    char* at_;
    char* end_;
};

PlatformError JournalError(int err)
{
    return PlatformError::FromErrno(err);
}

// mkdir -p that reports the errno of the step that failed.
int MakeFolders(const QByteArray& path)
{
    struct stat st;
    if (stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0) {
        if (const int err = MakeFolders(path.left(slash)); err != 0)
            return err;
    }
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    if (stat(path.constData(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool WriteAll(int fd, const QByteArray& data, int* err)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *err = errno;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

QByteArray FolderBytes()
{
    return QFile::encodeName(Folder());
}

QString FileName(quint64 number)
{
    return QStringLiteral("change-%1.qfj").arg(number, 10, 10, QChar(u'0'));
}

// The journal files, by number.
std::vector<std::pair<quint64, QString>> Files()
{
    std::vector<std::pair<quint64, QString>> files;
    const QString folder = Folder();
    const QStringList names = QDir(folder).entryList({QStringLiteral("change-*.qfj")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        bool ok = false;
        const quint64 number = QStringView(name).mid(7, name.size() - 11).toULongLong(&ok);
        if (ok)
            files.emplace_back(number, folder + u'/' + name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    if (folder.isEmpty() || folder == ".")
        return name;
    return folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
}

// Larger than the journal of any list the program holds; anything beyond is not a journal.
constexpr qint64 kMaxJournalBytes = 1LL << 30;

std::mutex setAsideLock;
QStringList setAsideUntold; // what RepairUnfinished has still to tell
QSet<QString> setAsideTold;

// A file in the journal folder that is no journal of ours is moved out of the way (under a name
// the folder's listing of journals does not take) and told of once.
void SetAside(const QString& file)
{
    const QString aside = file + QStringLiteral(".set-aside");
    const bool moved = ::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData()) == 0;
    std::lock_guard<std::mutex> guard(setAsideLock);
    // One that could not be moved is met again at every reading: told once.
    if (!moved && setAsideTold.contains(file))
        return;
    if (!moved)
        setAsideTold.insert(file);
    setAsideUntold << QStringLiteral("%1 is not a journal this program wrote: it was set aside as %2 and nothing in it was done")
                          .arg(QFileInfo(file).fileName(), QFileInfo(aside).fileName());
}

// A journal opened without following a link and without waiting on what is no regular file
// (a FIFO, a device); -1 when it cannot be opened. What is not a journal is set aside.
int OpenJournal(const QString& file, int flags)
{
    const int fd = ::open(QFile::encodeName(file).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO)
            SetAside(file);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes) {
        ::close(fd);
        SetAside(file);
        return -1;
    }
    return fd;
}

bool OpenJournal(QFile& f, const QString& file)
{
    const int fd = OpenJournal(file, O_RDONLY);
    return fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

bool OneComponent(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\0') && name != "." && name != "..";
}

// ".~QF", one to sixteen lower-case hexadecimal digits, ".tmp": the form of every middle name.
bool OwnTemporaryName(const QByteArray& name)
{
    const qsizetype digits = name.size() - 8;
    if (digits < 1 || digits > 16 || !name.startsWith(".~QF") || !name.endsWith(".tmp"))
        return false;
    for (qsizetype i = 4; i < 4 + digits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool CaseOnly(QByteArrayView a, QByteArrayView b);

// What this program writes: names of one path component, its own middle names, and only
// changes of case.
bool Obeyable(const std::vector<Entry>& entries)
{
    for (const Entry& e : entries) {
        if ((!e.oldName.isEmpty() && !OneComponent(e.oldName)) || (!e.newName.isEmpty() && !OneComponent(e.newName)))
            return false;
        if (!e.temporaryName.isEmpty() && (!OwnTemporaryName(e.temporaryName) || !CaseOnly(e.oldName, e.newName)))
            return false;
        if (e.state == Entry::State::Done
            && (!OneComponent(e.fromName) || !OneComponent(e.toName) || (e.fromName != e.toName && !CaseOnly(e.fromName, e.toName))))
            return false;
    }
    return true;
}

bool CaseOnly(QByteArrayView a, QByteArrayView b)
{
    if (a.size() == b.size()) {
        bool ascii = true;
        for (qsizetype i = 0; i < a.size() && ascii; ++i)
            ascii = (static_cast<unsigned char>(a[i]) | static_cast<unsigned char>(b[i])) < 0x80;
        if (ascii)
            return a != b && a.compare(b, Qt::CaseInsensitive) == 0;
    }
    return a != b && QFile::decodeName(a.toByteArray()).toCaseFolded() == QFile::decodeName(b.toByteArray()).toCaseFolded();
}

// The host bytes of a path, with doubled and trailing separators gone, and where its name starts.
// Written into `bytes`, whose storage a caller may use again for the next path.
void TidyPath(const QString& path, QByteArray& bytes, qsizetype* nameAt)
{
    const qsizetype n = path.size();
    const char16_t* in = reinterpret_cast<const char16_t*>(path.constData());
    bool ascii = true;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = in[i] < 0x80;
    if (ascii) {
        // Plain ASCII encodes one byte a character, as the host encoding would.
        bytes.resize(n);
        char* out = bytes.data();
        for (qsizetype i = 0; i < n; ++i)
            out[i] = char(in[i]);
    } else {
        bytes = QFile::encodeName(path);
    }
    if (bytes.contains("//") || (bytes.size() > 1 && bytes.endsWith('/'))) {
        while (bytes.size() > 1 && bytes.endsWith('/'))
            bytes.chop(1);
        while (bytes.contains("//"))
            bytes.replace("//", "/");
    }
    *nameAt = bytes.lastIndexOf('/') + 1;
}

QByteArrayView FolderPart(const QByteArray& tidy, qsizetype nameAt)
{
    if (nameAt == 0)
        return ".";
    if (nameAt == 1)
        return "/";
    return QByteArrayView(tidy.constData(), nameAt - 1);
}

QByteArray EndRecord(quint64 done)
{
    QByteArray payload(1, End);
    PutU64(payload, done);
    QByteArray framed;
    Frame(framed, payload);
    return framed;
}

QByteArray LeftRecord(quint64 notReached, quint64 failed)
{
    QByteArray payload(1, Left);
    PutU64(payload, notReached);
    PutU64(payload, failed);
    QByteArray framed;
    Frame(framed, payload);
    return framed;
}

// What the end of an ended change tells: the count of done entries, and for an undo or redo
// what it left.
struct Tail {
    quint64 done = 0;
    quint64 notReached = 0;
    quint64 failed = 0;
};

// The tail of a file that ends with an end record; nullopt when it does not (the change did not
// end). Told without reading what may be megabytes before it.
std::optional<Tail> TailOf(QFile& f)
{
    constexpr qint64 kEndSize = 8 + 1 + 8;
    constexpr qint64 kLeftSize = 8 + 1 + 2 * 8;
    const qint64 size = f.size();
    if (size < kEndSize)
        return std::nullopt;
    const qint64 span = size >= kEndSize + kLeftSize ? kEndSize + kLeftSize : kEndSize;
    if (!f.seek(size - span))
        return std::nullopt;
    const QByteArray tail = f.read(span);
    if (tail.size() != span)
        return std::nullopt;
    const char* endAt = tail.constData() + (span - kEndSize);
    Fields r{endAt, endAt + kEndSize};
    if (r.U(4) != 9)
        return std::nullopt;
    quint32 crc = quint32(r.U(4));
    if (Crc32(r.p, 9) != crc || r.p[0] != End)
        return std::nullopt;
    ++r.p;
    Tail t;
    t.done = r.U64();
    if (span > kEndSize) {
        Fields l{tail.constData(), endAt};
        if (l.U(4) == 17) {
            crc = quint32(l.U(4));
            if (Crc32(l.p, 17) == crc && l.p[0] == Left) {
                ++l.p;
                t.notReached = l.U64();
                t.failed = l.U64();
            }
        }
    }
    return t;
}

bool EndsWithEnd(const QString& file)
{
    QFile f;
    return OpenJournal(f, file) && TailOf(f).has_value();
}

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
    const QByteArray head = f.read(8 + 1 + 5 * 8);
    Fields frame{head.constData(), head.constData() + head.size()};
    const quint32 length = quint32(frame.U(4));
    const quint32 crc = quint32(frame.U(4));
    if (!frame.bad && length == 1 + 5 * 8 && frame.end - frame.p == length && Crc32(frame.p, length) == crc) {
        if (const std::optional<Tail> tail = TailOf(f)) {
            Fields r{frame.p, frame.end};
            if (char(r.U(1)) == Header && r.U64() == kVersion) {
                Summary sum;
                sum.number = r.U64();
                r.U64(); // start time
                sum.kind = ChangeKind(r.U64());
                sum.inverts = r.U64();
                sum.changedSomething = tail->done > 0;
                sum.notReached = tail->notReached;
                sum.failed = tail->failed;
                return sum;
            }
        }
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
            if (c.Closes())
                h.Close(h.applied, c.inverts);
            if (changedSomething)
                h.undone.push_back(c.number);
            break;
        case ChangeKind::Redo:
            if (c.Closes())
                h.Close(h.undone, c.inverts);
            if (changedSomething)
                h.applied.push_back(c.number);
            break;
        }
    }
    return h;
}


} // namespace

QString Folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Journal");
}

namespace {
std::atomic<int> wholeReads{0};
}

int WholeReadsForTest()
{
    return wholeReads.load();
}

std::optional<Change> Read(const QString& file)
{
    ++wholeReads;
    QFile f;
    if (!OpenJournal(f, file))
        return std::nullopt;
    const QByteArray data = f.readAll();
    Change change;
    change.file = file;
    change.bytes = data.size();
    // An entry takes some two hundred bytes on disk (its intent and its outcome).
    change.entries.reserve(size_t(data.size() / 192));
    bool haveHeader = false;
    QHash<quint64, QByteArray> folders;
    // The entry of each sequence number: numbers count from 1 in the order of the list, so they
    // index a table; a number far beyond the entries read so far (damage) goes to the hash.
    std::vector<size_t> bySeqTable;
    QHash<quint64, size_t> bySeqFar;
    constexpr size_t kNone = size_t(-1);
    auto entryOf = [&](quint64 seq) -> size_t {
        if (seq < bySeqTable.size() && bySeqTable[size_t(seq)] != kNone)
            return bySeqTable[size_t(seq)];
        if (bySeqFar.isEmpty())
            return kNone;
        const auto it = bySeqFar.constFind(seq);
        return it == bySeqFar.cend() ? kNone : *it;
    };
    auto setEntryOf = [&](quint64 seq, size_t at) {
        if (seq <= quint64(change.entries.size()) + 1024) {
            if (seq >= bySeqTable.size())
                bySeqTable.resize(size_t(seq) + 1 + bySeqTable.size() / 2, kNone);
            bySeqTable[size_t(seq)] = at;
        } else {
            bySeqFar.insert(seq, at);
        }
    };
    // The folder of the record before, which the next one most likely shares.
    quint64 lastFolderId = 0;
    QByteArray lastFolder;
    auto folderOf = [&](quint64 id) {
        if (id != lastFolderId || lastFolderId == 0) {
            lastFolder = folders.value(id);
            lastFolderId = id;
        }
        return lastFolder;
    };
    const char* p = data.constData();
    const char* end = p + data.size();
    while (end - p >= 8) {
        Fields frame{p, end};
        const quint32 length = quint32(frame.U(4));
        const quint32 crc = quint32(frame.U(4));
        if (length == 0 || length > kMaxRecord || quint64(end - frame.p) < length || Crc32(frame.p, length) != crc)
            break; // a torn or damaged tail: what follows cannot be trusted
        Fields r{frame.p, frame.p + length};
        p = frame.p + length;
        change.wholeBytes = p - data.constData();
        const char type = char(r.U(1));
        if (!haveHeader && type != Header)
            break;
        switch (type) {
        case Header: {
            if (r.U64() != kVersion)
                return std::nullopt;
            change.number = r.U64();
            change.startedMs = qint64(r.U64());
            change.kind = ChangeKind(r.U64());
            change.inverts = r.U64();
            haveHeader = !r.bad;
            break;
        }
        case FolderName: {
            const quint64 id = r.U64();
            const QByteArray name = r.Bytes();
            if (!r.bad) {
                folders.insert(id, name);
                lastFolderId = 0;
            }
            break;
        }
        case Intent: {
            Entry e;
            e.seq = r.U64();
            e.folder = folderOf(r.U64());
            e.oldName = r.Bytes();
            e.newName = r.Bytes();
            e.temporaryName = r.Bytes();
            e.mayLinkAndUnlink = r.U64() & 1;
            e.dev = r.U64();
            e.ino = r.U64();
            e.nlink = r.U64();
            if (r.bad)
                break;
            if (r.p != r.end) {
                // Size and time, where the writer recorded them.
                e.intentSize = qint64(r.U64());
                e.intentMtimeNs = qint64(r.U64());
                if (r.bad) {
                    e.intentSize = e.intentMtimeNs = -1;
                }
            }
            if (const size_t at = entryOf(e.seq); at != kNone) {
                change.entries[at] = std::move(e);
            } else {
                setEntryOf(e.seq, change.entries.size());
                change.entries.push_back(std::move(e));
            }
            break;
        }
        case Done: {
            const quint64 seq = r.U64();
            const QByteArray folder = folderOf(r.U64());
            const QByteArray from = r.Bytes();
            const QByteArray to = r.Bytes();
            const quint64 dev = r.U64(), ino = r.U64();
            const qint64 size = qint64(r.U64()), mtime = qint64(r.U64());
            const quint64 flags = r.U64();
            const size_t at = entryOf(seq);
            if (r.bad || at == kNone)
                break;
            Entry& e = change.entries[at];
            e.state = Entry::State::Done;
            e.doneFolder = folder;
            e.fromName = from;
            e.toName = to;
            e.doneDev = dev;
            e.doneIno = ino;
            e.size = size;
            e.mtimeNs = mtime;
            e.stableIds = flags & 1;
            break;
        }
        case NotDone: {
            const quint64 seq = r.U64();
            if (const size_t at = entryOf(seq); !r.bad && at != kNone)
                change.entries[at].state = Entry::State::NotDone;
            break;
        }
        case Left: {
            const quint64 notReached = r.U64(), failed = r.U64();
            if (!r.bad) {
                change.notReached = notReached;
                change.failed = failed;
            }
            break;
        }
        case End:
            change.finished = true;
            break; // its count of done entries serves readers that skip the entries
        default:
            break;
        }
    }
    if (!haveHeader)
        return std::nullopt;
    if (!Obeyable(change.entries)) {
        SetAside(file);
        return std::nullopt;
    }
    return change;
}

std::vector<Change> ReadAll()
{
    std::vector<Change> changes;
    for (const auto& [number, file] : Files()) {
        if (auto c = Read(file))
            changes.push_back(std::move(*c));
    }
    return changes;
}

// --- writing --------------------------------------------------------------------------------

struct Recorder::Impl {
    NarrowFs& fs;
    ChangeKind kind;
    quint64 inverts;
    EntryAt entryAt;
    int fd = -1;
    quint64 number = 0;
    quint64 salt = 0;
    bool failed = false; // the journal could not be written: rename without it
    std::optional<PlatformError> unreported; // why, until the caller takes it
    QByteArray buffer;
    QHash<QByteArray, quint64> folderIds;
    QHash<QByteArray, FolderTraits> traits;
    int count = 0;
    int intendedUpTo = 0; // entries 1..intendedUpTo have their intent on disk
    int batch = kFirstBatch;
    quint64 done = 0;
    bool folderSynced = false;
    // What each entry's intent said, small: a digest of its two paths (to tell when the list
    // changed under it) and whether its middle name was written.
    struct Intended {
        size_t digest = 0;
        bool throughTemporary = false;
    };
    std::vector<Intended> intents; // by index - 1
    // The folder of the last entry, whose id and traits the next entry most likely shares.
    QByteArray lastFolder;
    quint64 lastFolderId = 0;
    FolderTraits lastTraits;

    static size_t Digest(const QString& from, const QString& to)
    {
        return qHashMulti(0x51f3a7u, from, to);
    }

    // The middle name of entry `index`: ".~QF", the salted index in hexadecimal, ".tmp".
    struct TemporaryText {
        char text[4 + 16 + 4 + 1];
        qsizetype size = 0;
        QByteArrayView View() const { return QByteArrayView(text, size); }
    };
    TemporaryText TemporaryName(int index) const
    {
        TemporaryText t;
        std::memcpy(t.text, ".~QF", 4);
        quint64 v = salt + quint64(index);
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 0xF];
            v >>= 4;
        } while (v != 0);
        qsizetype at = 4;
        while (n > 0)
            t.text[at++] = digits[--n];
        std::memcpy(t.text + at, ".tmp", 5); // with its terminating zero, for a path made of it alone
        t.size = at + 4;
        return t;
    }
    // Storage for the paths of the entry being written, used again for each.
    QByteArray fromScratch, toScratch;
    // The renames of one change are one batch of the file interface.
    std::optional<NarrowFs::Batch> fsBatch;

    Impl(NarrowFs& f, ChangeKind k, quint64 inv, EntryAt at) : fs(f), kind(k), inverts(inv), entryAt(std::move(at)) {}

    quint64 FolderId(QByteArrayView folder)
    {
        if (lastFolderId != 0 && folder == lastFolder)
            return lastFolderId;
        const QByteArray key = folder.toByteArray();
        auto it = folderIds.constFind(key);
        quint64 id;
        if (it != folderIds.cend()) {
            id = *it;
        } else {
            id = quint64(folderIds.size()) + 1;
            folderIds.insert(key, id);
            Record r(buffer, FolderName, 8 + 4 + folder.size());
            r.U64(id);
            r.Bytes(folder);
        }
        auto t = traits.constFind(key);
        if (t == traits.cend())
            t = traits.insert(key, fs.Traits(key));
        lastFolder = key;
        lastFolderId = id;
        lastTraits = *t;
        return id;
    }

    void Flush(bool sync = true)
    {
        if (failed || fd < 0)
            return;
        int err = 0;
        if (!WriteAll(fd, buffer, &err) || (sync && ::fdatasync(fd) != 0)) {
            err = err ? err : errno;
            Abandon();
            throw JournalError(err);
        }
        buffer.resize(0); // its storage serves the next batch
        if (sync && !folderSynced) {
            // The new file's name must survive too.
            if (const int dir = ::open(FolderBytes().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            folderSynced = true;
        }
    }

    void Abandon()
    {
        failed = true;
        buffer.clear();
        WaitForSync();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    // Writes the intents of the next batch, so that each is on disk before its rename.
    // The sync of the batch written ahead, running while the batch before it is renamed.
    std::future<int> aheadSync;
    int aheadUpTo = 0;
    int syncedUpTo = 0;

    // 0 or the errno of the sync in flight; none is in flight afterwards.
    int WaitForSync()
    {
        if (!aheadSync.valid())
            return 0;
        const int err = aheadSync.get();
        if (err == 0)
            syncedUpTo = std::max(syncedUpTo, aheadUpTo);
        return err;
    }

    void WriteBatch(int index)
    {
        const int last = std::min(count, std::max(index, intendedUpTo + batch));
        batch = std::min(batch * 2, kLargestBatch);
        // Intents and the outcomes that travel with them.
        buffer.reserve(buffer.size() + qsizetype(last - intendedUpTo) * 256);
        for (int i = intendedUpTo + 1; i <= last; ++i) {
            QString from, to;
            if (!entryAt || !entryAt(i, &from, &to))
                continue;
            Intend(i, from, to);
        }
        intendedUpTo = last;
    }

    // Makes the intent of entry `index` durable before its rename. The next batch is written and
    // synced ahead, so that its sync overlaps the renames of this one.
    void IntendThrough(int index)
    {
        if (index <= syncedUpTo)
            return;
        if (const int err = WaitForSync(); err != 0) {
            Abandon();
            throw JournalError(err);
        }
        if (index > syncedUpTo) {
            WriteBatch(index);
            Flush();
            syncedUpTo = intendedUpTo;
        }
        if (intendedUpTo < count) {
            WriteBatch(intendedUpTo + 1);
            Flush(false);
            const int file = fd;
            aheadUpTo = intendedUpTo;
            aheadSync = std::async(std::launch::async, [file] { return ::fdatasync(file) == 0 ? 0 : errno; });
        }
    }

    void Intend(int index, const QString& from, const QString& to)
    {
        Intended& slot = intents[size_t(index - 1)];
        slot.digest = Digest(from, to);
        qsizetype fromAt = 0, toAt = 0;
        TidyPath(from, fromScratch, &fromAt);
        TidyPath(to, toScratch, &toAt);
        const QByteArray& fromBytes = fromScratch;
        const QByteArray& toBytes = toScratch;
        const QByteArrayView oldName(fromBytes.constData() + fromAt, fromBytes.size() - fromAt);
        const QByteArrayView newName(toBytes.constData() + toAt, toBytes.size() - toAt);
        const quint64 folderId = FolderId(FolderPart(fromBytes, fromAt));
        // Any case-only change may go through a temporary name (a case-folding folder shows only
        // when tried), so each gets one of its own, known before the rename.
        slot.throughTemporary = CaseOnly(oldName, newName);
        // The file's identity, so that a repair adopts a new name only for this very file.
        struct stat st{};
        const bool known = lstat(fromBytes.constData(), &st) == 0;
        if (!known)
            st = {};
        const TemporaryText temporary = slot.throughTemporary ? TemporaryName(index) : TemporaryText();
        Record r(buffer, Intent, 2 * 8 + 3 * 4 + oldName.size() + newName.size() + temporary.size + 6 * 8);
        r.U64(quint64(index));
        r.U64(folderId);
        r.Bytes(oldName);
        r.Bytes(newName);
        r.Bytes(temporary.View());
        r.U64(lastTraits.mayLinkAndUnlink ? 1 : 0);
        r.U64(st.st_dev);
        r.U64(st.st_ino);
        r.U64(st.st_nlink);
        r.U64(known ? quint64(st.st_size) : quint64(-1));
        r.U64(known ? quint64(st.st_mtim.tv_sec) * 1'000'000'000 + quint64(st.st_mtim.tv_nsec) : quint64(-1));
    }

    ~Impl() { WaitForSync(); }

    void Outcome(int index, const RenameNote* note)
    {
        if (failed || fd < 0)
            return;
        if (!note || note->folder.isEmpty()) {
            Record r(buffer, NotDone, 8);
            r.U64(quint64(index));
            return;
        }
        ++done;
        const quint64 folderId = FolderId(note->folder);
        Record r(buffer, Done, 2 * 8 + 2 * 4 + note->fromName.size() + note->toName.size() + 5 * 8);
        r.U64(quint64(index));
        r.U64(folderId);
        r.Bytes(note->fromName);
        r.Bytes(note->toName);
        r.U64(note->dev);
        r.U64(note->ino);
        r.U64(quint64(note->size));
        r.U64(quint64(note->mtimeNs));
        r.U64(note->stableIds ? 1 : 0);
    }

    void Open(int entries)
    {
        fsBatch.emplace(fs, entries);
        count = std::max(0, entries);
        intents.assign(size_t(count), {});
        salt = QRandomGenerator::global()->generate64() & 0x0FFFFFFFFFFFFFFFULL;
        const QByteArray folder = FolderBytes();
        if (const int err = MakeFolders(folder); err != 0) {
            failed = true;
            throw JournalError(err);
        }
        const auto files = Files();
        number = files.empty() ? 1 : files.back().first + 1;
        for (int attempt = 0; attempt < 100; ++attempt, ++number) {
            const QByteArray path = QFile::encodeName(Folder() + u'/' + FileName(number));
            fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        if (fd < 0) {
            const int err = errno;
            failed = true;
            throw JournalError(err);
        }
        // Held while the change runs, so a start-up elsewhere does not take it for a crash.
        ::flock(fd, LOCK_EX | LOCK_NB);
        QByteArray payload(1, Header);
        PutU64(payload, kVersion);
        PutU64(payload, number);
        PutU64(payload, quint64(QDateTime::currentMSecsSinceEpoch()));
        PutU64(payload, quint64(kind));
        PutU64(payload, inverts);
        Frame(buffer, payload);
        NoteOpened(number, kind, inverts);
        // Synced with the first batch of intents, before the first rename.
        Flush(false);
    }
};

Recorder::Recorder(NarrowFs& fs, ChangeKind kind, quint64 inverts, EntryAt entryAt)
    : impl_(new Impl(fs, kind, inverts, std::move(entryAt)))
{
}

Recorder::~Recorder()
{
    impl_->WaitForSync();
    if (impl_->fd >= 0) {
        // Left without Finish (a failure above): what is buffered still belongs on disk.
        int err = 0;
        WriteAll(impl_->fd, impl_->buffer, &err);
        ::close(impl_->fd);
    }
    delete impl_;
}

quint64 Recorder::number() const
{
    return impl_->failed ? 0 : impl_->number;
}

void Recorder::Open(int count)
{
    impl_->Open(count);
}

bool Recorder::Rename(int index, const QString& from, const QString& to, const RenameNote* expect)
{
    Impl& d = *impl_;
    if (!d.failed && index >= 1 && index <= d.count) {
        try {
            d.IntendThrough(index);
            const Impl::Intended& slot = d.intents[size_t(index - 1)];
            if (!d.failed && slot.digest != Impl::Digest(from, to)) {
                // The entry changed since its intent was written: write it again first.
                d.Intend(index, from, to);
                d.Flush();
            }
        } catch (const PlatformError& e) {
            d.unreported = e;
        }
    }
    RenameNote note;
    if (expect)
        note.expect = expect->expect;
    // The rename reads the middle name only during the call, so it may point at this frame.
    Impl::TemporaryText temporary;
    if (!d.failed && index >= 1 && index <= d.count && d.intents[size_t(index - 1)].throughTemporary) {
        temporary = d.TemporaryName(index);
        note.temporaryName = QByteArray::fromRawData(temporary.text, temporary.size);
    }
    try {
        d.fs.Rename(from, to, &note);
    } catch (...) {
        d.Outcome(index, nullptr);
        throw;
    }
    d.Outcome(index, &note);
    return !note.folder.isEmpty();
}

std::optional<PlatformError> Recorder::TakeJournalFailure()
{
    return std::exchange(impl_->unreported, std::nullopt);
}

void Recorder::Skip(int index)
{
    impl_->Outcome(index, nullptr);
}

void Recorder::Finish(quint64 notReached, quint64 failed)
{
    Impl& d = *impl_;
    d.fsBatch.reset();
    d.WaitForSync();
    if (d.failed || d.fd < 0)
        return;
    // Not synced: a crash that loses the end (or the last outcomes) leaves a change whose files
    // the next start looks at, which finds them as they are.
    if (notReached > 0 || failed > 0)
        d.buffer.append(LeftRecord(notReached, failed));
    d.buffer.append(EndRecord(d.done));
    d.Flush(false);
    ::close(d.fd);
    d.fd = -1;
    if (d.kind == ChangeKind::Run && d.done == 0) {
        // Nothing to undo: kept, it would push a real change out of those kept.
        QFile::remove(Folder() + u'/' + FileName(d.number));
        return;
    }
    // Older journals beyond the bound go, oldest first; this one always stays. The window's
    // changes and the command line's are counted apart, so that neither pushes out the other's.
    const auto files = Files();
    qint64 total = 0;
    int kept[2] = {0, 0};
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const qint64 size = QFileInfo(it->second).size();
        int& keptOfSource = kept[SourceOf(it->first) == Source::CommandLine ? 1 : 0];
        if (it->first == d.number || (keptOfSource < kKeptChanges && total + size <= kKeptBytes)) {
            total += size;
            ++keptOfSource;
            continue;
        }
        // A change that never ended keeps its journal until it is repaired.
        if (EndsWithEnd(it->second) || !Read(it->second)) {
            QFile::remove(it->second);
            ForgetAbout(it->first);
        }
    }
}

// --- repair -------------------------------------------------------------------------------

namespace {

QSet<QByteArray> NamesIn(const QByteArray& folder, bool* readable)
{
    QSet<QByteArray> names;
    DIR* d = opendir(folder.constData());
    *readable = d != nullptr;
    if (!d)
        return names;
    while (const dirent* e = readdir(d))
        names.insert(QByteArray(e->d_name));
    closedir(d);
    return names;
}

bool SameFile(const QByteArray& a, const QByteArray& b, struct stat* st)
{
    struct stat sa, sb;
    if (lstat(a.constData(), &sa) != 0 || lstat(b.constData(), &sb) != 0)
        return false;
    *st = sa;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_nlink >= 2;
}

// Gives a file back the exact name it had, replacing nothing (the name's twins in another case
// are no reason to keep it from its own name).
int MoveBackNoReplace(const QByteArray& from, const QByteArray& to, const QByteArray& mark)
{
    return NarrowFs::MoveReplacingNothing(from, to, mark);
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
bool RecordedFile(const Entry& e, const struct stat& st, bool stableIds, bool withTime)
{
    if (e.ino == 0)
        return false;
    if (stableIds && (quint64(st.st_dev) != e.dev || quint64(st.st_ino) != e.ino))
        return false;
    if (e.intentSize >= 0 && st.st_size != e.intentSize)
        return false;
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return !(withTime && stableIds && e.intentMtimeNs >= 0 && mtime != e.intentMtimeNs);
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
            const int fd = ::open(f.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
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
    for (const auto& [number, file] : Files()) {
        if (EndsWithEnd(file))
            continue;
        std::optional<Change> change = Read(file);
        if (!change || change->finished)
            continue;
        const int fd = OpenJournal(file, O_WRONLY | O_APPEND);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // still running elsewhere
            continue;
        }
        // What follows a torn record would never be read: the repair's records go in its place.
        if (change->wholeBytes < change->bytes && ::ftruncate(fd, change->wholeBytes) != 0) {
            ::close(fd);
            continue;
        }
        QByteArray out;
        bool everyFolderSeen = true;
        quint64 repairedDone = 0;
        QHash<QByteArray, QSet<QByteArray>> listings;
        QSet<QByteArray> answered; // folders that answered in time (asked once)
        QHash<QByteArray, quint64> folderIds;
        auto folderId = [&](const QByteArray& folder) {
            auto it = folderIds.constFind(folder);
            if (it != folderIds.cend())
                return *it;
            // Ids of our own, above any the change used.
            const quint64 id = (quint64(1) << 40) + quint64(folderIds.size());
            folderIds.insert(folder, id);
            QByteArray payload(1, FolderName);
            PutU64(payload, id);
            PutBytes(payload, folder);
            Frame(out, payload);
            return id;
        };
        QHash<QByteArray, FolderTraits> traitsOf;
        for (Entry& e : change->entries) {
            if (e.state != Entry::State::Pending)
                continue;
            auto listing = listings.find(e.folder);
            if (listing == listings.end()) {
                if (!answered.contains(e.folder) && !FolderAnswers(e.folder)) {
                    repairs << QStringLiteral("%1: the folder did not answer; its files are looked at again next time")
                                   .arg(QFile::decodeName(e.folder));
                    listings.insert(e.folder, {});
                    everyFolderSeen = false;
                    continue;
                }
                answered.insert(e.folder);
                bool readable = false;
                listing = listings.insert(e.folder, NamesIn(e.folder, &readable));
                if (!readable)
                    everyFolderSeen = false;
            }
            if (listing->isEmpty())
                continue; // not reachable now (a medium not attached): the next start tries again
            auto traits = traitsOf.constFind(e.folder);
            if (traits == traitsOf.cend())
                traits = traitsOf.insert(e.folder, fs.Traits(e.folder));
            const bool stableIds = traits->stableIds;
            const QByteArray o = Join(e.folder, e.oldName);
            const QByteArray n = Join(e.folder, e.newName);
            const QByteArray t = e.temporaryName.isEmpty() ? QByteArray() : Join(e.folder, e.temporaryName);
            struct stat st{};
            bool atNew = false;
            // A mount that lists every name in lower case shows the temporary name so.
            bool atTemporary = !t.isEmpty() && (listing->contains(e.temporaryName) || listing->contains(e.temporaryName.toLower()));
            // A name reserved by this program holds its placeholder, or nothing yet when the
            // change died between the create and the write; the file itself is never empty then.
            auto reserved = [&](const QByteArray& path) {
                struct stat p;
                return NarrowFs::IsPlaceholder(path, e.temporaryName)
                    || (e.intentSize > 0 && lstat(path.constData(), &p) == 0 && S_ISREG(p.st_mode) && p.st_size == 0);
            };
            if (atTemporary && (NarrowFs::IsPlaceholder(t, e.temporaryName) || (listing->contains(e.oldName) && reserved(t)))) {
                // The temporary name reserved, the file not yet moved there: the reservation goes.
                ::unlink(t.constData());
                bool readable = false;
                listings.remove(e.folder);
                listing = listings.insert(e.folder, NamesIn(e.folder, &readable));
                atTemporary = false;
            }
            if (atTemporary) {
                if (listing->contains(e.oldName) && SameFile(t, o, &st)) {
                    // A link under the temporary name beside the old one: the second name goes.
                    if (::unlink(t.constData()) == 0)
                        repairs << QStringLiteral("%1: second name %2 removed").arg(Show(e.folder, e.oldName), QFile::decodeName(e.temporaryName));
                } else if (listing->contains(e.newName) && SameFile(t, n, &st)) {
                    if (::unlink(t.constData()) == 0)
                        repairs << QStringLiteral("%1: second name %2 removed").arg(Show(e.folder, e.newName), QFile::decodeName(e.temporaryName));
                    atNew = true;
                } else if (lstat(t.constData(), &st) != 0 || !(UnrecordedIdentity(e) || RecordedFile(e, st, stableIds, false))) {
                    // Not the file the change recorded: left alone, and the change stays open.
                    repairs << QStringLiteral("%1 was left as it is: it is not the file the change renamed").arg(Show(e.folder, e.temporaryName));
                    everyFolderSeen = false;
                    continue;
                } else {
                    // The new name reserved for the second move, the file not yet moved there.
                    if (reserved(n))
                        ::unlink(n.constData());
                    try {
                        fs.Rename(QFile::decodeName(t), QFile::decodeName(n));
                        repairs << QStringLiteral("%1 renamed to %2").arg(Show(e.folder, e.temporaryName), QFile::decodeName(e.newName));
                        atNew = true;
                    } catch (const PlatformError&) {
                        if (const int err = MoveBackNoReplace(t, o, e.temporaryName); err == 0) {
                            repairs << QStringLiteral("%1 renamed back to %2 (%3 is taken)")
                                           .arg(Show(e.folder, e.temporaryName), QFile::decodeName(e.oldName), QFile::decodeName(e.newName));
                        } else {
                            // Tried again at the next start, and told again then.
                            repairs << QStringLiteral("%1 could not be renamed: %2")
                                           .arg(Show(e.folder, e.temporaryName), PlatformError::FromErrno(err).description());
                            everyFolderSeen = false;
                            listings.remove(e.folder);
                            continue;
                        }
                    }
                }
                // Our renames changed the folder.
                listings.remove(e.folder);
            } else if (e.oldName != e.newName && listing->contains(e.oldName) && listing->contains(e.newName)) {
                // Both names of a link + unlink move: only a file that had one name before it
                // began loses the old one, and only while both names are that file.
                if (e.nlink == 1 && SameFile(o, n, &st) && quint64(st.st_ino) == e.ino && quint64(st.st_dev) == e.dev) {
                    if (::unlink(o.constData()) == 0) {
                        repairs << QStringLiteral("%1: second name %2 removed").arg(Show(e.folder, e.newName), QFile::decodeName(e.oldName));
                        atNew = true;
                        listings.remove(e.folder);
                    }
                }
            } else {
                // Only the very file recorded is taken to have been renamed: another file that
                // now has the new name is not adopted.
                atNew = listing->contains(e.newName) && !listing->contains(e.oldName) && lstat(n.constData(), &st) == 0
                    && RecordedFile(e, st, stableIds, true);
            }
            if (atNew && lstat(n.constData(), &st) == 0) {
                ++repairedDone;
                QByteArray payload(1, Done);
                PutU64(payload, e.seq);
                PutU64(payload, folderId(e.folder));
                PutBytes(payload, e.oldName);
                PutBytes(payload, e.newName);
                PutU64(payload, st.st_dev);
                PutU64(payload, st.st_ino);
                PutU64(payload, quint64(st.st_size));
                PutU64(payload, quint64(st.st_mtim.tv_sec) * 1'000'000'000 + quint64(st.st_mtim.tv_nsec));
                PutU64(payload, stableIds ? 1 : 0);
                Frame(out, payload);
            } else {
                QByteArray payload(1, NotDone);
                PutU64(payload, e.seq);
                Frame(out, payload);
            }
        }
        if (everyFolderSeen) {
            const quint64 done = quint64(std::count_if(change->entries.begin(), change->entries.end(),
                [](const Entry& x) { return x.state == Entry::State::Done; }));
            if (change->kind != ChangeKind::Run) {
                // An undo or redo cut short: how many entries it never reached is not on record
                // (their intents may not have been written), so its change stays within reach and
                // the next one goes on with whatever is still in effect.
                const quint64 failed = quint64(std::count_if(change->entries.begin(), change->entries.end(),
                    [](const Entry& x) { return x.state == Entry::State::NotDone; }));
                out.append(LeftRecord(std::max<quint64>(1, quint64(change->entries.size()) - done - failed - repairedDone), failed));
            }
            out.append(EndRecord(done + repairedDone));
        }
        int err = 0;
        if (WriteAll(fd, out, &err))
            ::fdatasync(fd);
        ::close(fd);
    }
    std::lock_guard<std::mutex> guard(setAsideLock);
    repairs << setAsideUntold;
    setAsideUntold.clear();
    return repairs;
}

void TeachFileSystem(NarrowFs& fs)
{
    // The journals are read when a stale path first needs them, not at start-up.
    fs.RememberLater([] {
        std::vector<NarrowFs::EarlierRename> renames;
        for (const Change& c : ReadAll()) {
            for (const Entry& e : c.entries) {
                if (e.state == Entry::State::Done && e.fromName != e.toName)
                    renames.push_back({e.doneFolder, e.oldName.isEmpty() ? e.fromName : e.oldName, e.fromName, e.toName, e.doneDev,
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

namespace {

// The summaries of the journals, kept while each file stays as it was (a journal that never
// ended is read whole to be summed up; the menus ask on every opening).
std::vector<Summary> Summaries()
{
    struct Kept {
        quint64 dev = 0, ino = 0;
        qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
        std::optional<Summary> sum;
        bool Same(const struct stat& st) const
        {
            return dev == quint64(st.st_dev) && ino == quint64(st.st_ino) && size == qint64(st.st_size)
                && mtimeNs == qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec
                && ctimeNs == qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
        }
    };
    static std::mutex lock;
    static QHash<QString, Kept> kept;
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Summary> all;
    QHash<QString, Kept> now;
    for (const auto& [number, file] : Files()) {
        struct stat st;
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            continue;
        auto it = kept.constFind(file);
        Kept k;
        if (it != kept.cend() && it->Same(st)) {
            k = *it;
        } else {
            k.dev = quint64(st.st_dev);
            k.ino = quint64(st.st_ino);
            k.size = qint64(st.st_size);
            k.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            k.ctimeNs = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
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

namespace {

// A change the next undo or redo turns back, read whole; a journal set aside as no journal of
// ours stops the undo with a word of why, once.
std::optional<Change> ReadMember(quint64 number)
{
    const QString file = Folder() + u'/' + FileName(number);
    std::optional<Change> c = Read(file);
    if (!c) {
        std::lock_guard<std::mutex> guard(setAsideLock);
        const QString name = FileName(number) + u' ';
        for (qsizetype i = 0; i < setAsideUntold.size(); ++i)
            if (setAsideUntold[i].startsWith(name))
                throw PlatformError(ErrNo::PathFileAccess, setAsideUntold.takeAt(i));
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
            result.entries.reserve(result.entries.size() + c->entries.size());
            for (Entry& e : c->entries)
                if (e.state == Entry::State::Done && e.fromName != e.toName)
                    result.entries.push_back(std::move(e));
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
            if (e.state != Entry::State::Done || e.fromName == e.toName)
                continue;
            if (member) {
                QByteArray key = Join(e.doneFolder, e.toName);
                at.insert(key, candidates.size());
                leftAt.push_back(std::move(key));
                candidates.push_back(std::move(e));
            } else if (auto it = at.find(Join(e.doneFolder, e.fromName)); it != at.end()) {
                const size_t index = *it;
                at.erase(it);
                at.insert(Join(e.doneFolder, e.toName), index);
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

} // namespace journal

} // namespace quillfern
