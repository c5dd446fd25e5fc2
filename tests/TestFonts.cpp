/*
 * Builds each test font with FontWriter on first request and registers it with the application
 * font database. Spacing indexes the made table directly, so the enum's order must match the
 * table's rows.
 */
#include "TestFonts.h"

#include "FontWriter.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QString>

namespace testfonts {

namespace {

struct Made {
    const char *family;
    int lineGap;
};

// Font units of a 1000-unit em, ascent 800 and descent 200.
const Made made[] = {{"Tessivane Test", 0}, {"Tessivane Test Leading", 150}, {"Tessivane Test Negative Leading", -150}};

QString familyOf(Spacing spacing)
{
    // The lambda runs once, on the first call for any spacing. Placing && ok after the call means
    // a failed font does not stop the remaining ones from being registered.
    static const bool registered = [] {
        bool ok = true;
        for (const Made &m : made) {
            FontDescription d;
            d.family = m.family;
            d.lineGap = m.lineGap;
            const std::vector<uint8_t> bytes = FontWriter::write(d);
            const QByteArray data(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
            ok = QFontDatabase::addApplicationFontFromData(data) >= 0 && ok;
        }
        return ok;
    }();
    if (!registered)
        qFatal("The test fonts could not be registered");
    return QString::fromLatin1(made[spacing].family);
}

}

QFont font(Spacing spacing, int points)
{
    QFont f(familyOf(spacing));
    f.setPointSize(points);
    return f;
}

QFont widgetFont()
{
    // The size desktops give their sans-serif.
    return font(NoLeading, 9);
}

}
