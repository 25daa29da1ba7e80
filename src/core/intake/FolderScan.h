#pragma once

#include "core/fs/NarrowFs.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace quillfern {

class Dialogs;
class FileList;
class Trap;

// Deeper paths are neither opened nor descended into; this also ends a scan caught in a link loop.
inline constexpr int MaxScanPathLength = 260;

// Hidden and writable: dot-files that are not read-only stay out of folder scans.
inline constexpr int SkippedFileAttributes = Attr::Hidden | Attr::Archive;

// An entry a scan left out, and why (words that follow "skipped because").
struct ScanSkip {
    QString path;
    QString reason;
};

// The sentence the window shows once after a scan that skipped something; empty when nothing was.
QString ScanSkipsMessage(const std::vector<ScanSkip>& skipped);

// The files that a scan's collection of folders found, so that each folder is read once: the
// collection lists a folder's files and sub-folders together, and the files are taken from here
// when they are appended. A folder without a listing here is listed when its files are wanted.
class FolderListings {
public:
    explicit FolderListings(QString pattern) : pattern_(std::move(pattern)) {}
    const QString& Pattern() const { return pattern_; }
    void Keep(const QString& folder, NarrowFs::ScanListing& listing);
    // The files kept for a folder (path ending with the separator), handed over once; false
    // when none are kept or the folder has changed since it was read.
    bool Take(const QString& folder, NarrowFs::NameList& files);
    bool Take(const QString& folder, QStringList& files);

    // What the scan left out, in the order met.
    void NoteSkip(QString path, QString reason) { skipped_.push_back({std::move(path), std::move(reason)}); }
    const std::vector<ScanSkip>& Skipped() const { return skipped_; }

private:
    struct Kept {
        NarrowFs::NameList files;
        QByteArray stamp;
    };
    QString pattern_;
    QHash<QString, Kept> files_;
    std::vector<ScanSkip> skipped_;
};

// Appends to `folders` every qualifying sub-folder below them, breadth first (each path ends
// with the separator), once each, and drops folders that cannot be read. A link to a folder met
// inside the tree is not followed (a given folder may itself be a link), and no folder of a
// pseudo file system (/proc, /sys) is entered. Yields to the event loop once per
// folder opened, once per sub-folder enumerated and once per folder of the second pass. Its own
// failures show the error box from `location`.
// With `listings`, each folder's files matching its pattern are kept there, and what the scan
// left out (unreadable folders, names no narrow path can carry, levels past the length limit,
// pseudo file systems) is noted there.
void CollectSubFolders(QStringList& folders, bool recursive, Dialogs& dialogs, const QString& location,
    FolderListings* listings = nullptr);

// The extension the listing pattern uses for an answer: one leading "*" (before a dot) and one
// leading "." are dropped, so "*.txt" and ".txt" mean txt; the stored answer stays as typed.
QString ExtensionOfAnswer(const QString& answer);
// The listing patterns of an answer that may name several extensions ("jpg;jpeg;cr2", also with
// commas or blanks): "*.ext" for each, in the order typed, once each whatever their case; a "*"
// among them means every file. An answer with no extension in it keeps the one-extension rule.
QStringList PatternsOfAnswer(const QString& answer);

// The names of the files in a folder matching a wildcard pattern, in the file system's order.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);

// The one rule for which file of a scanned folder is listed: no name starting with '~', an
// existing file that can be opened, and no writable dot-file. Throws when the attribute query
// fails (the file may have gone since it was listed).
bool IsListableFile(NarrowFs& fs, const QString& path, const QString& name);
// The same rule, with the open-existing test already answered for this path in this pass.
bool IsListableFile(NarrowFs& fs, const QString& path, QStringView name, bool opensAsFile);

// What a scan does with a file whose attributes could not be read.
enum class WhenUnsure { Take, Skip };

// Rows a scan found, kept compactly until they are handed on: each row is its folder (stored once
// for the rows of one folder) and the rest of its path, in one buffer, so a row costs no
// allocation of its own.
class FoundRows {
public:
    void Add(QStringView head, QStringView tail);
    void Add(const QString& path) { Add(QStringView(), path); }
    int Count() const { return int(rows_.size()); }
    // The rows added since this was made, those cleared away included.
    qsizetype Added() const { return added_; }
    QStringView Head(int row) const { return Text(rows_[std::size_t(row)].head); }
    QStringView Tail(int row) const { return Text(rows_[std::size_t(row)].tail); }
    void Clear();

private:
    struct Part {
        quint32 at = 0;
        quint32 length = 0;
    };
    struct Row {
        Part head;
        Part tail;
    };
    QStringView Text(Part p) const { return QStringView(text_.data() + p.at, qsizetype(p.length)); }
    Part Store(QStringView text);

    std::vector<char16_t> text_;
    std::vector<Row> rows_;
    Part lastHead_;
    qsizetype added_ = 0;
};

// Appends the listable files of each folder (paths ending with the separator, as
// CollectSubFolders gives them) that match the pattern, under the trap's steps 118 to 128. The
// files of a folder that `listings` holds are taken from there (the pattern must be the same).
void AddFolderFiles(const QStringList& folders, const QString& pattern, FileList& files, NarrowFs& fs, Trap& trap,
    WhenUnsure unsure, FolderListings* listings = nullptr);
// The same, the rows appended to `rows` as the list would take them.
void AddFolderFiles(const QStringList& folders, const QString& pattern, FoundRows& rows, NarrowFs& fs, Trap& trap,
    WhenUnsure unsure, FolderListings* listings = nullptr);

} // namespace quillfern
