/*
 * Collects candidate black and white levels from the file, a masked area and the camera database,
 * picks one black and one white the first time a result is asked for, and writes them into the
 * data block. The offer methods append candidates in order of preference and clear the cached
 * choice. choose() walks the blacks in that order, pairs each with the first white that fits it,
 * and caches the result in mutable members. Every getter and both apply methods call choose()
 * first, so an offer made after a read is counted on the next read.
 */
#include "formats/SensorLevels.h"

#include "camera/CameraDatabase.h"
#include "formats/ExifFields.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kaldris {

namespace {

// Bodies whose files are known to state a level wrongly: the database's
// level (or the next source) serves instead of the file's. Entries come
// from comparing each body's files with an independent decoder, none from
// guessing.
struct FileLevelException {
    const char *idMake, *idModel;
    const char *mode;     // the entry's mode ("12bit", ...); null: any
    bool black, white;    // which of the file's levels is set aside
};
// With zero entries, fileKnownWrong returns false for every body and no file level is set aside.
constexpr std::array<FileLevelException, 0> fileLevelExceptions{};

// "bit depth (file's 0 rejected)"; the levels of a body's file known to be
// wrong are named apart.
std::string withNotes(const char *source, const std::vector<std::string> &known,
                      const std::vector<std::string> &rejected)
{
    // Joins the names with ", " and returns an empty string for an empty list.
    auto join = [](const std::vector<std::string> &v) {
        std::string s;
        for (size_t i = 0; i < v.size(); ++i)
            s += (i ? ", " : "") + v[i];
        return s;
    };
    std::string notes;
    if (!known.empty())
        notes = join(known) + " known wrong for this body";
    if (!rejected.empty())
        notes += (notes.empty() ? "" : "; ") + join(rejected) + " rejected";
    // Example: ("bit depth", {"file's 512"}, {"database's 20000"}) gives "bit depth (file's 512
    // known wrong for this body; database's 20000 rejected)"; with both lists empty only the
    // source is returned.
    return notes.empty() ? std::string(source) : std::string(source) + " (" + notes + ")";
}

std::string named(const char *source, long long v)
{
    // Example: ("file", 512) gives "file's 512".
    return std::string(source) + "'s " + std::to_string(v);
}

}

// Clamping top to at least 1 keeps a black of 0 below it, and at most 65535 keeps the white within
// 16 bits.
SensorLevels::SensorLevels(unsigned top, const char *topSource, const CameraEntry *cam)
    : m_top(std::clamp(top, 1u, 65535u)), m_topSource(topSource), m_cam(cam)
{
}

const char *SensorLevels::nameOf(Source s)
{
    switch (s) {
    case File: return "file";
    case MaskedArea: return "masked area";
    case Database: return "database";
    }
    return "";
}

// The first entry matching make, model and mode decides; an entry with a null mode matches every
// mode.
bool SensorLevels::fileKnownWrong(const CameraEntry *cam, bool white)
{
    if (!cam)
        return false;
    for (const FileLevelException &e : fileLevelExceptions)
        if (cam->idMake == e.idMake && cam->idModel == e.idModel && (!e.mode || cam->mode == e.mode))
            return white ? e.white : e.black;
    return false;
}

void SensorLevels::offerBlack(Source from, const long long level[4])
{
    // Clearing m_chosen makes the next read choose again with this candidate counted.
    Candidate c{from, {level[0], level[1], level[2], level[3]}};
    m_blacks.push_back(c);
    m_chosen = false;
}

void SensorLevels::offerBlack(Source from, long long level)
{
    const long long all[4] = {level, level, level, level};
    offerBlack(from, all);
}

void SensorLevels::offerBlackAt(Source from, const long long at[4], const kaldris_data_t &d)
{
    long long level[4] = {0, 0, 0, 0};
    bool have[4] = {false, false, false, false};
    const auto &s = d.sizes;
    for (unsigned i = 0; i < 4; ++i) {
        // Raw position (i / 2, i % 2) seen from the visible origin.
        const unsigned ry = (i / 2 + 16 - s.top_margin % 16) % 16, rx = (i % 2 + 2 - s.left_margin % 2) % 2;
        // The filters word holds two bits a cell for 8 rows by 2 columns; the cell index is (row
        // mod 8) * 2 + column, doubled for the bit shift.
        const unsigned colour = d.idata.filters >> ((((ry << 1) & 14) | rx) << 1) & 3;
        // When two positions give the same colour, the higher of their levels is kept.
        level[colour] = have[colour] ? std::max(level[colour], at[i]) : at[i];
        have[colour] = true;
    }
    offerBlack(from, level);
}

void SensorLevels::offerWhite(Source from, long long white)
{
    // Only level[0] of a white is read by choose().
    Candidate c{from, {white, white, white, white}};
    m_whites.push_back(c);
    m_chosen = false;
}

void SensorLevels::offerDatabase(const CameraEntry *cam, float isoSpeed)
{
    // The ISO is clamped to 0..1e6 before rounding, so the int conversion stays in range.
    const CameraSensor *sensor = cam ? cam->sensorFor(int(std::lround(std::clamp<double>(isoSpeed, 0, 1e6)))) : nullptr;
    if (!sensor)
        return;
    // A negative database black means none; a black of 0 is still offered.
    if (sensor->black >= 0)
        offerBlack(Database, sensor->black);
    if (sensor->white > 0)
        offerWhite(Database, sensor->white);
}

void SensorLevels::choose() const
{
    if (m_chosen)
        return;
    m_chosen = true;
    // Each black in turn (no black last) with the first white above its
    // lowest level; a black one of whose colours reaches that white is
    // absurd too, and the next black is tried.
    std::vector<std::string> blackRejected, whiteRejected, blackKnown, whiteKnown;
    std::vector<const Candidate *> blacks;
    for (const Candidate &c : m_blacks) {
        // A file black on such a body is only named in the notes, by its highest colour.
        if (c.from == File && fileKnownWrong(m_cam, false))
            blackKnown.push_back(named("file", *std::max_element(c.level, c.level + 4)));
        else
            blacks.push_back(&c);
    }
    // The null entry stands for no black (all zeros) and is tried last; with m_top at least 1 and
    // every accepted white above 0, it passes both checks, so the loop always ends through the
    // return.
    blacks.push_back(nullptr);
    for (const Candidate *c : blacks) {
        const long long none[4] = {0, 0, 0, 0};
        const long long *level = c ? c->level : none;
        const long long hi = *std::max_element(level, level + 4), lo = *std::min_element(level, level + 4);
        auto reject = [&](long long v) { blackRejected.push_back(named(nameOf(c->from), v)); };
        if (lo < 0 || hi >= m_top) {
            reject(lo < 0 ? lo : hi);
            continue;
        }
        // Whites are judged again for each black because their lower bound is that black's lowest
        // colour; blackRejected is not cleared, so every black passed over stays named.
        whiteRejected.clear();
        whiteKnown.clear();
        m_white = m_top;
        const char *whiteFrom = m_topSource;
        for (const Candidate &w : m_whites) {
            if (w.from == File && fileKnownWrong(m_cam, true)) {
                whiteKnown.push_back(named("file", w.level[0]));
                continue;
            }
            // Example: black 600 and whites [database 512]: 512 is rejected, the white falls to
            // top 16383 with "database's 512 rejected".
            if (w.level[0] <= lo || w.level[0] > m_top) {
                whiteRejected.push_back(named(nameOf(w.from), w.level[0]));
                continue;
            }
            m_white = unsigned(w.level[0]);
            whiteFrom = nameOf(w.from);
            break;
        }
        // Example: black {500, 510, 2000, 500} accepts white 1800 (above 500), yet 2000 reaches
        // it, so this black is rejected and the next one tried.
        if (hi >= m_white) {
            reject(hi);
            continue;
        }
        for (int i = 0; i < 4; ++i)
            m_black[i] = unsigned(level[i]);
        m_blackSource = withNotes(c ? nameOf(c->from) : "none", blackKnown, blackRejected);
        m_whiteSource = withNotes(whiteFrom, whiteKnown, whiteRejected);
        return;
    }
}

const unsigned *SensorLevels::black() const
{
    choose();
    // The pointer addresses this object's four-element array.
    return m_black;
}

unsigned SensorLevels::white() const
{
    choose();
    return m_white;
}

std::string SensorLevels::blackSource() const
{
    choose();
    return m_blackSource;
}

std::string SensorLevels::whiteSource() const
{
    choose();
    return m_whiteSource;
}

void SensorLevels::apply(kaldris_data_t &d) const
{
    choose();
    auto &c = d.color;
    // Zeroing the whole cblack array leaves no pattern entries from earlier writes.
    std::fill(c.cblack, c.cblack + 4104, 0u);
    const unsigned lo = *std::min_element(m_black, m_black + 4);
    c.black = lo;
    // Example: black {512, 520, 512, 516} gives black 512 and cblack {0, 8, 0, 4}.
    for (int i = 0; i < 4; ++i)
        c.cblack[i] = m_black[i] - lo;
    c.maximum = m_white;
    ExifFields::copyText(c.black_source, sizeof c.black_source, m_blackSource);
    ExifFields::copyText(c.white_source, sizeof c.white_source, m_whiteSource);
}

void SensorLevels::applyInCodes(kaldris_data_t &d, const uint16_t *curve, size_t codes) const
{
    apply(d);
    if (!curve || !codes)
        return;
    auto code = [&](unsigned v) {
        // The index of the first curve entry not below v, which needs an ascending curve; a value
        // above every entry gives codes.
        return unsigned(std::lower_bound(curve, curve + codes, uint16_t(std::min(v, 65535u))) - curve);
    };
    auto &c = d.color;
    unsigned level[4];
    for (int i = 0; i < 4; ++i)
        level[i] = code(m_black[i]);
    const unsigned lo = *std::min_element(level, level + 4);
    c.black = lo;
    for (int i = 0; i < 4; ++i)
        c.cblack[i] = level[i] - lo;
    // Capped at the last code, for a white above the curve's top entry.
    c.maximum = std::min<unsigned>(code(m_white), unsigned(codes) - 1);
}

}
