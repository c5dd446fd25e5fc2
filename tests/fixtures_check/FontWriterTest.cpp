/*
 * Builds a font with FontWriter from a FontDescription and loads the bytes into QRawFont at 100
 * pixels an em. It checks the names, the units per em, the vertical metrics and, for each listed
 * character, the glyph's advance and ink box against what FontWriter::advance gives. A second test
 * writes the font to a temporary file and compares the names that exiftool reports in its JSON
 * output. bytesOf is the step both tests share to turn the writer's byte vector into a QByteArray.
 */
#include "FontWriter.h"
#include "TestRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainterPath>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// FreeType's positions are in 64ths of a pixel.
bool near(double a, double b)
{
    // A tolerance of 1/32 pixel is two 64ths, so a value that is off by one rounding step in
    // either direction still passes.
    return std::abs(a - b) <= 1.0 / 32;
}

QByteArray bytesOf(const FontDescription &d)
{
    const std::vector<uint8_t> bytes = FontWriter::write(d);
    // QByteArray copies the data here, so the returned array does not depend on the local vector,
    // which goes out of scope.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

}

// The test font as FreeType (through Qt) and ExifTool read it: its name, the
// vertical metrics asked for, and every character a box of the advance and
// height the writer promises.
class FontWriterTest : public QObject {
    Q_OBJECT
private slots:
    void readAsWritten_data()
    {
        // readAsWritten runs once per row with that lineGap; the negative row checks that a
        // negative gap comes back as a negative leading.
        QTest::addColumn<int>("lineGap");
        QTest::newRow("no gap") << 0;
        QTest::newRow("gap") << 150;
        QTest::newRow("negative gap") << -150;
    }
    void readAsWritten()
    {
        QFETCH(int, lineGap);
        FontDescription d;
        d.family = "Tessivane Check";
        d.ascender = 750;
        d.descender = 250;
        d.lineGap = lineGap;
        // 100 pixels an em of 1000 units: a tenth of a unit a pixel.
        const QRawFont font(bytesOf(d), 100, QFont::PreferNoHinting);
        QVERIFY(font.isValid());
        QCOMPARE(font.familyName(), QStringLiteral("Tessivane Check"));
        QCOMPARE(font.styleName(), QStringLiteral("Regular"));
        QCOMPARE(font.unitsPerEm(), 1000.0);
        // At 100 pixels an em, the 750-unit ascender reads as 75 pixels, the 250-unit descender as
        // 25, and a 150-unit gap as 15 pixels of leading.
        QVERIFY(near(font.ascent(), 75));
        QVERIFY(near(font.descent(), 25));
        QVERIFY(near(font.leading(), lineGap / 10.0));

        // Expected ink tops and bottoms in pixels with y growing downward: 'g' at -50 and 15 rises
        // 50 pixels above the baseline and drops 15 below it.
        const struct {
            char32_t c;
            double top, bottom;
        } boxes[] = {{'A', -70, 0}, {'0', -70, 0}, {'9', -70, 0}, {'x', -50, 0}, {'g', -50, 15},
                     {'~', -70, 0}, {0xE9, -70, 0}, {0x2026, -70, 0}};
        for (const auto &b : boxes) {
            const QString text = QString::fromUcs4(&b.c, 1);
            QVERIFY2(font.supportsCharacter(b.c), qPrintable(text));
            const QList<quint32> glyph = font.glyphIndexesForString(text);
            QCOMPARE(glyph.size(), 1);
            // Glyph 0 is the font's missing-glyph slot, so a nonzero index shows that the
            // character maps to a glyph of its own.
            QVERIFY(glyph[0] != 0);
            const double advance = FontWriter::advance(b.c) / 10.0;
            QVERIFY2(near(font.advancesForGlyphIndexes(glyph).value(0).x(), advance), qPrintable(text));
            const QRectF ink = font.pathForGlyph(glyph[0]).boundingRect();
            // Every box is inset 5 pixels from both edges of its advance; an advance of 60 pixels,
            // for example, needs ink from 5 to 55.
            QVERIFY2(near(ink.left(), 5) && near(ink.right(), advance - 5) && near(ink.top(), b.top)
                         && near(ink.bottom(), b.bottom),
                     qPrintable(text));
        }
        // Blanks advance and draw nothing; characters beyond Latin-1 are not there.
        const QList<quint32> space = font.glyphIndexesForString(QStringLiteral(" "));
        QVERIFY(near(font.advancesForGlyphIndexes(space).value(0).x(), 30));
        QVERIFY(font.pathForGlyph(space.value(0)).isEmpty());
        // 0x100 is the first code point past Latin-1 and 0x1F is a control character, so neither
        // may map to a glyph.
        QVERIFY(!font.supportsCharacter(char32_t(0x100)));
        QVERIFY(!font.supportsCharacter(char32_t(0x1F)));
    }

    void exiftoolReadsTheNames()
    {
        const QString exiftool = QStringLiteral("/usr/bin/exiftool");
        // The test skips rather than fails when exiftool is not at this fixed path.
        if (!QFile::exists(exiftool))
            QSKIP("exiftool is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("check.ttf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        FontDescription d;
        d.family = "Tessivane Check Sans";
        f.write(bytesOf(d));
        f.close();
        QProcess p;
        p.start(exiftool, {QStringLiteral("-j"), path});
        // The test waits at most 30 seconds. With -j, exiftool prints a JSON array with one object
        // per file, so element 0 holds this file's tags.
        QVERIFY(p.waitForFinished(30000));
        const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0).toObject();
        QCOMPARE(o.value(QStringLiteral("FileType")).toString(), QStringLiteral("TTF"));
        QCOMPARE(o.value(QStringLiteral("FontFamily-en-US")).toString(), QStringLiteral("Tessivane Check Sans"));
        QCOMPARE(o.value(QStringLiteral("FontSubfamily-en-US")).toString(), QStringLiteral("Regular"));
        // The expected PostScript name is the family with its spaces removed.
        QCOMPARE(o.value(QStringLiteral("PostScriptFontName-en-US")).toString(), QStringLiteral("TessivaneCheckSans"));
    }
};

TW_REGISTER_TEST(FontWriterTest)
#include "FontWriterTest.moc"
