/*
 * Compares what the library read from a raw file (ours) with dcraw's reading and with the expected
 * identity, and returns one Difference for each aspect that disagrees, holding our text and
 * dcraw's or the expected text. The aspects are open, identity, layout, balance, black, white,
 * crop and data, in that order. If either side failed to open, only the open difference is
 * reported. Each helper renders one aspect as text, and several aspects are compared through that
 * text.
 */
#include "Comparison.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// "RGGB" at 2x2 gives "RG/GB"; an empty pattern or a width of 0 or less gives "none".
QString layoutText(const QString &letters, int w, int h)
{
    if (letters.isEmpty() || w <= 0)
        return QStringLiteral("none");
    QStringList rows;
    for (int y = 0; y < h; ++y)
        rows.append(letters.mid(y * w, w));
    return rows.join(u'/');
}

// The pattern moved from the raw origin to (top, left).
QString shifted(const Reading &r, int top, int left)
{
    // Cell (y, x) of the result is the origin pattern's cell at (y+top, x+left), wrapped around:
    // "RGGB" at 2x2 with top 0 and left 1 gives "GRBG".
    QString out;
    for (int y = 0; y < r.layoutHeight; ++y)
        for (int x = 0; x < r.layoutWidth; ++x)
            out += r.layout[((y + top) % r.layoutHeight) * r.layoutWidth + (x + left) % r.layoutWidth];
    return out;
}

bool sameLayout(const QString &a, int aw, int ah, const QString &b, int bw, int bh)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    // Patterns of different sizes are compared over a tile of their least common multiples, so a
    // 4x4 "RGGB" repeat matches a 2x2 "RGGB".
    const int h = std::lcm(ah, bh), w = std::lcm(aw, bw);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a[(y % ah) * aw + x % aw] != b[(y % bh) * bw + x % bw])
                return false;
    return true;
}

QString balanceText(const Reading &r)
{
    // A red ratio of zero or less means no balance; otherwise both ratios are shown to 4 decimals.
    if (r.redOverGreen <= 0)
        return QStringLiteral("none");
    return QStringLiteral("%1 %2").arg(r.redOverGreen, 0, 'f', 4).arg(r.blueOverGreen, 0, 'f', 4);
}

bool near(double a, double b)
{
    // The tolerance is 0.2% of b but never less than 0.002: for b 2.5 it is 0.005.
    return std::fabs(a - b) <= 0.002 * std::max(1.0, std::fabs(b));
}

QString blackText(const std::vector<int> &levels)
{
    if (levels.empty())
        return QStringLiteral("none");
    // Equal levels collapse to one number ({512,512,512,512} gives "512"); otherwise all are
    // listed ("512 514 512 514").
    if (std::all_of(levels.begin(), levels.end(), [&](int v) { return v == levels.front(); }))
        return QString::number(levels.front());
    QStringList out;
    for (int v : levels)
        out.append(QString::number(v));
    return out.join(u' ');
}

QString cropText(const Reading &r)
{
    // For example "6000x4000+12+8"; the origin is left out when left is negative, which means
    // unknown.
    QString t = QStringLiteral("%1x%2").arg(r.width).arg(r.height);
    if (r.left >= 0)
        t += QStringLiteral("+%1+%2").arg(r.left).arg(r.top);
    return t;
}

// How two raw arrays of the same size differ: the first differing value,
// or the shift that takes one to the other when every value has it.
bool compareData(const Reading &ours, const Reading &dcraw, QString &o, QString &d)
{
    // Arrays of different shape or length are reported as WxHxC on each side, without comparing
    // values.
    if (ours.channels != dcraw.channels || ours.rawWidth != dcraw.rawWidth || ours.rawHeight != dcraw.rawHeight
        || ours.raw.size() != dcraw.raw.size()) {
        o = QStringLiteral("%1x%2x%3").arg(ours.rawWidth).arg(ours.rawHeight).arg(ours.channels);
        d = QStringLiteral("%1x%2x%3").arg(dcraw.rawWidth).arg(dcraw.rawHeight).arg(dcraw.channels);
        return false;
    }
    // first starts past the end and only moves down; count counts every differing value.
    size_t first = ours.raw.size(), count = 0;
    for (size_t i = 0; i < ours.raw.size(); ++i)
        if (ours.raw[i] != dcraw.raw[i]) {
            first = std::min(first, i);
            ++count;
        }
    if (!count)
        return true;
    // A decoder that keeps the data at a smaller scale drops low bits.
    for (int shift = 1; shift <= 4; ++shift)
        if (std::equal(ours.raw.begin(), ours.raw.end(), dcraw.raw.begin(),
                       [shift](uint16_t a, uint16_t b) { return a >> shift == b; })) {
            o = QStringLiteral("values");
            d = QStringLiteral("ours >> %1").arg(shift);
            return false;
        }
    // Values are interleaved by channel, so the index divided by channels is the pixel: with 1
    // channel, a width of 6000 and index 12005, the pixel is at 5,2.
    const size_t pixel = first / size_t(ours.channels);
    o = QStringLiteral("%1 at %2,%3 (%4 differ)").arg(ours.raw[first]).arg(pixel % size_t(ours.rawWidth))
            .arg(pixel / size_t(ours.rawWidth)).arg(count);
    d = QString::number(dcraw.raw[first]);
    return false;
}

}

QString Comparison::identityText(const QString &make, const QString &model, const QString &mode)
{
    return make + u' ' + model + (mode.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(mode));
}

std::vector<Difference> Comparison::compare(const Reading &ours, const Reading &dcraw, const Expected &expected)
{
    std::vector<Difference> out;
    // With either side unread, a single open difference is returned and nothing else is compared.
    if (!ours.ok || !dcraw.ok) {
        if (ours.ok != dcraw.ok || !ours.ok)
            out.push_back({QStringLiteral("open"), ours.ok ? QStringLiteral("read") : ours.error,
                           dcraw.ok ? QStringLiteral("read") : dcraw.error});
        return out;
    }
    const QString expectedId = identityText(expected.idMake, expected.idModel, expected.mode);
    const QString oursId = ours.inDatabase ? identityText(ours.idMake, ours.idModel, ours.mode)
                                           : QStringLiteral("not in database");
    // Case is ignored; a reading outside the database is shown as "not in database".
    if (oursId.compare(expectedId, Qt::CaseInsensitive) != 0)
        out.push_back({QStringLiteral("identity"), oursId, expectedId});

    // Where dcraw's crop is unknown its pattern is its visible area's: ours
    // is taken there too.
    const bool atOrigin = dcraw.left >= 0;
    // With dcraw's origin unknown, our pattern is moved by our crop offset modulo its size: "RGGB"
    // at 2x2 with top 1 and left 0 gives "GBRG", marked " (visible origin)".
    const QString ourLayout = atOrigin || ours.layout.isEmpty() ? ours.layout
                                                                : shifted(ours, ours.top % ours.layoutHeight,
                                                                          ours.left % ours.layoutWidth);
    if (!sameLayout(ourLayout, ours.layoutWidth, ours.layoutHeight, dcraw.layout, dcraw.layoutWidth, dcraw.layoutHeight))
        out.push_back({QStringLiteral("layout"),
                       layoutText(ourLayout, ours.layoutWidth, ours.layoutHeight)
                           + (atOrigin ? QString() : QStringLiteral(" (visible origin)")),
                       layoutText(dcraw.layout, dcraw.layoutWidth, dcraw.layoutHeight)});

    // Both sides lacking a balance count as the same.
    const bool balanceSame =
        (ours.redOverGreen <= 0 && dcraw.redOverGreen <= 0)
        || (near(ours.redOverGreen, dcraw.redOverGreen) && near(ours.blueOverGreen, dcraw.blueOverGreen));
    if (!balanceSame)
        out.push_back({QStringLiteral("balance"), balanceText(ours), balanceText(dcraw)});

    // Ours is shown with where the library took it from, and the database's
    // level when it took another: rules tell a source the decoder skipped.
    const auto withSource = [](const QString &value, const QString &source, int database) {
        // "512 (file, database 500)" when the source is not the database and a database level is
        // known (0 or more); otherwise "512 (file)" or "512 (database)"; with no source, just
        // "512".
        QString t = value;
        if (!source.isEmpty())
            t += QStringLiteral(" (%1").arg(source) + (database >= 0 && source != u"database"
                                                          ? QStringLiteral(", database %1)").arg(database)
                                                          : QStringLiteral(")"));
        return t;
    };
    // The black levels are compared as text, so {512} matches {512,512,512,512}.
    if (blackText(ours.black) != blackText(dcraw.black))
        out.push_back({QStringLiteral("black"), withSource(blackText(ours.black), ours.blackSource, expected.databaseBlack),
                       blackText(dcraw.black)});
    if (ours.white != dcraw.white)
        out.push_back({QStringLiteral("white"),
                       withSource(QString::number(ours.white), ours.whiteSource, expected.databaseWhite),
                       QString::number(dcraw.white)});
    // The origin takes part only when dcraw knows its own.
    const bool sameOrigin = !atOrigin || (ours.left == dcraw.left && ours.top == dcraw.top);
    if (ours.width != dcraw.width || ours.height != dcraw.height || !sameOrigin)
        out.push_back({QStringLiteral("crop"), cropText(ours), cropText(dcraw)});

    QString o, d;
    // compareData fills o and d only when it finds a difference.
    if (!compareData(ours, dcraw, o, d))
        out.push_back({QStringLiteral("data"), o, d});
    return out;
}
