// Camera facts the raw files do not carry themselves (colour-filter layout,
// visible area, levels, masked areas, colour matrix, decoder hints), read from
// the camera definition file built into the library.
#ifndef KALDRIS_CAMERADATABASE_H
#define KALDRIS_CAMERADATABASE_H

#include "camera/CameraIdentity.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kaldris {

struct CameraSensor {
    int black = 0, white = 0;
    std::vector<int> blackColors;
    int isoMin = 0, isoMax = 0;   // 0 = open
    std::vector<int> isoList;     // empty = any ISO (within min/max)
};

struct CameraBlackArea {
    bool vertical;                // true: columns offset..offset+size, false: rows
    int offset;
    int size;
};

struct CameraEntry {
    std::string make, model, mode;
    std::string idMake, idModel;
    std::string supported;
    bool isSupported() const;
    int cfaWidth = 0, cfaHeight = 0;
    std::vector<char> cfa;        // row-major 'R','G','B','C','M','Y','W','E' (Fujifilm's second green)
    bool hasCrop = false;
    int cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;   // width/height <= 0 count from the right/bottom edge
    std::vector<CameraSensor> sensors;
    std::vector<CameraBlackArea> blackAreas;
    int matrixPlanes = 0;         // 0 = no matrix
    std::vector<int> colorMatrix; // planes x 3, XYZ(D65) to camera, times 10000, row-major
    std::vector<std::pair<std::string, std::string>> hints;   // name, value
    std::vector<std::pair<std::string, std::string>> aliases; // model as files write it, canonical model
    bool hint(std::string_view name, std::string *value = nullptr) const;
    // The sensor levels for an ISO: the entry whose iso_list holds it, else the one whose
    // min/max range holds it, else the one without ISO conditions; null when none.
    const CameraSensor *sensorFor(int iso) const;
    // The crop resolved against a raw area: false when there is no crop or it does not fit inside.
    bool cropRect(int rawWidth, int rawHeight, int &x, int &y, int &w, int &h) const;
};

class CameraDatabase {
public:
    static const CameraDatabase &instance();

    // Reads a definition text, then indexes its entries.
    explicit CameraDatabase(std::string_view xml);
    // Indexes entries however they were read; one whose make, model and mode
    // repeat an earlier entry's is left out (make compared in any case).
    explicit CameraDatabase(std::vector<CameraEntry> entries);

    // Reads a definition text: entries that fail to parse are left out, and
    // a text that breaks off keeps the entries complete before the break.
    static std::vector<CameraEntry> parse(std::string_view xml);

    // make and model as the file writes them, matched by the rules of
    // CameraIdentity; mode "" is the entry without a mode. Null when not
    // found. `idModel` (optional) receives the canonical model.
    const CameraEntry *find(std::string_view make, std::string_view model, std::string_view mode = {},
                            std::string *idModel = nullptr) const;
    // "IDMake IDModel" of every supported entry of the given ID makes that
    // `keep` (when given) accepts, its aliases as lines of their own, sorted;
    // names that differ only in case are one camera, in the first spelling
    // the database gives.
    std::vector<std::string> supportedCameras(const std::vector<std::string> &idMakes,
                                              const std::function<bool(const CameraEntry &)> &keep = {}) const;
    const std::vector<CameraEntry> &entries() const { return entries_; }
    size_t size() const { return entries_.size(); }

private:
    std::vector<CameraEntry> entries_;
    CameraIdentity identity_;
};

}

#endif
