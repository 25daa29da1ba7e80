#include "ui/ResourceFile.h"

#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfern {

// Reads a whole regular file of at most `limit` bytes. Opening never blocks: a FIFO or device
// in place of the file is refused, not waited on.
QByteArray ReadResourceFile(const QString& path, qint64 limit, int tooLargeError, const QString& tooLargeText)
{
    const QString onDisk = NarrowFs::Host().Resolve(path);
    const QByteArray native = QFile::encodeName(onDisk);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw PlatformError::FromErrno(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw PlatformError::FromErrno(errno);
    if (S_ISDIR(st.st_mode))
        throw PlatformError::FromErrno(EISDIR);
    if (!S_ISREG(st.st_mode))
        throw PlatformError(ErrNo::PathFileAccess, QStringLiteral("Path/File access error"));
    if (st.st_size > limit)
        throw PlatformError(tooLargeError, tooLargeText);

    QByteArray data;
    data.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::FromErrno(errno);
        }
        if (n == 0)
            break; // shrank while reading: what was there is what we have
        done += n;
    }
    data.resize(done);
    return data;
}

} // namespace quillfern
