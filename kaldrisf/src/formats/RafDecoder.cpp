/*
 * Reads Fujifilm RAF files. Their big-endian header points at an embedded JPEG, a directory of
 * tagged records and the raw data. open walks these in a fixed order: EXIF from the JPEG, then the
 * records, then the raw container. The container is either a TIFF holding a Fujifilm IFD or, on
 * older bodies, bare samples. Only after that does open settle byte order, sizes, colour layout
 * and levels, because each step reads the members the earlier ones fill. unpack then copies the
 * 16-bit samples at m_dataOffset into a new frame, in bands of 64 rows decoded in parallel.
 */
#include "formats/RafDecoder.h"

#include "camera/CameraDatabase.h"
#include "decompress/Uncompressed.h"
#include "formats/CameraFacts.h"
#include "formats/ExifFields.h"
#include "formats/SensorLevels.h"
#include "io/FrameBuffer.h"
#include "io/ParallelFor.h"
#include "tiff/TiffParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>

namespace kaldris {

namespace {

// Header fields, big-endian offsets and lengths.
enum HeaderField : uint32_t {
    // Offsets are read through the big-endian stream m_file. ModelNameLength is the byte width of
    // the model field, not an offset. HeaderSize ends just past the RawLength word (0x68 + 4), and
    // that many bytes must exist before any field is read.
    ModelName = 0x1C, ModelNameLength = 32, JpegOffset = 0x54, JpegLength = 0x58, RecordsOffset = 0x5C,
    RecordsLength = 0x60, RawOffset = 0x64, RawLength = 0x68, HeaderSize = 0x6C,
};

// Tags of the records directory. Each record's value follows its 2-byte tag and 2-byte size, and
// the size pairs store height before width (and top before left).
enum Record : uint16_t {
    RawImageFullSize = 0x100, RawImageCropTopLeft = 0x110, RawImageCroppedSize = 0x111, RawImageSize = 0x121,
    FujiLayout = 0x130, XTransLayout = 0x131, WbGrgbLevels = 0x2FF0,
};

// The Fujifilm IFD inside the raw container.
enum FujiTag : uint16_t {
    // Tags of the Fujifilm IFD, which IFD0 of the raw container points to through FujiIfd.
    // StripOffset counts from the container's start.
    FujiIfd = 0xF000, RawWidth = 0xF001, RawHeight = 0xF002, BitsPerSample = 0xF003, StripOffset = 0xF007,
    StripByteCount = 0xF008, BlackLevel = 0xF00A, WbGrbLevels = 0xF00E,
};

// Far more records than any body writes; a count beyond it is garbage.
constexpr uint32_t maxRecords = 4096;
// Rows in each band handed to parallelFor. Bands are independent because each one writes only its
// own rows of the frame.
constexpr uint32_t bandRows = 64;

// True when at holds "II" followed by 42 little-endian, or "MM" followed by 42 big-endian. False
// when fewer than 8 bytes remain there.
bool tiffHeaderAt(const ByteStream &f, uint64_t at)
{
    if (!f.contains(at, 8))
        return false;
    const uint8_t *h = f.data() + at;
    return (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) || (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42);
}

// The TIFF structure inside a JPEG's "Exif" APP1 segment: its offset and
// length in the file, 0 when there is none.
uint64_t exifInJpeg(const ByteStream &f, uint64_t jpeg, uint64_t length, uint64_t &tiffLength)
{
    tiffLength = 0;
    // The walk starts after the 2-byte start-of-image marker and stops at the clamped end, so a
    // JPEG claiming more than the file holds is read only as far as it exists.
    const uint64_t end = jpeg + f.available(jpeg, length);
    uint64_t at = jpeg + 2;
    while (at + 4 <= end) {
        if (f.u8(at) != 0xFF)
            return 0;
        const uint8_t marker = f.u8(at + 1);
        // Start of scan or end of image: the search ends with no result.
        if (marker == 0xDA || marker == 0xD9)
            return 0;
        ByteStream be(f.data(), f.size(), true);
        // Segment lengths are big-endian whatever f's order. They count their own two bytes but
        // not the marker, so the next marker sits at at + 2 + segment.
        const uint64_t segment = be.u16(at + 2);
        if (segment < 2 || at + 2 + segment > end)
            return 0;
        // The TIFF begins after the marker, the length and the 6-byte Exif signature (at + 10) and
        // spans segment - 8 bytes. Requiring 16 leaves room for an 8-byte TIFF header. Example:
        // segment 1000 at 0x14 gives a TIFF at 0x1E of length 992.
        if (marker == 0xE1 && segment >= 8 + 8 && std::memcmp(f.data() + at + 4, "Exif\0\0", 6) == 0) {
            tiffLength = segment - 8;
            return at + 10;
        }
        at += 2 + segment;
    }
    return 0;
}

// R G / G B from the raw origin, seen from the visible origin.
}

// Only the 15-byte magic is checked here.
bool RafDecoder::recognises(const ByteStream &file)
{
    return file.contains(0, 15) && std::memcmp(file.data(), "FUJIFILMCCD-RAW", 15) == 0;
}

void RafDecoder::open(const ByteStream &file, TiffTree, kaldris_data_t &d)
{
    // A big-endian view of the same bytes, because the RAF header and the records are big-endian
    // whatever order the samples use.
    m_file = ByteStream(file.data(), file.size(), true);
    if (!m_file.contains(0, HeaderSize))
        fail(KALDRIS_TRUNCATED);
    d.idata.raw_count = 1;
    // A RAF holds one raw image, so any shot index above 0 is refused.
    if (d.params.shot_select > 0)
        fail(KALDRIS_REQUEST_FOR_NONEXISTENT_IMAGE);

    const uint64_t jpeg = m_file.u32(JpegOffset), jpegLength = m_file.u32(JpegLength);
    // The thumbnail is kept only if it lies wholly inside the file and starts with the JPEG
    // start-of-image marker. readExif relies on m_thumbLength to know whether there is a JPEG to
    // search.
    if (jpegLength >= 4 && m_file.contains(jpeg, jpegLength) && m_file.u16(jpeg) == 0xFFD8) {
        m_thumbOffset = jpeg;
        m_thumbLength = jpegLength;
        d.thumbnail.tformat = KALDRIS_THUMBNAIL_JPEG;
        d.thumbnail.tlength = unsigned(jpegLength);
    }
    readExif(d);
    readRecords(m_file.u32(RecordsOffset), m_file.u32(RecordsLength));
    // Must follow readRecords, since it takes the record sizes as defaults. It also sets
    // m_bigEndian, which the next lines may overwrite.
    readRawContainer(m_file.u32(RawOffset), m_file.u32(RawLength));
    // The bodies write the samples in the byte order of their EXIF block.
    if (!m_exif.chain.empty())
        m_bigEndian = m_exif.bigEndian;
    else
        guessByteOrder();
    ExifFields::copyText(d.idata.format, sizeof d.idata.format, "Fujifilm RAF");

    // Zero sizes mean neither the records nor the Fujifilm IFD gave any. The 65535 bound keeps the
    // sizes inside the ushort fields of d.sizes.
    if (!m_width || !m_height || m_width > 65535 || m_height > 65535)
        fail(KALDRIS_CORRUPT);
    // Two bytes a sample: 6000 x 4000 needs 48,000,000 bytes.
    const uint64_t need = uint64_t(m_width) * m_height * 2;
    // Fujifilm's own compression starts its data with this signature.
    if (m_dataLength < need && m_file.contains(m_dataOffset, 2) && m_file.u16(m_dataOffset) == 0x4953)
        fail(KALDRIS_FUJIFILM_UNSUPPORTED);
    // A cut file shows what it holds; one holding almost none of what its
    // sizes claim (cut, its data removed, or sizes no body writes) would
    // only make a large frame of zeros.
    if (m_file.available(m_dataOffset, std::min(m_dataLength, need)) < std::max<uint64_t>(need / 8, 1))
        fail(KALDRIS_TRUNCATED);
    // Here enough of the file is present, but the strip is shorter than 16 bits a sample, so the
    // data is in a form this decoder does not read. With 6000 x 4000, a file holding only
    // 5,000,000 bytes already failed above, since the floor is need / 8 = 6,000,000.
    if (m_dataLength < need)
        fail(KALDRIS_UNSUPPORTED_COMPRESSION);

    const CameraEntry *cam = CameraFacts::identify(d);
    auto &s = d.sizes;
    s.raw_width = ushort(m_width);
    s.raw_height = ushort(m_height);
    s.raw_pitch = m_width * 2;
    // placeColours shifts the X-Trans pattern by the margins set here and reads rotated_width, so
    // this call must come first.
    placeVisibleArea(d, cam);
    placeColours(d, cam);
    setLevels(d, cam);

    // max_raw_memory_mb converted to bytes; 0 means no limit.
    const uint64_t limit = uint64_t(d.params.max_raw_memory_mb) << 20;
    if (limit && need > limit)
        fail(KALDRIS_TOO_BIG);
}

// Picks the sample byte order when there is no EXIF block. Outside 8 to 15 bits, including the 0
// of files without a Fujifilm IFD, m_bigEndian keeps what readRawContainer set.
void RafDecoder::guessByteOrder()
{
    // Without the EXIF block: the order in which the first samples stay
    // within the bit depth (values read the wrong way round mostly do not).
    if (m_bits < 8 || m_bits >= 16)
        return;
    // Tests at most 8192 samples. Example with 12 bits (limit 4095): bytes 0F A0 read
    // little-endian give 40975, over the limit, but read big-endian give 4000, within it. That
    // pair counts once against little-endian.
    const uint64_t n = std::min<uint64_t>(m_file.available(m_dataOffset, m_dataLength) / 2, 8192);
    const unsigned limit = (1u << m_bits) - 1;
    uint64_t overLe = 0, overBe = 0;
    const uint8_t *p = m_file.data() + m_dataOffset;
    for (uint64_t i = 0; i < n; ++i) {
        overLe += unsigned(p[2 * i] | p[2 * i + 1] << 8) > limit;
        overBe += unsigned(p[2 * i] << 8 | p[2 * i + 1]) > limit;
    }
    // A tie, including no samples at all, keeps the earlier order.
    if (overLe != overBe)
        m_bigEndian = overBe < overLe;
}

// Fills make and model from the EXIF block of the embedded JPEG and keeps the parsed tree in
// m_exif, where open takes its byte order. The header's model name and the make FUJIFILM are used
// when the block is absent, unreadable or names no make.
void RafDecoder::readExif(kaldris_data_t &d)
{
    // Bodies always write the EXIF in the JPEG; without it the header's
    // model name is all there is.
    uint64_t length = 0;
    const uint64_t at = m_thumbLength ? exifInJpeg(m_file, m_thumbOffset, m_thumbLength, length) : 0;
    bool read = false;
    if (at) {
        try {
            m_exif = TiffParser::parse(ByteStream(m_file.data() + at, size_t(length)));
            ExifFields::read(m_exif, d);
            // A parse that yields no file_make counts as failed, so the header fallback runs.
            read = d.idata.file_make[0] != 0;
        } catch (const DecodeError &) {
            // Emptied so that open does not take the byte order of a block that failed to parse.
            m_exif = TiffTree{};
        }
    }
    if (!read) {
        const char *name = reinterpret_cast<const char *>(m_file.data() + ModelName);
        ExifFields::copyText(d.idata.make, sizeof d.idata.make, "FUJIFILM");
        // strnlen bounds the name to its 32-byte field, which need not end in a zero byte.
        ExifFields::copyText(d.idata.model, sizeof d.idata.model, std::string(name, strnlen(name, ModelNameLength)));
        ExifFields::copyText(d.idata.file_make, sizeof d.idata.file_make, d.idata.make);
        ExifFields::copyText(d.idata.file_model, sizeof d.idata.file_model, d.idata.model);
    }
}

// Reads the records directory into m_rec. Each flag is set only when its record is long enough,
// and a tag seen twice keeps its later value.
void RafDecoder::readRecords(uint64_t offset, uint64_t length)
{
    m_rec = Records{};
    // end is clamped to the bytes present, so a directory claiming more than the file holds is
    // read only as far as it exists.
    const uint64_t end = offset + m_file.available(offset, length);
    if (!m_file.contains(offset, 4))
        return;
    const uint32_t count = std::min(m_file.u32(offset), maxRecords);
    uint64_t at = offset + 4;
    // A record running past the directory ends it: what came before stays.
    for (uint32_t i = 0; i < count && at + 4 <= end; ++i) {
        const uint16_t tag = m_file.u16(at), size = m_file.u16(at + 2);
        const uint64_t v = at + 4;
        if (v + size > end)
            break;
        // Reads two big-endian 16-bit values and returns true, so one call both fills the pair and
        // sets the record's flag.
        auto pair = [&](uint32_t &a, uint32_t &b) {
            a = m_file.u16(v);
            b = m_file.u16(v + 2);
            return true;
        };
        switch (tag) {
        case RawImageFullSize:
            if (size >= 4)
                m_rec.rawSize = pair(m_rec.rawHeight, m_rec.rawWidth);
            break;
        case RawImageCropTopLeft:
            if (size >= 4)
                m_rec.cropOrigin = pair(m_rec.cropTop, m_rec.cropLeft);
            break;
        case RawImageCroppedSize:
            if (size >= 4)
                m_rec.cropSize = pair(m_rec.cropHeight, m_rec.cropWidth);
            break;
        case RawImageSize:
            if (size >= 4)
                m_rec.imageSize = pair(m_rec.imageHeight, m_rec.imageWidth);
            break;
        case FujiLayout:
            if (size >= 2) {
                m_rec.layout = true;
                m_rec.layoutBytes[0] = m_file.u8(v);
                m_rec.layoutBytes[1] = m_file.u8(v + 1);
            }
            break;
        case XTransLayout:
            // The X-Trans pattern as 36 colour indices. placeColours reverses their order and
            // rejects any index above 2.
            if (size >= 36) {
                m_rec.xtrans = true;
                std::memcpy(m_rec.xtransBytes, m_file.data() + v, 36);
            }
            break;
        case WbGrgbLevels:
            // Four values, G R G B. setLevels checks and uses indices 0, 1 and 3 and ignores the
            // second green.
            if (size >= 8) {
                m_rec.balance = true;
                for (int c = 0; c < 4; ++c)
                    m_rec.grgb[c] = m_file.u16(v + 2 * uint64_t(c));
            }
            break;
        default:
            break;
        }
        // The next record starts right after this value, whatever the tag.
        at = v + size;
    }
}

// Points m_dataOffset at the samples and reads size, bit depth, black levels and G R B balance
// from the raw container. The defaults set first (record sizes, big-endian, no bits, no black) are
// all that older bodies keep, because their container holds bare samples.
void RafDecoder::readRawContainer(uint64_t offset, uint64_t length)
{
    m_dataOffset = offset;
    m_dataLength = length;
    m_bigEndian = true;
    m_bits = 0;
    m_black.clear();
    m_haveGrb = false;
    m_width = m_rec.rawSize ? m_rec.rawWidth : 0;
    m_height = m_rec.rawSize ? m_rec.rawHeight : 0;
    if (!tiffHeaderAt(m_file, offset))
        return;   // the older bodies: the samples start right there

    const uint64_t avail = m_file.available(offset, length);
    // The container carries its own byte order. Every offset below counts from its start, because
    // c begins at offset.
    const bool big = m_file.u8(offset) == 'M';
    const ByteStream c(m_file.data() + offset, size_t(avail), big);
    std::unique_ptr<TiffIfd> ifd0 = TiffParser::readIfdAt(c, c.u32(4));
    const uint64_t at = ifd0 ? ifd0->u(FujiIfd, 0) : 0;
    // A zero offset leaves fuji null, and the file is refused as corrupt.
    std::unique_ptr<TiffIfd> fuji = at ? TiffParser::readIfdAt(c, at) : nullptr;
    if (!fuji)
        fail(KALDRIS_CORRUPT);
    m_bigEndian = big;
    // Clamped to 32 bits before narrowing, so an oversized value cannot wrap into a small one;
    // open then refuses anything above 65535.
    m_width = uint32_t(std::min<uint64_t>(fuji->u(RawWidth, m_width), 0xFFFFFFFFu));
    m_height = uint32_t(std::min<uint64_t>(fuji->u(RawHeight, m_height), 0xFFFFFFFFu));
    m_bits = uint32_t(std::min<uint64_t>(fuji->u(BitsPerSample, 0), 64));
    // The strip counts from the container's start.
    const uint64_t strip = fuji->u(StripOffset, 0);
    m_dataOffset = offset + strip;
    // Without a byte count the strip runs to the container's end, or is empty if it starts beyond
    // it. Example: length 30,000,000 and strip 2048 give 29,997,952.
    m_dataLength = fuji->u(StripByteCount, strip < length ? length - strip : 0);
    // Integer values only, at most 4096 of them; setLevels averages them.
    if (const TiffEntry *b = fuji->get(BlackLevel); b && b->isInteger() && b->count() <= 4096)
        for (uint64_t v : b->ints())
            m_black.push_back(double(v));
    if (const TiffEntry *wb = fuji->get(WbGrbLevels); wb && wb->count() >= 3) {
        m_haveGrb = true;
        for (uint32_t i = 0; i < 3; ++i) {
            m_grb[i] = wb->f(i);
            // A level that is not positive makes the whole triple unusable.
            m_haveGrb &= m_grb[i] > 0;
        }
    }
}

void RafDecoder::placeVisibleArea(kaldris_data_t &d, const CameraEntry *cam)
{
    auto &s = d.sizes;
    const uint32_t rw = m_width, rh = m_height;
    s.rotated_width = s.rotated_layout = 0;
    // The older bodies' sensor lies at 45 degrees: the visible raw columns
    // hold rotated_width pixels of its diagonals (twice that in layout 0),
    // centred like the image size record says.
    if (m_rec.layout && !(m_rec.layoutBytes[1] & 8)) {
        // The layout is the top bit of the first layout byte, and the margins are even halves of
        // the spare rows and columns. Example: image 2880 x 1424 in raw 2944 x 1444 with layout 1
        // gives width and columns 2880, top (20 / 4) * 2 = 10, left (64 / 4) * 2 = 32, and height
        // 1444 - 20 = 1424.
        const uint32_t layout = m_rec.layoutBytes[0] >> 7;
        const uint32_t iw = m_rec.imageSize ? m_rec.imageWidth : rw, ih = m_rec.imageSize ? m_rec.imageHeight : rh;
        const uint32_t width = layout ? iw : iw / 2;
        const uint32_t columns = layout ? width : width * 2;
        const uint32_t top = ih <= rh ? (rh - ih) / 4 * 2 : 0, left = columns <= rw ? (rw - columns) / 4 * 2 : 0;
        // When the derived area does not fit the raw frame, the crop records or the camera
        // database decide instead.
        if (width && columns + left <= rw && 2 * top < rh) {
            s.rotated_width = ushort(width);
            s.rotated_layout = ushort(layout);
            s.top_margin = ushort(top);
            s.left_margin = ushort(left);
            s.width = s.iwidth = ushort(columns);
            s.height = s.iheight = ushort(rh - 2 * top);
            return;
        }
    }
    const uint32_t fileArea[4] = {m_rec.cropLeft, m_rec.cropTop, m_rec.cropWidth, m_rec.cropHeight};
    // The crop records are used only when both are present, nonzero and inside the raw frame. The
    // sums are taken in 64 bits so huge values cannot wrap past the check.
    const bool fits = m_rec.cropOrigin && m_rec.cropSize && m_rec.cropWidth && m_rec.cropHeight
                      && uint64_t(m_rec.cropLeft) + m_rec.cropWidth <= rw && uint64_t(m_rec.cropTop) + m_rec.cropHeight <= rh;
    CameraFacts::placeVisibleArea(d, cam, fits ? fileArea : nullptr);
}

void RafDecoder::placeColours(kaldris_data_t &d, const CameraEntry *cam)
{
    auto &s = d.sizes;
    auto &id = d.idata;
    id.colors = 3;
    ExifFields::copyText(id.cdesc, sizeof id.cdesc, "RGBG");
    if (s.rotated_width) {
        // Colours of the upright image the diagonals make up.
        id.filters = s.rotated_width & 1 ? 0x94949494 : 0x49494949;
        return;
    }
    // X-Trans: the file's pattern (written last position first), else the
    // database's; both start at the raw origin.
    char absolute[6][6];
    bool sixBySix = false;
    if (m_rec.xtrans) {
        sixBySix = true;
        for (int i = 0; i < 36; ++i) {
            const int v = m_rec.xtransBytes[i];
            if (v > 2)
                sixBySix = false;
            // The file lists the last position first, so byte i lands at 35 - i: byte 0 at row 5
            // column 5, byte 35 at row 0 column 0.
            absolute[(35 - i) / 6][(35 - i) % 6] = char(v);
        }
    }
    // The database pattern replaces a missing file pattern, and also one with any index above 2,
    // overwriting all 36 cells.
    if (!sixBySix && cam && cam->cfaWidth == 6 && cam->cfaHeight == 6 && cam->cfa.size() == 36) {
        sixBySix = true;
        for (int i = 0; i < 36; ++i) {
            const char c = cam->cfa[size_t(i)];
            if (c != 'R' && c != 'G' && c != 'B')
                sixBySix = false;
            absolute[i / 6][i % 6] = char(c == 'R' ? 0 : c == 'G' ? 1 : 2);
        }
    }
    if (sixBySix) {
        id.filters = 9;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                id.xtrans[r][c] = absolute[(r + s.top_margin) % 6][(c + s.left_margin) % 6];
        return;
    }
    // The Bayer bodies' files name no layout: the database's, else R G / G B
    // from the raw origin.
    const CfaPattern db = CameraFacts::databasePattern(cam);
    const CfaPattern fallback = CfaPattern::square("RGGB", "default");
    CameraFacts::placeLayout(d, {&db, &fallback});
}

void RafDecoder::setLevels(kaldris_data_t &d, const CameraEntry *cam)
{
    auto &c = d.color;
    // White is 2^bits - 1 for 8 to 16 bits, otherwise 65535; 14 bits give 16383.
    const uint32_t bits = m_bits >= 8 && m_bits <= 16 ? m_bits : 16;
    SensorLevels levels((1u << bits) - 1, "bit depth", cam);
    if (!m_black.empty()) {
        // One level a site of the pattern; bodies write them alike.
        const double mean = std::accumulate(m_black.begin(), m_black.end(), 0.0) / double(m_black.size());
        levels.offerBlack(SensorLevels::File, std::llround(std::min(mean, 1e12)));
    }
    levels.offerDatabase(cam, d.other.iso_speed);
    levels.apply(d);

    // G R G B levels of the directory, else the Fujifilm IFD's G R B.
    double g = 0, r = 0, b = 0;
    // The directory's levels need G, R and B (indices 0, 1 and 3) nonzero. The IFD's levels are
    // used only when all three were positive.
    if (m_rec.balance && m_rec.grgb[0] && m_rec.grgb[1] && m_rec.grgb[3]) {
        g = m_rec.grgb[0];
        r = m_rec.grgb[1];
        b = m_rec.grgb[3];
    } else if (m_haveGrb) {
        g = m_grb[0];
        r = m_grb[1];
        b = m_grb[2];
    }
    // Multipliers relative to green: G 302, R 502 and B 755 give 1.662, 1, 2.5 and 1. With no
    // levels, cam_mul stays untouched.
    if (g > 0) {
        c.cam_mul[0] = float(r / g);
        c.cam_mul[1] = 1;
        c.cam_mul[2] = float(b / g);
        c.cam_mul[3] = 1;
    }
}

void RafDecoder::unpack(kaldris_data_t &d, std::vector<float> &)
{
    const uint64_t limit = uint64_t(d.params.max_raw_memory_mb) << 20;
    const size_t samples = size_t(m_width) * m_height;
    if (limit && samples * 2 > limit)
        fail(KALDRIS_TOO_BIG);
    const uint64_t rowBytes = uint64_t(m_width) * 2;
    // avail covers at most the whole frame; 0 means the strip is wholly missing.
    const uint64_t avail = m_file.available(m_dataOffset, rowBytes * m_height);
    if (!avail)
        fail(KALDRIS_TRUNCATED);
    SampleFrame frame = frameOf(allocateFrame(samples * sizeof(uint16_t)));
    if (!frame)
        fail(KALDRIS_OUT_OF_MEMORY);
    const uint8_t *src = m_file.data() + m_dataOffset;
    // Rounds up: 4000 rows make 63 bands, the last holding 4000 - 3968 = 32 rows.
    const size_t bands = (m_height + bandRows - 1) / bandRows;
    std::vector<int> results(bands, KALDRIS_SUCCESS);
    parallelFor(bands, d.params.threads, [&](size_t band) {
        const uint32_t first = uint32_t(band) * bandRows, rows = std::min(bandRows, m_height - first);
        const uint64_t from = first * rowBytes;
        SampleTarget t;
        t.dst = frame.get() + size_t(first) * m_width;
        t.pitch = m_width;
        t.rowSamples = t.keepSamples = m_width;
        t.rows = t.keepRows = rows;
        // What the file holds of this band; a short file zero-fills the rest.
        const size_t len = from < avail ? size_t(std::min<uint64_t>(avail - from, rows * rowBytes)) : 0;
        // A band with no bytes passes the strip's start with length 0, not a pointer beyond the
        // file.
        results[band] = Uncompressed::decode(src + (len ? from : 0), len, t, 16, m_bigEndian);
    });
    d.decode_errors = 0;
    // A data error only flags the image. Any other code from a band fails the decode, once all
    // bands have finished.
    for (int rc : results)
        if (rc == KALDRIS_DATA_ERROR)
            d.decode_errors = 1;
        else if (rc != KALDRIS_SUCCESS)
            fail(rc);
    // The frame's ownership passes to d, which holds it in both raw_alloc and raw_image.
    d.rawdata.raw_alloc = d.rawdata.raw_image = frame.release();
}

}
