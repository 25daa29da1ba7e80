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
    if (scanReadings.isEmpty() && !main)
        return nullptr;
    auto it = scanReadings.find(folder);
    if (it == scanReadings.end()) {
        if (!TakeMainReading(folder))
            return nullptr;
        it = scanReadings.find(folder);
        if (it == scanReadings.end())
            return nullptr;
    }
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

// A lane's first need of a folder: the reading its main door's scan made of it, moved over.
// Called with the lane locked; the main door is locked after it, never the other way round.
bool NarrowFs::Impl::TakeMainReading(const QByteArray& folder)
{
    if (!main)
        return false;
    ScanReading reading;
    {
        std::lock_guard<std::mutex> guard(main->lock);
        auto it = main->scanReadings.find(folder);
        if (it == main->scanReadings.end())
            return false;
        reading = std::move(*it);
        main->readingNames -= reading.count;
        main->scanReadings.erase(it);
    }
    KeepReading(folder, std::move(reading));
    return true;
}

NarrowFs::Lane::Lane(NarrowFs& main, qsizetype renames) : main_(main), fs_(std::make_unique<NarrowFs>(main.codePage()))
{
    fs_->impl_->records = main.impl_->records;
    fs_->impl_->main = main.impl_.get();
    // A lane keeps fewer: its folders are one share of the run's, and most are done with once
    // their files are renamed.
    fs_->impl_->indexBound = kLaneIndexedNames;
    batch_ = std::make_unique<Batch>(*fs_, renames);
}

NarrowFs::Lane::~Lane()
{
    batch_.reset();
    std::scoped_lock guard(main_.impl_->lock, fs_->impl_->lock);
    main_.impl_->Adopt(*fs_->impl_);
}

// What a lane learnt of its folders: its indexes (current as of the end of its batch) replace
// this door's, and every other folder the lane renamed in is forgotten here.
void NarrowFs::Impl::Adopt(Impl& lane)
{
    for (auto it = lane.kinds.cbegin(); it != lane.kinds.cend(); ++it) {
        Forget(it.key());
        kinds.insert(it.key(), it.value());
    }
    for (auto it = lane.indexes.begin(); it != lane.indexes.end(); ++it)
        Store(it.key(), std::move(it->index));
    lane.indexes.clear();
    lane.recent.clear();
    lane.indexedNames = 0;
    folderReads += lane.folderReads;
    ++tablesChanged;
    // Another door's renames may have changed what a kept folder showed.
    fast = FastFolder();
}

} // namespace quillfern
