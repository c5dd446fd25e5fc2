// The frames one image releases wait for the next in the real window: next
// files of one size take all theirs from them, and after a large file a
// small one leaves none behind.
#include "KaldrisFrames.h"
#include "MainWindowFixture.h"
#include "RawImage.h"
#include "TestRegistry.h"
#include "Tessivane.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

// 3000 x 2000 at 16 bits: a 12 MB file copy, raw data and working copy, and
// an 18 MB RGB rendering; all of them pooled.
constexpr int LargeWidth = 3000, LargeHeight = 2000;

}

class TestSpareFrames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        fixture = std::make_unique<MainWindowFixture>();
        QVERIFY(fixture->isValid());
        largeA = fixture->writeDng(QStringLiteral("large_a.dng"), {{LargeWidth, LargeHeight, 600}});
        largeB = fixture->writeDng(QStringLiteral("large_b.dng"), {{LargeWidth, LargeHeight, 900}});
        small = fixture->writeDng(QStringLiteral("small.dng"), {{64, 48, 700}});
        QVERIFY(!largeA.isEmpty() && !largeB.isEmpty() && !small.isEmpty());
    }
    void init()
    {
        kaldris::dropSpareFrames();
        window = std::make_unique<Tessivane>();
    }
    void cleanup()
    {
        window.reset();
        kaldris::dropSpareFrames();
    }

    // Stepping A, B, A, ...: the second file's rendering reuses the first's,
    // and from the third file on no frame is asked of the system. What
    // waits between two files is the image before's file copy, raw data and
    // working copy.
    void nextFilesTakeTheirFramesFromTheSpares()
    {
        const QString files[] = {largeA, largeB, largeA, largeB, largeA, largeB};
        size_t keptAfterThird = 0;
        for (int i = 0; i < 6; ++i) {
            const uint64_t fresh = kaldris::freshFrameCount();
            QVERIFY(window->openFile(files[i]));
            QVERIFY(window->image->processedImage);
            const uint64_t asked = kaldris::freshFrameCount() - fresh;
            if (i == 0)
                QCOMPARE(asked, uint64_t(4));
            else if (i == 1)
                QCOMPARE(asked, uint64_t(3));
            else
                QCOMPARE(asked, uint64_t(0));
            if (i > 0)
                QCOMPARE(kaldris::spareFrameCount(), size_t(3));
            if (i == 2)
                keptAfterThird = kaldris::spareFrameBytes();
            if (i > 2)
                QCOMPARE(kaldris::spareFrameBytes(), keptAfterThird);
        }
        const size_t frame = size_t(LargeWidth) * LargeHeight * 2;
        QVERIFY(keptAfterThird >= 3 * frame);
        QVERIFY(keptAfterThird < 4 * frame);
    }

    // After large files, a small one keeps no spare; nor does a large file
    // that fails to open while the small one is shown.
    void smallFileAfterLargeKeepsNoSpares()
    {
        QVERIFY(window->openFile(largeA));
        QVERIFY(window->openFile(largeB));
        QVERIFY(kaldris::spareFrameBytes() >= size_t(3) * LargeWidth * LargeHeight * 2);
        QVERIFY(window->openFile(small));
        QCOMPARE(kaldris::spareFrameCount(), size_t(0));
        QCOMPARE(kaldris::spareFrameBytes(), size_t(0));

        // 16 MB of no raw format: its file copy is pooled, then released.
        const QString broken = fixture->path(QStringLiteral("broken_large.dng"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray bytes(16 << 20, 'x');
        bytes.replace(0, 4, QByteArray("II*\0", 4));
        f.write(bytes);
        f.close();
        bool opened = true;
        const int boxes = MainWindowFixture::closingMessageBoxes([&]() { opened = window->openFile(broken); });
        QVERIFY(!opened);
        QCOMPARE(boxes, 1);
        QCOMPARE(window->image->path, small);
        QCOMPARE(kaldris::spareFrameCount(), size_t(0));

        // The large files take their frames afresh and are kept for again.
        QVERIFY(window->openFile(largeA));
        QVERIFY(window->openFile(largeB));
        QCOMPARE(kaldris::spareFrameCount(), size_t(3));
    }

private:
    std::unique_ptr<MainWindowFixture> fixture;
    std::unique_ptr<Tessivane> window;
    QString largeA, largeB, small;
};

TW_REGISTER_TEST(TestSpareFrames)
#include "TestSpareFrames.moc"
