#pragma once

#include "core/fs/PathStyle.h"

#include <QString>

namespace quillfern {

class CodePage;

// The path with doubled separators collapsed. A leading run of separators becomes the network
// prefix (two) in the Windows style and one '/' in the Posix style.
QString CleanPath(const QString& path, PathStyle style = HostPathStyle());

// True when the file system cannot report attributes for the path.
bool HasBadCharacters(const QString& path) noexcept;

// True when the name holds a character whose narrow code is below 32, 127 to 159, or 63 ('?').
bool HasBadCharacterCodes(const QString& name);
bool HasBadCharacterCodes(const QString& name, const CodePage& codePage);

// True when the path resolves to a folder.
bool IsFolder(const QString& path) noexcept;

// True when the host can report the path's last-modified time; never shows, never throws.
bool PathExists(const QString& path) noexcept;

// True when the path names an existing file that can be opened (no access asked).
bool IsExistingFile(const QString& path) noexcept;

} // namespace quillfern
