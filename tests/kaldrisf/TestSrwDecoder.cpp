// Samsung SRW files from the fixture writer through the whole library: every
// raw layout at 12 and 14 bits, widths that are no multiple of a block, the
// levels from the database or the note, the balance, previews, and broken
// files (cut streams, values past the range, hostile row tables and notes).
#include "TestRegistry.h"

#include "Kaldris.h"
#include "OpenedFile.h"
#include "SrwWriter.h"
#include "decompress/SamsungDecompressor.h"

#include <QTest>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

using Coding = SrwDescription::Coding;

// Colour-dependent offsets, a ramp and noise: a swapped green, row, column
// or predictor shows, and the differences take many lengths.
std::vector<uint16_t> scene(int w, int h, int bits, unsigned seed = 5)
{
    // The seed is fixed, so every call with the same size, depth and seed gives the same pixels,
    // and a written file can be checked against `d.raw` exactly.
    std::mt19937 rng(seed);
    // The top code for the depth, for example 4095 at 12 bits. The ramp below stays in 0..maxv-1
    // because of `% maxv`, while the noise can reach maxv itself.
    const int maxv = (1 << bits) - 1;
    std::vector<uint16_t> raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Worked value at x = 1, y = 1: 37 + 101 + 500 + 900 + 3 = 1541, which is below 4095
            // and so kept as it is at 12 bits.
            int v = (x * 37 + y * 101 + (x & 1) * 500 + (y & 1) * 900 + x * y * 3) % maxv;
            // Pixels where x + 2y is a multiple of 7 take noise instead of the ramp. Pixel (0, 0)
            // is always one of them.
            if ((x + 2 * y) % 7 == 0)
                v = int(rng() % uint32_t(maxv + 1));
            // Pixels are stored row by row at index y * w + x. The tests rely on this when they
            // report i % width and i / width.
            raw.push_back(uint16_t(v));
        }
    return raw;
}

// With no arguments this builds 12-bit block layout 1 at 96 x 40, which is the frame most tests
// use.
SrwDescription description(Coding coding = Coding::Blocks1, int bits = 12, int w = 96, int h = 40)
{
    SrwDescription d;
    d.coding = coding;
    d.bits = bits;
    d.width = w;
    d.height = h;
    d.model = "NX9999";   // no database entry unless a test names one
    // The scene always matches the frame's size, so the decoded image can be compared with `raw`
    // element by element.
    d.raw = scene(w, h, bits);
    return d;
}

// On failure the writer's message is only logged and an empty vector comes back. The following
// open then fails in the test rather than here. `layout`, when given, receives the byte offsets
// that the damage tests patch.
std::vector<uint8_t> write(const SrwDescription &d, SrwLayout *layout = nullptr)
{
    std::string error;
    std::vector<uint8_t> bytes = SrwWriter::write(d, &error, layout);
    if (bytes.empty())
        qWarning("SRW writer: %s", error.c_str());
    return bytes;
}

// Runs one decompressor on the bare encoded stream, without a file around it, and returns its
// error count. `bits` reaches the block and Huffman decoders only.
unsigned decodeAlone(const SrwDescription &d, const std::vector<uint8_t> &data, const std::vector<uint32_t> &rows,
                     std::vector<uint16_t> &out, unsigned bits)
{
    // Every pixel starts as the marker 0xAAAA, so a pixel that a decoder never wrote stays visible
    // afterwards.
    out.assign(d.raw.size(), 0xAAAA);
    const uint32_t w = uint32_t(d.width), h = uint32_t(d.height);
    switch (d.coding) {
    case Coding::PackedPadded: return kaldris::SamsungDecompressor::packedPadded(data.data(), data.size(), out.data(), w, h, 2);
    case Coding::Blocks1: return kaldris::SamsungDecompressor::blocks1(data.data(), data.size(), rows.data(), out.data(), w, h, bits, 2);
    case Coding::RowHuffman: return kaldris::SamsungDecompressor::rowHuffman(data.data(), data.size(), out.data(), w, h, bits);
    case Coding::Blocks2: return kaldris::SamsungDecompressor::blocks2(data.data(), data.size(), out.data(), w, h, bits);
    // Packed and Words have no case here and give ~0u. This is why the stream tests list only the
    // four codings above.
    default: return ~0u;
    }
}

}

// Lets Coding serve as a QTest data column and pass through QFETCH.
Q_DECLARE_METATYPE(Coding)

class TestSrwDecoder : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls each `_data` slot before the slot of the same name and runs that slot once per
    // row it adds.
    void layouts_data();
    void layouts();
    void levels_data();
    void levels();
    void oneBlack_data();
    void oneBlack();
    void balance_data();
    void balance();
    void cropAndMosaic();
    void exifAndThumbnail();
    void truncatedStream_data();
    void truncatedStream();
    void valuesPastRange_data();
    void valuesPastRange();
    void hostileRowTable();
    void damagedMakerNote();
    void cameraList();
    void memoryLimit();
    void truncatedEverywhere_data();
    void truncatedEverywhere();
    void mutatedBytes_data();
    void mutatedBytes();
};

void TestSrwDecoder::layouts_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("option");
    // The sizes include widths and heights that divide into no whole group or block, such as 95 x
    // 21, 97 x 33 and 37 x 9.
    QTest::newRow("32769 padded 12") << Coding::PackedPadded << 12 << 100 << 24 << 0;
    QTest::newRow("32769 padded 12, partial group") << Coding::PackedPadded << 12 << 95 << 21 << 0;
    QTest::newRow("32770 packed 12") << Coding::Packed << 12 << 96 << 40 << 0;
    QTest::newRow("32770 packed 14, odd width") << Coding::Packed << 14 << 97 << 33 << 0;
    QTest::newRow("32770 words 14") << Coding::Words << 14 << 96 << 40 << 0;
    QTest::newRow("block layout 1, 12") << Coding::Blocks1 << 12 << 96 << 40 << 0;
    QTest::newRow("block layout 1, 14") << Coding::Blocks1 << 14 << 128 << 33 << 0;
    QTest::newRow("block layout 1, width 100") << Coding::Blocks1 << 12 << 100 << 30 << 0;
    QTest::newRow("block layout 1, width 37, odd rows") << Coding::Blocks1 << 12 << 37 << 9 << 0;
    QTest::newRow("per-row Huffman 12") << Coding::RowHuffman << 12 << 96 << 40 << 0;
    QTest::newRow("per-row Huffman 12, odd size") << Coding::RowHuffman << 12 << 99 << 31 << 0;
    QTest::newRow("per-row Huffman 13") << Coding::RowHuffman << 13 << 64 << 20 << 0;
    // One row for each of the eight `option` values 0..7 at 14 bits and 128 x 24.
    for (int opt = 0; opt < 8; ++opt)
        QTest::addRow("block layout 2, 14, option %d", opt) << Coding::Blocks2 << 14 << 128 << 24 << opt;
    QTest::newRow("block layout 2, 12, one block wide") << Coding::Blocks2 << 12 << 16 << 12 << 0;
}

// A full round trip: the writer's file is opened and unpacked by the library, and the decoder
// name, format, size, error count and every pixel must match what was written.
void TestSrwDecoder::layouts()
{
    QFETCH(Coding, coding);
    QFETCH(int, bits);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, option);
    SrwDescription d = description(coding, bits, width, height);
    d.option = option;
    d.initial = 300;
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.openRc, 0);
    QCOMPARE(o.unpackRc, 0);
    const auto &img = o.k->imgdata;
    kaldris_decoder_info_t info{};
    QCOMPARE(o.k->get_decoder_info(&info), 0);
    QCOMPARE(QByteArray(info.decoder_name), QByteArray("samsung_srw"));
    QCOMPARE(QByteArray(img.idata.format), QByteArray("Samsung SRW"));
    QCOMPARE(int(img.sizes.raw_width), width);
    QCOMPARE(int(img.sizes.raw_height), height);
    QCOMPARE(int(img.decode_errors), 0);
    const std::vector<uint16_t> got = unpacked(*o.k);
    // Stops at the first differing pixel and reports its column, row, decoded value and written
    // value.
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != d.raw[i])
            QFAIL(qPrintable(QString("pixel %1, %2: %3, written %4").arg(i % size_t(width)).arg(i / size_t(width))
                                 .arg(got[i]).arg(d.raw[i])));
}

void TestSrwDecoder::levels_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("iso");
    QTest::addColumn<bool>("noteBlack");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("black");
    QTest::addColumn<QByteArray>("whiteSource");
    QTest::addColumn<int>("maximum");
    // The note's black wins where it is written; the database's, by ISO and
    // depth, fills in where it is not.
    QTest::newRow("NX1 14-bit, the note's black") << "NX1" << 14 << 200 << true << QByteArray("file") << 60
                                                  << QByteArray("database") << 16100;
    // Same body and depth as the row above but without a black in the note, so the database
    // supplies it: 128 at ISO 200, and 512 at ISO 10000 in the next row.
    QTest::newRow("NX1 14-bit, base ISO") << "NX1" << 14 << 200 << false << QByteArray("database") << 128
                                          << QByteArray("database") << 16100;
    QTest::newRow("NX1 14-bit, ISO 10000") << "NX1" << 14 << 10000 << false << QByteArray("database") << 512
                                           << QByteArray("database") << 16100;
    QTest::newRow("NX1 12-bit mode") << "NX1" << 12 << 200 << false << QByteArray("database") << 32
                                     << QByteArray("database") << 4000;
    QTest::newRow("NX500 12-bit, ISO 8000") << "NX500" << 12 << 8000 << false << QByteArray("database") << 128
                                            << QByteArray("database") << 4000;
    QTest::newRow("NX300") << "NX300" << 12 << 200 << false << QByteArray("database") << 0 << QByteArray("database")
                           << 4095;
    QTest::newRow("unknown body: the note's black") << "NX9999" << 12 << 200 << true << QByteArray("file") << 60
                                                    << QByteArray("bit depth") << 4095;
    QTest::newRow("unknown body, no black") << "NX9999" << 12 << 200 << false << QByteArray("none") << 0
                                            << QByteArray("bit depth") << 4095;
}

// Block layout 2 at 64 x 16 carries the model, the ISO and the note's four blacks. The test then
// checks which source won for black and for white, and the resulting levels.
void TestSrwDecoder::levels()
{
    QFETCH(QString, model);
    QFETCH(int, bits);
    QFETCH(int, iso);
    QFETCH(bool, noteBlack);
    QFETCH(QByteArray, source);
    QFETCH(int, black);
    QFETCH(QByteArray, whiteSource);
    QFETCH(int, maximum);
    SrwDescription d = description(Coding::Blocks2, bits, 64, 16);
    d.model = model.toStdString();
    d.iso = float(iso);
    const int written[4] = {62, 60, 61, 63};
    std::copy(written, written + 4, d.wbBlack);
    if (!noteBlack)
        d.wbBlack[0] = -1;
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.unpackRc, 0);
    const auto &c = o.k->imgdata.color;
    QCOMPARE(QByteArray(c.black_source), source);
    QCOMPARE(int(c.black), black);
    QCOMPARE(QByteArray(c.white_source), whiteSource);
    QCOMPARE(int(c.maximum), maximum);
    if (source == "file") {
        // R G G B in the note: per colour R, G, B, G2 above the common level.
        QCOMPARE(int(c.cblack[0]), 2);
        QCOMPARE(int(c.cblack[1]), 0);
        QCOMPARE(int(c.cblack[2]), 3);
        QCOMPARE(int(c.cblack[3]), 1);
    } else {
        // When the black comes from the database, or is absent, no per-colour offset is left over.
        QVERIFY(std::all_of(c.cblack, c.cblack + 4, [](unsigned v) { return v == 0; }));
    }
}

// One black a file, whichever source gives it: the data lose it, and so
// do the note's balance levels (block layout 2, as the NX1 writes it).
void TestSrwDecoder::oneBlack_data()
{
    QTest::addColumn<bool>("noteBlack");
    QTest::addColumn<int>("black");
    QTest::addColumn<QByteArray>("source");
    QTest::newRow("the note's") << true << 1024 << QByteArray("file");
    QTest::newRow("the database's") << false << 128 << QByteArray("database");
}

void TestSrwDecoder::oneBlack()
{
    QFETCH(bool, noteBlack);
    QFETCH(int, black);
    QFETCH(QByteArray, source);
    SrwDescription d = description(Coding::Blocks2, 14, 64, 16);
    d.model = "NX1";
    // All four note blacks are 1024, or all are -1 so that the NX1 database value applies.
    std::fill(d.wbBlack, d.wbBlack + 4, noteBlack ? 1024 : -1);
    const int levels[4] = {3072, 2048, 2048, 2560};   // R G G B
    std::copy(levels, levels + 4, d.wbLevels);
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.unpackRc, 0);
    const auto &c = o.k->imgdata.color;
    QCOMPARE(QByteArray(c.black_source), source);
    int level[5];
    QCOMPARE(o.k->get_other_blacklevel(level, 4), 0);
    for (int i = 0; i < 4; ++i) {
        // Whatever the source, black plus each colour's offset gives the same single level, and
        // `get_other_blacklevel` reports that level too.
        QCOMPARE(int(c.black + c.cblack[i]), black);
        QCOMPARE(level[i], black);
    }
    // Worked with the note's 1024: red (3072 - 1024) / (2048 - 1024) = 2.0 and blue (2560 - 1024)
    // / 1024 = 1.5. With the database's 128, red is 2944 / 1920.
    QCOMPARE(c.cam_mul[0], float(3072 - black) / float(2048 - black));
    QCOMPARE(c.cam_mul[1], 1.0f);
    QCOMPARE(c.cam_mul[2], float(2560 - black) / float(2048 - black));
}

void TestSrwDecoder::balance_data()
{
    QTest::addColumn<bool>("key");
    QTest::addColumn<bool>("blackTag");
    QTest::addColumn<float>("red");
    QTest::addColumn<float>("blue");
    // Worked: (2200 - 64) / (1024 - 64) = 2136 / 960 = 2.225 for red, and 1586 / 960 for blue.
    // Without the black tag, the raw ratios over 1024 are expected.
    QTest::newRow("levels less black") << false << true << float(2200 - 64) / float(1024 - 64)
                                       << float(1650 - 64) / float(1024 - 64);
    QTest::newRow("no black tag") << false << false << 2200.0f / 1024 << 1650.0f / 1024;
    QTest::newRow("enciphered note: neutral") << true << true << 0.0f << 0.0f;
}

// On an NX300 file, a note marked with an encryption key must leave all multipliers at zero.
// Otherwise green is 1 and red and blue are the ratios from the data rows.
void TestSrwDecoder::balance()
{
    QFETCH(bool, key);
    QFETCH(bool, blackTag);
    QFETCH(float, red);
    QFETCH(float, blue);
    SrwDescription d = description();
    d.model = "NX300";
    d.encryptionKey = key;
    std::fill(d.wbBlack, d.wbBlack + 4, blackTag ? 64 : -1);
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.unpackRc, 0);
    const auto &c = o.k->imgdata.color;
    QCOMPARE(c.cam_mul[0], red);
    QCOMPARE(c.cam_mul[2], blue);
    QCOMPARE(c.cam_mul[1], key ? 0.0f : 1.0f);
}

void TestSrwDecoder::cropAndMosaic()
{
    // The NX300's crop (45, 25, -11, -29) and its G R / B G mosaic, seen from
    // the odd visible origin: G B / R G there.
    SrwDescription d = description(Coding::Blocks1, 12, 160, 80);
    d.model = "NX300";
    Opened o = openAndUnpack(write(d));
    QCOMPARE(o.unpackRc, 0);
    const auto &img = o.k->imgdata;
    QCOMPARE(QByteArray(img.idata.make), QByteArray("Samsung"));
    QCOMPARE(QByteArray(img.idata.model), QByteArray("NX300"));
    QCOMPARE(int(img.sizes.left_margin), 45);
    QCOMPARE(int(img.sizes.top_margin), 25);
    // 160 - 45 - 11 = 104 visible columns, and 80 - 25 - 29 = 26 visible rows on the next line.
    QCOMPARE(int(img.sizes.width), 160 - 45 - 11);
    QCOMPARE(int(img.sizes.height), 80 - 25 - 29);
    QCOMPARE(o.k->COLOR(0, 0), 3);
    QCOMPARE(o.k->COLOR(0, 1), 2);
    QCOMPARE(o.k->COLOR(1, 0), 0);
    QCOMPARE(o.k->COLOR(1, 1), 1);
    QCOMPARE(int(img.color.builtin_color.has_colormatrix), 1);
    // An unknown body: the file's CFA pattern, the whole frame.
    SrwDescription u = description();
    Opened ou = openAndUnpack(write(u));
    QCOMPARE(int(ou.k->imgdata.sizes.width), 96);
    QCOMPARE(ou.k->COLOR(0, 1), 0);
    QCOMPARE(ou.k->COLOR(1, 0), 2);
}

void TestSrwDecoder::exifAndThumbnail()
{
    SrwDescription d = description();
    SrwLayout lay;
    const std::vector<uint8_t> b = write(d, &lay);
    Opened o = openAndUnpack(b);
    QCOMPARE(o.unpackRc, 0);
    const auto &img = o.k->imgdata;
    // ISO 200, 1/125 s and f/4 are what the default description writes, read back through the
    // library's EXIF fields.
    QCOMPARE(img.other.iso_speed, 200.0f);
    QCOMPARE(img.other.shutter, 1.0f / 125);
    QCOMPARE(img.other.aperture, 4.0f);
    QVERIFY(o.k->is_jpeg_thumb());
    // The SubIFD's large preview, not IFD0's thumbnail.
    QCOMPARE(o.k->unpack_thumb(), 0);
    QCOMPARE(img.thumbnail.tlength, lay.previewLength);
    QVERIFY(std::memcmp(img.thumbnail.thumb, b.data() + lay.previewOffset, lay.previewLength) == 0);
    std::vector<uint8_t> broken = b;
    // With the preview's first byte zeroed, the larger preview is passed over and the IFD0
    // thumbnail, with its own length, is returned instead.
    broken[lay.previewOffset] = 0;
    Opened o2 = openAndUnpack(broken);
    QCOMPARE(o2.k->unpack_thumb(), 0);
    QCOMPARE(o2.k->imgdata.thumbnail.tlength, lay.thumbnailLength);
    d.previews = false;
    Opened none = openAndUnpack(write(d));
    QCOMPARE(none.unpackRc, 0);
    // With `previews` off, the file carries no preview or thumbnail, and unpack_thumb reports that
    // rather than failing otherwise.
    QCOMPARE(none.k->unpack_thumb(), int(KALDRIS_NO_THUMBNAIL));
}

void TestSrwDecoder::truncatedStream_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::newRow("padded") << Coding::PackedPadded;
    QTest::newRow("block layout 1") << Coding::Blocks1;
    QTest::newRow("per-row Huffman") << Coding::RowHuffman;
    QTest::newRow("block layout 2") << Coding::Blocks2;
}

// Encodes the raw stream and its row offsets without a file, decodes it whole with zero errors,
// then decodes half of it and then nothing.
void TestSrwDecoder::truncatedStream()
{
    QFETCH(Coding, coding);
    const SrwDescription d = description(coding, 12, 96, 40);
    std::vector<uint32_t> rows;
    const std::vector<uint8_t> data = SrwWriter::encode(d, &rows);
    std::vector<uint16_t> out;
    QCOMPARE(decodeAlone(d, data, rows, out, 12), 0u);
    QVERIFY(out == d.raw);
    // Half the data in a buffer of its own size: the rows it holds come out
    // as written, the others are errors, nothing is read past it.
    std::vector<uint8_t> half(data.begin(), data.begin() + long(data.size() / 2));
    // Asks for capacity equal to the halved size, so any read past the end leaves the allocation
    // instead of landing in spare capacity.
    half.shrink_to_fit();
    const unsigned errors = decodeAlone(d, half, rows, out, 12);
    QVERIFY(errors > 0);
    // Only the first ten rows, 960 pixels, must survive. This is well under the roughly twenty
    // rows that half the stream can hold.
    QVERIFY(std::equal(out.begin(), out.begin() + 10 * 96, d.raw.begin()));
    // Rows lost to the cut are still written, so no 0xAAAA marker may remain anywhere.
    QVERIFY(std::none_of(out.begin(), out.end(), [](uint16_t v) { return v == 0xAAAA; }));
    QCOMPARE(decodeAlone(d, {}, rows, out, 12) > 0, true);
}

void TestSrwDecoder::valuesPastRange_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::newRow("block layout 1") << Coding::Blocks1;
    QTest::newRow("per-row Huffman") << Coding::RowHuffman;
    QTest::newRow("block layout 2") << Coding::Blocks2;
}

void TestSrwDecoder::valuesPastRange()
{
    // 14-bit values read as 12-bit data: each one past 4095 counts.
    QFETCH(Coding, coding);
    // An 8-row, 64-column frame of 100s with two spikes: 5000 at row 3, column 5 (index 197) and
    // 7000 at row 6, column 40. Both fit 14 bits but exceed 4095.
    SrwDescription d = description(coding, 14, 64, 8);
    std::fill(d.raw.begin(), d.raw.end(), uint16_t(100));
    d.raw[3 * 64 + 5] = 5000;
    d.raw[6 * 64 + 40] = 7000;
    std::vector<uint32_t> rows;
    const std::vector<uint8_t> data = SrwWriter::encode(d, &rows);
    std::vector<uint16_t> out;
    QCOMPARE(decodeAlone(d, data, rows, out, 14), 0u);
    QCOMPARE(decodeAlone(d, data, rows, out, 12), 2u);
    // Decoded as 12-bit, each spike counts as one error but keeps its value; it is not clipped.
    QVERIFY(out == d.raw);
}

void TestSrwDecoder::hostileRowTable()
{
    SrwDescription d = description(Coding::Blocks1, 12, 64, 16);
    SrwLayout lay;
    std::vector<uint8_t> b = write(d, &lay);
    // Row 5 starts past the data, row 0 claims a vertical block (nothing above).
    b[lay.rowTableOffset + 5 * 4 + 3] = 0x7F;
    b[lay.rawOffset + 3] |= 0x80;
    Opened o = openAndUnpack(b);
    QCOMPARE(o.unpackRc, 0);
    // Neither fault stops unpack. Each one is counted in `decode_errors` instead.
    QVERIFY(o.k->imgdata.decode_errors >= 2);
    // The table itself outside the file.
    std::vector<uint8_t> c = write(d, &lay);
    const uint8_t entry[4] = {0x10, 0xa0, 4, 0};
    auto it = std::search(c.begin(), c.end(), entry, entry + 4);
    QVERIFY(it != c.end());
    // Bytes 8 to 10 after the match fall in the value field of a 12-byte TIFF IFD entry. Setting
    // them to 0xF0 moves the table's offset past the end of the file, which open must reject as
    // truncated.
    it[8] = it[9] = it[10] = 0xF0;
    QCOMPARE(openAndUnpack(c).openRc, int(KALDRIS_TRUNCATED));
    // Growing bit lengths past 16 bits end the row as an error.
    std::vector<uint32_t> rows(4, 0);
    std::vector<uint8_t> ones(64, 0x55);   // op 1 in every group, again and again
    std::vector<uint16_t> out(64 * 4);
    QVERIFY(kaldris::SamsungDecompressor::blocks1(ones.data(), ones.size(), rows.data(), out.data(), 64, 4, 12, 1) > 0);
    QVERIFY(kaldris::SamsungDecompressor::blocks2(ones.data(), ones.size(), out.data(), 64, 4, 12) > 0);
}

void TestSrwDecoder::damagedMakerNote()
{
    SrwDescription d = description();
    SrwLayout lay;
    std::vector<uint8_t> b = write(d, &lay);
    b[lay.makerNoteOffset + 1] = 0x7F;   // an entry count running past the note
    Opened o = openAndUnpack(b);
    QCOMPARE(o.openRc, 0);
    QCOMPARE(o.unpackRc, 0);
    QVERIFY(unpacked(*o.k) == d.raw);
    QCOMPARE(QByteArray(o.k->imgdata.color.black_source), QByteArray("none"));
    QCOMPARE(o.k->imgdata.color.cam_mul[0], 0.0f);
}

void TestSrwDecoder::cameraList()
{
    QStringList names;
    for (const char **p = Kaldris::cameraList(); *p; ++p)
        names << QString::fromLatin1(*p);
    QCOMPARE(names.size(), Kaldris::cameraCount());
    for (const char *body : {"Samsung NX1", "Samsung NX10", "Samsung NX300", "Samsung NX300M", "Samsung NX500",
                             "Samsung NX mini", "Samsung EK-GN120"})
        QVERIFY2(names.contains(QLatin1String(body)), body);
}

// 800 x 700 = 560,000 pixels, which at two bytes each is 1,120,000 bytes. A limit of one megabyte
// refuses the file and a limit of two accepts it.
void TestSrwDecoder::memoryLimit()
{
    SrwDescription d = description(Coding::Words, 14, 800, 700);
    const std::vector<uint8_t> bytes = write(d);
    for (unsigned mb : {1u, 2u}) {
        Kaldris_fast k;
        k.imgdata.params.max_raw_memory_mb = mb;
        QCOMPARE(k.open_buffer(bytes.data(), bytes.size()), mb == 1 ? int(KALDRIS_TOO_BIG) : 0);
    }
    // A frame claiming far more pixels than its data hold: refused at once.
    SrwLayout lay;
    std::vector<uint8_t> big = write(description(Coding::RowHuffman), &lay);
    // The search looks for entries of type 4 with count 1 and tag byte 0x00 or 0x01. Matches whose
    // value byte is not 96 or 40, the frame's width or height, are skipped so that no other IFD is
    // patched.
    for (uint8_t tag : {0x00, 0x01}) {
        const uint8_t entry[8] = {tag, 0x01, 4, 0, 1, 0, 0, 0};
        auto it = std::search(big.begin(), big.end(), entry, entry + 8);
        while (it != big.end() && !(it[8] == 96 || it[8] == 40))
            it = std::search(it + 1, big.end(), entry, entry + 8);
        QVERIFY(it != big.end());
        // Both the width and the height entries get their first two value bytes set to 0xFF. The
        // size claimed then far exceeds the data, and open refuses it with KALDRIS_TOO_BIG.
        it[8] = it[9] = 0xFF;
    }
    Kaldris_fast k;
    QCOMPARE(k.open_buffer(big.data(), big.size()), int(KALDRIS_TOO_BIG));
}

void TestSrwDecoder::truncatedEverywhere_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::newRow("padded") << Coding::PackedPadded;
    QTest::newRow("words") << Coding::Words;
    QTest::newRow("block layout 1") << Coding::Blocks1;
    QTest::newRow("per-row Huffman") << Coding::RowHuffman;
    QTest::newRow("block layout 2") << Coding::Blocks2;
}

void TestSrwDecoder::truncatedEverywhere()
{
    QFETCH(Coding, coding);
    SrwDescription d = description(coding, 12, 48, 12);
    // A small 48 x 12 frame in each coding. No cut may count as bad, and at least one must count
    // as whole.
    const CutCounts counts = openEveryCut(write(d), 7);
    QCOMPARE(counts.bad, 0);
    QVERIFY(counts.whole >= 1);
}

// Mutation uses the same five codings as the truncation test.
void TestSrwDecoder::mutatedBytes_data() { truncatedEverywhere_data(); }

void TestSrwDecoder::mutatedBytes()
{
    QFETCH(Coding, coding);
    SrwDescription d = description(coding, 12, 48, 12);
    // Each mutated copy is also processed with the camera's balance, so damaged note values reach
    // the balance and rendering code as well as open and unpack.
    openMutatedCopies(write(d), 300, 11, [](Kaldris_fast &k) {
        k.imgdata.params.use_camera_wb = 1;
        k.dcraw_process();
    });
}

// Registers the class with the suite so its slots run with the other tests.
TW_REGISTER_TEST(TestSrwDecoder)
#include "TestSrwDecoder.moc"
