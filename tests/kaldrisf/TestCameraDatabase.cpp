// The built-in camera definitions: lookups as files name their camera
// (corporate makes, case, the maker in front or not, aliases, modes, padded
// strings), the facts of known entries, ISO levels, crops resolved against
// raw sizes, the supported list and Help's camera list, and definition
// texts that are broken in the ways a hand-edited file can be.
#include "TestRegistry.h"

#include "Kaldris.h"
#include "camera/CameraDatabase.h"
#include "camera/UnreadBodies.h"

#include <QFile>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

using kaldris::CameraDatabase;
using kaldris::CameraEntry;

namespace {

// Copies every byte of the array, embedded NULs included, because the size is passed along with
// the data; the padded rows below depend on their NULs reaching find.
std::string str(const QByteArray &b) { return std::string(b.constData(), size_t(b.size())); }

// Looks an entry up in the shared database and ends the whole run with qFatal if it is missing,
// since every caller goes on to use the returned reference.
const CameraEntry &mustFind(std::string_view make, std::string_view model, std::string_view mode = {})
{
    const CameraEntry *e = CameraDatabase::instance().find(make, model, mode);
    if (!e)
        qFatal("camera %s / %s / %s missing", std::string(make).c_str(), std::string(model).c_str(),
               std::string(mode).c_str());
    return *e;
}

// Builds a minimal entry that should parse: make Acme, the given model, a 2 by 1 pattern of RED
// then GREEN, and one sensor line. The malformed-text rows wrap their bad entries between two of
// these, and the final check expects the pattern read back as "RG".
QByteArray goodCamera(const char *model)
{
    return QByteArray("<Camera make=\"Acme\" model=\"") + model
        + "\"><CFA width=\"2\" height=\"1\"><Color x=\"0\" y=\"0\">RED</Color>"
          "<Color x=\"1\" y=\"0\">GREEN</Color></CFA><Sensor black=\"1\" white=\"2\"/></Camera>";
}

}

// QtTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestCameraDatabase : public QObject {
    Q_OBJECT

private slots:
    void everyShippedEntryParses();
    void exactEntryFacts();
    void find_data();
    void find();
    void identity_data();
    void identity();
    void everyEntryUnderItsNames();
    void modeEntries();
    void sensorFor_data();
    void sensorFor();
    void cropRect_data();
    void cropRect();
    void supportedCanonList();
    void supportedListFoldsModesAndAliases();
    void helpListNamesEachCameraOnce();
    void unreadBodiesAreDatabaseCameras();
    void malformedEntriesAreSkipped_data();
    void malformedEntriesAreSkipped();
};

// A parser fault on any construct of the real file would silently drop
// cameras: every <Camera> of the shipped file must come through.
void TestCameraDatabase::everyShippedEntryParses()
{
    // TW_CAMERAS_XML is the path of the definitions file that ships with the program, so this test
    // reads the same text that the singleton is built from.
    QFile f(QStringLiteral(TW_CAMERAS_XML));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("<?xml"));
    // Counts the literal "<Camera " with its trailing blank, so the "<Cameras>" root is not
    // counted; each such tag must yield one entry.
    QCOMPARE(CameraDatabase::instance().size(), size_t(text.count("<Camera ")));
    // Parsing the raw text directly must give as many entries as the singleton holds, so both ways
    // of building the database keep the same entries.
    QCOMPARE(CameraDatabase(str(text)).size(), CameraDatabase::instance().size());
    // instance() must hand back one shared object on every call.
    QCOMPARE(&CameraDatabase::instance(), &CameraDatabase::instance());
}

void TestCameraDatabase::exactEntryFacts()
{
    // The model is given with the maker in front, as files write it, while idModel comes back
    // without it.
    const CameraEntry &e = mustFind("Canon", "Canon EOS 5D Mark III");
    QCOMPARE(e.idMake, std::string("Canon"));
    QCOMPARE(e.idModel, std::string("EOS 5D Mark III"));
    QCOMPARE(e.mode, std::string());
    QVERIFY(e.isSupported());
    QCOMPARE(e.cfaWidth, 2);
    QCOMPARE(e.cfaHeight, 2);
    QCOMPARE(std::string(e.cfa.begin(), e.cfa.end()), std::string("RGGB"));
    QVERIFY(e.hasCrop);
    QCOMPARE(e.cropWidth, -2);
    QCOMPARE(e.cropHeight, 0);
    int x = -1, y = -1, w = -1, h = -1;
    // Traced from the expected values: the crop begins at x 124 and y 82, a width of -2 leaves two
    // columns off the right edge, and a height of 0 runs to the bottom, so a 5920 by 3950 raw
    // gives 5794 by 3868.
    QVERIFY(e.cropRect(5920, 3950, x, y, w, h));
    QCOMPARE(x, 124);
    QCOMPARE(y, 82);
    QCOMPARE(w, 5920 - 124 - 2);
    QCOMPARE(h, 3950 - 82);
    // The two black areas keep the order of the definition, and the vertical flag tells them
    // apart.
    QCOMPARE(e.blackAreas.size(), size_t(2));
    QVERIFY(e.blackAreas[0].vertical);
    QCOMPARE(e.blackAreas[0].offset, 0);
    QCOMPARE(e.blackAreas[0].size, 120);
    QVERIFY(!e.blackAreas[1].vertical);
    QCOMPARE(e.blackAreas[1].offset, 2);
    QCOMPARE(e.blackAreas[1].size, 78);
    QCOMPARE(e.matrixPlanes, 3);
    // Nine values for three planes, three values per plane.
    QCOMPARE(e.colorMatrix, (std::vector<int>{6722, -635, -963, -4287, 12460, 2028, -908, 2162, 5668}));
    QVERIFY(e.sensors.empty());
    // An entry with no sensor lines gives no levels for any ISO, and a hint it lacks reads as
    // absent.
    QVERIFY(!e.sensorFor(100));
    QVERIFY(!e.hint("sraw_new"));

    // A four-colour matrix keeps its fourth row.
    const CameraEntry &cmyg = mustFind("Canon", "Canon PowerShot Pro70");
    QVERIFY(!cmyg.isSupported());
    QCOMPARE(cmyg.matrixPlanes, 4);
    // Four planes of three values each give twelve; indexes 9 and 11 fall in the fourth plane, so
    // that row is not cut off at three planes.
    QCOMPARE(cmyg.colorMatrix.size(), size_t(12));
    QCOMPARE(cmyg.colorMatrix[9], -2238);
    QCOMPARE(cmyg.colorMatrix[11], 1342);
}

void TestCameraDatabase::find_data()
{
    QTest::addColumn<QByteArray>("make");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("entryModel");
    QTest::addColumn<QByteArray>("entryMode");
    QTest::addColumn<QByteArray>("idModel");

    // Columns: the make, model and mode passed in, whether a match is expected, the matched
    // entry's model and mode, and the id that find writes back. Rows that must miss leave the last
    // three empty.
    QTest::newRow("exact") << QByteArray("Canon") << QByteArray("Canon EOS 5D Mark III") << QByteArray() << true
                           << QByteArray("Canon EOS 5D Mark III") << QByteArray() << QByteArray("EOS 5D Mark III");
    // Explicit lengths keep the NULs and blanks that fixed-width fields in raw files carry; the
    // lookup must ignore that padding.
    QTest::newRow("padded as in the file") << QByteArray("Canon\0\0\0", 8) << QByteArray("Canon EOS 5D Mark III  \0", 24)
                                           << QByteArray() << true << QByteArray("Canon EOS 5D Mark III")
                                           << QByteArray() << QByteArray("EOS 5D Mark III");
    QTest::newRow("make in capitals") << QByteArray("CANON") << QByteArray("Canon EOS 5D Mark III") << QByteArray()
                                      << true << QByteArray("Canon EOS 5D Mark III") << QByteArray()
                                      << QByteArray("EOS 5D Mark III");
    // Both aliases resolve to the EOS 100D entry, but each reports its own id rather than the
    // entry's model.
    QTest::newRow("alias") << QByteArray("Canon") << QByteArray("Canon EOS REBEL SL1") << QByteArray() << true
                           << QByteArray("Canon EOS 100D") << QByteArray() << QByteArray("EOS Rebel SL1");
    QTest::newRow("second alias") << QByteArray("Canon") << QByteArray("Canon EOS Kiss X7") << QByteArray() << true
                                  << QByteArray("Canon EOS 100D") << QByteArray() << QByteArray("EOS Kiss X7");
    // An alias with no id of its own reports its alias text as the id.
    QTest::newRow("alias without id") << QByteArray("Panasonic") << QByteArray("DMC-FZ2500") << QByteArray() << true
                                      << QByteArray("DMC-FZ2000") << QByteArray() << QByteArray("DMC-FZ2500");
    QTest::newRow("alias in a mode") << QByteArray("Panasonic") << QByteArray("DMC-FZ2500") << QByteArray("3:2")
                                     << true << QByteArray("DMC-FZ2000") << QByteArray("3:2")
                                     << QByteArray("DMC-FZ2500");
    QTest::newRow("sRAW mode") << QByteArray("Canon") << QByteArray("Canon EOS 5D Mark III") << QByteArray("sRaw1")
                               << true << QByteArray("Canon EOS 5D Mark III") << QByteArray("sRaw1")
                               << QByteArray("EOS 5D Mark III");
    QTest::newRow("bit-depth mode") << QByteArray("NIKON CORPORATION") << QByteArray("NIKON D100")
                                    << QByteArray("12bit-compressed") << true << QByteArray("NIKON D100")
                                    << QByteArray("12bit-compressed") << QByteArray("D100");
    // An entry may have an empty model; with the mode given, the empty model still finds it, and
    // the id comes back empty.
    QTest::newRow("empty model") << QByteArray("DJI") << QByteArray() << QByteArray("chdk") << true << QByteArray()
                                 << QByteArray("chdk") << QByteArray();
    QTest::newRow("unknown model") << QByteArray("Canon") << QByteArray("Canon EOS 5D Mark IX") << QByteArray()
                                   << false << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("model in lower case") << QByteArray("Canon") << QByteArray("canon eos 5d mark iii") << QByteArray()
                                         << true << QByteArray("Canon EOS 5D Mark III") << QByteArray()
                                         << QByteArray("EOS 5D Mark III");
    // A mode the body has no entry for is a miss; find does not fall back to the entry without a
    // mode.
    QTest::newRow("unknown mode") << QByteArray("Canon") << QByteArray("Canon EOS 5D Mark III") << QByteArray("sRaw3")
                                  << false << QByteArray() << QByteArray() << QByteArray();
    // The D100 is defined only with modes, so asking with no mode finds nothing.
    QTest::newRow("model only under modes") << QByteArray("NIKON CORPORATION") << QByteArray("NIKON D100")
                                            << QByteArray() << false << QByteArray() << QByteArray() << QByteArray();
    // Aliases are looked up only under their own make.
    QTest::newRow("alias of another make") << QByteArray("NIKON CORPORATION") << QByteArray("Canon EOS REBEL SL1")
                                           << QByteArray() << false << QByteArray() << QByteArray() << QByteArray();
    // The model and mode are not joined, so a short model with the rest of the name given as the
    // mode must not match.
    QTest::newRow("prefix of a model") << QByteArray("Canon") << QByteArray("Canon EOS 5D") << QByteArray("Mark III")
                                       << false << QByteArray() << QByteArray() << QByteArray();
}

void TestCameraDatabase::find()
{
    QFETCH(QByteArray, make);
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, mode);
    QFETCH(bool, found);
    QFETCH(QByteArray, entryModel);
    QFETCH(QByteArray, entryMode);
    QFETCH(QByteArray, idModel);
    // The sentinel shows whether find wrote the id out-parameter: it must stay unchanged on a
    // miss.
    std::string id = "untouched";
    const CameraEntry *e = CameraDatabase::instance().find(str(make), str(model), str(mode), &id);
    QCOMPARE(e != nullptr, found);
    if (!found) {
        QCOMPARE(id, std::string("untouched"));
        return;
    }
    QCOMPARE(e->model, str(entryModel));
    QCOMPARE(e->mode, str(entryMode));
    QCOMPARE(id, str(idModel));
    // Calling without the id pointer must return the same entry, so the out-parameter does not
    // change which entry matches.
    QCOMPARE(CameraDatabase::instance().find(str(make), str(model), str(mode)), e);
}

// The names files really carry, each row the camera ("IDMake IDModel" of
// the match) or empty when it must not be found.
void TestCameraDatabase::identity_data()
{
    QTest::addColumn<QByteArray>("make");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("camera");
    QTest::addColumn<QByteArray>("entryMode");
    // Adds one row. When the camera is empty the row expects a miss, so the expected mode is
    // cleared as well.
    auto row = [](const char *name, QByteArray make, QByteArray model, QByteArray mode, QByteArray camera,
                  QByteArray entryMode = {}) {
        QTest::newRow(name) << make << model << mode << camera << (camera.isEmpty() ? QByteArray() : entryMode);
    };
    // An empty array doubles as "no mode" and "not found", depending on the column it fills.
    const QByteArray none, c14("14bit-compressed");

    // Corporate makes, against entries filed under another make of the maker.
    row("Pentax Corporation K-5", "PENTAX Corporation", "PENTAX K-5", none, "Pentax K-5");
    row("PENTAX K10D (filed as Corporation)", "PENTAX", "PENTAX K10D", none, "Pentax K10D");
    row("Ricoh-made K-1", "RICOH IMAGING COMPANY, LTD.", "PENTAX K-1", none, "Pentax K-1");
    row("Ricoh make, Pentax-era body", "RICOH IMAGING COMPANY, LTD.", "PENTAX K-5", none, "Pentax K-5");
    // For the GR the mode must be given, since "GR only as DNG" below shows no entry without it.
    row("Ricoh GR", "RICOH IMAGING COMPANY, LTD.", "RICOH GR III", "dng", "Ricoh GR III", "dng");
    row("Ricoh GR without maker", "RICOH IMAGING COMPANY, LTD.", "GR III", "dng", "Ricoh GR III", "dng");
    row("Pentax Ricoh Imaging", "PENTAX RICOH IMAGING", "PENTAX K-3", none, "Pentax K-3");
    row("Asahi", "Asahi Optical Co.,Ltd.", "PENTAX *ist D", none, "Pentax *ist D");
    row("Nikon Corporation", "NIKON CORPORATION", "NIKON D750", c14, "Nikon D750", c14);
    row("NIKON", "NIKON", "NIKON D750", c14, "Nikon D750", c14);
    // The model may lack the maker prefix even when the make is written differently from the
    // database's.
    row("Nikon Corp., model without maker", "Nikon Corp.", "D750", c14, "Nikon D750", c14);
    row("Olympus Imaging", "OLYMPUS IMAGING CORP.", "E-M1", none, "Olympus E-M1");
    row("Olympus Corporation, body filed as Imaging", "OLYMPUS CORPORATION", "E-M1", none, "Olympus E-M1");
    row("Olympus Imaging, body filed as Corporation", "OLYMPUS IMAGING CORP.", "E-M1MarkII", none,
        "Olympus E-M1MarkII");
    row("Olympus Optical", "OLYMPUS OPTICAL CO.,LTD", "E-10", none, "Olympus E-10");
    row("OM Digital Solutions", "OM Digital Solutions", "OM-1", none, "OM System OM-1");
    // A run-together spelling and the spaced ID spelling must both reach the same OM-1 Mark II
    // entry.
    row("OM model as files write it", "OM Digital Solutions", "OM-1MarkII", none, "OM System OM-1 Mark II");
    row("OM model as the ID writes it", "OM Digital Solutions", "OM-1 Mark II", none, "OM System OM-1 Mark II");
    row("Samsung", "SAMSUNG", "NX300", none, "Samsung NX300");
    row("Samsung 12-bit mode", "SAMSUNG", "NX1", "12bit", "Samsung NX1", "12bit");
    row("Samsung Techwin", "Samsung Techwin Co., Ltd.", "SAMSUNG NX300", none, "Samsung NX300");
    row("Leica Camera AG", "LEICA CAMERA AG", "LEICA Q2", "dng", "Leica Q2", "dng");
    row("Leica Camera AG, other case", "Leica Camera AG", "LEICA Q2", "dng", "Leica Q2", "dng");
    row("Leica without maker", "LEICA CAMERA AG", "M10", "dng", "Leica M10", "dng");
    // A Leica body may be found under the Leica make even though the row's name says it is filed
    // under the Panasonic make.
    row("Leica of Panasonic make", "LEICA CAMERA AG", "D-LUX 3", none, "Leica D-LUX 3");
    row("Fujifilm", "FUJIFILM", "X-T4", none, "Fujifilm X-T4");
    row("Fujifilm compressed mode", "FUJIFILM", "X-T4", "compressed", "Fujifilm X-T4", "compressed");
    row("Fuji Photo Film", "FUJI PHOTO FILM CO., LTD.", "FinePixS2Pro", none, "Fujifilm FinePix S2Pro");
    row("Fujifilm ID model", "FUJIFILM", "FinePix S2Pro", none, "Fujifilm FinePix S2Pro");
    row("Sony", "SONY", "ILCE-7M3", none, "Sony ILCE-7M3");
    row("Sony with maker in front", "SONY", "SONY ILCE-7M3", none, "Sony ILCE-7M3");
    row("Panasonic", "Panasonic", "DMC-GH4", none, "Panasonic DMC-GH4");
    row("Panasonic with maker in front", "PANASONIC", "Panasonic DMC-GH4", "16:9", "Panasonic DMC-GH4", "16:9");
    row("Panasonic mode without ID", "Panasonic", "DMC-G5", "16:9", "Panasonic DMC-G5", "16:9");
    row("Canon without maker", "Canon", "EOS 5D Mark III", none, "Canon EOS 5D Mark III");
    row("Canon in capitals", "CANON", "CANON EOS 5D MARK III", none, "Canon EOS 5D Mark III");
    row("Canon as the ID names it", "Canon", "EOS 350D", none, "Canon EOS 350D");
    // Lower case must still find the entry even where the entry has no ID element.
    row("Kodak-built Canon without ID", "Canon", "eos d2000c", none, "Canon EOS D2000C");

    // Blanks and NULs around either string.
    row("NULs after both", QByteArray("NIKON CORPORATION\0\0\0", 20), QByteArray("NIKON D750  \0\0", 14), c14,
        "Nikon D750", c14);
    row("blanks before and after", "  PENTAX Corporation ", "  PENTAX K-5\t", none, "Pentax K-5");
    // Bytes after the first NUL are dropped, so "K-7" after a NUL must not turn this into another
    // body.
    row("garbage after a NUL", QByteArray("PENTAX\0junk", 11), QByteArray("PENTAX K-5\0K-7", 14), none,
        "Pentax K-5");

    // Aliases and their IDs.
    row("alias", "Canon", "Canon EOS Kiss X7", none, "Canon EOS Kiss X7");
    row("alias in lower case", "Canon", "canon eos kiss x7", none, "Canon EOS Kiss X7");
    row("alias ID without maker", "Canon", "EOS Kiss X7", none, "Canon EOS Kiss X7");
    // The database spells this alias two ways, and the reported id must use the spelling given
    // first.
    row("alias spelt two ways: the first", "Canon", "Canon EOS REBEL T7i", none, "Canon EOS Rebel T7i");
    row("alias in a mode, other case", "PANASONIC", "dmc-fz2500", "3:2", "Panasonic DMC-FZ2500", "3:2");
    row("alias with an ID", "OLYMPUS CORPORATION", "E-M10MarkIIIS", none, "Olympus E-M10 Mark IIIs");
    row("alias ID", "OLYMPUS IMAGING CORP.", "E-M10 Mark IIIs", none, "Olympus E-M10 Mark IIIs");

    // Modes.
    row("sRAW mode, other case", "Canon", "canon eos 5d mark iii", "sRaw1", "Canon EOS 5D Mark III", "sRaw1");
    row("bit-depth mode, other make", "NIKON", "D100", "12bit-compressed", "Nikon D100", "12bit-compressed");
    // These rows must miss, whatever the case or make form: the D100 has only mode entries, sRaw3
    // is not a mode of the 40D, and the GR III needs its dng mode.
    row("body only under modes", "NIKON", "NIKON D100", none, none);
    row("unknown mode", "Canon", "EOS 40D", "sRaw3", none);
    row("GR only as DNG", "RICOH IMAGING COMPANY, LTD.", "GR III", none, none);

    // Near misses.
    row("shorter model is another body", "Canon", "Canon EOS 5D", none, "Canon EOS 5D");
    row("model cut short", "Canon", "Canon EOS 5D Mark", none, none);
    row("digit missing", "NIKON CORPORATION", "NIKON D75", c14, none);
    row("hyphen missing", "PENTAX Corporation", "PENTAX K5", none, none);
    row("another maker's make", "SONY", "PENTAX K-5", none, none);
    // A maker prefix must agree with the make: "NIKON K-5" under PENTAX is not the Pentax K-5.
    row("another maker in front", "PENTAX", "NIKON K-5", none, none);
    row("another maker's body", "OLYMPUS CORPORATION", "OM-1", none, none);
    row("the maker alone", "PENTAX", "PENTAX", none, none);
    row("empty model", "Canon", "", none, none);
    row("no make", "", "PENTAX K-5", none, none);
    row("unknown make", "Unknown Maker", "K-5", none, none);
    // Only known forms of the make match; the corporate words cannot be run into the name.
    row("make run together", "PENTAXCORP", "PENTAX K-5", none, none);
}

void TestCameraDatabase::identity()
{
    QFETCH(QByteArray, make);
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, camera);
    QFETCH(QByteArray, entryMode);
    std::string id = "untouched";
    const CameraEntry *e = CameraDatabase::instance().find(str(make), str(model), str(mode), &id);
    if (camera.isEmpty()) {
        // On an unexpected match, the failure message names the camera that was found.
        QVERIFY2(!e, e ? (e->idMake + ' ' + e->idModel).c_str() : "");
        QCOMPARE(id, std::string("untouched"));
        return;
    }
    QVERIFY(e);
    // The id out-parameter stands in for idModel here, so an alias row checks the alias id and not
    // the entry's own model.
    QCOMPARE(QByteArray::fromStdString(e->idMake + ' ' + id), camera);
    QCOMPARE(QByteArray::fromStdString(e->mode), entryMode);
}

// Every entry of the shipped file is found under the names its files may
// carry (as written, in other cases, with and without the maker in front,
// under each make the database files its maker's bodies under), always as
// itself or as the same camera in the same mode: no two bodies merge.
void TestCameraDatabase::everyEntryUnderItsNames()
{
    const CameraDatabase &db = CameraDatabase::instance();
    // folded is the database's own normalised form of a name; comparing through it keeps this test
    // in step with the lookup rules.
    auto folded = [](const std::string &s) { return kaldris::CameraIdentity::folded(s); };
    std::map<std::string, std::set<std::string>> makesOfMaker;
    // Groups every make written in the file under the maker's folded ID make, so each body is also
    // tried under the other makes the database uses for that maker.
    for (const CameraEntry &e : db.entries())
        makesOfMaker[folded(e.idMake)].insert(e.make);
    auto upper = [](std::string s) {
        for (char &c : s)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    int tried = 0;
    for (const CameraEntry &e : db.entries()) {
        // Entries with no model are skipped, since several of the name forms below would then be
        // empty or the make alone.
        if (e.model.empty())
            continue;
        const std::string maker = folded(e.idMake);
        // foldedModel takes the maker off the front of the model, which gives the bare form that
        // files of some makers carry.
        const std::string bare = kaldris::CameraIdentity::foldedModel(maker, e.model);
        // Six forms of the name: as written, in capitals, folded, bare, the ID make followed by
        // the bare model, and the ID's model.
        std::vector<std::string> models{e.model, upper(e.model), folded(e.model), bare, e.idMake + ' ' + bare,
                                        e.idModel};
        std::set<std::string> fileMakes = makesOfMaker[maker];
        // Adds the file's make in capitals and the ID's make to every make under which this
        // maker's bodies appear.
        fileMakes.insert({upper(e.make), e.idMake});
        for (const std::string &make : fileMakes)
            for (const std::string &model : models) {
                std::string id;
                const CameraEntry *found = db.find(make, model, e.mode, &id);
                const std::string what = make + " / " + model + " / " + e.mode;
                QVERIFY2(found, what.c_str());
                // A match may be another entry of the same camera, such as an alias or a variant
                // spelling, but it must share the folded ID make, ID model and mode, so that two
                // bodies never merge.
                QVERIFY2(folded(found->idMake) == maker && folded(found->idModel) == folded(e.idModel),
                         (what + " -> " + found->idMake + ' ' + found->idModel).c_str());
                QVERIFY2(folded(found->mode) == folded(e.mode), what.c_str());
                QVERIFY2(folded(id) == folded(e.idModel), (what + " -> " + id).c_str());
                ++tried;
            }
        // The file's own make and model find this very entry.
        QCOMPARE(db.find(e.make, e.model, e.mode), &e);
    }
    // Guards against the loops passing only because they ran over almost nothing.
    QVERIFY(tried > 10000);
}

void TestCameraDatabase::modeEntries()
{
    const CameraEntry &sraw = mustFind("Canon", "Canon EOS 5D Mark III", "sRaw1");
    // Each sRAW mode has an entry of its own.
    QVERIFY(&sraw != &mustFind("Canon", "Canon EOS 5D Mark III", "sRaw2"));
    QCOMPARE(sraw.idModel, std::string("EOS 5D Mark III"));
    std::string value = "x";
    // A hint that is present but has no value still reports true and writes an empty value,
    // replacing the "x" put there first.
    QVERIFY(sraw.hint("sraw_new", &value));
    QCOMPARE(value, std::string());
    QVERIFY(sraw.hint("invert_sraw_wb"));
    QVERIFY(!sraw.hint("sraw_40d"));
    // The sRAW entry has no colour pattern: its width is 0 and the pattern is empty.
    QCOMPARE(sraw.cfaWidth, 0);
    QVERIFY(sraw.cfa.empty());
    int x, y, w, h;
    // This entry's crop returns the whole raw unchanged at the origin, while an entry with no crop
    // at all, the EOS R row of cropRect_data, reports false.
    QVERIFY(sraw.cropRect(2880, 1920, x, y, w, h));
    QCOMPARE(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 2880, 1920}));

    const CameraEntry &nef = mustFind("NIKON CORPORATION", "NIKON D100", "12bit-compressed");
    QCOMPARE(nef.idMake, std::string("Nikon"));
    QCOMPARE(std::string(nef.cfa.begin(), nef.cfa.end()), std::string("GRBG"));
    // The mode entry carries its own sensor line, distinct from the entry without a mode.
    QCOMPARE(nef.sensors.size(), size_t(1));
    QCOMPARE(nef.sensors[0].white, 4095);
    QVERIFY(&nef != &mustFind("NIKON CORPORATION", "NIKON D100", "12bit-uncompressed"));

    const CameraEntry &xtrans = mustFind("FUJIFILM", "X-T1");
    // The six-letter groups below are the six rows of the 6 by 6 pattern, taken in row order.
    QCOMPARE(xtrans.cfaWidth, 6);
    QCOMPARE(xtrans.cfaHeight, 6);
    QCOMPARE(std::string(xtrans.cfa.begin(), xtrans.cfa.end()),
             std::string("RBGBRG" "GGRGGB" "GGBGGR" "BRGRBG" "GGBGGR" "GGRGGB"));
}

void TestCameraDatabase::sensorFor_data()
{
    QTest::addColumn<QByteArray>("make");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("iso");
    // A row expecting -1 expects sensorFor to return null.
    QTest::addColumn<int>("black");   // -1: no levels

    const QByteArray canon("Canon"), eos300("Canon EOS 300D DIGITAL");
    // The 300D's levels by ISO, as the shipped entry must resolve them, including the value
    // expected when the ISO is 0.
    for (auto [iso, black] : {std::pair{100, 126}, {200, 127}, {400, 128}, {800, 129}, {1600, 251}, {3200, 250},
                              {6400, 126}, {0, 126}})
        QTest::addRow("300D ISO %d", iso) << canon << eos300 << QByteArray() << iso << black;

    // Ranges: [400, 3200], then [open, 1]; anything else takes the unconditioned line.
    const QByteArray nikon("NIKON"), p7000("COOLPIX P7000"), p7100("COOLPIX P7100"), mode("12bit-uncompressed");
    // From the comment above: 400 and 3200 fall inside the closed range, 3201 falls outside it, 1
    // and 0 take the range with an open lower end, and 100 takes the line with no condition, whose
    // black level is 0.
    for (auto [iso, black] : {std::pair{100, 0}, {400, 255}, {3200, 255}, {3201, 0}, {1, 255}, {0, 255}})
        QTest::addRow("P7000 ISO %d", iso) << nikon << p7000 << mode << iso << black;
    // An open upper end: from 400 on.
    for (auto [iso, black] : {std::pair{399, 0}, {400, 250}, {409600, 250}})
        QTest::addRow("P7100 ISO %d", iso) << nikon << p7100 << mode << iso << black;
    // An entry with no sensor lines yields null for any ISO.
    QTest::newRow("no sensor lines") << canon << QByteArray("Canon EOS 5D Mark III") << QByteArray() << 100 << -1;
}

void TestCameraDatabase::sensorFor()
{
    QFETCH(QByteArray, make);
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, mode);
    QFETCH(int, iso);
    QFETCH(int, black);
    const kaldris::CameraSensor *s = mustFind(str(make), str(model), str(mode)).sensorFor(iso);
    // A null sensor is mapped to -1 so that it compares against the same column.
    QCOMPARE(s ? s->black : -1, black);
}

void TestCameraDatabase::cropRect_data()
{
    QTest::addColumn<QByteArray>("make");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("rawWidth");
    QTest::addColumn<int>("rawHeight");
    QTest::addColumn<bool>("fits");
    // The rectangle is x, y, width and height; rows that fail leave it empty.
    QTest::addColumn<QList<int>>("rect");

    const QByteArray canon("Canon"), eos5d3("Canon EOS 5D Mark III");
    const QByteArray nikon("NIKON CORPORATION"), d100("NIKON D100"), mode("12bit-compressed");
    QTest::newRow("from the right edge") << canon << eos5d3 << QByteArray() << 5920 << 3950 << true
                                         << QList<int>{124, 82, 5794, 3868};
    // Traced: 127 - 124 - 2 leaves one column and 83 - 82 leaves one row, the smallest raw for
    // which a rectangle still fits.
    QTest::newRow("one column left") << canon << eos5d3 << QByteArray() << 127 << 83 << true << QList<int>{124, 82, 1, 1};
    // 126 - 124 - 2 leaves a width of 0, so no rectangle fits.
    QTest::newRow("nothing left") << canon << eos5d3 << QByteArray() << 126 << 3950 << false << QList<int>{};
    // A raw of 100 by 50 is smaller than the crop's origin at 124, 82.
    QTest::newRow("origin outside") << canon << eos5d3 << QByteArray() << 100 << 50 << false << QList<int>{};
    // A fixed size of 3030 by 2024 at x 2 needs a raw of at least 3032 by 2024; the two rows after
    // it are one column short and one row short.
    QTest::newRow("fixed size fits") << nikon << d100 << mode << 3032 << 2024 << true << QList<int>{2, 0, 3030, 2024};
    QTest::newRow("fixed size too wide") << nikon << d100 << mode << 3031 << 2024 << false << QList<int>{};
    QTest::newRow("fixed size too tall") << nikon << d100 << mode << 3032 << 2023 << false << QList<int>{};
    // An entry with no crop reports false and does not fall back to the full raw.
    QTest::newRow("no crop") << canon << QByteArray("Canon EOS R") << QByteArray() << 6888 << 4546 << false
                             << QList<int>{};
}

void TestCameraDatabase::cropRect()
{
    QFETCH(QByteArray, make);
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, mode);
    QFETCH(int, rawWidth);
    QFETCH(int, rawHeight);
    QFETCH(bool, fits);
    QFETCH(QList<int>, rect);
    // The sentinel values show that a failing cropRect leaves all four outputs untouched.
    int x = -7, y = -7, w = -7, h = -7;
    QCOMPARE(mustFind(str(make), str(model), str(mode)).cropRect(rawWidth, rawHeight, x, y, w, h), fits);
    if (fits)
        QCOMPARE(QList<int>({x, y, w, h}), rect);
    else
        QCOMPARE(QList<int>({x, y, w, h}), QList<int>({-7, -7, -7, -7}));
}

void TestCameraDatabase::supportedCanonList()
{
    const CameraDatabase &db = CameraDatabase::instance();
    // Lists the supported cameras of the given canonical makes as "Make Model" lines.
    const std::vector<std::string> list = db.supportedCameras({"Canon"});
    QVERIFY(list.size() > 100);
    QVERIFY(std::is_sorted(list.begin(), list.end()));
    // The list must be sorted with no repeated lines.
    QVERIFY(std::adjacent_find(list.begin(), list.end()) == list.end());
    for (const std::string &line : list)
        QVERIFY2(line.rfind("Canon ", 0) == 0, line.c_str());
    auto has = [&](const char *name) { return std::count(list.begin(), list.end(), std::string(name)) == 1; };
    QVERIFY(has("Canon EOS 5D Mark III"));
    // The 300D is listed here even though Help's list, checked below, leaves it out as unread;
    // this list does not filter unread bodies.
    QVERIFY(has("Canon EOS 300D"));
    QVERIFY(has("Canon EOS Rebel SL1"));
    QVERIFY(has("Canon EOS Kiss X7"));
    // Neither the EOS R nor the Pro70 may be listed; the Pro70 entry was shown above to be
    // unsupported.
    QVERIFY(!has("Canon EOS R"));
    QVERIFY(!has("Canon PowerShot Pro70"));
    // The database spells one alias two ways: its first spelling stands.
    QVERIFY(has("Canon EOS Rebel T7i"));
    QVERIFY(!has("Canon EOS REBEL T7i"));
    std::set<std::string> folded;
    for (const std::string &line : list)
        QVERIFY2(folded.insert(kaldris::CameraIdentity::folded(line)).second, line.c_str());
    // The requested make is matched without regard to case.
    QCOMPARE(db.supportedCameras({"CANON"}), list);

    const std::vector<std::string> two = db.supportedCameras({"Nikon", "canon"});
    // Asking for two makes gives a single merged list that holds all of Canon's lines.
    QVERIFY(std::includes(two.begin(), two.end(), list.begin(), list.end()));
    QVERIFY(std::binary_search(two.begin(), two.end(), std::string("Nikon D100")));
    // No makes give an empty list.
    QVERIFY(db.supportedCameras({}).empty());
}

// The exact list from a small text: modes fold together, aliases come in by
// their ids, names that differ only in case once in their first spelling,
// only absent or "yes" counts as supported, the make is the ID's.
void TestCameraDatabase::supportedListFoldsModesAndAliases()
{
    const CameraDatabase db(R"(<?xml version="1.0"?>
<Cameras>
  <Camera make="ACME CORP" model="ACME Z9"><ID make="Acme" model="Z9">Acme Z9</ID>
    <Aliases><Alias id="Z9s">ACME Z9S</Alias><Alias>ACME-Z9X</Alias><Alias id="z9S">ACME z9s</Alias></Aliases></Camera>
  <Camera make="ACME CORP" model="ACME Z9" mode="crop"><ID make="Acme" model="Z9">Acme Z9</ID>
    <Aliases><Alias id="Z9s">ACME Z9S</Alias></Aliases></Camera>
  <Camera make="ACME CORP" model="ACME A1" supported="yes"><ID make="Acme" model="A1">Acme A1</ID></Camera>
  <Camera make="ACME CORP" model="ACME N1" supported="no"><ID make="Acme" model="N1">Acme N1</ID></Camera>
  <Camera make="ACME CORP" model="ACME S1" supported="no-samples"><ID make="Acme" model="S1">Acme S1</ID></Camera>
  <Camera make="Acme" model="Bare"/>
  <Camera make="Acme" model="BARE" mode="x"/>
  <Camera make="OTHER" model="O1"><ID make="Other" model="O1">Other O1</ID></Camera>
</Cameras>)");
    // Eight Camera elements give eight entries, including the two with no ID and the two marked
    // unsupported.
    QCOMPARE(db.size(), size_t(8));
    // Z9 appears once for both modes; the alias ids Z9s and ACME-Z9X each appear once; N1 ("no")
    // and S1 ("no-samples") are left out; Bare stands for both its spellings; Other is a different
    // make.
    const std::vector<std::string> want{"Acme A1", "Acme Bare", "Acme Z9", "Acme Z9s", "Acme ACME-Z9X"};
    std::vector<std::string> sorted = want;
    std::sort(sorted.begin(), sorted.end());
    // The make is matched without regard to case, as in the Canon test.
    QCOMPARE(db.supportedCameras({"acme"}), sorted);
    // The file's make does not select: only the canonical one does.
    QVERIFY(db.supportedCameras({"ACME CORP"}).empty());
    // Narrowed to the make the files write: the bare entries go.
    std::vector<std::string> written{"Acme A1", "Acme Z9", "Acme Z9s", "Acme ACME-Z9X"};
    std::sort(written.begin(), written.end());
    auto fromMake = [](const char *make) { return [make](const CameraEntry &e) { return e.make == make; }; };
    // The optional second argument keeps only the entries the predicate accepts, so the bare
    // entries written under "Acme" drop out here and are the only ones left in the next line.
    QCOMPARE(db.supportedCameras({"acme"}, fromMake("ACME CORP")), written);
    QCOMPARE(db.supportedCameras({"acme"}, fromMake("Acme")), std::vector<std::string>{"Acme Bare"});
    // Its other spelling comes in when the first one's entry is left out.
    auto secondOnly = [](const CameraEntry &e) { return e.mode == "x"; };
    // With the "Bare" entry filtered out, only the mode-x entry is left, and its spelling "BARE"
    // is listed.
    QCOMPARE(db.supportedCameras({"acme"}, secondOnly), std::vector<std::string>{"Acme BARE"});

    std::string id;
    // Make and alias match without regard to case in a mode entry too, and an alias with no id
    // reports its own text.
    const CameraEntry *e = db.find("acme corp", "ACME-Z9X", "crop", &id);
    QVERIFY(e);
    QCOMPARE(e->mode, std::string("crop"));
    QCOMPARE(id, std::string("ACME-Z9X"));
    // Case is ignored, so the earlier alias "ACME Z9S" matches before "ACME z9s", and its id Z9s
    // is the one reported.
    e = db.find("ACME CORP", "ACME z9s", {}, &id);
    QVERIFY(e);
    QCOMPARE(id, std::string("Z9s"));
}

// Help > Supported cameras: the generic DNG lines first, each camera once
// whatever its spellings, and no body whose files no decoder of ours reads.
void TestCameraDatabase::helpListNamesEachCameraOnce()
{
    QStringList names;
    // cameraList ends with a null pointer; the loop reads names up to it.
    for (const char **p = Kaldris::cameraList(); *p; ++p)
        names << QString::fromUtf8(*p);
    QCOMPARE(names.size(), Kaldris::cameraCount());
    QVERIFY(names.size() > 600);
    QCOMPARE(names.front(), QStringLiteral("Adobe Digital Negative (DNG)"));
    QSet<QString> folded;
    for (const QString &n : names) {
        // Compares case-folded names, so two spellings of one camera that differ only in case
        // count as a repeat.
        QVERIFY2(!folded.contains(n.toCaseFolded()), qPrintable(n));
        folded.insert(n.toCaseFolded());
    }
    for (const char *listed : {"Canon EOS 5D Mark III", "Canon EOS Rebel T7i", "Canon EOS 20D", "Pentax K-5",
                               "Pentax K10D", "Nikon D750", "Sony DSC-F828", "Samsung NX1", "Leica D-LUX 4",
                               "Leica D-Lux 7", "Canon PowerShot A720 IS", "Panasonic DC-GH5"})
        QVERIFY2(names.contains(QLatin1String(listed)), listed);
    // Among the names that must be absent is the second spelling of the Rebel T7i alias.
    for (const char *unread : {"Canon EOS REBEL T7i", "Canon EOS D30", "Canon EOS 10D", "Canon EOS 300D",
                               "Canon EOS Digital Rebel", "Canon EOS Kiss Digital", "Canon PowerShot G6",
                               "Canon EOS-1D", "Canon EOS R", "Canon EOS R5", "Canon EOS M50", "Panasonic DC-S1",
                               "Panasonic DC-S1R", "Sony DSC-R1", "Canon PowerShot A610", "Leica M10"})
        QVERIFY2(!names.contains(QLatin1String(unread)), unread);
    // Every body in the unread table is left out of Help's list, whatever its case.
    for (const kaldris::UnreadBodies::Body &b : kaldris::UnreadBodies::all()) {
        const QString name = QString::fromUtf8(b.make) + ' ' + QString::fromUtf8(b.model);
        QVERIFY2(!folded.contains(name.toCaseFolded()), qPrintable(name));
    }
}

// The table of unread bodies names each as the database's ID does, so
// that it takes hold: a misspelt body would stay listed.
void TestCameraDatabase::unreadBodiesAreDatabaseCameras()
{
    const CameraDatabase &db = CameraDatabase::instance();
    for (const kaldris::UnreadBodies::Body &b : kaldris::UnreadBodies::all()) {
        // Each body must match an entry's ID make and model exactly, case included; the failure
        // message names the model.
        QVERIFY2(std::any_of(db.entries().begin(), db.entries().end(),
                             [&](const CameraEntry &e) { return e.idMake == b.make && e.idModel == b.model; }),
                 b.model);
        QVERIFY(b.family < 0);
        QVERIFY(b.format && *b.format);
        // find returns a pointer into the table itself, so the address identifies the body.
        QCOMPARE(kaldris::UnreadBodies::find(b.make, b.model), &b);
    }
    // find on the table ignores case and trailing blanks but needs the whole model: "DSC-R1X" and
    // the supported 20D both miss.
    QVERIFY(kaldris::UnreadBodies::find("CANON", "eos 10d "));
    QVERIFY(!kaldris::UnreadBodies::find("Canon", "EOS 20D"));
    QVERIFY(!kaldris::UnreadBodies::find("Sony", "DSC-R1X"));
    QCOMPARE(kaldris::UnreadBodies::find("Sony", "DSC-R1")->family, int(KALDRIS_SONY_UNSUPPORTED));
    // An entry of headerless sensor dumps is unread whatever its body.
    const CameraEntry *dump = db.find("Canon", "PowerShot A610", "chdk");
    QVERIFY(dump);
    // The dump entry counts as unread from its mode, though the A720's dng entry does not, while
    // the 300D entry without a mode counts as unread by its body.
    QVERIFY(kaldris::UnreadBodies::unread(*dump));
    QVERIFY(!kaldris::UnreadBodies::unread(*db.find("Canon", "Canon PowerShot A720 IS", "dng")));
    QVERIFY(kaldris::UnreadBodies::unread(*db.find("Canon", "Canon EOS 300D DIGITAL")));
}

void TestCameraDatabase::malformedEntriesAreSkipped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("models");

    const QByteArray head = "<?xml version=\"1.0\"?>\n<Cameras>";
    const QByteArray a = goodCamera("A"), b = goodCamera("B");
    // Puts one bad entry between two good ones; when only the bad entry is dropped, A and B are
    // both left.
    auto between = [&](const char *bad) { return head + a + bad + b + "</Cameras>"; };
    const QStringList both{"A", "B"};
    QTest::newRow("well formed") << between("") << both;
    QTest::newRow("unknown colour") << between(
        R"(<Camera make="Acme" model="X"><CFA width="1" height="1"><Color x="0" y="0">PURPLE</Color></CFA></Camera>)")
                                    << both;
    QTest::newRow("cell outside the pattern") << between(
        R"(<Camera make="Acme" model="X"><CFA width="1" height="1"><Color x="1" y="0">RED</Color></CFA></Camera>)")
                                              << both;
    QTest::newRow("cell missing") << between(
        R"(<Camera make="Acme" model="X"><CFA width="2" height="1"><Color x="0" y="0">RED</Color></CFA></Camera>)")
                                  << both;
    QTest::newRow("row too short") << between(
        R"(<Camera make="Acme" model="X"><CFA2 width="2" height="1"><ColorRow y="0">R</ColorRow></CFA2></Camera>)")
                                   << both;
    QTest::newRow("row of unknown letters") << between(
        R"(<Camera make="Acme" model="X"><CFA2 width="2" height="1"><ColorRow y="0">RQ</ColorRow></CFA2></Camera>)")
                                            << both;
    // A pattern of 2000000000 by 2000000000 cells with no colours must be refused as an entry.
    QTest::newRow("huge pattern") << between(
        R"(<Camera make="Acme" model="X"><CFA width="2000000000" height="2000000000"></CFA></Camera>)")
                                  << both;
    QTest::newRow("crop not a number") << between(
        R"(<Camera make="Acme" model="X"><Crop x="1" y="zero" width="0" height="0"/></Camera>)")
                                       << both;
    // A sensor line without a white level, or with a word in its ISO list, causes the whole entry
    // to be dropped, not just that line.
    QTest::newRow("sensor without white") << between(R"(<Camera make="Acme" model="X"><Sensor black="1"/></Camera>)")
                                          << both;
    QTest::newRow("ISO list with a word") << between(
        R"(<Camera make="Acme" model="X"><Sensor black="1" white="2" iso_list="100 many"/></Camera>)")
                                          << both;
    QTest::newRow("matrix row of two") << between(
        R"(<Camera make="Acme" model="X"><ColorMatrices><ColorMatrix planes="1">)"
        R"(<ColorMatrixRow plane="0">1 2</ColorMatrixRow></ColorMatrix></ColorMatrices></Camera>)")
                                       << both;
    QTest::newRow("matrix plane missing") << between(
        R"(<Camera make="Acme" model="X"><ColorMatrices><ColorMatrix planes="2">)"
        R"(<ColorMatrixRow plane="0">1 2 3</ColorMatrixRow></ColorMatrix></ColorMatrices></Camera>)")
                                          << both;
    // A plane of -1 lies outside the declared single plane, so the entry is dropped although plane
    // 0 is complete.
    QTest::newRow("matrix plane out of range") << between(
        R"(<Camera make="Acme" model="X"><ColorMatrices><ColorMatrix planes="1">)"
        R"(<ColorMatrixRow plane="0">1 2 3</ColorMatrixRow><ColorMatrixRow plane="-1">1 2 3</ColorMatrixRow>)"
        R"(</ColorMatrix></ColorMatrices></Camera>)")
                                               << both;
    QTest::newRow("no model") << between(R"(<Camera make="Acme"><Sensor black="1" white="2"/></Camera>)") << both;
    // An empty alias causes the whole entry to be dropped.
    QTest::newRow("empty alias") << between(R"(<Camera make="Acme" model="X"><Aliases><Alias/></Aliases></Camera>)")
                                 << both;
    // Unknown elements are skipped with their children, so the entry itself is kept.
    QTest::newRow("unknown elements are ignored") << between(
        R"(<Camera make="Acme" model="X"><Future a="1"><Deeper/></Future></Camera>)")
                                                  << QStringList{"A", "X", "B"};
    // "ACME" and "Acme" differ only in case, so this is A again; the first one parsed is kept, and
    // the later CFA check shows it was not replaced.
    QTest::newRow("duplicate keeps the first") << between(R"(<Camera make="ACME" model="A"/>)") << both;
    // Text that ends inside an entry keeps the entries read before that point.
    QTest::newRow("cut inside an entry") << head + a + "<Camera make=\"Acme\" model=\"B\"><CFA width=\"2\" he"
                                         << QStringList{"A"};
    // A mismatched end tag stops the reading: X and also B, which comes after it, are lost.
    QTest::newRow("end tag mismatch") << head + a + "<Camera make=\"Acme\" model=\"X\"></Sensor>" + b
                                      << QStringList{"A"};
    // Ten to the ninth "ha" if expanded: the reader must give up instead.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE Cameras [<!ENTITY l0 \"ha\">";
    // Each entity is ten copies of the one before, so l9 would expand to 10^9 copies of "ha"; only
    // A, read before the bomb, may survive.
    for (int i = 1; i < 10; ++i) {
        const QByteArray previous = "&l" + QByteArray::number(i - 1) + ';';
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + previous.repeated(10) + "\">";
    }
    QTest::newRow("entity expansion bomb")
        << laughs + "]><Cameras>" + a + "<Camera make=\"Acme\" model=\"&l9;\"/>" + b + "</Cameras>"
        << QStringList{"A"};
    // A root other than Cameras, bytes that are not XML, and empty text each yield no entries.
    QTest::newRow("other root") << QByteArray("<Lenses>") + a + "</Lenses>" << QStringList{};
    QTest::newRow("not XML") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << QStringList{};
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

void TestCameraDatabase::malformedEntriesAreSkipped()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, models);
    const CameraDatabase db(str(text));
    // The count checks that no extra entry slipped in and no expected one was lost.
    QCOMPARE(db.size(), size_t(models.size()));
    for (const QString &m : models) {
        const CameraEntry *e = db.find("Acme", m.toStdString());
        QVERIFY2(e, qPrintable(m));
    }
    // X is found only in the one row that lists it, the row with unknown elements.
    QVERIFY(!db.find("Acme", "X") || models.contains("X"));
    // Where A survives, its pattern must be the one from goodCamera, which confirms that a later
    // duplicate did not replace it.
    if (const CameraEntry *e = db.find("Acme", "A"))
        QCOMPARE(std::string(e->cfa.begin(), e->cfa.end()), std::string("RG"));
}

// The class is declared in this source file, so the moc output is included right after it.
TW_REGISTER_TEST(TestCameraDatabase)
#include "TestCameraDatabase.moc"
