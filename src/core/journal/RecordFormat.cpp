/*
 * Builds and checks the byte records of a change journal. Every record is a frame made of a
 * little-endian payload length, the CRC-32 of the payload, and the payload itself, whose first
 * byte names its kind. Headers, End and Left records are framed here directly; the other kinds go
 * through Record. HeadOf and TailOf read the header and the closing End and optional Left frames
 * back, and accept them only when length, checksum and kind byte all agree.
 */
#include "core/journal/RecordFormat.h"

#include <QDateTime>

#include <algorithm>
#include <array>

namespace quillfern::journal {

namespace {

// CRC-32 (the one of zip and PNG), eight bytes a step: table k gives a byte's share k bytes
// before the end of the step.
const std::array<std::array<quint32, 256>, 8>& CrcTables()
{
    // Built once, on first use, by a function-local static initialiser.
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

// Least significant byte first: 0x0102 is written as 02 01 00 00.
void PutU32(QByteArray& out, quint32 v)
{
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    out.append(b, 4);
}

} // namespace

quint32 Crc32(const char* data, qsizetype size)
{
    const auto& t = CrcTables();
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    // Starts from all ones and is inverted at the end, so empty input gives 0.
    quint32 c = 0xFFFFFFFFu;
    for (; size >= 8; size -= 8, p += 8) {
        // The running remainder is folded into the step's first four bytes. Byte 0 of these lies
        // seven bytes before the step's end and goes through table 7; the last byte of the second
        // word goes through table 0.
        const quint32 one = qFromLittleEndian<quint32>(p) ^ c;
        const quint32 two = qFromLittleEndian<quint32>(p + 4);
        c = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^ t[3][two & 0xFF]
            ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
    }
    // Bytes left over from the eight-byte steps go one at a time: 13 bytes make one step and five
    // single bytes.
    for (; size > 0; --size, ++p)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void PutU64(QByteArray& out, quint64 v)
{
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    out.append(b, 8);
}

void Frame(QByteArray& out, const QByteArray& payload)
{
    // Eight bytes of framing come before every payload, and TailOf and HeadOf rely on this layout.
    PutU32(out, quint32(payload.size()));
    PutU32(out, Crc32(payload.constData(), payload.size()));
    out.append(payload);
}

void PutHeader(QByteArray& out, quint64 number, ChangeKind kind, quint64 inverts)
{
    // One kind byte and five 64-bit fields make the 41-byte payload that HeadOf demands.
    QByteArray payload(1, Header);
    PutU64(payload, kVersion);
    PutU64(payload, number);
    PutU64(payload, quint64(QDateTime::currentMSecsSinceEpoch()));
    PutU64(payload, quint64(kind));
    PutU64(payload, inverts);
    Frame(out, payload);
}

void PutFolder(QByteArray& out, quint64 id, QByteArrayView folder)
{
    Record r(out, FolderName, 8 + 4 + folder.size());
    r.U64(id);
    r.Bytes(folder);
}

void PutDone(QByteArray& out, quint64 seq, quint64 folderId, QByteArrayView from, QByteArrayView to, const DoneFacts& facts)
{
    Record r(out, Done, 2 * 8 + 2 * 4 + from.size() + to.size() + 5 * 8);
    r.U64(seq);
    r.U64(folderId);
    r.Bytes(from);
    r.Bytes(to);
    r.U64(facts.dev);
    r.U64(facts.ino);
    r.U64(quint64(facts.size));
    r.U64(quint64(facts.mtimeNs));
    r.U64(facts.stableIds ? 1 : 0);
}

void PutNotDone(QByteArray& out, quint64 seq)
{
    Record r(out, NotDone, 8);
    r.U64(seq);
}

void PutIntent(QByteArray& out, const IntentFacts& f)
{
    // The new name is kept as a bitmap only when both names have the same length and each
    // differing byte is the same ASCII letter in the other case. "Abc" to "aBc" qualifies; "a@" to
    // "a`" does not, though those bytes differ only in 0x20.
    const bool flips = f.oldName.size() == f.newName.size() && [&] {
        for (qsizetype i = 0; i < f.oldName.size(); ++i) {
            const char a = f.oldName[i], b = f.newName[i];
            if (a != b && ((a ^ b) != 0x20 || !((a | 0x20) >= 'a' && (a | 0x20) <= 'z')))
                return false;
        }
        return true;
    }();
    // One bit per byte of the old name, rounded up, so a 9-byte name needs 2 bytes.
    const qsizetype flipBytes = (f.oldName.size() + 7) / 8;
    Record r(out, CompactIntent, kIntentRoom + f.oldName.size() + (flips ? flipBytes : f.newName.size()));
    r.V(f.seq);
    r.V(f.folderId);
    // Flag bits: 1 link and unlink, 2 through a temporary name, 4 identity follows, 8 new name as
    // a bitmap.
    r.V((f.mayLinkAndUnlink ? 1 : 0) | (f.throughTemporary ? 2 : 0) | (f.known ? 4 : 0) | (flips ? 8 : 0));
    r.V(quint64(f.oldName.size()));
    r.Raw(f.oldName.data(), f.oldName.size());
    if (flips) {
        char bits[64];
        // Written in chunks of 64 bytes (512 name bytes each). Bit i%8 of byte i/8 is set where
        // byte i differs, so "Abc" to "aBc" gives the single byte 3.
        for (qsizetype at = 0; at < flipBytes; at += qsizetype(sizeof bits)) {
            const qsizetype n = std::min<qsizetype>(sizeof bits, flipBytes - at);
            std::memset(bits, 0, size_t(n));
            for (qsizetype i = at * 8; i < std::min(f.oldName.size(), (at + n) * 8); ++i)
                if (f.oldName[i] != f.newName[i])
                    bits[i / 8 - at] = char(bits[i / 8 - at] | (1 << (i % 8)));
            r.Raw(bits, n);
        }
    } else {
        r.V(quint64(f.newName.size()));
        r.Raw(f.newName.data(), f.newName.size());
    }
    // The identity fields appear only together with flag 4; the time always takes a fixed eight
    // bytes.
    if (f.known) {
        r.V(f.dev);
        r.V(f.ino);
        r.V(f.nlink);
        r.V(quint64(f.size));
        r.U64(quint64(f.mtimeNs));
    }
}

void PutDoneAsIntended(QByteArray& out, quint64 seq, bool stableIds)
{
    Record r(out, DoneAsIntended, 2 * 10);
    r.V(seq);
    r.V(stableIds ? 1 : 0);
}

void PutSalt(QByteArray& out, quint64 salt)
{
    Record r(out, Salt, 8);
    r.U64(salt);
}

TemporaryText TemporaryNameOf(quint64 salt, quint64 seq)
{
    TemporaryText t;
    std::memcpy(t.text, ".~QF", 4);
    // The sum wraps modulo 2^64 and is written as lowercase hex with no leading zeros. Salt 0x1f0
    // and seq 0x10 give ".~QF200.tmp" with size 11, the terminating zero not counted.
    quint64 v = salt + seq;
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

std::optional<Tail> TailOf(QFile& f)
{
    // An End frame is 17 bytes and a Left frame 25; a Left record is looked for only directly
    // before the End one.
    constexpr qint64 kEndSize = 8 + 1 + 8;
    constexpr qint64 kLeftSize = 8 + 1 + 2 * 8;
    const qint64 size = f.size();
    if (size < kEndSize)
        return std::nullopt;
    // A file under 42 bytes can hold only an End frame, so a 30-byte file has just its last 17
    // bytes read.
    const qint64 span = size >= kEndSize + kLeftSize ? kEndSize + kLeftSize : kEndSize;
    if (!f.seek(size - span))
        return std::nullopt;
    const QByteArray tail = f.read(span);
    if (tail.size() != span)
        return std::nullopt;
    const char* endAt = tail.constData() + (span - kEndSize);
    Fields r{endAt, endAt + kEndSize};
    // The End frame must declare 9 payload bytes, with a matching checksum and End kind byte;
    // otherwise the file counts as having no end.
    if (r.U(4) != 9)
        return std::nullopt;
    quint32 crc = quint32(r.U(4));
    if (Crc32(r.p, 9) != crc || r.p[0] != End)
        return std::nullopt;
    ++r.p;
    Tail t;
    t.done = r.U64();
    // A Left frame that fails its checks is ignored, and t keeps its initial counts while the End
    // count still stands.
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

std::optional<Head> HeadOf(const QByteArray& head)
{
    Fields frame{head.constData(), head.constData() + head.size()};
    const quint32 length = quint32(frame.U(4));
    const quint32 crc = quint32(frame.U(4));
    // The bytes given must be exactly one header frame, 8 framing bytes plus a 41-byte payload
    // with a matching CRC; one byte more or less rejects it.
    if (frame.bad || length != 1 + 5 * 8 || frame.end - frame.p != length || Crc32(frame.p, length) != crc)
        return std::nullopt;
    Fields r{frame.p, frame.end};
    if (char(r.U(1)) != Header || !ReadableVersion(r.U64()))
        return std::nullopt;
    Head h;
    h.number = r.U64();
    h.startedMs = qint64(r.U64());
    h.kind = ChangeKind(r.U64());
    h.inverts = r.U64();
    return h;
}

QString FileName(quint64 number)
{
    // Zero-padded to at least ten digits, so 42 gives "change-0000000042.qfj"; longer numbers are
    // not cut.
    return QStringLiteral("change-%1.qfj").arg(number, 10, 10, QChar(u'0'));
}

QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    // An empty or "." folder leaves the bare name, and a trailing slash is not doubled: "a/" with
    // "b" gives "a/b", as "a" with "b" does.
    if (folder.isEmpty() || folder == ".")
        return name;
    return folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
}

} // namespace quillfern::journal
