// What the program holds for reuse from one image to the next: the spare
// frames, the count tables of area histograms, and the free pages malloc
// keeps in its heaps (every thread's arena) after blocks are freed. Each is
// kept only as far as the image shown can use it, and what was let go goes
// back to the system once the work that let it go is over.
#ifndef SPAREMEMORY_H
#define SPAREMEMORY_H

#include <cstddef>

class SpareMemory
{
public:
    // Stepping through one camera's files leaves about 10 MB free in the
    // heaps after each load; more means that memory was let go.
    static constexpr size_t KeptFreeHeap = size_t(32) << 20;

    // A loaded image is in place; its frame has `framePixels` pixels.
    void imageLoaded(long long framePixels, bool threadingAllowed);
    // A load failed; `imageKept`: the image before it is still shown.
    void loadFailed(bool imageKept);
    // No image is left: nothing is kept for a next one.
    void imageUnloaded();
    // Something else held for reuse was freed (tiles of a larger image).
    void noteLetGo() { letGo = true; }
    // A load or other work is over: the heaps' free pages go back to the
    // system when something was let go meanwhile or more than KeptFreeHeap
    // lies free. True when they did.
    bool workEnded();

    static size_t freeHeapBytes();

private:
    bool letGo = false;
};

#endif
