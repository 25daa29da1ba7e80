#pragma once

#include <QByteArray>
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QString>

namespace quillfern {

// Pointer shapes: Windows .cur and .ico files.

struct PointerImage {
    QImage image;
    QPoint hotspot;
};

// Decodes a cursor (.cur) or icon (.ico) file. Of several images the one nearest 32 pixels is
// taken. A cursor's hotspot comes from its directory entry, an icon's is the image's centre.
// Throws PlatformError 481 for anything that is not such a file (empty, truncated, garbage,
// larger than ResourceFileLimit).
PointerImage DecodePointerFile(const QByteArray& bytes);

// Reads and decodes a pointer file into a pointer shape. Throws PlatformError: the host's error
// when the file cannot be read, 481 when it is no cursor or icon.
QCursor LoadPointerFile(const QString& path);

// Encodes one image as a single-image cursor (with its hotspot) or icon file: 32-bit colour
// with an AND mask, as every Windows version reads it.
QByteArray EncodePointerFile(const QImage& image, QPoint hotspot, bool cursor);

} // namespace quillfern
