// DNG opcode lists through the library: each opcode against values worked
// out by hand from the DNG format's definitions, the three stages, lists the
// library must refuse or bound, and the colour chain of the DNG tags.
#include "TestRegistry.h"

#include "DngOpcodeWriter.h"
#include "DngWriter.h"
#include "Kaldris.h"
#include "OpenedFile.h"
#include "PhoneDng.h"
#include "RenderFixture.h"
#include "process/CfaLayout.h"
#include "process/ColorModel.h"
#include "process/OutputSpace.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <functional>

// These declarations let QTest data columns and QFETCH carry byte, int and double vectors, which
// the _data slots below use for opcode bytes, expected states and coefficient sets.
Q_DECLARE_METATYPE(std::vector<uint8_t>)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// The stage flags build on each other: Stage2 keeps the Stage1 bit and Stage3 keeps both, so
// Stage3 carries all three bits.
constexpr unsigned Stage1 = KALDRIS_PROC_DNG_ENHANCED;
constexpr unsigned Stage2 = Stage1 | KALDRIS_PROC_DNG_STAGE2;
constexpr unsigned Stage3 = Stage2 | KALDRIS_PROC_DNG_STAGE3;

using Area = DngOpcodeWriter::Area;

// Returns an Area spanning columns 0 to w and rows 0 to h with the given plane count. Fields it
// does not set keep Area's own defaults, so tests adjust top, left, plane and the pitches
// afterwards.
Area whole(uint32_t w, uint32_t h, uint32_t planes = 1)
{
    Area a;
    a.bottom = h;
    a.right = w;
    a.planes = planes;
    return a;
}

// Writes a DNG holding exactly the one frame f. base is copied first, so its file-level settings
// such as baselineExposure are kept while any frames it listed are replaced.
std::vector<uint8_t> fileOf(const DngFrame &f, const DngDescription &base = {})
{
    DngDescription d = base;
    d.frames = {f};
    return DngWriter::writeToBytes(d);
}

// Reads one unpacked sample. raw_pitch counts bytes, so halving it gives 16-bit samples per row,
// and dividing that by raw_width gives components per pixel. For a 9-wide, 3-component image the
// pitch is 54 bytes, which is 27 samples a row and comps 3, so (x, y, c) sits at y*27 + x*3 + c.
uint16_t at(const Kaldris &k, int x, int y, int c = 0)
{
    const auto &s = k.imgdata.sizes;
    const int comps = int(s.raw_pitch / 2 / s.raw_width);
    return static_cast<const ushort *>(k.imgdata.rawdata.raw_alloc)[size_t(y) * (s.raw_pitch / 2) + size_t(x) * comps + c];
}

// Collects the recorded state of each opcode note in list order, for comparison with the expected
// vectors.
std::vector<int> states(const Kaldris &k)
{
    std::vector<int> s;
    for (unsigned i = 0; i < k.imgdata.opcodes.count; ++i)
        s.push_back(k.imgdata.opcodes.notes[i].state);
    return s;
}

// A 16-bit CFA frame in which every sample is v, so any change an opcode makes shows directly
// against v.
DngFrame flatCfa(int w, int h, uint16_t v)
{
    return DngFrame::cfa(uint32_t(w), uint32_t(h), 16, [v](int, int) { return v; });
}

// The distance from (px, py) to the farthest corner of a w x h image: the
// radial opcodes' unit.
double farthestCorner(double px, double py, int w, int h)
{
    // All four corners are tried because the centre may lie anywhere. For a 16x10 image with
    // centre (6.4, 6), the corner (16, 0) is farthest at hypot(9.6, 6), about 11.32.
    double m = 0;
    for (double y : {0.0, double(h)})
        for (double x : {0.0, double(w)})
            m = std::max(m, std::hypot(x - px, y - py));
    return m;
}

// Bilinear between four corner gains [tl, tr, bl, br] at map points (0,0)..(1,1).
double corners(const float g[4], int x, int y, int w, int h)
{
    // Each pixel is sampled at its centre as a fraction of the image, clamped to [0, 1]. With w
    // 10, h 6 and gains {1, 2, 3, 5}, pixel (0, 0) gives fx 0.05 and fy 1/12, a top of 1.05, a
    // bottom of 3.1 and a gain of about 1.221.
    const double fx = std::clamp((x + 0.5) / w, 0.0, 1.0), fy = std::clamp((y + 0.5) / h, 0.0, 1.0);
    const double t = g[0] + (g[1] - g[0]) * fx, b = g[2] + (g[3] - g[2]) * fx;
    return t + (b - t) * fy;
}

}

// QTest runs each private slot as a test and feeds it, row by row, the data from the matching
// _data slot. The helpers above build the DNGs, and at() and states() read back the unpacked
// samples and the opcode notes.
class TestDngOpcodes : public QObject {
    Q_OBJECT

private slots:
    // A 2x2-point gain map on a flat field: in OpcodeList1 it scales the
    // stored values; in OpcodeList2 the values above black, only at stage 2.
    void gainMapFlatField_data()
    {
        // list picks which opcode list receives the map, flags sets the stages enabled, and
        // applied says whether the values should change.
        QTest::addColumn<int>("list");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<bool>("applied");
        QTest::newRow("list 1, stage 1") << 1 << Stage1 << true;
        QTest::newRow("list 2, stage 1") << 2 << Stage1 << false;
        QTest::newRow("list 2, stage 2") << 2 << Stage2 << true;
        QTest::newRow("list 2, stage 3") << 2 << Stage3 << true;
    }
    void gainMapFlatField()
    {
        QFETCH(int, list);
        QFETCH(unsigned, flags);
        QFETCH(bool, applied);
        const int W = 10, H = 6;
        const float g[4] = {1.0f, 2.0f, 3.0f, 5.0f};
        DngFrame f = flatCfa(W, H, 1100);
        f.blackLevel = {100};
        f.whiteLevel = {16000};
        DngOpcodeWriter ops;
        // Two points a side at spacing 1 from origin 0 put the four gains at the corners of the
        // area's relative range, which is what corners() interpolates; the map has one plane.
        ops.gainMap(whole(W, H), 2, 2, 1.0, 1.0, 0.0, 0.0, 1, {g[0], g[1], g[2], g[3]});
        (list == 1 ? f.opcodeList1 : f.opcodeList2) = ops.bytes();
        // The stage flags go to openAndUnpack, so list 2 runs only when the stage 2 bit is set.
        Opened o = openAndUnpack(fileOf(f), flags);
        QCOMPARE(o.unpackRc, 0);
        // List 1 scales the stored value itself, so its reference level is 0, while list 2 scales
        // only what lies above the black of 100. At pixel (9, 5) the gain is about 4.654, which
        // gives about 5119 from list 1 and 100 + 1000 * 4.654, about 4754, from list 2.
        const double black = list == 1 ? 0 : 100;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // rounded: within half a unit (and the float error at a tie)
                const double expected = applied ? black + (1100 - black) * corners(g, x, y, W, H) : 1100;
                QVERIFY2(std::abs(at(*o.k, x, y) - expected) <= 0.501, qPrintable(QString::number(expected)));
            }
        // One note is recorded whether or not the list ran. Its state is 1 when the map was
        // applied and 0 when its stage was off.
        QCOMPARE(o.k->imgdata.opcodes.count, 1u);
        QCOMPARE(int(o.k->imgdata.opcodes.notes[0].list), list);
        QCOMPARE(int(o.k->imgdata.opcodes.notes[0].state), applied ? 1 : 0);
    }

    // Areas, plane ranges and pitches: only the addressed samples change.
    void areaAndPitch()
    {
        const int W = 9, H = 7;
        // Each value differs by column, row and component, so a change in the wrong place shows.
        DngFrame f = DngFrame::linearRaw(W, H, 3, 16, [](int x, int y, int c) { return uint16_t(1000 + 10 * x + y + c); });
        Area a;
        a.top = 1;
        a.left = 2;
        a.bottom = 6;
        a.right = 9;
        a.plane = 1;
        a.planes = 5;       // more than the image has: planes 1 and 2
        // Row pitch 2 from top 1 to bottom 6 addresses rows 1, 3 and 5. Column pitch 3 from left 2
        // to right 9 addresses columns 2, 5 and 8.
        a.rowPitch = 2;
        a.colPitch = 3;
        DngOpcodeWriter ops;
        // There is one scale for each addressed row in order: row 1 by 2, row 3 by 3 and row 5 by
        // 4.
        ops.scalePerRow(a, {2.0f, 3.0f, 4.0f});
        f.opcodeList1 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f));
        QCOMPARE(o.unpackRc, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int v = 1000 + 10 * x + y + c;
                    // A sample is addressed only on a pitched row, a pitched column and plane 1 or
                    // 2. For example, (5, 3, 2) starts at 1055 and becomes 3165, while (6, 3, 2)
                    // keeps 1065.
                    const bool in = y >= 1 && y < 6 && (y - 1) % 2 == 0 && x >= 2 && (x - 2) % 3 == 0 && c >= 1;
                    QCOMPARE(int(at(*o.k, x, y, c)), in ? v * (2 + (y - 1) / 2) : v);
                }
    }

    // The parity of kind picks rows or columns, and kind >= 2 picks a scale over a delta.
    void perLine_data()
    {
        QTest::addColumn<int>("kind");  // 0 DeltaPerRow, 1 DeltaPerColumn, 2 ScalePerRow, 3 ScalePerColumn
        QTest::newRow("delta per row") << 0;
        QTest::newRow("delta per column") << 1;
        QTest::newRow("scale per row") << 2;
        QTest::newRow("scale per column") << 3;
    }
    void perLine()
    {
        QFETCH(int, kind);
        const int W = 6, H = 4;
        DngFrame f = flatCfa(W, H, 2100);
        f.blackLevel = {100};
        f.whiteLevel = {4100};   // values above black: 2000 of 4000, i.e. 0.5
        // Rows need four values and columns six. The -1 delta on column 5 takes the normalised 0.5
        // below zero, so that result clamps.
        std::vector<float> v = kind % 2 == 0 ? std::vector<float>{0.1f, -0.25f, 0.0f, 1.0f}
                                             : std::vector<float>{0.1f, -0.25f, 0.0f, 1.0f, 0.5f, -1.0f};
        // The scale kinds use the same list shifted by 1, so the factors become 1.1, 0.75, 1.0,
        // 2.0 and so on.
        if (kind >= 2)
            for (float &x : v)
                x = x + 1.0f;
        DngOpcodeWriter ops;
        switch (kind) {
        case 0: ops.deltaPerRow(whole(W, H), v); break;
        case 1: ops.deltaPerColumn(whole(W, H), v); break;
        case 2: ops.scalePerRow(whole(W, H), v); break;
        default: ops.scalePerColumn(whole(W, H), v); break;
        }
        // The list is placed in list 2, which works above black, so the run below needs the Stage2
        // flags.
        f.opcodeList2 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f), Stage2);
        QCOMPARE(o.unpackRc, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float p = v[size_t(kind % 2 == 0 ? y : x)];
                // Deltas add to the normalised 0.5 and scales multiply it. A delta of -0.25 gives
                // 0.25, which is 1100, and a scale of 2.0 gives 1.0, which is 4100.
                const double norm = kind < 2 ? 0.5 + p : 0.5 * p;
                // The result is held only to the 16-bit range, not to the white level. A delta of
                // 1.0 gives 6100, and a delta of -1.0 on column 5 gives -1900, which clamps to 0.
                const long expected = std::clamp(std::lround(100 + norm * 4000), 0L, 65535L);
                QCOMPARE(long(at(*o.k, x, y)), expected);
            }
    }

    // A polynomial on rows 0, 2, 4 of a column range, on the stored values.
    void mapPolynomial()
    {
        const int W = 8, H = 6;
        // Values reach at most 4000*7 + 1000*5 = 33000, which fits in 16 bits, so the input needs
        // no clamping.
        DngFrame f = DngFrame::cfa(W, H, 16, [](int x, int y) { return uint16_t(4000 * x + 1000 * y); });
        Area a = whole(W, H);
        a.left = 3;
        // With top 0 and row pitch 2 the polynomial touches rows 0, 2 and 4, and with left 3 it
        // touches columns 3 to 7.
        a.rowPitch = 2;
        const std::vector<double> c{0.01, 0.5, 0.25};
        DngOpcodeWriter ops;
        ops.mapPolynomial(a, c);
        f.opcodeList1 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f));
        QCOMPARE(o.unpackRc, 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Values are normalised by 65535 before the polynomial and scaled back by it
                // afterwards.
                const double v = (4000.0 * x + 1000.0 * y) / 65535.0;
                const bool in = y % 2 == 0 && x >= 3;
                // At (4, 2) the stored 18000 is about 0.2747. Then 0.01 + 0.5*0.2747 + 0.25*0.0754
                // is about 0.1662, which gives 10891.
                const long expected = in ? std::lround((c[0] + c[1] * v + c[2] * v * v) * 65535) : long(4000 * x + 1000 * y);
                QCOMPARE(long(at(*o.k, x, y)), expected);
            }
    }

    // A table shorter than the values: values past its end take its last entry.
    void mapTable()
    {
        // Each sample equals its index x + 6y, from 0 to 11, so the loop index doubles as the
        // value looked up in the table.
        DngFrame f = DngFrame::cfa(6, 2, 16, [](int x, int y) { return uint16_t(x + 6 * y); });
        DngOpcodeWriter ops;
        ops.mapTable(whole(6, 2), {500, 400, 300, 200, 100});
        f.opcodeList1 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f));
        QCOMPARE(o.unpackRc, 0);
        // Values 0 to 4 take their own entry. Values 5 to 11 lie past the five entries and take
        // the last one, 100.
        const int expected[5] = {500, 400, 300, 200, 100};
        for (int i = 0; i < 12; ++i)
            QCOMPARE(int(at(*o.k, i % 6, i / 6)), expected[std::min(i, 4)]);
    }

    // Listed points and a rectangle take the mean of their good neighbours of
    // the same colour; a constant marks bad pixels by value.
    void badPixels()
    {
        const int W = 12, H = 10;
        // RGGB: red 100, greens 200, blue 300
        auto site = [](int x, int y) { return uint16_t(y % 2 == 0 ? (x % 2 == 0 ? 100 : 200) : (x % 2 == 0 ? 200 : 300)); };
        // Every site holds its colour's value, so a mean of good same-colour neighbours must give
        // back exactly that value.
        DngFrame f = DngFrame::cfa(W, H, 16, site);
        // This site is on an odd row and an odd column. Fixed by the point list, it must come back
        // as 300.
        f.samples[3 * W + 5] = 4000;      // blue
        f.samples[4 * W + 5] = 0;         // green: diagonal neighbours are the other green
        // Rows 6 and 7 and columns 2 to 4 match the rectangle {6, 2, 8, 5} below, given as top,
        // left, bottom, right.
        for (int y = 6; y < 8; ++y)
            for (int x = 2; x < 5; ++x)
                f.samples[size_t(y) * W + x] = 9;
        f.samples[1 * W + 8] = 65535;     // a green of the blue rows
        DngOpcodeWriter ops;
        // The list names points as {row, column} and the rectangle by its edges. The constant
        // opcode then replaces samples equal to 65535, which catches (8, 1).
        ops.fixBadPixelsList(0, {{3, 5}, {4, 5}}, {{6, 2, 8, 5}}).fixBadPixelsConstant(65535, 0);
        f.opcodeList1 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f));
        QCOMPARE(o.unpackRc, 0);
        // Both opcodes are recorded as applied.
        QCOMPARE(states(*o.k), (std::vector<int>{1, 1}));
        QCOMPARE(int(at(*o.k, 5, 3)), 300);
        QCOMPARE(int(at(*o.k, 5, 4)), 200);
        for (int y = 6; y < 8; ++y)
            for (int x = 2; x < 5; ++x)
                QCOMPARE(at(*o.k, x, y), site(x, y));
        QCOMPARE(int(at(*o.k, 8, 1)), 200);
        // A pixel that was never bad keeps its value.
        QCOMPARE(int(at(*o.k, 0, 0)), 100);
    }

    // FixVignetteRadial against its formula: gain 1 + k0 r^2 + ... + k4 r^10,
    // r from the optical centre over the distance to the farthest corner.
    void fixVignetteRadial()
    {
        const int W = 16, H = 10;
        // The values above the black of 50 are 1000, 1100 and 1200 by plane, and the expected
        // value scales these by the gain.
        DngFrame f = DngFrame::linearRaw(W, H, 3, 16, [](int, int, int c) { return uint16_t(1050 + 100 * c); });
        f.blackLevel = {50, 50, 50};
        f.whiteLevel = {30000};
        const double k[5] = {0.3, -0.1, 0.05, 0.02, 0.01};
        const double cx = 0.4, cy = 0.6;
        DngOpcodeWriter ops;
        ops.fixVignetteRadial(k, cx, cy);
        f.opcodeList2 = ops.bytes();
        // The vignette is in list 2, so stage 2 must be on for it to run.
        Opened o = openAndUnpack(fileOf(f), Stage2);
        QCOMPARE(o.unpackRc, 0);
        // With cx 0.4 and cy 0.6 the centre is (6.4, 6), and m is hypot(9.6, 6), about 11.32.
        const double px = cx * W, py = cy * H, m = farthestCorner(px, py, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // At the corner pixel (15, 0), r2 is (9.1^2 + 5.5^2) / 128.16, about 0.882. That
                // gives a gain near 1.2386 and a plane-0 value of about 50 + 1238.6 = 1288.6.
                const double r2 = (std::pow(x + 0.5 - px, 2) + std::pow(y + 0.5 - py, 2)) / (m * m);
                const double g = 1 + k[0] * r2 + k[1] * r2 * r2 + k[2] * std::pow(r2, 3) + k[3] * std::pow(r2, 4)
                    + k[4] * std::pow(r2, 5);
                for (int c = 0; c < 3; ++c)
                    QVERIFY(std::abs(at(*o.k, x, y, c) - (50 + (1000 + 100 * c) * g)) <= 0.51);
            }
    }

    // The warps against their formulas on a ramp, where bilinear sampling is
    // exact: each plane takes the coefficient set of its index, the planes
    // past the last set the last one. Distances count from the optical centre
    // over the distance to the farthest corner.
    void warpGeometry_data()
    {
        QTest::addColumn<bool>("fisheye");
        QTest::addColumn<std::vector<double>>("sets");   // 6 (or 4) coefficients a set
        QTest::addColumn<double>("cx");
        QTest::addColumn<double>("cy");
        // The first three rows use only k0, a pure radial scale, and vary the number of sets and
        // the centre.
        QTest::newRow("one set for all planes") << false << std::vector<double>{0.5, 0, 0, 0, 0, 0} << 0.5 << 0.5;
        QTest::newRow("a set a plane") << false
                                       << std::vector<double>{0.5, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.75, 0, 0, 0, 0, 0}
                                       << 0.5 << 0.5;
        QTest::newRow("two sets, three planes") << false << std::vector<double>{0.6, 0, 0, 0, 0, 0, 0.8, 0, 0, 0, 0, 0}
                                                << 0.45 << 0.55;
        QTest::newRow("radial and tangential") << false << std::vector<double>{0.7, 0.1, -0.05, 0.02, 0.01, -0.02}
                                               << 0.4 << 0.6;
        QTest::newRow("fisheye") << true << std::vector<double>{0.7, 0.1, -0.02, 0} << 0.55 << 0.45;
        QTest::newRow("fisheye, two sets") << true << std::vector<double>{0.6, 0, 0, 0, 0.8, 0.05, 0, 0} << 0.5 << 0.5;
    }
    void warpGeometry()
    {
        QFETCH(bool, fisheye);
        QFETCH(std::vector<double>, sets);
        QFETCH(double, cx);
        QFETCH(double, cy);
        // Rectilinear sets have six coefficients each and fisheye sets four.
        const int W = 16, H = 12, per = fisheye ? 4 : 6;
        // The ramp is linear in x and y, so bilinear sampling at any point inside the frame
        // reproduces it exactly.
        auto ramp = [](double x, double y, int c) { return 1000 + 100 * x + 1000 * y + 10 * c; };
        DngFrame f = DngFrame::linearRaw(W, H, 3, 16, [&](int x, int y, int c) { return uint16_t(ramp(x, y, c)); });
        std::vector<std::vector<double>> k;
        // Splits the flat row data into sets of per coefficients. Every row holds a whole number
        // of sets.
        for (size_t i = 0; i < sets.size(); i += per)
            k.emplace_back(sets.begin() + i, sets.begin() + i + per);
        DngOpcodeWriter ops;
        fisheye ? ops.warpFisheye(k, cx, cy) : ops.warpRectilinear(k, cx, cy);
        f.opcodeList1 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f), Stage1);
        QCOMPARE(o.unpackRc, 0);
        // A single note, in the applied state.
        QCOMPARE(states(*o.k), std::vector<int>{KALDRIS_OPCODE_APPLIED});
        const double px = cx * W, py = cy * H, m = farthestCorner(px, py, W, H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Plane c uses set c while one exists and otherwise the last set, so in the
                    // two-set rows plane 2 reuses set 1.
                    const double *q = k[std::min<size_t>(c, k.size() - 1)].data();
                    // Offsets are taken from pixel centres and divided by m. In every row the
                    // optical centre misses every pixel centre, so r is never zero and the
                    // fisheye's division by r is defined.
                    const double dx = (x + 0.5 - px) / m, dy = (y + 0.5 - py) / m, r2 = dx * dx + dy * dy;
                    double sx, sy;
                    if (fisheye) {
                        // For the fisheye, the source radius is theta times a polynomial in theta
                        // squared, with theta = atan(r). It is placed along the same direction as
                        // (dx, dy).
                        const double r = std::sqrt(r2), t = std::atan(r);
                        const double rs = t * (q[0] + q[1] * t * t + q[2] * std::pow(t, 4) + q[3] * std::pow(t, 6));
                        sx = px + m * dx * rs / r;
                        sy = py + m * dy * rs / r;
                    } else {
                        // For the rectilinear warp, a radial factor in r2, r4 and r6 is combined
                        // with the tangential terms q[4] and q[5]. With only k0 = 0.5 and centre
                        // (8, 6), pixel (0, 0) samples (4.25, 3.25), which the ramp gives as 4125
                        // + 10c.
                        const double g = q[0] + q[1] * r2 + q[2] * r2 * r2 + q[3] * r2 * r2 * r2;
                        sx = px + m * (g * dx + 2 * q[4] * dx * dy + q[5] * (r2 + 2 * dx * dx));
                        sy = py + m * (g * dy + q[4] * (r2 + 2 * dy * dy) + 2 * q[5] * dx * dy);
                    }
                    // pixel centres at +0.5; the coefficients keep every source inside the frame
                    QVERIFY(sx >= 0.5 && sx <= W - 0.5 && sy >= 0.5 && sy <= H - 0.5);
                    // Subtracting 0.5 turns the pixel-centre coordinates back into the sample grid
                    // the ramp was written on.
                    const double expected = ramp(sx - 0.5, sy - 0.5, c);
                    QVERIFY2(std::abs(at(*o.k, x, y, c) - expected) <= 0.501,
                             qPrintable(QString("(%1, %2, %3): %4 for %5").arg(x).arg(y).arg(c).arg(at(*o.k, x, y, c)).arg(expected)));
                }
    }

    // A lens model whose parameters overflow: a centre beyond doubles once
    // times the image size (one changed byte in a file), coefficients whose
    // positions overflow only towards the corners, after the centre's pixels
    // are written. The warp is skipped and the image left as it was.
    void warpOverflow_data()
    {
        QTest::addColumn<bool>("fisheye");
        QTest::addColumn<std::vector<double>>("sets");
        QTest::addColumn<double>("cx");
        QTest::addColumn<double>("cy");
        QTest::newRow("huge centre") << false << std::vector<double>{1, 0.01, 0, 0, 0.001, 0} << -0x1p1023 << 0.5;
        QTest::newRow("huge centre, fisheye") << true << std::vector<double>{1, 0.02, 0, 0} << 0.4 << 0x1p1023;
        QTest::newRow("overflow at the corners") << false << std::vector<double>{1, DBL_MAX, 0, 0, 0, 0} << 0.5 << 0.5;
        QTest::newRow("opposite infinities") << false << std::vector<double>{DBL_MAX, 0, 0, 0, 0, -DBL_MAX} << 0.5 << 0.5;
        QTest::newRow("fisheye at the corners") << true << std::vector<double>{1, DBL_MAX, DBL_MAX, 0} << 0.5 << 0.5;
    }
    void warpOverflow()
    {
        QFETCH(bool, fisheye);
        QFETCH(std::vector<double>, sets);
        QFETCH(double, cx);
        QFETCH(double, cy);
        const int W = 16, H = 12;
        // A distinct value for each sample means any moved or resampled pixel would differ from
        // the input.
        DngFrame f = DngFrame::linearRaw(W, H, 3, 16, [](int x, int y, int c) { return uint16_t(1000 + 37 * x + 501 * y + c); });
        DngOpcodeWriter ops;
        fisheye ? ops.warpFisheye({sets}, cx, cy) : ops.warpRectilinear({sets}, cx, cy);
        f.opcodeList1 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f), Stage1);
        QCOMPARE(o.unpackRc, 0);
        // The one warp is recorded as skipped for bounds rather than applied.
        QCOMPARE(states(*o.k), std::vector<int>{KALDRIS_OPCODE_SKIPPED_BOUNDS});
        // Comparing the whole image with the frame's own samples shows that no pixel computed
        // before the overflow was found remains.
        QCOMPARE(unpacked(*o.k), f.samples);
    }

    // TrimBounds narrows the visible area; a CFA pattern keeps its colours.
    void trimBounds()
    {
        DngFrame f = flatCfa(20, 12, 500);
        // The active area is top 1, left 2, bottom 12, right 20, which is 11 rows of 18 columns.
        f.activeArea = {1, 2, 12, 20};
        DngOpcodeWriter ops;
        // Trim edges count within the active area. Top 1 and left 3 add to its margins to give 2
        // and 5, and bottom 9 and right 15 leave 8 rows and 12 columns.
        ops.trimBounds(1, 3, 9, 15);
        f.opcodeList2 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f), Stage2);
        QCOMPARE(o.unpackRc, 0);
        const auto &s = o.k->imgdata.sizes;
        QCOMPARE(int(s.top_margin), 2);
        QCOMPARE(int(s.left_margin), 5);
        QCOMPARE(int(s.height), 8);
        QCOMPARE(int(s.width), 12);
        // The visible corner is active (1, 3): B, then the green of the blue rows.
        QCOMPARE(o.k->fcol(0, 0), 2);
        QCOMPARE(o.k->fcol(0, 1), 3);
        QCOMPARE(o.k->fcol(1, 0), 1);
        QCOMPARE(o.k->fcol(1, 1), 0);
    }

    // An opcode not known and not optional keeps its whole list from being
    // applied; an optional one is skipped and the others applied.
    void unknownOpcodes_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<std::vector<int>>("expected");
        // With an optional unknown, the known opcodes are expected in state 1 and the unknown in
        // state 2. With a required unknown, the known ones are expected in state 6 and the unknown
        // in state 5.
        QTest::newRow("optional") << DngOpcodeWriter::Optional << true << std::vector<int>{1, 2, 1};
        QTest::newRow("required") << 0u << false << std::vector<int>{6, 5, 6};
    }
    void unknownOpcodes()
    {
        QFETCH(unsigned, flags);
        QFETCH(bool, applied);
        QFETCH(std::vector<int>, expected);
        DngFrame f = flatCfa(4, 4, 1000);
        DngOpcodeWriter ops;
        // Row 3's delta adds 1.0 of full scale after the doubling.
        ops.scalePerRow(whole(4, 4), {2, 2, 2, 2}).raw(99, flags, {1, 2, 3}).deltaPerRow(whole(4, 4), {0, 0, 0, 1});
        f.opcodeList1 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f));
        QCOMPARE(o.unpackRc, 0);
        QCOMPARE(states(*o.k), expected);
        // Row 0 has a zero delta, so it shows the doubling alone: 2000 when the list runs.
        QCOMPARE(int(at(*o.k, 0, 0)), applied ? 2000 : 1000);
        // In row 3, 2000 plus a full-scale delta exceeds 16 bits and clamps to 65535.
        QCOMPARE(int(at(*o.k, 0, 3)), applied ? 65535 : 1000);
    }

    // Parameters outside the image or the opcode's own data: that opcode is
    // skipped, nothing written out of bounds, the list's others applied.
    void hostileParameters_data()
    {
        QTest::addColumn<std::vector<uint8_t>>("bad");
        // Each row holds one malformed opcode record, built by a fresh writer.
        auto one = [](const std::function<void(DngOpcodeWriter &)> &fn) {
            DngOpcodeWriter w;
            fn(w);
            std::vector<uint8_t> b = w.bytes();
            return std::vector<uint8_t>(b.begin() + 4, b.end());   // the opcode without the count
        };
        // Nine rows, against the six-row image the test uses.
        Area beyond = whole(8, 9);
        Area planeless = whole(8, 6);
        // Plane 1 of a one-plane CFA image.
        planeless.plane = 1;
        Area zeroPitch = whole(8, 6);
        zeroPitch.rowPitch = 0;
        QTest::newRow("area below the image") << one([&](auto &w) { w.scalePerRow(beyond, std::vector<float>(9, 2)); });
        QTest::newRow("plane the image lacks") << one([&](auto &w) { w.scalePerRow(planeless, std::vector<float>(6, 2)); });
        QTest::newRow("zero pitch") << one([&](auto &w) { w.scalePerRow(zeroPitch, std::vector<float>(6, 2)); });
        // Two row values for an area of six rows.
        QTest::newRow("too few rows") << one([&](auto &w) { w.scalePerRow(whole(8, 6), {2, 2}); });
        QTest::newRow("huge gain map") << one([&](auto &w) {
            // 2^30 by 2^30 points in four planes, against four gains.
            w.gainMap(whole(8, 6), 0x40000000, 0x40000000, 0.1, 0.1, 0, 0, 4, {2, 2, 2, 2});
        });
        QTest::newRow("gain map short of points") << one([&](auto &w) {
            // A 3x3 map needs nine gains, and only three are given.
            w.gainMap(whole(8, 6), 3, 3, 0.5, 0.5, 0, 0, 1, {2, 2, 2});
        });
        QTest::newRow("table beyond its data") << one([&](auto &w) {
            w.raw(7, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1,
                         0xFF, 0xFF, 0xFF, 0xFF, 0, 1});
        });
        // Row 6 is one past the last row of the six-row image.
        QTest::newRow("bad point outside") << one([&](auto &w) { w.fixBadPixelsList(0, {{6, 1}}, {}); });
        QTest::newRow("rectangles piled up") << one([&](auto &w) {
            w.fixBadPixelsList(0, {}, std::vector<std::array<uint32_t, 4>>(100, {0, 0, 6, 8}));
        });
        // The bottom edge, 2, lies above the top edge, 4.
        QTest::newRow("bad rect inside out") << one([&](auto &w) { w.fixBadPixelsList(0, {}, {{4, 4, 2, 6}}); });
        QTest::newRow("polynomial of degree 40") << one([&](auto &w) { w.mapPolynomial(whole(8, 6), std::vector<double>(41, 1.0)); });
        QTest::newRow("NaN scale") << one([&](auto &w) { w.scalePerRow(whole(8, 6), std::vector<float>(6, std::nanf(""))); });
        QTest::newRow("vignette cut short") << one([&](auto &w) { w.raw(3, 0, std::vector<uint8_t>(40, 0)); });
        // The bottom edge, 7, is past the six rows. The width check in the test shows the trim
        // took no effect.
        QTest::newRow("trim outside") << one([&](auto &w) { w.trimBounds(0, 0, 7, 8); });
    }
    void hostileParameters()
    {
        QFETCH(std::vector<uint8_t>, bad);
        DngFrame f = flatCfa(8, 6, 1000);
        DngOpcodeWriter ops;
        // The count is set to 3 by hand because two more records are spliced in after the writer's
        // own bytes: first the bad opcode, then the delta.
        ops.setCount(3);
        ops.scalePerRow(whole(8, 6), std::vector<float>(6, 2.0f));
        std::vector<uint8_t> list = ops.bytes();
        list.insert(list.end(), bad.begin(), bad.end());
        DngOpcodeWriter last;
        // A delta of 1/65535 adds one unit, so a pixel that went through both the scale and the
        // delta reads 2 * 1000 + 1 = 2001.
        last.deltaPerRow(whole(8, 6), std::vector<float>(6, 1.0f / 65535));
        std::vector<uint8_t> tail = last.bytes();
        // Skips the second writer's 4-byte count so that only its record is appended.
        list.insert(list.end(), tail.begin() + 4, tail.end());
        f.opcodeList1 = list;
        Opened o = openAndUnpack(fileOf(f));
        QCOMPARE(o.unpackRc, 0);
        // Only the spliced opcode is in state 3; the good ones on either side still run.
        QCOMPARE(states(*o.k), (std::vector<int>{1, 3, 1}));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                QCOMPARE(int(at(*o.k, x, y)), 2001);
        QCOMPARE(int(o.k->imgdata.sizes.width), 8);
    }

    // A list whose count claims more than its bytes hold, or whose last
    // opcode is cut: what is whole is applied.
    void truncatedList()
    {
        DngFrame f = flatCfa(4, 4, 1000);
        DngOpcodeWriter ops;
        // The count is far beyond the two records actually written.
        ops.setCount(0xFFFFFFFF);
        ops.scalePerRow(whole(4, 4), {2, 2, 2, 2}).scalePerRow(whole(4, 4), {3, 3, 3, 3});
        std::vector<uint8_t> list = ops.bytes();
        // Cutting three bytes leaves the second record incomplete.
        list.resize(list.size() - 3);
        f.opcodeList1 = list;
        Opened o = openAndUnpack(fileOf(f));
        QCOMPARE(o.unpackRc, 0);
        // The first opcode runs, and the cut one is recorded in state 3.
        QCOMPARE(states(*o.k), (std::vector<int>{1, 3}));
        // 2000 is 1000 doubled; the cut scale by 3 left no trace.
        QCOMPARE(int(at(*o.k, 1, 1)), 2000);
    }

    // More opcodes than any camera writes: the list is refused, not run.
    void tooManyOpcodes()
    {
        DngFrame f = flatCfa(4, 4, 1000);
        DngOpcodeWriter ops;
        // 1100 deltas of 0.001 each, about 66 units apiece at 16 bits, so any one of them running
        // would show.
        for (int i = 0; i < 1100; ++i)
            ops.deltaPerRow(whole(4, 4), {0.001f, 0.001f, 0.001f, 0.001f});
        f.opcodeList1 = ops.bytes();
        Opened o = openAndUnpack(fileOf(f));
        QCOMPARE(o.unpackRc, 0);
        // Only 64 notes are kept, and the rest are counted in more: 1100 - 64 = 1036.
        QCOMPARE(o.k->imgdata.opcodes.count, 64u);
        QCOMPARE(o.k->imgdata.opcodes.more, 1100u - 64u);
        QCOMPARE(states(*o.k), std::vector<int>(64, KALDRIS_OPCODE_LIST_REFUSED));
        // The value is untouched, so none of the refused opcodes ran.
        QCOMPARE(int(at(*o.k, 2, 2)), 1000);
    }

    // OpcodeList3 works on the rendering, only at stage 3: a vignette gain
    // brightens the corners of a flat field and leaves its centre.
    void renderingStage()
    {
        const int W = 32, H = 24;
        // A flat field at 8000 of 65535 in every plane.
        DngFrame f = DngFrame::linearRaw(W, H, 3, 16, [](int, int, int) { return uint16_t(8000); });
        f.whiteLevel = {65535};
        // With k0 = 1 the gain is 1 + r2.
        const double k[5] = {1.0, 0, 0, 0, 0};
        DngOpcodeWriter ops;
        ops.fixVignetteRadial(k, 0.5, 0.5);
        f.opcodeList3 = ops.bytes();
        // Renders with auto-brightness off, output_color 0 and a linear gamma curve, so pixel
        // values stay proportional to the gain. Returns the 8-bit pixels together with the opcode
        // states.
        auto render = [&](unsigned flags) {
            Opened o = openAndUnpack(fileOf(f), flags);
            o.k->imgdata.params.no_auto_bright = 1;
            o.k->imgdata.params.output_color = 0;
            o.k->imgdata.params.gamm[0] = 1.0;
            o.k->imgdata.params.gamm[1] = 0;
            int rc = o.k->dcraw_process();
            kaldris_processed_image_t *img = rc == 0 ? o.k->dcraw_make_mem_image_ex(nullptr, &rc) : nullptr;
            std::vector<uint8_t> px;
            if (img)
                px.assign(img->data, img->data + img->data_size);
            Kaldris::dcraw_clear_mem(img);
            return std::make_pair(px, states(*o.k));
        };
        const auto [plain, plainStates] = render(Stage2);
        const auto [lit, litStates] = render(Stage3);
        // At stage 2, list 3 is recorded but not run (state 0). At stage 3 it is applied.
        QCOMPARE(plainStates, (std::vector<int>{0}));
        QCOMPARE(litStates, (std::vector<int>{1}));
        // Three bytes a pixel.
        QCOMPARE(plain.size(), size_t(W * H * 3));
        QCOMPARE(lit.size(), plain.size());
        // m is hypot(16, 12) = 20. Pixel (16, 12) has its centre half a pixel off the optical
        // centre, so r2 is 0.5 / 400 and its gain about 1.001. The corner pixel (0, 0) has r2 =
        // (15.5^2 + 11.5^2) / 400, about 0.931, so its gain is about 1.93.
        const size_t centre = (size_t(H / 2) * W + W / 2) * 3, corner = 0;
        QVERIFY(std::abs(int(lit[centre]) - int(plain[centre])) <= 1);
        // r at the corner pixel's centre is just under 1: about twice as bright
        QVERIFY2(lit[corner] > plain[corner] * 1.8, qPrintable(QString::number(lit[corner]) + " " + QString::number(plain[corner])));
    }

    // The phone-like file: bad pixels fixed at stage 1 without gains; at stage
    // 2 the gains make it flat once black and the per-row offsets are off.
    void phoneLikeFile_data()
    {
        QTest::addColumn<unsigned>("flags");
        QTest::newRow("stage 1") << Stage1;
        QTest::newRow("stage 1 & 2") << Stage2;
    }
    void phoneLikeFile()
    {
        QFETCH(unsigned, flags);
        PhoneDng phone;
        phone.badPixels = {{10, 20}, {11, 20}, {30, 41}};
        // The phone description gets three bad pixels, given as {row, column}.
        Opened o = openAndUnpack(DngWriter::writeToBytes(phone.description()), flags);
        QCOMPARE(o.unpackRc, 0);
        const auto &c = o.k->imgdata.color;
        // Black is 64, with one per-row delta for each row; row 5's delta must equal
        // PhoneDng::rowDelta(5).
        QCOMPARE(c.black, 64u);
        QCOMPARE(c.black_row_delta_count, unsigned(phone.height));
        QCOMPARE(c.black_row_delta[5], float(PhoneDng::rowDelta(5)));
        // Stage 1 runs only the first of the five opcodes, and stage 2 runs all five.
        const std::vector<int> expected = flags == Stage1 ? std::vector<int>{1, 0, 0, 0, 0} : std::vector<int>{1, 1, 1, 1, 1};
        QCOMPARE(states(*o.k), expected);
        for (int y = 0; y < phone.height; ++y)
            for (int x = 0; x < phone.width; ++x) {
                // The black reference of row y is the base black plus that row's delta.
                const int level = int(c.black) + int(c.black_row_delta[y]);
                const int v = at(*o.k, x, y);
                bool bad = false;
                for (const auto &p : phone.badPixels)
                    bad |= int(p[0]) == y && int(p[1]) == x;
                // At stage 1, good pixels must keep their stored value exactly, and fixed ones
                // must land within 40 of it. At stage 2, every value above its row's black must
                // equal phone.level within 1, or within 12 for a fixed pixel.
                if (flags == Stage1 && !bad)
                    QCOMPARE(v, int(phone.stored(x, y)));
                else if (flags == Stage1)
                    QVERIFY(std::abs(v - phone.stored(x, y)) < 40);
                else
                    QVERIFY2(std::abs(v - level - phone.level) <= (bad ? 12 : 1),
                             qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(y).arg(v - level)));
            }
        // The rendering takes the forward matrices.
        const kaldris::CfaLayout cfa = kaldris::CfaLayout::fromData(o.k->imgdata, 1);
        // use_camera_matrix is set to 3 before the ColorModel is built from imgdata.
        o.k->imgdata.params.use_camera_matrix = 3;
        QVERIFY(kaldris::ColorModel(o.k->imgdata, cfa).usesForwardMatrix());
    }

    // Gain maps one a Bayer site go in one pass; the result is that of the
    // maps one after another (here kept apart by an optional unknown opcode).
    void joinedGainMaps_data()
    {
        QTest::addColumn<int>("list");
        QTest::newRow("stored values") << 1;
        QTest::newRow("around black") << 2;
    }
    void joinedGainMaps()
    {
        QFETCH(int, list);
        const int W = 30, H = 20;
        auto withMaps = [&](bool apart) {
            // Both runs build the frame with the same noise arguments, so the two unpacked images
            // are compared sample for sample.
            DngFrame f = DngFrame::cfa(W, H, 16, [](int x, int y) { return uint16_t(300 + DngFrame::noise(x, y, 0, 11)); });
            f.blackLevelRepeatRows = f.blackLevelRepeatCols = 2;
            // A 2x2 repeating black pattern with one level per Bayer site, one of them fractional.
            f.blackLevel = {60, 70, 80, 90.5};
            f.whiteLevel = {4000};
            DngOpcodeWriter ops;
            for (int site = 0; site < 4; ++site) {
                Area a = whole(W, H);
                // Top and left of 0 or 1 with pitch 2 pick one Bayer site per map.
                a.top = uint32_t(site / 2);
                a.left = uint32_t(site % 2);
                a.rowPitch = a.colPitch = 2;
                std::vector<float> g;
                for (int i = 0; i < 12; ++i)
                    g.push_back(1.0f + 0.1f * float(i % 5) + 0.05f * float(site));
                // 3 rows by 4 columns of points at spacings 1/2 and 1/3 span the whole relative
                // area.
                ops.gainMap(a, 3, 4, 0.5, 1.0 / 3, 0, 0, 1, g);
                // An optional unknown opcode between the maps keeps them from being taken
                // together, which gives the one-after-another reference.
                if (apart)
                    ops.raw(200, DngOpcodeWriter::Optional, {});
            }
            (list == 1 ? f.opcodeList1 : f.opcodeList2) = ops.bytes();
            Opened o = openAndUnpack(fileOf(f), Stage2);
            return unpacked(*o.k);
        };
        const std::vector<uint16_t> joined = withMaps(false), apart = withMaps(true);
        QVERIFY(!joined.empty());
        // Joined and separate application must agree exactly.
        QVERIFY(joined == apart);
    }

    // The colour chain against a direct computation: each tag interpolated by
    // inverse colour temperature between the two calibrations, then
    // AnalogBalance x CameraCalibration x ColorMatrix; with forward matrices
    // FM x D x (AB x CC)^-1 to XYZ(D50).
    void colourTransform()
    {
        // A 4x4 RGGB fixture whose colour data are filled in directly below.
        RenderFixture fx(4, 4, 1, RenderFixture::RGGB);
        kaldris_data_t &d = fx.d();
        d.params.use_camera_matrix = 3;
        const double cm[2][3][3] = {{{1.1, -0.3, -0.1}, {-0.5, 1.4, 0.1}, {-0.1, 0.2, 0.6}},
                                    {{0.9, -0.2, -0.1}, {-0.4, 1.3, 0.2}, {-0.1, 0.3, 0.7}}};
        const double cc[2][3][3] = {{{1.02, 0, 0}, {0, 1, 0}, {0, 0, 0.97}}, {{0.96, 0.01, 0}, {0, 1, 0}, {0, 0.02, 1.05}}};
        const double fm[2][3][3] = {{{0.6, 0.2, 0.1643}, {0.25, 0.8, -0.05}, {0.03, -0.2, 0.9949}},
                                    {{0.66, 0.17, 0.1342}, {0.27, 0.78, -0.05}, {0.02, -0.15, 0.9549}}};
        const double ab[3] = {1.1, 1.0, 0.9};
        // EXIF light-source codes: 17 is standard light A and 21 is D65.
        const int illum[2] = {17, 21};
        for (int k = 0; k < 2; ++k) {
            kaldris_dng_color_t &dc = d.color.dng_color[k];
            dc.illuminant = illum[k];
            dc.has_colormatrix = dc.has_calibration = dc.has_forwardmatrix = 1;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    dc.colormatrix[i][j] = float(cm[k][i][j]);
                    dc.calibration[i][j] = float(cc[k][i][j]);
                    dc.forwardmatrix[i][j] = float(fm[k][i][j]);
                }
        }
        for (int i = 0; i < 3; ++i)
            d.color.analog_balance[i] = float(ab[i]);
        const kaldris::CfaLayout cfa = kaldris::CfaLayout::fromData(d, 1);
        const kaldris::ColorModel model(d, cfa);
        QVERIFY(model.usesForwardMatrix());

        const double t = 4500;   // between 2856 (A) and 6504 (D65)
        // This is the weight of the A calibration by inverse temperature: (1/4500 - 1/6504) /
        // (1/2856 - 1/6504), about 0.349. That leaves about 0.651 for D65.
        const double w = (1 / t - 1 / 6504.0) / (1 / 2856.0 - 1 / 6504.0);
        // The float casts match the precision at which the tags were stored above, so the
        // reference mixes the same numbers the model reads.
        auto mix = [&](const double (&m)[2][3][3], int i, int j) { return w * float(m[0][i][j]) + (1 - w) * float(m[1][i][j]); };
        kaldris::Mat3 CM, CC, AB;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                CM.m[i][j] = mix(cm, i, j);
                CC.m[i][j] = mix(cc, i, j);
                // AnalogBalance enters as a diagonal matrix.
                AB.m[i][j] = i == j ? float(ab[i]) : 0.0;
            }
        const kaldris::Mat3 direct = AB * CC * CM;
        double got[4][3];
        // The model's XYZ-to-camera matrix at 4500 K must match AB x CC x CM element by element;
        // only the first three rows are compared.
        model.xyzToCamera(t, got);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                QVERIFY2(std::abs(got[i][j] - direct.m[i][j]) < 1e-6, qPrintable(QString::number(got[i][j])));

        // Forward matrices, white balanced on a neutral between the calibrations.
        const double mul[4] = {1.8, 1.0, 1.4, 1.0};
        // D will be diag(1 / reference neutral) and N will be diag(1 / mul).
        kaldris::Mat3 FM, abccInv, D, N;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                FM.m[i][j] = mix(fm, i, j);
        QVERIFY(kaldris::invert(AB * CC, abccInv));
        // The camera neutral is the inverse of each multiplier, for example 1/1.8 for red. Mapping
        // it through (AB x CC)^-1 gives the reference neutral, which D divides out.
        const double neutral[3] = {1 / mul[0], 1 / mul[1], 1 / mul[2]};
        double reference[3];
        kaldris::apply(abccInv, neutral, reference);
        for (int i = 0; i < 3; ++i) {
            D.m[i][i] = 1 / reference[i];
            // N undoes the multipliers, so the expected matrix takes white-balanced values. A
            // white-balanced (1, 1, 1) becomes the camera neutral, then the reference neutral,
            // then (1, 1, 1) again before FM.
            N.m[i][i] = neutral[i];
        }
        kaldris::Mat3 xyzToSrgb;
        // Output space 1's XYZ(D65) matrix is adapted by Bradford from D65 to D50 and then
        // inverted, so it takes XYZ(D50) into that space.
        QVERIFY(kaldris::invert(kaldris::bradford(kaldris::WhiteD65, kaldris::WhiteD50) * kaldris::OutputSpace::byIndex(1)->toXyzD65(), xyzToSrgb));
        kaldris::Mat3 expected = xyzToSrgb * FM * D * abccInv * N;
        // Each row is scaled to sum to 1, so a white-balanced (1, 1, 1) comes out as (1, 1, 1).
        for (int i = 0; i < 3; ++i) {
            const double sum = expected.m[i][0] + expected.m[i][1] + expected.m[i][2];
            for (int j = 0; j < 3; ++j)
                expected.m[i][j] /= sum;
        }
        double out[3][4];
        // Asks for output space 1 at 4500 K with the same multipliers; only the 3x3 part of the
        // result is checked.
        model.cameraToOutput(1, t, out, mul);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                QVERIFY2(std::abs(out[i][j] - expected.m[i][j]) < 1e-6, qPrintable(QString::number(out[i][j] - expected.m[i][j])));
    }

    // BaselineExposure brightens the rendering when auto-brightness is off.
    void baselineExposure()
    {
        DngFrame f = DngFrame::linearRaw(8, 8, 3, 16, [](int, int, int) { return uint16_t(8000); });
        f.whiteLevel = {65535};
        // Returns the first byte of the rendered image, which is the first pixel's first channel,
        // or -1 if rendering failed.
        auto mean = [&](double ev, int autoBright) {
            DngDescription d;
            d.baselineExposure = ev;
            Opened o = openAndUnpack(fileOf(f, d));
            // no_auto_bright is the inverse of autoBright.
            o.k->imgdata.params.no_auto_bright = !autoBright;
            o.k->imgdata.params.output_color = 0;
            o.k->imgdata.params.gamm[0] = 1.0;
            o.k->imgdata.params.gamm[1] = 0;
            int rc = o.k->dcraw_process();
            kaldris_processed_image_t *img = rc == 0 ? o.k->dcraw_make_mem_image_ex(nullptr, &rc) : nullptr;
            double m = img ? img->data[0] : -1;
            Kaldris::dcraw_clear_mem(img);
            return m;
        };
        const double plain = mean(0, 0);
        QVERIFY(plain > 20);
        // +1 EV should double the value and -1 EV halve it, with 1.5 allowed for 8-bit rounding.
        QVERIFY(std::abs(mean(1.0, 0) - 2 * plain) <= 1.5);
        QVERIFY(std::abs(mean(-1.0, 0) - plain / 2) <= 1.5);
        // With auto-brightness on, the baseline exposure must make no difference to the result.
        QCOMPARE(mean(1.0, 1), mean(0, 1));
    }

};

// Registers the class with the test runner. The .moc include supplies the Q_OBJECT code for a
// class declared in a .cpp file.
TW_REGISTER_TEST(TestDngOpcodes)
#include "TestDngOpcodes.moc"
