/*
 * Decodes Sony SRF raw files of the bodies in SrfDecoder::models. open() reads the size, deciphers
 * a header with the file key to get the data key, fills names, sizes, layout and levels, and
 * checks the frame against memory and the bytes present; unpack() then reads m_width, m_height,
 * m_offset and m_dataKey, which open() sets, so open() must come first. Samples are 16-bit
 * big-endian words deciphered row by row with one key stream and capped at 16383.
 */
#include "formats/SrfDecoder.h"

#include "camera/CameraDatabase.h"
#include "formats/CameraFacts.h"
#include "formats/SensorLevels.h"
#include "formats/ExifFields.h"
#include "formats/SonyKeyStream.h"
#include "io/FrameBuffer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace kaldris {

namespace {

enum Tag : uint16_t { ImageWidth = 256, ImageLength = 257, Make = 271, Model = 272, DngVersion = 50706 };

// Fixed byte offsets shared by every supported body.
constexpr uint64_t keySlotAt = 200896, headAt = 164600;
constexpr unsigned headBytes = 40, maxValue = 16383;

// By the order of SrfDecoder::models.
struct Body {
    uint64_t dataAt;
    // The visible area when the database has none: left, width.
    uint32_t left, width;
};

// One entry per model in the same order; the static_assert checks only that the counts match, so
// order has to be kept by hand. A width of 0 gives no fallback area.
constexpr Body bodies[] = {
    {862144, 0, 0},        // DSC-F828
    {787392, 59, 3109},    // DSC-V3
};
static_assert(std::size(bodies) == std::size(SrfDecoder::models));

const Body *bodyOf(const TiffTree &tree)
{
    // Exact match of IFD0's Model against the model list.
    const std::string model = ExifFields::text(tree.chain.front().get(), Model);
    for (size_t i = 0; i < std::size(bodies); ++i)
        if (model == SrfDecoder::models[i])
            return &bodies[i];
    return nullptr;
}

}

bool SrfDecoder::recognises(const TiffTree &tree)
{
    const TiffIfd &ifd0 = *tree.chain.front();
    if (ifd0.has(DngVersion))
        return false;
    std::string make = ExifFields::text(&ifd0, Make);
    for (char &c : make)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Make must start with "sony" in any case and the model must be listed.
    return make.rfind("sony", 0) == 0 && bodyOf(tree);
}

void SrfDecoder::open(const ByteStream &file, TiffTree tree, kaldris_data_t &d)
{
    m_file = file;
    // The byte order is set before any multi-byte read such as u32.
    m_file.setBigEndian(tree.bigEndian);
    m_tree = std::move(tree);
    const Body *body = bodyOf(m_tree);
    if (!body)
        fail(KALDRIS_SONY_UNSUPPORTED);
    const TiffIfd &ifd0 = *m_tree.chain.front();
    const uint64_t w = ifd0.u(ImageWidth, 0), h = ifd0.u(ImageLength, 0);
    // The 65535 bound keeps both sizes within the ushort raw_width and raw_height.
    if (!w || !h || w > 65535 || h > 65535)
        fail(KALDRIS_CORRUPT);
    m_width = uint32_t(w);
    m_height = uint32_t(h);
    m_offset = body->dataAt;

    // The data key, deciphered from the file key.
    if (!m_file.contains(keySlotAt, 1))
        fail(KALDRIS_TRUNCATED);
    // The byte at the slot selects the key's offset in 4-byte steps: a byte of 3 puts the key at
    // keySlotAt + 12.
    const uint64_t keyAt = keySlotAt + uint64_t(m_file.data()[keySlotAt]) * 4;
    if (!m_file.contains(keyAt, 4) || !m_file.contains(headAt, headBytes))
        fail(KALDRIS_TRUNCATED);
    uint8_t head[headBytes];
    std::memcpy(head, m_file.data() + headAt, headBytes);
    // Deciphers the copied header in place as 10 four-byte words; the file's bytes stay untouched.
    SonyKeyStream(m_file.u32(keyAt)).apply(head, headBytes / 4);
    // The data key is read little-endian from bytes 22 to 25 of the deciphered header.
    m_dataKey = uint32_t(head[22]) | uint32_t(head[23]) << 8 | uint32_t(head[24]) << 16 | uint32_t(head[25]) << 24;
    if (!m_file.contains(m_offset, 2))
        fail(KALDRIS_TRUNCATED);

    d.idata.raw_count = 1;
    // The file holds one image, so any shot_select above 0 fails after raw_count is set.
    if (d.params.shot_select > 0)
        fail(KALDRIS_REQUEST_FOR_NONEXISTENT_IMAGE);
    ExifFields::read(m_tree, d);
    ExifFields::copyText(d.idata.format, sizeof d.idata.format, "Sony SRF");
    // An identity curve: samples need no linearising.
    for (int i = 0; i < 0x10000; ++i)
        d.color.curve[i] = ushort(i);

    const CameraEntry *cam = CameraFacts::identify(d);
    readSizes(d, cam, body->left, body->width);
    readLevels(d, cam);

    const uint64_t limit = uint64_t(d.params.max_raw_memory_mb) << 20;
    const uint64_t frame = uint64_t(m_width) * m_height * 2;
    if (limit && frame > limit)
        fail(KALDRIS_TOO_BIG);
    // Two bytes a sample: a frame the file's bytes cannot nearly fill is not
    // allocated (a cut file still opens).
    if (frame > m_file.available(m_offset, frame) * 16 + (uint64_t(16) << 20))
        fail(KALDRIS_TOO_BIG);
}

void SrfDecoder::readSizes(kaldris_data_t &d, const CameraEntry *cam, uint32_t left, uint32_t width)
{
    auto &s = d.sizes;
    s.raw_width = ushort(m_width);
    s.raw_height = ushort(m_height);
    s.raw_pitch = m_width * 2;
    int cx, cy, cw, ch;
    const bool dbCrop = cam && cam->cropRect(int(m_width), int(m_height), cx, cy, cw, ch);
    const uint32_t area[4] = {left, 0, width, m_height};
    // The body's own area serves only when the database has no crop and the area lies inside the
    // raw width; the F828's width of 0 passes null.
    CameraFacts::placeVisibleArea(d, cam, !dbCrop && width && left + width <= m_width ? area : nullptr);

    // The database's pattern from the raw origin (the F828's fourth colour,
    // listed as yellow, is colour 3), else R G / G B from the visible origin.
    const CfaPattern db = CameraFacts::databasePattern(cam);
    const CfaPattern fallback = CfaPattern::square("RGGB", "default", true);
    CameraFacts::placeLayout(d, {&db, &fallback});
}

void SrfDecoder::readLevels(kaldris_data_t &d, const CameraEntry *cam)
{
    // Only the database offers levels here; without a match black is none and white 16383.
    SensorLevels levels(maxValue, "bit depth", cam);
    levels.offerDatabase(cam, d.other.iso_speed);
    levels.apply(d);
    // Zeroing cam_mul leaves no white balance from the file.
    for (int i = 0; i < 4; ++i)
        d.color.cam_mul[i] = 0;
}

void SrfDecoder::unpack(kaldris_data_t &d, std::vector<float> &)
{
    const size_t samples = size_t(m_width) * m_height;
    SampleFrame out = allocateSamples(samples, d.params.max_raw_memory_mb);
    d.decode_errors = 0;

    // The stream runs through the rows in order; rows the file does not
    // hold whole read 0.
    const size_t rowBytes = size_t(m_width) * 2;
    const uint64_t avail = m_file.available(m_offset, uint64_t(rowBytes) * m_height);
    // Only whole rows count: a width of 3280 gives 6560-byte rows, and 65600 bytes present give 10
    // rows.
    const uint32_t rows = uint32_t(std::min<uint64_t>(m_height, avail / rowBytes));
    const uint8_t *src = m_file.data() + m_offset;
    // The key stream keeps its state from row to row, so rows must be deciphered in order and with
    // no row skipped.
    SonyKeyStream stream(m_dataKey);
    unsigned outside = 0;
    for (uint32_t y = 0; y < rows; ++y) {
        uint16_t *row = out.get() + size_t(y) * m_width;
        uint8_t *bytes = reinterpret_cast<uint8_t *>(row);
        std::memcpy(bytes, src + y * rowBytes, rowBytes);
        // Each word is 4 bytes, two samples, hence m_width / 2 words.
        stream.apply(bytes, m_width / 2);
        for (uint32_t x = 0; x < m_width; ++x) {
            // Bytes 2x and 2x+1 are read before row[x], which occupies those same bytes, is
            // written, so the conversion runs in place.
            const unsigned v = unsigned(bytes[2 * x]) << 8 | bytes[2 * x + 1];
            // Each sample above 16383 counts as a decode error and is clamped.
            outside += v > maxValue;
            row[x] = uint16_t(std::min(v, maxValue));
        }
    }
    if (rows < m_height) {
        std::fill(out.get() + size_t(rows) * m_width, out.get() + samples, uint16_t(0));
        // Missing rows read 0 and add a single error.
        ++d.decode_errors;
    }
    d.decode_errors += outside;
    d.rawdata.raw_alloc = d.rawdata.raw_image = out.release();
}

}
