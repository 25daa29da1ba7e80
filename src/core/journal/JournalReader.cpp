#include "core/journal/JournalReader.h"

#include "core/fs/JournalFiles.h"
#include "core/journal/RecordFormat.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace quillfern::journal {

void Entry::Lay(const QByteArrayView (&parts)[kParts])
{
    // An outcome's name is most often its intent's: it then takes no room of its own.
    Span spans[kParts];
    qsizetype total = 0;
    for (int p = 0; p < kParts; ++p)
        total += parts[p].size();
    QByteArray names;
    names.reserve(total);
    for (int p = 0; p < kParts; ++p) {
        int same = -1;
        for (int q = 0; q < p && same < 0; ++q)
            if (parts[q].size() == parts[p].size() && parts[q] == parts[p])
                same = q;
        if (same >= 0) {
            spans[p] = spans[same];
            continue;
        }
        spans[p] = Span{quint32(names.size()), quint32(parts[p].size())};
        names.append(parts[p]);
    }
    names.squeeze();
    names_ = std::move(names);
    std::copy(std::begin(spans), std::end(spans), std::begin(spans_));
}

void Entry::SetIntentNames(QByteArrayView oldName, QByteArrayView newName, QByteArrayView temporaryName)
{
    const QByteArray keep = names_; // the views below may point into it
    Lay({oldName, newName, temporaryName, View(kFrom), View(kTo)});
}

void Entry::SetDoneNames(QByteArrayView fromName, QByteArrayView toName)
{
    const QByteArray keep = names_;
    Lay({View(kOld), View(kNew), View(kTemporary), fromName, toName});
}

void Entry::DoneAsIntended()
{
    spans_[kFrom] = spans_[kOld];
    spans_[kTo] = spans_[kNew];
}

namespace {

std::mutex setAsideLock;
QStringList setAsideUntold; // what RepairUnfinished has still to tell
QSet<QString> setAsideTold;

std::atomic<int> wholeReads{0};
thread_local int wholeReadsHere = 0;

// A file in the journal folder that is no journal of ours is moved out of the way (under a name
// the folder's listing of journals does not take) and told of once.
void SetAside(const QString& file)
{
    const QString aside = file + QStringLiteral(".set-aside");
    const bool moved = journalfiles::Move(QFile::encodeName(file), QFile::encodeName(aside));
    std::lock_guard<std::mutex> guard(setAsideLock);
    // One that could not be moved is met again at every reading: told once.
    if (!moved && setAsideTold.contains(file))
        return;
    if (!moved)
        setAsideTold.insert(file);
    setAsideUntold << QStringLiteral("%1 is not a journal this program wrote: it was set aside as %2 and nothing in it was done")
                          .arg(QFileInfo(file).fileName(), QFileInfo(aside).fileName());
}

bool OneComponent(QByteArrayView name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\0') && name != "." && name != "..";
}

// ".~QF", one to sixteen lower-case hexadecimal digits, ".tmp": the form of every middle name.
bool OwnTemporaryName(QByteArrayView name)
{
    const qsizetype digits = name.size() - 8;
    if (digits < 1 || digits > 16 || !name.startsWith(".~QF") || !name.endsWith(".tmp"))
        return false;
    for (qsizetype i = 4; i < 4 + digits; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// What this program writes: names of one path component, its own middle names, and only
// changes of case.
bool Obeyable(const std::vector<Entry>& entries)
{
    for (const Entry& e : entries) {
        const QByteArrayView oldName = e.OldNameView(), newName = e.NewNameView(), temporaryName = e.TemporaryNameView();
        if ((!oldName.isEmpty() && !OneComponent(oldName)) || (!newName.isEmpty() && !OneComponent(newName)))
            return false;
        if (!temporaryName.isEmpty() && (!OwnTemporaryName(temporaryName) || !CaseOnly(oldName, newName)))
            return false;
        if (e.state != Entry::State::Done)
            continue;
        const QByteArrayView fromName = e.FromNameView(), toName = e.ToNameView();
        if (!OneComponent(fromName) || !OneComponent(toName) || (fromName != toName && !CaseOnly(fromName, toName)))
            return false;
    }
    return true;
}

// The records of one journal, read into its change in the order they were written.
class Parser {
public:
    Parser(Change& change, size_t intents) : change_(change)
    {
        // Exactly: an entry takes some 300 bytes in memory, so a vector grown by doubling would
        // waste up to half of a large change's.
        change_.entries.reserve(intents);
    }

    bool haveHeader = false;

    // False when the journal is of a version this program cannot read.
    bool Take(char type, Fields& r)
    {
        switch (type) {
        case Header:
            return TakeHeader(r);
        case FolderName: {
            const quint64 id = r.U64();
            const QByteArray name = r.Bytes();
            if (!r.bad) {
                folders_.insert(id, name);
                lastFolderId_ = 0;
            }
            break;
        }
        case Intent:
            TakeIntent(r);
            break;
        case Done:
            TakeDone(r);
            break;
        case Salt:
            salt_ = r.U64();
            haveSalt_ = !r.bad;
            break;
        case CompactIntent:
            TakeCompactIntent(r);
            break;
        case DoneAsIntended: {
            const quint64 seq = r.V();
            const quint64 flags = r.V();
            const size_t at = EntryOf(seq);
            if (r.bad || at == kNone)
                break;
            Entry& e = change_.entries[at];
            e.state = Entry::State::Done;
            e.doneFolder = e.folder;
            e.DoneAsIntended();
            e.doneDev = e.dev;
            e.doneIno = e.ino;
            e.size = e.intentSize;
            e.mtimeNs = e.intentMtimeNs;
            e.stableIds = flags & 1;
            break;
        }
        case NotDone: {
            const quint64 seq = r.U64();
            if (const size_t at = EntryOf(seq); !r.bad && at != kNone)
                change_.entries[at].state = Entry::State::NotDone;
            break;
        }
        case Left: {
            const quint64 notReached = r.U64(), failed = r.U64();
            if (!r.bad) {
                change_.notReached = notReached;
                change_.failed = failed;
            }
            break;
        }
        case End:
            change_.finished = true;
            break; // its count of done entries serves readers that skip the entries
        default:
            break;
        }
        return true;
    }

private:
    static constexpr size_t kNone = size_t(-1);

    bool TakeHeader(Fields& r)
    {
        if (!ReadableVersion(r.U64()))
            return false;
        change_.number = r.U64();
        change_.startedMs = qint64(r.U64());
        change_.kind = ChangeKind(r.U64());
        change_.inverts = r.U64();
        haveHeader = !r.bad;
        return true;
    }

    void TakeIntent(Fields& r)
    {
        Entry e;
        e.seq = r.U64();
        e.folder = FolderOf(r.U64());
        const QByteArray oldName = r.Bytes();
        const QByteArray newName = r.Bytes();
        const QByteArray temporaryName = r.Bytes();
        e.SetIntentNames(oldName, newName, temporaryName);
        e.mayLinkAndUnlink = r.U64() & 1;
        e.dev = r.U64();
        e.ino = r.U64();
        e.nlink = r.U64();
        if (r.bad)
            return;
        if (r.p != r.end) {
            // Size and time, where the writer recorded them.
            e.intentSize = qint64(r.U64());
            e.intentMtimeNs = qint64(r.U64());
            if (r.bad) {
                e.intentSize = e.intentMtimeNs = -1;
            }
        }
        Place(std::move(e));
    }

    void TakeCompactIntent(Fields& r)
    {
        Entry e;
        e.seq = r.V();
        e.folder = FolderOf(r.V());
        const quint64 flags = r.V();
        e.mayLinkAndUnlink = flags & 1;
        const QByteArray oldName = r.Bytes(r.V());
        QByteArray newName;
        if (flags & 8) {
            // Which letters of the old name flip case.
            const QByteArray bits = r.Bytes(quint64(oldName.size() + 7) / 8);
            if (r.bad)
                return;
            newName = oldName;
            for (qsizetype i = 0; i < newName.size(); ++i)
                if (bits[i / 8] & (1 << (i % 8)))
                    newName[i] = char(newName[i] ^ 0x20);
        } else {
            newName = r.Bytes(r.V());
        }
        TemporaryText temporary;
        if (flags & 2) {
            if (!haveSalt_)
                return;
            temporary = TemporaryNameOf(salt_, e.seq);
        }
        e.SetIntentNames(oldName, newName, flags & 2 ? temporary.View() : QByteArrayView());
        if (flags & 4) {
            e.dev = r.V();
            e.ino = r.V();
            e.nlink = r.V();
            e.intentSize = qint64(r.V());
            e.intentMtimeNs = qint64(r.U64());
        }
        if (r.bad)
            return;
        Place(std::move(e));
    }

    void Place(Entry&& e)
    {
        if (const size_t at = EntryOf(e.seq); at != kNone) {
            change_.entries[at] = std::move(e);
        } else {
            SetEntryOf(e.seq, change_.entries.size());
            change_.entries.push_back(std::move(e));
        }
    }

    void TakeDone(Fields& r)
    {
        const quint64 seq = r.U64();
        const QByteArray folder = FolderOf(r.U64());
        const QByteArray from = r.Bytes();
        const QByteArray to = r.Bytes();
        const quint64 dev = r.U64(), ino = r.U64();
        const qint64 size = qint64(r.U64()), mtime = qint64(r.U64());
        const quint64 flags = r.U64();
        const size_t at = EntryOf(seq);
        if (r.bad || at == kNone)
            return;
        Entry& e = change_.entries[at];
        e.state = Entry::State::Done;
        e.doneFolder = folder;
        e.SetDoneNames(from, to);
        e.doneDev = dev;
        e.doneIno = ino;
        e.size = size;
        e.mtimeNs = mtime;
        e.stableIds = flags & 1;
    }

    // The entry of each sequence number: numbers count from 1 in the order of the list, so they
    // index a table; a number far beyond the entries read so far (damage) goes to the hash.
    size_t EntryOf(quint64 seq) const
    {
        if (seq < bySeqTable_.size() && bySeqTable_[size_t(seq)] != kNone)
            return bySeqTable_[size_t(seq)];
        if (bySeqFar_.isEmpty())
            return kNone;
        const auto it = bySeqFar_.constFind(seq);
        return it == bySeqFar_.cend() ? kNone : *it;
    }

    void SetEntryOf(quint64 seq, size_t at)
    {
        if (seq <= quint64(change_.entries.size()) + 1024) {
            if (seq >= bySeqTable_.size())
                bySeqTable_.resize(size_t(seq) + 1 + bySeqTable_.size() / 2, kNone);
            bySeqTable_[size_t(seq)] = at;
        } else {
            bySeqFar_.insert(seq, at);
        }
    }

    // The folder of the record before, which the next one most likely shares.
    QByteArray FolderOf(quint64 id)
    {
        if (id != lastFolderId_ || lastFolderId_ == 0) {
            lastFolder_ = folders_.value(id);
            lastFolderId_ = id;
        }
        return lastFolder_;
    }

    Change& change_;
    QHash<quint64, QByteArray> folders_;
    std::vector<size_t> bySeqTable_;
    QHash<quint64, size_t> bySeqFar_;
    quint64 lastFolderId_ = 0;
    QByteArray lastFolder_;
    quint64 salt_ = 0;
    bool haveSalt_ = false;
};

// How many intents a journal's records hold, told from their frames alone (an entry written
// again counts twice, which errs on the safe side). No real entry takes under 24 bytes with its
// outcome, so a file of tiny frames cannot make the reader reserve more than a real one would.
size_t IntentsIn(const QByteArray& data)
{
    size_t intents = 0;
    const char* p = data.constData();
    const char* end = p + data.size();
    while (end - p >= 9) {
        Fields frame{p, end};
        const quint32 length = quint32(frame.U(4));
        frame.U(4);
        if (length == 0 || quint64(end - frame.p) < length)
            break;
        intents += *frame.p == Intent || *frame.p == CompactIntent;
        p = frame.p + length;
    }
    return std::min(intents, size_t(data.size()) / 24);
}

} // namespace

QString Folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Journal");
}

QByteArray FolderBytes()
{
    return QFile::encodeName(Folder());
}

std::vector<std::pair<quint64, QString>> Files()
{
    std::vector<std::pair<quint64, QString>> files;
    const QString folder = Folder();
    const QStringList names = journalfiles::Matching(folder, QStringLiteral("change-*.qfj"));
    for (const QString& name : names) {
        bool ok = false;
        const quint64 number = QStringView(name).mid(7, name.size() - 11).toULongLong(&ok);
        if (ok)
            files.emplace_back(number, folder + u'/' + name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

QByteArray StateOfJournals()
{
    QByteArray state;
    for (const auto& [number, file] : Files()) {
        journalfiles::Facts f;
        if (!journalfiles::LookAt(QFile::encodeName(file), &f))
            f = {};
        for (const quint64 v : {number, f.dev, f.ino, quint64(f.size), quint64(f.mtimeNs), quint64(f.ctimeNs)})
            PutU64(state, v);
    }
    return state;
}

int OpenJournal(const QString& file, bool forAppend)
{
    bool refused = false;
    const int fd = journalfiles::OpenExisting(QFile::encodeName(file), forAppend, kMaxJournalBytes, &refused);
    if (fd < 0 && refused)
        SetAside(file);
    return fd;
}

bool OpenJournal(QFile& f, const QString& file)
{
    const int fd = OpenJournal(file, false);
    return fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

bool EndsWithEnd(const QString& file)
{
    QFile f;
    return OpenJournal(f, file) && TailOf(f).has_value();
}

QStringList TakeSetAside()
{
    std::lock_guard<std::mutex> guard(setAsideLock);
    return std::exchange(setAsideUntold, {});
}

std::optional<QString> TakeSetAsideOf(const QString& fileName)
{
    std::lock_guard<std::mutex> guard(setAsideLock);
    const QString name = fileName + u' ';
    for (qsizetype i = 0; i < setAsideUntold.size(); ++i)
        if (setAsideUntold[i].startsWith(name))
            return setAsideUntold.takeAt(i);
    return std::nullopt;
}

bool CaseOnly(QByteArrayView a, QByteArrayView b)
{
    if (a.size() == b.size()) {
        bool ascii = true;
        for (qsizetype i = 0; i < a.size() && ascii; ++i)
            ascii = (static_cast<unsigned char>(a[i]) | static_cast<unsigned char>(b[i])) < 0x80;
        if (ascii)
            return a != b && a.compare(b, Qt::CaseInsensitive) == 0;
    }
    return a != b && QFile::decodeName(a.toByteArray()).toCaseFolded() == QFile::decodeName(b.toByteArray()).toCaseFolded();
}

int WholeReadsForTest()
{
    return wholeReads.load();
}

int WholeReadsOnThisThreadForTest()
{
    return wholeReadsHere;
}

std::optional<Change> Read(const QString& file)
{
    ++wholeReads;
    ++wholeReadsHere;
    QFile f;
    if (!OpenJournal(f, file))
        return std::nullopt;
    const QByteArray data = f.readAll();
    Change change;
    change.file = file;
    change.bytes = data.size();
    Parser parser(change, IntentsIn(data));
    const char* p = data.constData();
    const char* end = p + data.size();
    while (end - p >= 8) {
        Fields frame{p, end};
        const quint32 length = quint32(frame.U(4));
        const quint32 crc = quint32(frame.U(4));
        if (length == 0 || length > kMaxRecord || quint64(end - frame.p) < length || Crc32(frame.p, length) != crc)
            break; // a torn or damaged tail: what follows cannot be trusted
        Fields r{frame.p, frame.p + length};
        p = frame.p + length;
        change.wholeBytes = p - data.constData();
        const char type = char(r.U(1));
        if (!parser.haveHeader && type != Header)
            break;
        if (!parser.Take(type, r))
            return std::nullopt;
    }
    if (!parser.haveHeader)
        return std::nullopt;
    if (!Obeyable(change.entries)) {
        SetAside(file);
        return std::nullopt;
    }
    return change;
}

std::vector<Change> ReadAll()
{
    std::vector<Change> changes;
    for (const auto& [number, file] : Files()) {
        if (auto c = Read(file))
            changes.push_back(std::move(*c));
    }
    return changes;
}

} // namespace quillfern::journal
