#include "core/FileList.h"

#include "core/fs/PathStyle.h"
#include "core/fs/PlatformError.h"

#include <algorithm>
#include <cstring>

namespace quillfern {

// Rows live in a chunked text arena: a text whose characters all fit Latin-1 takes one byte a
// character, any other two. Each distinct folder is stored once (two bytes a character), and a row
// keeps only its index and the name after it, so a million 60-character paths in a few thousand folders cost about
// 40 MB, where a vector of QString would cost five times that. Chunks never move, so growing the
// list never copies what it already holds.

namespace {

constexpr std::size_t kChunkBytes = 1u << 20;
constexpr std::size_t kFirstSlots = 64;

// A folder's hash: eight bytes a step, as Qt's string hash costs more than the rest of an Add.
std::uint32_t HashOf(QStringView text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ left;
    for (; left >= 8; left -= 8, p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < left; ++i)
        w |= std::uint64_t{p[i]} << (8 * i);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

constexpr char16_t kSeparator = Separator(HostPathStyle());

// The last separator's position, or -1. No early exit, so the loop runs as vector code.
qsizetype LastSeparator(QStringView text)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(text.data());
    qsizetype last = -1;
    for (qsizetype i = 0; i < text.size(); ++i)
        last = p[i] == kSeparator ? i : last;
    return last;
}

} // namespace

// The folder is everything up to and including the last separator (or the head, when it ends
// with one); the split only decides what is shared, the text read back is the same either way.
FileList::Row FileList::MakeRow(QStringView head, QStringView tail)
{
    if (head.size() + tail.size() > 0x7fffffff)
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    Row r{};
    r.DropNewName();
    if (!head.isEmpty() && head.back() == kSeparator && LastSeparator(tail) < 0) {
        // A scan's rows and the preview's arrive as folder and name: no search in the folder.
        r.folder = FolderOf(head);
        r.name = Store(tail);
        return r;
    }
    const qsizetype inTail = LastSeparator(tail);
    if (inTail < 0) {
        const qsizetype inHead = LastSeparator(head);
        r.folder = FolderOf(head.left(inHead + 1));
        r.name = Store(head.mid(inHead + 1), tail);
    } else if (head.isEmpty()) {
        r.folder = FolderOf(tail.left(inTail + 1));
        r.name = Store(tail.mid(inTail + 1));
    } else {
        QString folder = head.toString();
        folder += tail.left(inTail + 1);
        r.folder = FolderOf(folder);
        r.name = Store(tail.mid(inTail + 1));
    }
    return r;
}

// The rows an undo or redo follows change only the case of their names: such a name is written
// over its own text, which leaves no dead text behind and so no compaction of the whole list. Not
// when a frozen copy still shares the chunk, nor when the text would need another width, folder
// or length. The row's new path is then the caller's to drop or make again.
bool FileList::RewriteNameInPlace(Row& r, QStringView text)
{
    const qsizetype cut = LastSeparator(text) + 1;
    const qsizetype n = text.size() - cut;
    if (n != r.name.Length() || !Equals(folders_[r.folder].text, text.left(cut)))
        return false;
    Chunk& c = chunks_[r.name.chunk];
    if (!SoleOwner(c.data))
        return false;
    const char16_t* src = reinterpret_cast<const char16_t*>(text.data()) + cut;
    char* dst = c.data.get() + r.name.offset;
    const auto count = static_cast<std::size_t>(n);
    if (r.name.Wide()) {
        std::memcpy(dst, src, count * sizeof(char16_t));
        return true;
    }
    char16_t seen = 0;
    for (std::size_t i = 0; i < count; ++i)
        seen |= src[i];
    if (seen > 0xff)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = static_cast<char>(src[i]);
    return true;
}

bool FileList::Equals(const Span& folder, QStringView text) const
{
    // Folders are kept two bytes a character.
    return folder.Length() == text.size()
        && std::memcmp(chunks_[folder.chunk].data.get() + folder.offset, text.data(),
               static_cast<std::size_t>(text.size()) * sizeof(char16_t)) == 0;
}

// The folder's index, stored on first sight; the row that asks is counted in it.
std::uint32_t FileList::FolderOf(QStringView folder)
{
    // Rows come a folder at a time: the folder of the row before is tried first, unhashed.
    if (lastFolder_ < folders_.size()) {
        if (Equals(folders_[lastFolder_].text, folder)) {
            Folder& f = folders_.Mutable(lastFolder_);
            if (f.rows++ == 0)
                garbage_ -= f.text.Bytes();
            return lastFolder_;
        }
    }
    lastFolder_ = FindOrStoreFolder(folder);
    return lastFolder_;
}

std::uint32_t FileList::FindOrStoreFolder(QStringView folder)
{
    const std::uint32_t hash = HashOf(folder);
    if (!slots_.empty()) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
            const std::uint32_t id = slots_[i] - 1;
            const Folder& found = folders_[id];
            if (found.hash == hash && Equals(found.text, folder)) {
                Folder& f = folders_.Mutable(id);
                if (f.rows++ == 0)
                    garbage_ -= f.text.Bytes();
                return id;
            }
        }
    }
    if (folders_.size() >= UINT32_MAX - 1)
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    // Folders are few next to rows, and kept two bytes a character whatever they hold: the
    // comparison on every Add and the copy into every text read are then plain copies.
    const std::size_t bytes = static_cast<std::size_t>(folder.size()) * sizeof(char16_t);
    char* dst = Reserve(bytes, true);
    if (bytes)
        std::memcpy(dst, folder.data(), bytes);
    Chunk& c = chunks_.back();
    Span text;
    text.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
    text.offset = static_cast<std::uint32_t>(dst - c.data.get());
    text.lengthAndWide = static_cast<std::uint32_t>(folder.size()) | 0x80000000u;
    c.used = text.offset + bytes;
    stored_ += bytes;
    folders_.push_back(Folder{text, 1, hash});
    const auto id = static_cast<std::uint32_t>(folders_.size() - 1);
    if (folders_.size() * 2 > slots_.size()) {
        // Grown at half full; every folder is placed again by its kept hash.
        std::vector<std::uint32_t> grown(std::max(kFirstSlots, slots_.size() * 2), 0);
        slots_.swap(grown);
        for (std::uint32_t k = 0; k < id; ++k)
            InsertSlot(k);
    }
    InsertSlot(id);
    return id;
}

void FileList::InsertSlot(std::uint32_t id)
{
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = folders_[id].hash & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = id + 1;
}

void FileList::Discard(const Row& r)
{
    garbage_ += r.name.Bytes();
    if (r.HasNewName() && !r.NewNameShared())
        garbage_ += r.NewName().Bytes();
    Folder& f = folders_.Mutable(r.folder);
    if (--f.rows == 0)
        garbage_ += f.text.Bytes();
}

FileList::Span FileList::Store(QStringView head, QStringView tail)
{
    const qsizetype n = head.size() + tail.size();
    if (n > 0x7fffffff)
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    const std::size_t count = static_cast<std::size_t>(n);
    const std::size_t headCount = static_cast<std::size_t>(head.size());
    const char16_t* parts[2] = {reinterpret_cast<const char16_t*>(head.data()), reinterpret_cast<const char16_t*>(tail.data())};
    const std::size_t sizes[2] = {headCount, count - headCount};
    // One pass narrows and notices a character beyond Latin-1; such a text is then written
    // again, two bytes a character.
    char* dst = Reserve(count, false);
    char16_t seen = 0;
    char* out = dst;
    for (int part = 0; part < 2; ++part) {
        const char16_t* src = parts[part];
        const std::size_t size = sizes[part];
        // A plain loop per part, which the compiler turns into vector code.
        for (std::size_t i = 0; i < size; ++i) {
            seen |= src[i];
            out[i] = static_cast<char>(src[i]);
        }
        out += size;
    }
    const bool wide = seen > 0xff;
    const std::size_t bytes = wide ? count * 2 : count;
    if (wide) {
        dst = Reserve(bytes, true);
        if (sizes[0])
            std::memcpy(dst, parts[0], sizes[0] * 2);
        if (sizes[1])
            std::memcpy(dst + sizes[0] * 2, parts[1], sizes[1] * 2);
    }
    Chunk& c = chunks_.back();
    Span s;
    s.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
    s.offset = static_cast<std::uint32_t>(dst - c.data.get());
    s.lengthAndWide = static_cast<std::uint32_t>(n) | (wide ? 0x80000000u : 0u);
    c.used = s.offset + bytes;
    stored_ += bytes;
    return s;
}

// Room for `bytes` at the end of the last chunk (even-aligned for two-byte texts).
char* FileList::Reserve(std::size_t bytes, bool wide)
{
    if (!chunks_.empty()) {
        Chunk& c = chunks_.back();
        const std::size_t at = wide ? (c.used + 1) & ~std::size_t{1} : c.used;
        if (at + bytes <= c.capacity)
            return c.data.get() + at;
    }
    // A new name keeps 24 bits of its chunk and 31 of its offset.
    if (chunks_.size() >= kNoNewName || bytes >= 0x40000000u)
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    Chunk c;
    c.capacity = std::max(kChunkBytes, 2 * bytes); // room for a text's wide form too
    c.data.reset(new char[c.capacity]);
    chunks_.push_back(std::move(c));
    return chunks_.back().data.get();
}

FileList::Span FileList::CopySpan(const std::vector<Chunk>& from, const Span& s)
{
    const std::size_t bytes = s.Bytes();
    char* dst = Reserve(bytes, s.Wide());
    std::memcpy(dst, from[s.chunk].data.get() + s.offset, bytes);
    Chunk& c = chunks_.back();
    Span copy = s;
    copy.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
    copy.offset = static_cast<std::uint32_t>(dst - c.data.get());
    c.used = copy.offset + bytes;
    stored_ += bytes;
    return copy;
}

// Rewrites the arena (the folders still in use, then the rows in order) once more than half
// of it is dead text.
void FileList::CompactIfWasteful()
{
    if (garbage_ <= stored_ / 2 || garbage_ < kChunkBytes)
        return;
    std::vector<Chunk> old;
    old.swap(chunks_);
    stored_ = 0;
    garbage_ = 0;
    std::vector<std::uint32_t> renumbered(folders_.size(), UINT32_MAX);
    SharedBlocks<Folder> live;
    for (std::size_t id = 0; id < folders_.size(); ++id) {
        const Folder& f = folders_[id];
        if (f.rows == 0)
            continue;
        renumbered[id] = static_cast<std::uint32_t>(live.size());
        live.push_back(Folder{CopySpan(old, f.text), f.rows, f.hash});
    }
    folders_ = std::move(live);
    lastFolder_ = UINT32_MAX;
    std::size_t slotCount = kFirstSlots;
    while (slotCount < folders_.size() * 2)
        slotCount *= 2;
    slots_.assign(slotCount, 0);
    for (std::uint32_t id = 0; id < folders_.size(); ++id)
        InsertSlot(id);
    rows_.ForEach([&](Row& r) {
        r.folder = renumbered[r.folder];
        const bool shared = r.HasNewName() && r.NewNameShared();
        r.name = CopySpan(old, r.name);
        if (shared)
            r.SetNewName(r.name);
        else if (r.HasNewName())
            r.SetNewName(CopySpan(old, r.NewName()));
    });
}

} // namespace quillfern
