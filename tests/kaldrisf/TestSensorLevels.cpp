// The one source of each level: the file's own, else the database's, else
// the data's top; an absurd candidate from any source passes to the next,
// and the source says which were passed over.
#include "TestRegistry.h"

#include "formats/CameraFacts.h"
#include "formats/SensorLevels.h"

#include <QTest>

#include <vector>

using kaldris::SensorLevels;

namespace {

// Any name other than "file" or "masked" maps to the database.
SensorLevels::Source sourceNamed(const QString &name)
{
    if (name == "file")
        return SensorLevels::File;
    if (name == "masked")
        return SensorLevels::MaskedArea;
    return SensorLevels::Database;
}

// "file:64,65,66,67 database:128": candidates in order, one level or four (R G B G2).
void offer(SensorLevels &levels, const QString &spec, bool white)
{
    // Each item must be "source:values". A white uses only the first value. A black uses four
    // values per colour when four are given, otherwise one value for all colours.
    for (const QString &item : spec.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(':');
        const QStringList values = parts[1].split(',');
        const SensorLevels::Source from = sourceNamed(parts[0]);
        if (white) {
            levels.offerWhite(from, values[0].toLongLong());
        } else if (values.size() == 4) {
            long long v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = values[i].toLongLong();
            levels.offerBlack(from, v);
        } else {
            levels.offerBlack(from, values[0].toLongLong());
        }
    }
}

}

class TestSensorLevels : public QObject {
    Q_OBJECT
private slots:
    void choice_data();
    void choice();
    void intoTheDataBlock();
    void blackByPosition();
    void levelsAtTheCodes();
};

// `top` is the data's top value and `topSource` its label. `blacks` and `whites` are offer specs,
// followed by the expected black per colour (R G B G2), white and source texts. A source text
// lists every rejected candidate in the order offered, as in "bit depth (file's 70000, database's
// 20000 rejected)".
void TestSensorLevels::choice_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<QByteArray>("topSource");
    QTest::addColumn<QString>("blacks");
    QTest::addColumn<QString>("whites");
    QTest::addColumn<QList<int>>("black");   // R G B G2
    QTest::addColumn<QByteArray>("blackSource");
    QTest::addColumn<int>("white");
    QTest::addColumn<QByteArray>("whiteSource");
    const QList<int> none{0, 0, 0, 0};
    QTest::newRow("the file's before the database's")
        << 16383 << QByteArray("bit depth") << "file:64,65,66,67 database:128" << "file:16000 database:16100"
        << QList<int>{64, 65, 66, 67} << QByteArray("file") << 16000 << QByteArray("file");
    QTest::newRow("the database fills in") << 16383 << QByteArray("bit depth") << "database:128" << "database:16100"
                                           << QList<int>{128, 128, 128, 128} << QByteArray("database") << 16100
                                           << QByteArray("database");
    QTest::newRow("nothing said") << 4095 << QByteArray("bit depth") << "" << "" << none << QByteArray("none") << 4095
                                  << QByteArray("bit depth");
    QTest::newRow("masked areas between") << 16383 << QByteArray("bit depth") << "masked:130 database:128" << ""
                                          << QList<int>{130, 130, 130, 130} << QByteArray("masked area") << 16383
                                          << QByteArray("bit depth");
    QTest::newRow("a white of 0") << 16383 << QByteArray("bit depth") << "" << "file:0" << none << QByteArray("none")
                                  << 16383 << QByteArray("bit depth (file's 0 rejected)");
    // Both whites exceed the top of 16383, so each is rejected and the white falls back to the bit
    // depth.
    QTest::newRow("whites past the data's top") << 16383 << QByteArray("bit depth") << "" << "file:70000 database:20000"
                                                << none << QByteArray("none") << 16383
                                                << QByteArray("bit depth (file's 70000, database's 20000 rejected)");
    QTest::newRow("a white the curve never reaches") << 3880 << QByteArray("curve") << "file:600" << "database:4095"
                                                     << QList<int>{600, 600, 600, 600} << QByteArray("file") << 3880
                                                     << QByteArray("curve (database's 4095 rejected)");
    // The file's white of 1024 is not above the black of 1024, and the database's 900 is below it.
    // Both are rejected, leaving 16383.
    QTest::newRow("white at black") << 16383 << QByteArray("bit depth") << "file:1024" << "file:1024 database:900"
                                    << QList<int>{1024, 1024, 1024, 1024} << QByteArray("file") << 16383
                                    << QByteArray("bit depth (file's 1024, database's 900 rejected)");
    QTest::newRow("black above the data's range") << 4095 << QByteArray("bit depth") << "file:5000" << "" << none
                                                  << QByteArray("none (file's 5000 rejected)") << 4095
                                                  << QByteArray("bit depth");
    // A black equal to the top of 4095 is rejected, so the database's 256 follows.
    QTest::newRow("black at the data's top, the database next")
        << 4095 << QByteArray("bit depth") << "file:4095 database:256" << "" << QList<int>{256, 256, 256, 256}
        << QByteArray("database (file's 4095 rejected)") << 4095 << QByteArray("bit depth");
    // The file's green black of 4000 is not below the database white of 4000. That rejects the
    // whole file black, and 254 applies to all four colours.
    QTest::newRow("a colour's black beyond white") << 4095 << QByteArray("bit depth")
                                                   << "file:250,4000,250,250 database:254" << "database:4000"
                                                   << QList<int>{254, 254, 254, 254}
                                                   << QByteArray("database (file's 4000 rejected)") << 4000
                                                   << QByteArray("database");
    QTest::newRow("a black below 0") << 4095 << QByteArray("bit depth") << "file:-5,0,0,0" << "" << none
                                     << QByteArray("none (file's -5 rejected)") << 4095 << QByteArray("bit depth");
}

void TestSensorLevels::choice()
{
    QFETCH(int, top);
    QFETCH(QByteArray, topSource);
    QFETCH(QString, blacks);
    QFETCH(QString, whites);
    QFETCH(QList<int>, black);
    QFETCH(QByteArray, blackSource);
    QFETCH(int, white);
    QFETCH(QByteArray, whiteSource);
    // The top and its label seed the white used when no candidate survives.
    SensorLevels levels(unsigned(top), topSource.constData(), nullptr);
    // Blacks are offered before whites in every row.
    offer(levels, blacks, false);
    offer(levels, whites, true);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(int(levels.black()[i]), black[i]);
    QCOMPARE(QByteArray::fromStdString(levels.blackSource()), blackSource);
    QCOMPARE(int(levels.white()), white);
    QCOMPARE(QByteArray::fromStdString(levels.whiteSource()), whiteSource);
    // Whatever the candidates, the white lies above every colour's black.
    for (int i = 0; i < 4; ++i)
        QVERIFY(levels.black()[i] < levels.white());
}

// The common level and the colours above it; no pattern left over.
void TestSensorLevels::intoTheDataBlock()
{
    // cblack[4] and [5] are set to a 2 x 2 pattern with value 99 in cblack[6], to show that apply
    // clears them.
    kaldris_data_t d{};
    d.color.cblack[4] = d.color.cblack[5] = 2;
    d.color.cblack[6] = 99;
    SensorLevels levels(16383, "bit depth", nullptr);
    const long long black[4] = {514, 512, 517, 513};
    levels.offerBlack(SensorLevels::File, black);
    levels.offerWhite(SensorLevels::File, 70000);
    // The common black is the lowest colour, 512; the rest go per colour: 514-512=2, 0, 517-512=5,
    // 513-512=1. The white of 70000 exceeds 16383 and is rejected.
    levels.apply(d);
    QCOMPARE(d.color.black, 512u);
    QCOMPARE(QList<unsigned>(d.color.cblack, d.color.cblack + 7), (QList<unsigned>{2, 0, 5, 1, 0, 0, 0}));
    QCOMPARE(d.color.maximum, 16383u);
    QCOMPARE(QByteArray(d.color.black_source), QByteArray("file"));
    QCOMPARE(QByteArray(d.color.white_source), QByteArray("bit depth (file's 70000 rejected)"));
}

// Levels by position from the raw origin go to the colours there, whatever
// the margins do to the visible origin's pattern.
void TestSensorLevels::blackByPosition()
{
    // A top margin of 1 and a left margin of 3 shift the visible origin's pattern away from the
    // raw origin's BGGR.
    kaldris_data_t d{};
    d.sizes.top_margin = 1;
    d.sizes.left_margin = 3;
    const kaldris::CfaPattern bggr = kaldris::CfaPattern::square("BGGR", "file");
    QVERIFY(kaldris::CameraFacts::placeLayout(d, {&bggr}));
    SensorLevels levels(16383, "bit depth", nullptr);
    const long long at[4] = {10, 20, 30, 40};   // B, its row's green, the other green, R
    levels.offerBlackAt(SensorLevels::File, at, d);
    // Results are in R G B G2 order: R=40, G (R's row) = the other green 30, B=10, and G2 (B's
    // row) = 20.
    QCOMPARE(QList<unsigned>(levels.black(), levels.black() + 4), (QList<unsigned>{40, 30, 10, 20}));
}

// A caller that made the curve linear sees codes: the levels go to the
// first codes that reach them.
void TestSensorLevels::levelsAtTheCodes()
{
    // The curve maps code i to 4i, so its top is curve.back() = 4092.
    std::vector<uint16_t> curve(1024);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = uint16_t(i * 4);
    kaldris_data_t d{};
    SensorLevels levels(curve.back(), "curve", nullptr);
    const long long black[4] = {64, 66, 72, 64};
    levels.offerBlack(SensorLevels::File, black);
    levels.offerWhite(SensorLevels::Database, 4000);
    // Each level becomes the first code whose curve value reaches it: 64→16, 66→17 (68), 72→18
    // (72). Common black 16, per colour 0,1,2,0. The white of 4000 becomes code 1000.
    levels.applyInCodes(d, curve.data(), curve.size());
    QCOMPARE(d.color.black, 16u);
    QCOMPARE(QList<unsigned>(d.color.cblack, d.color.cblack + 4), (QList<unsigned>{0, 1, 2, 0}));
    QCOMPARE(d.color.maximum, 1000u);
    QCOMPARE(QByteArray(d.color.white_source), QByteArray("database"));
    // A white past the curve's last code stops at it.
    SensorLevels past(65535, "bit depth", nullptr);
    past.offerWhite(SensorLevels::File, 5000);
    past.applyInCodes(d, curve.data(), curve.size());
    QCOMPARE(d.color.maximum, 1023u);
}

TW_REGISTER_TEST(TestSensorLevels)
#include "TestSensorLevels.moc"
