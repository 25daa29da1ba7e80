#pragma once

#include "core/run/RenamedPaths.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quillfern {

// Where this window's renames took the files of the list: listed path -> path now, for the
// files whose path changed. A run adds one record a file, so a record keeps each folder once
// (by number) and its two names in a text store, one byte a character when they fit Latin-1:
// about a third of what a hash of two full paths costs.
class MovedFiles {
public:
    static constexpr std::uint32_t kNoFolder = UINT32_MAX;

    bool IsEmpty() const { return live_ == 0; }
    std::size_t Size() const { return live_; }
    void Reserve(std::size_t records);
    void Clear();

    // The file listed at `listed` is now at `now`; the same path forgets it.
    void Set(QStringView listed, QStringView now);

    // The number of a folder (up to and including its last separator) that some record's path
    // has, or kNoFolder. Paths come a folder at a time, so a caller keeps the answer.
    std::uint32_t KnownFolder(QStringView folder) const;
    // Where the file listed as folder `folder` (a KnownFolder) and `name` is now, if it moved.
    bool Find(std::uint32_t folder, QStringView name, QString* now) const;

    // Every file at the first path of a move went to its second: the records follow it (the
    // last move from a path wins), and a record whose file is back at its listed path goes.
    void Follow(const RenamedPaths& moves);

private:
    struct Span {
        std::uint32_t chunk = 0;
        std::uint32_t offset = 0;
        std::uint32_t lengthAndWide = 0; // bit 31: two bytes a character

        std::uint32_t Length() const { return lengthAndWide & 0x7fffffffu; }
        bool Wide() const { return (lengthAndWide & 0x80000000u) != 0; }
        std::size_t Bytes() const { return std::size_t(Length()) * (Wide() ? 2 : 1); }
    };
    struct Record {
        std::uint32_t listedFolder = kNoFolder; // kNoFolder: forgotten
        std::uint32_t nowFolder = 0;
        Span listedName;
        Span nowName;
        std::uint32_t hash = 0; // of the listed path
    };

    void Put(QStringView listed, QStringView now); // Set without compacting
    std::uint32_t FolderNumber(QStringView folder); // stored when new
    Span Store(QStringView text);
    bool Equals(const Span& s, QStringView text) const;
    QString TextOf(const Span& s) const;
    static std::uint32_t HashOf(std::uint32_t folder, QStringView name);
    // The slot of the record for the listed path, or of the free slot where it would go.
    std::size_t SlotOf(std::uint32_t folder, QStringView name, std::uint32_t hash) const;
    void Grow(std::size_t records);
    void Forget(std::size_t slot);
    // Stores the live records afresh once most of the store is dead.
    void CompactIfWasteful();

    std::vector<QString> folders_;
    QHash<QString, std::uint32_t> folderNumbers_;
    std::vector<std::shared_ptr<char[]>> chunks_; // shared by copies; written only past their ends
    std::size_t chunkUsed_ = 0;
    std::size_t stored_ = 0;
    std::size_t garbage_ = 0;
    std::vector<Record> records_;
    std::vector<std::uint32_t> slots_; // record + 1; 0 free; kGone a forgotten record's
    std::size_t live_ = 0;
    std::size_t gone_ = 0; // slots of forgotten records
};

} // namespace quillfern
