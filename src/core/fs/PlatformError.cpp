/*
 * Turns failed system calls into PlatformError values that carry the program's own error number
 * and the host's message. ErrorNumberFromErrno folds several errno causes into one number, and
 * FromErrno pairs that number with strerror's text, decoded from the local encoding.
 */
#include "core/fs/PlatformError.h"

#include <cerrno>
#include <cstring>

namespace quillfern {

// what_ is built from description_, not from the moved-from argument, which works only because
// description_ is declared before what_.
PlatformError::PlatformError(int number, QString description)
    : number_(number), description_(std::move(description)), what_(description_.toStdString())
{
}

PlatformError PlatformError::FromErrno(int err)
{
    return PlatformError(ErrorNumberFromErrno(err), QString::fromLocal8Bit(std::strerror(err)));
}

int ErrorNumberFromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return ErrNo::FileNotFound;
    case EEXIST:
    case ENOTEMPTY:
        return ErrNo::FileAlreadyExists;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrNo::PermissionDenied;
    case ENOTDIR:
        return ErrNo::PathNotFound;
    case ENAMETOOLONG:
    case EILSEQ:
        return ErrNo::BadFileName;
    case ENOSPC:
    case EDQUOT:
        return ErrNo::DiskFull;
    case EOVERFLOW:
        return ErrNo::Overflow;
    // Any unlisted errno, such as EIO, reports PathFileAccess.
    default:
        return ErrNo::PathFileAccess;
    }
}

} // namespace quillfern
