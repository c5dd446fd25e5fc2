/*
 * Keeps a fixed table of camera bodies whose raw files no decoder here reads, each paired with the
 * error code its files are refused with and a readable name of its format. find scans the table
 * for a make and model, comparing each through CameraIdentity::sameName. It hands back a pointer
 * into the static table, so the pointer stays valid for the life of the program; the ARW decoder
 * calls it on open and fails with the row's code. unread builds on find for a database entry, and
 * also counts any entry whose folded mode begins with chdk.
 */
#include "camera/UnreadBodies.h"

#include "Kaldris.h"
#include "camera/CameraDatabase.h"

namespace kaldris {

namespace {

// Format names shared by the rows below, so each family's text is written once and every row of
// that family reports the same words.
constexpr const char *crw = "Canon CRW (CIFF)";
constexpr const char *cr3 = "Canon CR3";
constexpr const char *canonTif = "Canon TIFF raw of the first EOS-1 bodies";
constexpr const char *kodakDcs = "Kodak DCS raw";
constexpr const char *panasonicLate = "Panasonic RW2, raw format 6 or later";
constexpr const char *sr2 = "Sony SR2";

// Only bodies known to write nothing else: one that also writes a format we
// read stays listed, whatever else it may write.
constexpr UnreadBodies::Body bodies[] = {
    {"Canon", "EOS D30", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "EOS D60", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "EOS 10D", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "EOS 300D", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot Pro1", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot Pro90 IS", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot G1", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot G2", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot G3", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot G5", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot G6", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot S30", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot S40", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot S45", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot S50", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot S60", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    {"Canon", "PowerShot S70", KALDRIS_CANON_CRW_UNSUPPORTED, crw},
    // TIFF files without the CR2 signature.
    {"Canon", "EOS-1D", KALDRIS_FILE_UNSUPPORTED, canonTif},
    {"Canon", "EOS-1Ds", KALDRIS_FILE_UNSUPPORTED, canonTif},
    // Built by Kodak on a Canon body.
    {"Canon", "EOS D2000C", KALDRIS_KODAK_UNSUPPORTED, kodakDcs},
    {"Canon", "EOS R", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS Ra", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS RP", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R1", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R3", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R5", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R5 Mark II", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R5 C", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R6", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R6 Mark II", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R7", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R8", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R10", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R50", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS R100", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS M50", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS M50 Mark II", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS M6 Mark II", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS M200", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS 90D", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS 250D", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS 850D", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "EOS-1D X Mark III", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "PowerShot G5 X Mark II", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "PowerShot G7 X Mark III", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Canon", "PowerShot SX70 HS", KALDRIS_CANON_CR3_UNSUPPORTED, cr3},
    {"Panasonic", "DC-S1", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-S1R", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-S1H", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-S5", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-S5D", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-S5M2", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-S5M2X", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-S9", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-GH6", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-GH7", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Panasonic", "DC-G9M2", KALDRIS_PANASONIC_UNSUPPORTED, panasonicLate},
    {"Sony", "DSC-R1", KALDRIS_SONY_UNSUPPORTED, sr2},
};

}

// The span covers the whole static table, so it never dangles; its order is the table's: Canon
// rows first, then Panasonic, then Sony.
std::span<const UnreadBodies::Body> UnreadBodies::all() { return bodies; }

// A linear scan over a few dozen rows; make and model must both match for a row to count.
const UnreadBodies::Body *UnreadBodies::find(std::string_view idMake, std::string_view idModel)
{
    // The first matching row wins, so a body listed twice would report the earlier row's code and
    // format.
    for (const Body &b : bodies)
        if (CameraIdentity::sameName(b.make, idMake) && CameraIdentity::sameName(b.model, idModel))
            return &b;
    // Null only says the body is not in the table; nothing here checks that a decoder reads its
    // files.
    return nullptr;
}

bool UnreadBodies::unread(const CameraEntry &e)
{
    // find is tried first and short-circuits the mode test. The mode test applies to any make, so
    // an entry whose folded mode starts with chdk is unread even when its body is not listed.
    return find(e.idMake, e.idModel) || CameraIdentity::folded(e.mode).starts_with("chdk");
}

}
