/*
 * Checks that GridSelLabels lays out and paints its labels the way a QGraphicsTextItem would when
 * given "number<br/>name" in the same font, and that the labels follow moves, font changes and
 * visibility. Each case first fills the labels with setTexts, then places each one with
 * setLabelPos, then calls positionsChanged before reading any geometry. The result is compared
 * with a reference text item in a separate scene: text, position, font, bounding rect, and the box
 * of painted pixels. render and inkBox turn a scene area into an image at a zoom and find the
 * pixels that are not white.
 */
#include "GridSelLabels.h"
#include "TestFonts.h"
#include "TestRegistry.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <memory>

namespace {

// The box of the pixels that differ from white; null when there are none.
QRect inkBox(const QImage &image)
{
    // A null rect united with a 1x1 rect becomes that rect, so the box grows to the smallest rect
    // holding every non-white pixel, and an all-white image returns null.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage render(QGraphicsScene &scene, const QRectF &area, double zoom)
{
    // The image size is the area scaled by zoom and truncated: 400x300 at 0.2 gives 80x60, and at
    // 4 it gives 1600x1200.
    QImage image(int(area.width() * zoom), int(area.height() * zoom), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The scene area is mapped onto the whole image, so the scene is scaled by zoom as it is
    // drawn.
    scene.render(&p, QRectF(image.rect()), area);
    return image;
}

}

// The labels a grid draws from one item look and sit as a text item with
// the same HTML ("number<br/>name") in the same font would.
class TestGridSelLabels : public QObject
{
    Q_OBJECT

private slots:
    // In fonts whose leading is nil, positive and negative: a text item
    // steps to the second line by the line spacing, which is less than
    // ascent plus descent when the leading is negative.
    void drawnWhereATextItemDrawsThem_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("name");
        const struct {
            const char *name;
            testfonts::Spacing spacing;
        } spacings[] = {{"no leading", testfonts::NoLeading},
                        {"leading", testfonts::Leading},
                        {"negative leading", testfonts::NegativeLeading}};
        for (const auto &s : spacings) {
            // Five rows for each of the three spacings, 15 rows in all, reaching from tiny text
            // drawn large (3 pt at 4) to large text drawn small (75 pt at 0.2), with descenders in
            // "gy12".
            QTest::addRow("%s, 30 pt", s.name) << testfonts::font(s.spacing, 30) << 1.0 << QStringLiteral("A1");
            QTest::addRow("%s, 12 pt", s.name) << testfonts::font(s.spacing, 12) << 1.0 << QStringLiteral("CU99");
            QTest::addRow("%s, 75 pt at 0.2", s.name) << testfonts::font(s.spacing, 75) << 0.2 << QStringLiteral("1Z");
            QTest::addRow("%s, 3 pt at 4", s.name) << testfonts::font(s.spacing, 3) << 4.0 << QStringLiteral("0101");
            QTest::addRow("%s, 7 pt at 3", s.name) << testfonts::font(s.spacing, 7) << 3.0 << QStringLiteral("gy12");
        }
    }
    void drawnWhereATextItemDrawsThem()
    {
        QFETCH(QFont, font);
        QFETCH(double, zoom);
        QFETCH(QString, name);
        const QRectF area(0, 0, 400, 300);
        // The position is not whole pixels, so any rounding the labels apply that a text item does
        // not shows up in the comparisons.
        const QPointF at(37.5, 41.25);

        QGraphicsScene ours;
        auto *labels = new GridSelLabels(1, font, Qt::red, nullptr);
        ours.addItem(labels);
        // The number 128 and the name become the two lines; the reference item gets the same two
        // lines through its HTML below.
        labels->setTexts({128}, {name});
        labels->setLabelPos(0, at);
        labels->positionsChanged();

        QGraphicsScene theirs;
        auto *text = new QGraphicsTextItem;
        theirs.addItem(text);
        text->setDefaultTextColor(Qt::red);
        text->setFont(font);
        text->setHtml(QStringLiteral("%1<br/>%2").arg(128).arg(name));
        text->setPos(at);

        // The plain text of "<br/>" is a newline on both sides, as in "2\nA2" in the later test.
        QCOMPARE(labels->labels().at(0)->toPlainText(), text->toPlainText());
        QCOMPARE(labels->labels().at(0)->pos(), text->pos());
        QCOMPARE(labels->labels().at(0)->font(), text->font());
        // The reference box is mapped into scene coordinates, while the labels' boundingRect is
        // compared as it is; the origin may differ by under 0.5 and the size by under 1.5.
        const QRectF box = labels->boundingRect(), textBox = text->mapRectToScene(text->boundingRect());
        QVERIFY2(std::abs(box.left() - textBox.left()) < 0.5 && std::abs(box.top() - textBox.top()) < 0.5
                     && std::abs(box.width() - textBox.width()) < 1.5 && std::abs(box.height() - textBox.height()) < 1.5,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));

        // Comparing painted pixels catches drawing that strays from the reported geometry; each
        // edge may differ by up to 2 pixels of the zoomed image.
        const QRect ink = inkBox(render(ours, area, zoom)), textInk = inkBox(render(theirs, area, zoom));
        // Without ink from the reference, the comparison below would say nothing.
        QVERIFY(!textInk.isNull());
        QVERIFY2(!ink.isNull(), "nothing drawn");
        const int slack = 2;
        QVERIFY2(std::abs(ink.left() - textInk.left()) <= slack && std::abs(ink.top() - textInk.top()) <= slack
                     && std::abs(ink.right() - textInk.right()) <= slack
                     && std::abs(ink.bottom() - textInk.bottom()) <= slack,
                 qPrintable(QStringLiteral("ink %1,%2-%3,%4, a text item's %5,%6-%7,%8")
                                .arg(ink.left()).arg(ink.top()).arg(ink.right()).arg(ink.bottom())
                                .arg(textInk.left()).arg(textInk.top()).arg(textInk.right()).arg(textInk.bottom())));
    }

    // Labels follow their moves, fonts and visibility; clicks between them
    // are not theirs.
    void movesFontsAndHits()
    {
        QGraphicsScene scene;
        // Two labels at 20 pt, placed 290 apart so that a gap lies between them.
        auto *labels = new GridSelLabels(2, testfonts::font(testfonts::NoLeading, 20), Qt::red, nullptr);
        scene.addItem(labels);
        labels->setTexts({1, 2}, {QStringLiteral("A1"), QStringLiteral("A2")});
        labels->setLabelPos(0, QPointF(10, 10));
        labels->setLabelPos(1, QPointF(300, 10));
        labels->positionsChanged();
        QCOMPARE(labels->labels().at(1)->toPlainText(), QStringLiteral("2\nA2"));
        const QRectF before = labels->boundingRect();
        // The bounding rect spans both labels, the far one at x 300 included.
        QVERIFY(before.contains(QPointF(310, 20)));
        QVERIFY(labels->contains(QPointF(15, 15)));
        QVERIFY(labels->contains(QPointF(305, 15)));
        // x 200 lies inside the bounding rect but between the labels; neither contains nor
        // scene.items counts it as a hit.
        QVERIFY(!labels->contains(QPointF(200, 15)));
        QVERIFY(scene.items(QPointF(200, 15)).isEmpty());
        // Exactly one item is reported at a spot on the first label.
        QCOMPARE(scene.items(QPointF(15, 15)).size(), 1);

        // After the move, the old spot no longer hits, and the new spot is bounded, hit and
        // painted.
        labels->setLabelPos(1, QPointF(500, 200));
        labels->positionsChanged();
        QVERIFY(labels->boundingRect().contains(QPointF(510, 210)));
        QVERIFY(!labels->contains(QPointF(305, 15)));
        QCOMPARE(scene.items(QPointF(510, 210)).size(), 1);
        QVERIFY(!inkBox(render(scene, QRectF(480, 180, 100, 100), 1)).isNull());

        // Doubling the font from 20 to 40 pt must raise the bounding height by more than half.
        labels->setLabelFont(testfonts::font(testfonts::NoLeading, 40));
        QCOMPARE(labels->labels().at(0)->font().pointSize(), 40);
        QVERIFY(labels->boundingRect().height() > before.height() * 1.5);

        // Hiding the labels item hides each label, and the whole render stays white.
        labels->setVisible(false);
        QVERIFY(!labels->labels().at(0)->isVisible());
        QVERIFY(inkBox(render(scene, QRectF(0, 0, 600, 400), 1)).isNull());
    }
};

TW_REGISTER_TEST(TestGridSelLabels)
#include "TestGridSelLabels.moc"
