// The cameras of the database file the program ships, as far as the
// conformance run needs them: names, modes, aliases, crop and levels.
// Read here on its own, so the run does not take the library's word for
// what the database says.
#ifndef CAMERALIST_H
#define CAMERALIST_H

#include <QString>
#include <QStringList>

#include <vector>

struct DatabaseCamera {
    QString make, model, mode;          // as the entry names them (the strings files carry)
    QString idMake, idModel;            // the canonical names
    bool supported = true;
    struct Alias {
        QString model, id;              // the string files carry, its canonical model
    };
    QList<Alias> aliases;
    bool hasCrop = false;
    int cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;   // width/height <= 0: from the far edge
    QString cfa;                        // the colour letters at the raw origin, row by row ("RGGB")
    int cfaWidth = 0, cfaHeight = 0;
    struct Levels {
        int black = 0, white = 0;
        int isoMin = 0, isoMax = 0;
        QList<int> isoList;
    };
    std::vector<Levels> levels;

    // The levels for an ISO as the database decides them; null when none.
    const Levels *levelsFor(int iso) const;
    // "make model" and " mode" when there is one: how rows are named.
    QString label() const;
};

class CameraList {
public:
    // False with a message when the file cannot be read.
    bool read(const QString &path, QString *error);
    const std::vector<DatabaseCamera> &cameras() const { return m_cameras; }

private:
    std::vector<DatabaseCamera> m_cameras;
};

#endif
