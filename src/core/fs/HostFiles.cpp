/*
 * Thin wrappers over POSIX calls for paths given as raw host bytes: listing a folder, stat-ing one
 * entry, telling pseudo file systems apart, measuring free room, copying a file into a new one and
 * reading a small file whole. Each reports failure through its return value (an errno, false, null
 * or an outcome) and does not throw. WrittenFile owns a descriptor: CopyToNewFile hands its new
 * file to the caller's list, who can later call StartWriteBack and then SyncData before the list
 * is destroyed and the descriptors closed.
 */
#include "core/fs/HostFiles.h"

#include "core/fs/PathBytes.h"

#include <cerrno>
#include <utility>

#include <linux/magic.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quillfern {

// When opendir fails, dir_ stays null, so IsOpen reports false and Next returns null at once.
FolderEntries::FolderEntries(const QByteArray& folder) : dir_(::opendir(folder.constData())) {}

FolderEntries::~FolderEntries()
{
    if (dir_)
        ::closedir(static_cast<DIR*>(dir_));
}

const char* FolderEntries::Next() noexcept
{
    if (!dir_)
        return nullptr;
    // readdir returns null both at the end and on a read error, so either one ends the listing in
    // the same way.
    while (const dirent* entry = ::readdir(static_cast<DIR*>(dir_))) {
        if (!IsDotOrDotDot(entry->d_name))
            return entry->d_name;
    }
    return nullptr;
}

int LookAtEntry(const QByteArray& path, EntryFacts* facts, bool followLinks) noexcept
{
    struct stat st;
    // The errno is read right after the failing call, before anything else can overwrite it.
    if ((followLinks ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st)) != 0)
        return errno;
    facts->dev = quint64(st.st_dev);
    facts->ino = quint64(st.st_ino);
    facts->size = qint64(st.st_size);
    // Whole seconds and nanoseconds merge into one count: 2 s and 500 ns give 2,000,000,500.
    facts->mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    facts->isLink = S_ISLNK(st.st_mode);
    facts->isFolder = S_ISDIR(st.st_mode);
    facts->isFile = S_ISREG(st.st_mode);
    return 0;
}

// File systems whose folders describe the running system rather than hold files: a walk through
// them never ends where the user meant (/proc/self/root leads back to the whole tree).
static bool IsPseudoFileSystemType(long type)
{
    switch (static_cast<unsigned long>(type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case NSFS_MAGIC:
    case BINFMTFS_MAGIC:
    case SELINUX_MAGIC:
    case EFIVARFS_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
        return true;
    default:
        return false;
    }
}

bool OnPseudoFileSystem(const QByteArray& path) noexcept
{
    struct statfs fs;
    return ::statfs(path.constData(), &fs) == 0 && IsPseudoFileSystemType(long(fs.f_type));
}

bool FreeRoomAt(const QByteArray& folder, FreeRoom* room) noexcept
{
    struct statvfs vfs;
    if (::statvfs(folder.constData(), &vfs) != 0)
        return false;
    // A file system that reports zero file entries in total does not count them, so it is never
    // called full: f_files 0 with f_favail 0 gives false.
    room->noFileLeft = vfs.f_files > 0 && vfs.f_favail == 0;
    // Blocks free to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
    // 4,096,000 bytes.
    room->bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

// The source is left holding -1, so only one of the two objects closes the descriptor.
WrittenFile::WrittenFile(WrittenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WrittenFile::~WrittenFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// An offset and length of 0 cover the whole file to its end; the call's result is not checked.
void WrittenFile::StartWriteBack() const noexcept
{
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool WrittenFile::SyncData() const noexcept
{
    return ::fdatasync(fd_) == 0;
}

bool CopyToNewFile(const QByteArray& from, const QByteArray& to, std::vector<WrittenFile>& written)
{
    // The source is wrapped only so that every return closes it; it never joins `written`.
    const WrittenFile in(::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (in.fd_ < 0 || ::fstat(in.fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // O_EXCL makes the open fail when `to` already exists. A failure after this point closes the
    // new file and leaves its partial bytes on disk.
    WrittenFile out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 07777) | S_IRUSR | S_IWUSR));
    if (out.fd_ < 0)
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // write may take fewer bytes than asked, so the remainder of the chunk is offered again
        // until all n bytes are written.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd_, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return false;
            done += w;
        }
    }
    // The mode asked for at creation passes through the umask; the owner must be able to rename.
    ::fchmod(out.fd_, (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
    written.push_back(std::move(out));
    return true;
}

namespace {

// Closes the descriptor on every return path of ReadWholeFile.
struct ClosesFd {
    int fd;
    ~ClosesFd() { ::close(fd); }
};

} // namespace

WholeFile ReadWholeFile(const QByteArray& path, qint64 limit)
{
    WholeFile file;
    // O_NONBLOCK keeps the open from waiting when a FIFO stands at the path.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.err = errno;
        return file;
    }
    const ClosesFd closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        file.err = errno;
        return file;
    }
    // A folder counts as a failure with EISDIR; every other non-regular type gets the
    // NoRegularFile outcome and leaves err at 0.
    if (S_ISDIR(st.st_mode)) {
        file.err = EISDIR;
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.outcome = WholeFile::Outcome::NoRegularFile;
        return file;
    }
    // The limit is checked against the size seen by fstat; growth after that point is never read,
    // since the loop stops at the buffer's size.
    if (st.st_size > limit) {
        file.outcome = WholeFile::Outcome::TooLarge;
        return file;
    }
    file.bytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < file.bytes.size()) {
        const ssize_t n = ::read(fd, file.bytes.data() + done, size_t(file.bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file.err = errno;
            file.bytes.clear();
            return file;
        }
        if (n == 0)
            break; // shrank while reading: what was there is what we have
        done += n;
    }
    // Trims the buffer to what arrived when the file shrank: a size of 100 with 60 bytes read
    // leaves 60.
    file.bytes.resize(done);
    file.outcome = WholeFile::Outcome::Read;
    return file;
}

} // namespace quillfern
