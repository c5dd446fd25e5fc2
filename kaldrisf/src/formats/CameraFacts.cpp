/*
 * Works out a camera's identity, visible area and colour-filter layout for a decoder, and writes
 * them into kaldris_data_t. identify looks the file's make, model and mode up in the camera
 * database and copies the entry's names and colour matrix. placeVisibleArea sets the margins and
 * visible size. placeLayout then gathers candidate patterns from the TIFF/EP tags, a maker's
 * pattern, the EXIF tag, the database and a fallback, and keeps the first that filtersOf can pack
 * into the 32-bit filters word. Because filtersOf shifts each pattern by the top and left margins,
 * placeVisibleArea must run before placeLayout.
 */
#include "formats/CameraFacts.h"

#include "formats/ExifFields.h"

#include <algorithm>
#include <string>

namespace kaldris {

namespace {

enum Tag : uint16_t { CfaRepeatPatternDim = 33421, CfaPatternTag = 33422, ExifCfaPattern = 0xA302 };

// The letters of the TIFF/EP and EXIF colour codes.
constexpr char codeLetters[] = "RGBCMYW";

// Codes 0 to 6 map to R, G, B, C, M, Y, W in that order; any other code becomes '?', which
// filtersOf refuses, so one unknown colour drops the whole pattern.
char letterOfCode(uint64_t code)
{
    return code < 7 ? codeLetters[code] : '?';
}

// A pattern the filters word can hold: rows dividing 8, one or two columns.
bool fitsWord(int rows, int cols)
{
    // The word holds 8 rows of 2 columns at 2 bits a cell, so a pattern repeats cleanly in it only
    // with 1, 2, 4 or 8 rows and 1 or 2 columns.
    return rows >= 1 && rows <= 8 && 8 % rows == 0 && cols >= 1 && cols <= 2;
}

}

CfaPattern CfaPattern::square(const char *letters, const char *source, bool fromVisibleOrigin)
{
    CfaPattern p;
    p.rows = p.cols = 2;
    // letters must hold at least four characters, read row by row: "RGGB" puts R G on top and G B
    // below.
    p.letters.assign(letters, letters + 4);
    p.source = source;
    p.fromVisibleOrigin = fromVisibleOrigin;
    return p;
}

const CameraEntry *CameraFacts::identify(kaldris_data_t &d, std::string_view mode)
{
    const CameraDatabase &db = CameraDatabase::instance();
    std::string idModel;
    const CameraEntry *e = db.find(d.idata.file_make, d.idata.file_model, mode, &idModel);
    // When the lookup with the mode finds nothing, it is retried without the mode, and mode is
    // cleared so the recorded camera mode never names a mode the entry was not found by.
    if (!e && !mode.empty()) {
        e = db.find(d.idata.file_make, d.idata.file_model, {}, &idModel);
        mode = {};
    }
    d.idata.in_database = e ? 1 : 0;
    ExifFields::copyText(d.idata.camera_mode, sizeof d.idata.camera_mode, std::string(e ? mode : std::string_view()));
    if (!e)
        return nullptr;
    ExifFields::copyText(d.idata.make, sizeof d.idata.make, e->idMake);
    // idModel, when find fills it, replaces the entry's own model name.
    ExifFields::copyText(d.idata.model, sizeof d.idata.model, idModel.empty() ? e->idModel : idModel);
    kaldris_dng_color_t &c = d.color.builtin_color;
    // Cleared on every call, so an entry without a usable matrix leaves has_colormatrix at 0.
    c = kaldris_dng_color_t{};
    // The matrix must be 3 or 4 rows of 3 values, stored scaled by 10000: 7034 becomes 0.7034.
    if (e->matrixPlanes >= 3 && e->matrixPlanes <= 4 && e->colorMatrix.size() == size_t(e->matrixPlanes) * 3) {
        for (int i = 0; i < e->matrixPlanes; ++i)
            for (int j = 0; j < 3; ++j)
                c.colormatrix[i][j] = float(e->colorMatrix[size_t(i) * 3 + j] / 10000.0);
        c.illuminant = 21;   // the database's matrices are for D65
        c.has_colormatrix = 1;
    }
    return e;
}

CfaPattern CameraFacts::tiffPattern(const TiffIfd *ifd)
{
    const TiffEntry *dim = ifd ? ifd->get(CfaRepeatPatternDim) : nullptr;
    const TiffEntry *pat = ifd ? ifd->get(CfaPatternTag) : nullptr;
    if (!dim || !pat || dim->count() != 2 || !dim->isInteger())
        return {};
    const uint64_t rows = dim->u(0), cols = dim->u(1);
    // Each dimension is 1 to 16, and the pattern holds exactly one code per cell; a 2 x 2 pattern
    // needs four codes.
    if (!rows || !cols || rows > 16 || cols > 16 || pat->count() != rows * cols)
        return {};
    CfaPattern p;
    p.rows = int(rows);
    p.cols = int(cols);
    p.source = "file";
    for (uint32_t i = 0; i < pat->count(); ++i)
        p.letters.push_back(letterOfCode(pat->u(i)));
    return p;
}

CfaPattern CameraFacts::exifPattern(const TiffIfd *exif, bool bigEndian)
{
    const TiffEntry *e = exif ? exif->get(ExifCfaPattern) : nullptr;
    // One-byte elements: two 16-bit counts, columns then rows, followed by at least one colour
    // byte.
    if (!e || TiffEntry::typeSize(e->type()) != 1 || e->count() < 5)
        return {};
    const uint8_t *b = e->bytes();
    if (!b)
        return {};
    auto count = [&](int i, bool big) { return big ? unsigned(b[i] << 8 | b[i + 1]) : unsigned(b[i] | b[i + 1] << 8); };
    // Some writers put the two counts in the other byte order: the order
    // whose counts match the bytes that follow is the one meant.
    const uint32_t colours = e->count() - 4;
    // The file's own byte order is tried first. Example: bytes 02 00 02 00 read big-endian give
    // 512 columns, which is rejected, so the little-endian reading of 2 x 2 is taken.
    for (bool big : {bigEndian, !bigEndian}) {
        const unsigned cols = count(0, big), rows = count(2, big);
        if (!cols || !rows || cols > 16 || rows > 16 || rows * cols != colours)
            continue;
        CfaPattern p;
        p.rows = int(rows);
        p.cols = int(cols);
        p.source = "file";
        for (uint32_t i = 0; i < colours; ++i)
            p.letters.push_back(letterOfCode(b[4 + i]));
        return p;
    }
    return {};
}

CfaPattern CameraFacts::databasePattern(const CameraEntry *e)
{
    // The entry's cfa must hold exactly cfaWidth times cfaHeight letters, row by row.
    if (!e || e->cfaWidth < 1 || e->cfaHeight < 1 || e->cfa.size() != size_t(e->cfaWidth) * e->cfaHeight)
        return {};
    CfaPattern p;
    p.rows = e->cfaHeight;
    p.cols = e->cfaWidth;
    p.letters = e->cfa;
    p.source = "database";
    return p;
}

unsigned CameraFacts::filtersOf(const CfaPattern &p, unsigned top, unsigned left)
{
    const int h = p.rows, w = p.cols;
    if (!fitsWord(h, w) || p.letters.size() != size_t(h) * w)
        return 0;
    // Red, green and blue, and at most one more filter colour.
    char fourth = 0;
    bool seen[3] = {false, false, false};
    // Any letter beyond R, G and B becomes fourth. A second, different extra letter or a '?'
    // rejects the pattern, as does a missing R, G or B.
    for (char c : p.letters) {
        if (c == 'R' || c == 'G' || c == 'B')
            seen[c == 'R' ? 0 : c == 'G' ? 1 : 2] = true;
        else if (c == '?' || (fourth && c != fourth))
            return 0;
        else
            fourth = c;
    }
    if (!seen[0] || !seen[1] || !seen[2])
        return 0;
    // The green of the rows that hold red is colour 1, that of the other
    // rows colour 3 (unless a fourth colour takes 3, or no row holds both).
    bool redRow[8] = {}, redRowGreen = false;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            redRow[r] |= p.letters[size_t(r) * w + c] == 'R';
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            redRowGreen |= redRow[r] && p.letters[size_t(r) * w + c] == 'G';
    int colour[8][2];
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            switch (p.letters[size_t(r) * w + c]) {
            case 'R': colour[r][c] = 0; break;
            // With RGGB, row 0 holds red, so its G is 1, while row 1's G is 3. When a fourth
            // colour is present, or no red row holds green, every G is 1.
            case 'G': colour[r][c] = redRow[r] || fourth || !redRowGreen ? 1 : 3; break;
            case 'B': colour[r][c] = 2; break;
            default: colour[r][c] = 3; break;
            }
        }
    // A pattern given from the visible origin already starts at the visible area, so the margins
    // are not applied.
    if (p.fromVisibleOrigin)
        top = left = 0;
    unsigned filters = 0;
    // Cell (r, c) takes bits 4r+2c. RGGB at zero margins gives 0, 1 on row 0 and 3, 2 on row 1,
    // which packs to 0xB4 per pair of rows, 0xB4B4B4B4 in all. A top margin of 1 swaps the rows
    // and yields 0x4B4B4B4B.
    for (unsigned r = 0; r < 8; ++r)
        for (unsigned c = 0; c < 2; ++c)
            filters |= unsigned(colour[(r + top) % unsigned(h)][(c + left) % unsigned(w)]) << (((r << 1) | c) << 1);
    return filters < 1000 ? 0 : filters;
}

const CfaPattern *CameraFacts::placeLayout(kaldris_data_t &d, std::initializer_list<const CfaPattern *> candidates)
{
    auto &id = d.idata;
    // Reset first, so when no candidate fits, filters stays 0 and null is returned, leaving colors
    // and cdesc as they were.
    id.filters = 0;
    // The order of the list decides the result: the first candidate that packs wins, and null
    // entries are skipped.
    for (const CfaPattern *p : candidates) {
        if (!p)
            continue;
        const unsigned filters = filtersOf(*p, d.sizes.top_margin, d.sizes.left_margin);
        if (!filters)
            continue;
        // Any letter other than R, G or B means four colours, described as RGBE; otherwise the
        // description is RGBG.
        const bool four = std::any_of(p->letters.begin(), p->letters.end(),
                                      [](char c) { return c != 'R' && c != 'G' && c != 'B'; });
        id.filters = filters;
        id.colors = four ? 4 : 3;
        ExifFields::copyText(id.cdesc, sizeof id.cdesc, four ? "RGBE" : "RGBG");
        return p;
    }
    return nullptr;
}

const CfaPattern *CameraFacts::placeLayout(kaldris_data_t &d, const TiffTree &tree, const TiffIfd *raw,
                                          const CameraEntry *cam, const CfaPattern &fallback, const CfaPattern *maker)
{
    const TiffIfd *ifd0 = tree.chain.empty() ? nullptr : tree.chain.front().get();
    // Priority runs: the raw directory's TIFF/EP tags, else IFD0's, then the maker's pattern, the
    // EXIF tag, the database and the fallback.
    CfaPattern own = tiffPattern(raw);
    if (own.empty())
        own = tiffPattern(ifd0);
    const CfaPattern exif = exifPattern(ifd0 ? ifd0->exif.get() : nullptr, tree.bigEndian);
    const CfaPattern db = databasePattern(cam);
    return placeLayout(d, {&own, maker, &exif, &db, &fallback});
}

void CameraFacts::placeVisibleArea(kaldris_data_t &d, const CameraEntry *cam, const uint32_t *fileArea)
{
    auto &s = d.sizes;
    uint32_t area[4] = {0, 0, s.raw_width, s.raw_height};
    int x, y, w, h;
    // A file's area wins over the database crop; with neither, the whole raw frame is visible.
    // fileArea (left, top, width, height) is copied as given with no bound check here, so the
    // caller must keep it within the raw frame.
    if (fileArea)
        std::copy(fileArea, fileArea + 4, area);
    else if (cam && cam->cropRect(s.raw_width, s.raw_height, x, y, w, h))
        area[0] = uint32_t(x), area[1] = uint32_t(y), area[2] = uint32_t(w), area[3] = uint32_t(h);
    s.left_margin = ushort(area[0]);
    s.top_margin = ushort(area[1]);
    // iwidth and iheight start equal to the visible size.
    s.width = s.iwidth = ushort(area[2]);
    s.height = s.iheight = ushort(area[3]);
}

}
