#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillfern {

// A list of paths (the file list, or the preview of its new names), positions 1-based.
// Reading or writing a position outside 1..Count throws PlatformError 35600.
//
// Rows are kept compactly (see FileList.cpp). Attached views are told of appended rows in
// batches: rowCount() is what the views have been told, Count() is the truth, and every text is
// exact at every moment. A queued flush, or any operation that needs the views to agree, closes
// the gap, so per-row insert notifications never run at scale.
class FileList : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FileList(QObject* parent = nullptr);
    ~FileList() override;

    int Add(const QString& text);          // appends; returns the new position (Count)
    int Add(QStringView head, QStringView tail); // appends head followed by tail
    int Count() const { return static_cast<int>(rows_.size()); }
    QString Text(int index) const;
    void SetText(int index, const QString& text);
    void Remove(int index);                // later items move up one position
    void Clear();
    // Becomes a copy of `from` in which each row's name (what follows its folder, the last
    // separator) is rewritten by `convert`, which keeps its length; the views see one reset.
    using NameConversion = void (*)(char16_t* name, qsizetype size, const void* context);
    void AssignConverted(const FileList& from, NameConversion convert, const void* context);
    // Every text, in order.
    QStringList Texts() const;

    // The rows as they are now, for reading on another thread while this list goes on changing:
    // it shares the stored text, which is never written over, and copies only the row table.
    class Frozen;
    Frozen Freeze() const;
    // True when some entry's text equals the path exactly.
    bool Contains(const QString& path) const;

    // Tells the views of the rows appended since they last heard.
    void Flush();

    // Column headers, each with the width the view should give it (in twips).
    void AddHeader(const QString& text);
    const QStringList& Headers() const { return headers_; }

    // QAbstractListModel
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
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
    // A row is its folder (up to and including the last separator) and the rest.
    struct Row {
        Span name;
        std::uint32_t folder;
    };
    static_assert(sizeof(Row) == 16);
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
    QString TextAt(std::size_t row) const { return TextOf(rows_[row], folders_, chunks_); }
    static QString TextOf(const Row& r, const std::vector<Folder>& folders, const std::vector<Chunk>& chunks);
    Row MakeRow(QStringView head, QStringView tail);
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

    std::vector<Row> rows_;
    std::vector<Folder> folders_;
    std::vector<std::uint32_t> slots_; // open-addressed folder table: id + 1, 0 when free
    std::vector<Chunk> chunks_;
    std::size_t stored_ = 0;  // bytes written into the arena, dead ones included
    std::size_t garbage_ = 0; // bytes of removed or overwritten texts
    std::uint32_t lastFolder_ = UINT32_MAX; // the folder of the latest row added
    int shownRows_ = 0;       // rows the views have been told of
    bool flushQueued_ = false;
    QStringList headers_;
};

class FileList::Frozen {
public:
    int Count() const { return static_cast<int>(rows_.size()); }
    QStringList Texts() const;

private:
    friend class FileList;
    std::vector<Row> rows_;
    std::vector<Folder> folders_;
    std::vector<Chunk> chunks_;
};

} // namespace quillfern
