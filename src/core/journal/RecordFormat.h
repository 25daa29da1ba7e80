#pragma once

#include "core/journal/RenameJournal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QtEndian>

#include <cstring>
#include <optional>

// The journal's file format: framed records (length, CRC-32, payload whose first byte is its
// type), the numbers and byte strings in them, and the few records written whole.
namespace quillfern::journal {

// Version 2 writes entries in the compact records below; version 1 journals are still read.
inline constexpr quint64 kVersion = 2;
inline constexpr quint64 kOldestVersion = 1;
// A record longer than this is damage, not a record.
inline constexpr quint32 kMaxRecord = 1u << 20;
// Larger than the journal of any list the program holds; anything beyond is not a journal.
inline constexpr qint64 kMaxJournalBytes = 1LL << 30;

enum Type : char {
    Header = 'H',
    FolderName = 'P',
    Intent = 'I',
    Done = 'D',
    NotDone = 'X',
    End = 'E',
    Left = 'L', // just before the end of an undo or redo that left entries
    // Version 2: numbers as variable-length integers, so that an entry costs well under a
    // hundred bytes on disk.
    Salt = 'S',          // what every middle name of the change is derived from
    CompactIntent = 'i', // see PutIntent
    DoneAsIntended = 'd', // the outcome of an entry renamed exactly as its intent said
};

quint32 Crc32(const char* data, qsizetype size);

void PutU64(QByteArray& out, quint64 v);
// Appends one framed record: length, checksum, payload (whose first byte is its type).
void Frame(QByteArray& out, const QByteArray& payload);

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
    // Seven bits a byte, least significant first; more than ten bytes is damage.
    quint64 V()
    {
        quint64 v = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (p == end) {
                bad = true;
                return 0;
            }
            const auto byte = static_cast<unsigned char>(*p++);
            v |= quint64(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return v;
        }
        bad = true;
        return 0;
    }
    QByteArray Bytes(quint64 n)
    {
        if (bad || quint64(end - p) < n) {
            bad = true;
            return {};
        }
        QByteArray b(p, qsizetype(n));
        p += n;
        return b;
    }
    // A byte string after its 4-byte length.
    QByteArray Bytes() { return Bytes(U(4)); }
};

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
    void V(quint64 v)
    {
        Q_ASSERT(end_ - at_ >= 10);
        while (v >= 0x80) {
            *at_++ = char(v | 0x80);
            v >>= 7;
        }
        *at_++ = char(v);
    }
    void Raw(const char* bytes, qsizetype size)
    {
        Q_ASSERT(end_ - at_ >= size);
        if (size > 0)
            std::memcpy(at_, bytes, size_t(size));
        at_ += size;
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

// The records, appended to `out`.
void PutHeader(QByteArray& out, quint64 number, ChangeKind kind, quint64 inverts);
// A folder's id and name; the entries that follow name their folder by the id.
void PutFolder(QByteArray& out, quint64 id, QByteArrayView folder);
// The outcome of an entry whose file has the name `to` now.
struct DoneFacts {
    quint64 dev = 0, ino = 0;
    qint64 size = 0, mtimeNs = 0;
    bool stableIds = true;
};
void PutDone(QByteArray& out, quint64 seq, quint64 folderId, QByteArrayView from, QByteArrayView to, const DoneFacts& facts);
void PutNotDone(QByteArray& out, quint64 seq);

// The intent of one entry, written before its rename.
struct IntentFacts {
    quint64 seq = 0;
    quint64 folderId = 0;
    QByteArrayView oldName;
    QByteArrayView newName;
    bool throughTemporary = false; // its middle name is the change's, for this sequence number
    bool mayLinkAndUnlink = false;
    bool known = false; // the identity below was looked at
    quint64 dev = 0, ino = 0, nlink = 0;
    qint64 size = -1, mtimeNs = -1;
};
// Names are written whole, except a new name that differs from the old only in the case of
// ASCII letters: then only which letters flip.
void PutIntent(QByteArray& out, const IntentFacts& facts);
// The largest PutIntent may write beyond its names.
inline constexpr qsizetype kIntentRoom = 9 + 5 * 10 + 2 * 10 + 8;
void PutDoneAsIntended(QByteArray& out, quint64 seq, bool stableIds);
void PutSalt(QByteArray& out, quint64 salt);

// The middle name of entry `seq` of a change: ".~QF", salt + seq in lower-case hexadecimal, ".tmp".
struct TemporaryText {
    char text[4 + 16 + 4 + 1];
    qsizetype size = 0;
    QByteArrayView View() const { return QByteArrayView(text, size); }
};
TemporaryText TemporaryNameOf(quint64 salt, quint64 seq);
QByteArray EndRecord(quint64 done);
QByteArray LeftRecord(quint64 notReached, quint64 failed);

// What the end of an ended change tells: the count of done entries, and for an undo or redo
// what it left.
struct Tail {
    quint64 done = 0;
    quint64 notReached = 0;
    quint64 failed = 0;
};

// The tail of a file that ends with an end record; nullopt when it does not (the change did not
// end). Told without reading what may be megabytes before it.
std::optional<Tail> TailOf(QFile& f);

// The fields of a header record, when `head` (the file's first bytes) starts with a whole one.
struct Head {
    quint64 number = 0;
    qint64 startedMs = 0;
    ChangeKind kind = ChangeKind::Run;
    quint64 inverts = 0;
};
// Whether a header of this version can be read.
inline bool ReadableVersion(quint64 version)
{
    return version >= kOldestVersion && version <= kVersion;
}
inline constexpr qsizetype kHeadBytes = 8 + 1 + 5 * 8;
std::optional<Head> HeadOf(const QByteArray& head);

// "change-<number>.qfj", the number in ten digits.
QString FileName(quint64 number);
QByteArray Join(const QByteArray& folder, const QByteArray& name);

} // namespace quillfern::journal
