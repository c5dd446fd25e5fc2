// Samsung SRW files through the program's whole opening sequence, headless:
// the database's levels by ISO taken off the working copy, the note's
// balance and the database's colours in the RGB rendering, and a cut
// strip reported as a decode error while the file still opens.
#include "FileLoad.h"
#include "RgbRenderer.h"
#include "SrwWriter.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Registers the coding enum as a metatype so QTest::addColumn and QFETCH can carry it as a data
// column.
Q_DECLARE_METATYPE(SrwDescription::Coding)

class TestSrwLoad : public QObject
{
    Q_OBJECT
private:
    // Shared by every test function; the files written into it are removed along with the test
    // object.
    QTemporaryDir dir;

    // Builds a 128 x 64 mosaic whose x&1 and y&1 terms give each colour site its own offset;
    // values run from 20 to 20 + (2^bits - 601), e.g. 20..3515 at 12 bits and 20..15803 at 14
    // bits, so they stay under each row's white level.
    static SrwDescription description(SrwDescription::Coding coding, const QString &model, int bits, int iso)
    {
        SrwDescription d;
        d.coding = coding;
        d.model = model.toStdString();
        d.bits = bits;
        d.iso = float(iso);
        d.width = 128;
        d.height = 64;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                d.raw.push_back(uint16_t((x * 29 + y * 53 + (x & 1) * 400 + (y & 1) * 150) % ((1 << bits) - 600) + 20));
        return d;
    }

    // A failed write only warns; the path is still returned, so the load that follows fails and
    // shows its own messages.
    QString save(const std::vector<uint8_t> &bytes, const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()))
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    // Expected black and white levels per model, coding and ISO; the two NX1 rows show black
    // rising from 128 at ISO 100 to 512 at ISO 12800.
    void levelsAndColours_data()
    {
        QTest::addColumn<SrwDescription::Coding>("coding");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("iso");
        QTest::addColumn<int>("black");
        QTest::addColumn<int>("white");
        QTest::newRow("NX1 block layout 2, ISO 100") << SrwDescription::Coding::Blocks2 << "NX1" << 14 << 100 << 128 << 16100;
        QTest::newRow("NX1 block layout 2, ISO 12800") << SrwDescription::Coding::Blocks2 << "NX1" << 14 << 12800 << 512 << 16100;
        QTest::newRow("NX500 12-bit") << SrwDescription::Coding::Blocks2 << "NX500" << 12 << 200 << 32 << 4000;
        QTest::newRow("NX300 block layout 1") << SrwDescription::Coding::Blocks1 << "NX300" << 12 << 400 << 0 << 4095;
        QTest::newRow("NX10 per-row Huffman") << SrwDescription::Coding::RowHuffman << "NX10" << 12 << 400 << 0 << 4095;
    }
    void levelsAndColours()
    {
        QFETCH(SrwDescription::Coding, coding);
        QFETCH(QString, model);
        QFETCH(int, bits);
        QFETCH(int, iso);
        QFETCH(int, black);
        QFETCH(int, white);
        const SrwDescription d = description(coding, model, bits, iso);
        const QString path = save(SrwWriter::write(d), model + ".srw");
        PrefStore prefs(false, false);
        // With black subtraction on, view1 holds the raw value less black, clamped at 0, which the
        // loop below checks.
        prefs.setPrefValue(QStringLiteral("subtractBlack"), 1);
        FileLoad load(path, prefs);
        QVERIFY2(load.out.image, qPrintable(load.messages()));
        // An empty title list means the load reported no problems; on failure the titles are
        // printed.
        QVERIFY2(load.reporter.titles.isEmpty(), qPrintable(load.reporter.titles.join(QLatin1Char('\n'))));
        RawImage &image = *load.out.image;
        const kaldris_data_t &k = image.data();
        QCOMPARE(QByteArray(k.idata.make), QByteArray("Samsung"));
        QCOMPARE(QByteArray(k.idata.model), model.toLatin1());
        QCOMPARE(load.names.names, (QStringList{"R", "G", "B", "G2"}));
        QCOMPARE(int(k.color.maximum), white);
        const QVector<int> levels = image.blackLevels(&prefs);
        // All four channels, R G B G2, share one black level.
        for (int c = 0; c < 4; ++c)
            QCOMPARE(levels[c], black);
        QVERIFY(image.view1);
        const ushort *raw = k.rawdata.raw_image;
        // Every written sample must come back unchanged in raw_image; a sample of 20 at black 128
        // becomes 0 in view1.
        for (size_t i = 0; i < d.raw.size(); ++i) {
            QCOMPARE(int(raw[i]), int(d.raw[i]));
            QCOMPARE(int(image.view1[i]), std::max(0, int(d.raw[i]) - black));
        }
        // The note's as-shot balance (R G G B less the black the data lose)
        // and the database's matrix make the rendering.
        QCOMPARE(k.color.cam_mul[0], float(2200 - black) / float(1024 - black));
        QCOMPARE(k.color.cam_mul[2], float(1650 - black) / float(1024 - black));
        QVERIFY(k.color.builtin_color.has_colormatrix);
        // The white-balance preference is set before the renderer is built, so the rendering uses
        // the as-shot balance checked above.
        prefs.setPrefValue(QStringLiteral("whiteBalance"), 1);
        RgbRenderer renderer(&prefs, nullptr);
        QVERIFY(renderer.renderRGB(image, false, 0));
        QVERIFY(image.processedImage);
        QCOMPARE(int(image.processedImage->colors), 3);
    }

    void cutStreamStillOpens()
    {
        SrwDescription d = description(SrwDescription::Coding::RowHuffman, "NX10", 12, 200);
        SrwLayout lay;
        // lay receives the written layout, including the raw strip's length used below.
        std::vector<uint8_t> bytes = SrwWriter::write(d, nullptr, &lay);
        // The raw strip's byte count halved: the stream runs out in the middle.
        const uint8_t entry[8] = {0x17, 0x01, 4, 0, 1, 0, 0, 0};
        // Finds the first match of the directory entry; the QVERIFY stops the test if the writer
        // laid it out otherwise.
        auto it = std::search(bytes.begin(), bytes.end(), entry, entry + 8);
        QVERIFY(it != bytes.end());
        const uint32_t half = lay.rawLength / 2;
        // Writes half into the four bytes after the entry, least significant byte first.
        for (int i = 0; i < 4; ++i)
            it[8 + i] = uint8_t(half >> (8 * i));
        const QString path = save(bytes, "cut.srw");
        PrefStore prefs(false, false);
        FileLoad load(path, prefs);
        QVERIFY2(load.out.image, qPrintable(load.messages()));
        // The file still opens, and exactly one title is reported: the decode error.
        QCOMPARE(load.reporter.titles, QStringList{QStringLiteral("Raw file decode error(s)")});
    }
};

TW_REGISTER_TEST(TestSrwLoad)
#include "TestSrwLoad.moc"
