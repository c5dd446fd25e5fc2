// The decision on each difference the run finds, from decisions.tsv beside
// the tool: rules of
//   field  make  model  format  ours  dcraw  decision  reason
// whose first five/six columns are wildcard patterns ("*" for any; model
// also matches "model mode"), and whose decision is one of
//   ours-right    our value is right, dcraw's is not (the reason says why)
//   dcraw-fixed   dcraw was right and the decoder has been fixed (the reason
//                 names the fix); a rule kept until the run shows it equal
//   convention    the two differ by convention, not in the sensor's values
//   undecided     known and not yet decided (a decoder fault awaiting its
//                 fix): counted as undecided
// The first rule that matches decides; a difference no rule matches is
// undecided too.
#ifndef DECISIONTABLE_H
#define DECISIONTABLE_H

#include <QRegularExpression>
#include <QString>

#include <vector>

struct Decision {
    enum Kind { Undecided, OursRight, DcrawFixed, Convention };
    Kind kind = Undecided;
    QString reason;         // empty for a difference no rule covers
    int line = 0;           // the rule's line, 0 for none
    static QString kindName(Kind k);
};

class DecisionTable {
public:
    bool read(const QString &path, QString *error);
    Decision decide(const QString &field, const QString &make, const QString &model, const QString &mode,
                    const QString &format, const QString &ours, const QString &dcraw) const;
    // Rules no difference of the run matched (stale ones show there).
    std::vector<int> unusedLines() const;

private:
    struct Rule {
        QRegularExpression field, make, model, format, ours, dcraw;
        Decision decision;
        mutable bool used = false;
    };
    std::vector<Rule> m_rules;
};

#endif
