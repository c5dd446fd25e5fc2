/*
 * Picks and opens the decoder for a raw file from its bytes, filling the caller's kaldris_data_t.
 * Foreign containers are rejected by their magic bytes, RAF is opened directly and a truncated
 * JPEG is refused; anything else is parsed as TIFF. The file's own structure selects at most one
 * maker decoder, with DNG queued after it when the first IFD carries a DNG version. Candidates are
 * tried in order, each on a fresh copy of the data, and the first error is reported if none
 * succeeds.
 */
#include "formats/FormatChooser.h"

#include "formats/ArwDecoder.h"
#include "formats/Cr2Decoder.h"
#include "formats/DngDecoder.h"
#include "formats/NikonDecoder.h"
#include "formats/OrfDecoder.h"
#include "formats/PefDecoder.h"
#include "formats/RafDecoder.h"
#include "formats/Rw2Decoder.h"
#include "formats/SrfDecoder.h"
#include "formats/SrwDecoder.h"
#include "tiff/TiffParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace kaldris {

namespace {

// TIFF tag numbers of Make and DNGVersion.
constexpr uint16_t tagMake = 271;
constexpr uint16_t tagDngVersion = 50706;

// `magic` may hold NULs, so its length is that of the literal.
template <size_t N> bool startsWith(const ByteStream &f, uint64_t at, const char (&magic)[N])
{
    // contains is checked first so memcmp never reads past the end; N - 1 drops the literal's own
    // terminator, so "\0MRM" compares four bytes.
    return f.contains(at, N - 1) && std::memcmp(f.data() + at, magic, N - 1) == 0;
}

// Containers that are not TIFF, recognised by their first bytes.
int familyOfMagic(const ByteStream &f)
{
    if (startsWith(f, 4, "ftypcrx "))
        return KALDRIS_CANON_CR3_UNSUPPORTED;
    if (startsWith(f, 0, "II\x1a") && startsWith(f, 6, "HEAPCCDR"))
        return KALDRIS_CANON_CRW_UNSUPPORTED;
    if (startsWith(f, 0, "\0MRM"))
        return KALDRIS_MINOLTA_UNSUPPORTED;
    if (startsWith(f, 0, "FOVb"))
        return KALDRIS_SIGMA_UNSUPPORTED;
    if ((startsWith(f, 0, "IIII") || startsWith(f, 0, "MMMM")) && startsWith(f, 8, "raw"))
        return KALDRIS_PHASEONE_UNSUPPORTED;
    // The newer IIQ files wrap that container in a TIFF header, right after it.
    if ((startsWith(f, 0, "II*\0") || startsWith(f, 0, "MM\0*")) && (startsWith(f, 8, "IIII") || startsWith(f, 8, "MMMM")))
        return KALDRIS_PHASEONE_UNSUPPORTED;
    // Zero means no foreign container was seen; open treats any other value as the failure code.
    return KALDRIS_SUCCESS;
}

// A JPEG whose segments or scan run on past the end of the file: a copy cut
// short (what is left of a raw file that starts with its preview, or of a
// JPEG). A whole JPEG is no raw file.
bool jpegCutShort(const ByteStream &f)
{
    if (!startsWith(f, 0, "\xFF\xD8\xFF"))
        return false;
    const uint8_t *p = f.data();
    const uint64_t size = f.size();
    // Scanning starts after the two SOI bytes.
    uint64_t at = 2;
    while (at + 2 <= size) {
        if (p[at] != 0xFF)
            return false;
        const uint8_t marker = p[at + 1];
        // A run of 0xFF bytes is fill, so only the last one begins the marker.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // Reaching EOI inside the file means the JPEG is whole.
        if (marker == 0xD9)
            return false;
        // TEM and RST0 to RST7 have no length field.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // The marker is present, but its two length bytes are cut off.
        if (at + 4 > size)
            return true;
        const uint64_t length = uint64_t(p[at + 2]) << 8 | p[at + 3];
        // A length below 2 cannot even cover its own bytes, so the data are not JPEG segments.
        if (length < 2)
            return false;
        // The length counts itself but not the marker: an APP1 at 2 with length 16 moves at to 20.
        at += 2 + length;
        if (marker != 0xDA)
            continue;
        // The entropy-coded data end at the first marker that is neither a
        // stuffed zero nor a restart.
        while (at < size) {
            const void *ff = std::memchr(p + at, 0xFF, size_t(size - at));
            if (!ff)
                return true;
            // at now points at the 0xFF found.
            at = uint64_t(static_cast<const uint8_t *>(ff) - p);
            if (at + 1 >= size)
                return true;
            const uint8_t next = p[at + 1];
            // Leaving the loop here keeps at on the marker, so the outer loop reads it as the next
            // segment.
            if (next != 0 && !(next >= 0xD0 && next <= 0xD7))
                break;
            at += 2;
        }
    }
    // The bytes ran out between segments: the APP1 above, in a 15-byte file, puts at past the end.
    return true;
}

// Trailing spaces and NULs are removed but only leading spaces, then the text is lowercased:
// "NIKON CORPORATION\0" becomes "nikon corporation".
std::string lowerTrimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    size_t b = s.find_first_not_of(' ');
    s = b == std::string::npos ? std::string() : s.substr(b);
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The format family a TIFF-based file's Make names, for files no decoder of
// ours reads.
int familyOfMake(const std::string &make)
{
    struct Family {
        const char *prefix;
        int code;
    };
    static const Family families[] = {
        {"nikon", KALDRIS_NIKON_UNSUPPORTED},        {"pentax", KALDRIS_PENTAX_UNSUPPORTED},
        {"ricoh", KALDRIS_PENTAX_UNSUPPORTED},       {"asahi", KALDRIS_PENTAX_UNSUPPORTED},
        {"sony", KALDRIS_SONY_UNSUPPORTED},          {"samsung", KALDRIS_SAMSUNG_UNSUPPORTED},
        {"panasonic", KALDRIS_PANASONIC_UNSUPPORTED}, {"leica", KALDRIS_PANASONIC_UNSUPPORTED},
        {"olympus", KALDRIS_OLYMPUS_UNSUPPORTED},    {"om digital", KALDRIS_OLYMPUS_UNSUPPORTED},
        {"fujifilm", KALDRIS_FUJIFILM_UNSUPPORTED},  {"phase one", KALDRIS_PHASEONE_UNSUPPORTED},
        {"hasselblad", KALDRIS_HASSELBLAD_UNSUPPORTED}, {"leaf", KALDRIS_LEAF_UNSUPPORTED},
        {"kodak", KALDRIS_KODAK_UNSUPPORTED},        {"eastman kodak", KALDRIS_KODAK_UNSUPPORTED},
        {"minolta", KALDRIS_MINOLTA_UNSUPPORTED},    {"konica minolta", KALDRIS_MINOLTA_UNSUPPORTED},
        {"seiko epson", KALDRIS_EPSON_UNSUPPORTED},  {"epson", KALDRIS_EPSON_UNSUPPORTED},
        {"mamiya", KALDRIS_MAMIYA_UNSUPPORTED},      {"sigma", KALDRIS_SIGMA_UNSUPPORTED},
    };
    // rfind(prefix, 0) == 0 matches only at position 0, so this is a prefix test; an empty Make
    // matches none and yields KALDRIS_FILE_UNSUPPORTED.
    for (const Family &f : families)
        if (make.rfind(f.prefix, 0) == 0)
            return f.code;
    return KALDRIS_FILE_UNSUPPORTED;
}

std::string makeOf(const TiffTree &tree)
{
    // The first IFD along the chain that has a Make supplies it; an empty string means none has
    // one.
    for (const auto &ifd : tree.chain)
        if (const TiffEntry *e = ifd->get(tagMake))
            return lowerTrimmed(e->text());
    return {};
}

enum class Candidate { Cr2, Nef, Pef, Arw, Srf, Rw2, Orf, Srw, Dng };

std::unique_ptr<FormatDecoder> make(Candidate c)
{
    if (c == Candidate::Cr2)
        return std::make_unique<Cr2Decoder>();
    if (c == Candidate::Nef)
        return std::make_unique<NikonDecoder>();
    if (c == Candidate::Pef)
        return std::make_unique<PefDecoder>();
    if (c == Candidate::Arw)
        return std::make_unique<ArwDecoder>();
    if (c == Candidate::Srf)
        return std::make_unique<SrfDecoder>();
    if (c == Candidate::Rw2)
        return std::make_unique<Rw2Decoder>();
    if (c == Candidate::Orf)
        return std::make_unique<OrfDecoder>();
    if (c == Candidate::Srw)
        return std::make_unique<SrwDecoder>();
    // Dng, the only value left unlisted, falls through to here.
    return std::make_unique<DngDecoder>();
}

}

std::unique_ptr<FormatDecoder> FormatChooser::open(const ByteStream &file, kaldris_data_t &d)
{
    // A recognised foreign container ends the open before any TIFF parsing.
    if (int family = familyOfMagic(file))
        fail(family);
    if (RafDecoder::recognises(file)) {
        auto raf = std::make_unique<RafDecoder>();
        // RAF is not parsed as TIFF here, so its decoder receives an empty tree.
        raf->open(file, TiffTree{}, d);
        return raf;
    }
    if (jpegCutShort(file))
        fail(KALDRIS_TRUNCATED);
    TiffTree tree = TiffParser::parse(file);
    const std::string maker = makeOf(tree);
    // Only the first IFD of the chain is checked for DNGVersion.
    const bool dng = tree.chain.front()->has(tagDngVersion);

    // The content decides: a maker's own structure first (whatever the Make
    // says), then DNG; a file its maker's decoder cannot read falls to DNG
    // when it is one.
    std::vector<Candidate> candidates;
    // The else-if chain admits at most one maker decoder, the first test that matches; tests on
    // raw bytes come before those on the parsed tree.
    if (Cr2Decoder::recognises(file))
        candidates.push_back(Candidate::Cr2);
    else if (OrfDecoder::recognises(file))
        candidates.push_back(Candidate::Orf);
    else if (Rw2Decoder::recognises(file))
        candidates.push_back(Candidate::Rw2);
    else if (NikonDecoder::recognises(tree))
        candidates.push_back(Candidate::Nef);
    else if (SrfDecoder::recognises(tree))
        candidates.push_back(Candidate::Srf);
    else if (ArwDecoder::recognises(tree))
        candidates.push_back(Candidate::Arw);
    else if (PefDecoder::recognises(tree, maker))
        candidates.push_back(Candidate::Pef);
    else if (SrwDecoder::recognises(tree, maker))
        candidates.push_back(Candidate::Srw);
    if (dng)
        candidates.push_back(Candidate::Dng);
    if (candidates.empty())
        fail(maker == "canon" || maker == "fujifilm" ? KALDRIS_FILE_UNSUPPORTED : familyOfMake(maker));

    int firstError = KALDRIS_SUCCESS;
    // A snapshot of d taken before any decoder writes to it.
    const auto clean = std::make_unique<kaldris_data_t>(d);
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::unique_ptr<FormatDecoder> decoder = make(candidates[i]);
        // Each retry starts from the snapshot, so fields set by a failed decoder do not carry
        // over.
        if (i > 0)
            d = *clean;
        try {
            // The first candidate takes the parsed tree by move; later ones need their own parse
            // because it is gone.
            decoder->open(file, i == 0 ? std::move(tree) : TiffParser::parse(file), d);
            return decoder;
        } catch (const DecodeError &e) {
            if (firstError == KALDRIS_SUCCESS)
                firstError = e.code;
            // Running out of memory or exceeding a size limit stops the search instead of trying
            // DNG.
            if (e.code == KALDRIS_OUT_OF_MEMORY || e.code == KALDRIS_TOO_BIG)
                break;
        }
    }
    // The first decoder's error wins: if the maker decoder fails and DNG fails too, the maker
    // decoder's code is reported.
    fail(firstError);
}

}
