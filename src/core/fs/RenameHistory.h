#pragma once

// Inside the file-system room only: the records of this program's own renames, by which a stale
// name is followed to the file it named.

#include "core/fs/PathBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace quillfern {

// Files this program renamed: where a stale name may be followed on a file system that keeps
// case. Found by folder and case-folded name (see RenamingTable).
// Kept small, as a run adds one per file and keeps it for the session: the folder is a number,
// and the names are one buffer, the name now first, then each name the file had, each after a
// zero (names on disk hold none), so the buffer's text is the name now ended by a zero.
struct Renaming {
    QByteArray names;
    quint32 folder = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = -1;    // checked when known (renames of earlier sessions)
    qint64 mtimeNs = -1;

    QByteArrayView Current() const { return QByteArrayView(names.constData(), qsizetype(std::strlen(names.constData()))); }
    const char* CurrentText() const { return names.constData(); } // ends with a zero
    QByteArray CurrentName() const { return Current().toByteArray(); }

    bool Had(QByteArrayView name) const
    {
        const qsizetype first = Current().size();
        if (first == names.size())
            return name.isEmpty(); // no name before
        for (qsizetype at = first; at < names.size();) {
            const char* start = names.constData() + at + 1;
            const qsizetype length = qsizetype(std::strlen(start));
            if (QByteArrayView(start, length) == name)
                return true;
            at += length + 1;
        }
        return false;
    }
    // The file is now at `current`, and had `asked` and `from` besides the names it had before,
    // unless `forget` (it is not the file those names named).
    void Moved(QByteArrayView current, QByteArrayView asked, QByteArrayView from, bool forget)
    {
        const QByteArrayView before = forget ? QByteArrayView() : QByteArrayView(names).sliced(Current().size());
        const bool addAsked = !asked.isEmpty() && !(forget ? false : Had(asked));
        const bool addFrom = !from.isEmpty() && from != asked && !(forget ? false : Had(from));
        QByteArray next;
        next.reserve(current.size() + before.size() + (addAsked ? asked.size() + 1 : 0) + (addFrom ? from.size() + 1 : 0));
        next.append(current).append(before);
        if (addAsked)
            next.append('\0').append(asked);
        if (addFrom)
            next.append('\0').append(from);
        names = std::move(next);
    }
};

// Where each record is, by its folder and its name now case-folded. The folded name is not kept:
// a record's name now folds to it, and a hash of both tells where to look.
class RenamingTable {
public:
    qsizetype size() const { return count_; }
    void clear()
    {
        slots_.clear();
        count_ = 0;
    }
    void reserve(qsizetype records)
    {
        if (std::size_t(records) * 2 > slots_.size())
            Rehash(std::size_t(records));
    }
    static quint32 HashOf(quint32 folder, const QString& folded) { return quint32(qHash(folded, folder) ^ (qHash(folded, folder) >> 32)); }
    // The record of the folded name in the folder, or -1.
    template <class Store>
    qint64 Find(quint32 folder, const QString& folded, quint32 hash, Store& store) const
    {
        if (slots_.empty())
            return -1;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
            if (quint32(slots_[at] >> 32) != hash)
                continue;
            const quint32 record = quint32(slots_[at]) - 1;
            const Renaming& r = store[record];
            if (r.folder == folder && FoldedName(r.Current()) == folded)
                return record;
        }
        return -1;
    }
    void Insert(quint32 hash, quint32 record)
    {
        if (std::size_t(count_ + 1) * 2 > slots_.size())
            Rehash(std::max<std::size_t>(std::size_t(count_) * 2, 32));
        Place(hash, record);
        ++count_;
    }

private:
    void Place(quint32 hash, quint32 record)
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (slots_[at] != 0)
            at = (at + 1) & mask;
        slots_[at] = (quint64(hash) << 32) | (quint64(record) + 1);
    }
    void Rehash(std::size_t records)
    {
        std::size_t size = 64;
        while (size < records * 2)
            size *= 2;
        std::vector<quint64> old(size, 0);
        old.swap(slots_);
        for (const quint64 slot : old)
            if (slot != 0)
                Place(quint32(slot >> 32), quint32(slot) - 1);
    }

    std::vector<quint64> slots_; // hash << 32 | record + 1; 0 free
    qsizetype count_ = 0;
};

// In blocks: a record never moves, and a run does not allocate one record at a time.
struct RenamingStore {
    static constexpr size_t kBlock = 1024;
    std::vector<std::unique_ptr<Renaming[]>> blocks;
    size_t count = 0;
    Renaming& operator[](size_t i) { return blocks[i / kBlock][i % kBlock]; }
    size_t size() const { return count; }
    void emplace_back()
    {
        if (count % kBlock == 0)
            blocks.push_back(std::make_unique<Renaming[]>(kBlock));
        ++count;
    }
    void clear()
    {
        blocks.clear();
        count = 0;
    }
};

} // namespace quillfern
