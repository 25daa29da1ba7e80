/*
 * Every path test answers false, and CleanPath ignores the path style and returns the text as
 * given.
 */
#include "filelist/PathTests.h"

// Placeholder until the path tests land.
QString CleanPath(const QString& p, PathStyle) { return p; }
bool HasBadCharacters(const QString&) noexcept { return false; }
bool HasBadCharacterCodes(const QString&) { return false; }
bool IsListed(const ListView&, const QString&) { return false; }
bool IsFolder(const QString&) noexcept { return false; }
bool IsExistingFile(const QString&) noexcept { return false; }
