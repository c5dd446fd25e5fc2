// How a file's make and model strings find their camera among the database's
// entries. Files name one maker in several ways ("PENTAX", "PENTAX
// Corporation", "RICOH IMAGING COMPANY, LTD."), pad their strings, change
// case between firmware versions and write the model with or without the
// maker in front; the database files a body under one of those spellings.
//
// The rules, in order:
// 1. The strings as the database writes them (the make in any case, the
//    model exactly), then an alias written exactly; this keeps the entry the
//    file's own make names where a body is listed under several makes with
//    different facts.
// 2. Both sides normalised alike: the make becomes the maker of the
//    database's ID element (through the makes its entries carry, the ID
//    makes themselves and a few corporate names; an unknown make by its
//    first word, "NIKON CORP." as "NIKON"), the model is trimmed,
//    case-folded and loses the maker's ID name in front ("PENTAX K-5" and
//    "K-5" both as "k-5"); then the entry's model or
//    ID model, then an alias or alias ID.
// Strings are cut at the first NUL and lose surrounding blanks everywhere.
// An alias names a body; its mode is then looked up under that body.
#ifndef KALDRIS_CAMERAIDENTITY_H
#define KALDRIS_CAMERAIDENTITY_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kaldris {

struct CameraEntry;

class CameraIdentity {
public:
    struct Match {
        size_t entry;
        const std::string *aliasId;   // the alias's ID when an alias matched, else null
    };

    CameraIdentity();

    // Room for this many entries, so that adding them does not rehash.
    void reserve(size_t entries);

    // Indexes an entry under its names. False, indexing nothing, when an
    // entry of the same make, model and mode came first: the first wins.
    bool add(const CameraEntry &e, size_t index);

    std::optional<Match> find(std::string_view make, std::string_view model, std::string_view mode) const;

    // The comparable form of a string: cut at the first NUL, without
    // surrounding blanks, ASCII letters in lower case.
    static std::string folded(std::string_view s);
    // Whether two strings have one folded form.
    static bool sameName(std::string_view a, std::string_view b);
    // The comparable form of a model of the (folded) maker: folded, without
    // the maker's name in front.
    static std::string foldedModel(std::string_view maker, std::string_view model);

private:
    struct Target {
        size_t entry;
        bool supported;
    };
    struct AliasTarget {
        std::string model;        // the entry's model the alias stands for
        std::string id;           // its ID, in the first spelling the entry gives
    };

    void addMaker(std::string_view make, std::string_view maker);
    // The ID makers (folded) a folded file make stands for: more than one
    // where the database files one make under several (Ricoh makes Pentax
    // bodies); null when the make is not known.
    const std::vector<std::string> *makersOf(const std::string &make) const;

    std::unordered_map<std::string, size_t> exactNames_;             // folded make, model, mode
    std::unordered_map<std::string, AliasTarget> exactAliases_;      // folded make, alias
    std::unordered_map<std::string, Target> names_;                  // maker, folded model, folded mode
    std::unordered_map<std::string, AliasTarget> aliases_;           // maker, folded alias
    std::unordered_map<std::string, std::vector<std::string>> makers_;   // folded make -> makers
};

}

#endif
