/*
 * Implements the table model over a compact text arena, where each row is a folder span plus a
 * name span. Appends are announced to views in batches: Add queues a single Flush, and every
 * operation that emits row signals flushes first. ConvertNames gives each row a new name of the
 * same length, which is stored only when it differs from the old one. SetText, SetTexts and Remove
 * count dead bytes so CompactIfWasteful can reclaim them. Freeze shares the rows, folders and
 * chunks with a copy that another thread can read.
 */
#include "core/FileList.h"

#include "core/fs/PlatformError.h"

#include <QStringBuilder>

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillfern {

// Rows live in a chunked text arena (FileListArena.cpp).

namespace {

[[noreturn]] void ThrowIndexOutOfBounds()
{
    throw PlatformError(ErrNo::IndexOutOfBounds, QStringLiteral("Index out of bounds"));
}

} // namespace

FileList::FileList(QObject* parent) : QAbstractTableModel(parent) {}

FileList::~FileList() = default;

int FileList::rowCount(const QModelIndex& parent) const
{
    // Views see only shownRows_, not Count(); rows appended since the last Flush stay hidden until
    // the queued flush runs.
    return parent.isValid() ? 0 : shownRows_;
}

int FileList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant FileList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= shownRows_)
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (index.column() == kListedPath)
        return role == Qt::DisplayRole ? QVariant(TextAt(row)) : QVariant();
    // The new-path column is empty past previewRows_ (rows appended since the last conversion) and
    // for rows whose new name was dropped by a rewrite.
    if (index.column() != kNewPath || index.row() >= previewRows_ || !rows_[row].HasNewName())
        return {};
    if (role == Qt::DisplayRole)
        return NewTextOf(rows_[row], folders_, chunks_);
    if (role == MarkRole && rows_[row].mark != kNoMark)
        return static_cast<int>(rows_[row].mark);
    return {};
}

Qt::ItemFlags FileList::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void FileList::CheckPosition(int index) const
{
    // Positions are 1-based: index 1 is rows_[0], so 0 and Count()+1 both throw.
    if (index < 1 || index > Count())
        ThrowIndexOutOfBounds();
}

QString FileList::TextOf(const Row& r, const SharedBlocks<Folder>& folders, const std::vector<Chunk>& chunks)
{
    return JoinedText(folders[r.folder].text, r.name, chunks);
}

QString FileList::NewTextOf(const Row& r, const SharedBlocks<Folder>& folders, const std::vector<Chunk>& chunks)
{
    return JoinedText(folders[r.folder].text, r.NewName(), chunks);
}

QString FileList::JoinedText(const Span& f, const Span& n, const std::vector<Chunk>& chunks)
{
    // Each span names its own chunk, so a row's folder and name may lie in different chunks.
    const char* folder = chunks[f.chunk].data.get() + f.offset;
    const char* name = chunks[n.chunk].data.get() + n.offset;
    // One allocation, and Qt's own widening of Latin-1.
    auto latin1 = [](const char* p, const Span& s) { return QLatin1StringView(p, s.Length()); };
    auto utf16 = [](const char* p, const Span& s) {
        return QStringView(reinterpret_cast<const char16_t*>(p), s.Length());
    };
    // Each part is either Latin-1 bytes or UTF-16; the four branches cover every mix, and
    // QStringBuilder (%) sizes the result once. For example, a narrow folder with a wide name
    // takes the second branch.
    if (!f.Wide() && !n.Wide())
        return latin1(folder, f) % latin1(name, n);
    if (!f.Wide())
        return latin1(folder, f) % utf16(name, n);
    if (!n.Wide())
        return utf16(folder, f) % latin1(name, n);
    return utf16(folder, f) % utf16(name, n);
}

QStringList FileList::NewTextsOf(const SharedBlocks<Row>& rows, int count, const SharedBlocks<Folder>& folders,
    const std::vector<Chunk>& chunks)
{
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const Row& r = rows[static_cast<std::size_t>(i)];
        // A row without a new name gives "", so list positions still match row positions.
        texts.append(r.HasNewName() ? NewTextOf(r, folders, chunks) : QString());
    }
    return texts;
}

int FileList::Add(const QString& text)
{
    return Add(QStringView(text), QStringView());
}

int FileList::Add(QStringView head, QStringView tail)
{
    // Positions are ints, so the row count must stay within INT32_MAX.
    if (rows_.size() >= static_cast<std::size_t>(INT32_MAX))
        throw PlatformError(ErrNo::Overflow, QStringLiteral("Overflow"));
    rows_.push_back(MakeRow(head, tail));
    // Only the first Add after a flush queues one. A burst of appends therefore produces a single
    // beginInsertRows, and a queued flush that finds no gap does nothing.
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
    // The new row is built before the old one is discarded, so if building it throws, the row is
    // left as it was.
    const Row fresh = MakeRow(text, {});
    Discard(rows_[static_cast<std::size_t>(row)]);
    rows_.Mutable(static_cast<std::size_t>(row)) = fresh;
    // Its new path goes with the old text; the next conversion makes one.
    emit dataChanged(this->index(row, kListedPath), this->index(row, kNewPath), {Qt::DisplayRole, MarkRole});
    CompactIfWasteful();
}

void FileList::SetTexts(const std::vector<RowText>& rows, NameConversion convert, const void* context)
{
    // All positions are checked in a separate loop, so a bad position throws before any row
    // changes.
    for (const RowText& r : rows)
        CheckPosition(r.index);
    if (rows.empty())
        return;
    Flush();
    std::vector<int> changed;
    changed.reserve(rows.size());
    std::vector<char16_t> scratch;
    try {
        for (const RowText& r : rows) {
            const auto row = static_cast<std::size_t>(r.index - 1);
            Row& target = rows_.Mutable(row);
            // A rewrite in place keeps the row's storage. Its old new name is dropped and, when
            // the row is within the preview, a new one is made at once.
            if (RewriteNameInPlace(target, r.text)) {
                changed.push_back(r.index - 1);
                DropNewName(target);
                if (convert && r.index <= previewRows_)
                    Convert(target, scratch, convert, context);
                continue;
            }
            Row fresh = MakeRow(r.text, {});
            if (convert && r.index <= previewRows_)
                Convert(fresh, scratch, convert, context);
            Discard(target);
            target = fresh;
            changed.push_back(r.index - 1);
        }
    } catch (...) {
        RowsRewritten(changed);
        throw;
    }
    RowsRewritten(changed);
    CompactIfWasteful();
}

void FileList::RowsRewritten(std::vector<int>& rows)
{
    if (rows.empty())
        return;
    // One signal for each run of neighbouring rows; scattered rows, one for the span of them all:
    // a view repaints what it shows either way.
    constexpr std::size_t kMostRuns = 16;
    // Sorting and removing duplicates makes a position given twice count once. For example, rows
    // {9, 3, 4, 5, 7} become runs (3,5), (7,7) and (9,9): three signals. More than 16 runs
    // collapse into one span.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::pair<int, int>> runs;
    for (const int row : rows) {
        if (!runs.empty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    if (runs.size() > kMostRuns)
        runs = {{rows.front(), rows.back()}};
    // Their new paths go with the old texts, as for SetText.
    for (const auto& [first, last] : runs)
        emit dataChanged(index(first, kListedPath), index(last, kNewPath), {Qt::DisplayRole, MarkRole});
}

void FileList::Remove(int index)
{
    CheckPosition(index);
    Flush();
    const int row = index - 1;
    // The Flush above ensures the removed row is one the views already know.
    beginRemoveRows({}, row, row);
    Discard(rows_[static_cast<std::size_t>(row)]);
    rows_.erase(static_cast<std::size_t>(row));
    shownRows_ = Count();
    // Removing a row inside the preview shrinks it by one. For example, with previewRows_ 5,
    // removing index 3 leaves 4.
    if (row < previewRows_)
        --previewRows_;
    endRemoveRows();
    CompactIfWasteful();
}

void FileList::Clear()
{
    beginResetModel();
    rows_.clear();
    ForgetTexts();
    shownRows_ = 0;
    previewRows_ = 0;
    endResetModel();
}

void FileList::ForgetTexts()
{
    folders_.clear();
    slots_.clear();
    slots_.shrink_to_fit();
    chunks_.clear();
    garbage_ = 0;
    stored_ = 0;
    // No latest folder remains, so the next Add cannot reuse an id from the forgotten folder
    // table.
    lastFolder_ = UINT32_MAX;
}

void FileList::ConvertNames(NameConversion convert, const void* context)
{
    Flush();
    emit newPathsAboutToBeReset(Count());
    // Old new names are dropped first so their stored bytes count as garbage before the conversion
    // stores new ones.
    DropNewNames();
    std::vector<char16_t> scratch;
    rows_.ForEach([&](Row& r) { Convert(r, scratch, convert, context); });
    previewRows_ = Count();
    emit newPathsReset();
    if (shownRows_ > 0)
        emit dataChanged(index(0, kNewPath), index(shownRows_ - 1, kNewPath), {Qt::DisplayRole, MarkRole});
    CompactIfWasteful();
}

// A converted name has the name's length and no separator, so it shares the row's folder; one
// left as it was shares the name's own text too.
void FileList::Convert(Row& r, std::vector<char16_t>& name, NameConversion convert, const void* context)
{
    // The name is widened into scratch as UTF-16 (Latin-1 byte by byte), converted in place, then
    // compared with the stored text.
    const qsizetype n = r.name.Length();
    const auto count = static_cast<std::size_t>(n);
    name.resize(count);
    const char* text = chunks_[r.name.chunk].data.get() + r.name.offset;
    if (r.name.Wide()) {
        std::memcpy(name.data(), text, count * sizeof(char16_t));
    } else {
        for (std::size_t i = 0; i < count; ++i)
            name[i] = static_cast<unsigned char>(text[i]);
    }
    convert(name.data(), n, context);
    bool same = true;
    if (r.name.Wide()) {
        same = std::memcmp(name.data(), text, count * sizeof(char16_t)) == 0;
    } else {
        // XORing every character and ORing the results gives nonzero if any character differs. For
        // example, "abc" to "ABC" is stored anew, while "123" left as it is shares the name's span
        // and stores no bytes.
        char16_t differs = 0;
        for (std::size_t i = 0; i < count; ++i)
            differs |= name[i] ^ static_cast<unsigned char>(text[i]);
        same = differs == 0;
    }
    r.SetNewName(same ? r.name : Store(QStringView(name.data(), n)));
    // Marks belong to the previous preview, so a fresh conversion clears them.
    r.mark = kNoMark;
}

void FileList::ClearNewPaths()
{
    Flush();
    emit newPathsAboutToBeReset(0);
    DropNewNames();
    previewRows_ = 0;
    emit newPathsReset();
    if (shownRows_ > 0)
        emit dataChanged(index(0, kNewPath), index(shownRows_ - 1, kNewPath), {Qt::DisplayRole, MarkRole});
    CompactIfWasteful();
}

void FileList::DropNewNames()
{
    rows_.ForEach([this](Row& r) { DropNewName(r); });
}

void FileList::DropNewName(Row& r)
{
    // A shared new name owns no bytes, so only a stored one adds to garbage_.
    if (r.HasNewName() && !r.NewNameShared())
        garbage_ += r.NewName().Bytes();
    r.DropNewName();
}

QString FileList::NewPath(int index) const
{
    CheckPosition(index);
    const auto row = static_cast<std::size_t>(index - 1);
    // A row appended or rewritten since the conversion throws the same error as a bad position.
    if (index > previewRows_ || !rows_[row].HasNewName())
        ThrowIndexOutOfBounds();
    return NewTextOf(rows_[row], folders_, chunks_);
}

QStringList FileList::NewPaths() const
{
    return NewTextsOf(rows_, previewRows_, folders_, chunks_);
}

void FileList::SetMarks(const std::vector<RowMark>& marks)
{
    std::size_t i = 0;
    rows_.ForEach([&](Row& r) {
        // Rows beyond the given marks get none, and extra marks are ignored.
        r.mark = i < marks.size() ? static_cast<std::uint8_t>(marks[i]) : kNoMark;
        ++i;
    });
    if (shownRows_ > 0)
        emit dataChanged(index(0, kNewPath), index(shownRows_ - 1, kNewPath), {MarkRole});
}

std::optional<RowMark> FileList::Mark(int index) const
{
    CheckPosition(index);
    const std::uint8_t mark = rows_[static_cast<std::size_t>(index - 1)].mark;
    if (mark == kNoMark)
        return std::nullopt;
    return static_cast<RowMark>(mark);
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

FileList::Frozen FileList::Freeze() const
{
    Frozen frozen;
    frozen.rows_ = rows_;
    frozen.previewRows_ = previewRows_;
    frozen.folders_ = folders_;
    frozen.chunks_.reserve(chunks_.size());
    // Chunks are shared pointers, so a frozen copy keeps its text alive even after the list clears
    // or compacts its own chunks.
    for (const Chunk& c : chunks_)
        frozen.chunks_.push_back(Chunk{c.data, c.capacity, c.used});
    return frozen;
}

QStringList FileList::Frozen::Texts() const
{
    QStringList texts;
    texts.reserve(Count());
    rows_.ForEach([&](const Row& r) { texts.append(TextOf(r, folders_, chunks_)); });
    return texts;
}

QStringList FileList::Frozen::NewPaths() const
{
    return NewTextsOf(rows_, previewRows_, folders_, chunks_);
}

QString FileList::Frozen::TextAt(int row) const
{
    return TextOf(rows_[static_cast<std::size_t>(row)], folders_, chunks_);
}

QString FileList::Frozen::NewPathAt(int row) const
{
    const Row& r = rows_[static_cast<std::size_t>(row)];
    // Rows past the frozen preview count, or without a new name, give "".
    return row < previewRows_ && r.HasNewName() ? NewTextOf(r, folders_, chunks_) : QString();
}

bool FileList::Contains(const QString& path) const
{
    const int n = Count();
    // A linear scan that builds each row's text in turn and compares it exactly, with case
    // counted.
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
    // Rows shownRows_ to Count()-1 are announced in one notification. For example, with 10 shown
    // and 15 stored, rows 10 to 14 are inserted.
    beginInsertRows({}, shownRows_, Count() - 1);
    shownRows_ = Count();
    endInsertRows();
}

} // namespace quillfern
