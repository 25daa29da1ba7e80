#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace quillfern {

// Paths before and after of the files an undo or redo renamed, in the order it renamed them.
// A million of them are kept while the window follows its rows: each folder is kept once and
// the names side by side in chunks, about a third of what two full path texts a file cost.
class RenamedPaths {
public:
    RenamedPaths() = default;
    RenamedPaths(std::initializer_list<std::pair<QString, QString>> moves);

    void Add(QStringView from, QStringView to);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    // The folder part (up to and including the last separator, "" for none) and the name.
    std::uint32_t FromFolderNumber(std::size_t k) const { return entries_[k].fromFolder; }
    std::uint32_t ToFolderNumber(std::size_t k) const { return entries_[k].toFolder; }
    QStringView Folder(std::uint32_t number) const { return folders_[number]; }
    std::uint32_t FolderCount() const { return std::uint32_t(folders_.size()); }
    QStringView FromName(std::size_t k) const;
    QStringView ToName(std::size_t k) const;

    QString From(std::size_t k) const { return Joined(folders_[entries_[k].fromFolder], FromName(k)); }
    QString To(std::size_t k) const { return Joined(folders_[entries_[k].toFolder], ToName(k)); }
    std::pair<QString, QString> operator[](std::size_t k) const { return {From(k), To(k)}; }
    std::pair<QString, QString> front() const { return (*this)[0]; }

    // Splits a path as the records are split.
    static std::pair<QStringView, QStringView> Split(QStringView path);

private:
    struct Entry {
        std::uint32_t fromFolder = 0;
        std::uint32_t toFolder = 0;
        std::uint32_t chunk = 0;
        std::uint16_t offset = 0; // in the chunk, in UTF-16 units, of the name before; the name after follows it
        std::uint16_t fromLength = 0;
        std::uint16_t toLength = 0;
    };
    static constexpr std::size_t kChunkUnits = 32768;

    std::uint32_t FolderNumber(QStringView folder);
    static QString Joined(const QString& folder, QStringView name);

    std::vector<QString> folders_;
    QHash<QString, std::uint32_t> folderNumbers_;
    std::uint32_t lastFolder_ = UINT32_MAX;
    std::vector<std::u16string> chunks_;
    std::vector<Entry> entries_;
};

} // namespace quillfern
