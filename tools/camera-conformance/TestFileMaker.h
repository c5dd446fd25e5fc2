// Writes the small test file of one database camera as its body writes it
// (format, make and model strings, bit depth, coding, maker-note form),
// through the project's fixture writers.
//
// The data: masked borders (the database's crop margins) hold the black
// level; the visible area a smooth ramp above it, with a cross term so that
// no shifted copy of the visible area matches itself: dcraw's visible image
// is found inside its whole raw array by position.
#ifndef TESTFILEMAKER_H
#define TESTFILEMAKER_H

#include "BodyTable.h"
#include "CameraList.h"

#include <QString>

#include <cstdint>
#include <vector>

struct TestFile {
    QString error;                      // empty when written
    QString extension;                  // ".cr2", ...
    std::vector<uint8_t> bytes;         // the file as the body writes it
    std::vector<uint8_t> dcrawBytes;    // the copy dcraw reads when it differs (a relative's model name)
    QString dcrawModel;                 // that copy's model string
};

class TestFileMaker {
public:
    // The ISO every test file is written at (the database's levels may depend on it).
    static constexpr int isoWritten = 100;
    // The formats the maker can write; other rows are listed, not compared.
    static bool writes(const QString &format);
    // `fileModel` is the model string to write (the entry's, or an alias).
    static TestFile make(const DatabaseCamera &camera, const BodyRow &body, const QString &fileModel);
};

#endif
