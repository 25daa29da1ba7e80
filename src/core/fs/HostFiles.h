#pragma once

#include <QByteArray>

#include <vector>

namespace quillfern {

// Plain host calls for the rest of the program, on paths in host bytes as they stand (no lookup
// without case, no narrow form): the one place besides NarrowFs where the program meets the disk.

// A folder's entries one by one, "." and ".." left out, in the order the host lists them.
class FolderEntries {
public:
    explicit FolderEntries(const QByteArray& folder);
    ~FolderEntries();
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;

    // False when the folder cannot be read (missing, no folder, no access).
    bool IsOpen() const noexcept { return dir_ != nullptr; }
    // The next name (zero-terminated), or null at the end; valid until the next call.
    const char* Next() noexcept;

private:
    void* dir_ = nullptr;
};

// What a look at one entry tells.
struct EntryFacts {
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    bool isLink = false;
    bool isFolder = false;
    bool isFile = false;
};

// Looks at `path` (the link itself, or with `followLinks` where it leads): 0 or the errno.
int LookAtEntry(const QByteArray& path, EntryFacts* facts, bool followLinks = false) noexcept;

// Whether `path` lies on a pseudo file system (/proc, /sys and the like), whose folders describe
// the running system rather than hold files; false when it cannot be told.
bool OnPseudoFileSystem(const QByteArray& path) noexcept;

// Room left on the file system holding `folder`; false when it cannot be told.
struct FreeRoom {
    unsigned long long bytes = 0;
    bool noFileLeft = false; // the file system has no file entries left to give
};
bool FreeRoomAt(const QByteArray& folder, FreeRoom* room) noexcept;

// A whole small file read in one go, opened without waiting on what is no regular file (a FIFO
// or a device in its place is refused, not waited on).
struct WholeFile {
    enum class Outcome { Read, Failed, NoRegularFile, TooLarge };
    Outcome outcome = Outcome::Failed;
    int err = 0; // when Failed: the errno (EISDIR for a folder)
    QByteArray bytes; // when Read: what the file held, less what it lost while being read
};
// Reads the regular file `path` of at most `limit` bytes.
WholeFile ReadWholeFile(const QByteArray& path, qint64 limit);

// A file this program wrote, held open until its bytes are on disk.
class WrittenFile {
public:
    explicit WrittenFile(int fd) noexcept : fd_(fd) {}
    WrittenFile(WrittenFile&& other) noexcept;
    WrittenFile& operator=(WrittenFile&&) = delete;
    ~WrittenFile();

    // Starts the write-back of its bytes without waiting for it.
    void StartWriteBack() const noexcept;
    // Waits until its bytes are on disk; false when they cannot be.
    bool SyncData() const noexcept;

private:
    friend bool CopyToNewFile(const QByteArray& from, const QByteArray& to, std::vector<WrittenFile>& written);
    int fd_ = -1;
};

// Copies one regular file's bytes into a new file `to` (never replacing one), with the source's
// mode plus the owner's read and write; the new file is added to `written` for the caller to
// sync. False on any failure.
bool CopyToNewFile(const QByteArray& from, const QByteArray& to, std::vector<WrittenFile>& written);

} // namespace quillfern
