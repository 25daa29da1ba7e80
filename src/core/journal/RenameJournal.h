#pragma once

#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quillfern {

class NarrowFs;
struct RenameNote;

// The record of every change of names this program makes, kept in the user's data folder so
// that a crash can be repaired, stale paths followed after a restart, and a change undone.
//
// One file per change ("change-<number>.qfj"): a header, then for each entry its intent
// (written and synced before the rename) and its outcome. Every record carries its length and a
// checksum; a record cut short by a crash ends the file as if it were not there.
namespace journal {

enum class ChangeKind : quint8 { Run = 0, Undo = 1, Redo = 2 };

struct Entry {
    enum class State : quint8 { Pending, Done, NotDone };
    quint64 seq = 0;
    // The intent: names as the list gave them, in the folder as the list names it.
    QByteArray folder;
    QByteArray OldName() const { return Name(kOld); }
    QByteArray NewName() const { return Name(kNew); }
    QByteArray TemporaryName() const { return Name(kTemporary); } // the middle name of a case-only change, chosen before the rename
    quint64 dev = 0, ino = 0, nlink = 0; // of the old name before the rename (0: not looked at)
    qint64 intentSize = -1, intentMtimeNs = -1; // likewise (-1: not recorded)
    // The outcome.
    QByteArray doneFolder; // the folder on disk
    QByteArray FromName() const { return Name(kFrom); } // the name on disk before
    QByteArray ToName() const { return Name(kTo); }     // and after
    quint64 doneDev = 0, doneIno = 0;
    qint64 size = 0, mtimeNs = 0;
    // The flags last, side by side: an entry per file is read for an undo.
    State state = State::Pending;
    bool mayLinkAndUnlink = false; // of the intent
    bool stableIds = true;

    // The same names without a copy, valid while the entry is neither changed nor gone: a change
    // is read and checked whole, an entry at a time.
    QByteArrayView OldNameView() const { return View(kOld); }
    QByteArrayView NewNameView() const { return View(kNew); }
    QByteArrayView TemporaryNameView() const { return View(kTemporary); }
    QByteArrayView FromNameView() const { return View(kFrom); }
    QByteArrayView ToNameView() const { return View(kTo); }

    // The outcome changed the name on disk.
    bool NameChanged() const { return View(kFrom) != View(kTo); }

    void SetIntentNames(QByteArrayView oldName, QByteArrayView newName, QByteArrayView temporaryName);
    void SetDoneNames(QByteArrayView fromName, QByteArrayView toName);
    // The outcome's names are the intent's.
    void DoneAsIntended();

private:
    // A change holds an entry per file, so the five names share one buffer (the folders are
    // shared with every entry of the folder); the outcome's names point at the intent's when
    // they are the same.
    enum Part { kOld, kNew, kTemporary, kFrom, kTo, kParts };
    struct Span {
        quint32 at = 0;
        quint32 size = 0;
    };
    QByteArray Name(Part part) const { return names_.sliced(spans_[part].at, spans_[part].size); }
    QByteArrayView View(Part part) const { return QByteArrayView(names_).sliced(spans_[part].at, spans_[part].size); }
    void Lay(const QByteArrayView (&parts)[kParts]);
    QByteArray names_;
    Span spans_[kParts];
};

struct Change {
    QString file;
    quint64 number = 0;
    qint64 startedMs = 0;
    ChangeKind kind = ChangeKind::Run;
    quint64 inverts = 0; // the change an undo or redo turns back
    bool finished = false;
    // Of an undo or redo: the entries it did not turn back, because it was stopped before them
    // or because they failed.
    quint64 notReached = 0;
    quint64 failed = 0;
    std::vector<Entry> entries; // by sequence number
    qint64 bytes = 0;
    qint64 wholeBytes = 0; // up to the end of the last whole record
};

// The journal folder: the application data location followed by "/Journal".
QString Folder();

// Reads one journal file; a torn or damaged tail is ignored. Nullopt when it has no header.
// A file that is no journal this program could have written (a link, not a regular file, too
// large, a name that is not one path component, a temporary name not of the program's own form,
// a rename that changes more than case) is set aside under another name, never obeyed; the next
// RepairUnfinished tells of it.
std::optional<Change> Read(const QString& file);
// Every journal in the folder, oldest first.
std::vector<Change> ReadAll();

// The journals kept: the last 10 changes of the window and the last 10 of the command line, or
// fewer when they pass 50 MB, oldest dropped first.
inline constexpr int kKeptChanges = 10;
inline constexpr qint64 kKeptBytes = 50LL << 20;

// Renames a list of entries through the narrow file interface, journalled. Intents are written
// ahead in batches, each synced before the first rename of its batch, so a crash loses no
// intent of a rename that may have begun; outcomes travel with the next batch. When the journal
// cannot be written, the renames still go on, unjournalled, and the failure is thrown once.
class Recorder {
public:
    // The entry at a 1-based index: its current and new path, or false when it cannot be read.
    using EntryAt = std::function<bool(int index, QString* from, QString* to)>;

    Recorder(NarrowFs& fs, ChangeKind kind, quint64 inverts, EntryAt entryAt);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Where the source knows the one file an entry's rename will accept (an undo's entry with a
    // stable identity, see RenameNote::Expected), its intent records that file without looking
    // at the disk: the rename refuses any other. False from `at`: the intent looks.
    using ExpectedAt = std::function<bool(int index, RenameNote::Expected* expected)>;
    void ExpectFrom(ExpectedAt at);

    // Starts the journal of a change of `count` entries. Throws PlatformError when it cannot be
    // written; the recorder then renames without it.
    void Open(int count);
    // Renames entry `index`; throws what the rename throws. A failure to write the journal does
    // not make the entry fail (its rename is made or refused all the same): it waits for
    // TakeJournalFailure.
    // With `expect`, the file must still be that one (see RenameNote::Expected).
    // False when the file already had the new name on disk: nothing was renamed.
    bool Rename(int index, const QString& from, const QString& to, const RenameNote* expect = nullptr);
    // Rename in two halves, for a rename made on another thread: Prepare makes the entry's intent
    // durable and gives the note the middle name it may take; Outcome records what the rename
    // told (null: not renamed). Both on the recorder's own thread.
    void Prepare(int index, const QString& from, const QString& to, RenameNote* note);
    void Outcome(int index, const RenameNote* note);
    // The failure that stopped the journal during Rename or Prepare, handed out once.
    std::optional<PlatformError> TakeJournalFailure();
    // An entry left alone: recorded as not done.
    void Skip(int index);
    // Ends the journal; throws when it cannot be written. An undo or redo tells what it left:
    // entries not reached (stopped) and entries that failed, so the next one can go on.
    // A run that renamed nothing leaves no journal: it is no change to undo.
    void Finish(quint64 notReached = 0, quint64 failed = 0);

    // The number of the change being written (0 when none).
    quint64 number() const;

    // What the change renamed, as its journal will be read: the entries whose name it changed and
    // the folder that holds them all. Only once Finish has ended the journal and kept it.
    struct Renamed {
        quint64 number = 0;
        quint64 files = 0;
        QByteArray folder;
    };
    std::optional<Renamed> WhatItRenamed() const;

private:
    struct Impl;
    Impl* impl_;
};

// Finishes or reverts what an interrupted change left behind (a file under a temporary name or
// under two names), in every journal whose change did not end and is not running. Returns one
// line per repair made; nothing when nothing needed repair.
QStringList RepairUnfinished(NarrowFs& fs);

// The repair waits this long for each folder to answer before it leaves that folder's files for
// a later repair (a dead network share would otherwise hold it for good), and says so in a line
// of its own. `opens` asks the folder; tests put a stand-in here (empty: the real one).
inline constexpr std::chrono::milliseconds kFolderWait{5000};
void SetFolderWait(std::chrono::milliseconds limit, std::function<bool(const QByteArray& folder)> opens = {});

// How many times a journal was read whole (tests: the undo check must not keep doing it).
int WholeReadsForTest();
// Those of them made on the calling thread (tests: the window's thread must not make them).
int WholeReadsOnThisThreadForTest();

// Teaches the file interface the renames of earlier sessions, so stale names follow them.
void TeachFileSystem(NarrowFs& fs);

// The message shown once after start-up when a repair was made.
QString RepairMessage(const QStringList& repairs);

// The change an undo (or redo) would turn back, if any. Told from the heads and ends of the
// journals alone.
std::optional<quint64> NextToUndo();
std::optional<quint64> NextToRedo();
// Whether the next undo turns back the run `number` alone, with nothing of it moved since and
// nothing to redo: its own journal's entries are then exactly what NextReversal reads.
bool NextUndoIsThatRunAlone(quint64 number);

// What the next undo (or redo) turns back: the change it inverts and, in the order they were
// made, the entries still in effect. An undo stopped part way leaves its change in effect with
// the entries it did not reach (or that failed); the next undo goes on with those. The changes of
// one run made one after another (a stopped undo and the one that went on; a run and the redo of
// its stopped undo) are turned back as one.
struct Reversible {
    quint64 inverts = 0;
    std::vector<Entry> entries;
};
std::optional<Reversible> NextReversal(ChangeKind undoOrRedo);

// What the journal folder holds, told from each journal's number and identity, size and times
// without reading one: equal states give the same next undo and redo.
QByteArray StateOfJournals();

} // namespace journal

} // namespace quillfern
