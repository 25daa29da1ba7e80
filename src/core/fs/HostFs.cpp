/*
 * Builds the PlatformError values that describe entries which are not plain files or are other
 * links to the same file, checks a file's stat against the facts a RenameNote expects, and records
 * the facts of a rename in a note. Every helper taking a note does nothing when it is null.
 */
#include "core/fs/HostFs.h"

namespace quillfern {

PlatformError NotAFile(mode_t mode)
{
    // Any other mode, such as a folder or a link, is reported as a plain missing file with no
    // extra text.
    const char* what = S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket" : (S_ISCHR(mode) || S_ISBLK(mode)) ? "a device" : nullptr;
    if (!what)
        return Missing(ErrNo::FileNotFound);
    return PlatformError(ErrNo::FileNotFound, QStringLiteral("Not a regular file (%1)").arg(QLatin1String(what)));
}

PlatformError AnotherLink()
{
    return PlatformError(ErrNo::FileAlreadyExists,
        QStringLiteral("File exists (the new name is another link to the same file)"));
}

void CheckExpected(const struct stat& st, const RenameNote* note)
{
    // With no note, or a note that expects nothing, every stat passes.
    if (!note || !note->expect)
        return;
    const RenameNote::Expected& e = *note->expect;
    const qint64 mtime = Nanoseconds(st.st_mtim);
    // Device, inode, size and nanosecond mtime must all match; a file with the same inode but one
    // byte larger throws.
    if (quint64(st.st_dev) != e.dev || quint64(st.st_ino) != e.ino || st.st_size != e.size || mtime != e.mtimeNs)
        throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("The file was replaced or changed after it was renamed"));
}

void FillNote(RenameNote* note, const QByteArray& folder, const QByteArray& from, const QByteArray& to,
    const struct stat& st, bool stableIds)
{
    if (!note)
        return;
    note->folder = folder;
    note->fromName = from;
    note->toName = to;
    note->dev = st.st_dev;
    note->ino = st.st_ino;
    note->size = st.st_size;
    note->mtimeNs = Nanoseconds(st.st_mtim);
    note->stableIds = stableIds;
}

} // namespace quillfern
