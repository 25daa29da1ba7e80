/*
 * Reads a whole file for the UI: the path is resolved through the host's NarrowFs mapping and read
 * up to a byte limit, and each failing outcome becomes a PlatformError: a non-regular file, the
 * caller's own too-large error, or the system errno.
 */
#include "ui/ResourceFile.h"

#include "core/fs/HostFiles.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"

#include <QFile>

namespace quillfern {

QByteArray ReadResourceFile(const QString& path, qint64 limit, int tooLargeError, const QString& tooLargeText)
{
    const QString onDisk = NarrowFs::Host().Resolve(path);
    WholeFile file = ReadWholeFile(QFile::encodeName(onDisk), limit);
    switch (file.outcome) {
    case WholeFile::Outcome::Read:
        return std::move(file.bytes);
    case WholeFile::Outcome::NoRegularFile:
        throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
    case WholeFile::Outcome::TooLarge:
        throw PlatformError(tooLargeError, tooLargeText);
    case WholeFile::Outcome::Failed:
        break;
    }
    throw PlatformError::FromErrno(file.err);
}

} // namespace quillfern
