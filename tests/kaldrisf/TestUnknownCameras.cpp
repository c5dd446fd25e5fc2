// Files of bodies the camera database does not know, from every maker's
// writer: the colour-filter layout comes from the file's own tags (else the
// format's default), the levels and balance from the file (else the bit
// depth), and absurd levels fall back without a division by zero or a
// white picture. The daylight multipliers are the rendering's.
#include "TestRegistry.h"

#include "ArwWriter.h"
#include "Cr2Writer.h"
#include "ExternalTool.h"
#include "Kaldris.h"
#include "NefWriter.h"
#include "OpenedFile.h"
#include "OrfWriter.h"
#include "PefWriter.h"
#include "RafWriter.h"
#include "Rw2Writer.h"
#include "SrwWriter.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// dcraw takes the largest image of a file for the raw one: larger than the previews.
constexpr int width = 320, height = 240;

// Levels well inside every depth, different by colour site.
std::vector<uint16_t> scene(int w, int h, int maxv)
{
    std::vector<uint16_t> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.push_back(uint16_t(std::min(maxv, 300 + (x * 37 + y * 11) % 900 + (x & 1) * 400 + (y & 1) * 700)));
    return v;
}

// The colours (0 R, 1 G, 2 B) of TIFF/EP codes, for the writers' `cfa`.
void setCfa(uint8_t (&cfa)[4], const char *letters)
{
    for (int i = 0; i < 4; ++i)
        cfa[i] = uint8_t(letters[i] == 'R' ? 0 : letters[i] == 'G' ? 1 : 2);
}

struct Written {
    std::vector<uint8_t> bytes;
    QByteArray layout;          // the file's own 2x2 pattern from the raw origin, or the default's
    int black = 0;              // the file's lowest level
    QByteArray whiteSource;
    int white = 0;
};

Written nef(const char *model)
{
    NefDescription d;
    d.model = model;
    d.coding = NefDescription::Coding::Packed;
    d.bits = 14;
    d.width = width;
    d.height = height;
    d.raw = scene(width, height, 16383);
    setCfa(d.cfa, "GBRG");
    return {NefWriter::write(d), "GBRG", 600, "bit depth", 16383};
}

Written pef(const char *make, const char *model)
{
    PefDescription d;
    d.make = make;
    d.model = model;
    d.coding = PefDescription::Coding::Words;
    d.bits = 14;
    d.frames.push_back({width, height, scene(width, height, 16383)});
    setCfa(d.cfa, "BGGR");
    return {PefWriter::write(d), "BGGR", 64, "bit depth", 16383};
}

Written arw()
{
    ArwDescription d;
    d.model = "ILCE-9999";
    d.data = ArwDescription::Data::Uncompressed;
    d.width = width;
    d.height = height;
    d.values = scene(width, height, 16383);
    setCfa(d.cfa, "GRBG");
    return {ArwWriter::write(d), "GRBG", 512, "file", 16300};
}

Written srw()
{
    SrwDescription d;
    d.model = "NX9999";
    d.coding = SrwDescription::Coding::Blocks2;
    d.bits = 12;
    d.width = width;
    d.height = height;
    d.raw = scene(width, height, 4095);
    setCfa(d.cfa, "BGGR");
    const int black[4] = {62, 60, 61, 63};
    std::copy(black, black + 4, d.wbBlack);
    return {SrwWriter::write(d), "BGGR", 60, "bit depth", 4095};
}

Written orf()
{
    OrfDescription d;
    d.model = "E-9999";
    d.codec = OrfDescription::Codec::Unpacked;
    d.width = width;
    d.height = height;
    d.raw = scene(width, height, 4095);
    d.cfaPattern = true;
    setCfa(d.cfa, "GBRG");
    const int black[4] = {250, 251, 253, 249};
    std::copy(black, black + 4, d.black);
    return {OrfWriter::write(d), "GBRG", 249, "bit depth", 4095};
}

Written rw2()
{
    Rw2Description d;
    d.model = "DMC-TEST1";
    d.codec = Rw2Description::Codec::Unpacked16;
    d.rawWidth = width;
    d.rawHeight = height;
    d.raw = scene(width, height, 4095);
    d.cfaCode = 4;   // B G / G R
    // The tags hold the levels 15 below the sensor's.
    return {Rw2Writer::write(d), "BGGR", 128 + 15, "bit depth", 4095};
}

Written raf()
{
    RafDescription d;
    d.model = "X-T9999";
    d.rawWidth = width;
    d.rawHeight = height;
    d.raw = scene(width, height, 16383);
    // No tag names a Bayer body's layout: R G / G B from the raw origin.
    return {RafWriter::write(d), "RGGB", 1024, "bit depth", 16383};
}

Written cr2()
{
    Cr2Description d;
    d.model = "Canon EOS Imaginary";
    d.rawWidth = width;
    d.rawHeight = height;
    d.raw = scene(width, height, 16383);
    // An odd visible origin: Canon's default counts from it.
    d.sensorLeft = 3;
    d.sensorTop = 1;
    d.sensorRight = width - 1;
    d.sensorBottom = height - 1;
    const int black[4] = {2046, 2048, 2050, 2052};
    std::copy(black, black + 4, d.perChannelBlack);
    d.specularWhite = 15000;
    return {Cr2Writer::write(d), "RGGB", 2046, "file", 15000};
}

Written written(const QString &format)
{
    if (format == "NEF")
        return nef("NIKON D9999");
    if (format == "PEF")
        return pef("PENTAX Corporation", "PENTAX K-9000");
    if (format == "ARW")
        return arw();
    if (format == "SRW")
        return srw();
    if (format == "ORF")
        return orf();
    if (format == "RW2")
        return rw2();
    if (format == "RAF")
        return raf();
    return cr2();
}

// The pattern's letters at the visible origin's 2x2 block.
QByteArray lettersAt(unsigned filters)
{
    QByteArray s;
    for (unsigned i = 0; i < 4; ++i)
        s += "RGBG"[filters >> ((((i / 2) << 1) | (i % 2)) << 1) & 3];
    return s;
}

// A 2x2 pattern from the raw origin seen from the visible one.
QByteArray shifted(const QByteArray &raw, int top, int left)
{
    QByteArray s;
    for (int i = 0; i < 4; ++i)
        s += raw[((i / 2 + top) % 2) * 2 + (i % 2 + left) % 2];
    return s;
}

// dcraw's "Filter pattern" of a file ("RG/GB" -> "RGGB"); empty without dcraw.
QByteArray dcrawPattern(const QString &path)
{
    const QString out = ExternalTool::run("dcraw", {"-i", "-v", path});
    const int at = out.indexOf("Filter pattern: ");
    if (at < 0)
        return {};
    return out.mid(at + 16, 5).remove('/').toLatin1();
}

// The share of output pixels at full scale in every channel.
double whiteShare(const kaldris_processed_image_t &img)
{
    size_t white = 0;
    const size_t pixels = size_t(img.width) * img.height;
    for (size_t p = 0; p < pixels; ++p) {
        bool all = true;
        for (int c = 0; c < img.colors; ++c)
            all &= img.data[p * img.colors + size_t(c)] == 255;
        white += all;
    }
    return double(white) / double(pixels);
}

}

class TestUnknownCameras : public QObject {
    Q_OBJECT
private slots:
    void fileFacts_data();
    void fileFacts();
    void pentaxCorporation();
    void absurdLevelsRender_data();
    void absurdLevelsRender();
    void daylightAsRendered();
};

void TestUnknownCameras::fileFacts_data()
{
    QTest::addColumn<QString>("format");
    for (const char *f : {"NEF", "PEF", "ARW", "SRW", "ORF", "RW2", "RAF", "CR2"})
        QTest::newRow(f) << QString(f);
}

void TestUnknownCameras::fileFacts()
{
    QFETCH(QString, format);
    const Written w = written(format);
    QVERIFY(!w.bytes.empty());
    Opened o = openAndUnpack(w.bytes);
    QCOMPARE(o.openRc, 0);
    QCOMPARE(o.unpackRc, 0);
    const kaldris_data_t &d = o.k->imgdata;
    QCOMPARE(d.idata.in_database, 0);
    QCOMPARE(d.idata.colors, 3);
    QCOMPARE(QByteArray(d.idata.cdesc), QByteArray("RGBG"));
    // Canon's default counts from the visible origin, every other from the raw one.
    const QByteArray expected = format == "CR2" ? w.layout : shifted(w.layout, d.sizes.top_margin, d.sizes.left_margin);
    QCOMPARE(lettersAt(d.idata.filters), expected);
    QCOMPARE(QByteArray(d.color.black_source), QByteArray("file"));
    QCOMPARE(int(d.color.black), w.black);
    QCOMPARE(QByteArray(d.color.white_source), w.whiteSource);
    QCOMPARE(int(d.color.maximum), w.white);
    // No matrix: the daylight balance is neutral.
    for (int c = 0; c < 4; ++c)
        QCOMPARE(d.color.pre_mul[c], 1.0f);

    // dcraw, run as a black box, reads the same tags the same way (no
    // margins here; Canon's and Fujifilm's layouts are its own tables').
    QTemporaryDir dir;
    const QString path = dir.filePath("file");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(w.bytes.data()), qint64(w.bytes.size()));
    f.close();
    if (format != "CR2" && format != "RAF" && ExternalTool::available("dcraw"))
        QCOMPARE(dcrawPattern(path), w.layout);
}

// A Pentax K-5 file whose Make is the corporate one: its own tags say
// B G / G R, which it is, found in the database or not.
void TestUnknownCameras::pentaxCorporation()
{
    Opened o = openAndUnpack(pef("PENTAX Corporation", "PENTAX K-5").bytes);
    QCOMPARE(o.openRc, 0);
    const auto &s = o.k->imgdata.sizes;
    QCOMPARE(lettersAt(o.k->imgdata.idata.filters), shifted("BGGR", s.top_margin, s.left_margin));
    QCOMPARE(QByteArray(o.k->imgdata.color.black_source), QByteArray("file"));
}

void TestUnknownCameras::absurdLevelsRender_data()
{
    QTest::addColumn<int>("black");
    QTest::addColumn<int>("white");
    QTest::addColumn<QByteArray>("blackSource");
    QTest::addColumn<QByteArray>("whiteSource");
    QTest::addColumn<int>("maximum");
    QTest::newRow("white at black") << 1024 << 1024 << QByteArray("file")
                                    << QByteArray("bit depth (file's 1024 rejected)") << 16383;
    QTest::newRow("white below black") << 1024 << 900 << QByteArray("file")
                                       << QByteArray("bit depth (file's 900 rejected)") << 16383;
    QTest::newRow("black above the data's range") << 20000 << 16000 << QByteArray("none (file's 20000 rejected)")
                                                  << QByteArray("file") << 16000;
    QTest::newRow("white above the data's range") << 512 << 20000 << QByteArray("file")
                                                  << QByteArray("bit depth (file's 20000 rejected)") << 16383;
}

// The raw IFD's own levels of a Sony file, absurd in turn, through open,
// the data block and the rendering.
void TestUnknownCameras::absurdLevelsRender()
{
    QFETCH(int, black);
    QFETCH(int, white);
    QFETCH(QByteArray, blackSource);
    QFETCH(QByteArray, whiteSource);
    QFETCH(int, maximum);
    ArwDescription d;
    d.model = "ILCE-9999";
    d.data = ArwDescription::Data::Uncompressed;
    d.width = width;
    d.height = height;
    // A ramp over the whole 14-bit range.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            d.values.push_back(uint16_t((x + y * width) * 16383 / (width * height - 1)));
    d.rawBlackLevel = black;
    d.rawWhiteLevel = white;
    // The raw IFD's levels alone: none in the private data.
    d.black[0] = -1;
    d.white[0] = -1;
    Opened o = openAndUnpack(ArwWriter::write(d));
    QCOMPARE(o.unpackRc, 0);
    const auto &c = o.k->imgdata.color;
    QCOMPARE(QByteArray(c.black_source), blackSource);
    QCOMPARE(QByteArray(c.white_source), whiteSource);
    QCOMPARE(int(c.maximum), maximum);
    for (int i = 0; i < 4; ++i)
        QVERIFY(c.black + c.cblack[i] < c.maximum);

    o.k->imgdata.params.use_camera_wb = 1;
    o.k->imgdata.params.no_auto_bright = 1;
    QCOMPARE(o.k->dcraw_process(), 0);
    int rc = 0;
    kaldris_processed_image_t *img = o.k->dcraw_make_mem_image_ex(nullptr, &rc);
    QVERIFY(img);
    QCOMPARE(rc, 0);
    // The ramp's top clips, most of it does not.
    const double share = whiteShare(*img);
    Kaldris::dcraw_clear_mem(img);
    QVERIFY2(share < 0.5, qPrintable(QString::number(share)));
}

// The data block's daylight multipliers are those the rendering balances
// daylight with, and dcraw's for the same body.
void TestUnknownCameras::daylightAsRendered()
{
    NefDescription d;
    d.coding = NefDescription::Coding::Packed;
    d.width = width;
    d.height = height;
    d.raw = scene(width, height, 16383);
    const std::vector<uint8_t> bytes = NefWriter::write(d);
    Opened o = openAndUnpack(bytes);
    QCOMPARE(o.unpackRc, 0);
    const float *pre = o.k->imgdata.color.pre_mul;
    QCOMPARE(pre[1], 1.0f);
    QCOMPARE(pre[3], 1.0f);
    QVERIFY(pre[0] > 1.5f && pre[2] > 1.1f);

    // A grey card under daylight: levels above black in the inverse ratio of
    // the multipliers render grey with the daylight balance.
    NefDescription grey = d;
    const double level = 3000;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int colour = (y & 1) * 2 + (x & 1);   // R G / G B
            const double mul = colour == 0 ? pre[0] : colour == 3 ? pre[2] : 1.0;
            grey.raw[size_t(y) * width + size_t(x)] = uint16_t(std::lround(600 + level / mul));
        }
    Opened g = openAndUnpack(NefWriter::write(grey));
    QCOMPARE(g.unpackRc, 0);
    g.k->imgdata.params.output_color = 0;
    g.k->imgdata.params.no_auto_bright = 1;
    QCOMPARE(g.k->dcraw_process(), 0);
    int rc = 0;
    kaldris_processed_image_t *img = g.k->dcraw_make_mem_image_ex(nullptr, &rc);
    QVERIFY(img);
    const unsigned char *mid = img->data + (size_t(height / 2) * img->width + size_t(width / 2)) * 3;
    const int r = mid[0], gg = mid[1], b = mid[2];
    Kaldris::dcraw_clear_mem(img);
    QVERIFY2(std::abs(r - gg) <= 2 && std::abs(b - gg) <= 2, qPrintable(QString("%1 %2 %3").arg(r).arg(gg).arg(b)));

    if (!ExternalTool::available("dcraw"))
        return;
    QTemporaryDir dir;
    const QString path = dir.filePath("d750.nef");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    f.close();
    const QString out = ExternalTool::run("dcraw", {"-i", "-v", path});
    const int at = out.indexOf("Daylight multipliers: ");
    QVERIFY(at >= 0);
    const QStringList m = out.mid(at + 22).section('\n', 0, 0).split(' ', Qt::SkipEmptyParts);
    QCOMPARE(m.size(), 3);
    QVERIFY(std::fabs(m[0].toDouble() / m[1].toDouble() - pre[0]) < 1e-3);
    QVERIFY(std::fabs(m[2].toDouble() / m[1].toDouble() - pre[2]) < 1e-3);
}

TW_REGISTER_TEST(TestUnknownCameras)
#include "TestUnknownCameras.moc"
