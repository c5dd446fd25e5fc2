// The NEF writer's files as dcraw and exiftool see them: dcraw decodes the
// raw data on its own (both packings, the Huffman codings, the curve and
// the split row), exiftool reads the container and the maker note.
#include "TestRegistry.h"

#include "ExternalTool.h"
#include "FixtureFolder.h"
#include "NefWriter.h"

#include <QJsonObject>
#include <QTest>

#include <algorithm>

namespace {

using Coding = NefDescription::Coding;

// Colour-dependent offsets and a ramp: a swapped row, column or predictor shows.
NefDescription sensor(Coding coding, int bits, int width = 320, int height = 240)
{
    // Builds a width by height frame, row-major, from a formula mixing a ramp, offsets that differ
    // by column and row parity and a product term. For example, at x 1 and y 1 with 12 bits the
    // sample is 37 + 101 + 500 + 900 + 1 = 1539.
    NefDescription d;
    d.coding = coding;
    d.bits = bits;
    d.width = width;
    d.height = height;
    // Every sample is reduced modulo 2^bits, so it fits the bit depth given: 4096 for 12 bits,
    // 16384 for 14.
    const int range = 1 << bits;
    // The size is computed in size_t so that width times height is not worked out in int.
    d.raw.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            d.raw[size_t(y) * size_t(width) + size_t(x)] =
                uint16_t((x * 37 + y * 101 + (x & 1) * 500 + (y & 1) * 900 + (x * y) % 77) % range);
    return d;
}

}

// Lets QTest carry the enum in data columns and QFETCH it back out.
Q_DECLARE_METATYPE(NefDescription::Coding)

class NefWriterToolsTest : public QObject {
    Q_OBJECT

    FixtureFolder m_dir;

    // Writes d through the fixture folder and returns the file's path; the tests take an empty
    // path as a failed write. A non-null layout receives the offsets the writer placed, which
    // exiftool's readings are compared against.
    QString write(const NefDescription &d, const QString &name, NefLayout *layout = nullptr) { return m_dir.writeWith<NefWriter>(d, name, layout); }

private slots:
    // Every later test writes into this folder, so the whole case stops here if it could not be
    // made.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each row is one file. The columns are the coding, the bit depth, the byte order, whether the
    // curve comes from knots or a table, and the split row, where 0 means no split.
    void dcrawReadsRawArray_data()
    {
        QTest::addColumn<Coding>("coding");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<bool>("knots");
        QTest::addColumn<int>("split");
        // The lossless rows cover both byte orders.
        QTest::newRow("lossless 14") << Coding::Lossless << 14 << true << true << 0;
        QTest::newRow("lossless 12, little-endian") << Coding::Lossless << 12 << false << true << 0;
        QTest::newRow("lossy 12, knots") << Coding::Lossy << 12 << true << true << 0;
        // The lossy rows split once at an even row (100) and once at an odd one (61), so a split
        // that falls mid-pair is read as well.
        QTest::newRow("lossy 12, knots, split") << Coding::Lossy << 12 << true << true << 100;
        QTest::newRow("lossy 14, knots, split") << Coding::Lossy << 14 << true << true << 61;
        // With knots off, the table form of the curve is written instead, at both 12 and 14 bits.
        QTest::newRow("lossy 12, table") << Coding::Lossy << 12 << true << false << 0;
        QTest::newRow("lossy 14, table") << Coding::Lossy << 14 << true << false << 0;
        // The packed rows give the bit-packed layout at both depths.
        QTest::newRow("packed 12") << Coding::Packed << 12 << true << true << 0;
        QTest::newRow("packed 14") << Coding::Packed << 14 << true << true << 0;
        // 12-bit words (the "unpacked 12 bits" of a few bodies) dcraw reads
        // as packed data whatever the strip's size: only 14 bits here.
        QTest::newRow("words 14") << Coding::Words << 14 << true << true << 0;
    }

    // Writes one file per row and checks two things: dcraw's identification of it, and dcraw's
    // whole raw array (-E) sample by sample against what the writer says a decoder should return.
    void dcrawReadsRawArray()
    {
        // A missing dcraw skips the row instead of failing it.
        if (!ExternalTool::available("dcraw"))
            QSKIP("dcraw is not installed");
        QFETCH(Coding, coding);
        QFETCH(int, bits);
        QFETCH(bool, bigEndian);
        QFETCH(bool, knots);
        QFETCH(int, split);
        // The byte order, curve form and split are set after sensor(), so every row shares the
        // same sample formula.
        NefDescription d = sensor(coding, bits);
        d.bigEndian = bigEndian;
        d.knots = knots;
        d.split = split;
        const QString path = write(d, "raw.nef");
        QVERIFY(!path.isEmpty());

        // The camera line, the full size, the multipliers and the thumbnail size all come from the
        // writer's defaults. The red and blue multipliers 2 and 1.5 are the levels
        // exiftoolReadsMakerNote reads as WB_RBLevels "2 1.5 1 1".
        const QString info = ExternalTool::run("dcraw", {"-i", "-v", path});
        QVERIFY2(info.contains("Camera: Nikon D750"), qPrintable(info));
        QVERIFY2(info.contains("Full size:    320 x 240"), qPrintable(info));
        QVERIFY2(info.contains("Camera multipliers: 2.000000 1.000000 1.500000 "), qPrintable(info));
        QVERIFY2(info.contains("Thumb size:   240 x 160"), qPrintable(info));

        int w = 0, h = 0, channels = 0;
        std::vector<uint16_t> values;
        // -E keeps the whole raw array. One channel means dcraw left it as a Bayer mosaic rather
        // than colour pixels.
        QVERIFY(ExternalTool::readPnm(ExternalTool::dcrawImage(path, "-E"), w, h, channels, values));
        QCOMPARE(channels, 1);
        QCOMPARE(w, d.width);
        QCOMPARE(h, d.height);
        // The reference is the writer's own decodedValues for d, not d.raw. The loop walks
        // values.size(), which the size checks above make width times height.
        const std::vector<uint16_t> expected = NefWriter::decodedValues(d);
        // The first differing sample fails with its column i % w and row i / w. For example, i 641
        // with w 320 is sample 1, 2.
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] != expected[i])
                QFAIL(qPrintable(QString("sample %1, %2: dcraw %3, written %4")
                                     .arg(i % size_t(w)).arg(i / size_t(w)).arg(values[i]).arg(expected[i])));
    }

    // dcraw turns the small raw into RGB itself. With neutral chroma and a
    // neutral as-shot balance all three channels give one rising function of
    // each pixel's luma; chroma of red alone leaves blue as it was. A luma,
    // pixel or field out of place shows as channels apart or a broken rise.
    void dcrawReadsSmallRaw_data()
    {
        // MM is big-endian and II is little-endian; the small raw is checked in both.
        QTest::addColumn<bool>("bigEndian");
        QTest::newRow("MM") << true;
        QTest::newRow("II") << false;
    }

    // Decodes two small raws to RGB with dcraw -D: a neutral one and one with red chroma raised by
    // 300. Their pixels are compared with each other and with the luma each pixel was written
    // with.
    void dcrawReadsSmallRaw()
    {
        if (!ExternalTool::available("dcraw"))
            QSKIP("dcraw is not installed");
        QFETCH(bool, bigEndian);
        const int w = 320, h = 240;
        // Each pair of pixels takes four values: the two lumas, then two chroma values at the
        // neutral 2048. crOffset is added to the fourth value only.
        auto small = [&](int crOffset) {
            NefDescription d;
            d.coding = Coding::Small;
            d.model = "NIKON D810";
            d.bigEndian = bigEndian;
            d.width = w;
            d.height = h;
            // A unit balance for red and blue, so the as-shot balance does not tint the neutral
            // image.
            d.wbRed = d.wbBlue = 1.0;
            for (int y = 0; y < h; ++y)
                for (int p = 0; p < w / 2; ++p) {
                    // Every luma value somewhere, the two of a pair apart.
                    const int l = (y * w + 2 * p) % 4096;
                    // The two lumas of a pair are l and 4095 - l. The first is always even (y *
                    // 320 + 2p wraps at 4096) and the second odd, so together they fill every
                    // 12-bit luma. For example, y 0 and p 1 give 2 and 4093.
                    d.raw.push_back(uint16_t(l));
                    d.raw.push_back(uint16_t(4095 - l));
                    d.raw.push_back(2048);
                    d.raw.push_back(uint16_t(2048 + crOffset));
                }
            return d;
        };
        // Gives an empty vector for any failure: no path, PNM that cannot be read, a size other
        // than w by h, or a channel count other than 3. The caller's one emptiness check covers
        // them all.
        auto rgb = [&](const NefDescription &d, const QString &name) {
            const QString path = write(d, name);
            int iw = 0, ih = 0, channels = 0;
            std::vector<uint16_t> values;
            if (path.isEmpty() || !ExternalTool::readPnm(ExternalTool::dcrawImage(path, "-D"), iw, ih, channels, values)
                || iw != w || ih != h || channels != 3)
                values.clear();
            return values;
        };
        const NefDescription neutral = small(0);
        // The neutral description is written twice: here for dcraw -i, and again inside rgb() as
        // grey.nef.
        const QString path = write(neutral, "small.nef");
        const QString info = ExternalTool::run("dcraw", {"-i", "-v", path});
        QVERIFY2(info.contains("Camera: Nikon D810"), qPrintable(info));
        QVERIFY2(info.contains("Full size:    320 x 240"), qPrintable(info));
        // Three raw colours show that dcraw takes this file as RGB data, not a colour filter
        // mosaic.
        QVERIFY2(info.contains("Raw colors: 3"), qPrintable(info));
        const std::vector<uint16_t> grey = rgb(neutral, "grey.nef"), red = rgb(small(300), "red.nef");
        QVERIFY(!grey.empty() && !red.empty());
        // For each 12-bit luma, the grey output first seen for it; -1 means not seen yet.
        std::vector<int> ofLuma(4096, -1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + size_t(x);
                const uint16_t *g = &grey[i * 3], *r = &red[i * 3];
                // Recovers the pixel's luma from the description: i / 2 is its pair, each pair
                // holds four values, and x & 1 picks the first or second luma. For example, x 5
                // and y 0 give i 5, pair 2, index 9.
                const int luma = neutral.raw[(i / 2) * 4 + (x & 1)];
                // Grey pixels need equal channels, and one luma must always give one output value,
                // wherever it appears.
                if (g[0] != g[1] || g[1] != g[2] || (ofLuma[size_t(luma)] >= 0 && ofLuma[size_t(luma)] != g[0]))
                    QFAIL(qPrintable(QString("pixel %1, %2: %3 %4 %5").arg(x).arg(y).arg(g[0]).arg(g[1]).arg(g[2])));
                ofLuma[size_t(luma)] = g[0];
                // Red chroma must leave blue exactly as in grey. Only for lumas 1 to 2999 must it
                // also raise red and lower green; at 0 and from 3000 up those two are not checked.
                if (r[2] != g[2] || (luma > 0 && luma < 3000 && (r[0] <= g[0] || r[1] >= g[1])))
                    QFAIL(qPrintable(QString("pixel %1, %2: red chroma gives %3 %4 %5, grey %6").arg(x).arg(y)
                                         .arg(r[0]).arg(r[1]).arg(r[2]).arg(g[0])));
            }
        // Because every luma was written, each entry is filled. The ends must reach 0 and 65535,
        // and the loop below requires a rise that never falls back.
        QCOMPARE(ofLuma[0], 0);
        QCOMPARE(ofLuma[4095], 65535);
        for (size_t l = 1; l < ofLuma.size(); ++l)
            QVERIFY2(ofLuma[l] >= ofLuma[l - 1], qPrintable(QString("luma %1").arg(l)));
    }

    // A small lossy 14-bit frame split at row 20, with two black levels set and a note preview of
    // the frame's size. exiftool's reading of the container, the maker note and that preview's
    // place are compared with the writer's layout.
    void exiftoolReadsMakerNote()
    {
        if (!ExternalTool::available("exiftool"))
            QSKIP("exiftool is not installed");
        NefDescription d = sensor(Coding::Lossy, 14, 64, 40);
        d.split = 20;
        // Only the first and last black levels are set; exiftool is expected to read the middle
        // two as 600.
        d.black[0] = 602;
        d.black[3] = 598;
        d.notePreviewWidth = 64;
        d.notePreviewHeight = 40;
        NefLayout layout;
        const QString path = write(d, "note.nef", &layout);
        QVERIFY(!path.isEmpty());
        const QJsonObject o = ExternalTool::exiftoolJson(path);
        QCOMPARE(ExternalTool::jsonText(o, "IFD0:Make"), QString("NIKON CORPORATION"));
        QCOMPARE(ExternalTool::jsonText(o, "SubIFD1:Compression"), QString("34713"));
        QCOMPARE(ExternalTool::jsonText(o, "SubIFD1:BitsPerSample"), QString("14"));
        QCOMPARE(ExternalTool::jsonText(o, "SubIFD1:SubfileType"), QString("0"));
        QCOMPARE(ExternalTool::jsonText(o, "Nikon:NEFCompression"), QString("1"));
        QCOMPARE(ExternalTool::jsonText(o, "Nikon:BlackLevel"), QString("602 600 600 598"));
        QCOMPARE(ExternalTool::jsonText(o, "Nikon:WB_RBLevels"), QString("2 1.5 1 1"));
        QCOMPARE(ExternalTool::jsonText(o, "Nikon:SerialNumber"), QString("6012345"));
        QCOMPARE(ExternalTool::jsonText(o, "ExifIFD:ISO"), QString("100"));
        // The embedded JPEG is only required to be longer than 100 bytes, not to have an exact
        // length.
        QVERIFY(ExternalTool::jsonText(o, "SubIFD:JpgFromRawLength").toInt() > 100);
        // The note's preview, its offset counted from the note's TIFF header.
        QCOMPARE(ExternalTool::jsonText(o, "PreviewIFD:PreviewImageStart"), QString::number(layout.notePreviewOffset));
        QCOMPARE(ExternalTool::jsonText(o, "PreviewIFD:PreviewImageLength"), QString::number(layout.notePreviewLength));
        const QString warning = ExternalTool::jsonText(o, "ExifTool:Warning");
        // jsonText gives "<missing Key>" for an absent key, so this prefix means exiftool issued
        // no warning.
        QVERIFY2(warning.startsWith("<missing"), qPrintable(warning));
    }

    // The plain-text colour balance (tag 0x97) of each version: exiftool
    // names its levels in the version's own order, and dcraw takes them as
    // the camera multipliers (R G B G2).
    void toolsReadPlainColorBalance_data()
    {
        // Each row gives the balance version, the byte order, the exiftool tag that should carry
        // the levels, and dcraw's expected multipliers.
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("multipliers");
        // The levels 478 265 493 270 are read in the version's order. For 0100 (R B G G) that
        // means R 478, B 265, G 493, G 270, which dcraw prints as R G B G2: 478 493 265 270.
        QTest::newRow("0100") << "0100" << true << "Nikon:WB_RBGGLevels" << "478.000000 493.000000 265.000000 270.000000";
        // In 0102's R G G B order, the last level 270 is blue, so dcraw's third multiplier is 270
        // and its fourth is 493.
        QTest::newRow("0102") << "0102" << false << "Nikon:WB_RGGBLevels" << "478.000000 265.000000 270.000000 493.000000";
        QTest::newRow("0103") << "0103" << false << "Nikon:WB_RGBGLevels" << "478.000000 265.000000 493.000000 270.000000";
        QTest::newRow("0103 big-endian") << "0103" << true << "Nikon:WB_RGBGLevels" << "478.000000 265.000000 493.000000 270.000000";
    }

    // Neither tool skips the test. Each one is checked only when installed, so with neither
    // installed the test only checks that the file was written.
    void toolsReadPlainColorBalance()
    {
        QFETCH(QString, version);
        QFETCH(bool, bigEndian);
        QFETCH(QString, tag);
        QFETCH(QString, multipliers);
        NefDescription d = sensor(Coding::Lossy, 12);
        d.model = "NIKON D70";
        d.bigEndian = bigEndian;
        // Turns wbLevels off and sets the version string and four levels that tag 0x97 is written
        // from.
        d.wbLevels = false;
        d.colorBalanceVersion = version.toStdString();
        const uint16_t levels[4] = {478, 265, 493, 270};
        std::copy(levels, levels + 4, d.colorBalanceLevels);
        const QString path = write(d, "balance.nef");
        QVERIFY(!path.isEmpty());
        if (ExternalTool::available("exiftool")) {
            const QJsonObject o = ExternalTool::exiftoolJson(path);
            QCOMPARE(ExternalTool::jsonText(o, tag), QString("478 265 493 270"));
        }
        if (ExternalTool::available("dcraw")) {
            const QString info = ExternalTool::run("dcraw", {"-i", "-v", path});
            QVERIFY2(info.contains("Camera multipliers: " + multipliers), qPrintable(info));
        }
    }
};

// Registers the class with the registry declared in TestRegistry.h.
TW_REGISTER_TEST(NefWriterToolsTest)
#include "NefWriterToolsTest.moc"
