#pragma once

#include <QByteArray>
#include <QString>

namespace quillfern {

// Error numbers of the resource loaders.
namespace ResourceErr {
inline constexpr int InvalidProcedureCall = 5;
inline constexpr int InvalidFileFormat = 321; // a skin file that is no style sheet
inline constexpr int InvalidPicture = 481;    // a pointer file that is no cursor or icon
}

// Resource files (skins, pointers) larger than this are refused without being read.
inline constexpr qint64 ResourceFileLimit = qint64(1) << 20;

// Reads a whole regular file of at most `limit` bytes (a larger one fails with `tooLargeError`).
// Opening never blocks: a FIFO or device in place of the file is refused, not waited on.
// Throws PlatformError with the host's error when the file cannot be read.
QByteArray ReadResourceFile(const QString& path, qint64 limit, int tooLargeError, const QString& tooLargeText);

} // namespace quillfern
