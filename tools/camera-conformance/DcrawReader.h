// What dcraw reads from a test file, run as a black box:
//   dcraw -i -v F            camera, sizes, filter pattern, multipliers;
//   dcraw -v -w -4 -h -c F   "Scaling with darkness B, saturation W" (the
//                            picture itself is thrown away);
//   dcraw -E -4 -c F         the whole raw array;
//   dcraw -D -4 -c F         the visible area, found inside the whole array
//                            to give dcraw's crop.
#ifndef DCRAWREADER_H
#define DCRAWREADER_H

#include "Reading.h"

#include <QString>

class DcrawReader {
public:
    static bool available();
    static Reading read(const QString &path);
};

#endif
