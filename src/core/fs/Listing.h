#pragma once

// Inside the file-system room only: what the listings share (patterns, order, entry kinds).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace quillfern {

class CodePage;

// Windows wildcards over case-folded text: '*' any run, '?' any one character.
bool WildcardMatch(const QString& pattern, const QString& name);

// A character of the listing order's key: the character in upper case. Plain ASCII without
// the table: the same answer, as most names are.
inline char16_t ListingKeyChar(char16_t c)
{
    return c < 0x80 ? (c >= u'a' && c <= u'z' ? char16_t(c - 32) : c) : QChar(c).toUpper().unicode();
}

// Listing order: names compared in upper case (so "_x" follows "Z"), ties by the exact name.
bool ListingOrder(const QString& a, const QString& b);

// The listing order's key: each character in upper case, one for one.
QString ListingKey(const QString& name);

// A listing's pattern as it reads names: through the narrow form (a character it lacks becomes a
// '?' wildcard), case-folded. "x.*" and "x." also take a name without any dot, so "*.*" lists
// every name and "*." the names without an extension.
struct NamePattern {
    NamePattern(const CodePage& cp, const QString& pattern);
    // Whether a case-folded name matches.
    bool Matches(const QString& folded) const
    {
        return everyName || WildcardMatch(narrow, folded) || (dotless && !folded.contains(u'.') && WildcardMatch(stem, folded));
    }

    QString narrow;
    bool anyExtension = false;
    bool dotless = false;
    QString stem;
    // "*" and "*.*" take every name: no matching needed.
    bool everyName = false;
};

enum class Kind { File, Folder, Other, Missing };

// What an entry of an open folder is, links followed (a dangling link counts as a file, as the
// link itself is what a rename would move).
Kind KindAt(int dirFd, const dirent* entry);
// The same for a path, as an entry whose type the listing did not tell.
Kind KindOfPath(const QByteArray& path);

// The names of (listing key, name) pairs, sorted by key with ties by the exact name.
QStringList InListingOrder(std::vector<std::pair<QString, QString>>& found);

// A folder's identity and its change and modification times, as FolderStamp gives them.
QByteArray StampBytes(const struct stat& st);

} // namespace quillfern
