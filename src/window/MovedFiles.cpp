/*
 * Keeps, for each file whose path changed, its listed path and the path it has now, with folders
 * stored once and numbered, and names stored in append-only chunks at one byte a character when
 * every unit fits Latin-1, else two. An open-addressed table (slots_) with linear probing finds a
 * record by listed folder number, name and hash; a slot holds record index + 1, 0 when free, or
 * kGone for a forgotten record. Put inserts, updates or forgets records, and Follow rewrites the
 * records whose current path a batch of moves took. Forgotten records stay in records_ so slot
 * indices stay valid, and their bytes count as garbage until CompactIfWasteful rebuilds everything
 * from the live records.
 */
#include "window/MovedFiles.h"

#include <algorithm>
#include <cstring>

namespace quillfern {

namespace {

// 1 MiB; a text longer than this gets a chunk of its own, sized to fit it.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
// Tombstone value in slots_, so a slot value (index + 1) must never reach it.
constexpr std::uint32_t kGone = UINT32_MAX;

// One hash whatever form the name is stored in.
template <class UnitAt>
std::uint32_t HashUnits(std::uint32_t folder, std::size_t size, UnitAt unitAt)
{
    // Seeds with the folder number in the high bits and the length, folds in each 16-bit unit
    // multiplicatively, then mixes the high bits down so that `hash & mask` uses all of them.
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ (std::uint64_t(folder) << 32) ^ size;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ unitAt(i)) * 0x100000001b3ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return std::uint32_t(h ^ (h >> 32));
}

} // namespace

std::uint32_t MovedFiles::HashOf(std::uint32_t folder, QStringView name)
{
    // Hashes UTF-16 code units, which is what lets Follow hash a stored Latin-1 name (bytes
    // widened to units) and get the same value.
    return HashUnits(folder, std::size_t(name.size()), [name](std::size_t i) { return name[qsizetype(i)].unicode(); });
}

void MovedFiles::Clear()
{
    *this = MovedFiles();
}

void MovedFiles::Reserve(std::size_t records)
{
    // Growth is measured with tombstones included, because SlotOf needs free slots and the table
    // is kept at most half full.
    records_.reserve(records);
    if ((records + gone_) * 2 > slots_.size())
        Grow(records);
}

void MovedFiles::Grow(std::size_t records)
{
    // Power of two, at least 64 and at least twice `records`: for 100 records, 64 → 128 → 256.
    std::size_t size = 64;
    while (size < records * 2)
        size *= 2;
    slots_.assign(size, 0);
    gone_ = 0;
    const std::size_t mask = size - 1;
    // Rehashes only live records, which drops every tombstone, hence gone_ reset above.
    for (std::size_t r = 0; r < records_.size(); ++r) {
        if (records_[r].listedFolder == kNoFolder)
            continue;
        std::size_t at = records_[r].hash & mask;
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = std::uint32_t(r + 1);
    }
}

std::uint32_t MovedFiles::KnownFolder(QStringView folder) const
{
    // Looks up without numbering the folder, so a folder no record ever had gives kNoFolder.
    return folderNumbers_.value(folder.toString(), kNoFolder);
}

std::uint32_t MovedFiles::FolderNumber(QStringView folder)
{
    // Numbers are indices into folders_, given in order of first use and kept until Clear or
    // compaction, even when no record uses the folder any more.
    const QString text = folder.toString();
    const auto found = folderNumbers_.constFind(text);
    if (found != folderNumbers_.cend())
        return *found;
    const auto number = std::uint32_t(folders_.size());
    folders_.push_back(text);
    folderNumbers_.insert(text, number);
    return number;
}

MovedFiles::Span MovedFiles::Store(QStringView text)
{
    bool wide = false;
    for (const QChar c : text)
        wide |= c.unicode() > 0xff;
    const std::size_t bytes = std::size_t(text.size()) * (wide ? 2 : 1);
    // The +1 leaves room for the padding byte the alignment below may add.
    if (chunks_.empty() || chunkUsed_ + bytes + 1 > kChunkBytes) {
        chunks_.push_back(std::make_shared_for_overwrite<char[]>(std::max(kChunkBytes, bytes + 1)));
        chunkUsed_ = 0;
    }
    // Wide text starts at an even offset so TextOf can read it as QChar: used 5, four wide units →
    // offset 6, used 14.
    chunkUsed_ = wide ? (chunkUsed_ + 1) & ~std::size_t(1) : chunkUsed_;
    char* at = chunks_.back().get() + chunkUsed_;
    if (wide) {
        std::memcpy(at, text.data(), bytes);
    } else {
        for (qsizetype i = 0; i < text.size(); ++i)
            at[i] = char(text[i].unicode());
    }
    Span s;
    s.chunk = std::uint32_t(chunks_.size() - 1);
    s.offset = std::uint32_t(chunkUsed_);
    // Bit 31 flags two bytes a unit, so a length has 31 bits.
    s.lengthAndWide = std::uint32_t(text.size()) | (wide ? 0x80000000u : 0u);
    chunkUsed_ += bytes;
    // stored_ counts text bytes without padding; with garbage_ it decides compaction.
    stored_ += bytes;
    return s;
}

bool MovedFiles::Equals(const Span& s, QStringView text) const
{
    // Lengths in units must match first; a narrow span can only equal text whose units all fit
    // Latin-1, which the Latin-1 comparison settles.
    if (qsizetype(s.Length()) != text.size())
        return false;
    const char* at = chunks_[s.chunk].get() + s.offset;
    if (s.Wide())
        return std::memcmp(at, text.data(), s.Bytes()) == 0;
    return QLatin1StringView(at, qsizetype(s.Length())) == text;
}

QString MovedFiles::TextOf(const Span& s) const
{
    const char* at = chunks_[s.chunk].get() + s.offset;
    if (s.Wide())
        return QString(reinterpret_cast<const QChar*>(at), qsizetype(s.Length()));
    return QLatin1StringView(at, qsizetype(s.Length()));
}

std::size_t MovedFiles::SlotOf(std::uint32_t folder, QStringView name, std::uint32_t hash) const
{
    // Requires a non-empty table with at least one 0 slot, or the loop never ends; callers check
    // live_ or grow first.
    const std::size_t mask = slots_.size() - 1;
    std::size_t free = SIZE_MAX;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = slots_[at];
        // Not found: returns the first tombstone passed, so an insert reuses it, or else this
        // empty slot.
        if (slot == 0)
            return free != SIZE_MAX ? free : at;
        if (slot == kGone) {
            free = std::min(free, at);
            continue;
        }
        const Record& r = records_[slot - 1];
        if (r.hash == hash && r.listedFolder == folder && Equals(r.listedName, name))
            return at;
    }
}

bool MovedFiles::Find(std::uint32_t folder, QStringView name, QString* now) const
{
    // With no live record the table may still be empty, so this also keeps SlotOf off a zero-size
    // table.
    if (live_ == 0 || folder == kNoFolder)
        return false;
    const std::uint32_t slot = slots_[SlotOf(folder, name, HashOf(folder, name))];
    // SlotOf may have returned a free or tombstone slot, meaning no record.
    if (slot == 0 || slot == kGone)
        return false;
    const Record& r = records_[slot - 1];
    *now = folders_[r.nowFolder] + TextOf(r.nowName);
    return true;
}

void MovedFiles::Forget(std::size_t slot)
{
    Record& r = records_[slots_[slot] - 1];
    // Only the names become garbage; the folder strings stay.
    garbage_ += r.listedName.Bytes() + r.nowName.Bytes();
    // Marks the record dead; it stays in records_ so the indices held by other slots stay valid.
    r.listedFolder = kNoFolder;
    slots_[slot] = kGone;
    ++gone_;
    --live_;
}

void MovedFiles::Set(QStringView listed, QStringView now)
{
    Put(listed, now);
    CompactIfWasteful();
}

void MovedFiles::Put(QStringView listed, QStringView now)
{
    const auto [listedFolder, listedName] = RenamedPaths::Split(listed);
    // The file is back at its listed path: forget any record, and never number a folder just to
    // look.
    if (listed == now) {
        const std::uint32_t folder = live_ == 0 ? kNoFolder : KnownFolder(listedFolder);
        if (folder == kNoFolder)
            return;
        const std::size_t slot = SlotOf(folder, listedName, HashOf(folder, listedName));
        if (slots_[slot] != 0 && slots_[slot] != kGone)
            Forget(slot);
        return;
    }
    // Grows before numbering and probing, so the slot found belongs to the table used: live 32,
    // gone 0, 64 slots → 66 > 64 → Grow(64) → 128 slots.
    if ((live_ + gone_ + 1) * 2 > slots_.size())
        Grow(std::max<std::size_t>(live_ * 2, 32));
    const std::uint32_t folder = FolderNumber(listedFolder);
    const std::uint32_t hash = HashOf(folder, listedName);
    const std::size_t slot = SlotOf(folder, listedName, hash);
    const auto [nowFolder, nowName] = RenamedPaths::Split(now);
    // Already listed: only the current path is replaced; the listed name and its hash stay.
    if (slots_[slot] != 0 && slots_[slot] != kGone) {
        Record& r = records_[slots_[slot] - 1];
        garbage_ += r.nowName.Bytes();
        r.nowFolder = FolderNumber(nowFolder);
        r.nowName = Store(nowName);
        return;
    }
    if (records_.size() >= kGone - 1)
        return; // beyond four thousand million renames the marks stop telling "done"
    Record r;
    r.listedFolder = folder;
    r.hash = hash;
    r.listedName = Store(listedName);
    r.nowFolder = FolderNumber(nowFolder);
    r.nowName = Store(nowName);
    // A reused tombstone is no longer counted as one.
    if (slots_[slot] == kGone)
        --gone_;
    records_.push_back(r);
    slots_[slot] = std::uint32_t(records_.size());
    ++live_;
}

void MovedFiles::Follow(const RenamedPaths& moves)
{
    // With nothing live, no record can be taken by a move.
    if (moves.empty() || live_ == 0)
        return;
    // The records by where their file is now, several to a path.
    std::vector<std::uint32_t> byNow;
    {
        std::size_t size = 64;
        while (size < live_ * 2)
            size *= 2;
        byNow.assign(size, 0);
    }
    const std::size_t mask = byNow.size() - 1;
    std::vector<std::uint32_t> nowHash(records_.size(), 0);
    for (std::size_t r = 0; r < records_.size(); ++r) {
        const Record& rec = records_[r];
        if (rec.listedFolder == kNoFolder)
            continue;
        const char* at = chunks_[rec.nowName.chunk].get() + rec.nowName.offset;
        const bool wide = rec.nowName.Wide();
        // Hashes the stored current name unit by unit, reading wide units through memcpy, to match
        // HashOf on the same text.
        nowHash[r] = HashUnits(rec.nowFolder, rec.nowName.Length(), [at, wide](std::size_t i) {
            if (!wide)
                return char16_t(static_cast<unsigned char>(at[i]));
            char16_t u;
            std::memcpy(&u, at + 2 * i, 2);
            return u;
        });
        std::size_t slot = nowHash[r] & mask;
        // Several records may be at one path now, so each gets its own slot with no duplicate
        // check.
        while (byNow[slot] != 0)
            slot = (slot + 1) & mask;
        byNow[slot] = std::uint32_t(r + 1);
    }
    // Which move takes each record: looked up by the paths as they were, so that a record moved
    // once is not moved again by a later move from its new path.
    std::vector<std::uint32_t> takenBy(records_.size(), UINT32_MAX);
    std::uint32_t lastFolder = UINT32_MAX;
    std::uint32_t folder = kNoFolder;
    for (std::size_t m = 0; m < moves.size(); ++m) {
        const QStringView fromName = moves.FromName(m);
        if (moves.FromFolderNumber(m) != lastFolder) {
            lastFolder = moves.FromFolderNumber(m);
            // Moves from one folder are consecutive in numbering, so the folder is looked up once
            // a run.
            folder = KnownFolder(moves.Folder(lastFolder));
        }
        if (folder == kNoFolder)
            continue;
        const std::uint32_t hash = HashOf(folder, fromName);
        // Every matching record in the probe run is taken; a later move from the same path
        // overwrites, so the last wins.
        for (std::size_t slot = hash & mask; byNow[slot] != 0; slot = (slot + 1) & mask) {
            const std::uint32_t r = byNow[slot] - 1;
            const Record& rec = records_[r];
            if (nowHash[r] == hash && rec.nowFolder == folder && Equals(rec.nowName, fromName))
                takenBy[r] = std::uint32_t(m);
        }
    }
    // The temporary tables go before Put allocates.
    byNow = {};
    nowHash = {};
    for (std::size_t r = 0; r < records_.size(); ++r) {
        if (takenBy[r] == UINT32_MAX)
            continue;
        const QString into = moves.To(takenBy[r]);
        const QString listed = folders_[records_[r].listedFolder] + TextOf(records_[r].listedName);
        // Put forgets the record when the move brings the file back to its listed path.
        Put(listed, into);
    }
    CompactIfWasteful();
}

void MovedFiles::CompactIfWasteful()
{
    // Compacts only when dead bytes exceed half of all stored and reach a chunk: 3 MiB stored, 1.6
    // MiB dead → compact.
    if (garbage_ <= stored_ / 2 || garbage_ < kChunkBytes)
        return;
    // The rebuild renumbers folders, drops unused ones, and releases old chunks once no copy
    // shares them.
    MovedFiles fresh;
    fresh.Reserve(live_);
    for (const Record& r : records_) {
        if (r.listedFolder != kNoFolder)
            fresh.Put(QString(folders_[r.listedFolder] + TextOf(r.listedName)), QString(folders_[r.nowFolder] + TextOf(r.nowName)));
    }
    *this = std::move(fresh);
}

} // namespace quillfern
