#include "core/run/EntryLoop.h"

#include "core/ErrorTrap.h"
#include "core/fs/NarrowFs.h"
#include "core/fs/PlatformError.h"
#include "core/run/RenameRun.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quillfern {

namespace {

// Entries handed to the lanes ahead of the one whose outcome is told next.
constexpr int kAhead = 1024;
constexpr int kMostLanes = 4;
constexpr int kSideBySideFrom = 256;
constexpr int kHandful = 64;

// One entry between the loop's thread and a lane, in a ring of kAhead.
struct Slot {
    enum State : int { Pending, Renamed, Unchanged, Failed, NotReached };
    std::atomic<int> state{Pending};
    QString from, to;
    RenameNote note;
    RenameNote::Expected expected;
    std::exception_ptr failure;            // a lane's, or CheckBeforeRename's
    QList<std::pair<QString, int>> boxes;  // failures reading the entry, with their steps
    std::optional<EntrySource::LeftAlone> left;
    bool read = false;
    bool prepared = false; // its intent went to the journal
    std::optional<PlatformError> journalLost;
};

// What the lanes and the loop's thread share.
class Lanes {
public:
    Lanes(int lanes, int count, NarrowFs& fs) : ring_(kAhead), queues_(std::size_t(lanes)), handful_(std::size_t(lanes))
    {
        try {
            for (int k = 0; k < lanes; ++k) {
                if (const int limit = laneThreadsForTest.load(); limit >= 0 && k >= limit)
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                threads_.emplace_back([this, k, count, lanes, &fs] { Work(k, fs, count / lanes + 1); });
            }
        } catch (const std::system_error&) {
            // No thread to be had: the lanes that started serve alone, or the run goes in order.
            if (threads_.empty())
                throw LanesUnavailable();
            std::lock_guard<std::mutex> guard(lock_);
            queues_.resize(threads_.size());
            handful_.resize(threads_.size());
        }
    }

    int Count() const { return int(threads_.size()); }

    ~Lanes()
    {
        {
            // Left early (a failure above): what is still handed out is left unreached.
            std::lock_guard<std::mutex> guard(lock_);
            closing_ = true;
            stopAt_.store(0);
            stopping_.store(true);
            held_.store(false);
        }
        work_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    Slot& At(int entry) { return ring_[std::size_t(entry % kAhead)]; }

    // Entries go to the lanes in handfuls: one lock and at most one wake a handful.
    void Hand(int lane, int entry)
    {
        handful_[std::size_t(lane)].push_back(entry);
        if (++inHand_ >= kHandful)
            Pass();
    }

    void Pass()
    {
        if (inHand_ == 0)
            return;
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            passed_ += inHand_;
            for (std::size_t k = 0; k < queues_.size(); ++k) {
                queues_[k].insert(queues_[k].end(), handful_[k].begin(), handful_[k].end());
                handful_[k].clear();
            }
            wake = idle_ > 0;
        }
        inHand_ = 0;
        if (wake)
            work_.notify_all();
    }

    // Waits until the entry's lane told its outcome. Woken not for each outcome but for a handful.
    Slot& Wait(int entry)
    {
        Slot& slot = At(entry);
        if (slot.state.load() != Slot::Pending)
            return slot;
        Pass();
        // Sequentially consistent, with the lanes' count of outcomes and their test of `wakeAt_`:
        // either a lane sees this thread's mark, or this thread sees the count reach it.
        std::unique_lock<std::mutex> guard(lock_);
        while (slot.state.load() == Slot::Pending) {
            const qint64 target = std::min(done_.load() + kHandful / 2, passed_);
            wakeAt_.store(target);
            told_.wait(guard, [&] { return done_.load() >= target; });
        }
        wakeAt_.store(std::numeric_limits<qint64>::max());
        return slot;
    }

    // The run ends as the serial one would, at one place in the list: every entry up to the
    // furthest one a lane has begun is renamed, and none after it.
    void Stop()
    {
        stopping_.store(true);
        stopAt_.store(startedUpTo_.load());
    }

    // While one is alive no lane renames: each has finished its current file and waits.
    class Held {
    public:
        explicit Held(Lanes& lanes) : lanes_(lanes)
        {
            std::unique_lock<std::mutex> guard(lanes_.lock_);
            lanes_.held_.store(true, std::memory_order_release);
            lanes_.told_.wait(guard, [&] { return lanes_.busy_ == 0; });
        }
        ~Held()
        {
            {
                std::lock_guard<std::mutex> guard(lanes_.lock_);
                lanes_.held_.store(false, std::memory_order_release);
            }
            lanes_.work_.notify_all();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        Lanes& lanes_;
    };

private:
    void Work(int k, NarrowFs& fs, qsizetype renames)
    {
        NarrowFs::Lane lane(fs, renames);
        std::deque<int> mine;
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            ++idle_;
            work_.wait(guard, [&] { return closing_ || (!held_.load() && !queues_[std::size_t(k)].empty()); });
            --idle_;
            if (queues_[std::size_t(k)].empty())
                break; // closing, with nothing left
            if (held_.load())
                continue;
            mine.swap(queues_[std::size_t(k)]);
            ++busy_;
            guard.unlock();
            while (!mine.empty() && !held_.load(std::memory_order_acquire)) {
                const int entry = mine.front();
                mine.pop_front();
                Rename(lane.fs(), entry, At(entry));
            }
            guard.lock();
            // Held: what is left goes back to the front, in order.
            queues_[std::size_t(k)].insert(queues_[std::size_t(k)].begin(), mine.begin(), mine.end());
            mine.clear();
            --busy_;
            told_.notify_all();
        }
    }

    // Sequentially consistent with Stop: either this lane sees the stop, or Stop sees the entry
    // begun here.
    bool Begin(int entry)
    {
        int seen = startedUpTo_.load();
        while (seen < entry && !startedUpTo_.compare_exchange_weak(seen, entry)) {
        }
        if (!stopping_.load())
            return true;
        int at;
        while ((at = stopAt_.load()) == kNoStop)
            std::this_thread::yield();
        return entry <= at;
    }

    void Rename(NarrowFs& fs, int entry, Slot& slot)
    {
        int state = Slot::NotReached;
        if (Begin(entry)) {
            try {
                fs.Rename(slot.from, slot.to, &slot.note);
                state = slot.note.folder.isEmpty() ? Slot::Unchanged : Slot::Renamed;
            } catch (...) {
                slot.failure = std::current_exception();
                state = Slot::Failed;
            }
        }
        slot.state.store(state);
        if (done_.fetch_add(1) + 1 >= wakeAt_.load()) {
            // Taken and let go, so the loop's thread cannot miss the wake between its test and its wait.
            { std::lock_guard<std::mutex> guard(lock_); }
            told_.notify_all();
        }
    }

    std::vector<Slot> ring_;
    std::mutex lock_;
    std::condition_variable work_; // lanes wait here for entries
    std::condition_variable told_; // the loop's thread waits here for outcomes
    std::vector<std::deque<int>> queues_;
    std::vector<std::thread> threads_;
    static constexpr int kNoStop = std::numeric_limits<int>::max();
    std::atomic<int> startedUpTo_{0}; // the furthest entry a lane began
    std::atomic<bool> stopping_{false};
    std::atomic<int> stopAt_{kNoStop};
    std::atomic<bool> held_{false};
    std::atomic<qint64> done_{0};   // outcomes the lanes told
    std::atomic<qint64> wakeAt_{std::numeric_limits<qint64>::max()};
    qint64 passed_ = 0;               // entries passed to the lanes
    bool closing_ = false;
    int busy_ = 0; // lanes renaming
    int idle_ = 0; // lanes waiting for entries
    std::vector<std::vector<int>> handful_; // handed out, not yet passed to the lanes
    int inHand_ = 0;
};

// Which lane renames in a folder: each folder (by its identity, however the list spells it) is
// given to the next lane in turn as it first appears, so a list in folder order spreads evenly.
class LaneOfFolder {
public:
    explicit LaneOfFolder(int lanes) : lanes_(lanes) {}

    int Of(const QString& from)
    {
        const QStringView folder = QStringView(from).left(std::max<qsizetype>(0, from.lastIndexOf(u'/')));
        if (lastLane_ >= 0 && folder == QStringView(lastFolder_))
            return lastLane_;
        lastFolder_ = folder.toString();
        auto text = byText_.constFind(lastFolder_);
        if (text == byText_.cend()) {
            const auto id = NarrowFs::FolderIdentity(lastFolder_.isEmpty() ? QStringLiteral("/") : lastFolder_);
            auto known = byId_.constFind(id);
            if (known == byId_.cend())
                known = byId_.insert(id, next_++ % lanes_);
            text = byText_.insert(lastFolder_, *known);
        }
        lastLane_ = *text;
        return lastLane_;
    }

private:
    int lanes_;
    int next_ = 0;
    QString lastFolder_;
    int lastLane_ = -1;
    QHash<QString, int> byText_;
    QHash<std::pair<quint64, quint64>, int> byId_;
};

// Reads entry `i` into its slot and hands it to its lane, or leaves it for the loop's thread to
// tell: unreadable, left alone, or refused before any journal. Nothing is told here.
void HandOut(int i, Slot& slot, EntrySource& source, journal::Recorder& journal, Lanes& lanes, LaneOfFolder& lane)
{
    slot.from.clear();
    slot.to.clear();
    slot.note = RenameNote();
    slot.failure = nullptr;
    slot.boxes.clear();
    slot.left.reset();
    slot.read = false;
    slot.prepared = false;
    slot.journalLost.reset();
    slot.state.store(Slot::Pending, std::memory_order_relaxed);

    // Failures reading it wait for their turn: every entry before it is told first.
    Trap reading([&slot](const QString& description, int step) { slot.boxes.append({description, step}); });
    slot.read = source.Read(i, reading, &slot.from, &slot.to);
    if (!slot.read) {
        slot.state.store(Slot::Failed, std::memory_order_relaxed);
        return;
    }
    if ((slot.left = source.LeaveAlone(i, slot.from, slot.to))) {
        journal.Skip(i);
        slot.state.store(Slot::Failed, std::memory_order_relaxed);
        return;
    }
    try {
        source.CheckBeforeRename(i, slot.from, slot.to);
    } catch (...) {
        slot.failure = std::current_exception();
        slot.state.store(Slot::Failed, std::memory_order_relaxed);
        return;
    }
    if (source.Expect(i, &slot.expected))
        slot.note.expect = &slot.expected;
    journal.Prepare(i, slot.from, slot.to, &slot.note);
    slot.prepared = true;
    slot.journalLost = journal.TakeJournalFailure();
    lanes.Hand(lane.Of(slot.from), i);
}

// Tells entry `i`'s outcome as the serial loop would have, at its turn. Boxes hold the lanes.
void Tell(int i, int count, Slot& slot, EntrySource& source, journal::Recorder& journal, Lanes& lanes, Trap& trap,
    const EntrySteps& steps, RenameObserver* observer, LoopOutcome& outcome)
{
    const int state = slot.state.load(std::memory_order_acquire);
    if (state == Slot::NotReached) {
        ++outcome.notReached;
        return;
    }
    if (observer)
        observer->Starting(i, count);
    if (!slot.read) {
        Lanes::Held held(lanes);
        for (const auto& [description, step] : std::as_const(slot.boxes))
            trap.Tell(description, step);
        ++outcome.failed;
        return;
    }
    if (slot.left) {
        TellLeftAlone(observer, *slot.left, slot.from, slot.to, outcome);
        return;
    }
    std::optional<EntrySource::LeftAlone> left;
    Attempt attempt;
    attempt.renamed = state != Slot::Failed;
    if (state == Slot::Failed) {
        if (slot.prepared) {
            journal.Outcome(i, nullptr);
            left = source.LaneFailed(i, slot.failure);
        }
        if (!left) {
            attempt.failure = CurrentFailureDescription(slot.failure);
            Lanes::Held held(lanes);
            trap.Do(steps.rename, [&] { std::rethrow_exception(slot.failure); });
        }
    } else {
        journal.Outcome(i, &slot.note);
        attempt.moved = source.LaneRenamed(i, slot.from, slot.to, state == Slot::Renamed);
    }
    if (left)
        TellLeftAlone(observer, *left, slot.from, slot.to, outcome);
    else
        TellAttempt(observer, attempt, slot.from, slot.to, outcome);
    // Told once, after the entry's own outcome, as in list order.
    if (slot.journalLost) {
        Lanes::Held held(lanes);
        trap.Do(steps.rename, [&] { throw *slot.journalLost; });
    }
}

} // namespace

int LanesFor(int count)
{
    static const int from = [] {
        bool ok = false;
        const int set = qEnvironmentVariableIntValue("QUILLFERN_SIDE_BY_SIDE_FROM", &ok);
        return ok && set >= 0 ? set : kSideBySideFrom;
    }();
    const int forTest = sideBySideFromForTest.load();
    const int least = forTest >= 0 ? forTest : from;
    const int cores = int(std::thread::hardware_concurrency());
    // A test asks for lanes even where one core would have none.
    if (least == 0 || count < least || (cores < 2 && forTest < 0))
        return 1;
    return std::clamp(cores, 2, kMostLanes);
}

LoopOutcome RenameSideBySide(int lanesWanted, int count, EntrySource& source, journal::Recorder& journal, NarrowFs& fs,
    Trap& trap, const EntrySteps& steps, RenameObserver* observer)
{
    LoopOutcome outcome;
    Lanes lanes(lanesWanted, count, fs);
    LaneOfFolder lane(lanes.Count());
    int handed = 0;
    bool stopping = false;
    // Asked before each entry handed out and each told: the lanes may be far ahead of both.
    auto stopRequested = [&] {
        if (!stopping && observer && observer->StopRequested()) {
            stopping = true;
            lanes.Stop();
        }
        return stopping;
    };
    for (int told = 1; told <= count; ++told) {
        while (handed < count && handed - told + 1 < kAhead && !stopRequested()) {
            ++handed;
            HandOut(handed, lanes.At(handed), source, journal, lanes, lane);
        }
        stopRequested();
        if (told > handed) {
            outcome.notReached += count - handed;
            break;
        }
        Tell(told, count, lanes.Wait(told), source, journal, lanes, trap, steps, observer, outcome);
    }
    return outcome;
}

} // namespace quillfern
