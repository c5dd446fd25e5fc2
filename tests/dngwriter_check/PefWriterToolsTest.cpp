// The PEF writer's files as dcraw and exiftool see them: dcraw decodes the
// raw data (Huffman-coded and uncompressed) and the balance on its own,
// exiftool reads the container and the maker note in both header forms.
#include "TestRegistry.h"

#include "ExternalTool.h"
#include "FixtureFolder.h"
#include "PefWriter.h"

#include <QJsonObject>
#include <QTest>

namespace {

using Coding = PefDescription::Coding;
using Note = PefDescription::Note;

// Builds one 96 by 40 frame. The product term x * y * 13 makes neighbouring differences vary
// widely, so Huffman codes of many lengths are used. For example, at x 1 and y 1 with 12 bits the
// sample is 1551.
PefDescription description(int bits, Coding coding, Note note, bool bigEndian)
{
    PefDescription d;
    d.bits = bits;
    d.coding = coding;
    d.note = note;
    // One flag sets both the file's byte order and the maker note's.
    d.bigEndian = d.noteBigEndian = bigEndian;
    PefDescription::Frame f;
    f.width = 96;
    f.height = 40;
    // Colour-dependent offsets, a ramp and a product term: any swapped
    // column, row or predictor shows, and the differences take many lengths.
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            f.raw.push_back(uint16_t((x * 37 + y * 101 + (x & 1) * 500 + (y & 1) * 900 + x * y * 13) % (1 << bits)));
    // Only one frame is built here; the exiftool test copies it to make four.
    d.frames.push_back(f);
    return d;
}

} // namespace

// Both enums travel through QTest data columns, so both are declared as metatypes.
Q_DECLARE_METATYPE(Coding)
Q_DECLARE_METATYPE(Note)

class PefWriterToolsTest : public QObject {
    Q_OBJECT

    FixtureFolder m_dir;

    // Returns the written file's path, empty on failure, and fills layout with the writer's
    // offsets when one is given.
    QString write(const PefDescription &d, const QString &name, PefLayout *layout = nullptr) { return m_dir.writeWith<PefWriter>(d, name, layout); }

    // The rows that both data functions share: each coding, both note forms (PENTAX and AOC,
    // marked or unmarked), and both byte orders.
    static void variants()
    {
        QTest::addColumn<Coding>("coding");
        QTest::addColumn<int>("bits");
        QTest::addColumn<Note>("note");
        QTest::addColumn<bool>("bigEndian");
        QTest::newRow("Huffman 14, PENTAX, MM") << Coding::Huffman << 14 << Note::Pentax << true;
        QTest::newRow("Huffman 12, PENTAX, II") << Coding::Huffman << 12 << Note::Pentax << false;
        QTest::newRow("Huffman 12, AOC, MM") << Coding::Huffman << 12 << Note::Aoc << true;
        QTest::newRow("Huffman 14, AOC unmarked, II") << Coding::Huffman << 14 << Note::AocUnmarked << false;
        QTest::newRow("16-bit words 14, PENTAX, MM") << Coding::Words << 14 << Note::Pentax << true;
        QTest::newRow("16-bit words 14, AOC, II") << Coding::Words << 14 << Note::Aoc << false;
        QTest::newRow("packed 12, AOC, MM") << Coding::Packed << 12 << Note::Aoc << true;
        QTest::newRow("packed 14, PENTAX, II") << Coding::Packed << 14 << Note::Pentax << false;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The raw IFD's CFAPattern as set: exiftool reads it, dcraw takes it.
    void cfaPatternAsSet()
    {
        // The same pattern is checked from both sides, so the test needs both tools.
        if (!ExternalTool::available("dcraw") || !ExternalTool::available("exiftool"))
            QSKIP("dcraw or exiftool is not installed");
        PefDescription d = description(14, Coding::Huffman, Note::Pentax, true);
        // In CFAPattern codes 0, 1 and 2 are red, green and blue, so 2 1 1 0 is blue-green over
        // green-red, which dcraw prints as BG/GR.
        const uint8_t bggr[4] = {2, 1, 1, 0};
        std::copy(bggr, bggr + 4, d.cfa);
        const QString path = write(d, "cfa.pef");
        QVERIFY(!path.isEmpty());
        QCOMPARE(ExternalTool::jsonText(ExternalTool::exiftoolJson(path), "IFD0:CFAPattern2"), QString("2 1 1 0"));
        QVERIFY(ExternalTool::run("dcraw", {"-i", "-v", path}).contains("Filter pattern: BG/GR"));
    }

    // Uses the shared rows.
    void dcrawReadsRawArray_data() { variants(); }

    void dcrawReadsRawArray()
    {
        if (!ExternalTool::available("dcraw"))
            QSKIP("dcraw is not installed");
        QFETCH(Coding, coding);
        QFETCH(int, bits);
        QFETCH(Note, note);
        QFETCH(bool, bigEndian);
        const PefDescription d = description(bits, coding, note, bigEndian);
        const QString path = write(d, "raw.pef");
        QVERIFY(!path.isEmpty());

        const QString info = ExternalTool::run("dcraw", {"-i", "-v", path});
        QVERIFY2(info.contains("Camera: Pentax K-1"), qPrintable(info));
        QVERIFY2(info.contains("Full size:     96 x 40"), qPrintable(info));
        // dcraw prints R G B G2 from the white levels exiftool reads as R G G B (13824 8192 8192
        // 10240): 13824, 8192, 10240, 8192.
        QVERIFY2(info.contains("Camera multipliers: 13824.000000 8192.000000 10240.000000 8192.000000"),
                 qPrintable(info));

        int w = 0, h = 0, channels = 0;
        std::vector<uint16_t> values;
        QVERIFY(ExternalTool::readPnm(ExternalTool::dcrawImage(path, "-E"), w, h, channels, values));
        QCOMPARE(channels, 1);
        QCOMPARE(w, 96);
        QCOMPARE(h, 40);
        // Every coding here must give back the written samples exactly, so the frame itself is the
        // reference.
        const std::vector<uint16_t> &raw = d.frames.front().raw;
        // A difference is reported at column i % 96 and row i / 96.
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] != raw[i])
                QFAIL(qPrintable(QString("sample %1, %2: dcraw %3, written %4")
                                     .arg(i % 96).arg(i / 96).arg(values[i]).arg(raw[i])));
    }

    // Uses the shared rows.
    void exiftoolReadsContainerAndMakerNote_data() { variants(); }

    void exiftoolReadsContainerAndMakerNote()
    {
        if (!ExternalTool::available("exiftool"))
            QSKIP("exiftool is not installed");
        QFETCH(Coding, coding);
        QFETCH(int, bits);
        QFETCH(Note, note);
        QFETCH(bool, bigEndian);
        PefDescription d = description(bits, coding, note, bigEndian);
        // Four identical frames: the first is read from IFD0 and the fourth from SubIFD2, each at
        // the offset the writer recorded.
        d.frames.resize(4, d.frames.front());
        PefLayout layout;
        const QString path = write(d, "tags.pef", &layout);
        QVERIFY(!path.isEmpty());
        const QJsonObject o = ExternalTool::exiftoolJson(path);
        QCOMPARE(ExternalTool::jsonText(o, "File:FileType"), QString("PEF"));
        QCOMPARE(ExternalTool::jsonText(o, "File:ExifByteOrder"), QString(bigEndian ? "MM" : "II"));
        QCOMPARE(ExternalTool::jsonText(o, "IFD0:Make"), QString("RICOH IMAGING COMPANY, LTD."));
        QCOMPARE(ExternalTool::jsonText(o, "IFD0:Model"), QString("PENTAX K-1"));
        // Huffman data is tagged 65535; the words and packed codings are tagged 1, uncompressed.
        QCOMPARE(ExternalTool::jsonText(o, "IFD0:Compression"), QString(coding == Coding::Huffman ? "65535" : "1"));
        QCOMPARE(ExternalTool::jsonText(o, "IFD0:BitsPerSample"), QString::number(bits));
        QCOMPARE(ExternalTool::jsonText(o, "IFD0:StripOffsets"), QString::number(layout.rawOffsets[0]));
        QCOMPARE(ExternalTool::jsonText(o, "SubIFD2:StripOffsets"), QString::number(layout.rawOffsets[3]));
        QCOMPARE(ExternalTool::jsonText(o, "ExifIFD:ISO"), QString("200"));
        QCOMPARE(ExternalTool::jsonText(o, "Pentax:PentaxModelID"), QString::number(0x13092));
        QCOMPARE(ExternalTool::jsonText(o, "Pentax:BlackPoint"), QString("64 65 66 67"));
        QCOMPARE(ExternalTool::jsonText(o, "Pentax:WhitePoint"), QString("13824 8192 8192 10240"));
        // Read with four frames in the file.
        QCOMPARE(ExternalTool::jsonText(o, "Pentax:PixelShiftResolution"), QString("1"));
        QCOMPARE(ExternalTool::jsonText(o, "Pentax:PreviewImageLength"), QString::number(layout.previewLength));
        // exiftool counts the "PENTAX" form's start from the note, the others' from the file, as we do.
        QCOMPARE(ExternalTool::jsonText(o, "Pentax:PreviewImageStart"), QString::number(layout.previewOffset));
        // The thumbnail's length must match what the writer recorded in layout.
        QCOMPARE(ExternalTool::jsonText(o, "IFD1:ThumbnailLength"), QString::number(layout.thumbnailLength));
    }
};

TW_REGISTER_TEST(PefWriterToolsTest)
#include "PefWriterToolsTest.moc"
