// What one decoder made of a test file: the fields the run compares.
#ifndef READING_H
#define READING_H

#include <QString>

#include <cstdint>
#include <vector>

struct Reading {
    bool ok = false;
    QString error;                      // why the file was not read
    QString camera;                     // the name the decoder gives the camera
    // Ours: the database entry found ("" when none) and its mode.
    bool inDatabase = false;
    QString idMake, idModel, mode;
    // dcraw: whether it has colour data for the camera (it knows the body).
    bool knowsCamera = true;
    int rawWidth = 0, rawHeight = 0;
    // The visible area in raw coordinates; dcraw's origin is where its
    // visible image lies in its whole raw array (-1 when not found).
    int left = -1, top = -1, width = 0, height = 0;
    // Colours of the pattern at the raw origin, row by row ("RGGB"); empty
    // for data without a colour-filter pattern.
    QString layout;
    int layoutWidth = 0, layoutHeight = 0;
    // As-shot multipliers over green; 0 when the file gives none.
    double redOverGreen = 0, blueOverGreen = 0;
    std::vector<int> black;             // one level, or one a colour R G B G2
    int white = 0;
    QString blackSource, whiteSource;   // ours: where the library took them from
    int channels = 1;                   // values a pixel of `raw`
    std::vector<uint16_t> raw;          // the whole raw array, row by row
};

#endif
