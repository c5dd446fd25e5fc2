#include "FramePool.h"

#include "KaldrisFrames.h"

#include <algorithm>
#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>

namespace kaldris {

namespace {

size_t saturatingAdd(size_t a, size_t b)
{
    return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

constexpr size_t HugePage = size_t(2) << 20;

// A frame's usable bytes in whole 2 MB: malloc's slack after an aligned
// block varies from one block to the next, so a block counts the same
// whenever it is measured, and as much as the next like it.
size_t capacityOf(void *block)
{
    const size_t usable = malloc_usable_size(block);
    return usable >= FramePool::PooledBytes ? usable & ~(HugePage - 1) : usable;
}

// Their capacities.
size_t freeAll(const std::vector<void *> &blocks)
{
    size_t bytes = 0;
    for (void *p : blocks) {
        bytes += capacityOf(p);
        std::free(p);
    }
    return bytes;
}

}

FramePool &FramePool::instance()
{
    // Never destroyed: a decoder destroyed late at exit may still release
    // into it, and its spares stay reachable for leak checkers.
    static FramePool *pool = new FramePool;
    return *pool;
}

void *FramePool::take(size_t bytes)
{
    std::vector<void *> gone;
    void *found = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        size_t best = spares.size();
        for (size_t i = 0; i < spares.size(); ++i) {
            const size_t capacity = spares[i].capacity;
            if (capacity < bytes)
                continue;
            if (bytes < capacity / 2) {
                gone.push_back(spares[i].block);
                spares[i].block = nullptr;
                continue;
            }
            if (best == spares.size() || capacity < spares[best].capacity)
                best = i;
        }
        if (best < spares.size()) {
            found = spares[best].block;
            noteLocked(bytes, spares[best].capacity);
            spares[best].block = nullptr;
        } else {
            // The caller goes to the system next; what is left here is too
            // small for it and would only sit beside the new block.
            ++missed;
            for (Spare &s : spares)
                if (s.block)
                    gone.push_back(s.block);
            spares.clear();
        }
        std::erase_if(spares, [](const Spare &s) { return !s.block; });
    }
    freeAll(gone);
    return found;
}

void FramePool::note(size_t bytes, size_t capacity)
{
    std::lock_guard<std::mutex> hold(lock);
    noteLocked(bytes, capacity);
}

void FramePool::noteLocked(size_t bytes, size_t capacity)
{
    askedLargest = std::max(askedLargest, bytes);
    handedOut = saturatingAdd(handedOut, capacity);
}

void FramePool::enforceBounds(std::vector<void *> &gone, bool largestFirst)
{
    std::erase_if(spares, [&](const Spare &s) {
        if (s.capacity <= capacityBound)
            return false;
        gone.push_back(s.block);
        return true;
    });
    size_t total = 0;
    for (const Spare &s : spares)
        total = saturatingAdd(total, s.capacity);
    while (!spares.empty() && (spares.size() > MaxSpares || total > bytesBound)) {
        auto victim = spares.begin();
        if (largestFirst)
            victim = std::max_element(spares.begin(), spares.end(),
                                      [](const Spare &a, const Spare &b) { return a.capacity < b.capacity; });
        total -= victim->capacity;
        gone.push_back(victim->block);
        spares.erase(victim);
    }
}

void FramePool::give(void *block)
{
    if (!block)
        return;
    std::vector<void *> gone;
    {
        std::lock_guard<std::mutex> hold(lock);
        spares.push_back({block, capacityOf(block)});
        enforceBounds(gone, false);
    }
    freeAll(gone);
}

size_t FramePool::settle()
{
    std::vector<void *> gone;
    {
        std::lock_guard<std::mutex> hold(lock);
        capacityBound = askedLargest > SIZE_MAX / 2 ? SIZE_MAX : 2 * askedLargest;
        bytesBound = handedOut;
        askedLargest = handedOut = 0;
        // Largest first: when this image asked for fewer or smaller frames
        // than the last, the largest spares are the least likely to fit the
        // next one.
        enforceBounds(gone, true);
    }
    return freeAll(gone);
}

size_t FramePool::settleAgain()
{
    std::vector<void *> gone;
    {
        std::lock_guard<std::mutex> hold(lock);
        askedLargest = handedOut = 0;
        enforceBounds(gone, true);
    }
    return freeAll(gone);
}

void FramePool::clear()
{
    std::vector<Spare> all;
    {
        std::lock_guard<std::mutex> hold(lock);
        all.swap(spares);
        // No image to keep spares for: as at the start.
        askedLargest = handedOut = 0;
        capacityBound = bytesBound = SIZE_MAX;
    }
    for (const Spare &s : all)
        std::free(s.block);
}

size_t FramePool::count()
{
    std::lock_guard<std::mutex> hold(lock);
    return spares.size();
}

size_t FramePool::bytes()
{
    std::lock_guard<std::mutex> hold(lock);
    size_t total = 0;
    for (const Spare &s : spares)
        total += s.capacity;
    return total;
}

uint64_t FramePool::misses()
{
    std::lock_guard<std::mutex> hold(lock);
    return missed;
}

void *allocateFrame(size_t bytes)
{
    FramePool &pool = FramePool::instance();
    if (bytes < FramePool::PooledBytes) {
        void *p = std::malloc(bytes ? bytes : 1);
        if (p)
            pool.note(bytes, capacityOf(p));
        return p;
    }
    if (void *spare = pool.take(bytes))
        return spare;
    // 2 MB aligned and offered huge pages: a 24-megapixel frame then takes a
    // few dozen first-touch faults instead of about 12000.
    const size_t rounded = (bytes + HugePage - 1) & ~(HugePage - 1);
    void *p = std::aligned_alloc(HugePage, rounded);
    if (!p)
        return nullptr;
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE);   // advice only; refused, nothing changes
#endif
    pool.note(bytes, capacityOf(p));
    return p;
}

void releaseFrame(void *block)
{
    if (!block)
        return;
    if (malloc_usable_size(block) < FramePool::PooledBytes) {
        std::free(block);
        return;
    }
    FramePool::instance().give(block);
}

void dropSpareFrames()
{
    FramePool::instance().clear();
}

size_t spareFrameCount()
{
    return FramePool::instance().count();
}

size_t spareFrameBytes()
{
    return FramePool::instance().bytes();
}

uint64_t freshFrameCount()
{
    return FramePool::instance().misses();
}

size_t keepSpareFramesForImage()
{
    return FramePool::instance().settle();
}

size_t keepSpareFramesForPreviousImage()
{
    return FramePool::instance().settleAgain();
}

}
