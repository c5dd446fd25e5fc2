// Cameras whose raw files are in a format no decoder of ours reads yet, with
// the format family each writes; the camera database does not say which
// format a body writes. They stay off the supported list, and checks that
// walk the database list them as unread instead of comparing them.
#ifndef KALDRIS_UNREADBODIES_H
#define KALDRIS_UNREADBODIES_H

#include <span>
#include <string_view>

namespace kaldris {

struct CameraEntry;

class UnreadBodies {
public:
    struct Body {
        const char *make;     // as the database's ID names it
        const char *model;
        int family;           // the error code its files are refused with
        const char *format;
    };

    static std::span<const Body> all();

    // The body as the database's ID names it (any case); null when its files are read.
    static const Body *find(std::string_view idMake, std::string_view idModel);

    // An entry that describes data no decoder of ours reads: an unread
    // body's, or a mode of headerless sensor dumps (firmware add-ons write
    // them; only the file's size tells the camera).
    static bool unread(const CameraEntry &e);
};

}

#endif
