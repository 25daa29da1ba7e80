#include "core/ConflictCheck.h"

#include "core/CaseRules.h"
#include "core/CodePage.h"

#include <QFile>
#include <QHash>
#include <QSet>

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

} // namespace

ConflictReport CheckConflicts(const QStringList& sources, const QStringList& targets, const CodePage& codePage,
    bool caseInsensitive)
{
    const auto key = [caseInsensitive](const QString& text) { return caseInsensitive ? text.toCaseFolded() : text; };
    ConflictReport report;
    const qsizetype n = std::min(sources.size(), targets.size());
    report.marks.assign(static_cast<std::size_t>(n), RowMark::Changes);
    auto mark = [&report](qsizetype i) -> RowMark& { return report.marks[static_cast<std::size_t>(i)]; };

    // Rows by folder: each folder is listed once. A rename changes only the name, so a row's
    // source and target share their folder.
    QHash<QString, std::vector<qsizetype>> byFolder;
    for (qsizetype i = 0; i < n; ++i)
        byFolder[GetFolderPart(sources[i])].push_back(i);

    // What each row's source names on disk (the name as it stands there, when it can be
    // found), and how many other names on disk hold its target.
    std::vector<QString> resolved(static_cast<std::size_t>(n));
    std::vector<int> holders(static_cast<std::size_t>(n), 0);
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        QString folder = it.key();
        if (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        const QStringList names = folder.isEmpty() ? QStringList() : NamesIn(folder);
        QSet<QString> exact(names.cbegin(), names.cend());
        QHash<QString, int> byKey;
        QHash<QString, QString> firstByKey;
        byKey.reserve(names.size());
        for (const QString& name : names) {
            const QString k = key(name);
            if (++byKey[k] == 1)
                firstByKey.insert(k, name);
        }
        for (const qsizetype i : it.value()) {
            const QString sourceName = GetNamePart(sources[i]);
            const QString targetName = GetNamePart(targets[i]);
            QString onDisk = sourceName;
            if (!exact.contains(sourceName))
                onDisk = firstByKey.value(key(sourceName), sourceName);
            resolved[static_cast<std::size_t>(i)] = it.key() + onDisk;
            int held = byKey.value(key(targetName));
            // The file itself does not hold its own target.
            if (held > 0 && key(onDisk) == key(targetName) && exact.contains(onDisk))
                --held;
            holders[static_cast<std::size_t>(i)] = held;
        }
    }

    QHash<QString, int> sourceCount;
    QHash<QString, int> targetCount;
    sourceCount.reserve(n);
    targetCount.reserve(n);
    std::vector<QString> targetKeys(static_cast<std::size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        ++sourceCount[resolved[static_cast<std::size_t>(i)]];
        targetKeys[static_cast<std::size_t>(i)] = key(targets[i]);
        ++targetCount[targetKeys[static_cast<std::size_t>(i)]];
    }

    for (qsizetype i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (sourceCount.value(resolved[at]) > 1)
            mark(i) = RowMark::ListedTwice;
        else if (targetCount.value(targetKeys[at]) > 1)
            mark(i) = RowMark::SameTarget;
        else if (holders[at] > 0 && sources[i] != targets[i])
            mark(i) = RowMark::HeldOnDisk;
        else if (!codePage.CanCarry(GetNamePart(targets[i])))
            mark(i) = RowMark::CannotCarry;
        else if (sources[i] == targets[i])
            mark(i) = RowMark::Unchanged;

        if (IsConflict(mark(i)))
            ++report.conflicts;
        else if (mark(i) == RowMark::Unchanged)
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
