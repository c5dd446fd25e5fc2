/*
 * Builds synthetic raw test files for one camera body in one of several raw formats, from its
 * database entry and the options on its row. `make` picks a format-specific preparer, which first
 * calls `planFor` for bit depth and levels, then `layOut` to place the visible area and fill the
 * pixel pattern, copies the plan into that format's writer description, and stores a `Writer`
 * closure. `make` calls that closure once with the file's own model and, when the row names a
 * dcraw model, again under that name. Every file carries the same as-shot balance and
 * `isoWritten`, so readers can be compared on known values.
 */
#include "TestFileMaker.h"

#include "ArwWriter.h"
#include "Cr2Writer.h"
#include "NefWriter.h"
#include "OrfWriter.h"
#include "PefWriter.h"
#include "RafWriter.h"
#include "Rw2Writer.h"
#include "SrwWriter.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The as-shot balance every test file carries, over green: values no
// default gives and that a swap of red and blue shows.
constexpr double asShotRed = 2.125, asShotBlue = 1.375;
// The ISO written into each file and looked up in the database by `levelsOf`, so the levels
// written match that ISO's entry.
constexpr int isoWritten = TestFileMaker::isoWritten;

// What a preparer works out before filling a description. `planFor` sets `bits`, `black` and
// `white`; `planGeometry` sets the sizes and the visible area; `fillPattern` then fills `raw` and
// reads all the other fields, so it must run last.
struct Plan {
    int rawWidth = 0, rawHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;   // the visible area
    int bits = 14;
    int black = 0, white = 0;
    int quantum = 1;                    // visible values step by this much above black
    std::vector<uint16_t> raw;          // rawWidth x rawHeight
};

// Rounds v up to a multiple of m; an m of 1 or less leaves v as it is. Example: roundUp(206, 8) =
// 213 / 8 * 8 = 208.
int roundUp(int v, int m)
{
    return m > 1 ? (v + m - 1) / m * m : v;
}

// The aspect of the visible area a mode names ("3:2"); 0 for none.
double aspectOf(const QString &mode)
{
    const QStringList p = mode.split(u':');
    if (p.size() != 2)
        return 0;
    const double w = p[0].toDouble(), h = p[1].toDouble();
    return w > 0 && h > 0 ? w / h : 0;
}

// "WxH" as two ints.
bool sizeOption(const BodyRow &body, const QString &key, int &w, int &h)
{
    // Reads an option such as "6000x4000". Non-numeric parts read as 0 and make it fail; w and h
    // are assigned before that check, so a false return can still leave them changed.
    const QStringList p = body.option(key).split(u'x');
    if (p.size() != 2)
        return false;
    w = p[0].toInt();
    h = p[1].toInt();
    return w > 0 && h > 0;
}

// Places the visible area: the database's crop margins around it (its
// masked borders), a small visible area (or the body's real raw size when
// the row gives one), widths and heights that the codec takes.
bool planGeometry(const DatabaseCamera &cam, const BodyRow &body, int widthMultiple, int heightMultiple,
                  double aspect, Plan &p, QString *error)
{
    // right and bottom are margins measured from the far edges; fullW and fullH are the whole raw
    // size when the row or mode gives one.
    int left = 0, top = 0, right = 0, bottom = 0;
    int fullW = 0, fullH = 0;
    // A mode named after a raw size ("7424x4924-14bit-uncompressed") is that size.
    const QRegularExpressionMatch sized = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)-")).match(cam.mode);
    bool full = sizeOption(body, QStringLiteral("size"), fullW, fullH);
    if (sized.hasMatch()) {
        fullW = sized.captured(1).toInt();
        fullH = sized.captured(2).toInt();
        full = true;
    }
    // A crop width or height of zero or less is the negative of the far margin; a positive one is
    // the visible size and gives a margin only when the raw size is known. Example: fullW 6000,
    // cropX 10, cropWidth 5980 gives right = 10. cropX -3 becomes left 0.
    if (cam.hasCrop) {
        left = std::max(0, cam.cropX);
        top = std::max(0, cam.cropY);
        if (cam.cropWidth <= 0)
            right = -cam.cropWidth;
        else if (full)
            right = fullW - left - cam.cropWidth;
        if (cam.cropHeight <= 0)
            bottom = -cam.cropHeight;
        else if (full)
            bottom = fullH - top - cam.cropHeight;
    }
    if (full) {
        // The margins must be non-negative and leave at least one visible column and one visible
        // row.
        if (right < 0 || bottom < 0 || left + right >= fullW || top + bottom >= fullH) {
            *error = QStringLiteral("the crop does not fit the raw size %1x%2").arg(fullW).arg(fullH);
            return false;
        }
        p.rawWidth = fullW;
        p.rawHeight = fullH;
    } else {
        // With no raw size known, the visible area defaults to 128 rows and a width from the
        // aspect, or 1.5 when there is none, giving 192 columns.
        int vw = 0, vh = 0;
        if (!sizeOption(body, QStringLiteral("visible"), vw, vh)) {
            vh = 128;
            vw = int(std::lround(vh * (aspect > 0 ? aspect : 1.5)));
        }
        // The raw width is at least 32 and is rounded to the codec's multiple. The visible width
        // then absorbs the rounding so the margins stay exact. Example: left 10, right 4, visible
        // 192 with multiple 8 gives 206, rounded to 208, so the visible width becomes 194. With an
        // aspect, the height is recomputed from the widened width.
        p.rawWidth = roundUp(std::max(left + vw + right, 32), widthMultiple);
        vw = p.rawWidth - left - right;
        if (aspect > 0)
            vh = int(std::lround(vw / aspect));
        p.rawHeight = roundUp(std::max(top + vh + bottom, 32), heightMultiple);
    }
    p.left = left;
    p.top = top;
    p.width = p.rawWidth - left - right;
    p.height = p.rawHeight - top - bottom;
    return true;
}

// Black in the masked borders, a ramp with a cross term above it in the
// visible area, every value below white and inside the bit depth.
void fillPattern(Plan &p)
{
    // The ceiling is white when one is set, but never above the bit depth's top. Example: 12 bits
    // with white 0 gives 4095.
    const int ceiling = std::min(p.white > 0 ? p.white : (1 << p.bits) - 1, (1 << p.bits) - 1);
    // `ramp` is above the largest value `r` can reach in the visible area, 20 covering the two
    // parity terms. `scale` shrinks, but never stretches, the ramp into `room`, so visible values
    // stay below ceiling − 32 whenever black is at least 97 under the ceiling.
    const double ramp = 3.0 * p.width + 5.0 * p.height + double(p.width) * p.height / 16 + 20;
    const double room = std::max(1.0, ceiling - p.black - 96.0);
    const double scale = std::min(1.0, room / ramp);
    // The whole array starts at black, so the masked borders hold exactly the black level.
    p.raw.assign(size_t(p.rawWidth) * size_t(p.rawHeight), uint16_t(std::clamp(p.black, 0, 65535)));
    for (int y = p.top; y < p.top + p.height; ++y)
        for (int x = p.left; x < p.left + p.width; ++x) {
            const int vx = x - p.left, vy = y - p.top;
            // The parity terms use raw coordinates, so the four sites of a 2×2 cell differ. The
            // vx·vy/16 term keeps the data from being a plane. The +64 offset in the next steps
            // keeps every visible value above black.
            const double r = 3.0 * vx + 5.0 * vy + double(vx) * vy / 16 + (x & 1) * 7 + (y & 1) * 13;
            // Integer division rounds the scaled value down to a multiple of `quantum`. Example:
            // r·scale 37.6 with quantum 16 gives 32.
            const int step = int(r * scale) / p.quantum * p.quantum;
            p.raw[size_t(y) * size_t(p.rawWidth) + size_t(x)] = uint16_t(p.black + 64 + step);
        }
}

// The database's pattern at the raw origin as colour numbers R 0, G 1, B 2.
std::vector<int> colourNumbers(const DatabaseCamera &cam, std::vector<int> fallback = {0, 1, 1, 2})
{
    // Only a 2×2 pattern is translated; any other size, such as a 6×6 one, returns the fallback,
    // which defaults to RGGB. Any letter but R and B counts as green.
    if (cam.cfaWidth != 2 || cam.cfaHeight != 2)
        return fallback;
    std::vector<int> out;
    for (QChar c : cam.cfa)
        out.push_back(c == u'R' ? 0 : c == u'B' ? 2 : 1);
    return out;
}

struct Levels {
    int black = 0, white = 0;
};

// The database's levels for the ISO written; where it has none, the row's
// (black=, white=) or those given for the format.
Levels levelsOf(const DatabaseCamera &cam, const BodyRow &body, int bits, Levels fallback = {})
{
    // White starts at the depth's top. The database entry for `isoWritten` wins over the fallback,
    // and either white is kept only when it lies above black and within the depth. The row's
    // black= and white= override both, with no range check. Example: 14 bits with fallback {2048,
    // 15000} and no entry gives 2048 and 15000.
    Levels l;
    l.white = (1 << bits) - 1;
    if (const DatabaseCamera::Levels *d = cam.levelsFor(isoWritten)) {
        l.black = std::max(0, d->black);
        if (d->white > l.black && d->white <= l.white)
            l.white = d->white;
    } else {
        l.black = fallback.black;
        if (fallback.white > l.black && fallback.white <= l.white)
            l.white = fallback.white;
    }
    l.black = body.intOption(QStringLiteral("black"), l.black);
    l.white = body.intOption(QStringLiteral("white"), l.white);
    return l;
}

// A gain in the writer's fixed-point unit, rounded: level(2.125, 1024) = 2176 and level(1.375,
// 1024) = 1408.
uint16_t level(double gain, int unit)
{
    return uint16_t(std::lround(gain * unit));
}

using Writer = std::function<std::vector<uint8_t>(const QString &make, const QString &model, std::string *error)>;

// A preparer's result: the file extension and a writer that still needs the make and model.
struct Prepared {
    QString extension;
    Writer write;
};

// The bit depth and the levels of a body's test file.
Plan planFor(const DatabaseCamera &cam, const BodyRow &body, int bits, Levels fallback = {})
{
    // Sets only depth and levels; `layOut` must follow, because `fillPattern` reads them.
    Plan p;
    p.bits = bits;
    const Levels l = levelsOf(cam, body, bits, fallback);
    p.black = l.black;
    p.white = l.white;
    return p;
}

// The geometry and the data of the plan.
bool layOut(const DatabaseCamera &cam, const BodyRow &body, int widthMultiple, int heightMultiple, double aspect,
            Plan &p, QString *error)
{
    // A failed geometry leaves `raw` empty and the error set.
    if (!planGeometry(cam, body, widthMultiple, heightMultiple, aspect, p, error))
        return false;
    fillPattern(p);
    return true;
}

// A writer of the description under any make and model.
template <class Description, class Write> Writer writerOf(Description d, Write write)
{
    // The description is captured by value. `mutable` lets each call overwrite the copy's make and
    // model, so one closure can be called again under another name.
    return [d, write](const QString &make, const QString &model, std::string *error) mutable {
        d.make = make.toStdString();
        d.model = model.toStdString();
        return write(d, error);
    };
}

// A coding named in a row's options, with the width its groups need.
template <class Coding> struct NamedCoding {
    const char16_t *name;
    Coding coding;
    int widthMultiple;
};

// A linear search by name. A miss sets an error naming the format and the unknown coding, and
// returns null.
template <class Coding, size_t N>
const NamedCoding<Coding> *codingNamed(const NamedCoding<Coding> (&table)[N], const QString &name, const char *format,
                                       QString *error)
{
    for (const NamedCoding<Coding> &n : table)
        if (name == QStringView(n.name))
            return &n;
    *error = QStringLiteral("the %1 writer has no coding \"%2\"").arg(QLatin1StringView(format), name);
    return nullptr;
}

// Everything below builds one format's description from the plan and the
// row's options; `write` is called once for the body's own model string
// and again for dcraw's copy when that carries a relative's name.

bool prepareCr2(const DatabaseCamera &cam, const BodyRow &body, Prepared &out, QString *error)
{
    Cr2Description d;
    bool ok = false;
    // The id= option is read as hexadecimal; a missing or invalid one gives 0.
    d.modelId = body.option(QStringLiteral("id")).toUInt(&ok, 16);
    if (!ok)
        d.modelId = 0;
    const QString cd = body.option(QStringLiteral("cd"), QStringLiteral("1312"));
    // cd=none writes no colour data; any other value is read as a count, and non-numbers read as
    // 0.
    d.colorDataCount = cd == u"none" ? 0 : cd.toInt();
    d.iso = isoWritten;
    const bool sraw = cam.mode.startsWith(u"sRaw");
    const int bits = body.intOption(QStringLiteral("bits"), 14);
    // Canon keeps black well above 0 and white below the bit depth.
    Plan p = planFor(cam, body, bits, bits == 14 ? Levels{2048, 15000} : Levels{256, 3700});
    // RGGB order at unit 1024: 2176, 1024, 1024, 1408.
    d.wbAsShot[0] = level(asShotRed, 1024);
    d.wbAsShot[1] = d.wbAsShot[2] = 1024;
    d.wbAsShot[3] = level(asShotBlue, 1024);
    if (sraw) {
        // Y at every pixel, Cb and Cr a block of 2 x v; 15-bit samples
        // with the chroma centred on 16384.
        const int v = cam.mode == u"sRaw2" ? 2 : 1;
        d.bits = 15;
        d.components = 3;
        d.srawH = 2;
        d.srawV = v;
        d.srawType = v == 1 ? 1 : 2;
        d.rawWidth = 192;
        d.rawHeight = 128;
        for (int line = 0; line < d.rawHeight / v; ++line)
            for (int m = 0; m < d.rawWidth / 2; ++m) {
                for (int s = 0; s < 2 * v; ++s) {
                    const int x = 2 * m + s % 2, y = line * v + s / 2;
                    d.raw.push_back(uint16_t(3000 + 20 * x + 30 * y + (x * y) / 4));
                }
                d.raw.push_back(uint16_t(16384 + 40 * m - 20 * line));
                d.raw.push_back(uint16_t(16384 - 30 * m + 25 * line));
            }
        // sRaw files mark the whole array as the sensor area.
        d.sensorInfo = true;
        d.sensorLeft = d.sensorTop = 0;
        d.sensorRight = d.rawWidth - 1;
        d.sensorBottom = d.rawHeight - 1;
    } else {
        d.bits = p.bits;
        d.components = body.intOption(QStringLiteral("comps"), 4);
        // The raw width is kept to a multiple of twice the component count, 8 for the default 4.
        if (!layOut(cam, body, 2 * d.components, 2, 0, p, error))
            return false;
        d.rawWidth = p.rawWidth;
        d.rawHeight = p.rawHeight;
        d.raw = p.raw;
        d.sliceCount = 1;
        d.sliceWidth = d.lastSliceWidth = p.rawWidth / 2;
        d.sensorLeft = p.left;
        d.sensorTop = p.top;
        // The sensor right and bottom edges are inclusive, hence the −1.
        d.sensorRight = p.left + p.width - 1;
        d.sensorBottom = p.top + p.height - 1;
        for (int &b : d.perChannelBlack)
            b = p.black;
        d.specularWhite = p.white;
    }
    out.extension = QStringLiteral(".cr2");
    out.write = writerOf(d, [](const auto &x, std::string *e) { return Cr2Writer::write(x, e); });
    return true;
}

bool prepareNef(const DatabaseCamera &cam, const BodyRow &body, Prepared &out, QString *error)
{
    NefDescription d;
    d.bigEndian = body.option(QStringLiteral("endian"), QStringLiteral("be")) != u"le";
    // The database's mode names the depth and coding ("14bit-compressed").
    // The entry without a mode stands for files of a depth or coding the
    // database does not list for the body: the row names one (nomode).
    const QString mode = cam.mode.isEmpty() ? body.option(QStringLiteral("nomode")) : cam.mode;
    // "12bit" is checked first. With neither depth in the mode, the row's bits= option decides,
    // defaulting to 12.
    const int bits = mode.contains(u"12bit")   ? 12
                     : mode.contains(u"14bit") ? 14
                                               : body.intOption(QStringLiteral("bits"), 12);
    Plan p = planFor(cam, body, bits);
    // Modes with "-compressed" become Lossy only with lossy=1, otherwise Lossless. Modes starting
    // with "sNEF" become Small; any other mode picks Packed or Words from the packed= option.
    if (mode.contains(u"-compressed"))
        d.coding = body.option(QStringLiteral("lossy")) == u"1" ? NefDescription::Coding::Lossy
                                                                : NefDescription::Coding::Lossless;
    else if (mode.startsWith(u"sNEF"))
        d.coding = NefDescription::Coding::Small;
    else
        // 12-bit uncompressed data are packed, 14-bit kept in 16-bit words.
        d.coding = body.option(QStringLiteral("packed"), p.bits == 12 ? QStringLiteral("1") : QStringLiteral("0")) == u"1"
                       ? NefDescription::Coding::Packed
                       : NefDescription::Coding::Words;
    d.bits = p.bits;
    if (d.coding == NefDescription::Coding::Lossy) {
        // A curve of 257 knots that ends at the bit depth's top, as the
        // cameras' do (the writer's own goes past it).
        const double top = (1 << p.bits) - 1, codes = 1 << p.bits;
        // Each knot x = k·2^bits/256 maps to 0.8x + 0.2x²/2^bits, capped at the top, and knots 255
        // and 256 are forced to it. Example at 12 bits: k = 128 gives 1638.4 + 204.8, rounded to
        // 1843.
        for (int k = 0; k <= 256; ++k) {
            const double x = k * codes / 256;
            d.curve.push_back(uint16_t(k >= 255 ? top : std::min(top, std::round(0.8 * x + 0.2 * x * x / codes))));
        }
    }
    d.iso = isoWritten;
    if (d.coding == NefDescription::Coding::Small) {
        // Small files are always 192×128, with four values per pair of pixels, the last two
        // centred on 2048. They carry no CFA pattern and no black tag.
        d.width = 192;
        d.height = 128;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; x += 2) {
                d.raw.push_back(uint16_t(400 + 8 * x + 5 * y));
                d.raw.push_back(uint16_t(404 + 8 * x + 5 * y));
                d.raw.push_back(uint16_t(2048 + 3 * x - 2 * y));
                d.raw.push_back(uint16_t(2048 - 2 * x + 3 * y));
            }
        d.cfaPattern = false;
        d.blackLevel = false;
    } else {
        if (!layOut(cam, body, 2, 2, 0, p, error))
            return false;
        d.width = p.rawWidth;
        d.height = p.rawHeight;
        d.raw = p.raw;
        const std::vector<int> cfa = colourNumbers(cam);
        std::copy(cfa.begin(), cfa.end(), d.cfa);
        // Kept at 14-bit scale whatever the depth.
        d.blackLevel = body.option(QStringLiteral("blacktag"), p.black > 0 ? QStringLiteral("yes") : QStringLiteral("no"))
                       == u"yes";
        // Example: a 12-bit black of 150 is written as 600.
        for (uint16_t &b : d.black)
            b = uint16_t(p.black << (14 - p.bits));
    }
    // With rb, the balance goes in `wbLevels`. A cb form hands its suffix to
    // `setPlainColorBalance`, and only rb, none and the three listed cb forms pass the check.
    const QString wb = body.option(QStringLiteral("wb"), QStringLiteral("rb"));
    d.wbLevels = wb == u"rb";
    d.wbRed = asShotRed;
    d.wbBlue = asShotBlue;
    if (wb.startsWith(u"cb"))
        NefWriter::setPlainColorBalance(d, wb.mid(2).toStdString(), asShotRed, asShotBlue);
    if (wb != u"rb" && wb != u"none" && wb != u"cb0100" && wb != u"cb0102" && wb != u"cb0103") {
        *error = QStringLiteral("the NEF writer has no balance form \"%1\"").arg(wb);
        return false;
    }
    out.extension = body.format == u"NRW" ? QStringLiteral(".nrw") : QStringLiteral(".nef");
    out.write = writerOf(d, [](const auto &x, std::string *e) { return NefWriter::write(x, e); });
    return true;
}

bool preparePef(const DatabaseCamera &cam, const BodyRow &body, Prepared &out, QString *error)
{
    PefDescription d;
    d.bigEndian = body.option(QStringLiteral("endian"), QStringLiteral("be")) != u"le";
    // Any coding other than words or packed, including an unknown name, gives Huffman; note= falls
    // back to pentax the same way.
    const QString coding = body.option(QStringLiteral("coding"), QStringLiteral("huffman"));
    d.coding = coding == u"words" ? PefDescription::Coding::Words
               : coding == u"packed" ? PefDescription::Coding::Packed : PefDescription::Coding::Huffman;
    const QString note = body.option(QStringLiteral("note"), QStringLiteral("pentax"));
    d.note = note == u"aoc" ? PefDescription::Note::Aoc
             : note == u"aocbare" ? PefDescription::Note::AocUnmarked : PefDescription::Note::Pentax;
    d.noteBigEndian = d.bigEndian;
    Plan p = planFor(cam, body, body.intOption(QStringLiteral("bits"), 14));
    d.bits = p.bits;
    if (!layOut(cam, body, 2, 2, 0, p, error))
        return false;
    d.frames.push_back({p.rawWidth, p.rawHeight, p.raw});
    const std::vector<int> cfa = colourNumbers(cam);
    std::copy(cfa.begin(), cfa.end(), d.cfa);
    std::fill(d.black, d.black + 4, p.black);
    // At unit 8192 the balance is 17408, 8192, 8192, 11264.
    d.balance[0] = level(asShotRed, 8192);
    d.balance[1] = d.balance[2] = 8192;
    d.balance[3] = level(asShotBlue, 8192);
    d.iso = isoWritten;
    out.extension = QStringLiteral(".pef");
    out.write = writerOf(d, [](const auto &x, std::string *e) { return PefWriter::write(x, e); });
    return true;
}

bool prepareArw(const DatabaseCamera &cam, const BodyRow &body, Prepared &out, QString *error)
{
    // arw1 and srf pick their own builders, arw2 is the default, ljpeg gives lossless tiles, and
    // any other value gives uncompressed data.
    const QString data = body.option(QStringLiteral("data"), QStringLiteral("arw2"));
    ArwDescription d;
    Plan p = planFor(cam, body, body.intOption(QStringLiteral("bits"), 14));
    if (data == u"arw1") {
        // The A100 description comes from `ArwWriter::a100` at a width of at least 64 and 120
        // rows; the plan's geometry, pattern and levels are not used.
        d = ArwWriter::a100(std::max(64, body.intOption(QStringLiteral("width"), 200)), 120);
    } else if (data == u"srf") {
        // dcraw reads these bodies' data only at their raw width (the row's size).
        if (!layOut(cam, body, 2, 2, 0, p, error))
            return false;
        d = ArwWriter::srfBody(cam.model.toStdString(), p.rawWidth, p.rawHeight);
        d.values = p.raw;
        out.extension = QStringLiteral(".srf");
    } else {
        const bool arw2 = data == u"arw2";
        // ARW2 needs the raw width in multiples of 32, every other coding here in multiples of 2.
        if (!layOut(cam, body, arw2 ? 32 : 2, 2, 0, p, error))
            return false;
        d.width = p.rawWidth;
        d.height = p.rawHeight;
        if (arw2) {
            // The pattern is of values on the 14-bit curve: each becomes the
            // code whose curve value is nearest.
            d.data = ArwDescription::Data::Arw2;
            // `lower_bound` needs the curve in ascending order and takes the first code whose
            // curve value is not below v.
            const std::vector<uint16_t> curve = ArwWriter::curveOf(d.toneCurve);
            for (uint16_t v : p.raw)
                d.values.push_back(uint16_t(std::lower_bound(curve.begin(), curve.end(), v) - curve.begin()));
            // A value above the curve's last entry yields curve.size(), so it is clamped to the
            // last code.
            for (uint16_t &c : d.values)
                c = std::min<uint16_t>(c, uint16_t(curve.size() - 1));
        } else {
            d.data = data == u"ljpeg" ? ArwDescription::Data::LosslessTiles : ArwDescription::Data::Uncompressed;
            d.bits = p.bits;
            d.values = p.raw;
        }
        std::fill(d.black, d.black + 4, p.black);
        std::fill(d.white, d.white + 3, p.white);
        d.blackIn7310 = body.option(QStringLiteral("sr2black")) == u"7310";
        d.wbAsGrbg = body.option(QStringLiteral("sr2wb")) == u"7303";
        // id= replaces the model id the description starts with only when the row gives one.
        d.sonyModelId = uint16_t(body.intOption(QStringLiteral("id"), d.sonyModelId));
    }
    // SRF and A100 descriptions get no RGGB balance here.
    if (data != u"srf" && data != u"arw1") {
        d.wbRggb[0] = level(asShotRed, 1024);
        d.wbRggb[1] = d.wbRggb[2] = 1024;
        d.wbRggb[3] = level(asShotBlue, 1024);
    }
    d.iso = isoWritten;
    // Only the SRF branch has set an extension by now.
    if (out.extension.isEmpty())
        out.extension = QStringLiteral(".arw");
    out.write = writerOf(d, [](const auto &x, std::string *e) {
        return x.data == ArwDescription::Data::Srf ? ArwWriter::writeSrf(x, e) : ArwWriter::write(x, e);
    });
    return true;
}

bool prepareSrw(const DatabaseCamera &cam, const BodyRow &body, Prepared &out, QString *error)
{
    SrwDescription d;
    const QString coding = body.option(QStringLiteral("coding"), QStringLiteral("blocks1"));
    // Each coding with the raw width multiple its data need; for example, the block codings take
    // multiples of 16 and padded takes 10.
    static const NamedCoding<SrwDescription::Coding> codings[] = {
        {u"blocks1", SrwDescription::Coding::Blocks1, 16},   {u"blocks2", SrwDescription::Coding::Blocks2, 16},
        {u"packed", SrwDescription::Coding::Packed, 2},      {u"padded", SrwDescription::Coding::PackedPadded, 10},
        {u"words", SrwDescription::Coding::Words, 2},        {u"huffman", SrwDescription::Coding::RowHuffman, 16},
    };
    const auto *named = codingNamed(codings, coding, "SRW", error);
    if (!named)
        return false;
    d.coding = named->coding;
    // A "12bit" mode forces 12 bits; otherwise bits= decides, defaulting to 12.
    Plan p = planFor(cam, body, cam.mode == u"12bit" ? 12 : body.intOption(QStringLiteral("bits"), 12));
    d.bits = p.bits;
    if (!layOut(cam, body, named->widthMultiple, 2, 0, p, error))
        return false;
    d.width = p.rawWidth;
    d.height = p.rawHeight;
    d.raw = p.raw;
    // A body without a 2×2 pattern falls back to GRBG here.
    const std::vector<int> cfa = colourNumbers(cam, {1, 0, 2, 1});
    std::copy(cfa.begin(), cfa.end(), d.cfa);
    // The levels less the black they carry are the balance.
    const int b = body.intOption(QStringLiteral("wbblack"), p.black);
    d.wbLevels[0] = b + level(asShotRed, 1024);
    d.wbLevels[1] = d.wbLevels[2] = b + 1024;
    d.wbLevels[3] = b + level(asShotBlue, 1024);
    std::fill(d.wbBlack, d.wbBlack + 4, b);
    d.iso = isoWritten;
    out.extension = QStringLiteral(".srw");
    out.write = writerOf(d, [](const auto &x, std::string *e) { return SrwWriter::write(x, e); });
    return true;
}

bool prepareRw2(const DatabaseCamera &cam, const BodyRow &body, Prepared &out, QString *error)
{
    Rw2Description d;
    const QString codec = body.option(QStringLiteral("codec"), QStringLiteral("bitstream"));
    d.codec = codec == u"packed" ? Rw2Description::Codec::Packed
              : codec == u"words" ? Rw2Description::Codec::Unpacked16 : Rw2Description::Codec::Bitstream;
    Plan p = planFor(cam, body, body.intOption(QStringLiteral("bits"), 12));
    d.bits = p.bits;
    // rawformat= overrides; the default is 5 for packed data and 4 otherwise.
    d.rawFormat = body.intOption(QStringLiteral("rawformat"), d.codec == Rw2Description::Codec::Packed ? 5 : 4);
    // The bit-stream codec codes a jump (the edge of the masked border) only
    // when its low four bits stay, and no value from 1 to 15 after others.
    if (d.codec == Rw2Description::Codec::Bitstream)
        p.quantum = 16;
    // Where the database gives no black the files carry it; 128 in the
    // tags (143) as most bodies write.
    if (p.black < 16)
        p.black = 143;
    // Bitstream data need widths in multiples of 14; packed data need 10 at 12 bits and 9
    // otherwise; 16-bit words need 2.
    const int multiple = d.codec == Rw2Description::Codec::Bitstream ? 14
                         : d.codec == Rw2Description::Codec::Packed ? (p.bits == 12 ? 10 : 9) : 2;
    // The mode's aspect comes first, then the row's aspect= option, then 4:3.
    double aspect = aspectOf(cam.mode);
    if (aspect == 0)
        aspect = aspectOf(body.option(QStringLiteral("aspect"), QStringLiteral("4:3")));
    if (!layOut(cam, body, multiple, 2, aspect, p, error))
        return false;
    d.rawWidth = p.rawWidth;
    d.rawHeight = p.rawHeight;
    d.raw = p.raw;
    d.top = p.top;
    d.left = p.left;
    // Bottom and right here lie one past the visible area, unlike the inclusive CR2 sensor edges.
    d.bottom = p.top + p.height;
    d.right = p.left + p.width;
    // cfaCode is the pattern's position in this list, plus one; a pattern not listed stays 1.
    static const char *const codes[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
    d.cfaCode = 1;
    for (int i = 0; i < 4; ++i)
        if (cam.cfa == QLatin1StringView(codes[i]))
            d.cfaCode = i + 1;
    // The cameras write black 15 below the level.
    for (int &b : d.black)
        b = std::max(0, p.black - 15);
    d.linearityLimit = p.white;
    // The three entries are R, G, B at unit 1024: 2176, 1024, 1408.
    d.wbLevels[0] = level(asShotRed, 1024);
    d.wbLevels[1] = 1024;
    d.wbLevels[2] = level(asShotBlue, 1024);
    d.iso = isoWritten;
    out.extension = body.format == u"RWL" ? QStringLiteral(".rwl") : QStringLiteral(".rw2");
    out.write = writerOf(d, [](const auto &x, std::string *e) { return Rw2Writer::write(x, e); });
    return true;
}

bool prepareOrf(const DatabaseCamera &cam, const BodyRow &body, Prepared &out, QString *error)
{
    OrfDescription d;
    const QString codec = body.option(QStringLiteral("codec"), QStringLiteral("compressed"));
    static const NamedCoding<OrfDescription::Codec> codecs[] = {
        {u"compressed", OrfDescription::Codec::Compressed, 2}, {u"words", OrfDescription::Codec::PackedWords, 8},
        {u"groups", OrfDescription::Codec::PackedGroups, 10},  {u"packed", OrfDescription::Codec::Packed, 2},
        {u"interlaced", OrfDescription::Codec::Interlaced, 2}, {u"unpacked", OrfDescription::Codec::Unpacked, 2},
    };
    const auto *named = codingNamed(codecs, codec, "ORF", error);
    if (!named)
        return false;
    d.codec = named->coding;
    // Only endian=be gives big-endian ORF; any other value or none gives little-endian, unlike NEF
    // and PEF.
    d.bigEndian = body.option(QStringLiteral("endian")) == u"be";
    d.oldNote = body.option(QStringLiteral("note")) == u"old";
    d.blockDirectories = body.option(QStringLiteral("note")) == u"blocks";
    // ORF files are always planned at 12 bits.
    Plan p = planFor(cam, body, 12);
    if (!layOut(cam, body, named->widthMultiple, 2, 0, p, error))
        return false;
    d.width = p.rawWidth;
    d.height = p.rawHeight;
    d.raw = p.raw;
    std::fill(d.black, d.black + 4, p.black);
    // At unit 256: 544 and 352.
    d.wbRed = level(asShotRed, 256);
    d.wbBlue = level(asShotBlue, 256);
    d.iso = isoWritten;
    out.extension = QStringLiteral(".orf");
    out.write = writerOf(d, [](const auto &x, std::string *e) { return OrfWriter::write(x, e); });
    return true;
}

bool prepareRaf(const DatabaseCamera &cam, const BodyRow &body, Prepared &out, QString *error)
{
    RafDescription d;
    d.tiffContainer = body.option(QStringLiteral("container"), QStringLiteral("tiff")) == u"tiff";
    // The 12-bit bodies pack their samples.
    const bool twelve = body.intOption(QStringLiteral("bits"), 14) == 12;
    d.packed = body.option(QStringLiteral("packed"), twelve ? QStringLiteral("1") : QStringLiteral("0")) == u"1";
    // id= overrides the description's own camera id.
    d.cameraId = body.option(QStringLiteral("id"), QString::fromStdString(d.cameraId)).toStdString();
    const bool xtrans = cam.cfaWidth == 6 && cam.cfaHeight == 6;
    Plan p = planFor(cam, body, body.intOption(QStringLiteral("bits"), 14));
    d.bits = p.bits;
    // X-Trans files use multiples of 6 both ways, so the 6×6 pattern repeats whole in the raw
    // array.
    if (!layOut(cam, body, xtrans ? 6 : 2, xtrans ? 6 : 2, 0, p, error))
        return false;
    d.rawWidth = p.rawWidth;
    d.rawHeight = p.rawHeight;
    d.raw = p.raw;
    d.cropLeft = p.left;
    d.cropTop = p.top;
    d.cropWidth = p.width;
    d.cropHeight = p.height;
    if (xtrans) {
        d.xtrans = true;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c) {
                // The database pattern is read row by row and must hold 36 letters.
                const QChar letter = cam.cfa[r * 6 + c];
                d.xtransPattern[r][c] = uint8_t(letter == u'R' ? 0 : letter == u'B' ? 2 : 1);
            }
    }
    // G R G B order at unit 512: 512, 1088, 512, 704.
    d.wbGrgb[0] = d.wbGrgb[2] = 512;
    d.wbGrgb[1] = level(asShotRed, 512);
    d.wbGrgb[3] = level(asShotBlue, 512);
    d.black = p.black;
    d.iso = isoWritten;
    out.extension = QStringLiteral(".raf");
    out.write = writerOf(d, [](const auto &x, std::string *e) { return RafWriter::write(x, e); });
    return true;
}

using Preparer = bool (*)(const DatabaseCamera &, const BodyRow &, Prepared &, QString *);

// NRW shares the NEF preparer, SRF the ARW one, and RWL the RW2 one. Any other format gives null.
Preparer preparerFor(const QString &format)
{
    static const struct {
        const char16_t *format;
        Preparer prepare;
    } table[] = {
        {u"CR2", prepareCr2}, {u"NEF", prepareNef}, {u"NRW", prepareNef}, {u"PEF", preparePef},
        {u"ARW", prepareArw}, {u"SRF", prepareArw}, {u"SRW", prepareSrw}, {u"RW2", prepareRw2},
        {u"RWL", prepareRw2}, {u"ORF", prepareOrf}, {u"RAF", prepareRaf},
    };
    for (const auto &t : table)
        if (format == QStringView(t.format))
            return t.prepare;
    return nullptr;
}

}

bool TestFileMaker::writes(const QString &format)
{
    return preparerFor(format) != nullptr;
}

// The result comes back with `error` set when there is no preparer, when preparing fails, or when
// the writer returns no bytes. An error is returned together with any bytes already written.
TestFile TestFileMaker::make(const DatabaseCamera &camera, const BodyRow &body, const QString &fileModel)
{
    TestFile t;
    const Preparer prepare = preparerFor(body.format);
    if (!prepare) {
        t.error = QStringLiteral("no writer for %1").arg(body.format);
        return t;
    }
    Prepared p;
    // The row's file make, when given, replaces the database's make in the written file.
    const QString make = body.fileMake.isEmpty() ? camera.make : body.fileMake;
    if (!prepare(camera, body, p, &t.error))
        return t;
    t.extension = p.extension;
    std::string error;
    t.bytes = p.write(make, fileModel, &error);
    if (t.bytes.empty()) {
        t.error = QString::fromStdString(error);
        return t;
    }
    // An empty dcraw model or "unknown" means no second copy.
    if (!body.dcrawModel.isEmpty() && body.dcrawModel != u"unknown") {
        // "make|model" when the relative's make differs too.
        const QStringList relative = body.dcrawModel.split(u'|');
        t.dcrawModel = body.dcrawModel;
        t.dcrawBytes = relative.size() == 2 ? p.write(relative[0], relative[1], &error)
                                            : p.write(make, body.dcrawModel, &error);
        // A failed dcraw copy sets the error but keeps the bytes already written for the file's
        // own model.
        if (t.dcrawBytes.empty())
            t.error = QString::fromStdString(error);
    }
    return t;
}
