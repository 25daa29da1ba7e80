#include "core/fs/NarrowFsImpl.h"

#include <cstring>

namespace quillfern {

void NarrowFs::Impl::KeepReading(const QByteArray& folder, ScanReading&& reading)
{
    DropReading(folder);
    if (reading.count > kIndexedNames)
        return;
    while (!readingOrder.empty() && readingNames + reading.count > kIndexedNames) {
        const auto [oldest, order] = readingOrder.front();
        readingOrder.pop_front();
        auto it = scanReadings.find(oldest);
        if (it != scanReadings.end() && it->order == order) {
            readingNames -= it->count;
            scanReadings.erase(it);
        }
    }
    // Folders scanned again and again leave their earlier places behind.
    if (readingOrder.size() > 2 * std::size_t(scanReadings.size()) + 1024) {
        std::erase_if(readingOrder, [this](const std::pair<QByteArray, quint64>& place) {
            auto it = scanReadings.constFind(place.first);
            return it == scanReadings.cend() || it->order != place.second;
        });
    }
    reading.order = ++readingsKept;
    readingOrder.emplace_back(folder, reading.order);
    readingNames += reading.count;
    scanReadings.insert(folder, std::move(reading));
}

void NarrowFs::Impl::DropReading(const QByteArray& folder)
{
    if (scanReadings.isEmpty())
        return;
    auto it = scanReadings.find(folder);
    if (it == scanReadings.end())
        return;
    readingNames -= it->count;
    scanReadings.erase(it);
    // Its place in the order is passed over when met.
}

void NarrowFs::Impl::DropReadings()
{
    scanReadings.clear();
    readingOrder.clear();
    readingNames = 0;
}

// The folder's index made from a scan's reading of it, taken once, when the folder `st` describes
// is still the one the scan read, unchanged since. Null when there is no such reading.
FolderIndex* NarrowFs::Impl::FromReading(const QByteArray& folder, const struct stat& st)
{
    if (scanReadings.isEmpty())
        return nullptr;
    auto it = scanReadings.find(folder);
    if (it == scanReadings.end())
        return nullptr;
    ScanReading reading = std::move(*it);
    readingNames -= reading.count;
    scanReadings.erase(it);
    if (!(reading.stamp == Stamp::Of(st)))
        return nullptr;
    FolderIndex fresh;
    fresh.stamp = reading.stamp;
    fresh.verifiedAt = reading.readAt;
    fresh.listedInRound = reading.round;
    fresh.names.reserve(reading.count);
    const char* at = reading.names.constData();
    const char* const end = at + reading.names.size();
    while (at < end) {
        const std::size_t length = std::strlen(at);
        IndexName(fresh, QByteArray(at, qsizetype(length)));
        at += length + 1;
    }
    return Store(folder, std::move(fresh));
}

} // namespace quillfern
