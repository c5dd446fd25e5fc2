/*
 * Decodes Pentax PEF raw files into one 16-bit mosaic plane or, for four-frame pixel-shift files,
 * one plane of four values a pixel. open gathers candidate frames from every IFD of the chain and
 * their sub-IFDs, drops the unreadable ones, finds the maker note's base and byte order, loads the
 * Huffman table when any frame needs it, and fills names, sizes, layout, levels and thumbnail. It
 * must run before unpack, which relies on the frames, selection, merge decision, filter word and
 * table that open stores. unpack decodes the selected frame in bands of rows, or decodes all four
 * frames side by side and then merges them row by row.
 */
#include "formats/PefDecoder.h"

#include "camera/CameraDatabase.h"
#include "decompress/Uncompressed.h"
#include "formats/CameraFacts.h"
#include "formats/ExifFields.h"
#include "formats/SensorLevels.h"
#include "io/FrameBuffer.h"
#include "io/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

namespace kaldris {

namespace {

// Standard TIFF tag numbers read from the IFDs; JpegIfOffset and JpegIfByteCount locate embedded
// JPEG previews.
enum Tag : uint16_t {
    ImageWidth = 256, ImageLength = 257, BitsPerSample = 258, Compression = 259, Photometric = 262,
    StripOffsets = 273, SamplesPerPixel = 277, StripByteCounts = 279, JpegIfOffset = 513,
    JpegIfByteCount = 514, DngVersion = 50706,
};

// Tags of the Pentax maker note; the preview start counts from m_noteBase, which is not always the
// file's start.
enum PentaxTag : uint16_t {
    PreviewLength = 0x0003, PreviewStart = 0x0004, BlackPoint = 0x0200, WhitePoint = 0x0201, HuffmanTable = 0x0220,
};

// A Compression value outside the TIFF codes, marking Pentax's Huffman coding; photometric 32803
// is the TIFF/EP CFA value and 1 is black-is-zero grey.
constexpr unsigned pentaxHuffman = 65535;
constexpr unsigned photometricCfa = 32803, photometricGrey = 1;

// Both codings spend at least one bit a sample; a frame claiming more
// samples than that is refused before anything is allocated.
constexpr uint64_t sampleSlack = 4096;

// The 4 R G G B values of tags 0x200 and 0x201 by colour R, G, B, G2.
constexpr int rggbColour[4] = {0, 1, 3, 2};

// Indexes the 2-bit colour codes of the filter word by (row mod 8, col mod 2): row 3, col 1 reads
// code 7, i.e. bits 14 and 15.
int filterColour(unsigned filters, unsigned row, unsigned col)
{
    return int(filters >> ((((row << 1) & 14) | (col & 1)) << 1) & 3);
}

// The values of a 4-value SHORT tag of the note, or false.
bool fourShorts(const TiffIfd *note, uint16_t tag, unsigned (&v)[4])
{
    const TiffEntry *e = note ? note->get(tag) : nullptr;
    if (!e || !e->isInteger() || e->count() < 4)
        return false;
    for (uint32_t i = 0; i < 4; ++i)
        v[i] = unsigned(std::min<uint64_t>(e->u(i), 65535));
    return true;
}

}

bool PefDecoder::recognises(const TiffTree &tree, const std::string &make)
{
    // An empty chain has no IFD0 to hold raw data, and a file with DNGVersion in IFD0 is refused
    // here even when its note is Pentax's, so this test comes before the maker-note test.
    if (tree.chain.empty() || tree.chain.front()->has(DngVersion))
        return false;
    if (tree.makerNoteKind == MakerNoteKind::Pentax)
        return true;
    // rfind at position 0 is a prefix test: "pentax k-1" matches, "xpentax" does not.
    for (const char *prefix : {"pentax", "ricoh", "asahi"})
        if (make.rfind(prefix, 0) == 0)
            return true;
    return false;
}

void PefDecoder::shiftOf(int frame, int &dy, int &dx)
{
    // Indexed with frame & 3, so any frame number maps to one of the four positions; frame 2 is
    // one row down and one column right.
    static const int shifts[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    dy = shifts[frame & 3][0];
    dx = shifts[frame & 3][1];
}

bool PefDecoder::readFrame(const TiffIfd &ifd, Frame &f) const
{
    const TiffEntry *offsets = ifd.get(StripOffsets), *counts = ifd.get(StripByteCounts);
    // Offsets and counts must pair one to one; a directory missing either, or with none, yields no
    // frame.
    if (!offsets || !counts || !offsets->count() || offsets->count() != counts->count())
        return false;
    f.ifd = &ifd;
    f.compression = unsigned(ifd.u(Compression, 1));
    const uint64_t photometric = ifd.u(Photometric, 0);
    // Bits clamp to 64 here; open later drops frames outside 8 to 16 bits.
    f.bits = uint32_t(std::min<uint64_t>(ifd.u(BitsPerSample, 0), 64));
    // CFA data, or a monochrome body's grey levels; never an 8-bit picture.
    const bool raw = photometric == photometricCfa || f.compression == pentaxHuffman
        || (photometric == photometricGrey && f.bits >= 10);
    // Directories with more than one sample a pixel are never frames.
    if (ifd.u(SamplesPerPixel, 1) != 1 || !raw)
        return false;
    // Clamped to one above the 65535 that open allows, so an oversized value is still reported as
    // corrupt instead of wrapping.
    f.width = uint32_t(std::min<uint64_t>(ifd.u(ImageWidth, 0), 0x10000));
    f.height = uint32_t(std::min<uint64_t>(ifd.u(ImageLength, 0), 0x10000));
    // The strips as one run: the cameras write one strip, or strips back to back.
    const uint32_t last = offsets->count() - 1;
    f.offset = offsets->u(0);
    const uint64_t end = offsets->u(last) + counts->u(last);
    // If the last strip does not end past the first offset, as with strips out of order, only the
    // first strip's count is used.
    f.length = end > f.offset ? end - f.offset : counts->u(0);
    // Example: 6000 by 4000 at 12 bits packs into 36,000,000 bytes; a run of 48,000,000 or more
    // means 16-bit words.
    f.words = f.bits == 16 || f.length >= uint64_t(f.width) * f.height * 2;
    return true;
}

void PefDecoder::collectFrames()
{
    m_frames.clear();
    // m_frames holds each chain IFD followed by its sub-IFDs; frame indices, shot_select and the
    // merge's shifts all follow this order.
    auto consider = [&](const TiffIfd &ifd) {
        Frame f;
        if (readFrame(ifd, f))
            m_frames.push_back(f);
    };
    for (const auto &ifd : m_tree.chain) {
        consider(*ifd);
        for (const auto &sub : ifd->subIfds)
            consider(*sub);
    }
}

void PefDecoder::open(const ByteStream &file, TiffTree tree, kaldris_data_t &d)
{
    m_file = file;
    m_tree = std::move(tree);
    m_file.setBigEndian(m_tree.bigEndian);
    if (m_tree.chain.front()->has(DngVersion))
        fail(KALDRIS_FILE_UNSUPPORTED);
    collectFrames();
    // Frames we cannot read drop out; the file fails only when none is left,
    // with the reason of the first.
    int firstError = KALDRIS_SUCCESS;
    std::vector<Frame> readable;
    for (const Frame &f : m_frames) {
        int rc = KALDRIS_SUCCESS;
        // Checked in this order, so each frame reports only its first problem.
        if ((f.compression != 1 && f.compression != pentaxHuffman) || f.bits < 8 || f.bits > 16)
            rc = KALDRIS_UNSUPPORTED_COMPRESSION;
        else if (!f.width || !f.height || f.width > 65535 || f.height > 65535)
            rc = KALDRIS_CORRUPT;
        else if (uint64_t(f.width) * f.height > uint64_t(m_file.size()) * 8 + sampleSlack)
            rc = KALDRIS_TOO_BIG;
        if (rc == KALDRIS_SUCCESS)
            readable.push_back(f);
        else if (firstError == KALDRIS_SUCCESS)
            firstError = rc;
    }
    m_frames.swap(readable);
    if (m_frames.empty())
        fail(firstError == KALDRIS_SUCCESS ? int(KALDRIS_CORRUPT) : firstError);

    // Where the note's own pointers count from, and its byte order.
    const TiffIfd *note = m_tree.makerNote.get();
    m_noteBase = 0;
    bool noteBig = m_tree.bigEndian;
    if (note && m_tree.makerNoteKind == MakerNoteKind::Pentax) {
        const uint64_t at = note->offset;
        // With the "PENTAX \0" header ten bytes before the directory, the note's pointers count
        // from that header and the byte two before the directory gives its byte order; otherwise
        // only the order is taken from there and pointers count from the file's start.
        if (at >= 10 && m_file.contains(at - 10, 10) && std::memcmp(m_file.data() + at - 10, "PENTAX \0", 8) == 0) {
            m_noteBase = at - 10;
            noteBig = m_file.u8(at - 2) == 'M';
        } else if (at >= 6 && m_file.contains(at - 6, 6)) {
            const uint8_t o = m_file.u8(at - 2);
            // Any byte other than 'M' or 'I' keeps the TIFF header's order.
            noteBig = o == 'M' ? true : o == 'I' ? false : m_tree.bigEndian;
        }
    }

    bool huffman = false;
    for (const Frame &f : m_frames)
        huffman |= f.compression == pentaxHuffman;
    m_haveTable = false;
    if (huffman) {
        // The earliest bodies' files carry no table: a coding we do not read.
        const TiffEntry *t = note ? note->get(HuffmanTable) : nullptr;
        if (!t)
            fail(KALDRIS_UNSUPPORTED_COMPRESSION);
        // The table must be byte-typed data lying wholly inside the file; it is parsed in the
        // note's byte order, which can differ from the TIFF's.
        if (TiffEntry::typeSize(t->type()) != 1 || !m_file.contains(t->dataOffset(), t->byteSize())
            || !PentaxHuffman::readTable(m_file.data() + t->dataOffset(), size_t(t->byteSize()), noteBig, m_table))
            fail(KALDRIS_CORRUPT);
        m_haveTable = true;
    }

    const bool wantMerge = d.params.processing_flags & KALDRIS_PROC_4SHOT_MERGE;
    m_merge = false;
    // One image a frame; a merge later folds the four into one.
    d.idata.raw_count = unsigned(m_frames.size());

    ExifFields::read(m_tree, d);
    ExifFields::copyText(d.idata.format, sizeof d.idata.format, "Pentax PEF");
    const CameraEntry *cam = CameraFacts::identify(d);
    // Every body of the family under one make, Ricoh-branded or not, so
    // callers that treat Pentax files alike see them all.
    if (!cam) {
        // Model is tag 272 of IFD0; only without a database match is the name taken from there,
        // prefix stripped, e.g. "PENTAX K-3" becomes "K-3".
        std::string model = ExifFields::text(m_tree.chain.front().get(), 272);
        if (model.rfind("PENTAX ", 0) == 0)
            model.erase(0, 7);
        ExifFields::copyText(d.idata.model, sizeof d.idata.model, model);
    }
    ExifFields::copyText(d.idata.make, sizeof d.idata.make, "Pentax");

    // The sizes, crop and layout of the first frame, which every merged frame shares.
    const Frame &first = m_frames.front();
    auto &s = d.sizes;
    s.raw_width = ushort(first.width);
    s.raw_height = ushort(first.height);
    uint32_t left = 0, top = 0, width = first.width, height = first.height;
    int x, y, w, h;
    if (cam && cam->cropRect(int(first.width), int(first.height), x, y, w, h)) {
        left = uint32_t(x);
        top = uint32_t(y);
        width = uint32_t(w);
        height = uint32_t(h);
    }
    // A known body without a mosaic or colour data is a monochrome one.
    const bool mono = cam && cam->cfa.empty() && cam->matrixPlanes == 0;
    s.left_margin = ushort(left);
    s.top_margin = ushort(top);
    // placeLayout reads m_frames[m_selected], so the selection is reset to the first frame before
    // laying out.
    m_selected = 0;
    placeLayout(d, cam, mono);
    // Captured from the first frame's layout before mergeable, which tests this word, and before
    // the merge branch clears d.idata.filters.
    m_filters = d.idata.filters;
    m_merge = wantMerge && !mono && mergeable();
    if (m_merge)
        d.idata.raw_count = 1;
    // shot_select is checked against the count after merging, so a merged file accepts only 0.
    if (d.params.shot_select >= d.idata.raw_count)
        fail(KALDRIS_REQUEST_FOR_NONEXISTENT_IMAGE);
    m_selected = m_merge ? 0 : d.params.shot_select;
    const Frame &sel = m_frames[m_selected];
    // Only reached without a merge, since a merge always selects frame 0.
    if (sel.width != first.width || sel.height != first.height) {
        // A frame of its own size: the whole of it, as the file gives it.
        s.raw_width = ushort(sel.width);
        s.raw_height = ushort(sel.height);
        left = top = 0;
        width = sel.width;
        height = sel.height;
        s.left_margin = s.top_margin = 0;
        // Laid out again now that m_selected names this frame, whose IFD may carry its own
        // pattern.
        placeLayout(d, cam, mono);
    }
    s.left_margin = ushort(left);
    s.top_margin = ushort(top);
    s.width = s.iwidth = ushort(width);
    s.height = s.iheight = ushort(height);
    // Two bytes a sample; the merge needs eight, four 16-bit values a pixel.
    s.raw_pitch = unsigned(s.raw_width) * 2;
    if (m_merge) {
        // The filter word stays with the decoder for the merge; the data
        // block describes four values a pixel and no mosaic.
        d.idata.filters = 0;
        d.idata.colors = 4;
        s.raw_pitch = unsigned(s.raw_width) * 8;
    }

    readLevels(d, cam);
    findThumbnail(d);

    const uint64_t pixels = uint64_t(s.raw_width) * s.raw_height;
    // A merge holds the four decoded planes plus the four-value output, 8 + 8 bytes a pixel; a
    // limit of 0 means no limit.
    const uint64_t bytes = m_merge ? pixels * 16 : pixels * 2;
    const uint64_t limit = uint64_t(d.params.max_raw_memory_mb) << 20;
    if (limit && bytes > limit)
        fail(KALDRIS_TOO_BIG);
}

void PefDecoder::placeLayout(kaldris_data_t &d, const CameraEntry *cam, bool mono) const
{
    if (mono) {
        d.idata.filters = 0;
        d.idata.colors = 1;
        ExifFields::copyText(d.idata.cdesc, sizeof d.idata.cdesc, "W");
        return;
    }
    // The file's pattern (the selected frame's IFD's, else IFD0's), the
    // database's, else R G / G B.
    CameraFacts::placeLayout(d, m_tree, m_frames[m_selected].ifd, cam, CfaPattern::square("RGGB", "default"));
}

bool PefDecoder::mergeable() const
{
    if (m_frames.size() != 4)
        return false;
    const Frame &a = m_frames.front();
    if (a.width < 2 || a.height < 2)
        return false;
    for (const Frame &f : m_frames)
        if (f.width != a.width || f.height != a.height || f.bits != a.bits)
            return false;
    // A 2x2 mosaic of four colours: then the four shifts give each pixel each colour once.
    bool seen[4] = {false, false, false, false};
    // Scanning rows 0 to 7 checks that every row repeats row 0 or row 1 of the same parity, so the
    // mosaic is 2×2; all four codes must also appear, so a pattern whose two greens share one code
    // fails.
    for (unsigned r = 0; r < 8; ++r)
        for (unsigned c = 0; c < 2; ++c) {
            const int k = filterColour(m_filters, r, c);
            if (k != filterColour(m_filters, r & 1, c))
                return false;
            seen[k] = true;
        }
    return seen[0] && seen[1] && seen[2] && seen[3];
}

void PefDecoder::readLevels(kaldris_data_t &d, const CameraEntry *cam)
{
    auto &c = d.color;
    const TiffIfd *note = m_tree.makerNote.get();
    const unsigned bits = m_frames[m_selected].bits;
    // Seeded with the bit depth's maximum, e.g. 16383 for 14 bits.
    SensorLevels levels((1u << bits) - 1, "bit depth", cam);
    unsigned v[4];
    if (fourShorts(note, BlackPoint, v)) {
        long long level[4];
        // rggbColour turns the file's R G G B order into colour indices: the second G goes to
        // index 3, B to index 2.
        for (int i = 0; i < 4; ++i)
            level[rggbColour[i]] = v[i];
        levels.offerBlack(SensorLevels::File, level);
    }
    levels.offerDatabase(cam, d.other.iso_speed);
    levels.apply(d);

    // Balance is normalised to the first green: values 2000, 1024, 1024, 1500 give R 1.953, G 1, B
    // 1.465, G2 1. A zero value leaves cam_mul as it was.
    if (fourShorts(note, WhitePoint, v) && std::all_of(v, v + 4, [](unsigned l) { return l > 0; })) {
        float mul[4];
        for (int i = 0; i < 4; ++i)
            mul[rggbColour[i]] = float(v[i]) / float(v[1]);
        std::copy(mul, mul + 4, c.cam_mul);
    }
}

void PefDecoder::findThumbnail(kaldris_data_t &d)
{
    m_thumbOffset = m_thumbLength = 0;
    auto offer = [&](uint64_t off, uint64_t len) {
        // Only a longer JPEG that isJpegAt accepts replaces the current choice, so the largest one
        // wins whatever the order offered.
        if (len > m_thumbLength && isJpegAt(m_file, off, len)) {
            m_thumbOffset = off;
            m_thumbLength = len;
        }
    };
    // The largest JPEG: the maker note's preview, else those of the IFDs.
    if (const TiffIfd *note = m_tree.makerNote.get(); note && note->has(PreviewStart) && note->has(PreviewLength))
        offer(m_noteBase + note->u(PreviewStart, 0), note->u(PreviewLength, 0));
    for (const auto &ifd : m_tree.chain) {
        if (ifd->has(JpegIfOffset))
            offer(ifd->u(JpegIfOffset, 0), ifd->u(JpegIfByteCount, 0));
        // Compression 6 is old-style JPEG; only its first strip is offered.
        if (ifd->u(Compression, 0) == 6 && ifd->has(StripOffsets))
            offer(ifd->u(StripOffsets, 0), ifd->u(StripByteCounts, 0));
    }
    if (m_thumbLength) {
        d.thumbnail.tformat = KALDRIS_THUMBNAIL_JPEG;
        // The length clamps to 32 bits; the offset stays in m_thumbOffset.
        d.thumbnail.tlength = unsigned(std::min<uint64_t>(m_thumbLength, 0xFFFFFFFFu));
    }
}

void PefDecoder::decodeFrame(const Frame &f, uint16_t *dst, bool parallel, int threads,
                             std::atomic<unsigned> &errors) const
{
    // avail covers only what the file holds and src is clamped to its end, so a frame cut short by
    // the file's end reaches the decoders as the shorter run.
    const uint64_t avail = m_file.available(f.offset, f.length);
    const uint8_t *src = m_file.data() + std::min<uint64_t>(f.offset, m_file.size());
    if (f.compression == pentaxHuffman) {
        // A short decode counts a single error however many rows it lacks.
        if (PentaxHuffman::decode(src, size_t(avail), m_table, int(f.bits), dst, f.width, f.width, f.height) < f.height)
            errors.fetch_add(1);
        return;
    }
    // Uncompressed: bands of rows, each from its own place in the data.
    const uint32_t bits = f.words ? 16 : f.bits;
    const uint64_t rowBytes = Uncompressed::rowBytes(f.width, bits);
    constexpr uint32_t bandRows = 128;
    // E.g. 4000 rows make 32 bands, the last holding 32 rows from row 3968.
    const size_t bands = (f.height + bandRows - 1) / bandRows;
    auto band = [&](size_t b) {
        const uint32_t y0 = uint32_t(b) * bandRows, rows = std::min(bandRows, f.height - y0);
        // Band b starts y0 × rowBytes into the data; rowBytes is 64-bit, so the product is
        // computed in 64 bits.
        const uint64_t at = y0 * rowBytes;
        SampleTarget t;
        t.dst = dst + size_t(y0) * f.width;
        t.pitch = f.width;
        t.rowSamples = t.keepSamples = f.width;
        t.rows = t.keepRows = rows;
        // A band starting past the available data gets zero bytes; a partly covered band gets what
        // remains.
        const uint64_t len = at < avail ? std::min<uint64_t>(avail - at, rowBytes * rows) : 0;
        if (Uncompressed::decode(src + std::min(at, avail), size_t(len), t, bits, m_file.bigEndian()) != KALDRIS_SUCCESS)
            errors.fetch_add(1);
    };
    if (parallel)
        parallelFor(bands, threads, band);
    else
        for (size_t b = 0; b < bands; ++b)
            band(b);
}

void PefDecoder::merge(const uint16_t *const frames[4], uint16_t *out, const kaldris_data_t &d) const
{
    const uint32_t w = m_frames.front().width, h = m_frames.front().height;
    const unsigned top = d.sizes.top_margin, left = d.sizes.left_margin;
    // Each output row reads only the decoded planes, so rows run in parallel.
    parallelFor(h, d.params.threads, [&](size_t r) {
        const uint16_t *src[4];
        int colour[4][2];
        int dx[4];
        for (int k = 0; k < 4; ++k) {
            int dy;
            shiftOf(k, dy, dx[k]);
            uint32_t rr = uint32_t(r) + uint32_t(dy);
            // On the last row a downward shift would leave the frame; the row two up has the same
            // filter parity.
            if (rr >= h)
                rr -= 2;
            src[k] = frames[k] + size_t(rr) * w;
            for (unsigned p = 0; p < 2; ++p)
                colour[k][p] = filterColour(m_filters, rr - top, p - left);
        }
        uint16_t *o = out + size_t(r) * w * 4;
        // Frame k's sample at source column cc fills the output slot of its own colour at pixel c.
        auto put = [&](uint32_t c, int k, uint32_t cc) { o[c * 4 + unsigned(colour[k][cc & 1])] = src[k][cc]; };
        for (uint32_t c = 0; c + 1 < w; ++c)
            for (int k = 0; k < 4; ++k)
                put(c, k, c + uint32_t(dx[k]));
        // At the last column a rightward shift would leave the frame, so column w-2, of the same
        // colour, is used instead.
        for (int k = 0; k < 4; ++k)
            put(w - 1, k, dx[k] ? w - 2 : w - 1);
    });
}

void PefDecoder::unpack(kaldris_data_t &d, std::vector<float> &)
{
    const uint64_t limit = uint64_t(d.params.max_raw_memory_mb) << 20;
    const Frame &sel = m_frames[m_selected];
    const size_t pixels = size_t(sel.width) * sel.height;
    // Checked again here with the same sizes as in open.
    if (limit && (m_merge ? pixels * 16 : pixels * 2) > limit)
        fail(KALDRIS_TOO_BIG);
    std::atomic<unsigned> errors{0};
    d.decode_errors = 0;
    if (!m_merge) {
        auto *out = static_cast<uint16_t *>(allocateFrame(pixels * sizeof(uint16_t)));
        if (!out)
            fail(KALDRIS_OUT_OF_MEMORY);
        // One frame: its bands are spread over the threads.
        decodeFrame(sel, out, true, d.params.threads, errors);
        d.rawdata.raw_alloc = d.rawdata.raw_image = out;
        d.decode_errors = errors.load();
        return;
    }
    SampleFrame planes = frameOf(allocateFrame(pixels * 4 * sizeof(uint16_t)));
    auto *out = static_cast<uint16_t *>(allocateFrame(pixels * 4 * sizeof(uint16_t)));
    if (!planes || !out) {
        std::free(out);
        fail(KALDRIS_OUT_OF_MEMORY);
    }
    const uint16_t *frames[4];
    for (int k = 0; k < 4; ++k)
        frames[k] = planes.get() + pixels * size_t(k);
    // In a merge the four frames are decoded side by side, each decoding its bands on one thread.
    parallelFor(4, d.params.threads,
                [&](size_t k) { decodeFrame(m_frames[k], planes.get() + pixels * k, false, 1, errors); });
    merge(frames, out, d);
    d.rawdata.raw_alloc = out;
    // The merged output is exposed as four values a pixel, matching the filters 0 and colors 4 set
    // in open.
    d.rawdata.color4_image = reinterpret_cast<ushort(*)[4]>(out);
    d.decode_errors = errors.load();
}

}
