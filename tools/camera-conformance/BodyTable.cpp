/*
 * Parses the tab-separated body table into BodyRow records in file order and indexes them by make
 * and model for find. TsvReader::read hands the lambda each line's fields and line number;
 * returning false with *error set reports the failure. Each line is checked for field count,
 * status, option syntax and a repeated make and model before it is stored.
 */
#include "BodyTable.h"

#include "TsvReader.h"

namespace {

// Only a field wrapped in double quotes keeps its inner blanks ("\"a b \"" gives "a b "); any
// other field is trimmed, and a lone quote is trimmed rather than unquoted.
QString unquoted(const QString &field)
{
    if (field.size() >= 2 && field.startsWith(u'"') && field.endsWith(u'"'))
        return field.mid(1, field.size() - 2);
    return field.trimmed();
}

// "=" stands for the entry's own string and is stored as empty; a quoted "=" counts the same way.
QString sameAs(const QString &field)
{
    const QString v = unquoted(field);
    return v == u"=" ? QString() : v;
}

// The NUL between the parts keeps make "AB" with model "C" apart from make "A" with model "BC".
QString key(const QString &make, const QString &model)
{
    return make + QChar(0) + model;
}

}

int BodyRow::intOption(const QString &key, int fallback) const
{
    bool ok = false;
    // Base 0 reads "0x10" as 16 and "010" as 8; a missing or malformed value gives fallback.
    const int v = options.value(key).toInt(&ok, 0);
    return ok ? v : fallback;
}

bool BodyTable::read(const QString &path, QString *error)
{
    return TsvReader::read(path, error, [&](const QStringList &f, int line) {
        // Fewer than 8 fields fail; beyond the ninth, extra fields are accepted but ignored.
        if (f.size() < 8) {
            *error = QStringLiteral("%1:%2: %3 fields, 8 or 9 expected").arg(path).arg(line).arg(f.size());
            return false;
        }
        BodyRow r;
        r.line = line;
        r.make = unquoted(f[0]);
        r.model = unquoted(f[1]);
        r.format = unquoted(f[2]);
        const QString status = unquoted(f[3]);
        if (status != u"compare" && status != u"unread") {
            *error = QStringLiteral("%1:%2: status \"%3\" is neither compare nor unread").arg(path).arg(line).arg(status);
            return false;
        }
        r.compared = status == u"compare";
        r.fileMake = sameAs(f[4]);
        r.fileModel = sameAs(f[5]);
        r.dcrawModel = sameAs(f[6]);
        const QString options = unquoted(f[7]);
        // "-" means no options. A word needs a key before its first '=': "=5" and "bits" fail,
        // "a=b=c" gives key a value "b=c", and a repeated key keeps its last value.
        for (const QString &word : options == u"-" ? QStringList() : options.split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype eq = word.indexOf(u'=');
            if (eq <= 0) {
                *error = QStringLiteral("%1:%2: option \"%3\" is not key=value").arg(path).arg(line).arg(word);
                return false;
            }
            r.options.insert(word.left(eq), word.mid(eq + 1));
        }
        r.note = f.size() > 8 ? unquoted(f[8]) : QString();
        const QString k = key(r.make, r.model);
        // The key is compared with exact case; read does not clear the table, so a second read
        // also rejects bodies listed in the first.
        if (m_index.contains(k)) {
            *error = QStringLiteral("%1:%2: %3 %4 is listed twice").arg(path).arg(line).arg(r.make, r.model);
            return false;
        }
        // The size is taken before the push, so it is the new row's position.
        m_index.insert(k, m_rows.size());
        m_rows.push_back(std::move(r));
        return true;
    });
}

const BodyRow *BodyTable::find(const QString &make, const QString &model) const
{
    const auto it = m_index.find(key(make, model));
    // The pointer is into m_rows and holds only while no further read grows the vector.
    return it == m_index.end() ? nullptr : &m_rows[*it];
}
