/*
 * Explains a decoder's missing raw image from the SubIFD losses the parser counted. When there are
 * none, it searches every chain IFD and its SubIFDs for a directory the caller's test calls
 * unusable.
 */
#include "tiff/TiffTree.h"

namespace kaldris {

namespace {

// Searches depth first through subIfds only and stops at the first match; EXIF IFDs and the maker
// note are not visited.
bool anyIfd(const TiffIfd &ifd, const std::function<bool(const TiffIfd &)> &fn)
{
    if (fn(ifd))
        return true;
    for (const auto &sub : ifd.subIfds)
        if (anyIfd(*sub, fn))
            return true;
    return false;
}

}

int TiffTree::missingRawCause(const std::function<bool(const TiffIfd &)> &unusableRaw) const
{
    // When both happened, truncation is reported before breakage.
    if (subIfdsCut)
        return KALDRIS_TRUNCATED;
    if (subIfdsBroken)
        return KALDRIS_CORRUPT;
    for (const auto &ifd : chain)
        if (anyIfd(*ifd, unusableRaw))
            return KALDRIS_CORRUPT;
    return KALDRIS_FILE_UNSUPPORTED;
}

}
