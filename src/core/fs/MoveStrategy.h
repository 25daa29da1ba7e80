#pragma once

// Inside the file-system room only: how a move is made on each mount, and the moves that
// replace nothing.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <sys/types.h>

namespace quillfern {

// What a file system has been seen to lack, so that later moves skip the calls that fail there.
struct MoveCaps {
    bool noReplaceFlag = true;
    bool hardLinks = true;
};

// What a folder's file system is, looked up once per folder (and again if its device changes),
// with the quirks its moves have shown. How a listing shows names is told here and nowhere else:
// a mount with another way of showing them is a flag and its lines in the functions below.
struct FolderKind : MoveCaps {
    dev_t dev = 0;
    bool mayIgnoreCase = false;
    bool verified = false; // a case-only rename there was seen in the folder's listing
    bool listsLowerCase = false; // the listing shows every name in lower case (NTFS ignore_case)

    // Learns how the listing shows names from one of our own making, stored as `stored` and
    // listed as `listed` (the listing's names that fold to the same key).
    void LearnListing(const QByteArray& stored, const QList<QByteArray>& listed);
    // The spelling the listing shows for a name stored as `stored`.
    QByteArray ListedSpelling(const QByteArray& stored) const;
    // Whether the listing shows each name as stored; `showsCapitals` (the folder's listing has a
    // capital letter) answers for a mount that may ignore case and has not been learnt yet.
    bool ListingShowsCase(bool showsCapitals) const;
    // The spellings under which the listing may show a name stored as `stored`: the name, and
    // where the listing is not known to show names as stored, what each quirk makes of it.
    QList<QByteArray> SpellingsListed(const QByteArray& stored, bool showsCapitals) const;
};

// Whether the file system holding `folder` may compare names without case, or report a
// case-only rename it did not make (true when it cannot be told).
bool FolderMayIgnoreCase(const QByteArray& folder);

// Moves an entry to a name that must be free; 0 or the errno of the failure (EEXIST when the
// name is taken). Where the no-replace flag is missing, a hard link cannot replace anything
// either; where links are missing too, the name is reserved with a placeholder first. `mark`
// goes into that placeholder, so a repair can tell it for ours (empty: the target's name).
int MoveNoReplace(const QByteArray& from, const QByteArray& to, MoveCaps& caps, QByteArrayView mark = {});

// Whether a folder's listing holds `name` under any spelling; true when it cannot be read.
bool ListedUnderAnySpelling(const QByteArray& folder, const QByteArray& name);

// A fresh name for the middle step of a case-only rename; the caller checks that it is free.
QByteArray TemporaryName();

} // namespace quillfern
