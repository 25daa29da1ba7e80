#include "core/journal/RenameJournal.h"

#include "core/fs/JournalFiles.h"
#include "core/fs/NarrowFs.h"
#include "core/journal/ChangeAbout.h"
#include "core/journal/JournalReader.h"
#include "core/journal/RecordFormat.h"

#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>

namespace quillfern::journal {

namespace {

constexpr int kFirstBatch = 4096;
constexpr int kLargestBatch = 16384;

PlatformError JournalError(int err)
{
    return PlatformError::FromErrno(err);
}

QByteArrayView FolderPart(const QByteArray& tidy, qsizetype nameAt)
{
    if (nameAt == 0)
        return ".";
    if (nameAt == 1)
        return "/";
    return QByteArrayView(tidy.constData(), nameAt - 1);
}

} // namespace

struct Recorder::Impl {
    NarrowFs& fs;
    ChangeKind kind;
    quint64 inverts;
    EntryAt entryAt;
    int fd = -1;
    quint64 number = 0;
    quint64 salt = 0;
    bool failed = false; // the journal could not be written: rename without it
    std::optional<PlatformError> unreported; // why, until the caller takes it
    QByteArray buffer;
    QHash<QByteArray, quint64> folderIds;
    QHash<QByteArray, FolderTraits> traits;
    int count = 0;
    int intendedUpTo = 0; // entries 1..intendedUpTo have their intent on disk
    int batch = kFirstBatch;
    quint64 done = 0;
    // What an undo of this change will find in it, summed up as the outcomes are written.
    quint64 renamed = 0;
    QByteArray renamedIn;
    bool ended = false;
    bool folderSynced = false;
    // What each entry's intent said, small: a digest of its two paths (to tell when the list
    // changed under it) and whether its middle name was written.
    struct Intended {
        size_t digest = 0;
        size_t asIntended = 0; // 0: its outcome is written in full
        bool throughTemporary = false;
    };
    std::vector<Intended> intents; // by index - 1
    // The folder of the last entry, whose id and traits the next entry most likely shares.
    QByteArray lastFolder;
    quint64 lastFolderId = 0;
    FolderTraits lastTraits;

    static size_t Digest(const QString& from, const QString& to)
    {
        return qHashMulti(0x51f3a7u, from, to);
    }

    TemporaryText TemporaryName(int index) const { return TemporaryNameOf(salt, quint64(index)); }
    bool ThroughTemporary(int index) const
    {
        return !failed && index >= 1 && index <= count && intents[size_t(index - 1)].throughTemporary;
    }
    void IntendBefore(int index, const QString& from, const QString& to);

    // What an outcome says when the entry was renamed exactly as its intent said: then its
    // record need not repeat the names and the identity.
    static size_t AsIntended(QByteArrayView folder, QByteArrayView from, QByteArrayView to, quint64 dev, quint64 ino,
        qint64 size, qint64 mtimeNs)
    {
        return qHashMulti(0x7e11a5u, folder, from, to, dev, ino, size, mtimeNs);
    }

    // The renames of one change are one batch of the file interface.
    std::optional<NarrowFs::Batch> fsBatch;
    Recorder::ExpectedAt expectedAt;

    Impl(NarrowFs& f, ChangeKind k, quint64 inv, EntryAt at) : fs(f), kind(k), inverts(inv), entryAt(std::move(at)) {}

    quint64 FolderId(QByteArrayView folder)
    {
        if (lastFolderId != 0 && folder == lastFolder)
            return lastFolderId;
        const QByteArray key = folder.toByteArray();
        auto it = folderIds.constFind(key);
        quint64 id;
        if (it != folderIds.cend()) {
            id = *it;
        } else {
            id = quint64(folderIds.size()) + 1;
            folderIds.insert(key, id);
            PutFolder(buffer, id, folder);
        }
        auto t = traits.constFind(key);
        if (t == traits.cend())
            t = traits.insert(key, fs.Traits(key));
        lastFolder = key;
        lastFolderId = id;
        lastTraits = *t;
        return id;
    }

    void Flush(bool sync = true)
    {
        if (failed || fd < 0)
            return;
        int err = 0;
        if (journalfiles::AppendAll(fd, buffer, &err) && sync)
            err = journalfiles::SyncData(fd);
        if (err != 0) {
            Abandon();
            throw JournalError(err);
        }
        buffer.resize(0); // its storage serves the next batch
        if (sync && !folderSynced) {
            // The new file's name must survive too.
            journalfiles::SyncFolder(FolderBytes());
            folderSynced = true;
        }
    }

    void Abandon()
    {
        failed = true;
        buffer.clear();
        WaitForSync();
        if (fd >= 0)
            journalfiles::Close(fd);
        fd = -1;
    }

    // Writes the intents of the next batch, so that each is on disk before its rename.
    // The sync of the batch written ahead, running while the batch before it is renamed.
    std::future<int> aheadSync;
    int aheadUpTo = 0;
    int syncedUpTo = 0;

    // 0 or the errno of the sync in flight; none is in flight afterwards.
    int WaitForSync()
    {
        if (!aheadSync.valid())
            return 0;
        const int err = aheadSync.get();
        if (err == 0)
            syncedUpTo = std::max(syncedUpTo, aheadUpTo);
        return err;
    }

    // The folder the intents look into, held open for one batch: a name is looked at there
    // without walking its whole path again. It is opened for the second name in a row there, so
    // that a list going round many folders does not open one for every name.
    QByteArray lookFolder;
    int lookFd = -1;
    QByteArray lastLooked;

    bool LookAt(QByteArrayView folder, const QByteArray& path, qsizetype nameAt, journalfiles::Facts* st)
    {
        if (lookFd < 0 || folder != QByteArrayView(lookFolder)) {
            if (folder != QByteArrayView(lastLooked)) {
                lastLooked = folder.toByteArray();
                return journalfiles::LookAt(path, st);
            }
            EndLooks();
            lookFolder = lastLooked;
            lookFd = journalfiles::OpenFolder(lookFolder);
        }
        if (lookFd >= 0)
            return journalfiles::LookAtIn(lookFd, path.constData() + nameAt, st);
        return journalfiles::LookAt(path, st);
    }

    void EndLooks()
    {
        if (lookFd >= 0)
            journalfiles::Close(lookFd);
        lookFd = -1;
        lookFolder.clear();
    }

    void WriteBatch(int index)
    {
        const int last = std::min(count, std::max(index, intendedUpTo + batch));
        batch = std::min(batch * 2, kLargestBatch);
        // Intents and the outcomes that travel with them.
        buffer.reserve(buffer.size() + qsizetype(last - intendedUpTo) * 112);
        for (int i = intendedUpTo + 1; i <= last; ++i) {
            QString from, to;
            if (!entryAt || !entryAt(i, &from, &to))
                continue;
            Intend(i, from, to);
        }
        EndLooks();
        intendedUpTo = last;
    }

    // Makes the intent of entry `index` durable before its rename. The next batch is written and
    // synced ahead, so that its sync overlaps the renames of this one.
    void IntendThrough(int index)
    {
        if (index <= syncedUpTo)
            return;
        if (const int err = WaitForSync(); err != 0) {
            Abandon();
            throw JournalError(err);
        }
        if (index > syncedUpTo) {
            WriteBatch(index);
            Flush();
            syncedUpTo = intendedUpTo;
        }
        if (intendedUpTo < count) {
            WriteBatch(intendedUpTo + 1);
            Flush(false);
            const int file = fd;
            aheadUpTo = intendedUpTo;
            aheadSync = std::async(std::launch::async, [file] { return journalfiles::SyncData(file); });
        }
    }

    void Intend(int index, const QString& from, const QString& to)
    {
        Intended& slot = intents[size_t(index - 1)];
        slot.digest = Digest(from, to);
        const QByteArray fromBytes = Path(from).Host();
        const QByteArray toBytes = Path(to).Host();
        const qsizetype fromAt = fromBytes.lastIndexOf('/') + 1;
        const qsizetype toAt = toBytes.lastIndexOf('/') + 1;
        const QByteArrayView oldName(fromBytes.constData() + fromAt, fromBytes.size() - fromAt);
        const QByteArrayView newName(toBytes.constData() + toAt, toBytes.size() - toAt);
        const quint64 folderId = FolderId(FolderPart(fromBytes, fromAt));
        // Any case-only change may go through a temporary name (a case-folding folder shows only
        // when tried), so each gets one of its own, known before the rename.
        slot.throughTemporary = CaseOnly(oldName, newName);
        // The file's identity, so that a repair adopts a new name only for this very file. Where
        // the rename accepts one file only, that is the file; its count of names matters only to
        // a move by link and unlink, which then looks.
        journalfiles::Facts st;
        RenameNote::Expected expected;
        bool known;
        if (expectedAt && !lastTraits.mayLinkAndUnlink && expectedAt(index, &expected)) {
            known = true;
            st = {};
            st.dev = expected.dev;
            st.ino = expected.ino;
            st.nlink = 1;
            st.size = expected.size;
            st.mtimeNs = expected.mtimeNs;
        } else {
            known = LookAt(FolderPart(fromBytes, fromAt), fromBytes, fromAt, &st);
            if (!known)
                st = {};
        }
        IntentFacts facts;
        facts.seq = quint64(index);
        facts.folderId = folderId;
        facts.oldName = oldName;
        facts.newName = newName;
        facts.throughTemporary = slot.throughTemporary;
        facts.mayLinkAndUnlink = lastTraits.mayLinkAndUnlink;
        facts.known = known;
        if (known) {
            facts.dev = st.dev;
            facts.ino = st.ino;
            facts.nlink = st.nlink;
            facts.size = st.size;
            facts.mtimeNs = st.mtimeNs;
            slot.asIntended = AsIntended(FolderPart(fromBytes, fromAt), oldName, newName, st.dev, st.ino, st.size, st.mtimeNs);
            slot.asIntended += slot.asIntended == 0;
        } else {
            slot.asIntended = 0;
        }
        PutIntent(buffer, facts);
    }

    ~Impl()
    {
        WaitForSync();
        EndLooks();
    }

    void Outcome(int index, const RenameNote* note)
    {
        if (failed || fd < 0)
            return;
        if (!note || note->folder.isEmpty()) {
            PutNotDone(buffer, quint64(index));
            return;
        }
        ++done;
        if (note->fromName != note->toName && renamed++ == 0)
            renamedIn = note->folder;
        else if (note->fromName != note->toName)
            ShortenToCommon(renamedIn, note->folder);
        if (index >= 1 && index <= count && intents[size_t(index - 1)].asIntended != 0
            && intents[size_t(index - 1)].asIntended
               == AsIntended(note->folder, note->fromName, note->toName, note->dev, note->ino, note->size, note->mtimeNs)) {
            PutDoneAsIntended(buffer, quint64(index), note->stableIds);
            return;
        }
        const quint64 folderId = FolderId(note->folder);
        PutDone(buffer, quint64(index), folderId, note->fromName, note->toName,
            {note->dev, note->ino, note->size, note->mtimeNs, note->stableIds});
    }

    void Open(int entries)
    {
        fsBatch.emplace(fs, entries);
        count = std::max(0, entries);
        intents.assign(size_t(count), {});
        salt = QRandomGenerator::global()->generate64() & 0x0FFFFFFFFFFFFFFFULL;
        const QByteArray folder = FolderBytes();
        if (const int err = journalfiles::MakeFolders(folder); err != 0) {
            failed = true;
            throw JournalError(err);
        }
        const auto files = Files();
        number = files.empty() ? 1 : files.back().first + 1;
        int err = 0;
        for (int attempt = 0; attempt < 100; ++attempt, ++number) {
            const QByteArray path = QFile::encodeName(Folder() + u'/' + FileName(number));
            fd = journalfiles::CreateNew(path, &err);
            if (fd >= 0 || err != EEXIST)
                break;
        }
        if (fd < 0) {
            failed = true;
            throw JournalError(err);
        }
        // Held while the change runs, so a start-up elsewhere does not take it for a crash.
        journalfiles::TryLock(fd);
        PutHeader(buffer, number, kind, inverts);
        PutSalt(buffer, salt);
        NoteOpened(number, kind, inverts);
        // Synced with the first batch of intents, before the first rename.
        Flush(false);
    }
};

Recorder::Recorder(NarrowFs& fs, ChangeKind kind, quint64 inverts, EntryAt entryAt)
    : impl_(new Impl(fs, kind, inverts, std::move(entryAt)))
{
}

void Recorder::ExpectFrom(ExpectedAt at)
{
    impl_->expectedAt = std::move(at);
}

Recorder::~Recorder()
{
    impl_->WaitForSync();
    if (impl_->fd >= 0) {
        // Left without Finish (a failure above): what is buffered still belongs on disk.
        int err = 0;
        journalfiles::AppendAll(impl_->fd, impl_->buffer, &err);
        journalfiles::Close(impl_->fd);
    }
    delete impl_;
}

quint64 Recorder::number() const
{
    return impl_->failed ? 0 : impl_->number;
}

void Recorder::Open(int count)
{
    impl_->Open(count);
}

// The entry's intent on disk before its rename; a failure to write it waits for
// TakeJournalFailure.
void Recorder::Impl::IntendBefore(int index, const QString& from, const QString& to)
{
    if (failed || index < 1 || index > count)
        return;
    try {
        IntendThrough(index);
        const Intended& slot = intents[size_t(index - 1)];
        if (!failed && slot.digest != Digest(from, to)) {
            // The entry changed since its intent was written: write it again first.
            Intend(index, from, to);
            EndLooks();
            Flush();
        }
    } catch (const PlatformError& e) {
        unreported = e;
    }
}

bool Recorder::Rename(int index, const QString& from, const QString& to, const RenameNote* expect)
{
    Impl& d = *impl_;
    d.IntendBefore(index, from, to);
    RenameNote note;
    if (expect)
        note.expect = expect->expect;
    // The rename reads the middle name only during the call, so it may point at this frame.
    TemporaryText temporary;
    if (d.ThroughTemporary(index)) {
        temporary = d.TemporaryName(index);
        note.temporaryName = QByteArray::fromRawData(temporary.text, temporary.size);
    }
    try {
        d.fs.Rename(from, to, &note);
    } catch (...) {
        d.Outcome(index, nullptr);
        throw;
    }
    d.Outcome(index, &note);
    return !note.folder.isEmpty();
}

void Recorder::Prepare(int index, const QString& from, const QString& to, RenameNote* note)
{
    Impl& d = *impl_;
    d.IntendBefore(index, from, to);
    if (d.ThroughTemporary(index)) {
        const TemporaryText temporary = d.TemporaryName(index);
        note->temporaryName = QByteArray(temporary.text, temporary.size);
    }
}

void Recorder::Outcome(int index, const RenameNote* note)
{
    impl_->Outcome(index, note);
}

std::optional<Recorder::Renamed> Recorder::WhatItRenamed() const
{
    if (!impl_->ended)
        return std::nullopt;
    return Renamed{impl_->number, impl_->renamed, impl_->renamedIn};
}

std::optional<PlatformError> Recorder::TakeJournalFailure()
{
    return std::exchange(impl_->unreported, std::nullopt);
}

void Recorder::Skip(int index)
{
    impl_->Outcome(index, nullptr);
}

void Recorder::Finish(quint64 notReached, quint64 failed)
{
    Impl& d = *impl_;
    d.fsBatch.reset();
    d.WaitForSync();
    if (d.failed || d.fd < 0)
        return;
    // Not synced: a crash that loses the end (or the last outcomes) leaves a change whose files
    // the next start looks at, which finds them as they are.
    if (notReached > 0 || failed > 0)
        d.buffer.append(LeftRecord(notReached, failed));
    d.buffer.append(EndRecord(d.done));
    d.Flush(false);
    journalfiles::Close(d.fd);
    d.fd = -1;
    if (d.kind == ChangeKind::Run && d.done == 0) {
        // Nothing to undo: kept, it would push a real change out of those kept.
        journalfiles::Remove(QFile::encodeName(Folder() + u'/' + FileName(d.number)));
        return;
    }
    d.ended = true;
    // Older journals beyond the bound go, oldest first; this one always stays. The window's
    // changes and the command line's are counted apart, so that neither pushes out the other's.
    const auto files = Files();
    qint64 total = 0;
    int kept[2] = {0, 0};
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        journalfiles::Facts facts;
        const qint64 size = journalfiles::LookThrough(QFile::encodeName(it->second), &facts) ? facts.size : 0;
        int& keptOfSource = kept[SourceOf(it->first) == Source::CommandLine ? 1 : 0];
        if (it->first == d.number || (keptOfSource < kKeptChanges && total + size <= kKeptBytes)) {
            total += size;
            ++keptOfSource;
            continue;
        }
        // A change that never ended keeps its journal until it is repaired.
        if (EndsWithEnd(it->second) || !Read(it->second)) {
            journalfiles::Remove(QFile::encodeName(it->second));
            ForgetAbout(it->first);
        }
    }
}

} // namespace quillfern::journal
