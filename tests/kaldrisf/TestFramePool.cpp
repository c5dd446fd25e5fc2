// The spare frame buffers: what one image releases the next one gets, so a
// folder of one camera's files clears no fresh pages after the second, and
// no more is kept than the image shown can use.
#include "TestRegistry.h"

#include "DngWriter.h"
#include "Kaldris.h"
#include "KaldrisFrames.h"
#include "OpenedFile.h"
#include "io/FramePool.h"

#include <QTest>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr size_t MB = size_t(1) << 20;

// One image's frames as the window asks for them: the file copy, raw data
// and working copy while the image before is still shown, the processed
// image after it is gone. Sizes in MB.
struct FrameSizes {
    std::vector<int> early, late;
};

struct Loaded {
    std::vector<void *> frames;
    uint64_t fresh = 0;   // requests no spare served
};

Loaded loadImage(const FrameSizes &sizes, Loaded *before)
{
    Loaded image;
    const uint64_t fresh0 = kaldris::freshFrameCount();
    for (int mb : sizes.early)
        image.frames.push_back(kaldris::allocateFrame(size_t(mb) * MB));
    if (before) {
        for (void *p : before->frames)
            kaldris::releaseFrame(p);
        before->frames.clear();
    }
    for (int mb : sizes.late)
        image.frames.push_back(kaldris::allocateFrame(size_t(mb) * MB));
    image.fresh = kaldris::freshFrameCount() - fresh0;
    kaldris::keepSpareFramesForImage();
    return image;
}

void unload(Loaded &image)
{
    for (void *p : image.frames)
        std::free(p);
    image.frames.clear();
}

std::vector<uint8_t> bigDng(int width, int height, int seed)
{
    DngFrame f = DngFrame::cfa(width, height, 14, [seed](int x, int y) { return DngFrame::noise(x, y, seed, 14); });
    DngDescription d;
    d.frames.push_back(f);
    std::string error;
    return DngWriter::writeToBytes(d, &error);
}

}

class TestFramePool : public QObject {
    Q_OBJECT

private slots:
    void init() { kaldris::dropSpareFrames(); }
    void cleanup() { kaldris::dropSpareFrames(); }

    // A request gets the smallest spare that fits, unless it needs less than
    // half of it; smaller requests than the pool's floor never touch it.
    void reuseRules_data()
    {
        QTest::addColumn<size_t>("released");
        QTest::addColumn<size_t>("requested");
        QTest::addColumn<bool>("reused");
        QTest::addColumn<size_t>("sparesLeft");
        QTest::newRow("same size") << 48 * MB << 48 * MB << true << size_t(0);
        QTest::newRow("a little smaller") << 48 * MB << 40 * MB << true << size_t(0);
        QTest::newRow("just over half") << 48 * MB << 25 * MB << true << size_t(0);
        QTest::newRow("less than half: freed") << 48 * MB << 23 * MB << false << size_t(0);
        // The request goes to the system: the spare would sit beside it.
        QTest::newRow("too small: freed") << 24 * MB << 48 * MB << false << size_t(0);
        QTest::newRow("below the floor") << 48 * MB << 4 * MB << false << size_t(1);
    }
    void reuseRules()
    {
        QFETCH(size_t, released);
        QFETCH(size_t, requested);
        QFETCH(bool, reused);
        QFETCH(size_t, sparesLeft);
        void *a = kaldris::allocateFrame(released);
        QVERIFY(a);
        std::memset(a, 1, released);
        kaldris::releaseFrame(a);
        QCOMPARE(kaldris::spareFrameCount(), size_t(1));
        QVERIFY(kaldris::spareFrameBytes() >= released);
        const uint64_t fresh = kaldris::freshFrameCount();
        void *b = kaldris::allocateFrame(requested);
        QVERIFY(b);
        QCOMPARE(b == a, reused);
        QCOMPARE(kaldris::spareFrameCount(), sparesLeft);
        // Only a pooled request the spares could not serve counts as fresh.
        QCOMPARE(kaldris::freshFrameCount() - fresh,
                 uint64_t(!reused && requested >= kaldris::FramePool::PooledBytes));
        // Whatever came back is a whole, writable block of the size asked.
        std::memset(b, 2, requested);
        std::free(b);
    }

    void smallestFittingSpareFirst()
    {
        void *big = kaldris::allocateFrame(72 * MB), *mid = kaldris::allocateFrame(48 * MB);
        kaldris::releaseFrame(big);
        kaldris::releaseFrame(mid);
        QCOMPARE(kaldris::allocateFrame(40 * MB), mid);
        QCOMPARE(kaldris::allocateFrame(40 * MB), big);
        QCOMPARE(kaldris::spareFrameCount(), size_t(0));
        kaldris::releaseFrame(mid);
        kaldris::releaseFrame(big);
    }

    void atMostOneSetOfSpares()
    {
        std::vector<void *> blocks;
        for (size_t i = 0; i < kaldris::FramePool::MaxSpares + 2; ++i)
            blocks.push_back(kaldris::allocateFrame(10 * MB));
        for (void *p : blocks)
            kaldris::releaseFrame(p);
        QCOMPARE(kaldris::spareFrameCount(), kaldris::FramePool::MaxSpares);
        // The newest are kept.
        std::vector<void *> taken;
        for (size_t i = 0; i < kaldris::FramePool::MaxSpares; ++i)
            taken.push_back(kaldris::allocateFrame(10 * MB));
        std::sort(taken.begin(), taken.end());
        std::vector<void *> newest(blocks.end() - kaldris::FramePool::MaxSpares, blocks.end());
        std::sort(newest.begin(), newest.end());
        QVERIFY(taken == newest);
        QCOMPARE(kaldris::spareFrameCount(), size_t(0));
        for (void *p : taken)
            std::free(p);
    }

    // Stepping through files of one size: the second image's processed
    // image is the first's, and from the third on every frame is a spare.
    // What is kept never exceeds one image's frames.
    void steppingReusesOneImageSet()
    {
        const FrameSizes sizes{{20, 16, 16}, {24}};
        const size_t oneImage = size_t(20 + 16 + 16 + 24) * MB;
        Loaded shown = loadImage(sizes, nullptr);
        QCOMPARE(shown.fresh, uint64_t(4));
        for (int step = 1; step <= 5; ++step) {
            Loaded next = loadImage(sizes, &shown);
            QCOMPARE(next.fresh, uint64_t(step == 1 ? 3 : 0));
            QCOMPARE(kaldris::spareFrameCount(), size_t(3));
            QVERIFY(kaldris::spareFrameBytes() <= oneImage);
            shown = std::move(next);
        }
        unload(shown);
    }

    // After two images of frames of 64 and 96 MB, a smaller one: the
    // spares it leaves are only those that can serve an image like it.
    void smallerImageKeepsWhatItCanUse_data()
    {
        QTest::addColumn<QVector<int>>("early");
        QTest::addColumn<QVector<int>>("late");
        QTest::addColumn<int>("fresh");
        QTest::addColumn<int>("sparesLeft");
        QTest::addColumn<int>("spareMb");
        QTest::newRow("64 x 48: all freed") << QVector<int>{1, 1} << QVector<int>{1} << 0 << 0 << 0;
        // Its largest frame is 20 MB: the 64 and 96 MB frames are more than
        // twice that, freed once it is in place.
        QTest::newRow("frames of 20 MB: all freed") << QVector<int>{20, 20} << QVector<int>{} << 2 << 0 << 0;
        // Served by the spares; what the large image released is kept as far
        // as it is within twice 60 MB each and 192 MB in all.
        QTest::newRow("frames of 40 and 60 MB: kept") << QVector<int>{40, 40} << QVector<int>{60} << 0 << 2 << 64 + 96;
        QTest::newRow("frames of 40 and 60 MB: over its bytes")
            << QVector<int>{40} << QVector<int>{60} << 0 << 1 << 64;
    }
    void smallerImageKeepsWhatItCanUse()
    {
        QFETCH(QVector<int>, early);
        QFETCH(QVector<int>, late);
        QFETCH(int, fresh);
        QFETCH(int, sparesLeft);
        QFETCH(int, spareMb);
        const FrameSizes large{{64, 64}, {96}};
        Loaded first = loadImage(large, nullptr);
        Loaded second = loadImage(large, &first);
        QCOMPARE(kaldris::spareFrameCount(), size_t(2));
        Loaded small = loadImage({std::vector<int>(early.begin(), early.end()), std::vector<int>(late.begin(), late.end())},
                                 &second);
        QCOMPARE(int(small.fresh), fresh);
        QCOMPARE(int(kaldris::spareFrameCount()), sparesLeft);
        QCOMPARE(kaldris::spareFrameBytes(), size_t(spareMb) * MB);
        unload(small);
    }

    // Between two images the bounds of the one shown hold: a failed load's
    // frames (of a large file) are not kept beside a small image, and
    // releasing more than the image's bytes frees the oldest.
    void boundsOfTheImageShownHoldUntilTheNext()
    {
        Loaded shown = loadImage({{16, 16}, {}}, nullptr);
        // A failed load of a large file: its frames come and go.
        void *copy = kaldris::allocateFrame(200 * MB);
        void *raw = kaldris::allocateFrame(160 * MB);
        kaldris::releaseFrame(raw);
        kaldris::releaseFrame(copy);
        QCOMPARE(kaldris::spareFrameCount(), size_t(0));
        kaldris::keepSpareFramesForPreviousImage();
        // The failed file's requests do not count for the next image's: a
        // block of 100 MB is more than twice its largest frame.
        Loaded next = loadImage({{16, 16}, {}}, &shown);
        QCOMPARE(kaldris::spareFrameCount(), size_t(2));
        kaldris::releaseFrame(std::malloc(100 * MB));
        QCOMPARE(kaldris::spareFrameCount(), size_t(2));
        QCOMPARE(kaldris::spareFrameBytes(), 32 * MB);

        // Three spares of 16 MB where the image took two: the oldest goes.
        std::vector<void *> extra{kaldris::allocateFrame(16 * MB), kaldris::allocateFrame(16 * MB),
                                  kaldris::allocateFrame(16 * MB)};
        QCOMPARE(kaldris::spareFrameCount(), size_t(0));
        for (void *p : extra)
            kaldris::releaseFrame(p);
        QCOMPARE(kaldris::spareFrameCount(), size_t(2));
        void *a = kaldris::allocateFrame(16 * MB), *b = kaldris::allocateFrame(16 * MB);
        QVERIFY((a == extra[1] && b == extra[2]) || (a == extra[2] && b == extra[1]));
        std::free(a);
        std::free(b);
        unload(next);
    }

    // Through the library: the next file's raw buffer and processed image
    // are the blocks the previous file released.
    void nextFileGetsTheReleasedBuffers()
    {
        const std::vector<uint8_t> a = bigDng(2400, 1800, 1), b = bigDng(2400, 1800, 2);
        QVERIFY(!a.empty() && !b.empty());
        Opened first = openAndUnpack(a);
        QCOMPARE(first.unpackRc, 0);
        void *raw = first.k->imgdata.rawdata.raw_alloc;
        QCOMPARE(first.k->dcraw_process(), 0);
        kaldris_processed_image_t *rgb = first.k->dcraw_make_mem_image_ex(nullptr, nullptr);
        QVERIFY(rgb);
        Kaldris::dcraw_clear_mem(rgb);
        first.k->recycle();
        QCOMPARE(kaldris::spareFrameCount(), size_t(2));

        Opened second = openAndUnpack(b);
        QCOMPARE(second.unpackRc, 0);
        QCOMPARE(second.k->imgdata.rawdata.raw_alloc, raw);
        QCOMPARE(second.k->dcraw_process(), 0);
        kaldris_processed_image_t *again = second.k->dcraw_make_mem_image_ex(nullptr, nullptr);
        QCOMPARE(again, rgb);
        QCOMPARE(kaldris::spareFrameCount(), size_t(0));
        // The reused buffer holds the second file's data, not the first's.
        Opened fresh = openAndUnpack(b);
        QVERIFY(unpacked(*second.k) == unpacked(*fresh.k));
        Kaldris::dcraw_clear_mem(again);
    }
};

TW_REGISTER_TEST(TestFramePool)
#include "TestFramePool.moc"
