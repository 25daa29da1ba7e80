#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// The calls by which the journal reaches the disk: its own files (opened without following a
// link, appended to, synced, locked) and the folders whose half-made renames it repairs.
// Paths are host bytes; errors are errno values.
namespace quillfern::journalfiles {

// What a look at a name tells the journal.
struct Facts {
    quint64 dev = 0, ino = 0, nlink = 0;
    qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
    bool regular = false;
};

// lstat: the name itself, a link not followed. False when it cannot be looked at.
bool LookAt(const QByteArray& path, Facts* facts);
// stat: through a link.
bool LookThrough(const QByteArray& path, Facts* facts);
// A folder held open to look at many of its names without walking its path each time; -1 when
// it cannot be opened. Closed with Close.
int OpenFolder(const QByteArray& path);
// lstat of `name` in a folder held open.
bool LookAtIn(int folder, const char* name, Facts* facts);

// Opens an existing journal without following a link and without waiting on what is no regular
// file (a FIFO, a device). -1 when it cannot be opened; `refused` then tells whether that is
// because the name holds no regular file of at most `maxBytes` (a link, a FIFO, a huge file).
int OpenExisting(const QByteArray& path, bool forAppend, qint64 maxBytes, bool* refused);
// Creates a new journal, never one that exists. -1 with `err` set when it cannot.
int CreateNew(const QByteArray& path, int* err);
// An exclusive lock that does not wait: false while another holds it.
bool TryLock(int fd);
bool Truncate(int fd, qint64 size);
// Writes all of `data`; false with `err` set when it cannot.
bool AppendAll(int fd, const QByteArray& data, int* err);
// 0 or the errno of the data sync.
int SyncData(int fd);
void Close(int fd);

// mkdir -p that reports the errno of the step that failed (0: the folder is there).
int MakeFolders(const QByteArray& path);
// Makes the names in a folder durable (a new file's name must survive a crash too).
void SyncFolder(const QByteArray& folder);
// Opens and closes a folder: whether it answers at all.
void TouchFolder(const QByteArray& folder);
// The names in a folder; `readable` false when it cannot be listed.
QSet<QByteArray> NamesIn(const QByteArray& folder, bool* readable);
// The names in `folder` that match `pattern`, of anything but folders.
QStringList Matching(const QString& folder, const QString& pattern);

// rename(2): replaces what `to` names.
bool Move(const QByteArray& from, const QByteArray& to);
// unlink(2).
bool Remove(const QByteArray& path);

// The process that writes a journal, and whether one of that id still exists (a process of
// another user counts).
qint64 ThisProcess();
bool ProcessExists(qint64 pid);

} // namespace quillfern::journalfiles
