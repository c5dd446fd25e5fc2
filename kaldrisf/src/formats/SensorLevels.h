// The black and white levels of a file, each from one source. A decoder
// offers its candidates in order of preference (the file's own levels, the
// database's for the file's ISO and mode); the first that is not absurd
// serves, else white falls to the data's top (the bit depth's or the
// curve's) and black to none. Absurd: a black below 0 or at or above the
// data's top; a white above the data's top (so above 65535) or at or below
// the black's lowest colour; a black one of whose colours reaches the white.
// A candidate passed over is named in the source the dump shows,
// "bit depth (file's 0 rejected)"; so is a file's level that a table of
// bodies whose files are known to be wrong sets aside.
#ifndef KALDRIS_SENSORLEVELS_H
#define KALDRIS_SENSORLEVELS_H

#include "Kaldris.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaldris {

struct CameraEntry;

class SensorLevels {
public:
    enum Source { File, MaskedArea, Database };

    // `cam`: the file's database entry (may be null), for the bodies whose
    // files are known to state a level wrongly.
    SensorLevels(unsigned top, const char *topSource, const CameraEntry *cam);

    // Levels by colour index: R, G, B and the fourth colour (the second green).
    void offerBlack(Source from, const long long level[4]);
    void offerBlack(Source from, long long level);
    // Four levels by position in the 2x2 pattern from the raw origin, given
    // to the colours d's filters word and margins put there.
    void offerBlackAt(Source from, const long long at[4], const kaldris_data_t &d);
    void offerWhite(Source from, long long white);
    // The database entry's levels for the file's ISO (a white of 0 is none).
    void offerDatabase(const CameraEntry *cam, float isoSpeed);

    // Black, cblack (per colour, no pattern), maximum and both sources.
    void apply(kaldris_data_t &d) const;
    // The same levels moved to the first codes of a rising curve that reach
    // them: for a caller who made the file's curve linear and sees codes.
    void applyInCodes(kaldris_data_t &d, const uint16_t *curve, size_t codes) const;

    // The chosen levels, at the data's own scale.
    const unsigned *black() const;
    unsigned white() const;
    std::string blackSource() const;
    std::string whiteSource() const;

    // Whether a body's files are known to state this level wrongly (the
    // exceptions to "the file wins").
    static bool fileKnownWrong(const CameraEntry *cam, bool white);

private:
    struct Candidate {
        Source from;
        long long level[4];
    };
    void choose() const;
    static const char *nameOf(Source s);

    unsigned m_top;
    const char *m_topSource;
    const CameraEntry *m_cam;
    std::vector<Candidate> m_blacks, m_whites;
    // The choice, made when first asked for.
    mutable bool m_chosen = false;
    mutable unsigned m_black[4] = {0, 0, 0, 0};
    mutable unsigned m_white = 0;
    mutable std::string m_blackSource, m_whiteSource;
};

}

#endif
