#pragma once

// Entries the ordinary file tools cannot make or walk: raw byte names, FIFOs, sockets, and
// trees deeper than an absolute path can name. Everything works relative to folder handles.

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace faults {

inline QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// A file whose name is the raw bytes given (which need not be valid in any encoding).
inline bool MakeRawFile(const QString& folder, const QByteArray& name, const QByteArray& contents)
{
    const int dir = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const int fd = ::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(dir);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    ::close(fd);
    return ok;
}

// The same inside a folder given by its raw path bytes.
inline bool MakeRawFileIn(const QByteArray& folder, const QByteArray& name, const QByteArray& contents)
{
    const int fd = ::open(QByteArray(folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    ::close(fd);
    return ok;
}

inline bool MakeRawFolder(const QString& folder, const QByteArray& name)
{
    return ::mkdir(QByteArray(Native(folder) + '/' + name).constData(), 0755) == 0;
}

inline bool MakeFifo(const QString& path)
{
    return ::mkfifo(Native(path).constData(), 0644) == 0;
}

// A bound Unix socket left behind as a directory entry (nobody listens on it).
inline bool MakeSocket(const QString& path)
{
    const QByteArray native = Native(path);
    sockaddr_un address{};
    if (size_t(native.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// A chain of `levels` folders named `name` below `folder`, built one level at a time through
// folder handles, with a file `leaf` at the bottom. Returns the absolute length of the leaf's
// path in bytes (beyond what the host can open by absolute path when over 4,096), 0 on failure.
inline qsizetype MakeDeepChain(const QString& folder, const QByteArray& name, int levels, const QByteArray& leaf)
{
    int dir = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    qsizetype length = Native(folder).size();
    for (int i = 0; i < levels; ++i) {
        if (::mkdirat(dir, name.constData(), 0755) != 0) {
            ::close(dir);
            return 0;
        }
        const int next = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        if (next < 0)
            return 0;
        dir = next;
        length += 1 + name.size();
    }
    const int fd = ::openat(dir, leaf.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(dir);
    if (fd < 0)
        return 0;
    ::close(fd);
    return length + 1 + leaf.size();
}

// Removes an entry and everything below it, however deep, relative to a folder handle.
inline void RemoveTreeAt(int dir, const char* name)
{
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(dir, name, 0);
        return;
    }
    if (DIR* d = ::fdopendir(fd)) {
        while (const dirent* e = ::readdir(d)) {
            const QByteArray child(e->d_name);
            if (child == "." || child == "..")
                continue;
            RemoveTreeAt(::dirfd(d), child.constData());
        }
        ::closedir(d);
    } else {
        ::close(fd);
    }
    ::unlinkat(dir, name, AT_REMOVEDIR);
}

inline void RemoveTree(const QString& folder, const QByteArray& name)
{
    const int dir = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    RemoveTreeAt(dir, name.constData());
    ::close(dir);
}

// Every entry below a folder, however deep and whatever its kind, with the bytes of each
// regular file: "path kind digest" lines, sorted. Only regular files are opened (a FIFO would
// block), links are not followed.
inline void InventoryAt(int dir, const QByteArray& prefix, QStringList& lines)
{
    DIR* d = ::fdopendir(::dup(dir));
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray relative = prefix.isEmpty() ? name : prefix + '/' + name;
        struct stat st {};
        if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            lines << QString::fromLatin1(relative.toHex()) + QStringLiteral(" vanished");
            continue;
        }
        QString line = QString::fromLatin1(relative.toHex());
        if (S_ISDIR(st.st_mode)) {
            lines << line + QStringLiteral(" folder");
            const int sub = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                InventoryAt(sub, relative, lines);
                ::close(sub);
            }
        } else if (S_ISREG(st.st_mode)) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            const int fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                char buffer[65536];
                ssize_t n;
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                    hash.addData(QByteArrayView(buffer, n));
                ::close(fd);
            }
            lines << line + QStringLiteral(" file ") + QString::fromLatin1(hash.result().toHex());
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlinkat(dir, name.constData(), target, sizeof target);
            lines << line + QStringLiteral(" link ") + QString::fromLatin1(QByteArray(target, n > 0 ? n : 0).toHex());
        } else {
            lines << line + QStringLiteral(" other");
        }
    }
    ::closedir(d);
}

inline QStringList Inventory(const QString& folder)
{
    QStringList lines;
    const int dir = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return {QStringLiteral("unreadable")};
    InventoryAt(dir, {}, lines);
    ::close(dir);
    lines.sort();
    return lines;
}

// Watches a FIFO for readers while it lives: a reader that opened it (and would wait for a
// writer for ever) is found, counted and released with an end of file.
class FifoWatch {
public:
    explicit FifoWatch(const QString& path) : path_(Native(path))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ++readers_;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FifoWatch()
    {
        stop_ = true;
        thread_.join();
    }
    int Readers() const { return readers_; }

private:
    QByteArray path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> readers_{0};
    std::thread thread_;
};

} // namespace faults
