// The colour-filter layout rule every decoder follows: the file's own
// pattern (the raw IFD's TIFF/EP tags, EXIF's CFAPattern) before the
// database's and before a default, each seen from the visible origin
// whatever origin it counts from.
#include "TestRegistry.h"

#include "TiffFileBuilder.h"
#include "formats/CameraFacts.h"
#include "tiff/TiffParser.h"

#include <QTest>

#include <cstring>

using kaldris::CameraFacts;
using kaldris::CfaPattern;

namespace {

// Tag numbers the files are built from: the raw IFD's repeat-pattern size and pattern, the pointer
// from IFD0 to the EXIF IFD, and EXIF's own CFAPattern.
enum Tag : uint16_t { CfaRepeatPatternDim = 33421, CfaPatternTag = 33422, ExifIfd = 34665, ExifCfaPattern = 0xA302 };

// Builds a pattern from colour letters read row by row; with fromVisibleOrigin left false, the
// pattern counts from the raw origin, so filtersOf shifts it by the margins.
CfaPattern pattern(const QByteArray &letters, int rows, int cols, bool fromVisibleOrigin = false)
{
    CfaPattern p;
    p.rows = rows;
    p.cols = cols;
    p.letters.assign(letters.begin(), letters.end());
    p.source = "test";
    p.fromVisibleOrigin = fromVisibleOrigin;
    return p;
}

// The colours of a filters word at rows 0..3, columns 0..1.
QList<int> coloursOf(unsigned filters)
{
    QList<int> c;
    // Row r, column c takes the two bits at 4r + 2c, so the eight cells fill the low 16 bits; for
    // r = 3, c = 1 the shift is ((6 & 14) | 1) << 1 = 14.
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned col = 0; col < 2; ++col)
            c << int(filters >> ((((r << 1) & 14) | col) << 1) & 3);
    return c;
}

// A TIFF file whose IFD0 carries `raw` and whose EXIF IFD carries `exif`.
std::vector<uint8_t> tiffWith(bool bigEndian, const ::TiffIfd &raw, const ::TiffIfd &exif)
{
    TiffFileBuilder file(bigEndian);
    // The EXIF IFD is appended first so that its offset is known before IFD0 is given the pointer
    // to it.
    const uint32_t exifAt = file.appendIfd(exif, 0);
    ::TiffIfd ifd0 = raw;
    ifd0.addLong(ExifIfd, exifAt);
    file.setFirstIfd(file.appendIfd(ifd0, 0));
    return file.take();
}

// EXIF CFAPattern: two counts (columns, rows), then the colours.
std::vector<uint8_t> exifValue(bool bigEndian, uint16_t cols, uint16_t rows, const std::vector<uint8_t> &colours)
{
    // Both counts are written in the byte order given, which need not be the file's.
    std::vector<uint8_t> v;
    ::TiffIfd::put16(v, cols, bigEndian);
    ::TiffIfd::put16(v, rows, bigEndian);
    v.insert(v.end(), colours.begin(), colours.end());
    return v;
}

}

// Each data row names one case; the test slot with the same name runs it.
class TestCameraFacts : public QObject {
    Q_OBJECT
private slots:
    void filtersFromVisibleOrigin_data();
    void filtersFromVisibleOrigin();
    void firstUsableCandidate();
    void fileTags_data();
    void fileTags();
};

void TestCameraFacts::filtersFromVisibleOrigin_data()
{
    QTest::addColumn<QByteArray>("letters");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("left");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QList<int>>("colours");   // rows 0..3 x columns 0..1; empty: no word
    // Red is 0, the green sharing a row with red is 1, blue is 2, and the green sharing a row with
    // blue is 3.
    const QList<int> rggb{0, 1, 3, 2, 0, 1, 3, 2}, gbrg{3, 2, 0, 1, 3, 2, 0, 1};
    const QList<int> grbg{1, 0, 2, 3, 1, 0, 2, 3}, bggr{2, 3, 1, 0, 2, 3, 1, 0};
    QTest::newRow("R G / G B") << QByteArray("RGGB") << 2 << 2 << 0 << 0 << false << rggb;
    // A top margin of 1 starts the visible rows at the pattern's second row, G B.
    QTest::newRow("odd top margin") << QByteArray("RGGB") << 2 << 2 << 1 << 0 << false << gbrg;
    QTest::newRow("odd left margin") << QByteArray("RGGB") << 2 << 2 << 0 << 1 << false << grbg;
    // Only the parity counts for a 2x2 pattern: 25 and 45 are both odd, so R G / G B is read as B
    // G / G R.
    QTest::newRow("odd margins") << QByteArray("RGGB") << 2 << 2 << 25 << 45 << false << bggr;
    // A left margin of 12 is even, so BGGR stays as it is.
    QTest::newRow("B G / G R, even margins") << QByteArray("BGGR") << 2 << 2 << 0 << 12 << false << bggr;
    // A pattern counted from the visible origin ignores margins 3 and 5 and stays R G / G B.
    QTest::newRow("a default from the visible origin") << QByteArray("RGGB") << 2 << 2 << 3 << 5 << true << rggb;
    // A fourth filter colour is colour 3, both greens colour 1.
    QTest::newRow("fourth colour") << QByteArray("YRBG") << 2 << 2 << 0 << 0 << false
                                   << QList<int>{3, 0, 2, 1, 3, 0, 2, 1};
    // The rows are RG, GB, GR, BG; a top margin of 2 starts at GR, so the word reads G R, B G, R
    // G, G B.
    QTest::newRow("four rows, shifted by two") << QByteArray("RGGBGRBG") << 4 << 2 << 2 << 0 << false
                                               << QList<int>{1, 0, 2, 3, 0, 1, 3, 2};
    // No row holds red and green: every green is colour 1.
    QTest::newRow("one column") << QByteArray("RGBG") << 4 << 1 << 0 << 1 << false
                                << QList<int>{0, 0, 1, 1, 2, 2, 1, 1};
    // Each of these rows yields no word: colours outside R, G and B, no blue, a row or column
    // count other than 1, 2 or 4, an unknown letter, or fewer letters than rows times columns.
    QTest::newRow("complementary colours") << QByteArray("CYGM") << 2 << 2 << 0 << 0 << false << QList<int>{};
    QTest::newRow("no blue") << QByteArray("RGGR") << 2 << 2 << 0 << 0 << false << QList<int>{};
    QTest::newRow("three rows") << QByteArray("RGGBRG") << 3 << 2 << 0 << 0 << false << QList<int>{};
    QTest::newRow("three columns") << QByteArray("RGBGBR") << 2 << 3 << 0 << 0 << false << QList<int>{};
    QTest::newRow("a code no colour has") << QByteArray("RG?B") << 2 << 2 << 0 << 0 << false << QList<int>{};
    QTest::newRow("letters short of the size") << QByteArray("RGG") << 2 << 2 << 0 << 0 << false << QList<int>{};
}

void TestCameraFacts::filtersFromVisibleOrigin()
{
    QFETCH(QByteArray, letters);
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(int, top);
    QFETCH(int, left);
    QFETCH(bool, visible);
    QFETCH(QList<int>, colours);
    const unsigned filters = CameraFacts::filtersOf(pattern(letters, rows, cols, visible), unsigned(top), unsigned(left));
    // An empty list in the data means filtersOf must return 0.
    if (colours.isEmpty())
        QCOMPARE(filters, 0u);
    else
        QCOMPARE(coloursOf(filters), colours);
}

// The first candidate that is a mosaic the word holds serves; the data
// block says how many colours it has.
void TestCameraFacts::firstUsableCandidate()
{
    // Every candidate below is placed with the same data block, so each call overwrites the
    // filters, colours and cdesc left by the call before.
    kaldris_data_t d{};
    d.sizes.top_margin = 1;
    d.sizes.left_margin = 0;
    const CfaPattern cmy = pattern("CYGM", 2, 2), file = pattern("BGGR", 2, 2), db = pattern("RGGB", 2, 2);
    const CfaPattern fallback = CfaPattern::square("RGGB", "default", true);
    // CYGM cannot be held in the word and is skipped; the file's BGGR is the first usable one and
    // wins over the database entry and the default.
    QCOMPARE(CameraFacts::placeLayout(d, {&cmy, &file, &db, &fallback}), &file);
    QCOMPARE(coloursOf(d.idata.filters), (QList<int>{1, 0, 2, 3, 1, 0, 2, 3}));   // B G / G R one row down
    QCOMPARE(d.idata.colors, 3);
    QCOMPARE(QByteArray(d.idata.cdesc), QByteArray("RGBG"));

    const CfaPattern empty;
    // The empty pattern and the null pointer are both skipped; the default counts from the visible
    // origin, so the top margin of 1 leaves it R G / G B.
    QCOMPARE(CameraFacts::placeLayout(d, {&empty, nullptr, &fallback}), &fallback);
    QCOMPARE(coloursOf(d.idata.filters), (QList<int>{0, 1, 3, 2, 0, 1, 3, 2}));

    const CfaPattern four = pattern("YRBG", 2, 2);
    // The top margin is reset to 0 so that YRBG is placed unshifted; its fourth colour gives four
    // colours and an E in cdesc.
    d.sizes.top_margin = 0;
    QCOMPARE(CameraFacts::placeLayout(d, {&four, &fallback}), &four);
    QCOMPARE(d.idata.colors, 4);
    QCOMPARE(QByteArray(d.idata.cdesc), QByteArray("RGBE"));

    // When no candidate is usable the result is null and the filters word is cleared to 0.
    QCOMPARE(CameraFacts::placeLayout(d, {&cmy}), nullptr);
    QCOMPARE(d.idata.filters, 0u);
}

void TestCameraFacts::fileTags_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QList<int>>("dim");         // raw IFD: rows, columns; empty: no tags
    QTest::addColumn<QList<int>>("rawColours");
    QTest::addColumn<QByteArray>("exifBytes");   // the EXIF value; empty: none
    QTest::addColumn<QByteArray>("rawLetters");  // what each reads; empty: nothing
    QTest::addColumn<QByteArray>("exifLetters");
    // Builds the raw EXIF bytes for a data row in the byte order given.
    auto exif = [](bool big, int cols, int rows, const std::vector<uint8_t> &c) {
        const std::vector<uint8_t> v = exifValue(big, uint16_t(cols), uint16_t(rows), c);
        return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
    };
    QTest::newRow("both, little-endian") << false << QList<int>{2, 2} << QList<int>{2, 1, 1, 0}
                                         << exif(false, 2, 2, {2, 1, 1, 0}) << QByteArray("BGGR") << QByteArray("BGGR");
    QTest::newRow("both, big-endian") << true << QList<int>{2, 2} << QList<int>{1, 0, 2, 1}
                                      << exif(true, 2, 2, {1, 0, 2, 1}) << QByteArray("GRBG") << QByteArray("GRBG");
    // Columns first in EXIF, rows first in the raw IFD.
    QTest::newRow("two rows of one column") << false << QList<int>{2, 1} << QList<int>{0, 2}
                                            << exif(false, 1, 2, {0, 2}) << QByteArray("RB") << QByteArray("RB");
    // The file is little-endian but the EXIF counts are big-endian; the pattern is still read, and
    // the raw IFD has no pattern tags.
    QTest::newRow("EXIF counts in the other byte order") << false << QList<int>{} << QList<int>{}
                                                         << exif(true, 2, 2, {0, 1, 1, 2}) << QByteArray()
                                                         << QByteArray("RGGB");
    // Codes 3 to 6 read as C, M, Y and W; here there is one row of four columns.
    QTest::newRow("the other colours") << false << QList<int>{1, 4} << QList<int>{3, 4, 5, 6}
                                       << exif(false, 4, 1, {3, 4, 5, 6}) << QByteArray("CMYW") << QByteArray("CMYW");
    // Three colours for a 2x2 raw pattern and four for a 3x3 EXIF pattern are both rejected and
    // read as empty.
    QTest::newRow("counts the values belie") << false << QList<int>{2, 2} << QList<int>{0, 1, 1}
                                             << exif(false, 3, 3, {0, 1, 1, 2}) << QByteArray() << QByteArray();
    QTest::newRow("a zero count") << false << QList<int>{0, 2} << QList<int>{} << exif(false, 0, 2, {})
                                  << QByteArray() << QByteArray();
}

void TestCameraFacts::fileTags()
{
    QFETCH(bool, bigEndian);
    QFETCH(QList<int>, dim);
    QFETCH(QList<int>, rawColours);
    QFETCH(QByteArray, exifBytes);
    QFETCH(QByteArray, rawLetters);
    QFETCH(QByteArray, exifLetters);
    ::TiffIfd raw(bigEndian), exif(bigEndian);
    // 256 is ImageWidth and 34855 is the EXIF sensitivity tag; they are ordinary entries that keep
    // each IFD non-empty in rows that add no pattern tag.
    raw.addLong(256, 16);
    exif.addShort(34855, 100);
    if (!dim.isEmpty()) {
        raw.addShorts(CfaRepeatPatternDim, {uint16_t(dim[0]), uint16_t(dim[1])});
        // With an empty colour list only the size tag is written, which is how the zero-count row
        // is built.
        std::vector<uint8_t> colours(rawColours.begin(), rawColours.end());
        if (!colours.empty())
            raw.addBytes(CfaPatternTag, colours);
    }
    if (!exifBytes.isEmpty())
        exif.addBytes(ExifCfaPattern, std::vector<uint8_t>(exifBytes.begin(), exifBytes.end()), ::TiffIfd::Undefined);
    const std::vector<uint8_t> bytes = tiffWith(bigEndian, raw, exif);
    const kaldris::TiffTree tree = kaldris::TiffParser::parse(kaldris::ByteStream(bytes.data(), bytes.size()));
    // The file is parsed back, and IFD0 must have picked up the EXIF IFD through the pointer tag.
    const kaldris::TiffIfd *ifd0 = tree.chain.front().get();
    QVERIFY(ifd0->exif);
    auto letters = [](const CfaPattern &p) { return QByteArray(p.letters.data(), qsizetype(p.letters.size())); };
    const CfaPattern own = CameraFacts::tiffPattern(ifd0);
    QCOMPARE(letters(own), rawLetters);
    // Rows and columns are checked only when a pattern was read; a pattern taken from the raw IFD
    // is labelled "file".
    if (!own.empty()) {
        QCOMPARE(own.rows, dim[0]);
        QCOMPARE(own.cols, dim[1]);
        QCOMPARE(QByteArray(own.source), QByteArray("file"));
    }
    // The file's byte order is passed in, yet the row with counts in the other byte order shows
    // that exifPattern still reads them.
    const CfaPattern fromExif = CameraFacts::exifPattern(ifd0->exif.get(), tree.bigEndian);
    QCOMPARE(letters(fromExif), exifLetters);
    // Any non-empty EXIF pattern must hold exactly rows times columns letters.
    QVERIFY(fromExif.empty() || fromExif.rows * fromExif.cols == int(fromExif.letters.size()));
}

TW_REGISTER_TEST(TestCameraFacts)
#include "TestCameraFacts.moc"
