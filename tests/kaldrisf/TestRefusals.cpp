// Files the library refuses, and the reason it gives: a small file of every
// format whose directory declares a huge frame is refused at open, before
// the frame exists; broken raw directories are called corrupt or cut, not
// a format we do not read; the real cameras' header-only files say they are
// cut, or name their format.
#include "RealFiles.h"
#include "TestRegistry.h"

#include "ArwWriter.h"
#include "Cr2Writer.h"
#include "DngWriter.h"
#include "JpegFixture.h"
#include "Kaldris.h"
#include "NefWriter.h"
#include "OrfWriter.h"
#include "PefWriter.h"
#include "RafWriter.h"
#include "Rw2Writer.h"
#include "SrwWriter.h"
#include "TiffPatch.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// The frame every case declares: just under 1 GB of 16-bit samples, so
// only the bound by what the file holds can refuse it (the tests lift the
// memory limit).
constexpr uint32_t huge = 23168;
// Strip byte counts that run far past the end of the file.
constexpr uint32_t pastTheEnd = 0xFFFFFF00u;

// Standard TIFF tag numbers: ImageWidth, ImageLength, BitsPerSample, Compression, SamplesPerPixel,
// RowsPerStrip, StripByteCounts, TileWidth, TileLength and SubIFDs. StripOffsets (273) and
// TileByteCounts (325) appear as literals further down.
constexpr uint16_t tagWidth = 256, tagLength = 257, tagBits = 258, tagCompression = 259, tagSpp = 277,
                   tagRowsPerStrip = 278, tagStripCounts = 279, tagTileWidth = 322, tagTileLength = 323,
                   tagSubIfds = 330;

// width x height values of `bits`, row by row.
std::vector<uint16_t> ramp(int width, int height, int bits)
{
    // Each value wraps modulo 2^bits, so every sample stays within the declared depth. For
    // example, x = 1, y = 1 gives 37 + 101 + 1 = 139.
    std::vector<uint16_t> v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            v.push_back(uint16_t((x * 37 + y * 101 + x * y) % (1 << bits)));
    return v;
}

// Writes the description and fills `layout` with the offsets the writer used. On failure it warns
// with the writer's own error text and returns an empty buffer, which the callers' checks then
// turn into a failed case.
template <class Writer, class Description, class Layout> Bytes written(const Description &d, Layout &layout)
{
    std::string error;
    Bytes b = Writer::write(d, &error, &layout);
    if (b.empty())
        qWarning("writer: %s", error.c_str());
    return b;
}

// Where a directory keeps its size and strip byte count.
struct SizeTags {
    // The defaults are the TIFF width, length and strip byte count tags. The RAF case swaps in the
    // Fujifilm tags instead.
    uint16_t width = tagWidth, height = tagLength, count = tagStripCounts;
};

// Sets the directory's size (and, when given, the strip count); empty when
// an entry is missing, so a case that patched nothing fails.
Bytes declare(Bytes b, uint32_t ifd, uint32_t width, uint32_t height, uint32_t count = 0, SizeTags tags = {},
              uint32_t base = 0)
{
    // An ifd of 0 counts as a missing directory. A count of 0 leaves the strip byte count as the
    // writer made it. `base` is the offset that the directory's own offsets are counted from.
    TiffPatch t(b, base);
    bool ok = ifd && t.setValue(ifd, tags.width, width) && t.setValue(ifd, tags.height, height);
    if (count)
        ok = ok && t.setValue(ifd, tags.count, count);
    return ok ? b : Bytes();
}

// A 12-bit frame of the given coding and size, with no previews, filled with the 12-bit ramp.
NefDescription nef(NefDescription::Coding coding, int width = 64, int height = 40)
{
    NefDescription d;
    d.coding = coding;
    d.bits = 12;
    d.width = width;
    d.height = height;
    d.previews = false;
    d.raw = ramp(width, height, 12);
    return d;
}

// A scanner file of 16 x 8 pixels with three samples each, all set to 1000.
NefDescription coolscan()
{
    NefDescription d = NefDescription::scanner(16, 8);
    d.raw.assign(16 * 8 * 3, 1000);
    return d;
}

// A 32 x 16 small raw with two pixels sharing four values. That makes 16 pairs a row times 16 rows
// = 256 groups of four, hence ramp(4, 256, 12).
NefDescription smallRaw()
{
    NefDescription d;
    d.coding = NefDescription::Coding::Small;
    d.model = "NIKON D810";
    d.previews = false;
    d.width = 32;
    d.height = 16;
    d.raw = ramp(4, 16 * 16, 12);   // Y0 Y1 Cb Cr of each pair of pixels
    return d;
}

// A scanner file keeps its frame in the first directory. Every other coding keeps it in the raw
// SubIFD that the writer reports.
Bytes nefDeclaring(const NefDescription &d, uint32_t width, uint32_t height, uint32_t count = 0)
{
    NefLayout l;
    Bytes b = written<NefWriter>(d, l);
    const uint32_t ifd = d.coding == NefDescription::Coding::Scanner ? TiffPatch(b).firstDirectory() : l.rawIfdOffset;
    return declare(b, ifd, width, height, count);
}

// One tile covers the whole 64 x 32 frame. ARW 2 samples are 11-bit; the other data kinds are
// 14-bit.
ArwDescription arwSensor(ArwDescription::Data data)
{
    ArwDescription d;
    d.data = data;
    d.width = 64;
    d.height = 32;
    d.tileWidth = 64;
    d.tileHeight = 32;
    d.values = ramp(d.width, d.height, data == ArwDescription::Data::Arw2 ? 11 : 14);
    return d;
}

// Declares huge x huge in the raw directory. A nonzero count also replaces the strip byte count.
Bytes arwDeclaring(const ArwDescription &d, uint32_t count = 0, bool tiles = false)
{
    ArwLayout l;
    Bytes b = written<ArwWriter>(d, l);
    b = declare(b, l.rawIfdOffset, huge, huge, count);
    // One tile the size of the frame, so the tile count still adds up.
    if (tiles && !b.empty() && !(TiffPatch(b).setValue(l.rawIfdOffset, tagTileWidth, huge)
                                  && TiffPatch(b).setValue(l.rawIfdOffset, tagTileLength, huge)))
        return {};
    return b;
}

// A 32 x 32 16-bit CFA frame. The tiled variant uses compression 7 (lossless JPEG) in a single 32
// x 32 tile.
Bytes dngDeclaring(bool tiles, uint32_t count)
{
    DngDescription d;
    DngFrame f = DngFrame::cfa(32, 32, 16, [](int x, int y) { return uint16_t(x * 37 + y * 101); });
    if (tiles) {
        f.compression = 7;
        f.storage = DngFrame::Storage::Tiles;
        f.tileWidth = f.tileHeight = 32;
    }
    d.frames.push_back(f);
    DngLayout l;
    std::string error;
    Bytes b = DngWriter::writeToBytes(d, &error, &l);
    if (b.empty() || l.frames.empty())
        return {};
    // The width, length and tile size all become huge, so one tile still spans the frame. For
    // strips, RowsPerStrip is raised to huge, but only when the tag exists.
    const uint32_t ifd = l.frames[0].ifdOffset;
    TiffPatch t(b);
    bool ok = t.setValue(ifd, tagWidth, huge) && t.setValue(ifd, tagLength, huge);
    if (tiles)
        ok = ok && t.setValue(ifd, tagTileWidth, huge) && t.setValue(ifd, tagTileLength, huge);
    else if (t.has(ifd, tagRowsPerStrip))
        ok = ok && t.setValue(ifd, tagRowsPerStrip, huge);
    if (count)
        ok = ok && t.setValue(ifd, tiles ? uint16_t(325) : tagStripCounts, count);
    return ok ? b : Bytes();
}

// A two-component, 12-bit 64 x 40 CR2 with a 32 x 24 preview. The huge frame is declared inside
// the raw stream's lossless JPEG header, not in the TIFF directory.
Bytes cr2Declaring(uint32_t count)
{
    Cr2Description d;
    d.components = 2;
    d.bits = 12;
    d.rawWidth = 64;
    d.rawHeight = 40;
    d.previewWidth = 32;
    d.previewHeight = 24;
    d.raw = ramp(64, 40, 12);
    Cr2Layout l;
    Bytes b = written<Cr2Writer>(d, l);
    // The frame is the stream's: its SOF3 lines and samples a line.
    for (uint32_t at = l.rawOffset; at + 9 < l.rawOffset + l.rawLength; ++at)
        if (b[at] == 0xFF && b[at + 1] == 0xC3) {
            // After FF C3 come the segment length (2 bytes) and the precision (1 byte). So bytes
            // +5..+6 hold the line count and +7..+8 the samples a line, both big-endian: 20000
            // lines of 10000 samples. The loop bound keeps +8 inside the raw stream. If no SOF3
            // marker is found, the function returns empty.
            b[at + 5] = 20000 >> 8;
            b[at + 6] = 20000 & 0xFF;
            b[at + 7] = 10000 >> 8;
            b[at + 8] = 10000 & 0xFF;
            if (count && !TiffPatch(b).setValue(l.rawIfdOffset, tagStripCounts, count))
                return {};
            return b;
        }
    return {};
}

// A single packed 12-bit 48 x 24 frame. The patch goes into the directory that directoryWithData
// returns for the frame's data offset; with no raw offset recorded, the result is empty.
Bytes pefDeclaring()
{
    PefDescription d;
    d.coding = PefDescription::Coding::Packed;
    d.bits = 12;
    d.previews = false;
    PefDescription::Frame f;
    f.width = 48;
    f.height = 24;
    f.raw = ramp(f.width, f.height, 12);
    d.frames.push_back(f);
    PefLayout l;
    Bytes b = written<PefWriter>(d, l);
    return l.rawOffsets.empty() ? Bytes() : declare(b, TiffPatch(b).directoryWithData(l.rawOffsets[0]), huge, huge);
}

// Patches the directory that directoryWithData returns for the raw data offset.
Bytes orfDeclaring(uint32_t count)
{
    OrfDescription d;
    d.width = 64;
    d.height = 32;
    d.preview = d.thumbnail = false;
    d.raw = ramp(d.width, d.height, 12);
    OrfLayout l;
    Bytes b = written<OrfWriter>(d, l);
    return declare(b, TiffPatch(b).directoryWithData(l.rawOffset), huge, huge, count);
}

// A 14-bit 64 x 32 RAF without the embedded JPEG.
Bytes rafDeclaring(uint32_t count)
{
    RafDescription d;
    d.rawWidth = 64;
    d.rawHeight = 32;
    d.jpeg = false;
    d.raw = ramp(d.rawWidth, d.rawHeight, 14);
    RafLayout l;
    Bytes b = written<RafWriter>(d, l);
    // The Fujifilm IFD inside the raw container (its offsets count from the
    // container): RawWidth, RawHeight, StripByteCount.
    return declare(b, l.fujiIfdOffset - l.containerOffset, huge, huge, count, {0xF001, 0xF002, 0xF008},
                   l.containerOffset);
}

// An unpacked 16-bit RW2 without a preview. Its size lives in IFD0.
Bytes rw2Declaring(uint32_t count)
{
    Rw2Description d;
    d.codec = Rw2Description::Codec::Unpacked16;
    d.rawWidth = 64;
    d.rawHeight = 32;
    d.previewJpeg = false;
    d.raw = ramp(d.rawWidth, d.rawHeight, 12);
    std::string error;
    Bytes b = Rw2Writer::write(d, &error);
    TiffPatch t(b);
    const uint32_t ifd0 = t.firstDirectory();
    // Panasonic's sensor size tags.
    if (b.empty() || !t.setValue(ifd0, 0x02, huge) || !t.setValue(ifd0, 0x03, huge)
        || (count && !t.setValue(ifd0, tagStripCounts, count)))
        return {};
    return b;
}

// A packed 12-bit 64 x 32 SRW without previews. Its size is declared in the directory returned for
// the raw data offset.
Bytes srwDeclaring(uint32_t count)
{
    SrwDescription d;
    d.coding = SrwDescription::Coding::Packed;
    d.width = 64;
    d.height = 32;
    d.previews = false;
    d.raw = ramp(d.width, d.height, 12);
    SrwLayout l;
    Bytes b = written<SrwWriter>(d, l);
    return declare(b, TiffPatch(b).directoryWithData(l.rawOffset), huge, huge, count);
}

// One row of the huge-frame table. `file` builds the bytes only when the test runs. `code` is the
// result open_buffer must give.
struct HugeFrame {
    const char *name;
    std::function<Bytes()> file;
    int code;
};

// huge x huge is 23168² = 536,756,224 samples, or 1,073,512,448 bytes at two bytes each, just
// under 2^30. The ARW, PEF and plain RW2 and SRW rows expect KALDRIS_TOO_BIG. Every other row,
// including the RW2 and SRW rows with a count past the end, expects KALDRIS_TRUNCATED.
const std::vector<HugeFrame> &hugeFrames()
{
    using C = NefDescription::Coding;
    using A = ArwDescription::Data;
    const int cut = KALDRIS_TRUNCATED, tooBig = KALDRIS_TOO_BIG;
    // Built once on first use. The data function and the test both index this same vector, so a
    // row's index always names the same case. The small-raw count is 8000 x 8000 x 3 =
    // 192,000,000.
    static const std::vector<HugeFrame> cases = {
        {"DNG strip", [] { return dngDeclaring(false, 0); }, cut},
        {"DNG strip, count past the end", [] { return dngDeclaring(false, pastTheEnd); }, cut},
        {"DNG lossless JPEG tile", [] { return dngDeclaring(true, 0); }, cut},
        {"CR2 stream", [] { return cr2Declaring(0); }, cut},
        {"CR2 stream, count past the end", [] { return cr2Declaring(pastTheEnd); }, cut},
        {"NEF packed", [] { return nefDeclaring(nef(C::Packed), huge, huge); }, cut},
        {"NEF uncompressed, count past the end", [] { return nefDeclaring(nef(C::Words), huge, huge, pastTheEnd); }, cut},
        {"NEF Huffman", [] { return nefDeclaring(nef(C::Lossless), 20000, 20000); }, cut},
        {"NEF Huffman, count past the end", [] { return nefDeclaring(nef(C::Lossless), 20000, 20000, pastTheEnd); }, cut},
        {"NEF Coolscan", [] { return nefDeclaring(coolscan(), 8000, 8000); }, cut},
        {"NEF Coolscan, count past the end", [] { return nefDeclaring(coolscan(), 8000, 8000, pastTheEnd); }, cut},
        {"NEF small raw, count of the frame", [] { return nefDeclaring(smallRaw(), 8000, 8000, 8000u * 8000 * 3); }, cut},
        {"ARW 2", [] { return arwDeclaring(arwSensor(A::Arw2)); }, tooBig},
        {"ARW 2, count of the frame", [] { return arwDeclaring(arwSensor(A::Arw2), huge * huge); }, tooBig},
        {"ARW uncompressed", [] { return arwDeclaring(arwSensor(A::Uncompressed)); }, tooBig},
        {"ARW uncompressed, count past the end", [] { return arwDeclaring(arwSensor(A::Uncompressed), pastTheEnd); }, tooBig},
        {"ARW lossless tile", [] { return arwDeclaring(arwSensor(A::LosslessTiles), 0, true); }, tooBig},
        {"ARW 1", [] { return arwDeclaring(ArwWriter::a100(64, 32)); }, tooBig},
        {"SRF",
         [] {
             // No error string is asked for here. The SRF frame's size sits in the first
             // directory.
             ArwLayout l;
             Bytes b = ArwWriter::writeSrf(ArwWriter::srfBody("DSC-F828", 64, 32), nullptr, &l);
             return declare(b, TiffPatch(b).firstDirectory(), huge, huge);
         },
         tooBig},
        {"PEF", [] { return pefDeclaring(); }, tooBig},
        {"ORF", [] { return orfDeclaring(0); }, cut},
        {"ORF, count past the end", [] { return orfDeclaring(pastTheEnd); }, cut},
        {"RAF", [] { return rafDeclaring(0); }, cut},
        {"RAF, count past the end", [] { return rafDeclaring(pastTheEnd); }, cut},
        {"RW2", [] { return rw2Declaring(0); }, tooBig},
        {"RW2, count past the end", [] { return rw2Declaring(pastTheEnd); }, cut},
        {"SRW", [] { return srwDeclaring(0); }, tooBig},
        {"SRW, count past the end", [] { return srwDeclaring(pastTheEnd); }, cut},
    };
    return cases;
}

}

class TestRefusals : public QObject
{
    Q_OBJECT
private slots:
    void hugeFrameRefusedAtOpen_data();
    void hugeFrameRefusedAtOpen();
    void brokenRawDirectory_data();
    void brokenRawDirectory();
    void cutOrEmptied_data();
    void cutOrEmptied();
    void headerOnlyRealFiles_data();
    void headerOnlyRealFiles();
};

// Rows carry only an index into hugeFrames(); the case itself is fetched again in the test.
void TestRefusals::hugeFrameRefusedAtOpen_data()
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < hugeFrames().size(); ++i)
        QTest::newRow(hugeFrames()[i].name) << int(i);
}

// A few kilobytes declaring a gigabyte: refused at open, with the bound by
// what the file holds (the memory limit is lifted), so the frame is never
// allocated. What the format's own checks would say of it comes first.
void TestRefusals::hugeFrameRefusedAtOpen()
{
    QFETCH(int, index);
    const HugeFrame &c = hugeFrames()[size_t(index)];
    // Each fixture must be non-empty: an empty buffer means a writer or a patch failed.
    const Bytes bytes = c.file();
    QVERIFY2(!bytes.empty(), "the fixture was not written or patched");
    // Under 1200 KiB, so only a bound tied to the file's actual size can explain the refusal of a
    // ~1 GB frame.
    QVERIFY(bytes.size() < 1200 * 1024);
    Kaldris_fast k;
    // 0 lifts the raw memory limit, as the file's own comment says, so the memory bound cannot be
    // what refuses the frame.
    k.imgdata.params.max_raw_memory_mb = 0;
    const int rc = k.open_buffer(bytes.data(), bytes.size());
    QVERIFY2(rc == c.code, Kaldris::strerror(rc));
    // No raw buffer may have been allocated by the failed open.
    QVERIFY(!k.imgdata.rawdata.raw_alloc);
    // After a failed open, unpack must refuse as an out-of-order call rather than go on.
    QCOMPARE(k.unpack(), int(KALDRIS_OUT_OF_ORDER_CALL));
}

// Kinds below 10 build NEF files, with 6 and 7 being Coolscan. Kinds 10 and up build ARW 2 files.
void TestRefusals::brokenRawDirectory_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    const int corrupt = KALDRIS_CORRUPT, cut = KALDRIS_TRUNCATED;
    QTest::newRow("NEF raw width 0") << 0 << corrupt;
    QTest::newRow("NEF 0 bits a sample") << 1 << corrupt;
    QTest::newRow("NEF 32 bits a sample") << 2 << corrupt;
    QTest::newRow("NEF raw SubIFD pointing back at IFD0") << 3 << corrupt;
    QTest::newRow("NEF raw SubIFD past the end") << 4 << cut;
    QTest::newRow("NEF raw strip past the end") << 5 << cut;
    QTest::newRow("Coolscan, 0 samples a pixel") << 6 << corrupt;
    QTest::newRow("Coolscan, 9 samples a pixel") << 7 << corrupt;
    QTest::newRow("ARW raw width 0") << 10 << corrupt;
    QTest::newRow("ARW raw SubIFD pointing back at IFD0") << 11 << corrupt;
    QTest::newRow("ARW raw SubIFD past the end") << 12 << cut;
    QTest::newRow("ARW file cut in its raw directory") << 13 << cut;
}

// A raw directory that is broken or cut away is no raw format we do not
// read: the maker's "not supported" texts stay for the files they name.
void TestRefusals::brokenRawDirectory()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    Bytes b;
    if (kind < 10) {
        NefLayout l;
        // Kinds 0–5 patch a lossless NEF; kinds 6 and 7 patch a Coolscan file.
        b = written<NefWriter>(kind >= 6 ? coolscan() : nef(NefDescription::Coding::Lossless), l);
        TiffPatch t(b);
        const uint32_t ifd0 = t.firstDirectory();
        bool ok = true;
        switch (kind) {
        case 0: ok = t.setValue(l.rawIfdOffset, tagWidth, 0); break;
        case 1: ok = t.setValue(l.rawIfdOffset, tagBits, 0); break;
        case 2: ok = t.setValue(l.rawIfdOffset, tagBits, 32); break;
        // A SubIFD pointing at IFD0 itself makes a directory loop.
        case 3: ok = t.setValue(ifd0, tagSubIfds, ifd0); break;
        case 4: ok = t.setValue(ifd0, tagSubIfds, uint32_t(b.size() + 4000)); break;
        // 273 is StripOffsets: the strip starts 4000 bytes past the end of the file.
        case 5: ok = t.setValue(l.rawIfdOffset, 273, uint32_t(b.size() + 4000)); break;
        // The Coolscan patches go into IFD0's SamplesPerPixel.
        case 6: ok = t.setValue(ifd0, tagSpp, 0); break;
        case 7: ok = t.setValue(ifd0, tagSpp, 9); break;
        default: break;
        }
        // A failed patch means the fixture does not test what the row names.
        QVERIFY(ok);
    } else {
        ArwLayout l;
        ArwDescription d = arwSensor(ArwDescription::Data::Arw2);
        b = written<ArwWriter>(d, l);
        TiffPatch t(b);
        bool ok = true;
        switch (kind) {
        case 10: ok = t.setValue(l.rawIfdOffset, tagWidth, 0); break;
        case 11: ok = t.setValue(l.ifd0Offset, tagSubIfds, l.ifd0Offset); break;
        case 12: ok = t.setValue(l.ifd0Offset, tagSubIfds, uint32_t(b.size() + 4000)); break;
        // Cuts the file 20 bytes into the raw directory. Nothing is patched, so `ok` stays true.
        case 13: b.resize(l.rawIfdOffset + 20); break;
        default: break;
        }
        QVERIFY(ok);
    }
    Kaldris_fast k;
    const int rc = k.open_buffer(b.data(), b.size());
    QVERIFY2(rc == code, Kaldris::strerror(rc));
}

// Kinds 0–1 are CR2, 2 is RAF, 3–5 are JPEG, and 6 is a TIFF-headed IIQ.
void TestRefusals::cutOrEmptied_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("CR2 raw strip a placeholder, the sensor 3516 x 2328") << 0 << int(KALDRIS_TRUNCATED);
    QTest::newRow("CR2 raw strip a placeholder, the sensor its own size") << 1 << int(KALDRIS_CORRUPT);
    QTest::newRow("RAF without container, 22 bytes of data") << 2 << int(KALDRIS_TRUNCATED);
    QTest::newRow("JPEG cut in its scan") << 3 << int(KALDRIS_TRUNCATED);
    QTest::newRow("JPEG cut in a segment") << 4 << int(KALDRIS_TRUNCATED);
    QTest::newRow("whole JPEG") << 5 << int(KALDRIS_FILE_UNSUPPORTED);
    QTest::newRow("IIQ behind a TIFF header") << 6 << int(KALDRIS_PHASEONE_UNSUPPORTED);
}

// What is left of a file whose data were cut off or removed (placeholders
// where the image was, as in published header-only samples) says it is cut.
void TestRefusals::cutOrEmptied()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    Bytes b;
    // A CR2 whose raw data begin with a 16-character placeholder and whose strip count is cut to
    // those 16 bytes. Kind 0 also rewrites the sensor size; kind 1 keeps the size the writer gave.
    if (kind <= 1) {
        Cr2Description d;
        d.components = 2;
        d.bits = 12;
        d.rawWidth = 64;
        d.rawHeight = 40;
        d.raw = ramp(64, 40, 12);
        Cr2Layout l;
        b = written<Cr2Writer>(d, l);
        const char placeholder[] = "<Dummy raw data>";
        // Copies exactly the 16 visible characters, not the terminating NUL.
        std::copy(placeholder, placeholder + 16, b.begin() + l.rawOffset);
        TiffPatch t(b);
        QVERIFY(t.setValue(l.rawIfdOffset, tagStripCounts, 16));
        if (kind == 0) {
            QVERIFY(l.sensorInfoOffset);
            // The two 16-bit values after the sensor-info offset become 3516 x 2328, larger than
            // the 64 x 40 frame actually written.
            t.put16(l.sensorInfoOffset + 2, 3516);
            t.put16(l.sensorInfoOffset + 4, 2328);
        }
    } else if (kind == 2) {
        RafDescription d;
        d.rawWidth = 64;
        d.rawHeight = 32;
        d.tiffContainer = false;
        d.raw = ramp(64, 32, 14);
        RafLayout l;
        b = written<RafWriter>(d, l);
        // The header's raw data length, big-endian.
        QVERIFY(b.size() > 0x6C);
        b[0x68] = 0;
        b[0x69] = 0;
        b[0x6A] = 0;
        b[0x6B] = 22;
    } else if (kind <= 5) {
        // A 64 x 48 RGB JPEG. Over 400 bytes, so cutting 100 bytes still leaves data, and 30 bytes
        // is a real cut.
        b = JpegFixture::encodeRgb(JpegFixture::rampRgb(64, 48).data(), 64, 48, 90);
        QVERIFY(b.size() > 400);
        if (kind == 3)
            b.resize(b.size() - 100);
        if (kind == 4)
            b.resize(30);
    } else {
        // A little-endian TIFF header whose first directory is at 16, followed by the eight bytes
        // the row's IIQ name refers to. It is zero-padded to 256, so the directory at 16 reads as
        // zeros.
        const uint8_t head[] = {'I', 'I', 42, 0, 16, 0, 0, 0, 'I', 'I', 'I', 'I', 'C', 'w', 'a', 'R'};
        b.assign(head, head + sizeof head);
        b.resize(256, 0);
    }
    Kaldris_fast k;
    const int rc = k.open_buffer(b.data(), b.size());
    QVERIFY2(rc == code, Kaldris::strerror(rc));
}

// Expected results for header-only files from real cameras: most must report a cut file. The
// formats the library does not read report their own unsupported code.
void TestRefusals::headerOnlyRealFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    const int cut = KALDRIS_TRUNCATED;
    const struct {
        const char *file;
        int code;
    } files[] = {
        {"apple_iphone_12_pro_img_1361.dng", cut},
        {"canon_1dsmk3_cr2_head.cr2", cut},
        {"canon_canon_eos_350d_digital_exiftool-canonraw.cr2", cut},
        {"canon_canon_eos_digital_rebel_exiftool-canonraw.crw", KALDRIS_CANON_CRW_UNSUPPORTED},
        {"canon_canon_eos_m50_exiftool-canonraw.cr3", KALDRIS_CANON_CR3_UNSUPPORTED},
        {"canon_canon_eos_r6_canon-r6-pruned.cr3", KALDRIS_CANON_CR3_UNSUPPORTED},
        {"canon_canon_eos_r_fixture.cr3", KALDRIS_CANON_CR3_UNSUPPORTED},
        {"canon_canon_eos_rebel_t5i_canonraw.cr2", cut},
        {"canon_canon_powershot_s90_sample.cr2", cut},
        {"fujifilm_finepix_s5pro_exiftool-fujifilm.raf", cut},
        {"fujifilm_x-t4_photo_58_header.raf", cut},
        {"konica_dimage_a2_exiftool-minolta.mrw", KALDRIS_MINOLTA_UNSUPPORTED},
        {"leaf_credo_40_exiftool-phaseone.iiq", KALDRIS_PHASEONE_UNSUPPORTED},
        {"leica_leica_m10_fixture-leica-m10.dng", cut},
        {"nikon_nikon_d70_exiftool-nikon.nef", cut},
        {"sigma_sigma_dp2_exiftool-sigmadp2.x3f", KALDRIS_SIGMA_UNSUPPORTED},
        {"sigma_sigma_sd10_exiftool-sigma.x3f", KALDRIS_SIGMA_UNSUPPORTED},
        {"sony_ilce-7m3_stub.arw", cut},
        {"sony_zv-e10_fixture-sony-zv-e10.arw", cut},
    };
    for (const auto &f : files)
        QTest::newRow(f.file) << QString::fromLatin1(f.file) << f.code;
}

// The real cameras' files whose image data were cut off or removed: each
// says so, or names its format when we do not read that format at all.
void TestRefusals::headerOnlyRealFiles()
{
    QFETCH(QString, file);
    QFETCH(int, code);
    const QString path = QDir(realFilesFolder()).filePath(file);
    // The real files are optional; without them the rows are skipped, not failed.
    if (!QFileInfo::exists(path))
        QSKIP("the real camera files are not here");
    Kaldris_fast k;
    // encodeName gives the path in the platform's file-name encoding.
    const int rc = k.open_file(QFile::encodeName(path).constData());
    QVERIFY2(rc == code, Kaldris::strerror(rc));
}

TW_REGISTER_TEST(TestRefusals)
#include "TestRefusals.moc"
