#include "core/intake/PathChecks.h"

#include "core/fs/CodePage.h"
#include "core/fs/NarrowFs.h"

namespace quillfern {

namespace {

// Collapses each non-overlapping pair of separators into one, left to right, so a run of three
// becomes two and a run of four becomes two.
QString CollapseDoubled(QStringView text, char16_t sep)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.append(text[i]);
        if (text[i] == sep && i + 1 < text.size() && text[i + 1] == sep)
            ++i;
    }
    return out;
}

} // namespace

QString CleanPath(const QString& path, PathStyle style)
{
    const char16_t sep = Separator(style);
    if (path.isEmpty() || path.front() != QChar(sep)) {
        if (!path.contains(QString(2, QChar(sep))))
            return path; // nothing to collapse: share the text
        return CollapseDoubled(path, sep);
    }

    if (style == PathStyle::Posix && (path.size() == 1 || path[1] != QChar(sep))
        && !path.contains(QString(2, QChar(sep))))
        return path; // a rooted path with nothing to collapse: share the text
    qsizetype p = 1;
    while (p < path.size() && path[p] == QChar(sep))
        ++p;
    const QString rest = CollapseDoubled(QStringView(path).mid(p), sep);
    // Windows keeps a network prefix; a Posix path has none, so its leading run is one root.
    const QString prefix = style == PathStyle::Windows ? QString(2, QChar(sep)) : QString(QChar(sep));
    return prefix + rest;
}

bool HasBadCharacters(const QString& path) noexcept
{
    try {
        NarrowFs::Host().GetAttr(path);
        return false;
    } catch (...) {
        return true;
    }
}

bool HasBadCharacterCodes(const QString& name)
{
    return HasBadCharacterCodes(name, CodePage::Host());
}

bool HasBadCharacterCodes(const QString& name, const CodePage& codePage)
{
    for (char32_t ch : name.toUcs4()) {
        const int c = codePage.NarrowCode(ch);
        if (c < 32 || (c >= 127 && c <= 159) || c == 63)
            return true;
    }
    return false;
}

bool PathExists(const QString& path) noexcept
{
    try {
        NarrowFs::Host().FileDateTime(path);
        return true;
    } catch (...) {
        return false;
    }
}


bool IsFolder(const QString& path) noexcept
{
    try {
        return (NarrowFs::Host().GetAttr(path) & Attr::Directory) != 0;
    } catch (...) {
        return false;
    }
}

bool IsExistingFile(const QString& path) noexcept
{
    return NarrowFs::Host().OpenExisting(path);
}

} // namespace quillfern
