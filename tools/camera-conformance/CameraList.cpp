/*
 * Reads the camera database XML into DatabaseCamera records with QXmlStreamReader. The root must
 * be Cameras; readCamera fills each Camera from its attributes and from its ID, CFA/CFA2, Crop,
 * Sensor and Aliases children, and any other element is skipped. levelsFor chooses black and white
 * levels for an ISO among the Sensor entries, and label builds the name rows are listed under.
 */
#include "CameraList.h"

#include <QFile>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

// FUJI_GREEN becomes 'E'; any unknown name becomes its first character, and an empty one becomes
// '?'.
QChar colourLetter(QStringView name)
{
    if (name == u"RED")
        return u'R';
    if (name == u"GREEN")
        return u'G';
    if (name == u"BLUE")
        return u'B';
    if (name == u"FUJI_GREEN")
        return u'E';
    return name.isEmpty() ? u'?' : name.front();
}

void readCfa(QXmlStreamReader &xml, DatabaseCamera &c)
{
    const int w = xml.attributes().value("width"_L1).toInt(), h = xml.attributes().value("height"_L1).toInt();
    // Cells that no element sets stay '?'; a negative width times height is clamped to an empty
    // grid.
    QString cells(qMax(0, w * h), u'?');
    // A Color sets one cell at x, y; a ColorRow fills row y from the left, and characters past the
    // width or outside the grid are dropped.
    while (xml.readNextStartElement()) {
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"Color") {
            const int x = a.value("x"_L1).toInt(), y = a.value("y"_L1).toInt();
            const QChar letter = colourLetter(xml.readElementText().trimmed());
            if (x >= 0 && x < w && y >= 0 && y < h)
                cells[y * w + x] = letter;
        } else if (xml.name() == u"ColorRow") {
            const int y = a.value("y"_L1).toInt();
            const QString row = xml.readElementText().trimmed();
            for (int x = 0; x < w && x < row.size() && y >= 0 && y < h; ++x)
                cells[y * w + x] = row[x];
        } else {
            xml.skipCurrentElement();
        }
    }
    // The first pattern given is the one at the raw origin.
    if (c.cfa.isEmpty()) {
        c.cfa = cells;
        c.cfaWidth = w;
        c.cfaHeight = h;
    }
}

// "100 200 400" gives 100, 200, 400; a word that is not a number becomes 0.
QList<int> ints(QStringView text)
{
    QList<int> out;
    for (QStringView t : text.split(u' ', Qt::SkipEmptyParts))
        out.append(t.toInt());
    return out;
}

DatabaseCamera readCamera(QXmlStreamReader &xml)
{
    DatabaseCamera c;
    const QXmlStreamAttributes a = xml.attributes();
    c.make = a.value("make"_L1).toString();
    c.model = a.value("model"_L1).toString();
    c.mode = a.value("mode"_L1).toString();
    const QString supported = a.value("supported"_L1).toString();
    // A missing attribute counts as supported; any value but "yes", such as "no", does not.
    c.supported = supported.isEmpty() || supported == u"yes";
    while (xml.readNextStartElement()) {
        const QXmlStreamAttributes e = xml.attributes();
        if (xml.name() == u"ID") {
            c.idMake = e.value("make"_L1).toString();
            c.idModel = e.value("model"_L1).toString();
            xml.skipCurrentElement();
        } else if (xml.name() == u"CFA" || xml.name() == u"CFA2") {
            readCfa(xml, c);
        } else if (xml.name() == u"Crop") {
            c.hasCrop = true;
            c.cropX = e.value("x"_L1).toInt();
            c.cropY = e.value("y"_L1).toInt();
            c.cropWidth = e.value("width"_L1).toInt();
            c.cropHeight = e.value("height"_L1).toInt();
            xml.skipCurrentElement();
        } else if (xml.name() == u"Sensor") {
            DatabaseCamera::Levels l;
            l.black = e.value("black"_L1).toInt();
            l.white = e.value("white"_L1).toInt();
            l.isoMin = e.value("iso_min"_L1).toInt();
            l.isoMax = e.value("iso_max"_L1).toInt();
            l.isoList = ints(e.value("iso_list"_L1));
            // Sensor entries keep document order, which decides ties in levelsFor.
            c.levels.push_back(l);
            xml.skipCurrentElement();
        } else if (xml.name() == u"Aliases") {
            while (xml.readNextStartElement())
                if (xml.name() == u"Alias") {
                    DatabaseCamera::Alias alias;
                    alias.id = xml.attributes().value("id"_L1).toString();
                    alias.model = xml.readElementText();
                    // An alias without an id uses its own model as the canonical model.
                    if (alias.id.isEmpty())
                        alias.id = alias.model;
                    c.aliases.append(alias);
                }
                else
                    xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // Without an ID element the canonical names are the entry's own make and model.
    if (c.idMake.isEmpty())
        c.idMake = c.make;
    if (c.idModel.isEmpty())
        c.idModel = c.model;
    return c;
}

}

// Three passes in falling precedence, and in each pass the first entry in document order wins: an
// exact iso_list match, then a range without a list (a 0 bound is open), then an entry with no ISO
// data at all. With {none}, {100-800} and {list 200}: ISO 200 takes the third, 400 the second, and
// 1600 the first.
const DatabaseCamera::Levels *DatabaseCamera::levelsFor(int iso) const
{
    for (const Levels &l : levels)
        if (l.isoList.contains(iso))
            return &l;
    for (const Levels &l : levels)
        if ((l.isoMin || l.isoMax) && l.isoList.isEmpty() && (!l.isoMin || iso >= l.isoMin)
            && (!l.isoMax || iso <= l.isoMax))
            return &l;
    for (const Levels &l : levels)
        if (!l.isoMin && !l.isoMax && l.isoList.isEmpty())
            return &l;
    return nullptr;
}

QString DatabaseCamera::label() const
{
    return make + u' ' + model + (mode.isEmpty() ? QString() : u' ' + mode);
}

bool CameraList::read(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // Clearing first makes a second read replace the list rather than append to it.
    m_cameras.clear();
    QXmlStreamReader xml(&f);
    // If the root is not Cameras, nothing is read, and the check below reports "no camera".
    if (xml.readNextStartElement() && xml.name() == u"Cameras") {
        while (xml.readNextStartElement()) {
            if (xml.name() == u"Camera")
                m_cameras.push_back(readCamera(xml));
            else
                xml.skipCurrentElement();
        }
    }
    // An XML error fails the read even when some cameras were parsed; those stay in m_cameras.
    if (xml.hasError() || m_cameras.empty()) {
        *error = QStringLiteral("%1: %2").arg(path, xml.hasError() ? xml.errorString() : QStringLiteral("no camera"));
        return false;
    }
    return true;
}
