// Files written by real cameras, read from the shared folder of real files
// when it is there (they are never copied into the repository), against
// dcraw run as an independent decoder: the camera's name, the colour-filter
// layout, the as-shot balance, the visible size, black and white, and for
// whole files every raw value. A file whose image data were cut off is read
// from a copy padded with zeros to what its strip and tile tables need; where
// a decoder needs a stream header there, the copy gets a valid lossless JPEG
// of zeros in its place. Its pixels mean nothing; its metadata are the camera's.
#include "RealFiles.h"
#include "TestRegistry.h"

#include "ExternalTool.h"
#include "Kaldris.h"
#include "LosslessJpegEncoder.h"
#include "io/ByteStream.h"
#include "io/DecodeError.h"
#include "tiff/TiffParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

namespace {

// How a file is made readable before the comparison.
enum class Prep {
    Whole,         // read as it is
    FillJpeg,      // cut: padded, each lossless JPEG strip or tile of the raw image filled with zeros
    StripCount,    // cut and its strip's byte count shrunk: padded, the count raised to the image's size
    RafLength,     // a RAF cut the same way: padded, its raw data's length raised to the image's size
};

struct RealFile {
    const char *name;
    Prep prep;
    const char *skip;   // not compared, and why; null: compared
};

const RealFile realFiles[] = {
    {"google_pixel_7_test.dng", Prep::Whole, nullptr},
    {"canon_canon_eos_6d_canon_eos_6d.dng", Prep::Whole, nullptr},
    {"nikon_nikon_d70_exiftool-nikon.nef", Prep::StripCount, nullptr},
    {"leica_leica_m10_fixture-leica-m10.dng", Prep::FillJpeg, nullptr},
    {"apple_iphone_12_pro_img_1361.dng", Prep::FillJpeg, nullptr},
    {"canon_1dsmk3_cr2_head.cr2", Prep::Whole,
     "cut before its raw data's lossless JPEG header: no raw image to read (dcraw finds none either)"},
    {"canon_canon_eos_rebel_t5i_canonraw.cr2", Prep::Whole,
     "cut before its raw data's lossless JPEG header: no raw image to read (dcraw finds none either)"},
    {"canon_canon_powershot_s90_sample.cr2", Prep::Whole,
     "cut before its raw data's lossless JPEG header: no raw image to read (dcraw finds none either)"},
    {"canon_canon_eos_350d_digital_exiftool-canonraw.cr2", Prep::Whole,
     "raw data removed with its lossless JPEG header: no raw image to read (dcraw finds none either)"},
    {"sony_zv-e10_fixture-sony-zv-e10.arw", Prep::Whole,
     "cut before its raw IFD: no raw image to read (dcraw finds none either)"},
    {"sony_ilce-7m3_stub.arw", Prep::Whole, "an 8 KB stub without its raw IFD (dcraw finds no raw image either)"},
    {"fujifilm_x-t4_photo_58_header.raf", Prep::Whole,
     "no RAF container: the camera's JPEG with its EXIF only (dcraw finds no raw image either)"},
    {"fujifilm_finepix_s5pro_exiftool-fujifilm.raf", Prep::RafLength, nullptr},
    {"nikon_z9_he_dxcrop_overexposed.dng", Prep::Whole, "DNG with JPEG XL tiles: not read yet"},
    {"gopro_hero8_black_hero8.gpr", Prep::Whole, "GoPro GPR (VC-5 DNG): not read yet"},
    {"canon_canon_eos_d30_crw.crw", Prep::Whole, "Canon CRW: not read yet"},
    {"canon_canon_eos_digital_rebel_exiftool-canonraw.crw", Prep::Whole, "Canon CRW: not read yet"},
    {"canon_canon_eos_r_fixture.cr3", Prep::Whole, "Canon CR3: not read"},
    {"canon_canon_eos_r6_canon-r6-pruned.cr3", Prep::Whole, "Canon CR3: not read"},
    {"canon_canon_eos_m50_exiftool-canonraw.cr3", Prep::Whole, "Canon CR3: not read"},
    {"kodak_dc120_raw_kodak_dc120.kdc", Prep::Whole, "Kodak KDC: not read yet"},
    {"konica_dimage_a2_exiftool-minolta.mrw", Prep::Whole, "Minolta MRW: not read yet"},
    {"leaf_credo_40_exiftool-phaseone.iiq", Prep::Whole, "Leaf / Phase One IIQ: not read yet"},
    {"sigma_sigma_sd10_exiftool-sigma.x3f", Prep::Whole, "Sigma X3F: not read yet"},
    {"sigma_sigma_dp2_exiftool-sigmadp2.x3f", Prep::Whole, "Sigma X3F: not read yet"},
};

// Where our reading differs from dcraw's on purpose: the file, what differs,
// why, and the check that holds instead.
enum class Instead { Within1, OneToOneRising, Nothing };

struct Convention {
    const char *file;
    const char *what;   // "camera", "black", "white", "size", "values"
    Instead instead;
    const char *why;
};

const Convention conventions[] = {
    {"google_pixel_7_test.dng", "black", Instead::Within1,
     "BlackLevel holds fractions (1024.55 1024.73 1023.78 1023.93): the library rounds them, dcraw drops the "
     "fraction"},
    {"canon_canon_eos_6d_canon_eos_6d.dng", "values", Instead::OneToOneRising,
     "8-bit lossy DNG: dcraw widens the samples to 16 bits through a curve of its own; the library keeps the "
     "file's 8-bit values"},
    {"canon_canon_eos_6d_canon_eos_6d.dng", "white", Instead::Nothing,
     "8-bit lossy DNG: the file's white, 255, against dcraw's 65535 after its curve"},
    {"nikon_nikon_d70_exiftool-nikon.nef", "size", Instead::Nothing,
     "visible width: the camera database's crop (3038) against dcraw's own (3039)"},
    {"fujifilm_finepix_s5pro_exiftool-fujifilm.raf", "camera", Instead::Nothing,
     "the camera database's name (FinePix S5Pro) against dcraw's (S5Pro)"},
    {"fujifilm_finepix_s5pro_exiftool-fujifilm.raf", "size", Instead::Nothing,
     "a 45-degree sensor: the visible raw area (4288 x 1440) against dcraw's upright image (3584 x 3583)"},
    {"fujifilm_finepix_s5pro_exiftool-fujifilm.raf", "white", Instead::Nothing,
     "the camera database's white (15872) against dcraw's (16383)"},
};

const Convention *conventionFor(const QString &file, const char *what)
{
    for (const Convention &c : conventions)
        if (file == QLatin1String(c.file) && std::strcmp(c.what, what) == 0)
            return &c;
    return nullptr;
}

enum Tag : uint16_t {
    NewSubFileType = 254, ImageWidth = 256, ImageLength = 257, BitsPerSample = 258, Compression = 259,
    StripOffsets = 273, SamplesPerPixel = 277, RowsPerStrip = 278, StripByteCounts = 279, TileWidth = 322,
    TileLength = 323, TileOffsets = 324, TileByteCounts = 325,
};

void forEachIfd(const kaldris::TiffIfd &ifd, const std::function<void(const kaldris::TiffIfd &)> &fn)
{
    fn(ifd);
    for (const auto &sub : ifd.subIfds)
        forEachIfd(*sub, fn);
}

// The full-size images of a TIFF container: NewSubFileType 0 with strips or tiles.
std::vector<const kaldris::TiffIfd *> fullImages(const kaldris::TiffTree &tree)
{
    std::vector<const kaldris::TiffIfd *> out;
    for (const auto &top : tree.chain)
        forEachIfd(*top, [&](const kaldris::TiffIfd &ifd) {
            if (ifd.u(NewSubFileType, 0) == 0 && (ifd.has(StripOffsets) || ifd.has(TileOffsets)))
                out.push_back(&ifd);
        });
    return out;
}

// The raw image's strips or tiles: offsets, byte counts, and the size of each.
struct Pieces {
    const kaldris::TiffEntry *offsets = nullptr, *counts = nullptr;
    int width = 0, height = 0, bits = 16, spp = 1, compression = 1;
    bool tiled = false;
    uint64_t imageBytes() const { return uint64_t(width) * uint64_t(height) * uint64_t(spp) * 2; }
};

std::vector<Pieces> rawPieces(const kaldris::TiffTree &tree)
{
    std::vector<Pieces> out;
    for (const kaldris::TiffIfd *ifd : fullImages(tree)) {
        Pieces p;
        p.tiled = ifd->has(TileOffsets);
        p.offsets = ifd->get(p.tiled ? TileOffsets : StripOffsets);
        p.counts = ifd->get(p.tiled ? TileByteCounts : StripByteCounts);
        p.width = int(ifd->u(p.tiled ? TileWidth : ImageWidth, 0));
        p.height = int(p.tiled ? ifd->u(TileLength, 0) : std::min(ifd->u(RowsPerStrip, ifd->u(ImageLength, 0)),
                                                                   ifd->u(ImageLength, 0)));
        p.bits = int(ifd->u(BitsPerSample, 16));
        p.spp = int(ifd->u(SamplesPerPixel, 1));
        p.compression = int(ifd->u(Compression, 1));
        if (p.offsets && p.counts && p.offsets->count() == p.counts->count() && p.width > 0 && p.height > 0)
            out.push_back(p);
    }
    return out;
}

void put32(QByteArray &b, uint64_t at, uint32_t v, bool big)
{
    for (int i = 0; i < 4; ++i)
        b[qsizetype(at) + i] = char(big ? v >> (24 - 8 * i) : v >> (8 * i));
}

uint32_t get32be(const QByteArray &b, qsizetype at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = v << 8 | uint8_t(b[at + i]);
    return v;
}

// A RAF: its header's raw data length raised to the size its records give
// the raw image (tag 0x100, height and width), and zeros up to there.
QString prepareRaf(QByteArray &b)
{
    constexpr qsizetype recordsAt = 0x5C, rawAt = 0x64, rawLengthAt = 0x68;
    if (b.size() < 0x6C || !b.startsWith("FUJIFILMCCD-RAW"))
        return QStringLiteral("no RAF header");
    const qsizetype records = qsizetype(get32be(b, recordsAt));
    if (records + 4 > b.size())
        return QStringLiteral("records past the end");
    const uint32_t count = get32be(b, records);
    uint64_t need = 0;
    qsizetype at = records + 4;
    for (uint32_t i = 0; i < count && at + 4 <= b.size(); ++i) {
        const int tag = uint8_t(b[at]) << 8 | uint8_t(b[at + 1]), size = uint8_t(b[at + 2]) << 8 | uint8_t(b[at + 3]);
        if (tag == 0x100 && size >= 4 && at + 8 <= b.size()) {
            const uint32_t hw = get32be(b, at + 4);
            need = uint64_t(hw >> 16) * (hw & 0xFFFF) * 2;
        }
        at += 4 + size;
    }
    if (!need)
        return QStringLiteral("no raw image size in the records");
    const uint64_t end = uint64_t(get32be(b, rawAt)) + need;
    if (end > (1u << 30))
        return QStringLiteral("raw data past 1 GB");
    b.resize(std::max(b.size(), qsizetype(end) + (1 << 20)), '\0');
    put32(b, rawLengthAt, uint32_t(need), true);
    return {};
}

// The copy's bytes made readable as `prep` says; an empty message when done.
QString prepare(QByteArray &b, Prep prep)
{
    if (prep == Prep::Whole)
        return {};
    if (prep == Prep::RafLength)
        return prepareRaf(b);
    auto tree = [&b] {
        return kaldris::TiffParser::parse(
            kaldris::ByteStream(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size())));
    };
    try {
        // Zeros up to the end of the last piece its tables (or, for a shrunk
        // count, its image) need, and a little beyond, as dcraw reads ahead.
        uint64_t end = uint64_t(b.size());
        const kaldris::TiffTree cut = tree();
        for (const Pieces &p : rawPieces(cut))
            for (uint32_t i = 0; i < p.offsets->count(); ++i)
                end = std::max(end, p.offsets->u(i) + (prep == Prep::StripCount ? p.imageBytes() : p.counts->u(i)));
        if (end > (1u << 30))
            return QStringLiteral("tables pointing past 1 GB");
        b.resize(qsizetype(end) + (1 << 20), '\0');

        const kaldris::TiffTree padded = tree();
        int done = 0;
        for (const Pieces &p : rawPieces(padded)) {
            if (prep == Prep::StripCount) {
                if (!p.tiled && p.offsets->count() == 1 && p.counts->type() == kaldris::TIFF_LONG) {
                    put32(b, p.counts->dataOffset(), uint32_t(p.imageBytes()), padded.bigEndian);
                    ++done;
                }
                continue;
            }
            if (p.compression != 7)
                continue;
            const std::vector<uint16_t> zeros(size_t(p.width) * size_t(p.height) * size_t(p.spp), 0);
            const std::vector<uint8_t> jpeg = LosslessJpegEncoder::encode(zeros.data(), p.width, p.height, p.spp, p.bits, 1, 0);
            for (uint32_t i = 0; i < p.offsets->count(); ++i) {
                if (jpeg.size() > p.counts->u(i))
                    return QStringLiteral("a stream of zeros does not fit strip or tile %1").arg(i);
                std::memcpy(b.data() + p.offsets->u(i), jpeg.data(), jpeg.size());
            }
            ++done;
        }
        if (!done)
            return QStringLiteral("no full-size image to prepare");
    } catch (const kaldris::DecodeError &) {
        return QStringLiteral("no readable TIFF container");
    }
    return {};
}

// What dcraw prints of a file: "-i -v" lines by name, and the darkness and
// saturation it scales with.
struct DcrawInfo {
    std::map<QString, QString> lines;
    int darkness = -1, saturation = -1;
    QString value(const QString &key) const
    {
        const auto it = lines.find(key);
        return it == lines.end() ? QString() : it->second;
    }
};

DcrawInfo dcrawInfo(const QString &path)
{
    DcrawInfo info;
    for (const QString &line : ExternalTool::run("dcraw", {"-i", "-v", path}).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            info.lines[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed();
    }
    // The levels show only when dcraw renders; half size keeps that quick.
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start("dcraw", {"-v", "-h", "-4", "-c", path});
    if (p.waitForFinished(60000)) {
        const QRegularExpression re("darkness (\\d+), saturation (\\d+)");
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(p.readAllStandardError()));
        if (m.hasMatch()) {
            info.darkness = m.captured(1).toInt();
            info.saturation = m.captured(2).toInt();
        }
    }
    return info;
}

// The colours of the visible area's first 2 x 2 pixels, as dcraw writes them ("RG/GB").
QString filterPattern(const Kaldris &k)
{
    const auto &id = k.imgdata.idata;
    QString out;
    for (int r = 0; r < 2; ++r) {
        if (r)
            out += '/';
        for (int c = 0; c < 2; ++c)
            out += QChar(id.cdesc[k.fcol(r, c)]);
    }
    return out;
}

}

class TestRealFiles : public QObject {
    Q_OBJECT

    // A difference from dcraw: a failure unless the conventions table
    // records it, in which case its own check holds instead.
    bool differs(const QString &file, const char *what, long ours, long theirs)
    {
        if (ours == theirs)
            return false;
        const Convention *c = conventionFor(file, what);
        if (!c) {
            qWarning("%s: %s %ld, dcraw %ld", qPrintable(file), what, ours, theirs);
            return true;
        }
        qInfo("%s: %s %ld, dcraw %ld (%s)", qPrintable(file), what, ours, theirs, c->why);
        return c->instead == Instead::Within1 && std::labs(ours - theirs) > 1;
    }

private slots:
    void initTestCase()
    {
        if (!QFileInfo(realFilesFolder()).isDir())
            QSKIP(qPrintable(QStringLiteral("no folder of real camera files at %1").arg(realFilesFolder())));
        if (!ExternalTool::available("dcraw"))
            QSKIP("dcraw is not installed");
    }

    void file_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(realFiles)); ++i)
            QTest::newRow(realFiles[i].name) << i;
    }

    void file()
    {
        QFETCH(int, index);
        const RealFile &rf = realFiles[index];
        const QString name = QString::fromLatin1(rf.name);
        const QString source = QDir(realFilesFolder()).filePath(name);
        if (!QFileInfo::exists(source))
            QSKIP("not in the folder");
        if (rf.skip)
            QSKIP(rf.skip);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = source;
        if (rf.prep != Prep::Whole) {
            QFile in(source);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QByteArray bytes = in.readAll();
            const QString problem = prepare(bytes, rf.prep);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            path = dir.filePath(name);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(bytes), bytes.size());
        }

        Kaldris_fast k;
        QCOMPARE(k.open_file(QFile::encodeName(path).constData()), 0);
        const DcrawInfo dc = dcrawInfo(path);
        const auto &img = k.imgdata;
        bool failed = false;

        // Identity.
        const QString camera = QString("%1 %2").arg(img.idata.make, img.idata.model);
        if (camera != dc.value("Camera")) {
            const Convention *c = conventionFor(name, "camera");
            if (c) {
                qInfo("%s: camera \"%s\", dcraw \"%s\" (%s)", rf.name, qPrintable(camera), qPrintable(dc.value("Camera")), c->why);
            } else {
                qWarning("%s: camera \"%s\", dcraw \"%s\"", rf.name, qPrintable(camera), qPrintable(dc.value("Camera")));
                failed = true;
            }
        }

        // Layout: dcraw names a pattern only for mosaic data.
        const QString pattern = img.idata.filters >= 1000 ? filterPattern(k) : QString();
        if (pattern != dc.value("Filter pattern")) {
            qWarning("%s: filter pattern \"%s\", dcraw \"%s\"", rf.name, qPrintable(pattern),
                     qPrintable(dc.value("Filter pattern")));
            failed = true;
        }

        // As-shot balance, normalised to green.
        const QStringList mul = dc.value("Camera multipliers").split(' ', Qt::SkipEmptyParts);
        if (mul.size() >= 3 && mul[1].toDouble() > 0) {
            const double g = mul[1].toDouble();
            const float ourG = img.color.cam_mul[1];
            for (int c : {0, 2, 3}) {
                const double theirs = c < mul.size() ? mul[c].toDouble() / g : 0;
                if (c == 3 && theirs == 0)
                    continue;   // dcraw: the second green as the first
                const double ours = ourG > 0 ? img.color.cam_mul[c] / ourG : 0;
                if (std::abs(ours - theirs) > 1e-4 * std::max(1.0, theirs)) {
                    qWarning("%s: multiplier %d %.6f, dcraw %.6f", rf.name, c, ours, theirs);
                    failed = true;
                }
            }
        } else if (img.color.cam_mul[0] > 0) {
            qWarning("%s: an as-shot balance where dcraw finds none", rf.name);
            failed = true;
        }

        // Visible size.
        const QStringList size = dc.value("Image size").split(" x ");
        if (size.size() == 2) {
            failed |= differs(name, "size", img.sizes.width, size[0].toLong());
            failed |= differs(name, "size", img.sizes.height, size[1].toLong());
        }

        // Black (the lowest level of the 2 x 2 pattern) and white.
        if (dc.darkness >= 0) {
            const auto &c = img.color;
            long black = 65536;
            for (int r = 0; r < 2; ++r)
                for (int col = 0; col < 2; ++col) {
                    long level = long(c.black) + long(c.cblack[img.idata.filters >= 1000 ? k.fcol(r, col) : 0]);
                    if (c.cblack[4] && c.cblack[5])
                        level += long(c.cblack[6 + (r % c.cblack[4]) * c.cblack[5] + col % c.cblack[5]]);
                    black = std::min(black, level);
                }
            failed |= differs(name, "black", black, dc.darkness);
            failed |= differs(name, "white", long(c.maximum), dc.saturation);
        }

        if (rf.prep == Prep::Whole)
            failed |= !sameRawValues(k, path, name);
        QVERIFY2(!failed, "differences from dcraw above");
    }

private:
    // Every value of the raw array against dcraw's -E (unrotated).
    bool sameRawValues(Kaldris_fast &k, const QString &path, const QString &name)
    {
        if (k.unpack() != 0) {
            qWarning("%s: does not unpack", qPrintable(name));
            return false;
        }
        int w = 0, h = 0, channels = 0;
        std::vector<uint16_t> theirs;
        if (!ExternalTool::readPnm(ExternalTool::dcrawImage(path, "-E", {"-t", "0"}), w, h, channels, theirs)) {
            qWarning("%s: dcraw gave no raw array", qPrintable(name));
            return false;
        }
        const auto &s = k.imgdata.sizes;
        const auto &raw = k.imgdata.rawdata;
        const ushort *ours = raw.raw_image ? raw.raw_image : raw.color3_image ? &raw.color3_image[0][0] : nullptr;
        const int ourChannels = raw.raw_image ? 1 : 3;
        if (!ours || w != s.raw_width || h != s.raw_height || channels != ourChannels) {
            qWarning("%s: raw array %d x %d x %d, dcraw %d x %d x %d", qPrintable(name), int(s.raw_width),
                     int(s.raw_height), ourChannels, w, h, channels);
            return false;
        }
        const size_t pitch = s.raw_pitch / 2;
        const Convention *c = conventionFor(name, "values");
        std::map<uint16_t, uint16_t> through;
        for (int y = 0; y < h; ++y)
            for (size_t x = 0; x < size_t(w) * size_t(channels); ++x) {
                const uint16_t a = ours[size_t(y) * pitch + x], b = theirs[(size_t(y) * size_t(w)) * size_t(channels) + x];
                if (c && c->instead == Instead::OneToOneRising) {
                    if (!through.emplace(a, b).second && through[a] != b) {
                        qWarning("%s: value %d is dcraw's %d and %d", qPrintable(name), a, through[a], b);
                        return false;
                    }
                } else if (a != b) {
                    qWarning("%s: raw value at %zu, %d: %d, dcraw %d", qPrintable(name), x, y, a, b);
                    return false;
                }
            }
        if (c) {
            uint16_t last = 0;
            for (const auto &[a, b] : through) {
                if (b < last) {
                    qWarning("%s: dcraw's curve falls at %d", qPrintable(name), a);
                    return false;
                }
                last = b;
            }
            qInfo("%s: values through dcraw's curve (%s)", qPrintable(name), c->why);
        }
        return true;
    }
};

TW_REGISTER_TEST(TestRealFiles)
#include "TestRealFiles.moc"
