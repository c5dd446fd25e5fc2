/*
 * Reads Panasonic RW2 files, and Leica RWL files in the same format, from a TIFF tree the caller
 * has already parsed. open takes the sizes, data offset and raw format from IFD0 and picks one of
 * three codecs: a 12-bit bit stream, packed groups, or 16-bit words. It refuses frames the file
 * cannot half fill, then fills EXIF values, visible area, colour layout, levels and thumbnail in
 * that order. unpack allocates the frame and hands the data to the chosen codec. Every method
 * reads IFD0 through m_tree.chain.front(), so the tree must hold at least one IFD.
 */
#include "formats/Rw2Decoder.h"

#include "camera/CameraDatabase.h"
#include "decompress/PanasonicBitstream.h"
#include "decompress/PanasonicPacked.h"
#include "decompress/Uncompressed.h"
#include "formats/CameraFacts.h"
#include "formats/ExifFields.h"
#include "formats/SensorLevels.h"
#include "io/FrameBuffer.h"
#include "tiff/TiffParser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

namespace kaldris {

namespace {

// Panasonic's tags in IFD0.
enum Tag : uint16_t {
    // SensorTop to SensorRight bound the picture inside the sensor frame.
    SensorWidth = 0x02, SensorHeight = 0x03, SensorTop = 0x04, SensorLeft = 0x05, SensorBottom = 0x06,
    SensorRight = 0x07, CfaCode = 0x09, BitsPerSample = 0x0a, Compression = 0x0b, LinearityRed = 0x0e, LinearityGreen = 0x0f,
    LinearityBlue = 0x10, RedBalance = 0x11, BlueBalance = 0x12, Iso = 0x17, BlackRed = 0x1c,
    BlackGreen = 0x1d, BlackBlue = 0x1e, WbRed = 0x24, WbGreen = 0x25, WbBlue = 0x26, RawFormat = 0x2d,
    PreviewJpeg = 0x2e, StripOffsets = 0x111, StripByteCounts = 0x117, RawDataOffset = 0x118,
};

// The levels the black tags hold are 15 below the sensor's black.
constexpr unsigned blackTagOffset = 15;

// The bit stream of a frame in whole blocks, as the cameras store it.
uint64_t bitstreamBytes(uint32_t width, uint32_t height)
{
    // rowBits(width) bits per row for height rows, rounded up to bytes and then to whole blocks.
    const uint64_t bytes = (PanasonicBitstream::rowBits(width) * height + 7) / 8;
    return (bytes + PanasonicBlocks::blockSize - 1) / PanasonicBlocks::blockSize * PanasonicBlocks::blockSize;
}

// The TIFF structure of a JPEG's "Exif" APP1 segment; empty when it has none.
ByteStream exifOfJpeg(const ByteStream &jpeg)
{
    uint64_t at = 2;
    // Walks the marker segments after the 2-byte start of image. It stops at a byte that is not
    // 0xFF, at start of scan or end of image, or at a segment running past the JPEG.
    while (jpeg.contains(at, 4) && jpeg.u8(at) == 0xFF) {
        const uint8_t marker = jpeg.u8(at + 1);
        if (marker == 0xDA || marker == 0xD9)
            break;
        ByteStream be(jpeg.data(), jpeg.size(), true);
        // Lengths are big-endian and include their own two bytes. The TIFF starts after the
        // marker, the length and the 6-byte Exif signature.
        const uint64_t len = be.u16(at + 2);
        if (len < 2 || !jpeg.contains(at + 2, len))
            break;
        if (marker == 0xE1 && len >= 8 + 8 && std::memcmp(jpeg.data() + at + 4, "Exif\0\0", 6) == 0)
            return ByteStream(jpeg.data() + at + 10, size_t(len - 8));
        at += 2 + len;
    }
    return {};
}

}

bool Rw2Decoder::recognises(const ByteStream &file)
{
    // The little-endian mark "II" followed by 'U' where the TIFF header would hold 42.
    return file.size() >= 8 && std::memcmp(file.data(), "IIU\0", 4) == 0;
}

void Rw2Decoder::open(const ByteStream &file, TiffTree tree, kaldris_data_t &d)
{
    m_file = file;
    m_tree = std::move(tree);
    const TiffIfd &ifd0 = *m_tree.chain.front();
    d.idata.raw_count = 1;
    if (d.params.shot_select > 0)
        fail(KALDRIS_REQUEST_FOR_NONEXISTENT_IMAGE);

    // Zero or anything over 65535 is refused, so the sizes fit the ushort fields of d.sizes.
    const uint64_t rw = ifd0.u(SensorWidth, 0), rh = ifd0.u(SensorHeight, 0);
    if (!rw || !rh || rw > 65535 || rh > 65535)
        fail(KALDRIS_CORRUPT);
    m_rawWidth = uint32_t(rw);
    m_rawHeight = uint32_t(rh);

    // RawDataOffset takes precedence over the strip offset.
    m_rawOffset = ifd0.has(RawDataOffset) ? ifd0.u(RawDataOffset, 0) : ifd0.u(StripOffsets, 0);
    // avail runs from the raw data to the end of the file, whatever the strip claims.
    const uint64_t avail = m_file.available(m_rawOffset, m_file.size());
    if (!m_rawOffset || !avail)
        fail(KALDRIS_TRUNCATED);
    // What the strip claims, not what the file still holds, tells the codec:
    // a cut file of 16-bit words stays one.
    const uint64_t declared = ifd0.has(StripByteCounts) ? ifd0.u(StripByteCounts, 0) : avail;
    m_rawLength = avail;

    const uint64_t format = ifd0.u(RawFormat, 0);
    const uint64_t bitsTag = ifd0.u(BitsPerSample, 12);
    if (format >= 6)
        fail(KALDRIS_PANASONIC_UNSUPPORTED);   // the later compressed formats
    // Format 5 is packed. A bit depth for which groupPixels returns 0 is refused.
    if (format == 5) {
        m_codec = Codec::Packed;
        m_bits = uint32_t(bitsTag);
        if (!PanasonicPacked::groupPixels(m_bits))
            fail(KALDRIS_PANASONIC_UNSUPPORTED);
    } else if (declared >= rw * rh * 2
               && (ifd0.u(Compression, 0) != 34316 || declared > bitstreamBytes(m_rawWidth, m_rawHeight))) {
        // Small frames: the bit stream's whole blocks may outgrow 16-bit words.
        m_codec = Codec::Unpacked16;
        m_bits = uint32_t(std::clamp<uint64_t>(bitsTag, 8, 16));
    } else {
        // Everything else is read as the 12-bit bit stream.
        m_codec = Codec::Bitstream;
        m_bits = 12;
    }

    // A file holding less than half its frame is refused before anything is
    // allocated: a cut copy keeps its first half, a hostile size gets nothing.
    uint64_t needed = rw * rh * 2;
    if (m_codec == Codec::Bitstream)
        needed = (PanasonicBitstream::rowBits(m_rawWidth) * rh + 7) / 8;
    else if (m_codec == Codec::Packed)
        needed = PanasonicPacked::rowGroups(m_rawWidth, m_bits) * rh * 16;
    // Example: a bit stream needing 30,000,000 bytes passes once somewhat under 15,000,000 are
    // present. Below that, the error is truncation when the strip claims more than the file holds,
    // otherwise an oversized frame.
    if (needed > 2 * avail + PanasonicBlocks::blockSize)
        fail(declared > avail ? KALDRIS_TRUNCATED : KALDRIS_TOO_BIG);

    // The main EXIF is read first. readPreviewExif then fills only what it left unset, and IFD0's
    // ISO tag is the last resort.
    ExifFields::read(m_tree, d);
    readPreviewExif(d);
    if (d.other.iso_speed <= 0)
        d.other.iso_speed = float(ifd0.u(Iso, 0));
    std::string make = d.idata.file_make;
    for (char &c : make)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // A case-insensitive prefix test on the file's make.
    ExifFields::copyText(d.idata.format, sizeof d.idata.format,
                         make.rfind("leica", 0) == 0 ? "Leica RWL" : "Panasonic RW2");

    // ratioMode picks the database entry for the crop the borders imply.
    const CameraEntry *cam = CameraFacts::identify(d, ratioMode());
    readSizes(d, cam);
    readLevels(d, cam);
    // The cameras write defective pixels as 0.
    d.color.zero_is_bad = 1;

    m_thumbOffset = m_thumbLength = 0;
    // The preview is kept only when isJpegAt confirms a JPEG there. Its length is clamped to 32
    // bits for tlength.
    if (const TiffEntry *j = ifd0.get(PreviewJpeg); j && isJpegAt(m_file, j->dataOffset(), j->byteSize())) {
        m_thumbOffset = j->dataOffset();
        m_thumbLength = j->byteSize();
        d.thumbnail.tformat = KALDRIS_THUMBNAIL_JPEG;
        d.thumbnail.tlength = unsigned(std::min<uint64_t>(m_thumbLength, 0xFFFFFFFFu));
    }

    const uint64_t limit = uint64_t(d.params.max_raw_memory_mb) << 20;
    if (limit && rw * rh * 2 > limit)
        fail(KALDRIS_TOO_BIG);
}

// Bodies that keep no EXIF IFD of their own (or leave values out of it)
// have them in the EXIF block of their JPEG.
void Rw2Decoder::readPreviewExif(kaldris_data_t &d) const
{
    const TiffIfd &ifd0 = *m_tree.chain.front();
    const TiffEntry *j = ifd0.get(PreviewJpeg);
    if (!j || !isJpegAt(m_file, j->dataOffset(), j->byteSize()))
        return;
    // Nothing to fill once ISO, shutter, aperture and timestamp are all set; a missing focal
    // length alone does not trigger a read.
    if (d.other.iso_speed > 0 && d.other.shutter > 0 && d.other.aperture > 0 && d.other.timestamp)
        return;
    const ByteStream exif = exifOfJpeg(ByteStream(m_file.data() + j->dataOffset(), size_t(j->byteSize())));
    if (!exif.size())
        return;
    try {
        const TiffTree t = TiffParser::parse(exif);
        // Read into a copy of d, so the preview never overwrites values the raw IFDs gave; only
        // the chosen fields are taken from the copy.
        auto other = std::make_unique<kaldris_data_t>(d);
        ExifFields::read(t, *other);
        auto fill = [](float &mine, float theirs) {
            // !(mine > 0) also treats NaN as missing.
            if (!(mine > 0) && theirs > 0)
                mine = theirs;
        };
        fill(d.other.iso_speed, other->other.iso_speed);
        fill(d.other.shutter, other->other.shutter);
        fill(d.other.aperture, other->other.aperture);
        fill(d.other.focal_len, other->other.focal_len);
        if (!d.other.timestamp)
            d.other.timestamp = other->other.timestamp;
    } catch (const DecodeError &) {
        // an unreadable block leaves the values as the raw IFDs gave them
    }
}

// The database's entries for the picture's width-to-height ratio, by the borders.
std::string Rw2Decoder::ratioMode() const
{
    const TiffIfd &ifd0 = *m_tree.chain.front();
    const double top = double(ifd0.u(SensorTop, 0)), left = double(ifd0.u(SensorLeft, 0));
    const double bottom = double(ifd0.u(SensorBottom, m_rawHeight)), right = double(ifd0.u(SensorRight, m_rawWidth));
    // Borders that enclose nothing give an empty mode.
    if (bottom <= top || right <= left)
        return {};
    // Longer side over shorter, so portrait and landscape match alike. Example: borders 0, 0,
    // 3888, 5184 give 1.333, which is within 4% of 4:3 only.
    const double ratio = std::max(right - left, bottom - top) / std::min(right - left, bottom - top);
    struct Mode {
        const char *name;
        double ratio;
    };
    static const Mode modes[] = {{"1:1", 1.0}, {"4:3", 4.0 / 3}, {"3:2", 1.5}, {"16:9", 16.0 / 9}};
    const Mode *best = nullptr;
    for (const Mode &m : modes)
        if (std::fabs(ratio / m.ratio - 1) < 0.04 && (!best || std::fabs(ratio - m.ratio) < std::fabs(ratio - best->ratio)))
            best = &m;
    return best ? best->name : std::string();
}

void Rw2Decoder::readSizes(kaldris_data_t &d, const CameraEntry *cam) const
{
    const TiffIfd &ifd0 = *m_tree.chain.front();
    auto &s = d.sizes;
    const uint32_t rw = m_rawWidth, rh = m_rawHeight;
    s.raw_width = ushort(rw);
    s.raw_height = ushort(rh);
    s.raw_pitch = rw * 2;
    uint64_t top = ifd0.u(SensorTop, 0), left = ifd0.u(SensorLeft, 0);
    uint64_t bottom = ifd0.u(SensorBottom, rh), right = ifd0.u(SensorRight, rw);
    // Borders that are empty or reach outside the frame fall back to the whole sensor.
    if (!(top < bottom && bottom <= rh && left < right && right <= rw)) {
        top = left = 0;
        bottom = rh;
        right = rw;
    }
    // The database's crop takes off what the borders leave of junk columns.
    int x, y, w, h;
    if (cam && cam->cropRect(int(rw), int(rh), x, y, w, h)) {
        // Intersects the borders with the database crop; an empty intersection keeps the borders.
        // Example: borders 8 to 5208 and a crop of 0 to 5200 give columns 8 to 5200.
        const uint64_t l = std::max<uint64_t>(left, uint64_t(x)), t = std::max<uint64_t>(top, uint64_t(y));
        const uint64_t r = std::min<uint64_t>(right, uint64_t(x) + uint64_t(w));
        const uint64_t b = std::min<uint64_t>(bottom, uint64_t(y) + uint64_t(h));
        if (l < r && t < b) {
            left = l;
            top = t;
            right = r;
            bottom = b;
        }
    }
    s.left_margin = ushort(left);
    s.top_margin = ushort(top);
    s.width = s.iwidth = ushort(right - left);
    s.height = s.iheight = ushort(bottom - top);

    // The file's code (a 2x2 layout from the raw origin) among its other
    // patterns, the database's, else R G / G B.
    static const char *const layouts[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
    const uint64_t code = ifd0.u(CfaCode, 0);
    // Codes 1 to 4 index layouts; any other code gives an empty pattern.
    const CfaPattern own = code >= 1 && code <= 4 ? CfaPattern::square(layouts[code - 1], "file") : CfaPattern{};
    CameraFacts::placeLayout(d, m_tree, &ifd0, cam, CfaPattern::square("RGGB", "default"), &own);
}

void Rw2Decoder::readLevels(kaldris_data_t &d, const CameraEntry *cam) const
{
    const TiffIfd &ifd0 = *m_tree.chain.front();
    auto &c = d.color;
    // White is 2^m_bits - 1, which is 4095 for the bit stream's 12 bits.
    SensorLevels levels((1u << m_bits) - 1, "bit depth", cam);
    if (ifd0.has(BlackRed) && ifd0.has(BlackGreen) && ifd0.has(BlackBlue)) {
        // Colours R, G, B and the green of the blue rows.
        auto level = [&](uint16_t tag) {
            // Each tag is capped at 2^30 before the offset is added, so a huge value cannot
            // overflow.
            return (long long)std::min<uint64_t>(ifd0.u(tag, 0), 1u << 30) + blackTagOffset;
        };
        const long long black[4] = {level(BlackRed), level(BlackGreen), level(BlackBlue), level(BlackGreen)};
        levels.offerBlack(SensorLevels::File, black);
    }
    levels.offerDatabase(cam, d.other.iso_speed);
    levels.apply(d);

    const uint16_t linear[4] = {LinearityRed, LinearityGreen, LinearityBlue, LinearityGreen};
    for (int i = 0; i < 4; ++i) {
        const uint64_t v = ifd0.u(linear[i], 0);
        // A linearity limit is kept only when it is above the black level just applied and within
        // 16 bits; otherwise that site gets 0.
        c.linear_max[i] = v > c.black && v <= 65535 ? unsigned(v) : 0;
    }

    // Levels relative to green: R 520, G 260 and B 390 give 2, 1, 1.5 and 1. Without them, the
    // older tags are read in 1/256 units, so a red value of 512 gives 2.
    const double r = double(ifd0.u(WbRed, 0)), g = double(ifd0.u(WbGreen, 0)), b = double(ifd0.u(WbBlue, 0));
    if (r > 0 && g > 0 && b > 0) {
        c.cam_mul[0] = float(r / g);
        c.cam_mul[1] = c.cam_mul[3] = 1;
        c.cam_mul[2] = float(b / g);
    } else if (ifd0.u(RedBalance, 0) > 0 && ifd0.u(BlueBalance, 0) > 0) {
        // The older bodies: ratios to green in 1/256.
        c.cam_mul[0] = float(double(ifd0.u(RedBalance, 0)) / 256);
        c.cam_mul[1] = c.cam_mul[3] = 1;
        c.cam_mul[2] = float(double(ifd0.u(BlueBalance, 0)) / 256);
    }
}

void Rw2Decoder::unpack(kaldris_data_t &d, std::vector<float> &)
{
    const size_t pixels = size_t(m_rawWidth) * m_rawHeight;
    const uint64_t limit = uint64_t(d.params.max_raw_memory_mb) << 20;
    if (limit && pixels * 2 > limit)
        fail(KALDRIS_TOO_BIG);
    // m_rawLength already ends at the end of the file, so this is the number of bytes present from
    // the raw offset; none means the file is truncated.
    const uint64_t avail = m_file.available(m_rawOffset, m_rawLength);
    if (!avail)
        fail(KALDRIS_TRUNCATED);
    SampleFrame raw = frameOf(allocateFrame(pixels * 2));
    if (!raw)
        fail(KALDRIS_OUT_OF_MEMORY);
    const uint8_t *src = m_file.data() + m_rawOffset;
    const int threads = d.params.threads;
    unsigned errors = 0;
    // Each codec returns its count of decode errors, which is stored in d.decode_errors.
    switch (m_codec) {
    case Codec::Bitstream:
        errors = PanasonicBitstream::decode(PanasonicBlocks(src, size_t(avail)), raw.get(), m_rawWidth, m_rawWidth,
                                            m_rawHeight, threads);
        break;
    case Codec::Packed:
        errors = PanasonicPacked::decode(PanasonicBlocks(src, size_t(avail)), raw.get(), m_rawWidth, m_rawWidth,
                                         m_rawHeight, m_bits, threads);
        break;
    case Codec::Unpacked16:
        errors = Uncompressed::decodeFrame(src, size_t(avail), raw.get(), m_rawWidth, m_rawHeight, 16, false, threads);
        break;
    }
    d.decode_errors = errors;
    // Ownership of the frame passes to d, through both raw_alloc and raw_image.
    d.rawdata.raw_alloc = d.rawdata.raw_image = raw.release();
}

}
