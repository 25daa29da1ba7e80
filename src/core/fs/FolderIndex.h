#pragma once

// Inside the file-system room only: the case-insensitive index of a folder's names.

#include "core/fs/HostFs.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>

namespace quillfern {

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec mtim{};
    timespec ctim{};

    static Stamp Of(const struct stat& st)
    {
        return {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
    }
    bool operator==(const Stamp& o) const
    {
        return dev == o.dev && ino == o.ino && mtim.tv_sec == o.mtim.tv_sec && mtim.tv_nsec == o.mtim.tv_nsec
            && ctim.tv_sec == o.ctim.tv_sec && ctim.tv_nsec == o.ctim.tv_nsec;
    }
};

// The names of one folder that fold to one key. A run renames into each key once, so the entry
// also keeps where this program's record of renames to that key is, sparing a second table
// lookup per file.
struct FoldedNames : QList<QByteArray> {
    quint32 renaming = 0; // 1 + its place in the record, when `renamingEpoch` is current
    quint32 renamingEpoch = 0;
};

// The case-folded names of one folder, as of the folder's stamp.
struct FolderIndex {
    Stamp stamp;
    long long verifiedAt = 0;
    QHash<QString, FoldedNames> names;
    // Only our own renames changed the folder since a listing no outside change could hide from.
    bool settled = false;
    // Some name shows a capital letter: the listing does not fold every name to lower case.
    bool showsCapitals = false;
    // Some name was left out, as the narrow form cannot reach it.
    bool leftOut = false;
    // The batch in which it was checked against the folder; renames of that batch keep it current.
    quint64 trustedIn = 0;
    // The round of fresh listings in which it was read (see NarrowFs::FreshListings).
    quint64 listedInRound = 0;

    bool Racy() const
    {
        return !settled && std::max(Nanoseconds(stamp.mtim), Nanoseconds(stamp.ctim)) + kRacyNanoseconds >= verifiedAt;
    }
};

} // namespace quillfern
