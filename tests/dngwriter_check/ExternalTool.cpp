/*
 * Test helpers that run command-line tools: exiftool for tags as JSON, and dcraw for 16-bit PNM
 * output that is parsed and compared sample by sample with expected raw values. Each process gets
 * 30 seconds; on a timeout the helpers return an empty result.
 */
#include "ExternalTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

bool ExternalTool::available(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString ExternalTool::run(const QString &program, const QStringList &args, int *exitCode)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // On a timeout the process is killed, the exit code reads -1 and the output is empty. Stderr
    // is merged into the returned text.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        if (exitCode)
            *exitCode = -1;
        return {};
    }
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAll());
}

QJsonObject ExternalTool::exiftoolJson(const QString &path, const QStringList &extraArgs)
{
    QProcess p;
    // -j asks for a JSON array with one object per file, -n for numeric values and -G1 for
    // group-prefixed tag names. Output that does not parse yields an empty object.
    p.start("exiftool", QStringList{"-j", "-n", "-G1"} + extraArgs + QStringList{path});
    if (!p.waitForFinished(30000))
        return {};
    const QJsonArray list = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return list.isEmpty() ? QJsonObject() : list.first().toObject();
}

QString ExternalTool::jsonText(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString();
    // Numbers keep 12 significant digits. A missing key gives a marker text that names it, which
    // shows up in comparisons.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 12);
    return QStringLiteral("<missing %1>").arg(key);
}

QByteArray ExternalTool::dcrawImage(const QString &path, const QString &mode, const QStringList &extra)
{
    QProcess p;
    // -4 asks for linear 16-bit output and -c sends the image to stdout, which is returned raw.
    p.start("dcraw", QStringList{mode, "-4"} + extra + QStringList{"-c", path});
    if (!p.waitForFinished(30000))
        return {};
    return p.readAllStandardOutput();
}

bool ExternalTool::readPnm(const QByteArray &pnm, int &width, int &height, int &channels, std::vector<uint16_t> &values)
{
    int newlines = 0, pos = 0;
    // The header is the first three newline-terminated lines: magic, size and maxval, with no
    // comment lines allowed. Example: "P5\n6000 4000\n65535\n" simplifies to four fields, and the
    // data must be 6000 × 4000 × 1 × 2 bytes.
    while (newlines < 3 && pos < pnm.size())
        if (pnm[pos++] == '\n')
            ++newlines;
    const QList<QByteArray> header = pnm.left(pos).simplified().split(' ');
    if (newlines < 3 || header.size() != 4 || (header[0] != "P5" && header[0] != "P6") || header[3] != "65535")
        return false;
    channels = header[0] == "P5" ? 1 : 3;
    width = header[1].toInt();
    height = header[2].toInt();
    if (pnm.size() - pos != qsizetype(width) * height * channels * 2)
        return false;
    values.resize(size_t(width) * size_t(height) * size_t(channels));
    const auto *p = reinterpret_cast<const uint8_t *>(pnm.constData() + pos);
    // The samples are big-endian, e.g. bytes 0x01 0x02 give 258.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = uint16_t(p[2 * i] << 8 | p[2 * i + 1]);
    return true;
}

QString ExternalTool::dcrawRawArrayMismatch(const QString &path, int width, int height,
                                            const std::vector<uint16_t> &expected)
{
    int w = 0, h = 0, channels = 0;
    std::vector<uint16_t> values;
    if (!readPnm(dcrawImage(path, "-E"), w, h, channels, values))
        return QStringLiteral("dcraw gave no 16-bit image");
    if (channels != 1 || w != width || h != height)
        return QStringLiteral("dcraw gave %1 x %2 x %3, expected %4 x %5 x 1").arg(w).arg(h).arg(channels).arg(width).arg(height);
    // Only the shorter length is compared. The index gives the position as x = i % w and y = i /
    // w, e.g. width 6000 and i 6001 give 1, 1. An empty result means no difference was found.
    for (size_t i = 0; i < values.size() && i < expected.size(); ++i)
        if (values[i] != expected[i])
            return QStringLiteral("sample %1, %2: dcraw %3, written %4")
                .arg(i % size_t(w)).arg(i / size_t(w)).arg(values[i]).arg(expected[i]);
    return {};
}
