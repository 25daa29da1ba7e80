/*
 * Stores renamed path pairs compactly. Each path is split after its last host separator; each
 * distinct folder is stored once and given a number, and the two names are appended side by side
 * to shared UTF-16 chunks. An Entry keeps the two folder numbers plus the chunk, offset and
 * lengths of its names, and From and To join them back into paths.
 */
#include "core/run/RenamedPaths.h"

#include "core/fs/PathStyle.h"

#include <algorithm>
#include <stdexcept>

namespace quillfern {

namespace {
constexpr char16_t kSeparator = Separator(HostPathStyle());
} // namespace

RenamedPaths::RenamedPaths(std::initializer_list<std::pair<QString, QString>> moves)
{
    for (const auto& [from, to] : moves)
        Add(from, to);
}

std::pair<QStringView, QStringView> RenamedPaths::Split(QStringView path)
{
    // "a/b.txt" gives cut 2, so "a/" and "b.txt". A path with no separator gives cut 0, so "" and
    // the whole path.
    const qsizetype cut = path.lastIndexOf(kSeparator) + 1;
    return {path.left(cut), path.mid(cut)};
}

std::uint32_t RenamedPaths::FolderNumber(QStringView folder)
{
    // Files come a folder at a time.
    if (lastFolder_ != UINT32_MAX && folders_[lastFolder_] == folder)
        return lastFolder_;
    const QString text = folder.toString();
    auto it = folderNumbers_.constFind(text);
    if (it == folderNumbers_.cend()) {
        // A new folder's number is the size before push_back, so every number indexes folders_.
        it = folderNumbers_.insert(text, std::uint32_t(folders_.size()));
        folders_.push_back(text);
    }
    lastFolder_ = *it;
    return lastFolder_;
}

void RenamedPaths::Add(QStringView from, QStringView to)
{
    const auto [fromFolder, fromName] = Split(from);
    const auto [toFolder, toName] = Split(to);
    const std::size_t units = std::size_t(fromName.size() + toName.size());
    // The lengths must fit the uint16_t fields of Entry. Offsets fit too, because a pair is
    // appended only while the chunk stays within kChunkUnits.
    if (fromName.size() > UINT16_MAX || toName.size() > UINT16_MAX)
        throw std::length_error("a file name longer than any file system allows");
    Entry e;
    e.fromFolder = FolderNumber(fromFolder);
    e.toFolder = FolderNumber(toFolder);
    // A chunk holding 32760 units cannot take a pair of 10, so a new chunk is started for it.
    if (chunks_.empty() || chunks_.back().size() + units > kChunkUnits) {
        // A pair longer than a chunk gets one of its own.
        chunks_.emplace_back();
        chunks_.back().reserve(std::max(units, kChunkUnits));
    }
    std::u16string& chunk = chunks_.back();
    e.chunk = std::uint32_t(chunks_.size() - 1);
    // The from name starts at the chunk's size before appending, and the to name follows it
    // directly.
    e.offset = std::uint16_t(chunk.size());
    e.fromLength = std::uint16_t(fromName.size());
    e.toLength = std::uint16_t(toName.size());
    chunk.append(fromName.utf16(), std::size_t(fromName.size()));
    chunk.append(toName.utf16(), std::size_t(toName.size()));
    entries_.push_back(e);
}

QString RenamedPaths::Joined(const QString& folder, QStringView name)
{
    QString path;
    path.reserve(folder.size() + name.size());
    path.append(folder);
    path.append(name);
    return path;
}

QStringView RenamedPaths::FromName(std::size_t k) const
{
    const Entry& e = entries_[k];
    return QStringView(chunks_[e.chunk].data() + e.offset, e.fromLength);
}

QStringView RenamedPaths::ToName(std::size_t k) const
{
    const Entry& e = entries_[k];
    // The to name starts right after the from name's units.
    return QStringView(chunks_[e.chunk].data() + e.offset + e.fromLength, e.toLength);
}

} // namespace quillfern
