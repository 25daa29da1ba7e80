#pragma once

// Inside the file-system room only: the records of this program's own renames, by which a stale
// name is followed to the file it named.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace quillfern {

// A name this program renamed: the folder's number and the name case-folded (its text shared
// with the folder index's key).
struct RenamedName {
    quint32 folder = 0;
    QString name;
    bool operator==(const RenamedName& o) const { return folder == o.folder && name == o.name; }
};

inline size_t qHash(const RenamedName& key, size_t seed = 0)
{
    return qHashMulti(seed, key.folder, key.name);
}

// Files this program renamed: where a stale name may be followed on a file system that keeps
// case. Keyed by folder and case-folded name.
// Kept small, as a run adds one per file: the folder is a number in the key, and the names
// it had are almost always one (the spelling asked for is the one on disk).
struct Renaming {
    QByteArray current;
    QByteArray former;
    QList<QByteArray> moreFormer;
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 size = -1;    // checked when known (renames of earlier sessions)
    qint64 mtimeNs = -1;

    bool Had(QByteArrayView name) const
    {
        return QByteArrayView(former) == name
            || std::any_of(moreFormer.cbegin(), moreFormer.cend(), [&](const QByteArray& n) { return QByteArrayView(n) == name; });
    }
    void Add(const QByteArray& name)
    {
        if (Had(name))
            return;
        if (former.isEmpty())
            former = name;
        else
            moreFormer.append(name);
    }
    void ClearFormer()
    {
        former.clear();
        moreFormer.clear();
    }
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
