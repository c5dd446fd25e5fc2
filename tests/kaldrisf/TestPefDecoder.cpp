// Pentax PEF files from the fixture writer through the whole library: both
// maker-note forms and byte orders, Huffman and uncompressed data at 12 and
// 14 bits, levels and balance from the note or the database, the makes of
// the family, pixel-shift frames and their merge, and broken files.
#include "TestRegistry.h"

#include "Kaldris.h"
#include "OpenedFile.h"
#include "PefWriter.h"
#include "decompress/PentaxHuffman.h"
#include "formats/PefDecoder.h"

#include <QTest>

#include <cstring>
#include <memory>
#include <random>

namespace {

using Coding = PefDescription::Coding;
using Note = PefDescription::Note;

// Colour-dependent offsets, a ramp and noise: a swapped row, column or
// predictor shows, and the differences use every length.
PefDescription::Frame frame(int w, int h, int bits, unsigned seed = 5)
{
    // A fixed seed gives the same frame on every run, so a frame written once and decoded later
    // can be compared sample for sample; each seed (10 + k, 1..4) gives a different frame.
    std::mt19937 rng(seed);
    PefDescription::Frame f;
    f.width = w;
    f.height = h;
    // maxv is the largest sample the depth holds: 16383 at 14 bits, 4095 at 12.
    const int maxv = (1 << bits) - 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The ramp stays in 0..maxv-1 because of the modulo, and the two parity terms separate
            // the four mosaic positions. At 14 bits, (1, 1) gives 37 + 101 + 500 + 900 = 1538.
            int v = (x * 37 + y * 101 + (x & 1) * 500 + (y & 1) * 900) % maxv;
            // Every pixel whose coordinate sum is a multiple of 7, (0, 0) among them, takes a
            // random value in 0..maxv instead. These jumps give differences large enough to need
            // the longest codes.
            if ((x + y) % 7 == 0)
                v = int(rng() % uint32_t(maxv + 1));
            f.raw.push_back(uint16_t(v));
        }
    return f;
}

// The default file is one 96 x 40 frame at the given depth and coding; the tests change its other
// fields before writing.
PefDescription description(int bits = 14, Coding coding = Coding::Huffman)
{
    PefDescription d;
    d.bits = bits;
    d.coding = coding;
    d.frames.push_back(frame(96, 40, bits));
    return d;
}

// The writer returns no bytes on failure and puts its reason in error, which is printed so a
// failing test shows why. The layout, when asked for, receives the offsets the tests use to damage
// chosen bytes.
std::vector<uint8_t> write(const PefDescription &d, PefLayout *layout = nullptr)
{
    std::string error;
    std::vector<uint8_t> bytes = PefWriter::write(d, &error, layout);
    if (bytes.empty())
        qWarning("PEF writer: %s", error.c_str());
    return bytes;
}

// R G / G B from the raw origin; the K-1's crop (4, 18) keeps that phase.
int colourAt(int row, int col)
{
    // Indices 0..3 follow the order R G B G2 used by the expected levels and multipliers below:
    // even rows alternate R and G, odd rows G2 and B.
    static const int c[2][2] = {{0, 1}, {3, 2}};
    return c[row & 1][col & 1];
}

// A scene of four colours a pixel and the four frames a pixel-shift camera
// takes of it, the sensor moved as PefDecoder::shiftOf says.
struct Shot {
    int w, h;
    // Four values per scene point, indexed by colour, so every shifted frame can pick the colour
    // its sensor pixel has there.
    std::vector<uint16_t> scene;   // w * h * 4, by colour index
    std::vector<PefDescription::Frame> frames;
};

Shot pixelShift(int w, int h, int bits)
{
    // Seed 3 fixes the scene, so the merge test compares against the same values on every run.
    Shot s{w, h, {}, {}};
    std::mt19937 rng(3);
    s.scene.resize(size_t(w) * h * 4);
    for (uint16_t &v : s.scene)
        v = uint16_t(rng() % uint32_t(1 << bits));
    for (int k = 0; k < 4; ++k) {
        int dy, dx;
        // The shift comes from the decoder itself, so the frames match whatever offsets the merge
        // undoes for frame k.
        kaldris::PefDecoder::shiftOf(k, dy, dx);
        PefDescription::Frame f;
        f.width = w;
        f.height = h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Sensor pixel (y, x) sees the scene point (y - dy, x - dx);
                // off the scene the camera records something else.
                const int sy = y - dy, sx = x - dx;
                // Off-scene samples get 7 + k, a different marker in each frame. A wrong merge
                // that used one of them would therefore give a value the scene comparison can tell
                // apart.
                f.raw.push_back(sy < 0 || sx < 0 ? uint16_t(7 + k)
                                                 : s.scene[(size_t(sy) * w + size_t(sx)) * 4 + size_t(colourAt(y, x))]);
            }
        s.frames.push_back(f);
    }
    return s;
}

}

Q_DECLARE_METATYPE(Coding)
Q_DECLARE_METATYPE(Note)

class TestPefDecoder : public QObject {
    Q_OBJECT

private slots:
    void variants_data();
    void variants();
    void levels_data();
    void levels();
    void balance_data();
    void balance();
    void makes_data();
    void makes();
    void monochrome();
    void exifAndThumbnail();
    void frames_data();
    void frames();
    void merge_data();
    void merge();
    void framesOfDifferentSizes();
    void truncatedStream_data();
    void truncatedStream();
    void streamPastRange();
    void badTable_data();
    void badTable();
    void damagedMakerNote_data();
    void damagedMakerNote();
    void decodedByContent();
    void cameraList();
    void memoryLimit();
    void truncatedEverywhere();
    void mutatedBytes();
};

// Each row is one file layout: coding, depth, maker-note form, and the byte orders of the file and
// of the note, which are set apart so a note in the other order is covered.
void TestPefDecoder::variants_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::addColumn<int>("bits");
    QTest::addColumn<Note>("note");
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("noteBigEndian");
    QTest::newRow("huffman 14 PENTAX MM") << Coding::Huffman << 14 << Note::Pentax << true << true;
    QTest::newRow("huffman 12 PENTAX II") << Coding::Huffman << 12 << Note::Pentax << false << false;
    QTest::newRow("huffman 14 PENTAX, MM note in II file") << Coding::Huffman << 14 << Note::Pentax << false << true;
    QTest::newRow("huffman 12 AOC MM") << Coding::Huffman << 12 << Note::Aoc << true << true;
    QTest::newRow("huffman 14 AOC II note in MM file") << Coding::Huffman << 14 << Note::Aoc << true << false;
    QTest::newRow("huffman 14 AOC unmarked II") << Coding::Huffman << 14 << Note::AocUnmarked << false << false;
    QTest::newRow("words 14 PENTAX MM") << Coding::Words << 14 << Note::Pentax << true << true;
    QTest::newRow("words 12 AOC II") << Coding::Words << 12 << Note::Aoc << false << false;
    QTest::newRow("packed 12 AOC MM") << Coding::Packed << 12 << Note::Aoc << true << true;
    QTest::newRow("packed 14 PENTAX II") << Coding::Packed << 14 << Note::Pentax << false << false;
}

// Each layout must open and unpack cleanly, decode to exactly the written samples, and report the
// same sizes, mosaic, levels and multiplier. The file, not its layout, decides those values.
void TestPefDecoder::variants()
{
    QFETCH(Coding, coding);
    QFETCH(int, bits);
    QFETCH(Note, note);
    QFETCH(bool, bigEndian);
    QFETCH(bool, noteBigEndian);
    PefDescription d = description(bits, coding);
    d.note = note;
    d.bigEndian = bigEndian;
    d.noteBigEndian = noteBigEndian;
    // openRc and unpackRc are the results of the open and unpack steps; 0 means success.
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.openRc, 0);
    QCOMPARE(o.unpackRc, 0);
    const auto &img = o.k->imgdata;
    kaldris_decoder_info_t info{};
    // The decoder's name shows that the PEF decoder took the file and not some other one.
    QCOMPARE(o.k->get_decoder_info(&info), 0);
    QCOMPARE(QByteArray(info.decoder_name), QByteArray("pentax_pef"));
    QCOMPARE(QByteArray(img.idata.format), QByteArray("Pentax PEF"));
    QCOMPARE(int(img.idata.raw_count), 1);
    QCOMPARE(int(img.sizes.raw_width), 96);
    QCOMPARE(int(img.sizes.raw_height), 40);
    QCOMPARE(int(img.decode_errors), 0);
    QVERIFY(img.rawdata.raw_image);
    QVERIFY(unpacked(*o.k) == d.frames.front().raw);
    // The K-1's visible area from the database, its mosaic from there.
    QCOMPARE(int(img.sizes.left_margin), 4);
    QCOMPARE(int(img.sizes.top_margin), 18);
    QCOMPARE(int(img.sizes.width), 82);
    QCOMPARE(int(img.sizes.height), 20);
    // The margins 4 and 18 are both even, so the visible area starts on the same R G / G B phase
    // as the raw origin.
    QCOMPARE(img.idata.filters, 0xB4B4B4B4u);
    // Black from the note in every form and order; the camera multipliers too.
    QCOMPARE(QByteArray(img.color.black_source), QByteArray("file"));
    // The written note's black is 64 with a per-channel offset of 2 for G2, giving 66, the same
    // value the levels test expects for G2.
    QCOMPARE(img.color.black, 64u);
    QCOMPARE(img.color.cblack[3], 2u);
    // The written red level over the green level: 13824 / 8192 = 1.6875.
    QCOMPARE(img.color.cam_mul[0], 13824.0f / 8192.0f);
}

// Each row says where black and white should come from. The source strings are compared exactly,
// so the row also fixes the wording of the reported source.
void TestPefDecoder::levels_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("blackTag");
    QTest::addColumn<QByteArray>("blackFrom");
    QTest::addColumn<QVector<int>>("black");   // R G B G2
    QTest::addColumn<QByteArray>("whiteFrom");
    QTest::addColumn<int>("white");
    QTest::newRow("note black, database white") << "PENTAX K-1" << 14 << true << QByteArray("file")
                                                << QVector<int>{64, 65, 67, 66} << QByteArray("database") << 16316;
    QTest::newRow("database black") << "PENTAX K-1" << 14 << false << QByteArray("database")
                                    << QVector<int>{64, 64, 64, 64} << QByteArray("database") << 16316;
    // The database's 14-bit white cannot be a 12-bit file's.
    QTest::newRow("12 bits: white from the depth") << "PENTAX K-1" << 12 << true << QByteArray("file")
                                                   << QVector<int>{64, 65, 67, 66}
                                                   << QByteArray("bit depth (database's 16316 rejected)") << 4095;
    // A model the database lacks and no black tag: black is 0 and white is the depth's maximum,
    // 16383 at 14 bits.
    QTest::newRow("unknown camera, no tag") << "PENTAX K-9000" << 14 << false << QByteArray("none")
                                            << QVector<int>{0, 0, 0, 0} << QByteArray("bit depth") << 16383;
}

// Writes the default frame under the given model and depth. It then checks the reported sources,
// the maximum, and the four black levels both from the colour data and through
// get_other_blacklevel.
void TestPefDecoder::levels()
{
    QFETCH(QString, model);
    QFETCH(int, bits);
    QFETCH(bool, blackTag);
    QFETCH(QByteArray, blackFrom);
    QFETCH(QVector<int>, black);
    QFETCH(QByteArray, whiteFrom);
    QFETCH(int, white);
    PefDescription d = description(bits);
    d.model = model.toStdString();
    // A negative first black value makes the writer leave the black tag out, as the row's blackTag
    // column asks.
    if (!blackTag)
        d.black[0] = -1;
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.unpackRc, 0);
    const auto &c = o.k->imgdata.color;
    QCOMPARE(QByteArray(c.black_source), blackFrom);
    QCOMPARE(QByteArray(c.white_source), whiteFrom);
    QCOMPARE(int(c.maximum), white);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(c.black + c.cblack[i]), black[i]);
    // Five ints are room enough for the four channels requested by the call below.
    int levels[5];
    QCOMPARE(o.k->get_other_blacklevel(levels, 4), 0);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(levels[i], black[i]);
}

// The note stores levels as R G G B, while cam_mul is R G B G2. The note's third value therefore
// lands in cam_mul[3] and its fourth in cam_mul[2], each divided by the first green.
void TestPefDecoder::balance_data()
{
    QTest::addColumn<QVector<int>>("levels");     // R G G B in the note, empty = no tag
    QTest::addColumn<QVector<float>>("mul");      // R G B G2
    QTest::newRow("as shot") << QVector<int>{13824, 8192, 8192, 10240} << QVector<float>{1.6875f, 1, 1.25f, 1};
    // With greens 8192 and 8600 and blue 4096: R 16384 / 8192 = 2, B 4096 / 8192 = 0.5, G2 8600 /
    // 8192.
    QTest::newRow("greens apart") << QVector<int>{16384, 8192, 8600, 4096} << QVector<float>{2, 1, 0.5f, 8600.0f / 8192};
    QTest::newRow("a zero level: unknown") << QVector<int>{0, 8192, 8192, 10240} << QVector<float>{0, 0, 0, 0};
    QTest::newRow("no tag: unknown") << QVector<int>{} << QVector<float>{0, 0, 0, 0};
}

// Writes the given levels into the note and checks the four camera multipliers. Any zero level, or
// no tag, must leave all four at 0.
void TestPefDecoder::balance()
{
    QFETCH(QVector<int>, levels);
    QFETCH(QVector<float>, mul);
    PefDescription d = description();
    // A zero first level stands for no tag; the loop overwrites it when the row has levels.
    d.balance[0] = 0;
    for (int i = 0; i < levels.size(); ++i)
        d.balance[i] = levels[i];
    std::vector<uint8_t> bytes = write(d);
    // The writer cannot be told to write a zero level. The file is therefore written with a first
    // level of 1, the tag's bytes are found, and the level is zeroed in place.
    if (!levels.isEmpty() && levels[0] == 0) {
        // The writer leaves a zero level out; put one in the tag's place.
        PefDescription e = d;
        e.balance[0] = 1;
        PefLayout lay;
        bytes = write(e, &lay);
        const uint8_t want[8] = {0, 1, 0x20, 0, 0x20, 0, 0x28, 0};
        // The search starts at the maker note, so a matching byte run elsewhere in the file is not
        // patched.
        auto it = std::search(bytes.begin() + lay.makerNoteOffset, bytes.end(), want, want + 8);
        QVERIFY(it != bytes.end());
        // Clearing this byte turns the first level from 1 back to 0 without moving anything else
        // in the file.
        it[1] = 0;
    }
    Opened o = openAndUnpack(bytes);
    QCOMPARE(o.unpackRc, 0);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(o.k->imgdata.color.cam_mul[i], mul[i]);
}

// Rows cover the family's make strings, trailing spaces, letter case and unknown bodies. Each
// gives the model expected after the maker prefix is removed, and whether the database should know
// it.
void TestPefDecoder::makes_data()
{
    QTest::addColumn<QString>("make");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("wantModel");
    QTest::addColumn<bool>("known");
    QTest::newRow("Ricoh-branded K-1") << "RICOH IMAGING COMPANY, LTD.  " << "PENTAX K-1        " << QByteArray("K-1") << true;
    QTest::newRow("Ricoh-branded KP") << "RICOH IMAGING COMPANY, LTD." << "PENTAX KP" << QByteArray("KP") << true;
    QTest::newRow("Pentax Corporation K10D") << "PENTAX Corporation" << "PENTAX K10D" << QByteArray("K10D") << true;
    QTest::newRow("PENTAX K-5") << "PENTAX" << "PENTAX K-5" << QByteArray("K-5") << true;
    // The database files the K-5 under "PENTAX" only: one maker, whatever the file's make.
    QTest::newRow("Pentax Corporation K-5") << "PENTAX Corporation" << "PENTAX K-5" << QByteArray("K-5") << true;
    QTest::newRow("Pentax Corporation K-5, padded") << "PENTAX Corporation  " << "PENTAX K-5         "
                                                    << QByteArray("K-5") << true;
    QTest::newRow("PENTAX K10D in other case") << "PENTAX" << "pentax k10d" << QByteArray("K10D") << true;
    QTest::newRow("an unknown Ricoh body") << "RICOH IMAGING COMPANY, LTD." << "PENTAX K-9000" << QByteArray("K-9000") << false;
    QTest::newRow("Asahi") << "Asahi Optical Co.,Ltd." << "PENTAX *ist D" << QByteArray("*ist D") << true;
    QTest::newRow("an unknown Asahi body") << "Asahi Optical Co.,Ltd." << "PENTAX *ist Z" << QByteArray("*ist Z")
                                           << false;
}

// Packed 12-bit frames keep these files small; only the names matter here. The make is always
// reported as "Pentax", while file_make keeps the file's own string without its trailing spaces.
void TestPefDecoder::makes()
{
    QFETCH(QString, make);
    QFETCH(QString, model);
    QFETCH(QByteArray, wantModel);
    QFETCH(bool, known);
    PefDescription d = description(12, Coding::Packed);
    d.make = make.toStdString();
    d.model = model.toStdString();
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.unpackRc, 0);
    const auto &id = o.k->imgdata.idata;
    // One make for the whole family: what the re-decode of pixel-shift files asks for.
    QCOMPARE(QByteArray(id.make), QByteArray("Pentax"));
    QCOMPARE(QByteArray(id.model), wantModel);
    QCOMPARE(id.in_database, known ? 1 : 0);
    QCOMPARE(QByteArray(id.file_make), make.trimmed().toLatin1());
}

// Checks that a body without a mosaic gives a single "W" channel with no filter pattern, the
// written samples unchanged, and a database margin of 26. The renderer must accept that one
// channel.
void TestPefDecoder::monochrome()
{
    // The database knows this body without a mosaic or colour data.
    PefDescription d = description(14, Coding::Huffman);
    d.model = "PENTAX K-3 Mark III Monochrome";
    // A 60-row frame instead of the default 40.
    d.frames = {frame(96, 60, 14)};
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.unpackRc, 0);
    const auto &img = o.k->imgdata;
    QCOMPARE(img.idata.filters, 0u);
    QCOMPARE(img.idata.colors, 1);
    QCOMPARE(QByteArray(img.idata.cdesc), QByteArray("W"));
    QCOMPARE(int(img.sizes.left_margin), 26);
    QVERIFY(unpacked(*o.k) == d.frames.front().raw);
    QCOMPARE(o.k->dcraw_process(), 0);
}

// Checks exposure values read from the file for both note forms, and which embedded image is
// returned as the thumbnail: the note's preview, IFD1's when that is spoiled, or none.
void TestPefDecoder::exifAndThumbnail()
{
    PefDescription d = description();
    PefLayout lay;
    const std::vector<uint8_t> bytes = write(d, &lay);
    for (Note n : {Note::Pentax, Note::Aoc}) {
        d.note = n;
        // The layout is refilled by each write, so its preview offset and length belong to this
        // note form's file.
        const std::vector<uint8_t> b = write(d, &lay);
        Opened o = openAndUnpack(b);
        QCOMPARE(o.unpackRc, 0);
        const auto &img = o.k->imgdata;
        QCOMPARE(img.other.iso_speed, 200.0f);
        QCOMPARE(img.other.shutter, 1.0f / 160);
        QCOMPARE(img.other.aperture, 5.6f);
        QVERIFY(o.k->is_jpeg_thumb());
        // The note's large preview, not IFD1's thumbnail.
        QCOMPARE(o.k->unpack_thumb(), 0);
        QCOMPARE(img.thumbnail.tlength, lay.previewLength);
        // The thumbnail's bytes must be the preview's bytes exactly, taken from the file at the
        // offset the writer reported.
        QVERIFY(std::memcmp(img.thumbnail.thumb, b.data() + lay.previewOffset, lay.previewLength) == 0);
    }
    // Without the note's preview, IFD1's thumbnail.
    d.previews = true;
    std::vector<uint8_t> b = write(d, &lay);
    // Zeroing the preview's first byte spoils it, so the decoder must fall back to IFD1's
    // thumbnail and report that length.
    b[lay.previewOffset] = 0;
    Opened o = openAndUnpack(b);
    QCOMPARE(o.k->unpack_thumb(), 0);
    QCOMPARE(o.k->imgdata.thumbnail.tlength, lay.thumbnailLength);
    // With no previews written there is no thumbnail at all, and unpack_thumb must return
    // KALDRIS_NO_THUMBNAIL rather than an error.
    d.previews = false;
    Opened none = openAndUnpack(write(d));
    QCOMPARE(none.unpackRc, 0);
    QVERIFY(!none.k->is_jpeg_thumb());
    QCOMPARE(none.k->unpack_thumb(), int(KALDRIS_NO_THUMBNAIL));
}

void TestPefDecoder::frames_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::newRow("huffman") << Coding::Huffman;
    QTest::newRow("words") << Coding::Words;
    QTest::newRow("packed") << Coding::Packed;
}

// Four frames from seeds 10..13 in one file. Each is selected in turn by the third argument of
// openAndUnpack, and raw_count reports all four.
void TestPefDecoder::frames()
{
    QFETCH(Coding, coding);
    PefDescription d = description(14, coding);
    d.frames.clear();
    for (unsigned k = 0; k < 4; ++k)
        d.frames.push_back(frame(96, 40, 14, 10 + k));
    const std::vector<uint8_t> bytes = write(d);
    for (unsigned k = 0; k < 4; ++k) {
        Opened o = openAndUnpack(bytes, KALDRIS_PROC_DNG_ENHANCED, k);
        QCOMPARE(o.unpackRc, 0);
        QCOMPARE(int(o.k->imgdata.idata.raw_count), 4);
        QVERIFY(o.k->imgdata.rawdata.raw_image);
        QVERIFY(unpacked(*o.k) == d.frames[k].raw);
    }
    // Index 4 is one past the last frame, so the open step itself refuses it.
    QCOMPARE(openAndUnpack(bytes, KALDRIS_PROC_DNG_ENHANCED, 4).openRc, int(KALDRIS_REQUEST_FOR_NONEXISTENT_IMAGE));

    // A frame in a coding we do not read drops out; the others stay.
    if (coding != Coding::Huffman)
        return;
    std::vector<uint8_t> other = bytes;
    // This byte run is a directory entry as the writer emits it. find_end takes its last
    // occurrence in the file.
    const uint8_t entry[10] = {0x01, 0x03, 0, 3, 0, 0, 0, 1, 0xFF, 0xFF};
    auto it = std::find_end(other.begin(), other.end(), entry, entry + 10);
    QVERIFY(it != other.end());
    // The two value bytes are replaced so the entry names coding 7, which the decoder does not
    // read; that frame's directory is the one dropped.
    it[8] = 0;
    it[9] = 7;
    // Even with the merge flag, only three frames remain, so no merge happens and a single frame
    // is unpacked. Selection 2 is the third of the frames still left.
    Opened o = openAndUnpack(other, KALDRIS_PROC_DNG_ENHANCED | KALDRIS_PROC_4SHOT_MERGE, 2);
    QCOMPARE(o.unpackRc, 0);
    QCOMPARE(int(o.k->imgdata.idata.raw_count), 3);
    QVERIFY(o.k->imgdata.rawdata.raw_image);
    // IFD0's directory is written last: the first frame went.
    QVERIFY(unpacked(*o.k) == d.frames[3].raw);
}

// Odd sizes make the last row and column partial for the shifted frames. The K-1 row checks that
// the database's margins survive a merge.
void TestPefDecoder::merge_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("model");
    QTest::newRow("huffman") << Coding::Huffman << 96 << 40 << "PENTAX K-9000";
    QTest::newRow("words, odd sizes") << Coding::Words << 95 << 41 << "PENTAX K-9000";
    QTest::newRow("packed") << Coding::Packed << 64 << 30 << "PENTAX K-9000";
    // The database's visible area stays; the merge is over the whole raw area.
    QTest::newRow("K-1, cropped") << Coding::Huffman << 96 << 40 << "PENTAX K-1";
}

// Four pixel-shift frames, merged, must come out as one four-channel image with no mosaic. Every
// pixel all four frames saw must equal the scene's four colours.
void TestPefDecoder::merge()
{
    QFETCH(Coding, coding);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, model);
    const Shot shot = pixelShift(width, height, 14);
    PefDescription d = description(14, coding);
    d.frames = shot.frames;
    d.model = model.toStdString();
    Opened o = openAndUnpack(write(d), KALDRIS_PROC_DNG_ENHANCED | KALDRIS_PROC_4SHOT_MERGE);
    QCOMPARE(o.openRc, 0);
    QCOMPARE(o.unpackRc, 0);
    const auto &img = o.k->imgdata;
    QCOMPARE(int(img.idata.raw_count), 1);
    // After the merge the raw image is replaced by color4_image; the mosaic buffer is not kept.
    QVERIFY(!img.rawdata.raw_image);
    QVERIFY(img.rawdata.color4_image);
    QCOMPARE(img.idata.filters, 0u);
    QCOMPARE(img.idata.colors, 4);
    QCOMPARE(QByteArray(img.idata.cdesc), QByteArray("RGBG"));
    // Each merged pixel holds four 16-bit values, 8 bytes, so a 96-pixel row is 768 bytes.
    QCOMPARE(int(img.sizes.raw_pitch), width * 8);
    // Only the database supplies a top margin; an unknown body keeps the whole area visible.
    QCOMPARE(int(img.sizes.top_margin), img.idata.in_database ? 18 : 0);
    const auto *px = img.rawdata.color4_image;
    // Every pixel the four frames all saw: the scene's four colours.
    for (int y = 0; y + 1 < height; ++y)
        for (int x = 0; x + 1 < width; ++x)
            for (int c = 0; c < 4; ++c)
                if (px[size_t(y) * width + x][c] != shot.scene[(size_t(y) * width + x) * 4 + c])
                    QFAIL(qPrintable(QString("pixel %1,%2 colour %3").arg(x).arg(y).arg(c)));
    // The last column takes the shifted frames' samples two columns back.
    const int y = 5, x = width - 1;
    // For each frame k, the sample its shift placed at row y + dy is read from column x - 1 when
    // that frame moved sideways, since column x + dx lies outside the frame. For width 96 and a
    // sideways shift, that is column 94 of the frame.
    for (int k = 0; k < 4; ++k) {
        int dy, dx;
        kaldris::PefDecoder::shiftOf(k, dy, dx);
        const int fy = y + dy, fx = dx ? x - 1 : x;
        QCOMPARE(px[size_t(y) * width + x][colourAt(fy, fx)], shot.frames[k].raw[size_t(fy) * width + fx]);
    }
    // The merged pixels render: the renderer sees R, G, B and a second green.
    QCOMPARE(o.k->dcraw_process(), 0);
}

// The third frame is 64 pixels wide, so the four frames cannot be merged. With the merge flag set,
// each selection must still give that frame alone, with its own width and a visible area that fits
// in it.
void TestPefDecoder::framesOfDifferentSizes()
{
    PefDescription d = description(14, Coding::Huffman);
    d.frames = {frame(96, 40, 14, 1), frame(96, 40, 14, 2), frame(64, 40, 14, 3), frame(96, 40, 14, 4)};
    const std::vector<uint8_t> bytes = write(d);
    for (unsigned k = 0; k < 4; ++k) {
        Opened o = openAndUnpack(bytes, KALDRIS_PROC_DNG_ENHANCED | KALDRIS_PROC_4SHOT_MERGE, k);
        QCOMPARE(o.unpackRc, 0);
        const auto &img = o.k->imgdata;
        QCOMPARE(int(img.idata.raw_count), 4);
        QVERIFY(img.rawdata.raw_image);
        QCOMPARE(int(img.sizes.raw_width), d.frames[k].width);
        QVERIFY(unpacked(*o.k) == d.frames[k].raw);
        // The database margin and width must be cut down to fit a narrower frame, or the renderer
        // below would read past each row.
        QVERIFY(int(img.sizes.left_margin) + img.sizes.width <= img.sizes.raw_width);
        QCOMPARE(o.k->dcraw_process(), 0);
    }
}

void TestPefDecoder::truncatedStream_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::addColumn<int>("frames");
    QTest::newRow("huffman") << Coding::Huffman << 1;
    QTest::newRow("words") << Coding::Words << 1;
    QTest::newRow("huffman, merged") << Coding::Huffman << 4;
}

// Damages the second half of the last frame's data. Decoding must still succeed, reporting one
// error for Huffman data and keeping the rows before the damage. With four frames the merge runs
// on the damaged frame too.
void TestPefDecoder::truncatedStream()
{
    QFETCH(Coding, coding);
    QFETCH(int, frames);
    PefDescription d = description(14, coding);
    // An unknown body keeps the database's margins and levels out of the way.
    d.model = "PENTAX K-9000";
    d.frames.clear();
    for (int k = 0; k < frames; ++k)
        d.frames.push_back(frame(96, 40, 14, unsigned(k)));
    PefLayout lay;
    std::vector<uint8_t> bytes = write(d, &lay);
    // The file ends in the middle of the last frame's data (the directories
    // lie after it, so they are moved in front of the cut by hand: simpler
    // to cut the stream's length and zero the rest).
    const size_t last = lay.rawOffsets.size() - 1, cut = lay.rawOffsets[last] + lay.rawLengths[last] / 2;
    std::vector<uint8_t> damaged = bytes;
    // The damage runs from half the last frame's data to its end, filled with 0xFF, so the file
    // keeps its length and directories.
    std::fill(damaged.begin() + long(cut), damaged.begin() + long(lay.rawOffsets[last] + lay.rawLengths[last]), 0xFF);
    Opened o = openAndUnpack(damaged, KALDRIS_PROC_DNG_ENHANCED | KALDRIS_PROC_4SHOT_MERGE);
    QCOMPARE(o.openRc, 0);
    QCOMPARE(o.unpackRc, 0);
    if (coding == Coding::Huffman)
        QCOMPARE(int(o.k->imgdata.decode_errors), 1);
    if (frames == 1) {
        // The rows before the damage are as written.
        const std::vector<uint16_t> got = unpacked(*o.k);
        // Only rows wholly before the cut are compared. For 2-byte words, half of 40 rows is 20,
        // and 19 are checked. Huffman data packs fewer bits per sample, so fewer rows are checked
        // there.
        const size_t rows = coding == Coding::Words ? 19 : 10;
        QVERIFY(std::equal(got.begin(), got.begin() + long(rows * 96), d.frames[0].raw.begin()));
    }
}

// Calls the Huffman decoder directly on a stream written for this test, with a table read from a
// written file.
void TestPefDecoder::streamPastRange()
{
    // A 14-bit frame read as 12-bit data: the first value above 4095 ends the decoding.
    PefDescription::Frame f = frame(32, 8, 12);
    // Row 3, column 5 gets 5000, past 4095 but within 14 bits.
    f.raw[size_t(3 * 32 + 5)] = 5000;
    const std::vector<int> lengths = PefWriter::defaultCodeLengths(14);
    const std::vector<uint8_t> stream = PefWriter::huffmanStream(f, lengths);
    PefDescription d = description(14);
    d.codeLengths = lengths;
    PefLayout lay;
    const std::vector<uint8_t> file = write(d, &lay);
    kaldris::PentaxHuffmanTable table;
    // The table holds a 14-byte header, then two code bytes per code, then one length byte per
    // code, so its size is 14 + 3 per code.
    QVERIFY(kaldris::PentaxHuffman::readTable(file.data() + lay.tableOffset, 14 + 3 * lengths.size(), true, table));
    // Filling the output with 0xAAAA shows which samples the decoder wrote: the rows after the
    // stop must come back as 0, not as the fill.
    std::vector<uint16_t> out(32 * 8, 0xAAAA);
    // Decoding at 12 bits stops at row 3, the row holding 5000, and returns 3 rows. Rows 0 to 2
    // match, and everything from row 3 on is zero.
    QCOMPARE(kaldris::PentaxHuffman::decode(stream.data(), stream.size(), table, 12, out.data(), 32, 32, 8), 3u);
    QVERIFY(std::equal(out.begin(), out.begin() + 3 * 32, f.raw.begin()));
    QVERIFY(std::all_of(out.begin() + 3 * 32, out.end(), [](uint16_t v) { return v == 0; }));
    // The same stream at 14 bits accepts 5000 and decodes all 8 rows.
    QCOMPARE(kaldris::PentaxHuffman::decode(stream.data(), stream.size(), table, 14, out.data(), 32, 32, 8), 8u);
    // Cut short: the rows the stream holds, not one sample read past it.
    std::vector<uint8_t> part(stream.begin(), stream.begin() + long(stream.size() / 2));
    const uint32_t rows = kaldris::PentaxHuffman::decode(part.data(), part.size(), table, 14, out.data(), 32, 32, 8);
    // Half the stream covers roughly half of the 8 rows. The count is only bounded to between 2
    // and 4, since code lengths differ from row to row.
    QVERIFY(rows >= 2 && rows < 5);
}

// damage picks one change to the table, coded in badTable; each needs a specific open error.
void TestPefDecoder::badTable_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<int>("openRc");
    QTest::newRow("no table") << 0 << int(KALDRIS_UNSUPPORTED_COMPRESSION);
    QTest::newRow("overlapping codes") << 1 << int(KALDRIS_CORRUPT);
    QTest::newRow("length 0") << 2 << int(KALDRIS_CORRUPT);
    QTest::newRow("length 13") << 3 << int(KALDRIS_CORRUPT);
    QTest::newRow("too short") << 4 << int(KALDRIS_CORRUPT);
}

// Damages the written 12-bit file's Huffman table, or leaves the table out, and checks that the
// open step fails with the expected code.
void TestPefDecoder::badTable()
{
    QFETCH(int, damage);
    QFETCH(int, openRc);
    PefDescription d = description(12);
    if (damage == 0)
        d.huffmanTable = false;
    PefLayout lay;
    std::vector<uint8_t> bytes = write(d, &lay);
    // With 13 codes, the lengths start after the 14-byte header and 26 code bytes, at offset 40.
    const size_t lengthsAt = lay.tableOffset + 14 + 2 * 13;
    if (damage == 1) {
        // The first code made the second's.
        bytes[lay.tableOffset + 14] = bytes[lay.tableOffset + 16];
        bytes[lay.tableOffset + 15] = bytes[lay.tableOffset + 17];
    }
    if (damage == 2)
        bytes[lengthsAt] = 0;
    // The thirteenth length set to 13.
    if (damage == 3)
        bytes[lengthsAt + 12] = 13;
    if (damage == 4)
        bytes[lay.tableOffset + 1] = 14;   // 15 codes: more than the tag holds
    Opened o = openAndUnpack(bytes);
    QCOMPARE(o.openRc, openRc);
}

void TestPefDecoder::damagedMakerNote_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::addColumn<Note>("note");
    QTest::addColumn<int>("openRc");
    QTest::newRow("huffman: no table without the note") << Coding::Huffman << Note::Pentax
                                                        << int(KALDRIS_UNSUPPORTED_COMPRESSION);
    QTest::newRow("uncompressed: opens without it") << Coding::Words << Note::Pentax << 0;
    QTest::newRow("uncompressed AOC: opens without it") << Coding::Packed << Note::Aoc << 0;
}

// Flips one bit in the note's header so the note goes unrecognised. Huffman files then have no
// table and fail to open. Uncompressed files must open with database black, no multipliers, and
// IFD1's thumbnail in place of the note's preview.
void TestPefDecoder::damagedMakerNote()
{
    QFETCH(Coding, coding);
    QFETCH(Note, note);
    QFETCH(int, openRc);
    PefDescription d = description(12, coding);
    d.note = note;
    PefLayout lay;
    std::vector<uint8_t> bytes = write(d, &lay);
    bytes[lay.makerNoteOffset + 1] ^= 0x20;   // an unknown header
    Opened o = openAndUnpack(bytes);
    QCOMPARE(o.openRc, openRc);
    if (openRc)
        return;
    QCOMPARE(o.unpackRc, 0);
    const auto &c = o.k->imgdata.color;
    QVERIFY(unpacked(*o.k) == d.frames.front().raw);
    QCOMPARE(QByteArray(c.black_source), QByteArray("database"));
    // Without the note there are no white-balance levels, so the first multiplier stays 0.
    QCOMPARE(c.cam_mul[0], 0.0f);
    QCOMPARE(o.k->unpack_thumb(), 0);
    QCOMPARE(o.k->imgdata.thumbnail.tlength, lay.thumbnailLength);

    // The note's directory count running past its bytes: the same.
    bytes = write(d, &lay);
    // The note's directory starts 10 bytes in for the Pentax form and 6 for AOC; its first byte is
    // the entry count.
    const size_t ifd = lay.makerNoteOffset + (note == Note::Pentax ? 10 : 6);
    bytes[ifd] = 0x7F;
    Opened o2 = openAndUnpack(bytes);
    QCOMPARE(o2.openRc, 0);
    QCOMPARE(QByteArray(o2.k->imgdata.color.black_source), QByteArray("database"));
}

// Neither make nor model names Pentax, so only the maker note's header can route the file to this
// decoder, which then reports the family make.
void TestPefDecoder::decodedByContent()
{
    // No Pentax make at all: the note's header tells.
    PefDescription d = description();
    d.make = "Unknown Maker";
    d.model = "Camera";
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.unpackRc, 0);
    QVERIFY(unpacked(*o.k) == d.frames.front().raw);
    QCOMPARE(QByteArray(o.k->imgdata.idata.make), QByteArray("Pentax"));
}

// The list ends at a null pointer and must hold as many names as cameraCount reports, with a few
// family bodies among them.
void TestPefDecoder::cameraList()
{
    QStringList names;
    for (const char **p = Kaldris::cameraList(); *p; ++p)
        names << QString::fromLatin1(*p);
    QCOMPARE(names.size(), Kaldris::cameraCount());
    for (const char *body : {"Pentax K-1", "Pentax K-3 II", "Pentax KP", "Pentax K-70", "Pentax K10D"})
        QVERIFY2(names.contains(QLatin1String(body)), body);
}

// Checks the raw memory limit: once for a frame of real size, and once for sizes the file's bytes
// cannot hold.
void TestPefDecoder::memoryLimit()
{
    // 800 x 700 samples take 1.1 MB: over a 1 MB limit, under a 2 MB one.
    PefDescription d = description();
    // 800 x 700 x 2 bytes = 1,120,000 bytes, between the 1 MB and 2 MB limits tried below.
    d.frames = {frame(800, 700, 14)};
    const std::vector<uint8_t> bytes = write(d);
    for (unsigned mb : {1u, 2u}) {
        Kaldris_fast k;
        k.imgdata.params.max_raw_memory_mb = mb;
        QCOMPARE(k.open_buffer(bytes.data(), bytes.size()), mb == 1 ? int(KALDRIS_TOO_BIG) : 0);
    }
    // A frame claiming more samples than its file has bits is refused
    // before anything is allocated: IFD0 made 65535 x 65535.
    std::vector<uint8_t> big = write(description());
    // Finds the width and height entries of the directory and raises the low two bytes of each
    // value to 0xFF, as the comment above describes.
    for (uint8_t tag : {0x00, 0x01}) {
        const uint8_t entry[8] = {0x01, tag, 0, 4, 0, 0, 0, 1};
        auto it = std::search(big.begin(), big.end(), entry, entry + 8);
        QVERIFY(it != big.end());
        it[10] = it[11] = 0xFF;
    }
    Kaldris_fast k;
    QCOMPARE(k.open_buffer(big.data(), big.size()), int(KALDRIS_TOO_BIG));
}

// Opens every prefix of a four-frame file, with and without merging. Each open that succeeds must
// unpack without a positive result, and the thumbnail step must also run on it.
void TestPefDecoder::truncatedEverywhere()
{
    PefDescription d = description();
    d.frames = {frame(48, 20, 14, 1), frame(48, 20, 14, 2), frame(48, 20, 14, 3), frame(48, 20, 14, 4)};
    const std::vector<uint8_t> bytes = write(d);
    for (unsigned flags : {0u, unsigned(KALDRIS_PROC_4SHOT_MERGE)})
        for (size_t n = 0; n <= bytes.size(); n += n < bytes.size() && n + 5 > bytes.size() ? bytes.size() - n : 5) {
            // One byte more than the prefix, so the buffer is never of size zero when n is 0.
            std::unique_ptr<uint8_t[]> part(new uint8_t[n + 1]);
            std::memcpy(part.get(), bytes.data(), n);
            Kaldris_fast k;
            k.imgdata.params.processing_flags = flags;
            if (k.open_buffer(part.get(), n) != 0)
                continue;
            QVERIFY(k.unpack() <= 0);
            k.unpack_thumb();
            if (n == bytes.size())
                QCOMPARE(int(k.imgdata.decode_errors), 0);
        }
}

// 400 rounds, each with 4 random bytes of a four-frame 12-bit file overwritten. Rounds alternate
// the merge flag and cycle the selected frame through 0..2, and a file that unpacks is also
// rendered with camera white balance. No result is checked; each round only has to finish.
void TestPefDecoder::mutatedBytes()
{
    PefDescription d = description(12);
    d.frames = {frame(40, 16, 12, 1), frame(40, 16, 12, 2), frame(40, 16, 12, 3), frame(40, 16, 12, 4)};
    const std::vector<uint8_t> bytes = write(d);
    // A fixed seed makes every run damage the same bytes, so a failing round can be repeated.
    std::mt19937 rng(17);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> b = bytes;
        for (int k = 0; k < 4; ++k)
            b[rng() % b.size()] = uint8_t(rng());
        Kaldris_fast k;
        k.imgdata.params.processing_flags = round % 2 ? unsigned(KALDRIS_PROC_4SHOT_MERGE) : 0u;
        k.imgdata.params.shot_select = unsigned(round % 3);
        if (k.open_buffer(b.data(), b.size()) == 0 && k.unpack() == 0) {
            k.imgdata.params.use_camera_wb = 1;
            k.dcraw_process();
        }
    }
}

TW_REGISTER_TEST(TestPefDecoder)
#include "TestPefDecoder.moc"
