// Fonts the tests draw and measure text in. They are made by FontWriter when
// first asked for and given to the application only, so a drawing or a text
// width comes out the same on every machine, whatever fonts it has installed
// and whatever its desktop's sans-serif resolves to.
#ifndef TESTFONTS_H
#define TESTFONTS_H

#include <QFont>

namespace testfonts {

// By the gap the font puts between lines: none, a positive leading, or a
// negative one (lines closer than ascent plus descent, as some fonts report
// at small sizes).
enum Spacing { NoLeading, Leading, NegativeLeading };

QFont font(Spacing spacing, int points);

// The font every widget of a test starts with.
QFont widgetFont();

}

#endif
