#pragma once

#include "core/SharedBlocks.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillfern {

enum class RowMark : std::uint8_t;

// The listed files, one row each: its path (column 0), the new path the preview shows for it
// (column 1) and the preview's mark. Positions are 1-based; reading or writing a position
// outside 1..Count throws PlatformError 35600.
//
// Rows are kept compactly (see FileListArena.cpp). Attached views are told of appended rows in
// batches: rowCount() is what the views have been told, Count() is the truth, and every text is
// exact at every moment. A queued flush, or any operation that needs the views to agree, closes
// the gap, so per-row insert notifications never run at scale.
//
// New paths are made for every row at once (ConvertNames) and dropped at once (ClearNewPaths).
// Rows 1..PreviewCount have been through the latest conversion; rows appended since have no new
// path until the next one, nor has a row whose path was rewritten.
class FileList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kListedPath = 0, kNewPath = 1 };
    // The row's mark (a RowMark as an int) on the new-path column, when known.
    static constexpr int MarkRole = Qt::UserRole + 1;

    explicit FileList(QObject* parent = nullptr);
    ~FileList() override;

    int Add(const QString& text);          // appends; returns the new position (Count)
    int Add(QStringView head, QStringView tail); // appends head followed by tail
    int Count() const { return static_cast<int>(rows_.size()); }
    QString Text(int index) const;
    void SetText(int index, const QString& text);
    // Rewrites a name in place, keeping its length (see ConvertNames).
    using NameConversion = void (*)(char16_t* name, qsizetype size, const void* context);
    // Many rows' texts at once, each as SetText sets it (a position given twice takes its last
    // text). The views hear of them in a few ranges, never row by row; every position is checked
    // before any row changes. With `convert`, each of them that had a new path gets one made by
    // `convert` (the caller gives the conversion the latest ConvertNames used), as if the list
    // were converted again.
    struct RowText {
        int index;
        QString text;
    };
    void SetTexts(const std::vector<RowText>& rows, NameConversion convert = nullptr, const void* context = nullptr);
    void Remove(int index);                // later items move up one position
    void Clear();
    // Every text, in order.
    QStringList Texts() const;

    // Gives every row the new path that is its path with its name (what follows the last
    // separator) rewritten by `convert`, which keeps its length. Marks are forgotten. Views of
    // the new-path column see one reset, views of the model one dataChanged of that column.
    void ConvertNames(NameConversion convert, const void* context);
    // No row has a new path.
    void ClearNewPaths();
    // Rows 1..PreviewCount() had a new path made by the latest ConvertNames.
    int PreviewCount() const { return previewRows_; }
    // Throws 35600 when the row has no new path.
    QString NewPath(int index) const;
    // The new paths of rows 1..PreviewCount(), in order ("" for a row without one).
    QStringList NewPaths() const;

    // The preview's marks, one per row in order (rows past the end have none); kept until the
    // next conversion, moved with their rows.
    void SetMarks(const std::vector<RowMark>& marks);
    std::optional<RowMark> Mark(int index) const;

    // The rows as they are now, for reading on another thread while this list goes on changing:
    // it shares the stored text and the tables of rows and folders, which the list copies a
    // block at a time when it writes what a frozen copy holds.
    class Frozen;
    Frozen Freeze() const;
    // True when some entry's text equals the path exactly.
    bool Contains(const QString& path) const;

    // Tells the views of the rows appended since they last heard.
    void Flush();

signals:
    // Around every change of the new paths as a whole (ConvertNames, ClearNewPaths), with how
    // many rows will have one after it.
    void newPathsAboutToBeReset(int previewRowsAfter);
    void newPathsReset();

public:
    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::IgnoreAction; }

private:
    // Characters in the arena: one byte each when all fit Latin-1, else two.
    struct Span {
        std::uint32_t chunk = 0;
        std::uint32_t offset = 0;
        std::uint32_t lengthAndWide = 0; // bit 31: two bytes a character

        qsizetype Length() const { return lengthAndWide & 0x7fffffffu; }
        bool Wide() const { return (lengthAndWide & 0x80000000u) != 0; }
        std::size_t Bytes() const { return static_cast<std::size_t>(Length()) * (Wide() ? 2 : 1); }
    };
    // A row is its folder (up to and including the last separator) and the rest. Its new name
    // has the name's length and shares the folder, so only where it is stored is kept: the
    // name's own place when the conversion left it as it was.
    static constexpr std::uint32_t kNoNewName = 0xffffffu;
    static constexpr std::uint8_t kNoMark = 0xff;
    struct Row {
        Span name;
        std::uint32_t folder;
        std::uint32_t newChunk : 24;
        std::uint32_t mark : 8;
        std::uint32_t newOffsetAndWide; // bit 31: two bytes a character

        bool HasNewName() const { return newChunk != kNoNewName; }
        bool NewNameShared() const
        {
            return newChunk == name.chunk && (newOffsetAndWide & 0x7fffffffu) == name.offset;
        }
        Span NewName() const
        {
            return Span{newChunk, newOffsetAndWide & 0x7fffffffu,
                static_cast<std::uint32_t>(name.Length()) | (newOffsetAndWide & 0x80000000u)};
        }
        void SetNewName(const Span& s)
        {
            newChunk = s.chunk;
            newOffsetAndWide = s.offset | (s.lengthAndWide & 0x80000000u);
        }
        void DropNewName()
        {
            newChunk = kNoNewName;
            newOffsetAndWide = 0;
            mark = kNoMark;
        }
    };
    static_assert(sizeof(Row) == 24);
    struct Folder {
        Span text;
        std::uint32_t rows;  // rows in this folder; none makes its text dead
        std::uint32_t hash;
    };

    struct Chunk {
        std::shared_ptr<char[]> data; // shared with frozen copies
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    void CheckPosition(int index) const;
    // Tells the views that the rows (0-based, in any order) changed, in few signals.
    void RowsRewritten(std::vector<int>& rows);
    void Convert(Row& row, std::vector<char16_t>& scratch, NameConversion convert, const void* context);
    QString TextAt(std::size_t row) const { return TextOf(rows_[row], folders_, chunks_); }
    static QString TextOf(const Row& r, const SharedBlocks<Folder>& folders, const std::vector<Chunk>& chunks);
    static QString JoinedText(const Span& folder, const Span& name, const std::vector<Chunk>& chunks);
    static QString NewTextOf(const Row& r, const SharedBlocks<Folder>& folders, const std::vector<Chunk>& chunks);
    static QStringList NewTextsOf(const SharedBlocks<Row>& rows, int count, const SharedBlocks<Folder>& folders,
        const std::vector<Chunk>& chunks);
    void DropNewNames();
    // Drops a row's new path, its own text counted as dead.
    void DropNewName(Row& r);
    Row MakeRow(QStringView head, QStringView tail);
    bool RewriteNameInPlace(Row& r, QStringView text);
    std::uint32_t FolderOf(QStringView folder);
    std::uint32_t FindOrStoreFolder(QStringView folder);
    void InsertSlot(std::uint32_t id);
    bool Equals(const Span& folder, QStringView text) const;
    Span Store(QStringView head, QStringView tail = {});
    Span CopySpan(const std::vector<Chunk>& from, const Span& s);
    char* Reserve(std::size_t bytes, bool wide);
    void Discard(const Row& r);
    void CompactIfWasteful();
    // Drops every folder and stored text (not the rows).
    void ForgetTexts();

    SharedBlocks<Row> rows_;
    SharedBlocks<Folder> folders_;
    std::vector<std::uint32_t> slots_; // open-addressed folder table: id + 1, 0 when free
    std::vector<Chunk> chunks_;
    std::size_t stored_ = 0;  // bytes written into the arena, dead ones included
    std::size_t garbage_ = 0; // bytes of removed or overwritten texts
    std::uint32_t lastFolder_ = UINT32_MAX; // the folder of the latest row added
    int shownRows_ = 0;       // rows the views have been told of
    int previewRows_ = 0;     // rows the latest conversion gave a new path (less those removed since)
    bool flushQueued_ = false;
};

class FileList::Frozen {
public:
    int Count() const { return static_cast<int>(rows_.size()); }
    int PreviewCount() const { return previewRows_; }
    QStringList Texts() const;
    QStringList NewPaths() const;
    // One row's (0-based) text, and its new path ("" without one).
    QString TextAt(int row) const;
    QString NewPathAt(int row) const;

private:
    friend class FileList;
    SharedBlocks<Row> rows_;
    int previewRows_ = 0;
    SharedBlocks<Folder> folders_;
    std::vector<Chunk> chunks_;
};

} // namespace quillfern
