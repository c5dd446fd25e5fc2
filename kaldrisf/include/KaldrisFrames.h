// Frame-sized pixel buffers, shared by the library and the program: the
// decoder's raw data, the program's working copy and the processed image.
// A released buffer is kept as a spare and handed to the next request it
// fits, so stepping through one camera's files clears no fresh pages (the
// kernel zeroes every new page, which costs as much as decoding into it).
#ifndef KALDRISFRAMES_H
#define KALDRISFRAMES_H

#include <cstddef>
#include <cstdint>

namespace kaldris {

// Not zeroed. A spare is reused when it is big enough and the request needs
// at least half of it; a spare twice too big is freed instead, and when no
// spare fits, all are freed before fresh memory is asked for. Large
// buffers are 2 MB aligned and offered transparent huge pages. Release with
// releaseFrame (std::free is safe too, the buffer is then not kept).
void *allocateFrame(size_t bytes);
// Keeps a buffer from allocateFrame, or any other malloc block, as a spare
// when it is large; frees it otherwise. Null is ignored.
void releaseFrame(void *block);
// Frees every spare; until the next keepSpareFramesForImage the spares are
// bounded only by their number again.
void dropSpareFrames();
// Once a loaded image is in place: the frames handed out since the last
// call were its own, and the spares are kept for a next image like it. Those
// more than twice its largest frame are freed, and what stays holds at most
// the bytes of all its frames, then and until the next call. Until the
// first call the spares are bounded only by their number. The bytes freed.
size_t keepSpareFramesForImage();
// After a load that failed, for the image still shown: its bounds apply to
// what the failed load released, and that load's frames are forgotten. The
// bytes freed.
size_t keepSpareFramesForPreviousImage();
// Spares held now, and their bytes; requests of 8 MB or more that no spare
// could serve, since the start (for tests and benchmarks).
size_t spareFrameCount();
size_t spareFrameBytes();
uint64_t freshFrameCount();

}

#endif
