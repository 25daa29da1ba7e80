/*
 * Reads and writes pointer shapes in the ICO/CUR container: a 6-byte header, one 16-byte directory
 * entry per image, then each image as PNG or device-independent bitmap. DecodePointerFile checks
 * every entry, picks one and lets Qt's "ico" reader decode it; LoadPointerFile adds the file read
 * and the QCursor. EncodePointerFile writes a single 32-bit image.
 */
#include "ui/PointerFile.h"

#include "core/fs/PlatformError.h"
#include "ui/ResourceFile.h"

#include <QBuffer>
#include <QDataStream>
#include <QImageReader>
#include <QPixmap>

#include <cmath>

namespace quillfern {

namespace {

PlatformError InvalidPicture()
{
    return PlatformError(ResourceErr::InvalidPicture, QStringLiteral("Invalid picture"));
}

quint16 U16(const QByteArray& b, qsizetype at)
{
    // Little-endian read without bounds check: callers first make sure the bytes lie inside b. The
    // quint8 cast stops a signed char from sign-extending.
    return quint16(quint8(b[at])) | quint16(quint8(b[at + 1])) << 8;
}

quint32 U32(const QByteArray& b, qsizetype at)
{
    return quint32(U16(b, at)) | quint32(U16(b, at + 2)) << 16;
}

// An entry's image is a PNG or a device-independent bitmap whose header agrees with the entry
// (colour rows and mask rows, hence twice the height). Qt's reader is lenient about headers.
bool PlausibleImage(const QByteArray& image, int width, int height)
{
    // The PNG signature; a PNG's size is not checked against the entry.
    if (image.startsWith("\x89PNG\r\n\x1a\n"))
        return true;
    if (image.size() < 40)
        return false;
    const quint32 headerSize = U32(image, 0);
    const qint32 w = qint32(U32(image, 4));
    const qint32 h = qint32(U32(image, 8));
    const quint16 planes = U16(image, 12);
    const quint16 bits = U16(image, 14);
    const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Header sizes 40 to 124 cover the BMP info header versions; the height must be doubled.
    return headerSize >= 40 && headerSize <= 124 && w == width && h == 2 * height && planes == 1 && knownDepth;
}

} // namespace

PointerImage DecodePointerFile(const QByteArray& bytes)
{
    constexpr qsizetype HeaderSize = 6;
    constexpr qsizetype EntrySize = 16;
    if (bytes.size() < HeaderSize || bytes.size() > ResourceFileLimit)
        throw InvalidPicture();
    const quint16 type = U16(bytes, 2);
    const quint16 count = U16(bytes, 4);
    // Reserved word 0, type 1 (icon) or 2 (cursor), at least one entry and the whole directory
    // inside the file, which keeps every entry read below in bounds.
    if (U16(bytes, 0) != 0 || (type != 1 && type != 2) || count == 0
        || bytes.size() < HeaderSize + EntrySize * count)
        throw InvalidPicture();

    // Every entry must lie inside the file; of those, take the one nearest the usual 32 pixels.
    int best = -1;
    int bestDistance = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype at = HeaderSize + EntrySize * i;
        const quint32 length = U32(bytes, at + 8);
        const quint32 offset = U32(bytes, at + 12);
        // Written as length > size - offset rather than offset + length > size, so a huge length
        // cannot wrap the sum past the check.
        if (length == 0 || offset < quint32(HeaderSize + EntrySize * count) || offset > quint32(bytes.size())
            || length > quint32(bytes.size()) - offset)
            throw InvalidPicture();
        const int width = quint8(bytes[at]) == 0 ? 256 : quint8(bytes[at]);
        const int height = quint8(bytes[at + 1]) == 0 ? 256 : quint8(bytes[at + 1]);
        if (!PlausibleImage(bytes.mid(offset, length), width, height))
            throw InvalidPicture();
        const int distance = std::abs(width - 32);
        // Strict < keeps the earlier entry on a tie: widths 16, 48, 32 pick entry 2; widths 16 and
        // 48 alone pick 16.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }

    // Qt's icon reader takes the directory of an icon; a cursor's differs only in two fields
    // of each entry (its hotspot), so it is handed over as an icon.
    QByteArray asIcon = bytes;
    if (type == 2) {
        asIcon[2] = 1;
        for (int i = 0; i < count; ++i) {
            const qsizetype at = HeaderSize + EntrySize * i;
            asIcon[at + 4] = 1; // planes
            asIcon[at + 5] = 0;
            asIcon[at + 6] = 0; // bit count: taken from the image itself
            asIcon[at + 7] = 0;
        }
    }
    QBuffer buffer(&asIcon);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    // An equal image count ties the reader's indices to the directory's, so jumpToImage(best)
    // lands on the chosen entry.
    if (!reader.canRead() || reader.imageCount() != count || !reader.jumpToImage(best))
        throw InvalidPicture();
    QImage image = reader.read();
    if (image.isNull())
        throw InvalidPicture();

    QPoint hotspot(image.width() / 2, image.height() / 2);
    if (type == 2) {
        const qsizetype at = HeaderSize + EntrySize * best;
        // The hotspot is clamped into the image; an icon keeps the centre, (16, 16) for 32 by 32.
        hotspot = QPoint(qBound(0, int(U16(bytes, at + 4)), image.width() - 1),
            qBound(0, int(U16(bytes, at + 6)), image.height() - 1));
    }
    return {std::move(image), hotspot};
}

QCursor LoadPointerFile(const QString& path)
{
    // A file over ResourceFileLimit fails with the same invalid-picture error as a malformed one.
    const QByteArray bytes = ReadResourceFile(path, ResourceFileLimit, ResourceErr::InvalidPicture,
        QStringLiteral("Invalid picture"));
    const PointerImage pointer = DecodePointerFile(bytes);
    return QCursor(QPixmap::fromImage(pointer.image), pointer.hotspot.x(), pointer.hotspot.y());
}

QByteArray EncodePointerFile(const QImage& source, QPoint hotspot, bool cursor)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    Q_ASSERT(w > 0 && h > 0 && w <= 256 && h <= 256);
    // Mask rows hold 1 bit per pixel padded to 4 bytes: width 32 gives 4, width 33 gives 8. A 32
    // by 32 image needs 40 + 4096 + 128 = 4264 bytes.
    const int maskRow = ((w + 31) / 32) * 4;
    const quint32 pixelBytes = quint32(w * h * 4);
    const quint32 maskBytes = quint32(maskRow * h);
    const quint32 dibBytes = 40 + pixelBytes + maskBytes;

    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint16(0) << quint16(cursor ? 2 : 1) << quint16(1);
    s << quint8(w == 256 ? 0 : w) << quint8(h == 256 ? 0 : h) << quint8(0) << quint8(0);
    // For a cursor these fields are the hotspot, for an icon planes 1 and 32 bits per pixel. The
    // image sits at offset 22, after the header and one entry.
    s << quint16(cursor ? hotspot.x() : 1) << quint16(cursor ? hotspot.y() : 32);
    s << dibBytes << quint32(6 + 16);
    // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
    s << quint32(40) << qint32(w) << qint32(h * 2) << quint16(1) << quint16(32) << quint32(0) << pixelBytes
      << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    // Bitmap rows run bottom-up, each pixel as blue, green, red, alpha.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            s << quint8(qBlue(row[x])) << quint8(qGreen(row[x])) << quint8(qRed(row[x])) << quint8(qAlpha(row[x]));
    }
    for (int y = h - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray bits(maskRow, '\0');
        // A fully transparent pixel sets its mask bit, most significant bit first: x = 9 sets 0x40
        // in byte 1.
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) == 0)
                bits[x / 8] = char(quint8(bits[x / 8]) | (0x80 >> (x % 8)));
        s.writeRawData(bits.constData(), int(bits.size()));
    }
    return out;
}

} // namespace quillfern
