// The spare frame buffers behind allocateFrame: the blocks the last image
// released, kept for the next one. Thread-safe.
//
// What is kept follows the image shown: once it is in place (settle), the
// frames it asked for while loading are taken as what the next image will
// ask for, and the spares are bounded by them. Between two settles, the
// spares never hold more than the last settled image took.
#ifndef KALDRIS_FRAMEPOOL_H
#define KALDRIS_FRAMEPOOL_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kaldris {

class FramePool
{
public:
    // Below this, blocks come from and go back to malloc directly.
    static constexpr size_t PooledBytes = size_t(8) << 20;
    // One image's set (file copy, raw data, working copy, processed image)
    // and room for a decoder's scratch frames.
    static constexpr size_t MaxSpares = 6;

    static FramePool &instance();

    // The smallest spare of at least `bytes` when the request needs at least
    // half of it; spares too big for it are freed. When none fits, every
    // spare is freed before the caller asks the system (none of them can
    // serve it) and the result is null.
    void *take(size_t bytes);
    // A block of `capacity` handed out for `bytes` that take() did not hand
    // out.
    void note(size_t bytes, size_t capacity);
    // Keeps the block (its usable size in whole 2 MB as the capacity), the oldest spares
    // freed beyond MaxSpares or the settled bounds; a block larger than they
    // allow is freed at once.
    void give(void *block);
    // An image is in place and the requests since the last settle were its
    // frames: spares more than twice the largest of them are freed, and the
    // rest is bounded by the bytes of all the blocks handed out for them
    // (the largest spares freed first). The bytes freed.
    size_t settle();
    // A load failed and the image before stays: its settled bounds apply
    // again, and the requests since are forgotten. The bytes freed.
    size_t settleAgain();
    // Frees every spare and forgets the bounds and requests.
    void clear();
    size_t count();
    size_t bytes();
    // Requests of PooledBytes or more that no spare could serve, since the
    // program started.
    uint64_t misses();

private:
    struct Spare {
        void *block = nullptr;
        size_t capacity = 0;
    };
    // The lock is held in these.
    void noteLocked(size_t bytes, size_t capacity);
    // Moves the spares beyond the bounds into `gone`.
    void enforceBounds(std::vector<void *> &gone, bool largestFirst);

    std::mutex lock;
    std::vector<Spare> spares;   // oldest first
    // Since the last settle: the largest request, the capacity of all blocks
    // handed out.
    size_t askedLargest = 0, handedOut = 0;
    // From the last settle (a spare's capacity, all spares' bytes); no
    // bound before the first.
    size_t capacityBound = SIZE_MAX, bytesBound = SIZE_MAX;
    uint64_t missed = 0;
};

}

#endif
