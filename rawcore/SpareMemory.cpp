/*
 * Each event sets letGo when it released something held for reuse. workEnded then returns freed
 * heap pages to the system with malloc_trim when letGo is set or glibc reports more than
 * KeptFreeHeap free.
 */
#include "SpareMemory.h"

#include "KaldrisFrames.h"
#include "RegionStats.h"

#include <malloc.h>

void SpareMemory::imageLoaded(long long framePixels, bool threadingAllowed)
{
    if (kaldris::keepSpareFramesForImage() > 0)
        letGo = true;
    if (releaseAreaTablesUnusedBy(framePixels, threadingAllowed) > 0)
        letGo = true;
}

void SpareMemory::loadFailed(bool imageKept)
{
    if (!imageKept) {
        imageUnloaded();
        return;
    }
    if (kaldris::keepSpareFramesForPreviousImage() > 0)
        letGo = true;
}

void SpareMemory::imageUnloaded()
{
    kaldris::dropSpareFrames();
    releaseAreaTablesUnusedBy(0, false);
    letGo = true;
}

bool SpareMemory::workEnded()
{
    // Example: letGo is false and 40 MiB lies free, which is over 32 MiB, so the heaps are trimmed
    // anyway. The flag is cleared either way.
    const bool trim = letGo || freeHeapBytes() > KeptFreeHeap;
    letGo = false;
    if (trim)
        malloc_trim(0);
    return trim;
}

size_t SpareMemory::freeHeapBytes()
{
    return mallinfo2().fordblks;
}
