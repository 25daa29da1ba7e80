#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace quillfern {

// True when `p` is the only owner of what it points to, so that this thread may write it. A copy
// let go of on another thread is then done reading: the fence pairs with its release.
template <typename T>
bool SoleOwner(const std::shared_ptr<T>& p)
{
    if (p.use_count() != 1)
        return false;
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// A table of values in fixed blocks that copies share: a copy costs a pointer a block, and a
// block is copied only when it is written while a copy still holds it. Lets a list of a million
// rows hand a snapshot to another thread without copying its rows on the window's thread.
template <typename T>
class SharedBlocks {
public:
    std::size_t size() const { return size_; }
    const T& operator[](std::size_t i) const { return (*blocks_[i / kBlock])[i % kBlock]; }
    // The value, its block made this table's own first.
    T& Mutable(std::size_t i) { return Own(i / kBlock)[i % kBlock]; }

    void push_back(const T& value)
    {
        if (size_ % kBlock == 0)
            blocks_.push_back(std::make_shared<Block>());
        Own(size_ / kBlock)[size_ % kBlock] = value;
        ++size_;
    }

    // Later values move down one place.
    void erase(std::size_t at)
    {
        for (std::size_t b = at / kBlock; b * kBlock < size_; ++b) {
            Block& block = Own(b);
            const std::size_t from = b == at / kBlock ? at % kBlock : 0;
            for (std::size_t i = from; i + 1 < kBlock; ++i)
                block[i] = std::move(block[i + 1]);
            if ((b + 1) * kBlock < size_)
                block[kBlock - 1] = (*blocks_[b + 1])[0];
        }
        if (--size_ % kBlock == 0)
            blocks_.pop_back();
    }

    void clear()
    {
        blocks_.clear();
        blocks_.shrink_to_fit();
        size_ = 0;
    }

    // Calls f(value) for each value in order, each block made this table's own once.
    template <typename F>
    void ForEach(F&& f)
    {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            Block& block = Own(b);
            const std::size_t n = std::min(kBlock, size_ - b * kBlock);
            for (std::size_t i = 0; i < n; ++i)
                f(block[i]);
        }
    }
    template <typename F>
    void ForEach(F&& f) const
    {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const Block& block = *blocks_[b];
            const std::size_t n = std::min(kBlock, size_ - b * kBlock);
            for (std::size_t i = 0; i < n; ++i)
                f(block[i]);
        }
    }

private:
    static constexpr std::size_t kBlock = 4096;
    using Block = std::array<T, kBlock>;

    Block& Own(std::size_t b)
    {
        std::shared_ptr<Block>& p = blocks_[b];
        if (!SoleOwner(p))
            p = std::make_shared<Block>(*p);
        return *p;
    }

    std::vector<std::shared_ptr<Block>> blocks_;
    std::size_t size_ = 0;
};

} // namespace quillfern
