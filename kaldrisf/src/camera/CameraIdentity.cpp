/*
 * Builds and queries the lookup tables behind `CameraIdentity`. `add` indexes each entry under an
 * exact key (folded make, trimmed model and mode) and a normalised key (ID maker, folded model
 * without the maker in front, folded mode), plus its aliases both ways. It also records which ID
 * makers each file make stands for. `find` tries the exact tables first, then the normalised ones
 * for each maker `makersOf` returns. Key parts are joined with NUL, which `bare` cuts inputs at,
 * so parts cannot run together.
 */
#include "camera/CameraIdentity.h"

#include "camera/CameraDatabase.h"

#include <algorithm>
#include <utility>

namespace kaldris {

namespace {

// Makes that files carry and no entry of the database does, as folded
// names; a make is also tried by its first word ("asahi optical co.,ltd").
constexpr std::pair<const char *, const char *> corporateNames[] = {
    {"asahi", "pentax"},   // Pentax's name until 2002
    {"fuji photo film co., ltd.", "fujifilm"},
    {"konica minolta photo imaging, inc.", "minolta"},
};

// Only A–Z change, so UTF-8 bytes above 127 pass through untouched.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Cut at the first NUL, without surrounding blanks.
std::string_view bare(std::string_view s)
{
    // "EOS R5\0junk " becomes "EOS R5".
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string key(std::string_view a, std::string_view b)
{
    std::string k;
    k.reserve(a.size() + b.size() + 1);
    k.append(a).append(1, '\0').append(b);
    return k;
}

std::string key(std::string_view a, std::string_view b, std::string_view c)
{
    std::string k = key(a, b);
    k.append(1, '\0').append(c);
    return k;
}

}

std::string CameraIdentity::folded(std::string_view s)
{
    std::string out(bare(s));
    for (char &c : out)
        c = lowerAscii(c);
    return out;
}

bool CameraIdentity::sameName(std::string_view a, std::string_view b)
{
    a = bare(a);
    b = bare(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

std::string CameraIdentity::foldedModel(std::string_view maker, std::string_view model)
{
    std::string m = folded(model);
    // Maker "pentax" turns "PENTAX K-5" into "k-5". "PENTAXK5" keeps its prefix because no blank
    // follows it, and "PENTAX" alone is kept because nothing would remain.
    if (!maker.empty() && m.size() > maker.size() + 1 && m.compare(0, maker.size(), maker) == 0
        && isBlank(m[maker.size()]))
        m = std::string(bare(std::string_view(m).substr(maker.size())));
    return m;
}

CameraIdentity::CameraIdentity()
{
    // Corporate names are registered before any entry, so entries' makers are appended after them.
    for (const auto &[name, maker] : corporateNames)
        addMaker(name, maker);
}

void CameraIdentity::reserve(size_t entries)
{
    exactNames_.reserve(entries);
    // Two name keys per entry: its model and its ID model.
    names_.reserve(2 * entries);
    // About one alias in five entries; each is indexed by its text and its ID.
    exactAliases_.reserve(entries / 4);
    aliases_.reserve(entries / 2);
}

void CameraIdentity::addMaker(std::string_view make, std::string_view maker)
{
    // `operator[]` creates the list on first use; the list keeps the order makers were first seen,
    // and `find` tries them in that order.
    std::vector<std::string> &list = makers_[std::string(make)];
    if (std::find(list.begin(), list.end(), maker) == list.end())
        list.emplace_back(maker);
}

bool CameraIdentity::add(const CameraEntry &e, size_t index)
{
    const std::string make = folded(e.make), maker = folded(e.idMake);
    // The exact key folds only the make; model and mode are just trimmed, so they must match as
    // written.
    if (!exactNames_.emplace(key(make, bare(e.model), bare(e.mode)), index).second)
        return false;
    addMaker(make, maker);
    // An ID make maps to itself, so files that write the canonical make resolve too.
    addMaker(maker, maker);

    // IDs that differ only in case name one camera: its first spelling stands for all.
    std::vector<const std::string *> spellings{&e.idModel};
    // Returns a reference into `e` (its ID model or an alias ID); `AliasTarget` copies it before
    // `e` is left.
    auto spelling = [&](const std::string &id) -> const std::string & {
        const std::string f = folded(id);
        for (const std::string *s : spellings)
            if (folded(*s) == f)
                return *s;
        spellings.push_back(&id);
        return id;
    };
    for (const auto &[text, id] : e.aliases) {
        const AliasTarget target{e.model, spelling(id)};
        // `emplace` never overwrites, so the first alias under a key keeps it.
        exactAliases_.emplace(key(make, bare(text)), target);
        aliases_.emplace(key(maker, foldedModel(maker, text)), target);
        aliases_.emplace(key(maker, foldedModel(maker, id)), target);
    }

    const std::string mode = folded(e.mode);
    for (const std::string &name : {foldedModel(maker, e.model), foldedModel(maker, e.idModel)}) {
        auto [it, fresh] = names_.emplace(key(maker, name, mode), Target{index, e.isSupported()});
        // A body filed under two makes: an entry we may use beats one marked unsupported.
        if (!fresh && !it->second.supported && e.isSupported())
            it->second = Target{index, true};
    }
    return true;
}

const std::vector<std::string> *CameraIdentity::makersOf(const std::string &make) const
{
    auto it = makers_.find(make);
    // An unknown make is retried by its first word: "nikon corp." as "nikon".
    if (it == makers_.end() && make.find(' ') != std::string::npos)
        it = makers_.find(make.substr(0, make.find(' ')));
    return it == makers_.end() ? nullptr : &it->second;
}

std::optional<CameraIdentity::Match> CameraIdentity::find(std::string_view make, std::string_view model,
                                                          std::string_view mode) const
{
    const std::string fileMake = folded(make);
    if (auto it = exactNames_.find(key(fileMake, bare(model), bare(mode))); it != exactNames_.end())
        return Match{it->second, nullptr};
    if (auto a = exactAliases_.find(key(fileMake, bare(model))); a != exactAliases_.end())
        if (auto it = exactNames_.find(key(fileMake, bare(a->second.model), bare(mode))); it != exactNames_.end())
            return Match{it->second, &a->second.id};

    const std::vector<std::string> *makers = makersOf(fileMake);
    if (!makers)
        return std::nullopt;
    const std::string fileMode = folded(mode);
    // Makers are tried in registration order; the first hit under any maker is returned.
    for (const std::string &maker : *makers) {
        const std::string name = foldedModel(maker, model);
        if (auto it = names_.find(key(maker, name, fileMode)); it != names_.end())
            return Match{it->second.entry, nullptr};
        if (auto a = aliases_.find(key(maker, name)); a != aliases_.end())
            if (auto it = names_.find(key(maker, foldedModel(maker, a->second.model), fileMode)); it != names_.end())
                return Match{it->second.entry, &a->second.id};
    }
    return std::nullopt;
}

}
