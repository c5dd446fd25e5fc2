/*
 * Reads a tab-separated table one line at a time, skipping blank lines and lines starting with
 * "#", and hands each remaining line's tab-split fields, with its 1-based line number, to the
 * caller's callback.
 */
#include "TsvReader.h"

#include <QFile>
#include <QTextStream>

bool TsvReader::read(const QString &path, QString *error,
                     const std::function<bool(const QStringList &fields, int line)> &row)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QTextStream in(&f);
    int line = 0;
    while (!in.atEnd()) {
        const QString text = in.readLine();
        // The count includes skipped lines, so the number the callback gets is the line's real
        // position in the file.
        ++line;
        if (text.trimmed().isEmpty() || text.startsWith(u'#'))
            continue;
        if (!row(text.split(u'\t'), line))
            return false;
    }
    return true;
}
