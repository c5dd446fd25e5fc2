/*
 * Builds the camera database from the definition text placed in read-only data. `parse` walks a
 * `Cameras` root element with `QXmlStreamReader` and hands each `Camera` element to
 * `CameraReader`, which fills a `CameraEntry` and notes any malformed part; only entries that read
 * cleanly are kept. The constructor then indexes them in file order through `CameraIdentity`,
 * dropping repeats. `find` maps an identity match back to an entry in `entries_`. `CameraEntry`'s
 * helpers pick sensor levels per ISO, look up hints and resolve the crop against a raw size.
 */
#include "camera/CameraDatabase.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <unordered_set>

// The definition file is assembled into the library's read-only data, so
// nothing is read from disk at run time; CMake passes its path and rebuilds
// this file when the definitions change.
#ifndef KALDRIS_CAMERAS_XML
#error "KALDRIS_CAMERAS_XML must name the camera definition file"
#endif

// Puts the definition file's bytes in read-only data between two hidden symbols; the text's length
// is their difference, and no terminating NUL is added.
asm(".pushsection .rodata\n"
    ".globl kaldris_cameras_xml_begin\n"
    ".hidden kaldris_cameras_xml_begin\n"
    ".globl kaldris_cameras_xml_end\n"
    ".hidden kaldris_cameras_xml_end\n"
    "kaldris_cameras_xml_begin:\n"
    ".incbin \"" KALDRIS_CAMERAS_XML "\"\n"
    "kaldris_cameras_xml_end:\n"
    ".popsection\n");

extern "C" {
// Hidden visibility keeps both symbols inside this library, so another library's copy cannot be
// bound in their place.
__attribute__((visibility("hidden"))) extern const char kaldris_cameras_xml_begin[];
__attribute__((visibility("hidden"))) extern const char kaldris_cameras_xml_end[];
}

namespace kaldris {

using namespace Qt::StringLiterals;

namespace {

// Patterns beyond this are no camera's; the bound keeps a hostile size from
// allocating much.
constexpr int maxCfaSide = 64;
// A `ColorMatrix` holds planes × 3 values, so at most 12 are kept.
constexpr int maxMatrixPlanes = 4;

// An absent attribute gives an empty view and so an empty string, which callers test to apply
// defaults.
std::string utf8(QStringView s) { return s.toUtf8().toStdString(); }

// Surrounding blanks are ignored; empty or non-numeric text fails, which is how required
// attributes are enforced.
bool parseInt(QStringView text, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// Tokens are split on spaces; empty text gives an empty list and succeeds, so absent list
// attributes are accepted. On a bad token the values read so far stay in `values`.
bool parseInts(QStringView text, std::vector<int> &values)
{
    values.clear();
    for (QStringView token : text.split(u' ', Qt::SkipEmptyParts)) {
        int v = 0;
        if (!parseInt(token, v))
            return false;
        values.push_back(v);
    }
    return true;
}

// Reads one camera element up to its end tag. Returns false when a part of
// it is malformed; the element is consumed either way, so the next camera
// starts cleanly.
class CameraReader {
public:
    // The reader must stand on a `Camera` start element; one reader serves one camera, so `ok_`
    // starts true for each.
    explicit CameraReader(QXmlStreamReader &xml) : xml_(xml) {}

    // The camera's attributes are read first, because reading children moves the reader off this
    // element.
    bool read(CameraEntry &e)
    {
        const QXmlStreamAttributes a = xml_.attributes();
        e.make = utf8(a.value("make"_L1));
        e.model = utf8(a.value("model"_L1));
        e.mode = utf8(a.value("mode"_L1));
        e.supported = utf8(a.value("supported"_L1));
        // An empty model is real: files that carry none are told apart by size hints.
        ok_ = !e.make.empty() && a.hasAttribute("model"_L1);
        // Stops at the `Camera` end tag or on an XML error; unknown children are skipped so they
        // cannot fail the entry.
        while (xml_.readNextStartElement()) {
            const QStringView name = xml_.name();
            if (name == u"ID")
                readId(e);
            else if (name == u"CFA" || name == u"CFA2")
                readCfa(e);
            else if (name == u"Crop")
                readCrop(e);
            else if (name == u"Sensor")
                readSensor(e);
            else if (name == u"BlackAreas")
                readBlackAreas(e);
            else if (name == u"Aliases")
                readAliases(e);
            else if (name == u"Hints")
                readHints(e);
            else if (name == u"ColorMatrices")
                readMatrices(e);
            else
                xml_.skipCurrentElement();
        }
        // Without an `ID` element, or with empty ID attributes, the canonical names fall back to
        // the file's make and model.
        if (e.idMake.empty())
            e.idMake = e.make;
        if (e.idModel.empty())
            e.idModel = e.model;
        // `hasError` covers a text that breaks off mid-camera, so a half-read entry is never
        // returned as good.
        return ok_ && !xml_.hasError();
    }

private:
    // A missing or malformed attribute marks the entry bad and yields 0; the caller still stores
    // the 0, but `read` then rejects the whole entry.
    int intAttribute(QLatin1StringView name)
    {
        int v = 0;
        if (!parseInt(xml_.attributes().value(name), v))
            ok_ = false;
        return v;
    }

    // An absent attribute gives 0, which `CameraSensor` reads as an open bound; one that is
    // present but malformed still fails the entry.
    int optionalIntAttribute(QLatin1StringView name)
    {
        return xml_.attributes().hasAttribute(name) ? intAttribute(name) : 0;
    }

    void readId(CameraEntry &e)
    {
        e.idMake = utf8(xml_.attributes().value("make"_L1));
        e.idModel = utf8(xml_.attributes().value("model"_L1));
        xml_.skipCurrentElement();
    }

    // Names must match exactly (callers trim first); 0 means unknown, which `readCfa` treats as an
    // error.
    static char colorLetter(QStringView name)
    {
        static const std::pair<const char16_t *, char> names[] = {
            {u"RED", 'R'}, {u"GREEN", 'G'}, {u"BLUE", 'B'}, {u"CYAN", 'C'},
            {u"MAGENTA", 'M'}, {u"YELLOW", 'Y'}, {u"WHITE", 'W'}, {u"FUJI_GREEN", 'E'}};
        for (const auto &[text, letter] : names)
            if (name == QStringView(text))
                return letter;
        return 0;
    }

    static bool isColorLetter(QChar c)
    {
        // The `< 128` test stops a non-ASCII character from narrowing to one of the letters.
        return c.unicode() < 128 && std::string_view("RGBCMYWE").find(char(c.unicode())) != std::string_view::npos;
    }

    // CFA names one colour a cell; CFA2 may also give whole rows as letters.
    void readCfa(CameraEntry &e)
    {
        const int w = intAttribute("width"_L1), h = intAttribute("height"_L1);
        // On a bad size the element is skipped and `cfa` stays unset; the entry fails anyway.
        if (!ok_ || w < 1 || h < 1 || w > maxCfaSide || h > maxCfaSide) {
            ok_ = false;
            xml_.skipCurrentElement();
            return;
        }
        // Cells start at 0 so that any left unfilled can be found afterwards.
        std::vector<char> cells(size_t(w) * size_t(h), 0);
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"Color") {
                const int x = intAttribute("x"_L1), y = intAttribute("y"_L1);
                const char letter = colorLetter(xml_.readElementText().trimmed());
                if (!ok_ || !letter || x < 0 || y < 0 || x >= w || y >= h)
                    ok_ = false;
                else
                    cells[size_t(y) * size_t(w) + size_t(x)] = letter;
            } else if (xml_.name() == u"ColorRow") {
                const int y = intAttribute("y"_L1);
                const QString row = xml_.readElementText().trimmed();
                if (!ok_ || y < 0 || y >= h || row.size() != w || !std::all_of(row.begin(), row.end(), isColorLetter))
                    ok_ = false;
                else
                    for (int x = 0; x < w; ++x)
                        cells[size_t(y) * size_t(w) + size_t(x)] = char(row[x].unicode());
            } else {
                xml_.skipCurrentElement();
            }
        }
        // Every cell must be named; a later `Color` or `ColorRow` overwrites an earlier one for
        // the same cell.
        if (std::find(cells.begin(), cells.end(), 0) != cells.end())
            ok_ = false;
        e.cfaWidth = w;
        e.cfaHeight = h;
        e.cfa = std::move(cells);
    }

    void readCrop(CameraEntry &e)
    {
        // Width or height of zero or less is kept as given; `cropRect` resolves it against the raw
        // size.
        e.cropX = intAttribute("x"_L1);
        e.cropY = intAttribute("y"_L1);
        e.cropWidth = intAttribute("width"_L1);
        e.cropHeight = intAttribute("height"_L1);
        e.hasCrop = true;
        xml_.skipCurrentElement();
    }

    // `black` and `white` are required; each `Sensor` element appends, and their order sets the
    // tie-break inside `sensorFor`'s passes.
    void readSensor(CameraEntry &e)
    {
        CameraSensor s;
        s.black = intAttribute("black"_L1);
        s.white = intAttribute("white"_L1);
        s.isoMin = optionalIntAttribute("iso_min"_L1);
        s.isoMax = optionalIntAttribute("iso_max"_L1);
        if (!parseInts(xml_.attributes().value("iso_list"_L1), s.isoList)
            || !parseInts(xml_.attributes().value("black_colors"_L1), s.blackColors))
            ok_ = false;
        e.sensors.push_back(std::move(s));
        xml_.skipCurrentElement();
    }

    void readBlackAreas(CameraEntry &e)
    {
        while (xml_.readNextStartElement()) {
            const bool vertical = xml_.name() == u"Vertical";
            if (vertical || xml_.name() == u"Horizontal") {
                // A vertical area takes `x`/`width` and a horizontal one `y`/`height`; the area is
                // stored even when an attribute fails, but the entry is then rejected.
                const int offset = intAttribute(vertical ? "x"_L1 : "y"_L1);
                const int size = intAttribute(vertical ? "width"_L1 : "height"_L1);
                e.blackAreas.push_back({vertical, offset, size});
            }
            xml_.skipCurrentElement();
        }
    }

    void readAliases(CameraEntry &e)
    {
        while (xml_.readNextStartElement()) {
            if (xml_.name() != u"Alias") {
                xml_.skipCurrentElement();
                continue;
            }
            std::string id = utf8(xml_.attributes().value("id"_L1));
            // `readElementText` consumes up to the end tag, so the `continue` below needs no skip.
            std::string text = utf8(xml_.readElementText());
            if (text.empty()) {
                ok_ = false;
                continue;
            }
            // Without an `id` the alias is its own canonical name; pairs are stored as (text as
            // files write it, canonical ID).
            if (id.empty())
                id = text;
            e.aliases.emplace_back(std::move(text), std::move(id));
        }
    }

    void readHints(CameraEntry &e)
    {
        while (xml_.readNextStartElement()) {
            if (xml_.name() == u"Hint")
                e.hints.emplace_back(utf8(xml_.attributes().value("name"_L1)), utf8(xml_.attributes().value("value"_L1)));
            xml_.skipCurrentElement();
        }
    }

    // Only the first matrix counts; every plane must be given once, with three values.
    void readMatrices(CameraEntry &e)
    {
        while (xml_.readNextStartElement()) {
            // `matrixPlanes` becomes nonzero after the first matrix is read, which makes every
            // later `ColorMatrix` skipped.
            if (xml_.name() != u"ColorMatrix" || e.matrixPlanes) {
                xml_.skipCurrentElement();
                continue;
            }
            const int planes = intAttribute("planes"_L1);
            if (!ok_ || planes < 1 || planes > maxMatrixPlanes) {
                ok_ = false;
                xml_.skipCurrentElement();
                continue;
            }
            // Values start at zero; any plane left without a row fails the entry through `seen`.
            std::vector<int> matrix(size_t(planes) * 3);
            std::vector<bool> seen(size_t(planes), false);
            while (xml_.readNextStartElement()) {
                if (xml_.name() != u"ColorMatrixRow") {
                    xml_.skipCurrentElement();
                    continue;
                }
                const int plane = intAttribute("plane"_L1);
                std::vector<int> row;
                // A row needs exactly three integers, a plane in range and no earlier row for the
                // same plane.
                if (!parseInts(xml_.readElementText(), row) || !ok_ || row.size() != 3 || plane < 0
                    || plane >= planes || seen[size_t(plane)]) {
                    ok_ = false;
                    continue;
                }
                seen[size_t(plane)] = true;
                // Plane 2 fills positions 6 to 8.
                std::copy(row.begin(), row.end(), matrix.begin() + plane * 3);
            }
            if (std::find(seen.begin(), seen.end(), false) != seen.end())
                ok_ = false;
            e.matrixPlanes = planes;
            e.colorMatrix = std::move(matrix);
        }
    }

    QXmlStreamReader &xml_;
    bool ok_ = true;
};

}

// An absent `supported` attribute counts as supported; any other value than lowercase "yes" does
// not.
bool CameraEntry::isSupported() const { return supported.empty() || supported == "yes"; }

// The first hint with the name wins; `value` may be null when only presence matters.
bool CameraEntry::hint(std::string_view name, std::string *value) const
{
    for (const auto &[n, v] : hints)
        if (n == name) {
            if (value)
                *value = v;
            return true;
        }
    return false;
}

// Three passes in priority order, each in file order. Take sensors [iso_list "100 200"], [iso_min
// 3200] and [no conditions]. ISO 200 gives the first, 6400 the second and 800 the third. A sensor
// with an iso_list matches only the ISOs it lists.
const CameraSensor *CameraEntry::sensorFor(int iso) const
{
    for (const CameraSensor &s : sensors)
        if (std::find(s.isoList.begin(), s.isoList.end(), iso) != s.isoList.end())
            return &s;
    for (const CameraSensor &s : sensors)
        if (s.isoList.empty() && (s.isoMin || s.isoMax) && (!s.isoMin || iso >= s.isoMin) && (!s.isoMax || iso <= s.isoMax))
            return &s;
    for (const CameraSensor &s : sensors)
        if (s.isoList.empty() && !s.isoMin && !s.isoMax)
            return &s;
    return nullptr;
}

bool CameraEntry::cropRect(int rawWidth, int rawHeight, int &x, int &y, int &w, int &h) const
{
    if (!hasCrop)
        return false;
    // 64 bits: the definitions are untrusted text and their sums may overflow int.
    const long long cw = cropWidth > 0 ? cropWidth : (long long)rawWidth - cropX + cropWidth;
    const long long ch = cropHeight > 0 ? cropHeight : (long long)rawHeight - cropY + cropHeight;
    if (cropX < 0 || cropY < 0 || cw <= 0 || ch <= 0 || cropX + cw > rawWidth || cropY + ch > rawHeight)
        return false;
    x = cropX;
    y = cropY;
    w = int(cw);
    h = int(ch);
    return true;
}

const CameraDatabase &CameraDatabase::instance()
{
    // The text is parsed once, on the first call; the static then lives until the program ends.
    static const CameraDatabase db(
        std::string_view(kaldris_cameras_xml_begin, size_t(kaldris_cameras_xml_end - kaldris_cameras_xml_begin)));
    return db;
}

CameraDatabase::CameraDatabase(std::string_view xml) : CameraDatabase(parse(xml)) {}

// An index is taken as `entries_.size()` before the push, so it is the entry's position; a
// rejected repeat advances nothing.
CameraDatabase::CameraDatabase(std::vector<CameraEntry> entries)
{
    entries_.reserve(entries.size());
    identity_.reserve(entries.size());
    for (CameraEntry &e : entries)
        if (identity_.add(e, entries_.size()))
            entries_.push_back(std::move(e));
}

std::vector<CameraEntry> CameraDatabase::parse(std::string_view xmlText)
{
    std::vector<CameraEntry> entries;
    // `fromRawData` does not copy, so `xmlText` must outlive the reader, which it does within this
    // call.
    QXmlStreamReader xml(QByteArray::fromRawData(xmlText.data(), qsizetype(xmlText.size())));
    // A text whose root is not `Cameras` yields no entries.
    if (!xml.readNextStartElement() || xml.name() != u"Cameras")
        return entries;
    // After an XML error this returns false, so the entries read before the break are kept.
    while (xml.readNextStartElement()) {
        if (xml.name() != u"Camera") {
            xml.skipCurrentElement();
            continue;
        }
        CameraEntry entry;
        if (CameraReader(xml).read(entry))
            entries.push_back(std::move(entry));
    }
    return entries;
}

const CameraEntry *CameraDatabase::find(std::string_view make, std::string_view model, std::string_view mode,
                                        std::string *idModel) const
{
    // `aliasId` points into `identity_`, which lives as long as this database.
    const std::optional<CameraIdentity::Match> m = identity_.find(make, model, mode);
    if (!m)
        return nullptr;
    const CameraEntry &e = entries_[m->entry];
    if (idModel)
        *idModel = m->aliasId ? *m->aliasId : e.idModel;
    return &e;
}

std::vector<std::string> CameraDatabase::supportedCameras(const std::vector<std::string> &idMakes,
                                                          const std::function<bool(const CameraEntry &)> &keep) const
{
    std::vector<std::string> makes;
    for (const std::string &m : idMakes)
        makes.push_back(CameraIdentity::folded(m));
    std::vector<std::string> lines;
    std::unordered_set<std::string> seen;
    for (const CameraEntry &e : entries_) {
        if (!e.isSupported() || std::find(makes.begin(), makes.end(), CameraIdentity::folded(e.idMake)) == makes.end()
            || (keep && !keep(e)))
            continue;
        auto add = [&](const std::string &model) {
            // Lines are compared folded, so the first spelling in entry order wins; `alias.second`
            // is the canonical ID, not the text files write.
            std::string line = e.idMake + ' ' + model;
            if (seen.insert(CameraIdentity::folded(line)).second)
                lines.push_back(std::move(line));
        };
        add(e.idModel);
        for (const auto &alias : e.aliases)
            add(alias.second);
    }
    // A plain byte-wise sort, so upper-case letters come before lower-case ones.
    std::sort(lines.begin(), lines.end());
    return lines;
}

}
