#include "core/ConflictCheck.h"

#include "core/CodePage.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <dirent.h>

namespace quillfern {

namespace {

// The names in a folder (files and folders alike), read with one listing.
QStringList NamesIn(const QString& folder)
{
    QStringList names;
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

// Names compared exactly or without regard to case, with no folded copies made.
struct NameRules {
    bool caseInsensitive;

    char16_t Fold(QChar c) const
    {
        const char16_t u = c.unicode();
        if (!caseInsensitive)
            return u;
        if (u < 0x80) // the common case, without the table
            return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        return c.toCaseFolded().unicode();
    }
    std::size_t Hash(QStringView text) const
    {
        std::size_t h = 1469598103934665603ull;
        for (const QChar c : text)
            h = (h ^ Fold(c)) * 1099511628211ull;
        return h;
    }
    bool Same(QStringView a, QStringView b) const
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && Fold(a[i]) != Fold(b[i]))
                return false;
        return true;
    }
};

// A small open-addressing table from name keys to counts, reused folder after folder so that
// it allocates only when it grows.
class KeyCounts {
public:
    explicit KeyCounts(NameRules rules) : rules_(rules) {}

    void Reset(std::size_t expected)
    {
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        slots_.assign(size, -1);
        entries_.clear();
    }
    // The entry of a key, created with a count of 0 when new.
    int Slot(QStringView name, std::size_t hash)
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const int e = slots_[at];
            if (e < 0) {
                slots_[at] = static_cast<int>(entries_.size());
                entries_.push_back({hash, name, 0});
                return slots_[at];
            }
            if (entries_[static_cast<std::size_t>(e)].hash == hash && rules_.Same(entries_[static_cast<std::size_t>(e)].first, name))
                return e;
        }
    }
    // The entry of a key, or -1.
    int Find(QStringView name, std::size_t hash) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const int e = slots_[at];
            if (e < 0)
                return -1;
            if (entries_[static_cast<std::size_t>(e)].hash == hash && rules_.Same(entries_[static_cast<std::size_t>(e)].first, name))
                return e;
        }
    }

    struct Entry {
        std::size_t hash;
        QStringView first; // the first name counted under the key
        int count;
    };
    Entry& operator[](int e) { return entries_[static_cast<std::size_t>(e)]; }

private:
    NameRules rules_;
    std::vector<int> slots_;
    std::vector<Entry> entries_;
};

bool IsAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

struct ViewHash {
    std::size_t operator()(QStringView v) const { return qHash(v); }
};

} // namespace

ConflictReport CheckConflicts(const QStringList& sources, const QStringList& targets, const CodePage& codePage,
    bool caseInsensitive)
{
    const NameRules rules{caseInsensitive};
    const NameRules exact{false};
    ConflictReport report;
    const qsizetype n = std::min(sources.size(), targets.size());
    report.marks.assign(static_cast<std::size_t>(n), RowMark::Changes);

    // Rows by folder: each folder is listed once. A rename changes only the name, so a row's
    // source and target share their folder, and every clash lies within one folder.
    struct Row {
        QStringView sourceName;
        QStringView targetName;
    };
    std::vector<Row> rows(static_cast<std::size_t>(n));
    std::unordered_map<QStringView, std::vector<qsizetype>, ViewHash> byFolder;
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView source(sources[i]);
        const QStringView target(targets[i]);
        const qsizetype cut = source.lastIndexOf(u'/') + 1;
        rows[static_cast<std::size_t>(i)] = {source.mid(cut), target.mid(target.lastIndexOf(u'/') + 1)};
        byFolder[source.left(cut)].push_back(i);
    }

    // Per folder: the names on disk by key, the resolved sources exactly, the targets by key.
    KeyCounts onDisk(rules);
    KeyCounts wanted(rules);
    KeyCounts listed(exact);
    struct Member {
        int held;   // how many other names on disk hold the target
        int listed; // entry of the resolved source in `listed`
        int wanted; // entry of the target's key in `wanted`
    };
    std::vector<Member> seen;
    for (const auto& [folderView, members] : byFolder) {
        QString folder = folderView.toString();
        if (folder.size() > 1)
            folder.chop(1);
        const QStringList names = folder.isEmpty() ? QStringList() : NamesIn(folder);
        onDisk.Reset(static_cast<std::size_t>(names.size()));
        for (const QString& name : names)
            ++onDisk[onDisk.Slot(name, rules.Hash(name))].count;
        listed.Reset(members.size());
        wanted.Reset(members.size());
        seen.clear();
        for (const qsizetype i : members) {
            const Row& row = rows[static_cast<std::size_t>(i)];
            const std::size_t sourceHash = rules.Hash(row.sourceName);
            const std::size_t targetHash =
                rules.Same(row.sourceName, row.targetName) ? sourceHash : rules.Hash(row.targetName);
            // What the source names on disk: the name exactly, or its match in another case.
            QStringView name = row.sourceName;
            const int source = onDisk.Find(name, sourceHash);
            bool exists = source >= 0 && onDisk[source].first == name;
            if (source >= 0 && !exists && onDisk[source].count > 1)
                exists = std::find(names.cbegin(), names.cend(), name) != names.cend();
            if (source >= 0 && !exists) {
                name = onDisk[source].first;
                exists = true;
            }
            const int disk = onDisk.Find(row.targetName, targetHash);
            int held = disk < 0 ? 0 : onDisk[disk].count;
            // The file itself does not hold its own target.
            if (held > 0 && exists && rules.Same(name, row.targetName))
                --held;
            Member m{held, listed.Slot(name, exact.Hash(name)), wanted.Slot(row.targetName, targetHash)};
            ++listed[m.listed].count;
            ++wanted[m.wanted].count;
            seen.push_back(m);
        }

        for (std::size_t k = 0; k < members.size(); ++k) {
            const qsizetype i = members[k];
            const Row& row = rows[static_cast<std::size_t>(i)];
            const Member& m = seen[k];
            RowMark& mark = report.marks[static_cast<std::size_t>(i)];
            if (listed[m.listed].count > 1)
                mark = RowMark::ListedTwice;
            else if (wanted[m.wanted].count > 1)
                mark = RowMark::SameTarget;
            else if (m.held > 0 && sources[i] != targets[i])
                mark = RowMark::HeldOnDisk;
            else if (!IsAscii(row.targetName) && !codePage.CanCarry(row.targetName.toString()))
                mark = RowMark::CannotCarry;
            else if (sources[i] == targets[i])
                mark = RowMark::Unchanged;
        }
    }

    for (const RowMark mark : report.marks) {
        if (IsConflict(mark))
            ++report.conflicts;
        else if (mark == RowMark::Unchanged)
            ++report.unchanged;
        else
            ++report.changes;
    }
    return report;
}

QString MarkReason(RowMark mark)
{
    switch (mark) {
    case RowMark::Changes:
        return {};
    case RowMark::Unchanged:
        return QStringLiteral("The name is already in this case; the file stays as it is.");
    case RowMark::ListedTwice:
        return QStringLiteral("The same file is listed more than once.");
    case RowMark::SameTarget:
        return QStringLiteral("Another file in the list would get the same name.");
    case RowMark::HeldOnDisk:
        return QStringLiteral("Another file or folder already has this name; it will not be replaced.");
    case RowMark::CannotCarry:
        return QStringLiteral("The new name has a character the file system's code page cannot carry.");
    }
    return {};
}

QString CountsText(const ConflictReport& report)
{
    if (report.marks.empty())
        return {};
    QStringList parts;
    if (report.changes > 0)
        parts << QStringLiteral("%1 change").arg(report.changes);
    if (report.conflicts > 0)
        parts << (report.conflicts == 1 ? QStringLiteral("1 conflict") : QStringLiteral("%1 conflicts").arg(report.conflicts));
    if (report.unchanged > 0)
        parts << QStringLiteral("%1 unchanged").arg(report.unchanged);
    return parts.join(QStringLiteral(" \u00b7 "));
}

} // namespace quillfern
