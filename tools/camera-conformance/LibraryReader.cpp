/*
 * Opens the test file's bytes with the Kaldris library, unpacks them, and copies what the library
 * found into a Reading. This covers identity, sizes and margins, the filter layout, multiplier
 * ratios, per-colour black, white, the sources of both levels, and the raw values. An open or
 * unpack failure leaves only the error text.
 */
#include "LibraryReader.h"

#include "Kaldris.h"

#include <algorithm>
#include <memory>

namespace {

// The colour index of raw position (row, column) from the filters word,
// which is relative to the visible origin.
int colourAt(const kaldris_data_t &d, int row, int column)
{
    const auto &s = d.sizes;
    if (d.idata.filters == 9) {
        // A filters value of 9 means a 6 x 6 table. Margins are subtracted and wrapped to a
        // non-negative value, because the table is relative to the visible origin.
        const int r = ((row - s.top_margin) % 6 + 6) % 6, c = ((column - s.left_margin) % 6 + 6) % 6;
        return d.idata.xtrans[r][c];
    }
    const int r = ((row - s.top_margin) % 8 + 8) % 8, c = ((column - s.left_margin) % 2 + 2) % 2;
    // Two bits per cell over 8 rows and 2 columns: row 1, column 0 is shift (1 * 2 + 0) * 2 = 4.
    return int(d.idata.filters >> (((r << 1) | c) << 1) & 3);
}

QChar letterOf(const kaldris_data_t &d, int colour)
{
    // Out-of-range colours and empty description letters show as '?'.
    return colour >= 0 && colour < 4 && d.idata.cdesc[colour] ? QChar(d.idata.cdesc[colour]) : QChar(u'?');
}

void readLayout(const kaldris_data_t &d, Reading &r)
{
    if (!d.idata.filters || !d.rawdata.raw_image)
        return;
    const bool xtrans = d.idata.filters == 9;
    int h = xtrans ? 6 : 8;
    const int w = xtrans ? 6 : 2;
    // A Bayer word that repeats every two rows is shown as its 2 x 2.
    bool twoRows = !xtrans;
    for (int y = 2; y < 8 && twoRows; ++y)
        twoRows = (d.idata.filters >> (y * 4) & 15) == (d.idata.filters >> (y % 2 * 4) & 15);
    if (twoRows)
        h = 2;
    r.layoutWidth = w;
    r.layoutHeight = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            r.layout += letterOf(d, colourAt(d, y, x));
}

void readBlack(const kaldris_data_t &d, Reading &r)
{
    const auto &c = d.color;
    const unsigned ph = c.cblack[4], pw = c.cblack[5];
    int level[4] = {};
    bool seen[4] = {};
    // A level a colour, from the 2 x 2 square at the raw origin (the
    // pattern, in raw coordinates, added where it is small).
    for (int i = 0; i < 4; ++i) {
        const int row = i / 2, column = i % 2;
        const int colour = d.rawdata.raw_image && d.idata.filters ? colourAt(d, row, column) : i;
        if (colour < 0 || colour > 3)
            continue;
        int v = int(c.black + c.cblack[colour]);
        // The extra pattern is added only when both of its sides are set and neither exceeds 64.
        if (ph && pw && ph <= 64 && pw <= 64 && ph * pw <= 4096)
            v += int(c.cblack[6 + (row % ph) * pw + column % pw]);
        level[colour] = v;
        seen[colour] = true;
    }
    // Always four values in colour order. An unseen colour 3 repeats colour 1's level; any other
    // unseen colour gets the base level plus its own offset.
    for (int i = 0; i < 4; ++i)
        if (seen[i])
            r.black.push_back(level[i]);
        else if (i == 3 && seen[1])
            r.black.push_back(level[1]);
        else
            r.black.push_back(int(c.black + c.cblack[i]));
}

}

Reading LibraryReader::read(const std::vector<uint8_t> &file)
{
    Reading r;
    auto k = std::make_unique<Kaldris>();
    kaldris_data_t &d = k->imgdata;
    d.params.max_raw_memory_mb = 0;
    int rc = k->open_buffer(file.data(), file.size());
    if (rc == KALDRIS_SUCCESS)
        rc = k->unpack();
    if (rc != KALDRIS_SUCCESS) {
        r.error = QString::fromUtf8(Kaldris::strerror(rc));
        return r;
    }
    r.ok = true;
    r.inDatabase = d.idata.in_database;
    r.idMake = QString::fromUtf8(d.idata.make);
    r.idModel = QString::fromUtf8(d.idata.model);
    r.mode = QString::fromUtf8(d.idata.camera_mode);
    r.camera = r.idMake + u' ' + r.idModel;
    const auto &s = d.sizes;
    r.rawWidth = s.raw_width;
    r.rawHeight = s.raw_height;
    r.left = s.left_margin;
    r.top = s.top_margin;
    r.width = s.width;
    r.height = s.height;
    readLayout(d, r);
    const float *m = d.color.cam_mul;
    if (m[0] > 0 && m[1] > 0 && m[2] > 0) {
        r.redOverGreen = m[0] / m[1];
        r.blueOverGreen = m[2] / m[1];
    }
    readBlack(d, r);
    r.white = int(d.color.maximum);
    r.blackSource = QString::fromUtf8(d.color.black_source);
    r.whiteSource = QString::fromUtf8(d.color.white_source);
    const ushort *src = static_cast<const ushort *>(d.rawdata.raw_alloc);
    r.channels = d.rawdata.raw_image ? 1 : d.rawdata.color3_image ? 3 : d.rawdata.color4_image ? 4 : 0;
    if (src && r.channels) {
        // `raw_pitch` counts bytes per row, so halving it steps in ushorts. Row padding is
        // dropped, so each copied row is `raw_width` times the channel count.
        const size_t row = size_t(s.raw_width) * size_t(r.channels);
        r.raw.resize(row * s.raw_height);
        for (int y = 0; y < s.raw_height; ++y)
            std::copy_n(src + size_t(y) * (s.raw_pitch / 2), row, r.raw.begin() + std::ptrdiff_t(row * size_t(y)));
    }
    return r;
}
