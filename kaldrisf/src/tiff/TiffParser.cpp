/*
 * Reads a TIFF container into a TiffTree. parse checks the header and byte order, then walks the
 * IFD0 chain through each directory's next-IFD field. readIfd reads one directory with
 * readDirectory and follows its SubIFDs and EXIF IFD through readChildren, down to maxDepth. The
 * parser's set of seen offsets and its directory count are shared by the chain, the children and
 * the maker note, so loops and oversized trees stop early. A bad IFD0 fails the parse; later chain
 * members and children that fail are dropped, and SubIFD losses are counted into the tree.
 */
#include "tiff/TiffParser.h"

#include "tiff/MakerNoteParser.h"

#include <algorithm>

namespace kaldris {

namespace {
// Standard TIFF and EXIF tag numbers: SubIFDs, the EXIF IFD pointer, Make and MakerNote.
constexpr uint16_t tagSubIfds = 330;
constexpr uint16_t tagExifIfd = 34665;
constexpr uint16_t tagMake = 271;
constexpr uint16_t tagMakerNote = 0x927C;
}

TiffTree TiffParser::parse(const ByteStream &file)
{
    // The eight-byte header holds the byte order, the magic number and the first IFD offset.
    if (file.size() < 8)
        fail(KALDRIS_FILE_UNSUPPORTED);
    const uint8_t *h = file.data();
    TiffTree tree;
    if (h[0] == 'I' && h[1] == 'I')
        tree.bigEndian = false;
    else if (h[0] == 'M' && h[1] == 'M')
        tree.bigEndian = true;
    else
        fail(KALDRIS_FILE_UNSUPPORTED);
    ByteStream s(file.data(), file.size(), tree.bigEndian);
    // Panasonic writes 0x55 where TIFF has 42, Olympus "RO" (and "RS").
    const uint16_t magic = s.u16(2);
    if (magic != 42 && magic != 0x55 && magic != 0x4F52 && magic != 0x5352)
        fail(KALDRIS_FILE_UNSUPPORTED);
    TiffParser p(s);
    // The first IFD offset comes from the header's last four bytes.
    uint64_t next = s.u32(4);
    bool first = true;
    // A zero offset ends the chain.
    while (next) {
        // A revisited offset, or reaching the directory limit, ends the chain quietly instead of
        // failing the parse.
        if (!p.mayVisit(next))
            break;
        // Only a first IFD outside the file fails the parse; a later one just ends the chain.
        if (!s.contains(next, 2)) {
            if (first)
                fail(KALDRIS_TRUNCATED);
            break;
        }
        uint64_t following = 0;
        std::unique_ptr<TiffIfd> ifd;
        try {
            ifd = p.readIfd(next, 0, &following);
        } catch (const DecodeError &) {
            // An error in IFD0 reaches the caller; an error in a later chain member keeps what was
            // read before it.
            if (first)
                throw;
            break;
        }
        tree.chain.push_back(std::move(ifd));
        first = false;
        next = following;
    }
    // The chain is empty only when the header's first offset is 0.
    if (tree.chain.empty())
        fail(KALDRIS_CORRUPT);
    tree.subIfdsCut = p.m_subIfdsCut;
    tree.subIfdsBroken = p.m_subIfdsBroken;
    // Read last, so IFD0's EXIF IFD is already in place and the note's directories count against
    // the limits the chain used.
    p.readMakerNote(tree);
    return tree;
}

std::unique_ptr<TiffIfd> TiffParser::readIfdAt(const ByteStream &s, uint64_t offset, uint64_t base, uint64_t *next)
{
    if (next)
        *next = 0;
    try {
        // A fresh parser starts with an empty seen set and a zero count, and no children are
        // followed.
        TiffParser p(s);
        return p.readDirectory(s, offset, base, 0, next);
    } catch (const DecodeError &) {
        return nullptr;
    }
}

void TiffParser::readMakerNote(TiffTree &tree)
{
    // parse guarantees the chain is not empty before calling this.
    const TiffIfd &ifd0 = *tree.chain.front();
    const TiffEntry *note = ifd0.exif ? ifd0.exif->get(tagMakerNote) : nullptr;
    if (!note)
        return;
    try {
        const TiffEntry *make = ifd0.get(tagMake);
        // The note is read one level below the EXIF IFD, with an empty Make when IFD0 has none.
        tree.makerNote = MakerNoteParser::read(*this, note->dataOffset(), note->byteSize(),
                                               make ? make->text() : std::string(), ifd0.exif->depth + 1,
                                               &tree.makerNoteKind);
    } catch (const DecodeError &) {
        // Any error leaves the tree as if the file had no maker note.
        tree.makerNote.reset();
        tree.makerNoteKind = MakerNoteKind::None;
    }
}

std::unique_ptr<TiffIfd> TiffParser::readDirectory(const ByteStream &s, uint64_t offset, uint64_t base, int depth,
                                                   uint64_t *next)
{
    // The offset is marked before reading, so a child pointing back here is refused by mayVisit or
    // readChildren.
    m_seen.insert(offset);
    ++m_count;
    auto ifd = std::make_unique<TiffIfd>();
    ifd->offset = offset;
    ifd->depth = depth;
    uint32_t n = s.u16(offset);
    // Zero entries, or more than maxEntries, counts as corrupt.
    if (n == 0 || n > maxEntries)
        fail(KALDRIS_CORRUPT);
    // The whole table, twelve bytes per entry, must lie in s before any entry is read.
    s.require(offset + 2, uint64_t(n) * 12);
    ifd->entries.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t e = offset + 2 + uint64_t(i) * 12;
        uint16_t tag = s.u16(e), type = s.u16(e + 2);
        uint32_t count = s.u32(e + 4);
        // Entries of a type with unknown size are skipped, because their value size cannot be
        // worked out.
        unsigned size = TiffEntry::typeSize(type);
        if (!size)
            continue;
        uint64_t bytes = uint64_t(count) * size;
        // Values of up to four bytes sit in the entry's own value field; larger ones are at base
        // plus that field. Example: count 3 of a two-byte type is 6 bytes, so it is read from the
        // offset.
        uint64_t data = bytes <= 4 ? e + 8 : base + s.u32(e + 8);
        // Entries whose values lie outside the file are dropped here, so
        // every later read of a kept entry is known to be in bounds.
        if (!s.contains(data, bytes))
            continue;
        ifd->entries.emplace_back(s, tag, type, count, data);
    }
    // The sort is stable, so among equal tags the first in file order stays first and survives the
    // unique step.
    std::stable_sort(ifd->entries.begin(), ifd->entries.end(),
                     [](const TiffEntry &a, const TiffEntry &b) { return a.tag() < b.tag(); });
    // On duplicate tags the first one wins.
    ifd->entries.erase(std::unique(ifd->entries.begin(), ifd->entries.end(),
                                   [](const TiffEntry &a, const TiffEntry &b) { return a.tag() == b.tag(); }),
                       ifd->entries.end());
    // The next-IFD field follows the table; it is 0 when those four bytes are outside s.
    if (next)
        *next = s.contains(offset + 2 + uint64_t(n) * 12, 4) ? s.u32(offset + 2 + uint64_t(n) * 12) : 0;
    return ifd;
}

std::unique_ptr<TiffIfd> TiffParser::readIfd(uint64_t offset, int depth, uint64_t *next)
{
    auto ifd = readDirectory(m_s, offset, 0, depth, next);
    // A directory at maxDepth keeps its pointer entries, but its children are not read.
    if (depth < maxDepth) {
        readChildren(*ifd, tagSubIfds, depth, false);
        readChildren(*ifd, tagExifIfd, depth, true);
    }
    return ifd;
}

void TiffParser::readChildren(TiffIfd &ifd, uint16_t tag, int depth, bool exif)
{
    const TiffEntry *e = ifd.get(tag);
    // A pointer entry of a non-integer type is ignored.
    if (!e || !e->isInteger())
        return;
    // At most 64 children are tried per tag.
    uint32_t n = std::min<uint32_t>(e->count(), 64);
    // What a skipped SubIFD was, so a decoder missing its raw image can say why.
    auto lost = [&](bool cut) {
        // Only SubIFD losses are counted; a lost EXIF IFD leaves no trace in the tree.
        if (!exif)
            ++(cut ? m_subIfdsCut : m_subIfdsBroken);
    };
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t off = e->u(i);
        // A pointer that is zero, over the directory limit or already visited counts as broken.
        if (!off || m_count >= maxIfds || m_seen.count(off)) {
            lost(false);
            continue;
        }
        // A pointer past the end of the file counts as cut.
        if (!m_s.contains(off, 2)) {
            lost(true);
            continue;
        }
        try {
            auto child = readIfd(off, depth + 1, nullptr);
            if (exif) {
                // The EXIF IFD takes the first child that reads; the remaining pointers are not
                // tried.
                ifd.exif = std::move(child);
                return;
            }
            ifd.subIfds.push_back(std::move(child));
        } catch (const DecodeError &err) {
            // a broken sub-IFD is skipped; the rest of the file may be fine
            lost(err.code == KALDRIS_TRUNCATED);
        }
    }
}

}
