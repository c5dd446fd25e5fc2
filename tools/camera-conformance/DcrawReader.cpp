/*
 * Reads a test file with the dcraw command and turns its text and images into a Reading. The info
 * run gives the camera, multipliers, full size and filter pattern. A verbose run gives darkness
 * and saturation. The -E and -D images give the whole array and the visible area, which is located
 * inside the array to find the crop. The filter pattern is then shifted to the raw origin. The
 * Reading is marked ok only once the whole array has been read; earlier failures leave only an
 * error.
 */
#include "DcrawReader.h"

#include "ExternalTool.h"

#include <QProcess>
#include <QRegularExpression>

namespace {

// dcraw's standard error (its verbose lines) with standard output thrown away.
QString verboseLines(const QStringList &args)
{
    // On timeout (120000 ms), the process is killed and nothing is returned, so no black or white
    // level is taken.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("dcraw"), args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardError());
}

QString field(const QString &info, const QString &key)
{
    // The multiline option lets ^ and $ match each line. The key is escaped, and an absent key
    // gives an empty string.
    const QRegularExpression re(QStringLiteral("^%1:\\s*(.*)$").arg(QRegularExpression::escape(key)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(info);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QList<double> numbers(const QString &text)
{
    QList<double> out;
    // A token that does not parse becomes 0.
    for (const QString &t : text.split(u' ', Qt::SkipEmptyParts))
        out.append(t.toDouble());
    return out;
}

// "4000 x 3000" gives 4000 and 3000. Both outputs are written even when the result is false.
bool sizeOf(const QString &text, int &w, int &h)
{
    const QStringList p = text.split(QStringLiteral(" x "));
    if (p.size() != 2)
        return false;
    w = p[0].trimmed().toInt();
    h = p[1].trimmed().toInt();
    return w > 0 && h > 0;
}

// Where `inner` (iw x ih) lies inside `outer` (ow x oh): the one offset at
// which every value matches; false when none or more than one does.
bool locate(const std::vector<uint16_t> &outer, int ow, int oh, const std::vector<uint16_t> &inner, int iw, int ih,
            int &left, int &top)
{
    // The search stops at a second match. An area of repeated values matches at many offsets and
    // so is not located.
    int found = 0;
    for (int y = 0; y + ih <= oh && found < 2; ++y)
        for (int x = 0; x + iw <= ow && found < 2; ++x) {
            bool same = true;
            for (int r = 0; r < ih && same; ++r)
                same = std::equal(inner.begin() + std::ptrdiff_t(size_t(r) * size_t(iw)),
                                  inner.begin() + std::ptrdiff_t(size_t(r + 1) * size_t(iw)),
                                  outer.begin() + std::ptrdiff_t(size_t(y + r) * size_t(ow) + size_t(x)));
            if (same) {
                left = x;
                top = y;
                ++found;
            }
        }
    return found == 1;
}

}

bool DcrawReader::available()
{
    return ExternalTool::available(QStringLiteral("dcraw"));
}

Reading DcrawReader::read(const QString &path)
{
    Reading r;
    int exit = 0;
    const QString info =
        ExternalTool::run(QStringLiteral("dcraw"), {QStringLiteral("-i"), QStringLiteral("-v"), path}, &exit);
    // On failure, the error is the last line dcraw printed, or a fixed text when it printed
    // nothing.
    if (exit != 0 || !info.contains(QStringLiteral("Camera:"))) {
        r.error = info.trimmed().isEmpty() ? QStringLiteral("dcraw failed") : info.trimmed().split(u'\n').last();
        return r;
    }
    r.camera = field(info, QStringLiteral("Camera"));
    const QList<double> daylight = numbers(field(info, QStringLiteral("Daylight multipliers")));
    // Daylight multipliers of exactly 1 1 1 count as dcraw not knowing the camera. A missing line
    // counts as knowing it.
    r.knowsCamera = !(daylight.size() >= 3 && daylight[0] == 1 && daylight[1] == 1 && daylight[2] == 1);
    const QList<double> mul = numbers(field(info, QStringLiteral("Camera multipliers")));
    // Stored as ratios to green: multipliers 2 1 1.5 give 2 and 1.5.
    if (mul.size() >= 3 && mul[0] > 0 && mul[1] > 0 && mul[2] > 0) {
        r.redOverGreen = mul[0] / mul[1];
        r.blueOverGreen = mul[2] / mul[1];
    }
    sizeOf(field(info, QStringLiteral("Full size")), r.rawWidth, r.rawHeight);
    const QString pattern = field(info, QStringLiteral("Filter pattern"));
    // "RG/GB" gives layout "RGGB", 2 wide and 2 high. The width is taken from the last row.
    for (const QString &row : pattern.split(u'/', Qt::SkipEmptyParts)) {
        r.layout += row;
        r.layoutWidth = int(row.size());
        ++r.layoutHeight;
    }

    const QString scaling = verboseLines({QStringLiteral("-v"), QStringLiteral("-w"), QStringLiteral("-4"),
                                          QStringLiteral("-h"), QStringLiteral("-c"), path});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("darkness (\\d+), saturation (\\d+)")).match(scaling);
    if (m.hasMatch()) {
        r.black = {m.captured(1).toInt()};
        r.white = m.captured(2).toInt();
    }

    int ew = 0, eh = 0, ec = 0, dw = 0, dh = 0, dc = 0;
    std::vector<uint16_t> whole, visible;
    if (!ExternalTool::readPnm(ExternalTool::dcrawImage(path, QStringLiteral("-E")), ew, eh, ec, whole)) {
        r.error = QStringLiteral("dcraw gave no raw array");
        return r;
    }
    r.ok = true;
    r.channels = ec;
    r.raw = std::move(whole);
    r.rawWidth = ew;
    r.rawHeight = eh;
    // A crop is found only when both images have one channel and the visible area sits at exactly
    // one offset; otherwise left and top are -1.
    if (ExternalTool::readPnm(ExternalTool::dcrawImage(path, QStringLiteral("-D")), dw, dh, dc, visible)) {
        r.width = dw;
        r.height = dh;
        if (dc == 1 && ec == 1 && !locate(r.raw, ew, eh, visible, dw, dh, r.left, r.top))
            r.left = r.top = -1;
        else if (dc != 1 || ec != 1)
            r.left = r.top = -1;
    }
    // dcraw's pattern is the visible area's: move it to the raw origin.
    if (r.layoutHeight > 0 && r.layoutWidth > 0 && r.left >= 0) {
        QString atOrigin;
        for (int y = 0; y < r.layoutHeight; ++y)
            for (int x = 0; x < r.layoutWidth; ++x) {
                // For example, "RGGB" seen from left 1, top 0 becomes "GRBG" at the origin: raw
                // column 0 is visible column -1, which wraps to column 1.
                const int py = ((y - r.top) % r.layoutHeight + r.layoutHeight) % r.layoutHeight;
                const int px = ((x - r.left) % r.layoutWidth + r.layoutWidth) % r.layoutWidth;
                atOrigin += r.layout[py * r.layoutWidth + px];
            }
        r.layout = atOrigin;
    }
    return r;
}
