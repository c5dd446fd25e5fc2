/*
 * Tests what the main window's panels, status label and buttons show after a failed open, a file
 * close, a change of file and a change of selection, and that panel positions and the zoom box
 * width hold. One MainWindowFixture made in initTestCase serves every test and writes the raw
 * files they open into its folder. Each test gets a new Tessivane from init, which cleanup
 * destroys. Tests open files with openFile and call the window's slots directly, such as
 * mouseMoved, selectionPlaced, nextFile and closeCurrentFile, then read widget texts, enabled
 * states and geometry.
 */
#include "MainWindowFixture.h"
#include "RawImage.h"
#include "TW_PrefPane.h"
#include "TW_SelectionScene.h"
#include "TestRegistry.h"
#include "Tessivane.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QMessageBox>
#include <QFile>
#include <QGraphicsItem>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>

#include <memory>

// What the panels and status-bar controls tell after failures, closing and
// changes of file, and that they stay in place while their numbers change.
class TestPanelTexts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void failedOpenNamesTheFile_data();
    void failedOpenNamesTheFile();
    void closeFileResetsTheStatusBar();
    void rawCurveButtonWithoutCurveAsBeforeAnyFile();
    void pointerTitleResetByAnotherFile();
    void exposurePercentTruncatedToOneDecimal();
    void panelsStayInPlace();
    void zoomComboHoldsItsLongestEntry();

private:
    // Returns the path of a file that starts like a TIFF but holds no raw data, or an empty string
    // when it cannot be written, which callers check.
    QString brokenFile();
    std::unique_ptr<MainWindowFixture> fixture;
    std::unique_ptr<Tessivane> window;
};

void TestPanelTexts::initTestCase()
{
    fixture = std::make_unique<MainWindowFixture>();
    // A failure here aborts every test of the class, because they all need the fixture's files.
    QVERIFY(fixture->isValid());
}

void TestPanelTexts::init()
{
    // A new window per test, so no image or status text opened by one test is seen by the next.
    window = std::make_unique<Tessivane>();
}

void TestPanelTexts::cleanup()
{
    window.reset();
}

QString TestPanelTexts::brokenFile()
{
    const QString broken = fixture->path(QStringLiteral("broken.dng"));
    QFile f(broken);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    // The length is given explicitly because the embedded NUL would end a plain C-string write: 4
    // magic bytes plus 27 characters make 31.
    f.write("II*\0garbage that is no raw file", 31);
    return broken;
}

void TestPanelTexts::failedOpenNamesTheFile_data()
{
    // When true, the window is set to drop the shown image before trying the broken file, and the
    // test then expects no image afterwards.
    QTest::addColumn<bool>("unloadFirst");
    QTest::newRow("the image shown stays") << false;
    QTest::newRow("unloaded before the load") << true;
}

// A refused file leaves "failed to load" with its name, already while its
// message shows, never the step it reached.
void TestPanelTexts::failedOpenNamesTheFile()
{
    QFETCH(bool, unloadFirst);
    const QString good = fixture->writeDng(QStringLiteral("good.dng"), {{300, 200, 500}});
    QVERIFY(window->openFile(good));
    // The preference is set after the good file has opened, so only the broken file's load is
    // affected by it.
    window->prefPane->setPrefValue(QStringLiteral("unloadBeforeLoad"), unloadFirst ? 1 : 0);
    const QString broken = brokenFile();
    QVERIFY(!broken.isEmpty());
    // Native separators, so the expected text matches a path shown with backslashes on Windows.
    const QString failed = QStringLiteral("%1: failed to load").arg(QDir::toNativeSeparators(broken));
    // The status is read by the same tick that closes the box: two timers
    // could take turns the other way round on a busy machine.
    QStringList shownWithTheBox;
    int boxes = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&]() {
        // The message box runs its own event loop inside openFile, so this timer keeps firing
        // while openFile has not yet returned.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownWithTheBox << window->statusLabel->text();
            box->close();
            ++boxes;
        }
    });
    // Polling every 5 ms finds the box soon after it appears.
    watch.start(5);
    QVERIFY(!window->openFile(broken));
    watch.stop();
    QCOMPARE(boxes, 1);
    // Without unloading, the earlier good image must stay loaded.
    QCOMPARE(window->image != nullptr, !unloadFirst);
    if (!unloadFirst)
        QCOMPARE(window->image->path, good);
    QCOMPARE(window->statusLabel->text(), failed);
    // Each recorded text must equal the failure text, so the status already named the file while
    // the box was up.
    shownWithTheBox.removeDuplicates();
    QCOMPARE(shownWithTheBox, QStringList{failed});
}

void TestPanelTexts::closeFileResetsTheStatusBar()
{
    // An untouched window whose texts and states are the expected values after a close.
    const Tessivane fresh;
    // A folder of its own makes this file the only one there, so nextFile has nowhere to go.
    QVERIFY(QDir().mkpath(fixture->path(QStringLiteral("alone"))));
    const QString good = fixture->writeDngOf(QStringLiteral("alone/black.dng"), 64, 48,
                                             [](int x, int y) { return (unsigned short)(200 + x + y); });
    QVERIFY(!good.isEmpty());
    window->prefPane->setPrefValue(QStringLiteral("subtractBlack"), 1);
    window->prefPane->setPrefValue(QStringLiteral("subtractBlackMethod"), 0);
    QVERIFY(window->openFile(good));
    QVERIFY(window->blackLevelButton->text() != fresh.blackLevelButton->text());
    QVERIFY(window->brightenGroup->isEnabled());
    // The only file of its folder: stepping leaves the red "No next file."
    window->nextFile();
    QVERIFY(window->statusLabel->text().contains(QStringLiteral("color=red")));

    // Closing must clear the red status, the black-level text, the brighten group and the curve
    // button together.
    window->closeCurrentFile();
    QCOMPARE(window->blackLevelButton->text(), fresh.blackLevelButton->text());
    QCOMPARE(window->statusLabel->text(), QString());
    QVERIFY(!window->brightenGroup->isEnabled());
    QCOMPARE(window->rawCurveButton->text(), fresh.rawCurveButton->text());
    QCOMPARE(window->rawCurveButton->isEnabled(), fresh.rawCurveButton->isEnabled());
}

void TestPanelTexts::rawCurveButtonWithoutCurveAsBeforeAnyFile()
{
    const QString before = window->rawCurveButton->text();
    const bool enabledBefore = window->rawCurveButton->isEnabled();
    const QString file = fixture->writeDng(QStringLiteral("nocurve.dng"), {{64, 48, 500}});
    QVERIFY(window->openFile(file));
    // The file carries no saved curve, so the button must keep the text and state it had before
    // any file was opened.
    QVERIFY(!window->image->curveSaved);
    QCOMPARE(window->rawCurveButton->text(), before);
    QCOMPARE(window->rawCurveButton->isEnabled(), enabledBefore);
}

void TestPanelTexts::pointerTitleResetByAnotherFile()
{
    const QString first = fixture->writeDng(QStringLiteral("pointer-a.dng"), {{64, 48, 500}});
    const QString second = fixture->writeDng(QStringLiteral("pointer-b.dng"), {{80, 40, 700}});
    QVERIFY(window->openFile(first));
    // Frame coordinates 19.5 and 45.5 appear in the title as 19:45, their integer parts.
    window->mouseMoved(window->scene->frameItem()->mapToScene(QPointF(19.5, 45.5)));
    QCOMPARE(window->pointerPanel.box->title(), QStringLiteral("19:45"));
    QVERIFY(window->openFile(second));
    // Opening another file resets the title and empties the label without any new pointer move.
    QCOMPARE(window->pointerPanel.box->title(), QStringLiteral("Mouse Pointer"));
    QCOMPARE(window->pointerPanel.label->text(), QString());
}

// 84 of the 2500 red pixels clipped: 3.36 %, which shows as 3.3 %.
void TestPanelTexts::exposurePercentTruncatedToOneDecimal()
{
    // With no black subtraction the raw values are compared with the manual levels as written.
    window->prefPane->setPrefValue(QStringLiteral("subtractBlack"), 0);
    window->prefPane->setPrefValue(QStringLiteral("oeDetectMethod"), 1);
    window->prefPane->setPrefValue(QStringLiteral("manualOELevel"), 4000);
    window->prefPane->setPrefValue(QStringLiteral("ueDetectMethod"), 1);
    window->prefPane->setPrefValue(QStringLiteral("manualUELevel"), 0);
    const QString file = fixture->writeDngOf(QStringLiteral("clipped.dng"), 100, 100, [](int x, int y) {
        // Red sites are the even x and even y pixels: 50 × 50 = 2500 of them, numbered (y/2)*50 +
        // x/2 from 0 to 2499.
        const bool red = x % 2 == 0 && y % 2 == 0;
        // Sites 0 to 83 get 4000 and reach the over level, so 84 / 2500 = 3.36 %; truncation shows
        // 3.3 %, where rounding would show 3.4 %.
        return (unsigned short)(red && (y / 2) * 50 + x / 2 < 84 ? 4000 : 100);
    });
    QVERIFY(window->openFile(file));
    QCOMPARE(window->channelNames.names.value(0), QStringLiteral("R"));
    const QString table = window->exposureStatsPanel.label->text();
    // Keeps only the R row: the text after its first cell up to the next closing row tag.
    const QString redRow = table.section(QStringLiteral("<tr><td>R</td>"), 1).section(QStringLiteral("</tr>"), 0, 0);
    QVERIFY2(redRow.contains(QStringLiteral("<i> 3.3%&nbsp;</i>")), qPrintable(table));
    QVERIFY2(redRow.contains(QStringLiteral("<i> 0.0%</i>")), qPrintable(table));
}

void TestPanelTexts::panelsStayInPlace()
{
    // Small numbers at the left, five-digit ones elsewhere.
    const QString file = fixture->writeDngOf(QStringLiteral("wide.dng"), 400, 300, [](int x, int y) {
        // From x = 50 on, values lie between 40000 and 64999, which fit in an unsigned short.
        return (unsigned short)(x < 50 ? 1 : 40000 + (x * 7919 + y * 104729) % 25000);
    });
    // All pixels equal 1, so the first measurement is taken with the smallest numbers in every
    // panel.
    const QString flat = fixture->writeDngOf(QStringLiteral("flat.dng"), 400, 300, [](int, int) { return 1; });
    window->resize(1400, 900);
    window->show();
    // Geometry read before the window is exposed would not reflect a real layout.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->openFile(flat));

    QGroupBox *boxes[] = {window->metadataPanel.box, window->imagePanel.box, window->selectionPanel.box,
                          window->pointerPanel.box, window->displayPanel.box, window->exposureStatsPanel.box};
    auto positions = [&]() {
        QCoreApplication::processEvents();
        // Pending layout requests are applied first so x and width reflect the new texts.
        window->centralWidget->layout()->activate();
        QList<int> xs;
        for (QGroupBox *b : boxes)
            xs << b->x() << b->width();
        return xs;
    };
    auto select = [&](int left, int top, int width, int height) {
        window->selectionPlaced(areaAt(left, top, width, height));
    };
    // A 1 × 1 selection gives the baseline positions that every later selection and file must
    // match.
    select(0, 0, 1, 1);
    const QList<int> start = positions();
    select(100, 100, 250, 180);
    QCOMPARE(positions(), start);
    select(10, 20, 2, 3);
    QCOMPARE(positions(), start);
    // Another file with other magnitudes in the image and exposure panels.
    QVERIFY(window->openFile(file));
    select(120, 110, 230, 170);
    QCOMPARE(positions(), start);
}

void TestPanelTexts::zoomComboHoldsItsLongestEntry()
{
    QComboBox *combo = window->zoomCombo;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = QRect(QPoint(0, 0), combo->size());
    // The edit field is measured at the combo's actual size, so a too-narrow combo gives a
    // narrower field.
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    int longest = 0;
    for (int i = 0; i < combo->count(); ++i)
        longest = std::max(longest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    QVERIFY2(field.width() >= longest, qPrintable(QStringLiteral("%1 < %2").arg(field.width()).arg(longest)));
    // The style's own measure of what shows every entry, arrow and frame included.
    QComboBox probe;
    probe.setFont(combo->font());
    for (int i = 0; i < combo->count(); ++i)
        probe.addItem(combo->itemText(i));
    // With the same font and items, the probe's size hint is the width the style needs to show the
    // longest entry.
    probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QVERIFY2(combo->width() >= probe.sizeHint().width(),
             qPrintable(QStringLiteral("%1 < %2").arg(combo->width()).arg(probe.sizeHint().width())));
}

// The moc include is needed because a Q_OBJECT class is defined in this source file.
TW_REGISTER_TEST(TestPanelTexts)
#include "TestPanelTexts.moc"
