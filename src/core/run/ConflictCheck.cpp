#include "core/run/ConflictCheck.h"

#include "core/fs/CodePage.h"
#include "core/fs/HostFiles.h"
#include "core/fs/PathBytes.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace quillfern {

namespace {

// Text stored for the time of one folder. Blocks are never moved, so what was handed out stays
// valid until the next Reset; the blocks themselves are kept for the next folder.
class Arena {
public:
    char16_t* Take(std::size_t size)
    {
        if (size > BlockSize) {
            oversized_.push_back(std::make_unique<char16_t[]>(size));
            return oversized_.back().get();
        }
        if (blocks_.empty() || used_ + size > BlockSize) {
            if (blocks_.empty() || ++block_ == blocks_.size()) {
                blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(BlockSize));
                block_ = blocks_.size() - 1;
            }
            used_ = 0;
        }
        char16_t* at = blocks_[block_].get() + used_;
        used_ += size;
        return at;
    }
    void Reset()
    {
        block_ = 0;
        used_ = 0;
        oversized_.clear();
    }

private:
    static constexpr std::size_t BlockSize = 1 << 15;
    std::vector<std::unique_ptr<char16_t[]>> blocks_;
    std::vector<std::unique_ptr<char16_t[]>> oversized_;
    std::size_t block_ = 0;
    std::size_t used_ = 0;
};

struct Text {
    const char16_t* data;
    qsizetype size;
};

bool Equal(Text a, Text b)
{
    return a.size == b.size && std::memcmp(a.data, b.data, static_cast<std::size_t>(a.size) * 2) == 0;
}

char16_t Fold(char16_t u)
{
    if (u < 0x80)
        return char16_t(u - u'A') < 26 ? char16_t(u + 32) : u;
    return QChar(u).toCaseFolded().unicode();
}

// Four ASCII units at a time in one 64-bit word: lanes of 0x80 or above, and the 0x0080 bit of
// each lane holding 'A'..'Z' (valid when no lane is above 0x7F; no carry crosses a lane then).
constexpr std::uint64_t NonAsciiBits = 0xFF80FF80FF80FF80ull;

std::uint64_t Word(const char16_t* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

std::uint64_t UpperLanes(std::uint64_t word)
{
    const std::uint64_t fromA = word + 0x003F003F003F003Full; // 0x80 and up from 'A'
    const std::uint64_t pastZ = word + 0x0025002500250025ull; // 0x80 and up past 'Z'
    return fromA & ~pastZ & 0x0080008000800080ull;
}

std::uint64_t FoldAscii(std::uint64_t word)
{
    return word + (UpperLanes(word) >> 2);
}

char16_t FoldAscii(char16_t u)
{
    return char16_t(u + ((char16_t(u - u'A') < 26) << 5));
}

// Runs over a name four code units at a time, then one at a time for the rest, handing each word
// or unit and its place to its step; answers the bits above ASCII it saw.
template <class WordStep, class UnitStep>
std::uint64_t ScanName(Text name, WordStep wordStep, UnitStep unitStep)
{
    const qsizetype whole = name.size & ~qsizetype(3);
    std::uint64_t high = 0;
    for (qsizetype i = 0; i < whole; i += 4) {
        const std::uint64_t word = Word(name.data + i);
        high |= word & NonAsciiBits;
        wordStep(word, i);
    }
    for (qsizetype i = whole; i < name.size; ++i) {
        high |= name.data[i] & 0xFF80u;
        unitStep(name.data[i], i);
    }
    return high;
}

// The form under which names are compared: the name itself, or without regard to case its
// case-folded copy (made only when folding changes something).
Text KeyOf(Text name, bool fold, Arena& arena)
{
    if (!fold)
        return name;
    const qsizetype whole = name.size & ~qsizetype(3);
    std::uint64_t upper = 0;
    const std::uint64_t high = ScanName(
        name, [&](std::uint64_t word, qsizetype) { upper |= UpperLanes(word); },
        [&](char16_t c, qsizetype) { upper |= char16_t(c - u'A') < 26; });
    if (high == 0 && upper == 0)
        return name;
    char16_t* copy = arena.Take(static_cast<std::size_t>(name.size));
    if (high == 0) {
        for (qsizetype i = 0; i < whole; i += 4) {
            const std::uint64_t folded = FoldAscii(Word(name.data + i));
            std::memcpy(copy + i, &folded, 8);
        }
        for (qsizetype i = whole; i < name.size; ++i)
            copy[i] = FoldAscii(name.data[i]);
    } else {
        for (qsizetype i = 0; i < name.size; ++i)
            copy[i] = Fold(name.data[i]);
    }
    return {copy, name.size};
}

// Whether a name has the given key form.
bool HasKey(Text name, Text key, bool fold)
{
    if (name.size != key.size)
        return false;
    if (!fold)
        return Equal(name, key);
    std::uint64_t differ = 0;
    const std::uint64_t high = ScanName(
        name, [&](std::uint64_t word, qsizetype i) { differ |= FoldAscii(word) ^ Word(key.data + i); },
        [&](char16_t c, qsizetype i) { differ |= FoldAscii(c) ^ key.data[i]; });
    if (high == 0)
        return differ == 0;
    for (qsizetype i = 0; i < name.size; ++i)
        if (Fold(name.data[i]) != key.data[i])
            return false;
    return true;
}

std::uint64_t Mix(std::uint64_t x)
{
    x *= 0x9E3779B97F4A7C15ull;
    return x ^ (x >> 32);
}

// Four code units at a time.
std::uint64_t Hash(Text text)
{
    std::uint64_t h = 0x243F6A8885A308D3ull ^ static_cast<std::uint64_t>(text.size);
    const char16_t* p = text.data;
    qsizetype n = text.size;
    for (; n >= 4; n -= 4, p += 4) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = Mix(h ^ word);
    }
    if (n > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, static_cast<std::size_t>(n) * 2);
        h = Mix(h ^ word);
    }
    return h;
}

// The list's strings lie all over the heap; asking for them a few rows ahead hides most of the
// wait for memory.
constexpr int Ahead = 24;

void Prefetch(Text text)
{
    const char* at = reinterpret_cast<const char*>(text.data);
    const char* end = at + std::min<qsizetype>(text.size, 128) * 2;
    for (; at < end; at += 64)
        __builtin_prefetch(at);
    __builtin_prefetch(end);
}

qsizetype NameStart(Text path)
{
    // Four units a word: a lane equal to '/' is a zero lane of word ^ '/'.
    constexpr std::uint64_t Slashes = 0x002F002F002F002Full;
    constexpr std::uint64_t Ones = 0x0001000100010001ull;
    constexpr std::uint64_t Highs = 0x8000800080008000ull;
    qsizetype i = path.size;
    while (i >= 4) {
        std::uint64_t word;
        std::memcpy(&word, path.data + i - 4, 8);
        const std::uint64_t x = word ^ Slashes;
        if (((x - Ones) & ~x & Highs) != 0)
            break;
        i -= 4;
    }
    while (i > 0 && path.data[i - 1] != u'/')
        --i;
    return i;
}

Text TextOf(const QString& s)
{
    return {QStringView(s).utf16(), s.size()};
}

// An open-addressing table of distinct texts, numbered in the order they were added.
class TextTable {
public:
    void Reset(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        slots_.assign(size, -1);
        texts_.clear();
        hashes_.clear();
    }
    std::size_t size() const { return texts_.size(); }
    // The number of a text, added when new; `added` tells which.
    int Add(Text text, std::uint64_t hash, bool* added = nullptr)
    {
        if ((texts_.size() + 1) * 2 > slots_.size())
            Grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const int e = slots_[at];
            if (e < 0) {
                slots_[at] = static_cast<int>(texts_.size());
                texts_.push_back(text);
                hashes_.push_back(hash);
                if (added)
                    *added = true;
                return slots_[at];
            }
            if (hashes_[static_cast<std::size_t>(e)] == hash && Equal(texts_[static_cast<std::size_t>(e)], text)) {
                if (added)
                    *added = false;
                return e;
            }
        }
    }

private:
    void Grow()
    {
        std::vector<int> grown(std::max<std::size_t>(slots_.size() * 2, 16), -1);
        const std::size_t mask = grown.size() - 1;
        for (std::size_t e = 0; e < texts_.size(); ++e) {
            std::size_t at = hashes_[e] & mask;
            while (grown[at] >= 0)
                at = (at + 1) & mask;
            grown[at] = static_cast<int>(e);
        }
        slots_ = std::move(grown);
    }

    std::vector<int> slots_;
    std::vector<Text> texts_;
    std::vector<std::uint64_t> hashes_;
};

} // namespace

namespace {

// The rows of two lists, read in place: the strings lie all over the heap, so each phase asks for
// those a few rows ahead.
class ListRows {
public:
    static constexpr bool kTextsStay = true;
    ListRows(const QStringList& sources, const QStringList& targets)
        : sources_(sources.constData()), targets_(targets.constData()), count_(std::min(sources.size(), targets.size()))
    {
    }
    qsizetype Count() const { return count_; }
    Text SourceOnly(qsizetype i) const
    {
        if (i + Ahead < count_)
            Prefetch(TextOf(sources_[i + Ahead]));
        return TextOf(sources_[i]);
    }
    // The rows of one folder, by their place in the list; Source and Target count within them.
    // The rows of the folders after it follow (`following` in all), to be asked for ahead.
    void Load(const int* rows, int, qsizetype following)
    {
        rows_ = rows;
        following_ = following;
    }
    // The strings of row k of the folder, and how many rows follow from its first: the check
    // asks for those a few rows ahead itself (a call that only asks would be dropped as doing
    // nothing).
    qsizetype Following() const { return following_; }
    const QString& SourceString(int k) const { return sources_[rows_[k]]; }
    const QString& TargetString(int k) const { return targets_[rows_[k]]; }
    Text Source(int k) const { return TextOf(sources_[rows_[k]]); }
    Text Target(int k) const { return TextOf(targets_[rows_[k]]); }

private:
    const QString* sources_;
    const QString* targets_;
    qsizetype count_;
    const int* rows_ = nullptr;
    qsizetype following_ = 0;
};

// Rows whose texts are made on demand: only one folder's are held at a time.
class MadeRows {
public:
    static constexpr bool kTextsStay = false;
    MadeRows(qsizetype count, const RowTexts& texts) : count_(count), texts_(texts) {}
    qsizetype Count() const { return count_; }
    Text SourceOnly(qsizetype i)
    {
        texts_(i, &scratch_, nullptr);
        return TextOf(scratch_);
    }
    void Load(const int* rows, int count, qsizetype)
    {
        sources_.assign(std::size_t(count), QString());
        targets_.assign(std::size_t(count), QString());
        for (int k = 0; k < count; ++k)
            texts_(rows[k], &sources_[std::size_t(k)], &targets_[std::size_t(k)]);
    }
    Text Source(int k) const { return TextOf(sources_[std::size_t(k)]); }
    Text Target(int k) const { return TextOf(targets_[std::size_t(k)]); }

private:
    qsizetype count_;
    const RowTexts& texts_;
    QString scratch_;
    std::vector<QString> sources_;
    std::vector<QString> targets_;
};

// long-function: the tuned loop behind the preview's marks; its phases share the row order, the
// per-folder tables and the arena as locals, and bench/bench_run_control measures it as one piece.
template <class Rows>
ConflictReport CheckRows(Rows& rows, const CodePage& codePage, bool caseInsensitive)
{
    const bool fold = caseInsensitive;
    ConflictReport report;
    const qsizetype n = rows.Count();
    report.marks.assign(static_cast<std::size_t>(n), RowMark::Changes);

    // Rows by folder, each folder listed once. A rename changes only the name, so a row's source
    // and target share their folder and every clash lies within one folder. What is kept per row
    // is small: memory first touched costs more here than scanning a path twice.
    std::vector<int> folderOf(static_cast<std::size_t>(n));
    std::vector<Text> folders; // each with its closing '/'
    std::vector<QString> folderTexts; // what they point into
    {
        TextTable folderTable;
        folderTable.Reset(64);
        Text last{nullptr, -1};
        int lastFolder = -1;
        for (qsizetype i = 0; i < n; ++i) {
            const Text source = rows.SourceOnly(i);
            const Text folder{source.data, NameStart(source)};
            if (!Equal(folder, last)) {
                Text kept = folder;
                if constexpr (!Rows::kTextsStay) {
                    // The row's text may not outlive the next row's: the folder keeps a copy.
                    folderTexts.push_back(QString::fromUtf16(folder.data, folder.size));
                    kept = TextOf(folderTexts.back());
                }
                bool added = false;
                lastFolder = folderTable.Add(kept, Hash(kept), &added);
                if (added) {
                    folders.push_back(kept);
                } else if constexpr (!Rows::kTextsStay) {
                    kept = folders[static_cast<std::size_t>(lastFolder)];
                    folderTexts.pop_back();
                }
                last = kept;
            }
            folderOf[static_cast<std::size_t>(i)] = lastFolder;
        }
    }
    std::vector<int> firstOf(folders.size() + 1, 0);
    for (const int f : folderOf)
        ++firstOf[static_cast<std::size_t>(f) + 1];
    for (std::size_t f = 1; f < firstOf.size(); ++f)
        firstOf[f] += firstOf[f - 1];
    // The rows grouped by folder, in list order within each.
    std::vector<int> order(static_cast<std::size_t>(n));
    {
        std::vector<int> next(firstOf.begin(), firstOf.end() - 1);
        for (qsizetype i = 0; i < n; ++i)
            order[static_cast<std::size_t>(next[static_cast<std::size_t>(folderOf[static_cast<std::size_t>(i)])]++)] =
                static_cast<int>(i);
    }
    folderOf = {};

    // Per folder one table of name keys (names on disk, sources and targets alike).
    struct Key {
        int onDisk = 0;     // names on disk under the key
        int firstDisk = -1; // the first of them, in listing order
        int lastDisk = -1;
        int wanted = 0;     // targets under the key
        int missing = 0;    // sources under the key that name nothing on disk
    };
    struct DiskName {
        Text name;
        int next; // the next name on disk with the same key
    };
    struct Member {
        Text source; // the names
        Text target;
        int index; // in the list
        int sourceKey;
        int targetKey;
        int resolved; // the name on disk the source stands for, or -1
    };
    Arena arena;
    TextTable table;
    std::vector<Key> keys;
    keys.reserve(64);
    std::vector<DiskName> disk;
    std::vector<Text> diskKeys;
    std::vector<std::uint64_t> diskHashes;
    std::vector<int> listedAs; // per name on disk, the rows that stand for it
    std::vector<Member> members;
    std::vector<int> missingTwice; // members whose source, missing, is listed again
    std::vector<char> listedTwice;

    for (std::size_t f = 0; f < folders.size(); ++f) {
        arena.Reset();
        disk.clear();
        diskKeys.clear();
        diskHashes.clear();
        const Text folderText = folders[f];
        if (folderText.size > 0) {
            const QString folder = QString::fromUtf16(folderText.data, folderText.size > 1 ? folderText.size - 1 : 1);
            FolderEntries entries(QFile::encodeName(folder));
            if (entries.IsOpen()) {
                while (const char* bytes = entries.Next()) {
                    const std::size_t length = std::strlen(bytes);
                    unsigned char any = 0;
                    for (std::size_t i = 0; i < length; ++i)
                        any |= static_cast<unsigned char>(bytes[i]);
                    Text name;
                    if (any < 0x80) {
                        char16_t* wide = arena.Take(length);
                        for (std::size_t i = 0; i < length; ++i)
                            wide[i] = static_cast<unsigned char>(bytes[i]);
                        name = {wide, static_cast<qsizetype>(length)};
                    } else {
                        const QString decoded = QFile::decodeName(QByteArray::fromRawData(bytes, static_cast<qsizetype>(length)));
                        char16_t* wide = arena.Take(static_cast<std::size_t>(decoded.size()));
                        std::memcpy(wide, decoded.utf16(), static_cast<std::size_t>(decoded.size()) * 2);
                        name = {wide, decoded.size()};
                    }
                    const Text key = KeyOf(name, fold, arena);
                    disk.push_back({name, -1});
                    diskKeys.push_back(key);
                    diskHashes.push_back(Hash(key));
                }
            }
        }

        const int begin = firstOf[f];
        const int end = firstOf[f + 1];
        rows.Load(order.data() + begin, end - begin, n - begin);
        table.Reset(disk.size() + 2 * static_cast<std::size_t>(end - begin));
        keys.clear();
        auto keyOf = [&](Text key, std::uint64_t hash) {
            const int k = table.Add(key, hash);
            if (static_cast<std::size_t>(k) == keys.size())
                keys.emplace_back();
            return k;
        };
        for (std::size_t d = 0; d < disk.size(); ++d) {
            Key& key = keys[static_cast<std::size_t>(keyOf(diskKeys[d], diskHashes[d]))];
            if (key.lastDisk >= 0)
                disk[static_cast<std::size_t>(key.lastDisk)].next = static_cast<int>(d);
            else
                key.firstDisk = static_cast<int>(d);
            key.lastDisk = static_cast<int>(d);
            ++key.onDisk;
        }
        listedAs.assign(disk.size(), 0);
        members.clear();
        missingTwice.clear();

        for (int at = begin; at < end; ++at) {
            if constexpr (Rows::kTextsStay) {
                const int k = at - begin;
                if (k + 2 * Ahead < rows.Following()) {
                    __builtin_prefetch(&rows.SourceString(k + 2 * Ahead));
                    __builtin_prefetch(&rows.TargetString(k + 2 * Ahead));
                }
                if (k + Ahead < rows.Following()) {
                    Prefetch(TextOf(rows.SourceString(k + Ahead)));
                    Prefetch(TextOf(rows.TargetString(k + Ahead)));
                }
            }
            const int i = order[static_cast<std::size_t>(at)];
            const Text sourcePath = rows.Source(at - begin);
            const Text targetPath = rows.Target(at - begin);
            const qsizetype sourceCut = NameStart(sourcePath);
            const qsizetype targetCut = NameStart(targetPath);
            Member m{{sourcePath.data + sourceCut, sourcePath.size - sourceCut},
                {targetPath.data + targetCut, targetPath.size - targetCut}, i, -1, -1, -1};
            const Text sourceKey = KeyOf(m.source, fold, arena);
            m.sourceKey = keyOf(sourceKey, Hash(sourceKey));
            if (HasKey(m.target, sourceKey, fold)) {
                m.targetKey = m.sourceKey;
            } else {
                const Text targetKey = KeyOf(m.target, fold, arena);
                m.targetKey = keyOf(targetKey, Hash(targetKey));
            }
            // What the source names on disk: the name exactly, or else its first match in
            // another case.
            Key& source = keys[static_cast<std::size_t>(m.sourceKey)];
            if (source.onDisk > 0) {
                m.resolved = source.firstDisk;
                for (int d = source.firstDisk; d >= 0; d = disk[static_cast<std::size_t>(d)].next)
                    if (Equal(disk[static_cast<std::size_t>(d)].name, m.source)) {
                        m.resolved = d;
                        break;
                    }
                ++listedAs[static_cast<std::size_t>(m.resolved)];
            } else if (++source.missing == 2) {
                missingTwice.push_back(m.sourceKey);
            }
            ++keys[static_cast<std::size_t>(m.targetKey)].wanted;
            members.push_back(m);
        }

        // Sources that name nothing on disk are the same file only when their names are equal.
        listedTwice.assign(members.size(), 0);
        if (!missingTwice.empty()) {
            std::vector<int> candidates;
            for (std::size_t k = 0; k < members.size(); ++k)
                if (members[k].resolved < 0 && keys[static_cast<std::size_t>(members[k].sourceKey)].missing > 1)
                    candidates.push_back(static_cast<int>(k));
            auto nameOf = [&](int k) {
                const Text t = members[static_cast<std::size_t>(k)].source;
                return QStringView(t.data, t.size);
            };
            std::sort(candidates.begin(), candidates.end(), [&](int a, int b) { return nameOf(a) < nameOf(b); });
            for (std::size_t c = 0; c + 1 < candidates.size(); ++c)
                if (nameOf(candidates[c]) == nameOf(candidates[c + 1]))
                    listedTwice[static_cast<std::size_t>(candidates[c])] = listedTwice[static_cast<std::size_t>(candidates[c + 1])] = 1;
        }

        for (int at = begin; at < end; ++at) {
            const std::size_t k = static_cast<std::size_t>(at - begin);
            const Member& m = members[k];
            const qsizetype i = m.index;
            // The file itself does not hold its own target.
            const int held = keys[static_cast<std::size_t>(m.targetKey)].onDisk
                - (m.resolved >= 0 && m.sourceKey == m.targetKey ? 1 : 0);
            const bool unchanged = Equal(m.source, m.target) && Equal(rows.Source(int(k)), rows.Target(int(k)));
            RowMark& mark = report.marks[static_cast<std::size_t>(i)];
            if (m.resolved >= 0 ? listedAs[static_cast<std::size_t>(m.resolved)] > 1 : listedTwice[k] != 0)
                mark = RowMark::ListedTwice;
            else if (keys[static_cast<std::size_t>(m.targetKey)].wanted > 1)
                mark = RowMark::SameTarget;
            else if (held > 0 && !unchanged)
                mark = RowMark::HeldOnDisk;
            else if (!IsAscii(QStringView(m.target.data, m.target.size)) && !codePage.CanCarry(QString::fromUtf16(m.target.data, m.target.size)))
                mark = RowMark::CannotCarry;
            else if (unchanged)
                mark = RowMark::Unchanged;
        }
    }

    for (const RowMark mark : report.marks) {
        if (IsConflict(mark))
            ++report.conflicts;
        else if (mark == RowMark::Unchanged)
            ++report.unchanged;
        else
            ++report.changes;
    }
    return report;
}

} // namespace

ConflictReport CheckConflicts(const QStringList& sources, const QStringList& targets, const CodePage& codePage,
    bool caseInsensitive)
{
    ListRows rows(sources, targets);
    return CheckRows(rows, codePage, caseInsensitive);
}

ConflictReport CheckConflicts(qsizetype count, const RowTexts& texts, const CodePage& codePage, bool caseInsensitive)
{
    MadeRows rows(count, texts);
    return CheckRows(rows, codePage, caseInsensitive);
}

void MarkDone(ConflictReport& report, const std::vector<bool>& moved)
{
    const std::size_t n = std::min(moved.size(), report.marks.size());
    for (std::size_t i = 0; i < n; ++i) {
        RowMark& mark = report.marks[i];
        if (mark == RowMark::Unchanged && moved[i]) {
            mark = RowMark::Done;
            --report.unchanged;
            ++report.done;
        }
    }
}

QString MarkReason(RowMark mark)
{
    switch (mark) {
    case RowMark::Changes:
        return {};
    case RowMark::Unchanged:
        return QStringLiteral("The name is already in this case; the file stays as it is.");
    case RowMark::ListedTwice:
        return QStringLiteral("The same file is listed more than once.");
    case RowMark::SameTarget:
        return QStringLiteral("Another file in the list would get the same name.");
    case RowMark::HeldOnDisk:
        return QStringLiteral("Another file or folder already has this name; it will not be replaced.");
    case RowMark::CannotCarry:
        return QStringLiteral("The new name has a character the file system's code page cannot carry.");
    case RowMark::Done:
        return QStringLiteral("Done: the file already has this name.");
    }
    return {};
}

} // namespace quillfern
