/*
 * Implements the public Kaldris interface over a KaldrisPrivate that holds the input bytes
 * (d->file), the decoder chosen for them, any float samples and the rendered image. open_file and
 * open_buffer load d->file, then openCommon lets FormatChooser pick a decoder and fill imgdata.
 * unpack decodes into a frame buffer, turning float data into integers at scale 1. dcraw_process
 * renders that buffer into d->rendered. progress_flags enforce the order open, then unpack, then
 * dcraw_process, and each step runs inside guarded, whose int result becomes the call's code.
 * recycle and resetData return the object to the no-file state while keeping the caller's params.
 */
#include "Kaldris.h"
#include "KaldrisPrivate.h"

#include "camera/CameraDatabase.h"
#include "camera/UnreadBodies.h"
#include "formats/DngOpcodes.h"
#include "formats/FormatChooser.h"
#include "formats/SrfDecoder.h"
#include "io/FrameBuffer.h"
#include "io/ParallelFor.h"
#include "process/WhiteBalance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using kaldris::guarded;

namespace {

void setDefaultParams(kaldris_output_params_t &p)
{
    // The whole block is zeroed first, so every option not named below starts at 0: threads 0
    // (caller decides), max_raw_memory_mb 0 (no limit), use_camera_wb off.
    std::memset(&p, 0, sizeof p);
    p.processing_flags = KALDRIS_PROC_DNG_ENHANCED;
    p.use_fast_unpacker = 1;
    p.output_color = 1;
    p.gamm[0] = 0.45;
    p.gamm[1] = 4.5;
    p.auto_bright_thr = 0.01f;
    p.user_black = -1;
    for (int &c : p.user_cblack)
        c = -1000001;
    p.user_sat = -1;
}

// The data block of no file: everything zero but the identity curve; the
// options are kept.
void resetData(kaldris_data_t &d)
{
    // The memset wipes params too, so they are saved and put back; this is what lets options set
    // before open_file survive recycle and a failed open.
    kaldris_output_params_t keep = d.params;
    std::memset(&d, 0, sizeof d);
    d.params = keep;
    // Identity curve, curve[i] = i, so values of a file without a LinearizationTable pass through
    // unchanged.
    for (int i = 0; i < 0x10000; ++i)
        d.color.curve[i] = ushort(i);
}

}

// Order matters: defaults go into the zeroed block, then resetData keeps those params while
// building the identity curve. The flags argument is ignored.
Kaldris::Kaldris(unsigned) : d(new KaldrisPrivate)
{
    std::memset(&imgdata, 0, sizeof imgdata);
    setDefaultParams(imgdata.params);
    resetData(imgdata);
}

Kaldris::~Kaldris()
{
    // recycle runs while d still exists, because it uses d->floats, d->decoder and d->file.
    recycle();
    delete d;
}

int Kaldris::get_decoder_info(kaldris_decoder_info_t *info) const
{
    if (!info)
        return KALDRIS_UNSPECIFIED_ERROR;
    // With no decoder (before open, or after a failed one) the name is "none" and the flags are 0.
    // info is still filled, but the call returns KALDRIS_OUT_OF_ORDER_CALL.
    info->decoder_name = d->decoder ? d->decoder->name() : "none";
    info->decoder_flags = d->decoder ? d->decoder->infoFlags() : 0u;
    return d->decoder ? KALDRIS_SUCCESS : KALDRIS_OUT_OF_ORDER_CALL;
}

// The base class never reports Phase One compression.
int Kaldris::is_phaseone_compressed() const { return 0; }

// progress_flags is assigned OPENED alone, clearing every other bit. Any failure drops the decoder
// and the file and resets imgdata, so a later unpack sees no decoder and returns
// KALDRIS_OUT_OF_ORDER_CALL.
static int openCommon(kaldris_data_t &img, KaldrisPrivate *d)
{
    int rc = guarded([&] {
        d->decoder = kaldris::FormatChooser::open(kaldris::ByteStream(d->file.data(), d->file.size()), img);
        kaldris::WhiteBalance::fillDaylight(img);
        img.progress_flags = KALDRIS_STATE_OPENED;
        return int(KALDRIS_SUCCESS);
    });
    if (rc != KALDRIS_SUCCESS) {
        d->decoder.reset();
        d->file.close();
        resetData(img);
    }
    return rc;
}

int Kaldris::open_file(const char *path, int64_t)
{
    // The previous file's buffers are released before the new one is mapped, so they are gone even
    // if this open fails. max_buffered is ignored.
    recycle();
    int rc = guarded([&] { return d->file.mapFile(path); });
    if (rc != KALDRIS_SUCCESS)
        return rc;
    return openCommon(imgdata, d);
}

int Kaldris::open_buffer(const void *data, size_t size)
{
    recycle();
    // Differs from open_file only in how d->file gets its bytes.
    int rc = guarded([&] { return d->file.copyBuffer(data, size); });
    if (rc != KALDRIS_SUCCESS)
        return rc;
    return openCommon(imgdata, d);
}

// Float samples to integers at `scale`: rounded, clamped to 0..65535, NaN 0.
static void floatsToInt(const std::vector<float> &src, ushort *dst, double scale, int threads)
{
    // Work is cut into bands of 1 << 20 samples, (n + band - 1) / band of them: n = 2,500,000
    // gives 3 bands, the last ending at n through min. The bands share nothing, so parallelFor may
    // run them at once.
    const size_t n = src.size(), band = 1 << 20;
    kaldris::parallelFor((n + band - 1) / band, threads, [&](size_t b) {
        const size_t end = std::min(n, (b + 1) * band);
        const float s = float(scale);
        for (size_t i = b * band; i < end; ++i) {
            float v = src[i] * s;
            // NaN fails v > 0 and gives 0, as negatives do; 65535 and above give 65535; the rest
            // round by +0.5, so 1.4 gives 1 and 1.5 gives 2.
            dst[i] = v > 0 ? (v < 65535.0f ? ushort(v + 0.5f) : ushort(65535)) : ushort(0);
        }
    });
}

static double floatMaximum(const std::vector<float> &src)
{
    // Starting at 0 and skipping non-finite values means infinities and NaN never count, and an
    // empty or all-negative buffer gives 0.
    float m = 0;
    for (float v : src)
        if (v > m && std::isfinite(v))
            m = v;
    return m;
}

int Kaldris::unpack()
{
    if (!d->decoder || !(imgdata.progress_flags & KALDRIS_STATE_OPENED))
        return KALDRIS_OUT_OF_ORDER_CALL;
    // Everything from an earlier unpack goes first: rendered image, raw frame, floats, UNPACKED
    // bit. rawdata is zeroed after the release so no pointer to the freed frame remains.
    free_image();
    kaldris::releaseFrame(imgdata.rawdata.raw_alloc);
    std::vector<float>().swap(d->floats);
    imgdata.rawdata = kaldris_rawdata_t{};
    imgdata.decode_errors = 0;
    imgdata.progress_flags &= ~unsigned(KALDRIS_STATE_UNPACKED);
    int rc = guarded([&] {
        d->decoder->unpack(imgdata, d->floats);
        // For float files the decoder must leave raw_alloc large enough for floats.size() ushorts,
        // which floatsToInt fills at scale 1. fnorm 0 records that no scaling was applied. The
        // floats are kept so convertFloatToInt can redo the conversion.
        if (d->decoder->floatingPoint()) {
            double m = floatMaximum(d->floats);
            floatsToInt(d->floats, static_cast<ushort *>(imgdata.rawdata.raw_alloc), 1.0, imgdata.params.threads);
            d->decoder->applyLevels(imgdata, 1.0, m);
            imgdata.color.fnorm = 0;
        }
        return int(KALDRIS_SUCCESS);
    });
    // A failed decode drops its partial buffers but leaves OPENED set, so unpack may be called
    // again.
    if (rc != KALDRIS_SUCCESS) {
        kaldris::releaseFrame(imgdata.rawdata.raw_alloc);
        std::vector<float>().swap(d->floats);
        imgdata.rawdata = kaldris_rawdata_t{};
        return rc;
    }
    imgdata.progress_flags |= KALDRIS_STATE_UNPACKED;
    d->file.releasePages();
    return KALDRIS_SUCCESS;
}

int Kaldris::unpack_thumb()
{
    if (!d->decoder)
        return KALDRIS_OUT_OF_ORDER_CALL;
    // A zero thumbLength returns KALDRIS_NO_THUMBNAIL before anything is allocated.
    if (!d->decoder->thumbLength())
        return KALDRIS_NO_THUMBNAIL;
    return guarded([&] {
        uint64_t off = d->decoder->thumbOffset(), len = d->decoder->thumbLength();
        // Checking off first means size - off cannot wrap. With size 100, off 90 and len 20, 20 >
        // 10 gives KALDRIS_TRUNCATED.
        if (off > d->file.size() || len > d->file.size() - off)
            return int(KALDRIS_TRUNCATED);
        char *p = static_cast<char *>(std::malloc(size_t(len)));
        if (!p)
            return int(KALDRIS_OUT_OF_MEMORY);
        std::memcpy(p, d->file.data() + off, size_t(len));
        // The old thumbnail is freed only after the new copy exists, so a failure keeps the
        // previous one. twidth and theight are not touched.
        std::free(imgdata.thumbnail.thumb);
        imgdata.thumbnail.thumb = p;
        imgdata.thumbnail.tlength = unsigned(len);
        imgdata.thumbnail.tformat = KALDRIS_THUMBNAIL_JPEG;
        return int(KALDRIS_SUCCESS);
    });
}

void Kaldris::recycle()
{
    // resetData must come last: it nulls raw_alloc and thumb, which have to be released before
    // that.
    free_image();
    kaldris::releaseFrame(imgdata.rawdata.raw_alloc);
    std::free(imgdata.thumbnail.thumb);
    std::vector<float>().swap(d->floats);
    d->decoder.reset();
    d->file.close();
    resetData(imgdata);
}

int Kaldris::is_jpeg_thumb() const
{
    // A thumbnail counts only when it is JPEG and its length is nonzero.
    return imgdata.thumbnail.tformat == KALDRIS_THUMBNAIL_JPEG && imgdata.thumbnail.tlength > 0;
}

int Kaldris::is_floating_point() const { return d->decoder && d->decoder->floatingPoint() ? 1 : 0; }

void Kaldris::convertFloatToInt(float dmin, float dmax, float target)
{
    // The floats are dropped at the end, so only the first call after an unpack converts anything;
    // later calls return here.
    if (d->floats.empty() || !imgdata.rawdata.raw_alloc)
        return;
    guarded([&] {
        const double m = floatMaximum(d->floats);
        double scale = 1.0;
        imgdata.color.fnorm = 0;
        // Rescaling happens only when the maximum lies outside [dmin, dmax]. With m = 1.0, dmin =
        // 4096, dmax = 65535 and target = 16383, scale and fnorm become 16383, and a sample of 0.5
        // becomes 8192. A maximum inside the range keeps scale 1 and fnorm 0.
        if (m > 0 && target > 0 && (m < dmin || m > dmax)) {
            scale = target / m;
            imgdata.color.fnorm = float(scale);
        }
        floatsToInt(d->floats, static_cast<ushort *>(imgdata.rawdata.raw_alloc), scale, imgdata.params.threads);
        d->decoder->applyLevels(imgdata, scale, m);
        return int(KALDRIS_SUCCESS);
    });
    // The integers are the image from here on; the floats would double what
    // the image holds for as long as it is shown.
    std::vector<float>().swap(d->floats);
    // The pointer would dangle once the floats are freed.
    imgdata.rawdata.float_image = nullptr;
}

// Each of these three queries gives 0 when no decoder is open.
int Kaldris::is_sraw() const { return d->decoder && d->decoder->isSraw() ? 1 : 0; }
int Kaldris::sraw_midpoint() const { return d->decoder ? d->decoder->srawMidpoint() : 0; }
int Kaldris::is_coolscan_nef() const { return d->decoder && d->decoder->isCoolscan() ? 1 : 0; }

int Kaldris::fcol(int row, int col) const
{
    const unsigned f = imgdata.idata.filters;
    if (f == 9)
        return imgdata.idata.xtrans[((row % 6) + 6) % 6][((col % 6) + 6) % 6] & 3;
    // 0 (no pattern) and any value below 1000 other than 9 read as colour 0.
    if (f < 1000)
        return 0;
    // The site index is (row mod 8) x 2 + (col & 1), 0..15, with two bits per site. Row 1, col 1
    // gives index 3, bits 6-7. Row -1 becomes unsigned, and its (<< 1) & 14 is 14, the same as row
    // 7.
    return int(f >> (((((unsigned)row << 1) & 14) | ((unsigned)col & 1)) << 1) & 3);
}

// COLOR is the same lookup as fcol.
int Kaldris::COLOR(int row, int col) const { return fcol(row, col); }

int Kaldris::adjust_bl()
{
    if (!(imgdata.progress_flags & KALDRIS_STATE_OPENED))
        return KALDRIS_OUT_OF_ORDER_CALL;
    // The renderer reads user_black / user_cblack itself; only absurd values
    // are turned back into "unset" here.
    kaldris_output_params_t &p = imgdata.params;
    // Only too-large values are reset. A user_cblack below -1000001 or above 65535 returns to the
    // unset marker -1000001.
    if (p.user_black > 65535)
        p.user_black = -1;
    for (int &c : p.user_cblack)
        if (c > 65535 || c < -1000001)
            c = -1000001;
    return KALDRIS_SUCCESS;
}

int Kaldris::adjust_sizes_info_only()
{
    if (!(imgdata.progress_flags & KALDRIS_STATE_OPENED))
        return KALDRIS_OUT_OF_ORDER_CALL;
    // The interpolated size is simply the visible size; nothing is halved.
    imgdata.sizes.iheight = imgdata.sizes.height;
    imgdata.sizes.iwidth = imgdata.sizes.width;
    return KALDRIS_SUCCESS;
}

int Kaldris::phase_one_subtract_black(ushort *src, ushort *dest)
{
    // Not a Phase One file: a plain copy with the file's (or the user's) black
    // taken off, so a caller that takes this path still gets sane data.
    if (!src || !dest || !imgdata.rawdata.raw_image)
        return KALDRIS_OUT_OF_ORDER_CALL;
    const auto &s = imgdata.sizes;
    const auto &c = imgdata.color;
    const auto &p = imgdata.params;
    // A user black counts when it is 0 or more. A user_cblack counts only above -1000000, so the
    // unset -1000001 falls back to the file's per-colour value.
    const int black = p.user_black >= 0 ? p.user_black : int(c.black);
    int perColour[4];
    for (int i = 0; i < 4; ++i)
        perColour[i] = black + (p.user_cblack[i] > -1000000 ? p.user_cblack[i] : int(c.cblack[i]));
    const unsigned ph = c.cblack[4], pw = c.cblack[5];
    // raw_pitch is in bytes, while src and dest are indexed in ushorts.
    const size_t pitch = s.raw_pitch / 2;
    for (int row = 0; row < s.raw_height; ++row) {
        for (int col = 0; col < s.raw_width; ++col) {
            // The colour uses visible coordinates, so margin rows and columns rely on fcol's
            // wrapping of negative values.
            int level = perColour[fcol(row - s.top_margin, col - s.left_margin)];
            // The pattern applies only when both of its sizes are nonzero and ph x pw <= 4098, so
            // 6 + index stays inside cblack[4104]. For ph = pw = 2 the entry is cblack[6 + (row %
            // 2) x 2 + col % 2], in raw coordinates.
            if (ph && pw && size_t(ph) * pw <= 4098)
                level += int(c.cblack[6 + (row % ph) * pw + col % pw]);
            int v = int(src[row * pitch + col]) - level;
            // Levels above the sample clamp to 0.
            dest[row * pitch + col] = ushort(v > 0 ? v : 0);
        }
    }
    return KALDRIS_SUCCESS;
}

// Always reports KALDRIS_NOT_IMPLEMENTED in the base class.
int Kaldris::phase_one_correct() { return KALDRIS_NOT_IMPLEMENTED; }

int Kaldris::dcraw_process()
{
    if (!(imgdata.progress_flags & KALDRIS_STATE_UNPACKED))
        return KALDRIS_OUT_OF_ORDER_CALL;
    return guarded([&] {
        free_image();
        kaldris::LinearStep step;
        // step stays empty unless the decoder has render opcodes. The lambda captures this and
        // runs the opcodes on the rendered buffer when renderImage calls it.
        if (d->decoder && d->decoder->hasRenderOpcodes(imgdata))
            step = [this](uint16_t *rgb, int w, int h, int colours) {
                d->decoder->applyRenderOpcodes(imgdata, rgb, w, h, colours);
            };
        int rc = kaldris::renderImage(imgdata, d->rendered, step);
        // free_image already cleared PROCESSED, so a failed render leaves the bit off and the
        // rendered image empty.
        if (rc != KALDRIS_SUCCESS) {
            d->rendered = kaldris::RenderedImage{};
            return rc;
        }
        d->hasRendered = true;
        imgdata.progress_flags |= KALDRIS_STATE_PROCESSED;
        return int(KALDRIS_SUCCESS);
    });
}

void Kaldris::free_image()
{
    d->rendered = kaldris::RenderedImage{};
    d->hasRendered = false;
    d->handedOut = nullptr;
    imgdata.progress_flags &= ~unsigned(KALDRIS_STATE_PROCESSED);
}

const char *Kaldris::strerror(int code)
{
    // Any code not listed falls to "Unknown error code".
    switch (code) {
    case KALDRIS_SUCCESS: return "No error";
    case KALDRIS_UNSPECIFIED_ERROR: return "Unspecified error";
    case KALDRIS_FILE_UNSUPPORTED: return "Unsupported file format or not a raw file";
    case KALDRIS_REQUEST_FOR_NONEXISTENT_IMAGE: return "Request for nonexisting image number";
    case KALDRIS_OUT_OF_ORDER_CALL: return "Out of order call of decoding function";
    case KALDRIS_NO_THUMBNAIL: return "No thumbnail in file";
    case KALDRIS_UNSUPPORTED_THUMBNAIL: return "Unsupported thumbnail format";
    case KALDRIS_INPUT_CLOSED: return "No input stream, or input stream closed";
    case KALDRIS_NOT_IMPLEMENTED: return "Function not implemented";
    case KALDRIS_IO_ERROR: return "Cannot read the file";
    case KALDRIS_TRUNCATED: return "File is truncated";
    case KALDRIS_CORRUPT: return "Corrupt file structure";
    case KALDRIS_UNSUPPORTED_CFA: return "Unsupported colour filter layout";
    case KALDRIS_UNSUPPORTED_COMPRESSION: return "Unsupported compression or sample format";
    case KALDRIS_TOO_BIG: return "Raw data larger than the memory limit or than the file holds";
    case KALDRIS_OUT_OF_MEMORY: return "Not enough memory";
    case KALDRIS_DATA_ERROR: return "Corrupt image data";
    case KALDRIS_NOT_PROCESSED: return "Image not processed";
    case KALDRIS_CANON_CR3_UNSUPPORTED: return "Canon CR3 files are not supported";
    case KALDRIS_CANON_CRW_UNSUPPORTED: return "Canon CRW files are not supported";
    case KALDRIS_NIKON_UNSUPPORTED: return "Nikon raw data of this kind (High Efficiency HE/HE*) are not supported";
    case KALDRIS_PENTAX_UNSUPPORTED: return "Pentax PEF files are not supported yet";
    case KALDRIS_SONY_UNSUPPORTED: return "Sony SR2 (DSC-R1) files are not supported yet";
    case KALDRIS_SAMSUNG_UNSUPPORTED: return "Samsung SRW files are not supported yet";
    case KALDRIS_PANASONIC_UNSUPPORTED: return "This Panasonic RW2 or Leica RWL raw format is not supported yet";
    case KALDRIS_OLYMPUS_UNSUPPORTED: return "Olympus files other than ORF are not supported yet";
    case KALDRIS_FUJIFILM_UNSUPPORTED: return "Compressed Fujifilm RAF files are not supported yet";
    case KALDRIS_PHASEONE_UNSUPPORTED: return "Phase One IIQ files are not supported";
    case KALDRIS_HASSELBLAD_UNSUPPORTED: return "Hasselblad 3FR and FFF files are not supported";
    case KALDRIS_LEAF_UNSUPPORTED: return "Leaf MOS files are not supported";
    case KALDRIS_KODAK_UNSUPPORTED: return "Kodak DCR, KDC and DCS files are not supported";
    case KALDRIS_MINOLTA_UNSUPPORTED: return "Minolta MRW files are not supported";
    case KALDRIS_EPSON_UNSUPPORTED: return "Epson ERF files are not supported";
    case KALDRIS_MAMIYA_UNSUPPORTED: return "Mamiya MEF files are not supported";
    case KALDRIS_SIGMA_UNSUPPORTED: return "Sigma X3F files are not supported";
    default: return "Unknown error code";
    }
}

const char *Kaldris::opcodeName(unsigned id) { return kaldris::DngOpcodes::name(id); }

const char *Kaldris::opcodeStateText(int state)
{
    // Values outside kaldris_opcode_state_t read "unknown".
    switch (state) {
    case KALDRIS_OPCODE_NOT_REQUESTED: return "not applied (its stage not selected or not rendered)";
    case KALDRIS_OPCODE_APPLIED: return "applied";
    case KALDRIS_OPCODE_SKIPPED_OPTIONAL: return "skipped (optional, not supported)";
    case KALDRIS_OPCODE_SKIPPED_BOUNDS: return "skipped (parameters outside the image or its data)";
    case KALDRIS_OPCODE_NOT_APPLICABLE: return "skipped (not for this kind of data)";
    case KALDRIS_OPCODE_UNKNOWN: return "not supported: its list is not applied";
    case KALDRIS_OPCODE_LIST_REFUSED: return "not applied (its list is refused)";
    default: return "unknown";
    }
}

namespace {

// The generic DNG lines, then every camera of the makers whose own format a
// decoder of ours reads, as the camera database names them.
struct CameraNames {
    std::vector<std::string> lines;
    std::vector<const char *> pointers;

    // pointers is filled only after lines is complete, because growing lines can move its strings
    // and invalidate earlier c_str results. The final nullptr ends the list, and cameraCount does
    // not count it.
    CameraNames()
    {
        lines = {
            "Adobe Digital Negative (DNG)",
            "Generic DNG: Bayer CFA (2x2)",
            "Generic DNG: CFA with 2 to 8 row repeat",
            "Generic DNG: 6x6 CFA",
            "Generic DNG: LinearRaw monochrome",
            "Generic DNG: LinearRaw RGB",
            "Generic DNG: LinearRaw 4-colour",
            "Generic DNG: floating point",
        };
        // Bodies that write only formats no decoder of ours reads stay off the list.
        using kaldris::CameraEntry;
        auto readable = [](const CameraEntry &e) { return !kaldris::UnreadBodies::unread(e); };
        const kaldris::CameraDatabase &db = kaldris::CameraDatabase::instance();
        std::vector<std::string> makers = db.supportedCameras(
            {"Canon", "Fujifilm", "Nikon", "Olympus", "OM System", "Panasonic", "Pentax", "Sony"}, readable);
        // The SRF bodies are read whether or not the database has seen their files.
        for (const char *model : kaldris::SrfDecoder::models) {
            const std::string name = std::string("Sony ") + model;
            // An SRF model is added only when no entry has the same name. Inserting at upper_bound
            // keeps makers in order only if supportedCameras returns a sorted list.
            if (std::none_of(makers.begin(), makers.end(),
                             [&](const std::string &s) { return kaldris::CameraIdentity::sameName(s, name); }))
                makers.insert(std::upper_bound(makers.begin(), makers.end(), name), name);
        }
        for (std::string &s : makers)
            lines.push_back(std::move(s));
        // Samsung's and Leica's other cameras write DNG, which the generic lines cover.
        auto ownFormat = [&](const CameraEntry &e) { return readable(e) && !kaldris::CameraIdentity::sameName(e.mode, "dng"); };
        for (const char *maker : {"Samsung", "Leica"})
            for (std::string &s : db.supportedCameras({maker}, ownFormat))
                lines.push_back(std::move(s));
        for (const std::string &s : lines)
            pointers.push_back(s.c_str());
        pointers.push_back(nullptr);
    }
};

const CameraNames &cameraNames()
{
    // Built once on first use; C++ makes this local static's initialisation thread-safe.
    static const CameraNames names;
    return names;
}

}

int Kaldris::cameraCount() { return int(cameraNames().lines.size()); }
// The pointers live as long as the static, which is until program exit.
const char **Kaldris::cameraList() { return const_cast<const char **>(cameraNames().pointers.data()); }

// The processed image is handed to releaseFrame, which may keep it as a spare and ignores null.
void Kaldris::dcraw_clear_mem(kaldris_processed_image_t *img) { kaldris::releaseFrame(img); }
