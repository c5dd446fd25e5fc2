/*
 * Draws a fixed number of two-line text labels (a number over a name) as one graphics item,
 * placing glyphs itself from a raw font instead of using one text item each. Callers set texts,
 * font and positions; each of these marks the layout or bounds stale, and ensureLayout and
 * boundingRect rebuild them lazily on the next paint or query. ensureLayout turns every label into
 * glyph indexes with offsets from its own corner plus a box size; boundingRect joins those boxes
 * at the labels' positions, and paint draws every exposed label's glyphs in a single glyph run.
 */
#include "GridSelLabels.h"

#include <QGlyphRun>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

namespace {

// A text item's document margin: its text starts this far inside its box.
constexpr double Margin = 4;

}

// Label views read everything from their owner by index, so they always show its current text,
// position, visibility and font.
QString GridSelLabels::Label::toPlainText() const
{
    return owner->texts.value(index);
}

QPointF GridSelLabels::Label::pos() const
{
    return owner->labelPositions[size_t(index)];
}

bool GridSelLabels::Label::isVisible() const
{
    return owner->isVisible();
}

QFont GridSelLabels::Label::font() const
{
    return owner->font;
}

// A negative count is treated as 0; labelData is sized once before its addresses go into
// labelViews, so it must not be resized later or those pointers would dangle.
GridSelLabels::GridSelLabels(int count, const QFont &font, const QColor &color, QGraphicsItem *parent)
    : QGraphicsItem(parent), font(font), color(color)
{
    count = std::max(count, 0);
    texts.resize(count);
    labelPositions.resize(size_t(count));
    labelData.resize(size_t(count));
    labelViews.reserve(count);
    for (int i = 0; i < count; ++i) {
        labelData[size_t(i)].owner = this;
        labelData[size_t(i)].index = i;
        labelViews << &labelData[size_t(i)];
    }
    // With this flag Qt fills in the style option's exposedRect, which paint uses to skip labels
    // outside the area being redrawn.
    setFlag(ItemUsesExtendedStyleOption, true);
}

void GridSelLabels::boundsWillChange()
{
    // Bounds nobody has asked for since the last change are still due to
    // be asked for: announcing them again would only lay the labels out for
    // nothing.
    if (boundsKnown)
        prepareGeometryChange();
    boundsKnown = false;
    update();
}

// Missing numbers become 0 and missing names empty, so number 7 with name "A" gives "7\nA" and a
// short list still fills every label; the label count never changes.
void GridSelLabels::setTexts(const QVector<int> &numbers, const QVector<QString> &names)
{
    boundsWillChange();
    for (int i = 0; i < texts.size(); ++i)
        texts[i] = QString::number(numbers.value(i)) + QLatin1Char('\n') + names.value(i);
    laidOut = false;
}

// The caller has already moved labelPositions; only the bounds go stale, since label sizes depend
// on text and font alone.
void GridSelLabels::positionsChanged()
{
    boundsWillChange();
}

void GridSelLabels::setLabelFont(const QFont &f)
{
    if (f == font)
        return;
    boundsWillChange();
    font = f;
    laidOut = false;
}

// Printable ASCII comes from the table ensureLayout filled; control characters and 127 get a
// default Glyph there, and any other character is looked up in the raw font on each call, with a
// default Glyph when the font has none.
GridSelLabels::Glyph GridSelLabels::glyphFor(QChar c) const
{
    if (c.unicode() < 128)
        return ascii[c.unicode()];
    Glyph g;
    const QList<quint32> index = rawFont.glyphIndexesForString(QString(c));
    if (!index.isEmpty()) {
        g.index = index.first();
        const QList<QPointF> advance = rawFont.advancesForGlyphIndexes({g.index});
        g.advance = advance.isEmpty() ? 0 : advance.first().x();
    }
    return g;
}

void GridSelLabels::ensureLayout() const
{
    if (laidOut)
        return;
    rawFont = QRawFont::fromFont(font);
    for (Glyph &g : ascii)
        g = Glyph();
    if (rawFont.isValid()) {
        QString printable;
        for (int c = 32; c < 127; ++c)
            printable += QChar(c);
        const QList<quint32> index = rawFont.glyphIndexesForString(printable);
        // If the font lacks a glyph for any printable character, the whole table keeps its default
        // glyphs.
        if (index.size() == printable.size()) {
            const QList<QPointF> advance = rawFont.advancesForGlyphIndexes(index);
            for (int c = 32; c < 127; ++c) {
                ascii[c].index = index[c - 32];
                ascii[c].advance = advance.value(c - 32).x();
            }
        }
    }
    // Lines as a text document sets them: each the font's line spacing,
    // rounded up to whole pixels, below the one before (less than ascent
    // plus descent where a font reports a negative leading), the baseline
    // an ascent below its top; the last line as high as ascent, descent and
    // any positive leading.
    const bool valid = rawFont.isValid();
    const double ascent = valid ? rawFont.ascent() : 0;
    const double descent = valid ? rawFont.descent() : 0;
    const double leading = valid ? rawFont.leading() : 0;
    // Worked example: ascent 11.2, descent 2.9, leading 0.5 give a step and last line of
    // ceil(14.6) = 15; leading -1 gives a step of ceil(13.1) = 14 but a last line of ceil(14.1) =
    // 15.
    const double lineStep = std::ceil(ascent + descent + leading);
    const double lastLineHeight = std::ceil(ascent + descent + std::max(leading, 0.0));
    const size_t n = labelPositions.size();
    glyphs.clear();
    offsets.clear();
    // first has one entry more than there are labels, so label i's glyphs are always the range
    // first[i] to first[i + 1].
    first.assign(n + 1, 0);
    labelSizes.assign(n, QSizeF());
    for (size_t i = 0; i < n; ++i) {
        first[i] = int(glyphs.size());
        double x = 0, widest = 0;
        int lines = 1;
        for (const QChar c : texts[int(i)]) {
            if (c == QLatin1Char('\n')) {
                widest = std::max(widest, x);
                x = 0;
                ++lines;
                continue;
            }
            const Glyph g = glyphFor(c);
            glyphs.push_back(g.index);
            // Offsets are measured from the label's top-left corner, so moving a label needs no
            // new layout.
            offsets.emplace_back(Margin + x, Margin + (lines - 1) * lineStep + ascent);
            x += g.advance;
        }
        widest = std::max(widest, x);
        // A two-line label whose wider line advances 30 pixels is 30 + 8 wide and lineStep +
        // lastLineHeight + 8 high.
        labelSizes[i] = QSizeF(widest + 2 * Margin, (lines - 1) * lineStep + lastLineHeight + 2 * Margin);
    }
    first[n] = int(glyphs.size());
    laidOut = true;
}

// The cached rectangle is reused until boundsWillChange clears it; otherwise it is the union of
// every label's box at its position, or a null rectangle with no labels.
QRectF GridSelLabels::boundingRect() const
{
    if (boundsKnown)
        return bounds;
    ensureLayout();
    bounds = QRectF();
    if (!labelPositions.empty()) {
        double left = labelPositions[0].x(), top = labelPositions[0].y(), right = left, bottom = top;
        for (size_t i = 0; i < labelPositions.size(); ++i) {
            const QPointF &p = labelPositions[i];
            left = std::min(left, p.x());
            top = std::min(top, p.y());
            right = std::max(right, p.x() + labelSizes[i].width());
            bottom = std::max(bottom, p.y() + labelSizes[i].height());
        }
        bounds = QRectF(left, top, right - left, bottom - top);
    }
    boundsKnown = true;
    return bounds;
}

bool GridSelLabels::contains(const QPointF &point) const
{
    // The bounding rectangle rejects most points cheaply; a point inside it may still fall in a
    // gap between label boxes.
    if (!boundingRect().contains(point))
        return false;
    for (int i = 0; i < count(); ++i)
        if (labelBox(i).contains(point))
            return true;
    return false;
}

// Glyph positions already include each label's corner, so the whole run is drawn at the item's
// origin in the label colour.
void GridSelLabels::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    ensureLayout();
    if (!rawFont.isValid() || glyphs.empty())
        return;
    // Without a style option the whole item is treated as exposed.
    const QRectF exposed = option ? option->exposedRect : boundingRect();
    QList<quint32> shownGlyphs;
    QList<QPointF> shownPositions;
    for (int i = 0; i < count(); ++i) {
        if (!labelBox(i).intersects(exposed))
            continue;
        const QPointF &corner = labelPositions[size_t(i)];
        for (int j = first[size_t(i)]; j < first[size_t(i) + 1]; ++j) {
            shownGlyphs << glyphs[size_t(j)];
            shownPositions << corner + offsets[size_t(j)];
        }
    }
    if (shownGlyphs.isEmpty())
        return;
    QGlyphRun run;
    run.setRawFont(rawFont);
    run.setGlyphIndexes(shownGlyphs);
    run.setPositions(shownPositions);
    painter->setPen(color);
    painter->drawGlyphRun(QPointF(0, 0), run);
}
