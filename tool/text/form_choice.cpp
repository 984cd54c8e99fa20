// Choosing the copied texts' form from the files' encodings and the
// settings.
#include "text/form_choice.h"

#include "console/console.h"
#include "micro.h"
#include "platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace {
// Logs line and stops the run with it as the reason, kept in *why.
// Returns 1.
int refuse(const std::string &line, std::string *why) {
    wrlog("%s\n", line.c_str());
    return stop_with(why, line);
}

// What the first bytes of the open file f tell of its encoding, into *e.
// Returns 0, or 1 after the stop for a failed read.
int encoding_of(const open_file &f, file_encoding *e, std::string *why) {
    char head[1024];
    int64_t n = plat_read_at(f.fd, 0, head, sizeof head);
    if (n < 0) return refuse(io_failed(false, f.name, 0, errno) + "; nothing changed", why);
    *e = detect_encoding(head, static_cast<size_t>(n));
    return 0;
}

// A file's encoding as messages name it.
std::string named(const file_encoding &e) {
    if (e.by_default) return "utf-8 (it declares no encoding)";
    return e.set ? e.set->name : e.name.empty() ? "of an encoding that cannot be read" : e.name;
}

// True when the files' encodings src and dst differ: their sets, or their
// names where the tool knows neither.
bool differ(const file_encoding &src, const file_encoding &dst) {
    if (src.set || dst.set) return src.set != dst.set;
    return src.name.size() != dst.name.size() ||
           !std::equal(src.name.begin(), src.name.end(), dst.name.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Both files' encodings into *c, which must be of single bytes. Returns
// 0, or 1 after the stop.
int read_encodings(const open_file &src, const open_file &dst, form_choice *c, std::string *why) {
    file_encoding s, d;
    if (encoding_of(src, &s, why) != 0 || encoding_of(dst, &d, why) != 0) return 1;
    c->src = s;
    c->dst = d;
    for (const open_file *f : {&src, &dst})
        if ((f == &src ? s : d).utf16) {
            wrlog("%s is UTF-16; the tool reads files whose markers are single bytes (UTF-8 or a "
                  "code page); nothing changed\n",
                  f->name);
            return stop_with(why, format("%s is UTF-16; the tool reads files whose markers are "
                                         "single bytes (UTF-8 or a code page): convert it first; "
                                         "nothing changed",
                                         f->name));
        }
    c->differ = differ(s, d);
    return 0;
}

// The set that charset names, into *set: null for "bytes", the
// destination's (dst, named name) for "auto". Returns 0, or 1 after the
// stop for a name the tool does not know.
int set_of(const char *charset, const file_encoding &dst, const char *name,
           const struct charset **set, std::string *why) {
    const std::string wanted = charset;
    *set = nullptr;
    if (wanted == "auto") {
        *set = dst.set;
        if (!*set)
            wrlog("charset=auto: %s declares no encoding the tool knows; texts are bytes\n", name);
        else if (dst.by_default)
            wrlog("charset=auto: %s declares no encoding: texts are utf-8, as XML has it\n", name);
    } else if (wanted != "bytes") {
        *set = find_charset(wanted);
        if (!*set)
            return refuse(format("charset=%s is not a character set the tool knows (it knows "
                                 "bytes, auto, %s); nothing changed",
                                 charset, charset_names),
                          why);
    }
    return 0;
}
} // namespace

int choose_form(const open_file &src, const open_file &dst, const char *charset, bool transcode,
                bool references, form_choice *c, std::string *why) {
    if (read_encodings(src, dst, c, why) != 0) return 1;
    const struct charset *set;
    if (set_of(charset, c->dst, dst.name, &set, why) != 0) return 1;
    c->name = set ? set->name : "bytes";
    const struct charset *from = c->src.set ? c->src.set : set, *to = c->dst.set ? c->dst.set : set;
    if (transcode) {
        if (!from || !to)
            return refuse(format("transcode=1 needs the encodings of both files: %s declares "
                                 "none the tool knows; set charset; nothing changed",
                                 from ? dst.name : src.name),
                          why);
        // A conversion into the same set checks that the texts are of it.
        c->form = references ? character_reference_form(*from) : transcoding_form(*from, *to);
        c->name = from->name;
        return 0;
    }
    if (set) c->form = references ? character_reference_form(*set) : transcoding_form(*set, *set);
    if (c->differ) {
        std::string line = format("%s is %s, %s is %s: texts are %s", src.name,
                                  named(c->src).c_str(), dst.name, named(c->dst).c_str(),
                                  set ? "read as the charset setting says" : "copied as bytes");
        wrlog("%s\n", line.c_str());
        say("%s", line.c_str());
        c->told_differ = true;
    }
    return 0;
}
