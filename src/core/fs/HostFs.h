#pragma once

// Inside the file-system room only: what its parts share of the host's calls.

#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"

#include <QString>

#include <cerrno>
#include <cstring>
#include <time.h>

#include <dirent.h>
#include <sys/stat.h>

namespace quillfern {

// How many names the case-folded indexes hold together (the least recently used folder's index
// goes first). Counted in names, not folders: a list that visits many small folders in turn
// keeps every one of them indexed, where a count of folders would take each index again for
// every file; at about 150 bytes a name this stays near 40 MB.
inline constexpr qsizetype kIndexedNames = qsizetype(1) << 18;
inline constexpr qsizetype kLaneIndexedNames = kIndexedNames / 8;
// How many folders a batch of renames holds open at once; well below the usual limit of 1024
// open files a process starts with.
inline constexpr int kOpenFolders = 512;
// File times advance in coarse clock ticks; an index verified within this span of the folder's
// last change might have missed a change made in the same tick.
inline constexpr long long kRacyNanoseconds = 20'000'000;

inline long long Nanoseconds(const timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

inline long long CoarseNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return Nanoseconds(now) + NarrowFs::clockAheadForTest.load(std::memory_order_relaxed);
}

inline QString HostText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

inline PlatformError Missing(int number)
{
    return PlatformError(number, HostText(ENOENT));
}

// What is there but is no file (FIFO, socket, device) is not found as a file, and says what it is.
PlatformError NotAFile(mode_t mode);

inline PlatformError BadFileName()
{
    return PlatformError(ErrNo::BadFileName, QStringLiteral("Bad file name"));
}

// The target is a second link to the source: renaming onto it would change nothing.
PlatformError AnotherLink();

inline bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void CheckExpected(const struct stat& st, const RenameNote* note);

// What a rename tells its caller: the names on disk and the file's identity, size and time.
void FillNote(RenameNote* note, const QByteArray& folder, const QByteArray& from, const QByteArray& to,
    const struct stat& st, bool stableIds);

struct DirCloser {
    DIR* d;
    ~DirCloser()
    {
        if (d)
            closedir(d);
    }
};

} // namespace quillfern
