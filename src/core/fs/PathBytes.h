#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringView>

namespace quillfern {

// Paths and names in host bytes, as the file system takes them.

inline QByteArray Join(const QByteArray& folder, const QByteArray& name)
{
    if (folder.isEmpty())
        return name;
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

// The folder a resolved path lies in, as a path the host accepts ("." for a bare relative name).
inline QByteArray FolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return path.left(slash);
}

inline QByteArray NameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

inline bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

inline bool IsAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

inline bool IsAscii(QStringView text)
{
    char16_t any = 0;
    for (const QChar c : text)
        any |= c.unicode();
    return any < 0x80;
}

// The case-folded form of a name in host bytes, as the folder index keys it, written into `key`
// (whose storage is used again when it is not shared); `capitals` tells whether folding changed
// it. Plain ASCII decodes one byte a character and folds A-Z alone: the answer of the general
// road, without its two conversions.
inline void FoldName(QByteArrayView bytes, QString& key, bool* capitals = nullptr)
{
    const qsizetype n = bytes.size();
    // A key kept by the index is made to its size; only storage used again may be larger.
    if (key.isDetached() && key.capacity() >= n)
        key.resize(n);
    else
        key = QString(n, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(key.data());
    bool changed = false;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80) {
            const QString name = QString::fromLocal8Bit(bytes);
            key = name.toCaseFolded();
            if (capitals)
                *capitals = key != name;
            return;
        }
        const bool upper = c >= 'A' && c <= 'Z';
        changed = changed || upper;
        out[i] = upper ? char16_t(c + 32) : char16_t(c);
    }
    if (capitals)
        *capitals = changed;
}

inline QString FoldedName(QByteArrayView bytes)
{
    QString key;
    FoldName(bytes, key);
    return key;
}

} // namespace quillfern
