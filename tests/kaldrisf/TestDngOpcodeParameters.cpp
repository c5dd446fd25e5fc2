// Every floating-point parameter of every opcode, in each of the three
// lists, set to huge, tiny, negative and non-finite values, alone and (for
// the parameters that multiply one another) in pairs: the file still
// decodes and renders, and the opcode is either applied or skipped as out of
// bounds, a skipped one leaving the image exactly as if it were absent. The
// sanitizer run checks the same cases for overflowing conversions and reads
// outside the image.
#include "TestRegistry.h"

#include "DngOpcodeWriter.h"
#include "DngWriter.h"
#include "Kaldris.h"
#include "OpenedFile.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr unsigned AllStages = KALDRIS_PROC_DNG_ENHANCED | KALDRIS_PROC_DNG_STAGE2 | KALDRIS_PROC_DNG_STAGE3;

uint32_t be32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void putBe32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// A floating-point parameter: its byte offset in the list, and its type.
struct Param {
    size_t at;
    bool isDouble;
};

// An opcode of a list with its floating-point parameters, and the sets of
// them a case changes together: each scalar alone, an array's first, last
// and every element, and all of the opcode's at once.
struct ListedOpcode {
    unsigned id = 0;
    size_t header = 0;
    std::vector<Param> params;
    std::vector<std::pair<QString, std::vector<size_t>>> groups;
    std::vector<size_t> scalars;   // the parameters that meet in products (a warp's later sets meet the same)
};

std::vector<ListedOpcode> listOpcodes(const std::vector<uint8_t> &list)
{
    std::vector<ListedOpcode> out;
    size_t at = 4;
    for (uint32_t i = 0, n = be32(list, 0); i < n; ++i) {
        ListedOpcode op;
        op.id = be32(list, at);
        op.header = at;
        const size_t p = at + 16;
        auto scalar = [&](size_t offset, const QString &name, bool paired = true) {
            op.groups.push_back({name, {op.params.size()}});
            if (paired)
                op.scalars.push_back(op.params.size());
            op.params.push_back({p + offset, true});
        };
        auto array = [&](size_t offset, size_t count, bool isDouble, const QString &name) {
            const size_t first = op.params.size();
            for (size_t k = 0; k < count; ++k)
                op.params.push_back({p + offset + k * (isDouble ? 8 : 4), isDouble});
            std::vector<size_t> all(count);
            for (size_t k = 0; k < count; ++k)
                all[k] = first + k;
            op.groups.push_back({name + "[0]", {first}});
            op.groups.push_back({name + "[last]", {first + count - 1}});
            op.groups.push_back({name + "[all]", all});
        };
        switch (op.id) {
        case 1:
        case 2: {
            const uint32_t sets = be32(list, p);
            const int per = op.id == 1 ? 6 : 4;
            for (uint32_t s = 0; s < sets; ++s)
                for (int k = 0; k < per; ++k)
                    scalar(4 + 8 * (s * per + k), QString("k%1[%2]").arg(k).arg(s), s == 0);
            scalar(4 + 8 * sets * per, "cx");
            scalar(12 + 8 * sets * per, "cy");
            break;
        }
        case 3:
            for (int k = 0; k < 5; ++k)
                scalar(8 * k, QString("k%1").arg(k));
            scalar(40, "cx");
            scalar(48, "cy");
            break;
        case 8:
            for (uint32_t k = 0; k <= be32(list, p + 32); ++k)
                scalar(36 + 8 * k, QString("c%1").arg(k));
            break;
        case 9: {
            const char *geometry[4] = {"spacingV", "spacingH", "originV", "originH"};
            for (int k = 0; k < 4; ++k)
                scalar(40 + 8 * k, geometry[k]);
            array(76, size_t(be32(list, p + 32)) * be32(list, p + 36) * be32(list, p + 72), false, "gain");
            break;
        }
        case 10:
        case 11:
        case 12:
        case 13:
            array(36, be32(list, p + 32), false, "value");
            break;
        default:
            break;
        }
        if (op.params.size() > 1) {
            std::vector<size_t> all(op.params.size());
            for (size_t k = 0; k < all.size(); ++k)
                all[k] = k;
            op.groups.push_back({"all", all});
        }
        out.push_back(op);
        at += 16 + be32(list, at + 12);
    }
    return out;
}

void put(std::vector<uint8_t> &list, const Param &p, double v)
{
    if (p.isDouble) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        putBe32(list, p.at, uint32_t(u >> 32));
        putBe32(list, p.at + 4, uint32_t(u));
    } else {
        // float(v) past the floats' range is UB; the table's float values say it
        const float f = std::isfinite(v) && std::abs(v) > FLT_MAX ? std::copysign(HUGE_VALF, float(v)) : float(v);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        putBe32(list, p.at, u);
    }
}

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Each parameter alone takes each of these; doubles take them as they are,
// floats as the nearest float (beyond the floats' range: infinite).
const std::vector<double> &values()
{
    const double tiny = std::numeric_limits<double>::denorm_min();
    static const std::vector<double> v = {DBL_MAX, -DBL_MAX, -0x1p1023, 1e154, FLT_MAX, -FLT_MAX, 1e10, -1e10, 1, -1,
                                          -0.5, 0, 1e-300, tiny, -tiny, 1e-45, nan, inf, -inf};
    return v;
}

// Pairs of parameters take these: products of two of them overflow.
const std::vector<double> pairValues = {DBL_MAX, -DBL_MAX, 1e200};

// A file holding `lists` (the same list in each of the three) and a
// function that makes the list of stage `list` with changed bytes.
struct Base {
    DngDescription description;
    std::vector<uint8_t> lists[3];

    std::vector<uint8_t> with(int list, const std::vector<uint8_t> &bytes) const
    {
        DngDescription d = description;
        DngFrame &f = d.frames[0];
        f.opcodeList1 = list == 1 ? bytes : lists[0];
        f.opcodeList2 = list == 2 ? bytes : lists[1];
        f.opcodeList3 = list == 3 ? bytes : lists[2];
        return DngWriter::writeToBytes(d);
    }
};

Base withFrame(const DngFrame &f)
{
    Base b;
    b.description.colorMatrix1 = {0.9, -0.3, -0.1, -0.4, 1.3, 0.1, -0.1, 0.2, 0.6};
    b.description.calibrationIlluminant1 = 21;
    b.description.asShotNeutral = {0.5, 1.0, 0.7};
    b.description.frames = {f};
    return b;
}

// One of every opcode with floating-point parameters over a w x h image of
// `planes` planes; a mosaic takes four gain maps, one a Bayer site, as
// phones write them.
std::vector<uint8_t> everyOpcode(uint32_t w, uint32_t h, uint32_t planes, bool mosaic, bool trim)
{
    DngOpcodeWriter::Area a;
    a.bottom = h;
    a.right = w;
    a.planes = planes;
    const double k[5] = {0.2, 0.1, -0.05, 0, 0};
    DngOpcodeWriter ops;
    ops.mapPolynomial(a, {0.001, 1.1, -0.1});
    ops.deltaPerRow(a, std::vector<float>(h, 0.01f)).deltaPerColumn(a, std::vector<float>(w, -0.01f));
    ops.scalePerRow(a, std::vector<float>(h, 1.1f)).scalePerColumn(a, std::vector<float>(w, 0.9f));
    if (mosaic) {
        for (uint32_t site = 0; site < 4; ++site) {
            DngOpcodeWriter::Area s = a;
            s.top = site / 2;
            s.left = site % 2;
            s.rowPitch = s.colPitch = 2;
            ops.gainMap(s, 2, 3, 1.0, 0.5, 0, 0, 1, {1.1f, 1.2f, 1.3f, 1.0f, 0.9f, 1.25f});
        }
    } else {
        ops.gainMap(a, 2, 3, 1.0, 0.5, 0, 0, planes, std::vector<float>(6 * planes, 1.2f));
    }
    ops.fixVignetteRadial(k, 0.5, 0.5);
    ops.warpRectilinear({{0.98, 0.01, 0.002, 0, 0.001, -0.001}}, 0.5, 0.5);
    ops.warpFisheye({{0.99, 0.02, 0, 0}}, 0.4, 0.6);
    if (planes == 3)
        ops.warpRectilinear({{0.97, 0.01, 0, 0, 0, 0}, {1.01, 0, 0, 0, 0, 0}}, 0.55, 0.45);
    if (trim)
        ops.trimBounds(1, 1, h - 1, w - 1);
    return ops.bytes();
}

Base linearBase()
{
    // Active area inside the frame and a trimmed first stage: every list
    // addresses its image from another origin.
    const uint32_t W = 24, H = 16;
    DngFrame f = DngFrame::linearRaw(W, H, 3, 16, [](int x, int y, int c) { return uint16_t(2000 + x * 900 + y * 300 + c * 50); });
    f.blackLevel = {10, 20, 30};
    f.blackLevelDeltaH = std::vector<double>(W - 2, 1.5);
    f.blackLevelDeltaV = std::vector<double>(H - 2, -0.5);
    f.activeArea = {1, 1, H - 1, W - 1};
    f.whiteLevel = {60000};
    Base b = withFrame(f);
    b.lists[0] = everyOpcode(W, H, 3, false, true);
    b.lists[1] = everyOpcode(W - 2, H - 2, 3, false, false);
    // the rendering: the trimmed part of the active area, three planes
    b.lists[2] = everyOpcode(W - 2, H - 2, 3, false, false);
    return b;
}

Base mosaicBase()
{
    const uint32_t W = 24, H = 16;
    DngFrame f = DngFrame::cfa(W, H, 16, [](int x, int y) { return uint16_t(3000 + x * 700 + y * 500 + (x & 1) * 900); });
    f.blackLevel = {64, 60, 62, 66};
    f.blackLevelRepeatRows = 2;
    f.blackLevelRepeatCols = 2;
    f.whiteLevel = {50000};
    Base b = withFrame(f);
    b.lists[0] = everyOpcode(W, H, 1, true, false);
    b.lists[1] = everyOpcode(W, H, 1, true, false);
    b.lists[2] = everyOpcode(W, H, 3, false, false);
    return b;
}

struct Outcome {
    int unpackRc = -1, processRc = -1;
    std::vector<int> states, lists;
    std::vector<uint16_t> raw;
    std::vector<uint8_t> image;
};

Outcome run(const std::vector<uint8_t> &file)
{
    Outcome r;
    Opened o;
    // Two threads: thousands of tiny images would spend their time waking every core.
    o.k->imgdata.params.threads = 2;
    o.k->imgdata.params.processing_flags = AllStages;
    o.openRc = o.k->open_buffer(file.data(), file.size());
    o.unpackRc = o.openRc == 0 ? o.k->unpack() : o.openRc;
    r.unpackRc = o.unpackRc;
    if (o.unpackRc)
        return r;
    r.raw = unpacked(*o.k);
    // A linear curve: a power curve's table would cost more than the rest
    o.k->imgdata.params.gamm[0] = 1.0;
    o.k->imgdata.params.gamm[1] = 0;
    r.processRc = o.k->dcraw_process();
    int rc = r.processRc;
    kaldris_processed_image_t *img = rc == 0 ? o.k->dcraw_make_mem_image_ex(nullptr, &rc) : nullptr;
    if (img)
        r.image.assign(img->data, img->data + img->data_size);
    Kaldris::dcraw_clear_mem(img);
    for (unsigned i = 0; i < o.k->imgdata.opcodes.count; ++i) {
        r.states.push_back(o.k->imgdata.opcodes.notes[i].state);
        r.lists.push_back(o.k->imgdata.opcodes.notes[i].list);
    }
    return r;
}

}

class TestDngOpcodeParameters : public QObject {
    Q_OBJECT

private slots:
    void everyParameter_data()
    {
        QTest::addColumn<bool>("mosaic");
        QTest::addColumn<int>("list");
        // A mosaic's rendering is three planes like any other.
        for (bool mosaic : {false, true})
            for (int list = 1; list <= (mosaic ? 2 : 3); ++list)
                QTest::addRow("%s, list %d", mosaic ? "mosaic" : "linear raw", list) << mosaic << list;
    }
    void everyParameter()
    {
        QFETCH(bool, mosaic);
        QFETCH(int, list);
        const Base base = mosaic ? mosaicBase() : linearBase();
        const std::vector<uint8_t> &bytes = base.lists[list - 1];
        const Outcome plain = run(base.with(list, bytes));
        QCOMPARE(plain.unpackRc, 0);
        QCOMPARE(plain.processRc, 0);
        QVERIFY(!plain.image.empty());
        // the notes of lists before this one
        size_t before = 0;
        for (int l = 0; l < list - 1; ++l)
            before += be32(base.lists[l], 0);
        const std::vector<ListedOpcode> opcodes = listOpcodes(bytes);
        QCOMPARE(plain.states.size(), size_t(be32(base.lists[0], 0) + be32(base.lists[1], 0) + be32(base.lists[2], 0)));
        QCOMPARE(plain.lists[before], list);
        for (size_t i = 0; i < opcodes.size(); ++i)
            QVERIFY2(plain.states[before + i] == KALDRIS_OPCODE_APPLIED || plain.states[before + i] == KALDRIS_OPCODE_NOT_APPLICABLE,
                     qPrintable(QString("opcode %1 of the plain list: state %2").arg(i).arg(plain.states[before + i])));

        int cases = 0, skipped = 0;
        for (size_t i = 0; i < opcodes.size(); ++i) {
            const ListedOpcode &op = opcodes[i];
            if (op.params.empty())
                continue;
            // The list without this opcode (made an unknown optional one): what a skip must leave.
            std::vector<uint8_t> absentList = bytes;
            putBe32(absentList, op.header, 0xFFFF);
            putBe32(absentList, op.header + 8, DngOpcodeWriter::Optional);
            const Outcome absent = run(base.with(list, absentList));
            QCOMPARE(absent.processRc, 0);

            auto check = [&](const std::vector<uint8_t> &changed, const QString &what) {
                ++cases;
                const Outcome r = run(base.with(list, changed));
                const QString where = QString("%1 opcode %2 (id %3), %4").arg(mosaic ? "mosaic" : "linear raw").arg(i).arg(op.id).arg(what);
                QVERIFY2(r.unpackRc == 0 && r.processRc == 0 && r.image.size() == plain.image.size(), qPrintable(where));
                QVERIFY2(r.states.size() == plain.states.size(), qPrintable(where));
                for (size_t n = 0; n < r.states.size(); ++n) {
                    if (n == before + i)
                        continue;
                    QVERIFY2(r.states[n] == plain.states[n], qPrintable(where + QString(": note %1").arg(n)));
                }
                const int state = r.states[before + i];
                QVERIFY2(state == plain.states[before + i] || state == KALDRIS_OPCODE_SKIPPED_BOUNDS,
                         qPrintable(where + QString(": state %1").arg(state)));
                if (state == KALDRIS_OPCODE_SKIPPED_BOUNDS) {
                    ++skipped;
                    QVERIFY2(r.raw == absent.raw && r.image == absent.image, qPrintable(where + ": skipped, yet the image changed"));
                }
            };
            for (const auto &[name, group] : op.groups)
                for (double v : values()) {
                    std::vector<uint8_t> changed = bytes;
                    for (size_t k : group)
                        put(changed, op.params[k], v);
                    check(changed, QString("%1 = %2").arg(name).arg(v, 0, 'g', 17));
                    if (QTest::currentTestFailed())
                        return;
                }
            for (size_t a = 0; a < op.scalars.size(); ++a)
                for (size_t b = a + 1; b < op.scalars.size(); ++b)
                    for (double va : pairValues)
                        for (double vb : pairValues) {
                            std::vector<uint8_t> changed = bytes;
                            put(changed, op.params[op.scalars[a]], va);
                            put(changed, op.params[op.scalars[b]], vb);
                            check(changed, QString("parameters %1 = %2 and %3 = %4")
                                               .arg(op.scalars[a]).arg(va, 0, 'g', 17).arg(op.scalars[b]).arg(vb, 0, 'g', 17));
                            if (QTest::currentTestFailed())
                                return;
                        }
        }
        // the table reached the opcodes, and some values were refused
        QVERIFY(cases > 500);
        QVERIFY(skipped > 0);
    }
};

TW_REGISTER_TEST(TestDngOpcodeParameters)
#include "TestDngOpcodeParameters.moc"
