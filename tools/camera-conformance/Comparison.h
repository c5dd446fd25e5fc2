// The fields of two readings of one test file, compared: where our library
// and dcraw differ (and where our library does not find the camera the file
// was written for).
#ifndef COMPARISON_H
#define COMPARISON_H

#include "Reading.h"

#include <QString>

#include <vector>

struct Difference {
    QString field;          // open, identity, layout, balance, black, white, crop, data
    QString ours, dcraw;    // each side's value as text (identity: the expected entry in `dcraw`)
};

class Comparison {
public:
    struct Expected {
        QString idMake, idModel, mode;
        int databaseBlack = -1, databaseWhite = -1;   // for the ISO written; -1 when none
    };
    static std::vector<Difference> compare(const Reading &ours, const Reading &dcraw, const Expected &expected);
    // The texts the fields are shown with.
    static QString identityText(const QString &make, const QString &model, const QString &mode);
};

#endif
