#pragma once

#include "support/Doubles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/types.h>
#include <memory>

// A temporary folder with helpers to lay out real files.
class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    // Full path of a relative path inside the folder.
    QString operator()(const QString& relative) const { return path() + u'/' + relative; }
    // Writes a file (creating its folders); returns its full path.
    QString write(const QString& relative, const QByteArray& contents = "x");
    QString mkdir(const QString& relative);

private:
    QTemporaryDir dir_;
};

// The names (relative paths, as on disk) of every file below a folder, sorted.
QStringList FileNamesBelow(const QString& folder);
// A digest of the contents of every file below a folder, independent of the names: renaming
// keeps it, losing or changing any file's bytes does not.
QByteArray ContentDigest(const QString& folder);

// Points the real settings store at a temporary folder for the life of the object.
class TempSettings {
public:
    TempSettings();
    ~TempSettings();
    QString iniPath() const; // the file the store writes
    QString folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// The list sorted, for comparing sets of paths.
QStringList Sorted(QStringList list);
// Sets a path's permission bits; the test fails when that fails.
void Chmod(const QString& path, mode_t mode);
// The host's own description of an errno value, as a failure reports it.
QString HostText(int err);

// Paths "/data/item 1.txt" .. "/data/item n.txt" (or another stem with %1), for list tests.
QStringList Numbered(int n, const QString& stem = QStringLiteral("/data/item %1.txt"));
// The error number a list operation fails with (0 when it does not fail); an index error must
// also say so.
int IndexErrorOf(const std::function<void()>& action);

// Points the per-user data folder (XDG_DATA_HOME) at a temporary folder for the life of the object.
class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// The folder the built program and its resources live in (the build tree's bin folder).
QString BuiltProgramFolder();

// fork(), once the process's other threads (a worker, a repair, a sync, all short-lived) have
// ended: fork copies only the calling thread, so a lock another thread holds at that moment
// (the sanitizers' allocator, while a finished thread hands its memory back) would stay held in
// the child for ever. Waits at most ten seconds for them.
pid_t ForkWhenAlone();

// Runs `body` in a child process without root's privileges (as nobody); returns its exit code,
// or -1 when privileges cannot be dropped (the test should then skip).
int RunUnprivileged(const std::function<int()>& body);
// True when the process runs as root (so permission tests need a child without privileges).
bool RunningAsRoot();
