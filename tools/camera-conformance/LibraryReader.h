// What kaldrisf reads from a test file, through its public interface.
#ifndef LIBRARYREADER_H
#define LIBRARYREADER_H

#include "Reading.h"

#include <cstdint>
#include <vector>

class LibraryReader {
public:
    static Reading read(const std::vector<uint8_t> &file);
};

#endif
