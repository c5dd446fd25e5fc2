// Writes small raw files of every kind the decoder reads into a
// folder, as starting points for fuzzing. Run by hand (tools/fuzz.sh), not in CI.
#include "ArwWriter.h"
#include "Cr2Writer.h"
#include "DngOpcodeWriter.h"
#include "DngWriter.h"
#include "ExifBlockBuilder.h"
#include "JpegFixture.h"
#include "NefWriter.h"
#include "PhoneDng.h"
#include "PefWriter.h"
#include "Rw2Writer.h"
#include "OrfWriter.h"
#include "RafWriter.h"
#include "SrwWriter.h"
#include "TiffPatch.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Produces fixed test values that change in both directions: (x*37 + y*101 + x*y) mod 2^bits. For
// x=3, y=2 and bits=12 this gives 111+202+6 = 319. Pixels next to each other differ, so codecs get
// data that is not flat.
uint16_t ramp(int x, int y, int bits)
{
    return uint16_t((x * 37 + y * 101 + x * y) % (1 << bits));
}

// Holds the exposure, colour and date metadata shared by every DNG seed; callers choose only the
// byte order and then add their own frames.
DngDescription base(bool bigEndian)
{
    DngDescription d;
    d.bigEndian = bigEndian;
    d.exposureTime = 1.0 / 250;
    d.fNumber = 5.6;
    d.iso = 200;
    d.dateTimeOriginal = "2026:01:02 03:04:05";
    d.colorMatrix1 = {0.9, -0.3, -0.1, -0.4, 1.3, 0.1, -0.1, 0.2, 0.6};
    d.calibrationIlluminant1 = 21;
    d.asShotNeutral = {0.5, 1.0, 0.7};
    return d;
}

// Builds a mosaic frame of ramp values with the white level at the top of the bit range (4095 for
// 12 bits) and a single black level of 16.
DngFrame cfa(int w, int h, int bits)
{
    DngFrame f = DngFrame::cfa(w, h, bits, [bits](int x, int y) { return ramp(x, y, bits); });
    f.whiteLevel = {uint32_t((1 << bits) - 1)};
    f.blackLevel = {16};
    return f;
}

// Any fixture writer of the form Writer::writeFile(description, path, &error).
template <class Writer, class Description> bool saveWith(const std::string &dir, const std::string &name, const Description &d)
{
    std::string error;
    // On failure the writer's message is printed with the file name and false is returned, so main
    // carries on with the other seeds and reports the failure only through its exit code.
    if (!Writer::writeFile(d, dir + "/" + name, &error)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool save(const std::string &dir, const char *name, const DngDescription &d)
{
    // A shorthand that lets each DNG seed pass just the folder, the name and the description.
    return saveWith<DngWriter>(dir, name, d);
}

}

int main(int argc, char **argv)
{
    // Exactly one argument, the output folder, is required. The exit code is 2 for wrong usage, 1
    // if any seed failed and 0 otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // Each result is and-ed into ok, so one failed seed does not stop the rest but still fails the
    // run.
    bool ok = true;

    // The same 16-bit mosaic is written in both byte orders: -ii names the little-endian file and
    // -mm the big-endian one.
    for (bool be : {false, true}) {
        DngDescription d = base(be);
        d.frames.push_back(cfa(32, 24, 16));
        ok &= save(dir, be ? "cfa16-mm.dng" : "cfa16-ii.dng", d);
    }
    {
        DngDescription d = base(false);
        DngFrame f = cfa(40, 20, 12);
        // A frame 40 by 20 in 16-pixel tiles leaves the last tile column 8 wide (16+16+8) and the
        // last tile row 4 high.
        f.storage = DngFrame::Storage::Tiles;
        f.tileWidth = f.tileHeight = 16;
        d.frames.push_back(f);
        ok &= save(dir, "cfa12-packed-tiles.dng", d);
    }
    {
        DngDescription d = base(false);
        DngFrame f = cfa(64, 32, 14);
        f.compression = 7;
        f.storage = DngFrame::Storage::Tiles;
        f.tileWidth = f.tileHeight = 32;
        // Two LJPEG components in 32-pixel tiles, with an active area and a 2x2 repeating black
        // level, so that each of the four pattern positions gets its own value from 10 to 13.
        f.ljpegComponents = 2;
        f.activeArea = {2, 4, 32, 64};
        f.blackLevelRepeatRows = f.blackLevelRepeatCols = 2;
        f.blackLevel = {10, 11, 12, 13};
        d.frames.push_back(f);
        ok &= save(dir, "cfa14-ljpeg-tiles.dng", d);
    }
    {
        DngDescription d = base(true);
        DngFrame f = cfa(24, 16, 16);
        f.compression = 7;
        // Uses predictor 6 rather than 1, a point transform of 1 and a restart interval of 12. The
        // samples also pass through an eight-entry linearization curve.
        f.ljpegPredictor = 6;
        f.ljpegPointTransform = 1;
        f.ljpegRestartInterval = 12;
        f.linearizationTable = {0, 4, 9, 15, 22, 30, 39, 49};
        d.frames.push_back(f);
        ok &= save(dir, "cfa-ljpeg-pred6-curve.dng", d);
    }
    {
        DngDescription d = base(false);
        DngFrame f = cfa(36, 36, 16);
        // A 6x6 repeat needs 36 pattern entries, read row by row, with colour indices 0, 1 and 2.
        f.cfaRepeatRows = f.cfaRepeatCols = 6;
        f.cfaPattern = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                        1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
        d.frames.push_back(f);
        ok &= save(dir, "cfa6x6.dng", d);
    }
    {
        DngDescription d = base(false);
        DngFrame f = cfa(16, 16, 16);
        f.cfaRepeatRows = 4;
        // Eight entries over four rows give two columns, as the file name says; the column repeat
        // is left unset here.
        f.cfaPattern = {0, 1, 1, 2, 1, 0, 2, 1};
        d.frames.push_back(f);
        ok &= save(dir, "cfa4x2.dng", d);
    }
    for (int spp : {1, 3, 4}) {
        DngDescription d = base(false);
        // The samples are x*100 + y*7 + c*1000. At x=19, y=11 and c=3 this is 1900+77+3000 = 4977,
        // well inside 16 bits.
        DngFrame f = DngFrame::linearRaw(20, 12, spp, 16, [](int x, int y, int c) { return uint16_t(x * 100 + y * 7 + c * 1000); });
        d.frames.push_back(f);
        ok &= save(dir, ("linear" + std::to_string(spp) + ".dng").c_str(), d);
    }
    {
        DngDescription d = base(false);
        // An 8-bit three-sample frame in 16x16 tiles of compression 34892. Values wrap with & 255,
        // so they stay within 8 bits.
        DngFrame f = DngFrame::linearRaw(32, 16, 3, 8, [](int x, int y, int c) { return uint16_t((x * 8 + y * 4 + c * 60) & 255); });
        f.compression = 34892;
        f.storage = DngFrame::Storage::Tiles;
        f.tileWidth = f.tileHeight = 16;
        d.frames.push_back(f);
        ok &= save(dir, "linear3-lossy.dng", d);
    }
    for (int bits : {16, 24, 32}) {
        DngDescription d = base(bits == 24);
        DngFrame f = DngFrame::cfa(16, 16, 16, [](int x, int y) { return uint16_t(x + y); });
        // The integer samples that DngFrame::cfa filled in are cleared, so floatSamples is the
        // frame's only pixel data: i*0.25 for i from 0 to 255, that is 0 to 63.75.
        f.samples.clear();
        for (int i = 0; i < 16 * 16; ++i)
            f.floatSamples.push_back(float(i) * 0.25f);
        f.bitsPerSample = uint16_t(bits);
        f.compression = 8;
        // The predictor is picked by sample width, and only the 24-bit file is big-endian, because
        // base gets bits == 24.
        f.floatPredictor = bits == 16 ? 3 : (bits == 24 ? 34894 : 34895);
        f.storage = DngFrame::Storage::Tiles;
        f.tileWidth = f.tileHeight = 16;
        d.frames.push_back(f);
        ok &= save(dir, ("float" + std::to_string(bits) + ".dng").c_str(), d);
    }
    {
        DngDescription d = base(false);
        d.frames.push_back(cfa(32, 16, 16));
        // The file gets three frames of different kinds: the raw mosaic, a 16x16 mid-grey JPEG
        // preview carrying its own Exif block with other exposure values, and a linear frame
        // marked as enhanced.
        std::vector<uint8_t> rgb(16 * 16 * 3, 128);
        ExifBlockBuilder exif;
        exif.exposureTime = 0.004;
        exif.fNumber = 8;
        exif.iso = 400;
        std::vector<uint8_t> jpeg = JpegFixture::encodeRgb(rgb.data(), 16, 16, 80, exif.build());
        d.frames.push_back(DngFrame::jpegPreview(jpeg));
        DngFrame enhanced = DngFrame::linearRaw(32, 16, 3, 16, [](int x, int y, int c) { return uint16_t(x * y + c); });
        enhanced.newSubfileType = DngFrame::SubfileEnhanced;
        d.frames.push_back(enhanced);
        ok &= save(dir, "frames-preview-enhanced.dng", d);
    }
    // Every strip or tile pointing at one block's bytes: small files that
    // claim frames of a few hundred megabytes.
    {
        DngDescription d = base(false);
        DngFrame f = cfa(10000, 10, 16);
        // Repeating the 10-row block 1000 times down makes the file claim a frame of 10000 by
        // 10000 pixels, 200 MB at 16 bits, while it stores one block.
        f.repeatDown = 1000;
        d.frames.push_back(f);
        ok &= save(dir, "shared-strips.dng", d);
    }
    {
        DngDescription d = base(false);
        // The single 256-pixel tile is filled with DngFrame::noise rather than a ramp. Repeating
        // it 32 times each way makes the file claim 8192 by 8192 pixels.
        DngFrame f = DngFrame::cfa(256, 256, 14, [](int x, int y) { return DngFrame::noise(x, y, 0, 14); });
        f.compression = 7;
        f.ljpegComponents = 2;
        f.storage = DngFrame::Storage::Tiles;
        f.tileWidth = f.tileHeight = 256;
        f.repeatAcross = f.repeatDown = 32;
        d.frames.push_back(f);
        ok &= save(dir, "shared-ljpeg-tiles.dng", d);
    }
    // Canon CR2: each stream layout, small, with its maker note.
    struct Cr2Seed {
        const char *name;
        // A sliceCount of 0 marks an unsliced stream. The sliced seeds give the width of each
        // slice and, separately, of the last one.
        int components, bits, sliceCount, sliceWidth, lastSliceWidth;
        bool twoTables, twoRows;
        // srawH and srawV are the sRAW subsampling factors, 2 and 1 for 4:2:2 and 2 and 2 for
        // 4:2:0, and 0 for a full raw.
        int srawH, srawV, colorDataCount;
        uint32_t modelId;   // the body's sRAW form goes by it
    };
    const Cr2Seed cr2Seeds[] = {
        {"cr2-4c14-sliced.cr2", 4, 14, 2, 24, 16, false, false, 0, 0, 1312, 0x80000285},
        {"cr2-2c12.cr2", 2, 12, 0, 0, 0, false, false, 0, 0, 1250, 0x80000285},
        {"cr2-2c14-tworows-sliced.cr2", 2, 14, 1, 32, 32, false, true, 0, 0, 582, 0x80000285},
        {"cr2-4c14-twotables.cr2", 4, 14, 0, 0, 0, true, false, 0, 0, 1273, 0x80000285},
        {"cr2-sraw422.cr2", 3, 15, 0, 0, 0, true, false, 2, 1, 1312, 0x80000285},
        {"cr2-sraw420-sliced.cr2", 3, 15, 1, 96, 96, false, false, 2, 2, 1816, 0x80000285},
        {"cr2-mraw420-50d.cr2", 3, 15, 0, 0, 0, true, false, 2, 2, 1114, 0x80000261},
    };
    for (const Cr2Seed &c : cr2Seeds) {
        Cr2Description d;
        d.components = c.components;
        d.bits = c.bits;
        d.sliceCount = c.sliceCount;
        d.sliceWidth = c.sliceWidth;
        d.lastSliceWidth = c.lastSliceWidth;
        d.twoTables = c.twoTables;
        d.twoRowsPerLine = c.twoRows;
        d.colorDataCount = c.colorDataCount;
        d.modelId = c.modelId;
        d.rawWidth = 64;
        d.rawHeight = 40;
        d.previewWidth = 32;
        d.previewHeight = 24;
        if (c.srawH) {
            d.srawH = c.srawH;
            d.srawV = c.srawV;
            d.srawType = 1;
            d.sensorInfo = false;
            // Each sRAW block holds srawH*srawV values plus two more: 4 slots for 2x1 and 6 for
            // 2x2. There are (64/srawH)*(40/srawV) blocks, 640 for 4:2:0. The leading slots get
            // 4000 + (i*7 % 3000), and the last two get values from 16184 to 16583, around 16384.
            const int slotCount = c.srawH * c.srawV + 2;
            for (int i = 0; i < (64 / c.srawH) * (40 / c.srawV); ++i)
                for (int k = 0; k < slotCount; ++k)
                    d.raw.push_back(uint16_t(k < slotCount - 2 ? 4000 + i * 7 % 3000 : 16384 + (i * 13) % 400 - 200));
        } else {
            // Full raws get a sensor area that starts at column 8 and row 4 within the 64x40 raw;
            // the sRAW seeds turn sensorInfo off instead.
            d.sensorLeft = 8;
            d.sensorTop = 4;
            d.sensorRight = 63;
            d.sensorBottom = 39;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 64; ++x)
                    d.raw.push_back(ramp(x, y, c.bits));
        }
        ok &= saveWith<Cr2Writer>(dir, c.name, d);
    }
    // Nikon NEF: each coding and packing, small, with its maker note.
    struct NefSeed {
        const char *name;
        NefDescription::Coding coding;
        int bits;
        bool knots;
        int split;
        bool bigEndian;
        const char *colorBalance = "";   // version of a plain-text tag 0x97
    };
    using C = NefDescription::Coding;
    const NefSeed nefSeeds[] = {
        {"nef-lossless14.nef", C::Lossless, 14, true, 0, true},
        {"nef-lossless12-ii.nef", C::Lossless, 12, true, 0, false},
        {"nef-lossy12-split.nef", C::Lossy, 12, true, 20, true},
        {"nef-lossy14-split.nef", C::Lossy, 14, true, 24, true},
        {"nef-lossy12-table.nef", C::Lossy, 12, false, 0, true},
        {"nef-packed12.nef", C::Packed, 12, true, 0, true},
        {"nef-words14.nef", C::Words, 14, true, 0, false},
        {"nef-lossy12-d70.nef", C::Lossy, 12, true, 0, false, "0103"},
    };
    for (const NefSeed &n : nefSeeds) {
        NefDescription d;
        d.coding = n.coding;
        d.bits = n.bits;
        d.knots = n.knots;
        d.split = n.split;
        d.bigEndian = n.bigEndian;
        d.colorBalanceVersion = n.colorBalance;
        // wbLevels is on only when no colour balance version is given, so the last seed is the
        // only NEF seed written without them.
        d.wbLevels = d.colorBalanceVersion.empty();
        d.width = 64;
        d.height = 40;
        d.previews = false;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                d.raw.push_back(uint16_t((ramp(x, y, n.bits) + 300) % (1 << n.bits)));
        ok &= saveWith<NefWriter>(dir, n.name, d);
    }
    // Nikon small raw: YCbCr pairs, the chroma moving from pair to pair.
    {
        NefDescription d;
        d.coding = NefDescription::Coding::Small;
        d.model = "NIKON D810";
        d.previews = false;
        d.width = 48;
        d.height = 24;
        // Each pixel pair adds four values: two that vary with the pair index, then two near 1800
        // and 2300 that move from pair to pair. The frame has 48/2*24 = 576 pairs, which makes
        // 2304 values.
        for (int i = 0; i < d.width / 2 * d.height; ++i) {
            d.raw.push_back(uint16_t(i * 7 % 4096));
            d.raw.push_back(uint16_t(i * 11 % 4096));
            d.raw.push_back(uint16_t(1800 + i % 500));
            d.raw.push_back(uint16_t(2300 - i % 600));
        }
        std::string error;
        if (!NefWriter::writeFile(d, dir + "/nef-small.nef", &error)) {
            std::fprintf(stderr, "nef-small.nef: %s\n", error.c_str());
            ok = false;
        }
    }
    // Nikon Coolscan NEF: a scanner's 16-bit RGB image.
    {
        NefDescription d = NefDescription::scanner(24, 16);
        // The scanner preset takes three samples a pixel, so 24*16*3 = 1152 values are added; i*97
        // wraps at 65536 through the uint16_t cast.
        for (int i = 0; i < d.width * d.height * 3; ++i)
            d.raw.push_back(uint16_t(i * 97));
        ok &= saveWith<NefWriter>(dir, "nef-coolscan16.nef", d);
    }

    // DNG opcode lists: a phone's, one of every opcode, and lists whose
    // counts, sizes and areas lie.
    {
        PhoneDng phone;
        phone.width = 32;
        phone.height = 24;
        phone.points = 5;
        phone.badPixels = {{3, 4}, {10, 11}};
        // PhoneDng builds the whole DngDescription with its own opcode lists for a 32x24 image
        // with two listed bad pixels.
        ok &= save(dir, "opcodes-phone.dng", phone.description());
    }
    {
        // One of every opcode; then the same with a warp's optical centre
        // that overflows once multiplied by the image size (one byte changed).
        auto everyOpcode = [](double rectilinearCx, double fisheyeCx) {
            // The two parameters are the x of the optical centre for the rectilinear warp and for
            // the fisheye warp. Everything else is fixed, so the three files built from this
            // differ only in those doubles.
            DngDescription d = base(true);
            DngFrame f = DngFrame::linearRaw(24, 16, 3, 16, [](int x, int y, int c) { return uint16_t(x * 900 + y * 300 + c * 50); });
            f.blackLevel = {10, 20, 30};
            // The per-column and per-row black deltas are sized to the frame's 24 columns and 16
            // rows.
            f.blackLevelDeltaH = std::vector<double>(24, 1.5);
            f.blackLevelDeltaV = std::vector<double>(16, -0.5);
            // The area that most opcodes act on covers the whole 24x16 frame on all three planes.
            DngOpcodeWriter::Area a;
            a.bottom = 16;
            a.right = 24;
            a.planes = 3;
            const double k[5] = {0.2, 0.1, 0, 0, 0};
            DngOpcodeWriter l1, l2, l3;
            l1.mapTable(a, {0, 100, 4000, 65535}).mapPolynomial(a, {0, 1.1, -0.1}).fixBadPixelsConstant(0, 1).trimBounds(1, 1, 15, 23);
            // The gain map's 18 values match the product of its counts 2, 3 and 3, so the map is
            // consistent with its own header.
            l2.deltaPerRow(a, std::vector<float>(16, 0.01f)).deltaPerColumn(a, std::vector<float>(24, -0.01f))
                .scalePerRow(a, std::vector<float>(16, 1.1f)).scalePerColumn(a, std::vector<float>(24, 0.9f))
                .gainMap(a, 2, 3, 1.0, 0.5, 0, 0, 3, std::vector<float>(18, 1.2f)).fixVignetteRadial(k, 0.5, 0.5);
            l3.warpRectilinear({{1, 0.01, 0, 0, 0.001, 0}}, rectilinearCx, 0.5).warpFisheye({{1, 0.02, 0, 0}}, fisheyeCx, 0.6)
                .flags(DngOpcodeWriter::Optional).raw(14, 1, std::vector<uint8_t>(20, 0)).fixVignetteRadial(k, 0.5, 0.5);
            f.opcodeList1 = l1.bytes();
            f.opcodeList2 = l2.bytes();
            f.opcodeList3 = l3.bytes();
            d.frames = {f};
            return d;
        };
        ok &= save(dir, "opcodes-every.dng", everyOpcode(0.5, 0.4));
        // 0.5 and 0.4 with their first byte 0xFF
        ok &= save(dir, "opcodes-warp-huge-centre.dng", everyOpcode(-0x1p1023, 0.4));
        ok &= save(dir, "opcodes-fisheye-huge-centre.dng", everyOpcode(0.5, -0x1.999999999999ap+1022));
    }
    {
        DngDescription d = base(false);
        DngFrame f = cfa(16, 12, 14);
        DngOpcodeWriter::Area a;
        a.bottom = 12;
        a.right = 16;
        DngOpcodeWriter l1, l2, l3;
        // The list claims 0x7FFFFFFF opcodes, but only two follow.
        l1.setCount(0x7FFFFFFF);
        // This gain map declares 65535 by 65535 points with extreme spacing values, yet carries
        // only two gains.
        l1.gainMap(a, 0xFFFF, 0xFFFF, 1e-300, -1, 1e300, 0, 0xFFFFFFFF, {1, 2});
        l1.fixBadPixelsList(3, {{11, 15}, {12, 0}}, {{0, 0, 0xFFFFFFFF, 4}});
        // Three raw entries whose payloads are 36 bytes of 0xFF, 76 zero bytes and a single byte.
        l2.raw(12, 0, std::vector<uint8_t>(36, 0xFF)).raw(9, 0, std::vector<uint8_t>(76, 0)).raw(777, 0, {1});
        l3.mapTable(a, std::vector<uint16_t>(3, 9)).raw(5, 1, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
        std::vector<uint8_t> cut = l3.bytes();
        // Dropping the last 5 bytes of list 3 makes it end partway through its final opcode.
        cut.resize(cut.size() - 5);
        f.opcodeList1 = l1.bytes();
        f.opcodeList2 = l2.bytes();
        f.opcodeList3 = cut;
        d.frames = {f};
        ok &= save(dir, "opcodes-hostile.dng", d);
    }
    // Pentax PEF: each coding, both note forms, and a pixel-shift file.
    struct PefSeed {
        const char *name;
        PefDescription::Coding coding;
        PefDescription::Note note;
        int bits, frames;
        bool bigEndian;
    };
    using Coding = PefDescription::Coding;
    using Note = PefDescription::Note;
    const PefSeed pefSeeds[] = {
        {"pef-huffman14-pentax-mm.pef", Coding::Huffman, Note::Pentax, 14, 1, true},
        {"pef-huffman12-aoc-ii.pef", Coding::Huffman, Note::Aoc, 12, 1, false},
        {"pef-words14-aocunmarked-mm.pef", Coding::Words, Note::AocUnmarked, 14, 1, true},
        {"pef-packed12-pentax-ii.pef", Coding::Packed, Note::Pentax, 12, 1, false},
        {"pef-pixelshift-huffman14.pef", Coding::Huffman, Note::Pentax, 14, 4, true},
    };
    for (const PefSeed &s : pefSeeds) {
        PefDescription d;
        d.coding = s.coding;
        d.note = s.note;
        d.bits = s.bits;
        // The maker note always uses the same byte order as the file.
        d.bigEndian = d.noteBigEndian = s.bigEndian;
        d.previewWidth = 32;
        d.previewHeight = 24;
        for (int k = 0; k < s.frames; ++k) {
            PefDescription::Frame f;
            f.width = 48;
            f.height = 24;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x)
                    f.raw.push_back(ramp(x + k, y, s.bits));
            d.frames.push_back(f);
        }
        ok &= saveWith<PefWriter>(dir, s.name, d);
    }
    // Sony ARW: ARW 2 blocks (one width no multiple of 32, one with a block
    // whose positions coincide), 16-bit words, lossless tiles cut at the edges.
    struct ArwSeed {
        const char *name;
        ArwDescription::Data data;
        int width;
        bool newerTags, previews, brokenBlock;
    };
    const ArwSeed arwSeeds[] = {
        {"arw2-64.arw", ArwDescription::Data::Arw2, 64, false, true, false},
        {"arw2-80-newer-tags.arw", ArwDescription::Data::Arw2, 80, true, false, false},
        {"arw2-broken-block.arw", ArwDescription::Data::Arw2, 64, false, false, true},
        {"arw-uncompressed.arw", ArwDescription::Data::Uncompressed, 48, true, false, false},
        {"arw-lossless-tiles.arw", ArwDescription::Data::LosslessTiles, 72, false, false, false},
    };
    for (const ArwSeed &a : arwSeeds) {
        ArwDescription d;
        d.data = a.data;
        d.width = a.width;
        d.height = 24;
        // newerTags turns on both the black level in 7310 and white balance as GRBG.
        d.blackIn7310 = d.wbAsGrbg = a.newerTags;
        d.previews = a.previews;
        d.tileWidth = 32;
        d.tileHeight = 16;
        // ARW 2 ramps use 11 bits, the other layouts 14.
        const int bits = a.data == ArwDescription::Data::Arw2 ? 11 : 14;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                d.values.push_back(ramp(x, y, bits));
        if (a.brokenBlock) {
            // The broken-block seed encodes the stream first and then overwrites it from byte 16
            // with a block packed from 1500 and 300, the two equal positions 5 and 5, and all-zero
            // deltas.
            d.arw2Bytes = ArwWriter::encodeArw2(d.values, d.width, d.height);
            const unsigned deltas[14] = {};
            const ArwWriter::Block b = ArwWriter::packBlock(1500, 300, 5, 5, deltas);
            std::copy(b.begin(), b.end(), d.arw2Bytes.begin() + 16);
        }
        ok &= saveWith<ArwWriter>(dir, a.name, d);
    }
    // Sony ARW 1 (DSLR-A100): one whole stream, and one cut inside a column.
    for (int cut = 0; cut < 2; ++cut) {
        ArwDescription d = ArwWriter::a100(40, 16);
        d.previews = false;
        const int columns = ArwWriter::arw1Columns(d.width), rows = ArwWriter::arw1Rows(d.height);
        if (cut) {
            d.arw1Bytes = ArwWriter::encodeArw1(d.values, columns, rows);
            // Keeping two thirds of the encoded ARW 1 stream cuts it inside a column; the uncut
            // seed leaves arw1Bytes empty.
            d.arw1Bytes.resize(d.arw1Bytes.size() * 2 / 3);
        }
        const char *name = cut ? "arw1-cut.arw" : "arw1-40.arw";
        std::string error;
        if (!ArwWriter::writeFile(d, dir + "/" + name, &error)) {
            std::fprintf(stderr, "%s: %s\n", name, error.c_str());
            ok = false;
        }
    }
    // Sony SRF (DSC-V3): the keys and the enciphered rows at the body's
    // places, two rows only (the file is mostly the space before them).
    {
        // srfBody lays the file out for a 64-wide body with two rows.
        const ArwDescription d = ArwWriter::srfBody("DSC-V3", 64, 2);
        std::string error;
        if (!ArwWriter::writeFile(d, dir + "/srf-v3.srf", &error)) {
            std::fprintf(stderr, "srf-v3.srf: %s\n", error.c_str());
            ok = false;
        }
    }
    // Panasonic RW2 / Leica RWL: each codec; one bit stream whose groups
    // start at 0 (shifted rows), one not a whole number of groups wide.
    struct Rw2Seed {
        const char *name;
        Rw2Description::Codec codec;
        int bits, width, height;
        bool leica, exifIfd, zeros;
    };
    const Rw2Seed rw2Seeds[] = {
        {"rw2-bitstream.rw2", Rw2Description::Codec::Bitstream, 12, 70, 12, false, true, false},
        {"rw2-bitstream-150-zeros.rw2", Rw2Description::Codec::Bitstream, 12, 150, 10, false, true, true},
        {"rw2-packed12.rw2", Rw2Description::Codec::Packed, 12, 60, 10, false, true, false},
        {"rw2-packed14.rw2", Rw2Description::Codec::Packed, 14, 63, 10, false, false, false},
        {"rw2-words16.rw2", Rw2Description::Codec::Unpacked16, 12, 40, 10, false, true, true},
        {"rwl-bitstream.rwl", Rw2Description::Codec::Bitstream, 12, 56, 8, true, false, false},
    };
    for (const Rw2Seed &c : rw2Seeds) {
        Rw2Description d;
        d.codec = c.codec;
        d.bits = c.bits;
        d.rawWidth = c.width;
        d.rawHeight = c.height;
        // The crop trims 2 pixels from the top, the left and the right and runs to the full
        // height.
        d.top = 2;
        d.left = 2;
        d.bottom = c.height;
        d.right = c.width - 2;
        d.exifIfd = c.exifIfd;
        if (c.leica) {
            d.make = "LEICA";
            d.model = "D-LUX 4";
        }
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                d.raw.push_back(uint16_t(c.zeros && x % 14 == 0 && y % 3 == 0 ? 0 : 200 + (x * 3 + y * 5) % 700));
        ok &= saveWith<Rw2Writer>(dir, c.name, d);
    }
    // Olympus ORF: each raw layout, both byte orders and both maker notes.
    struct OrfSeed {
        const char *name;
        OrfDescription::Codec codec;
        bool bigEndian, oldNote, blocks;
    };
    using OrfCodec = OrfDescription::Codec;
    const OrfSeed orfSeeds[] = {
        {"orf-compressed.orf", OrfCodec::Compressed, false, false, false},
        {"orf-compressed-mm.orf", OrfCodec::Compressed, true, false, false},
        {"orf-compressed-blocks.orf", OrfCodec::Compressed, true, false, true},
        {"orf-packed-words.orf", OrfCodec::PackedWords, false, true, false},
        {"orf-packed-groups.orf", OrfCodec::PackedGroups, true, true, false},
        {"orf-interlaced.orf", OrfCodec::Interlaced, true, true, true},
        {"orf-unpacked.orf", OrfCodec::Unpacked, false, false, false},
    };
    for (const OrfSeed &c : orfSeeds) {
        OrfDescription d;
        d.codec = c.codec;
        d.bigEndian = c.bigEndian;
        d.oldNote = c.oldNote;
        d.blockDirectories = c.blocks;
        d.width = 60;
        d.height = 40;
        d.previewWidth = 32;
        d.previewHeight = 24;
        d.thumbnail = false;
        // The four black levels differ slightly, from 253 to 256.
        const int black[4] = {254, 255, 256, 253};
        std::copy(black, black + 4, d.black);
        d.wbRed = 480;
        d.wbBlue = 400;
        // Smooth areas and sharp edges, so both the short and the escaped
        // codes occur.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                d.raw.push_back(uint16_t(x > 40 && y > 20 ? (x * 997 + y * 331) % 4096 : 256 + ramp(x, y, 10)));
        ok &= saveWith<OrfWriter>(dir, c.name, d);
    }
    // Fujifilm RAF: each container, byte order and layout, small.
    struct RafSeed {
        const char *name;
        bool container, bigEndian, xtrans, compressed;
        int rotated;   // -1 plain, else the layout
    };
    const RafSeed rafSeeds[] = {
        {"raf-bayer-ii.raf", true, false, false, false, -1},
        {"raf-xtrans-mm.raf", true, true, true, false, -1},
        {"raf-bare-mm.raf", false, true, false, false, -1},
        {"raf-rotated0.raf", false, true, false, false, 0},
        {"raf-rotated1.raf", false, true, false, false, 1},
        {"raf-compressed.raf", true, false, true, true, -1},
    };
    for (const RafSeed &r : rafSeeds) {
        RafDescription d;
        d.rawWidth = 36;
        d.rawHeight = 14;
        d.tiffContainer = r.container;
        d.bigEndian = r.bigEndian;
        d.compressed = r.compressed;
        d.cropLeft = 2;
        d.cropTop = 1;
        d.cropWidth = 32;
        d.cropHeight = 12;
        if (r.xtrans) {
            d.model = "X-T3";
            d.xtrans = true;
            // The pattern entry is (x + 2y) mod 3: row 0 reads 0 1 2 0 1 2 and row 1 reads 2 0 1 2
            // 0 1.
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x)
                    d.xtransPattern[y][x] = uint8_t((x + 2 * y) % 3);
        }
        // Rotated seeds set a 32x12 image inside the 36x14 raw together with the layout index from
        // the table.
        if (r.rotated >= 0) {
            d.model = "FinePix S6000fd";
            d.rotated = true;
            d.rotatedLayout = r.rotated;
            d.imageWidth = 32;
            d.imageHeight = 12;
        }
        for (int y = 0; y < d.rawHeight; ++y)
            for (int x = 0; x < d.rawWidth; ++x)
                d.raw.push_back(ramp(x, y, d.bits));
        ok &= saveWith<RafWriter>(dir, r.name, d);
    }
    // Samsung SRW: each layout; block layout 1 no multiple of 16 wide, block
    // layout 2 with lengths in every block and one-bit prediction modes.
    struct SrwSeed {
        const char *name;
        SrwDescription::Coding coding;
        int bits, width, option;
    };
    const SrwSeed srwSeeds[] = {
        {"srw-padded12.srw", SrwDescription::Coding::PackedPadded, 12, 40, 0},
        {"srw-packed14.srw", SrwDescription::Coding::Packed, 14, 48, 0},
        {"srw-blocks1-12.srw", SrwDescription::Coding::Blocks1, 12, 48, 0},
        {"srw-blocks1-14-width40.srw", SrwDescription::Coding::Blocks1, 14, 40, 0},
        {"srw-rowhuffman12.srw", SrwDescription::Coding::RowHuffman, 12, 48, 0},
        {"srw-blocks2-14.srw", SrwDescription::Coding::Blocks2, 14, 64, 0},
        {"srw-blocks2-12-option3.srw", SrwDescription::Coding::Blocks2, 12, 64, 3},
    };
    for (const SrwSeed &s : srwSeeds) {
        SrwDescription d;
        d.coding = s.coding;
        d.bits = s.bits;
        // Only the 12-bit Blocks2 seed sets option 3.
        d.option = s.option;
        d.width = s.width;
        d.height = 12;
        d.previewWidth = 32;
        d.previewHeight = 24;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x)
                d.raw.push_back(ramp(x, y, s.bits));
        std::string error;
        if (!SrwWriter::writeFile(d, dir + "/" + s.name, &error)) {
            std::fprintf(stderr, "%s: %s\n", s.name, error.c_str());
            ok = false;
        }
    }
    // Nikon NEF and Sony ARW directories that lie: frames declared far
    // beyond the bytes the file holds (strip counts honest or past the
    // end), a SubIFD pointing back at IFD0, a scan of nine samples a pixel.
    struct HostileSeed {
        const char *name;
        NefDescription::Coding coding;   // Scanner: a Coolscan file
        // Each patch receives the TIFF editor over the file's bytes, IFD0's offset, the raw IFD's
        // offset and the file size, and returns whether every edit succeeded.
        std::function<bool(TiffPatch &, uint32_t ifd0, uint32_t raw, uint32_t size)> patch;
    };
    using C = NefDescription::Coding;
    const HostileSeed hostileSeeds[] = {
        {"nef-huge-packed.nef", C::Packed,
         [](TiffPatch &t, uint32_t, uint32_t raw, uint32_t) { return t.setValue(raw, 256, 23168) && t.setValue(raw, 257, 23168); }},
        {"nef-huge-huffman-count.nef", C::Lossless,
         [](TiffPatch &t, uint32_t, uint32_t raw, uint32_t) {
             // Besides the large width and height, tag 279, the strip byte count, claims
             // 0xFFFFFF00 bytes, far past the end of the file.
             return t.setValue(raw, 256, 20000) && t.setValue(raw, 257, 20000) && t.setValue(raw, 279, 0xFFFFFF00u);
         }},
        {"nef-huge-coolscan-count.nef", C::Scanner,
         [](TiffPatch &t, uint32_t ifd0, uint32_t, uint32_t) {
             return t.setValue(ifd0, 256, 8000) && t.setValue(ifd0, 257, 8000) && t.setValue(ifd0, 279, 0xFFFFFF00u);
         }},
        {"nef-coolscan-spp9.nef", C::Scanner, [](TiffPatch &t, uint32_t ifd0, uint32_t, uint32_t) { return t.setValue(ifd0, 277, 9); }},
        {"nef-subifd-loop.nef", C::Lossless, [](TiffPatch &t, uint32_t ifd0, uint32_t, uint32_t) { return t.setValue(ifd0, 330, ifd0); }},
        {"nef-subifd-past-end.nef", C::Lossless,
         [](TiffPatch &t, uint32_t ifd0, uint32_t, uint32_t size) { return t.setValue(ifd0, 330, size + 4000); }},
    };
    for (const HostileSeed &h : hostileSeeds) {
        // Scanner seeds start from the 16x8 scanner preset; the other seeds get a 12-bit 32x16
        // frame in the seed's coding, with previews off.
        NefDescription d = h.coding == C::Scanner ? NefDescription::scanner(16, 8) : NefDescription();
        if (h.coding != C::Scanner) {
            d.coding = h.coding;
            d.bits = 12;
            d.width = 32;
            d.height = 16;
            d.previews = false;
        }
        // Scanner frames need three samples a pixel; the values i*37 wrap into 12 bits.
        for (int i = 0; i < d.width * d.height * (h.coding == C::Scanner ? 3 : 1); ++i)
            d.raw.push_back(uint16_t(i * 37 % 4096));
        NefLayout layout;
        std::string error;
        // write reports in layout where the raw IFD ended up, which lets the patch address it.
        std::vector<uint8_t> b = NefWriter::write(d, &error, &layout);
        TiffPatch t(b);
        // An empty buffer, a failed patch or a failed save each count as a failure; error can be
        // empty when only the patch or the save failed.
        if (b.empty() || !h.patch(t, t.firstDirectory(), layout.rawIfdOffset, uint32_t(b.size()))
            || !DngWriter::saveBytes(b, dir + "/" + h.name)) {
            std::fprintf(stderr, "%s: %s\n", h.name, error.c_str());
            ok = false;
        }
    }
    // Sony ARW whose raw SubIFD lies past the end of the file (a cut copy).
    {
        ArwDescription d;
        d.width = 32;
        d.height = 8;
        d.previews = false;
        for (int i = 0; i < d.width * d.height; ++i)
            d.values.push_back(uint16_t(i * 13 % 2048));
        ArwLayout layout;
        std::vector<uint8_t> b = ArwWriter::write(d, nullptr, &layout);
        // IFD0's SubIFD offset is pointed 4000 bytes past the end of the file.
        if (b.empty() || !TiffPatch(b).setValue(layout.ifd0Offset, 330, uint32_t(b.size() + 4000))
            || !DngWriter::saveBytes(b, dir + "/arw-subifd-past-end.arw")) {
            std::fprintf(stderr, "arw-subifd-past-end.arw: not written\n");
            ok = false;
        }
    }
    // Exits with 1 if any seed could not be written, even though the others were saved.
    return ok ? 0 : 1;
}
