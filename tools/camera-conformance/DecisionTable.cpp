/*
 * Compiles each line of the decision file into six patterns and a decision. It decides each
 * difference by the first rule that matches, and marks that rule used so `unusedLines` can list
 * the rules nothing matched.
 */
#include "DecisionTable.h"

#include "TsvReader.h"

namespace {

// "*" any text (slashes too), "?" one character, everything else itself.
QRegularExpression pattern(const QString &glob)
{
    // Trimmed and anchored, so the whole text must match: "X*" matches "X1", but not "AX1".
    QString re;
    for (QChar c : glob.trimmed())
        re += c == u'*' ? QStringLiteral(".*") : c == u'?' ? QStringLiteral(".") : QRegularExpression::escape(QString(c));
    return QRegularExpression(QRegularExpression::anchoredPattern(re));
}

}

QString Decision::kindName(Kind k)
{
    switch (k) {
    case OursRight: return QStringLiteral("ours right");
    case DcrawFixed: return QStringLiteral("dcraw right, fixed");
    case Convention: return QStringLiteral("convention");
    case Undecided: break;
    }
    return QStringLiteral("undecided");
}

bool DecisionTable::read(const QString &path, QString *error)
{
    // A bad line sets the error and returns false. The field count, the decision word and a
    // non-empty reason are all checked.
    return TsvReader::read(path, error, [&](const QStringList &c, int line) {
        if (c.size() != 8) {
            *error = QStringLiteral("%1:%2: %3 fields, 8 expected").arg(path).arg(line).arg(c.size());
            return false;
        }
        Rule r;
        r.field = pattern(c[0]);
        r.make = pattern(c[1]);
        r.model = pattern(c[2]);
        r.format = pattern(c[3]);
        r.ours = pattern(c[4]);
        r.dcraw = pattern(c[5]);
        const QString kind = c[6].trimmed();
        if (kind == u"ours-right")
            r.decision.kind = Decision::OursRight;
        else if (kind == u"dcraw-fixed")
            r.decision.kind = Decision::DcrawFixed;
        else if (kind == u"convention")
            r.decision.kind = Decision::Convention;
        else if (kind == u"undecided")
            r.decision.kind = Decision::Undecided;
        else {
            *error = QStringLiteral("%1:%2: unknown decision \"%3\"").arg(path).arg(line).arg(kind);
            return false;
        }
        r.decision.reason = c[7].trimmed();
        r.decision.line = line;
        if (r.decision.reason.isEmpty()) {
            *error = QStringLiteral("%1:%2: a decision needs its reason").arg(path).arg(line);
            return false;
        }
        m_rules.push_back(std::move(r));
        return true;
    });
}

Decision DecisionTable::decide(const QString &field, const QString &make, const QString &model, const QString &mode,
                               const QString &format, const QString &ours, const QString &dcraw) const
{
    // The model pattern may match the model alone or with the mode appended, as in "M" plus mode
    // "s" giving "M s".
    const QString withMode = mode.isEmpty() ? model : model + u' ' + mode;
    for (const Rule &r : m_rules)
        if (r.field.match(field).hasMatch() && r.make.match(make).hasMatch()
            && (r.model.match(model).hasMatch() || r.model.match(withMode).hasMatch()) && r.format.match(format).hasMatch()
            && r.ours.match(ours).hasMatch() && r.dcraw.match(dcraw).hasMatch()) {
            // `used` is mutable so the const `decide` can mark rules; `run` calls it from one
            // thread only.
            r.used = true;
            return r.decision;
        }
    return {};
}

std::vector<int> DecisionTable::unusedLines() const
{
    std::vector<int> out;
    for (const Rule &r : m_rules)
        if (!r.used)
            out.push_back(r.decision.line);
    return out;
}
