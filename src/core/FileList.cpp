#include "core/FileList.h"

#include "core/PlatformError.h"

#include <algorithm>
#include <cstring>

namespace quillfern {

// Rows live in a chunked text arena: a row whose characters all fit Latin-1 takes one byte a
// character, any other row two. A row record is 12 bytes, so a million 60-character paths cost
// about 72 MB, where a vector of QString would cost about three times that. Chunks never move,
// so growing the list never copies what it already holds.

namespace {

constexpr std::size_t kChunkBytes = 1u << 20;

[[noreturn]] void ThrowIndexOutOfBounds()
{
    throw PlatformError(ErrNo::IndexOutOfBounds, QStringLiteral("Index out of bounds"));
}

} // namespace

FileList::FileList(QObject* parent) : QAbstractListModel(parent) {}

FileList::~FileList() = default;

int FileList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : shownRows_;
}

QVariant FileList::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= shownRows_ || index.column() != 0)
        return {};
    return TextAt(static_cast<std::size_t>(index.row()));
}

Qt::ItemFlags FileList::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant FileList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= headers_.size())
        return {};
    return headers_.at(section);
}

void FileList::CheckPosition(int index) const
{
    if (index < 1 || index > Count())
        ThrowIndexOutOfBounds();
}

QString FileList::TextAt(std::size_t row) const
{
    const Row& r = rows_[row];
    const char* p = chunks_[r.chunk].data.get() + r.offset;
    const qsizetype n = r.Length();
    if (!r.Wide())
        return QString::fromLatin1(p, n);
    QString s(n, Qt::Uninitialized);
    std::memcpy(s.data(), p, static_cast<std::size_t>(n) * sizeof(char16_t));
    return s;
}

int FileList::Add(const QString& text)
{
    return Add(QStringView(text), QStringView());
}

int FileList::Add(QStringView head, QStringView tail)
{
    if (rows_.size() >= static_cast<std::size_t>(INT32_MAX))
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    rows_.push_back(Store(head, tail));
    if (!flushQueued_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(
            this, [this] { flushQueued_ = false; Flush(); }, Qt::QueuedConnection);
    }
    return Count();
}

QString FileList::Text(int index) const
{
    CheckPosition(index);
    return TextAt(static_cast<std::size_t>(index - 1));
}

void FileList::SetText(int index, const QString& text)
{
    CheckPosition(index);
    Flush();
    const int row = index - 1;
    Discard(rows_[static_cast<std::size_t>(row)]);
    rows_[static_cast<std::size_t>(row)] = Store(text);
    const QModelIndex i = this->index(row);
    emit dataChanged(i, i, {Qt::DisplayRole});
    CompactIfWasteful();
}

void FileList::Remove(int index)
{
    CheckPosition(index);
    Flush();
    const int row = index - 1;
    beginRemoveRows({}, row, row);
    Discard(rows_[static_cast<std::size_t>(row)]);
    rows_.erase(rows_.begin() + row);
    shownRows_ = Count();
    endRemoveRows();
    CompactIfWasteful();
}

void FileList::Clear()
{
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    chunks_.clear();
    garbage_ = 0;
    stored_ = 0;
    shownRows_ = 0;
    endResetModel();
}

QStringList FileList::Texts() const
{
    QStringList texts;
    const int n = Count();
    texts.reserve(n);
    for (int i = 0; i < n; ++i)
        texts.append(TextAt(static_cast<std::size_t>(i)));
    return texts;
}

bool FileList::Contains(const QString& path) const
{
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        if (TextAt(static_cast<std::size_t>(i)) == path)
            return true;
    }
    return false;
}

void FileList::Flush()
{
    if (shownRows_ == Count())
        return;
    beginInsertRows({}, shownRows_, Count() - 1);
    shownRows_ = Count();
    endInsertRows();
}

void FileList::AddHeader(const QString& text)
{
    // The list has one column; further headers are kept but have nothing to head.
    headers_.append(text);
    if (headers_.size() == 1)
        emit headerDataChanged(Qt::Horizontal, 0, 0);
}

FileList::Row FileList::Store(QStringView head, QStringView tail)
{
    const qsizetype n = head.size() + tail.size();
    if (n > 0x7fffffff)
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    const std::size_t count = static_cast<std::size_t>(n);
    const std::size_t headCount = static_cast<std::size_t>(head.size());
    const char16_t* parts[2] = {reinterpret_cast<const char16_t*>(head.data()), reinterpret_cast<const char16_t*>(tail.data())};
    const std::size_t sizes[2] = {headCount, count - headCount};
    // One pass narrows and notices a character beyond Latin-1; such a row is then written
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
    Row r;
    r.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
    r.offset = static_cast<std::uint32_t>(dst - c.data.get());
    r.lengthAndWide = static_cast<std::uint32_t>(n) | (wide ? 0x80000000u : 0u);
    c.used = r.offset + bytes;
    stored_ += bytes;
    return r;
}

// Room for `bytes` at the end of the last chunk (even-aligned for two-byte rows).
char* FileList::Reserve(std::size_t bytes, bool wide)
{
    if (!chunks_.empty()) {
        Chunk& c = chunks_.back();
        const std::size_t at = wide ? (c.used + 1) & ~std::size_t{1} : c.used;
        if (at + bytes <= c.capacity)
            return c.data.get() + at;
    }
    if (chunks_.size() >= UINT32_MAX)
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    Chunk c;
    c.capacity = std::max(kChunkBytes, 2 * bytes); // room for a row's wide form too
    c.data.reset(new char[c.capacity]);
    chunks_.push_back(std::move(c));
    return chunks_.back().data.get();
}

// Rewrites the arena in row order once more than half of it is dead text.
void FileList::CompactIfWasteful()
{
    if (garbage_ <= stored_ / 2 || garbage_ < kChunkBytes)
        return;
    std::vector<Chunk> old;
    old.swap(chunks_);
    stored_ = 0;
    garbage_ = 0;
    for (Row& r : rows_) {
        const Chunk& from = old[r.chunk];
        const std::size_t bytes = r.Bytes();
        char* dst = Reserve(bytes, r.Wide());
        std::memcpy(dst, from.data.get() + r.offset, bytes);
        Chunk& c = chunks_.back();
        r.chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
        r.offset = static_cast<std::uint32_t>(dst - c.data.get());
        c.used = r.offset + bytes;
        stored_ += bytes;
    }
}

} // namespace quillfern
