// What a decoder takes from the camera database when the file does not say
// it (the camera's names, its colour matrix, its crop), and the one rule
// every decoder follows for the colour-filter layout: the file's own
// pattern first, then the database's, then the format's default.
#ifndef KALDRIS_CAMERAFACTS_H
#define KALDRIS_CAMERAFACTS_H

#include "Kaldris.h"
#include "camera/CameraDatabase.h"
#include "tiff/TiffTree.h"

#include <initializer_list>
#include <string_view>
#include <vector>

namespace kaldris {

// A colour-filter pattern as a file or the database states it: rows x cols
// letters ('R', 'G', 'B'; 'E' for a fourth filter colour; 'C', 'M', 'Y',
// 'W' for the colours no RGB word holds), row by row. It starts at the raw
// origin, or at the visible one where a format's default is given so.
struct CfaPattern {
    int rows = 0, cols = 0;
    std::vector<char> letters;
    const char *source = "";     // "file", "database", "default"
    bool fromVisibleOrigin = false;

    bool empty() const { return letters.empty(); }
    // A 2x2 pattern from four letters ("RGGB").
    static CfaPattern square(const char *letters, const char *source, bool fromVisibleOrigin = false);
};

class CameraFacts {
public:
    // Finds the file's camera (make and model from the data block, which
    // hold the file's own strings) in the given mode, falling back to the
    // entry without a mode; on success make and model become the database's
    // canonical names and the matrix the built-in colour data.
    static const CameraEntry *identify(kaldris_data_t &d, std::string_view mode = {});

    // TIFF/EP CFARepeatPatternDim and CFAPattern of an IFD (rows, columns;
    // colours 0 R, 1 G, 2 B, 3 C, 4 M, 5 Y, 6 W); empty when absent or
    // inconsistent.
    static CfaPattern tiffPattern(const TiffIfd *ifd);
    // EXIF CFAPattern (0xA302) of an EXIF IFD: two 16-bit counts (columns,
    // then rows) in the file's byte order, then the colours as above.
    static CfaPattern exifPattern(const TiffIfd *exif, bool bigEndian);
    // The database entry's pattern; empty without an entry or a pattern.
    static CfaPattern databasePattern(const CameraEntry *e);

    // The 8x2 filters word of a pattern seen from the visible origin (top,
    // left); colours R 0, G 1, B 2, and 3 for the green of the rows without
    // red, or for a fourth filter colour. 0 when the pattern is no RGB
    // mosaic of up to 8 rows and 2 columns.
    static unsigned filtersOf(const CfaPattern &p, unsigned top, unsigned left);

    // The layout into d.idata (filters, colors, cdesc), d.sizes' margins
    // already set: the first of `candidates` that gives a filters word
    // (callers list the file's patterns, the database's, then their
    // default). Returns the pattern taken, null when none serves (filters
    // then 0).
    static const CfaPattern *placeLayout(kaldris_data_t &d, std::initializer_list<const CfaPattern *> candidates);
    // The same for a TIFF-based file: the raw IFD's pattern (else IFD0's),
    // `maker` (a maker note's or maker tag's, when given), EXIF's, the
    // database's, then `fallback`.
    static const CfaPattern *placeLayout(kaldris_data_t &d, const TiffTree &tree, const TiffIfd *raw,
                                         const CameraEntry *cam, const CfaPattern &fallback,
                                         const CfaPattern *maker = nullptr);

    // The visible area into d.sizes (raw_width and raw_height already set):
    // the file's own rectangle (left, top, width, height) when given, else
    // the entry's crop where it fits the raw area, else the whole raw area.
    static void placeVisibleArea(kaldris_data_t &d, const CameraEntry *cam, const uint32_t *fileArea);
};

}

#endif
