// Explains an empty marker setting from what the settings store holds.
#include "settings/settings_help.h"

#include "console/console.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <cstring>
#include <string>

// The first key entry named key in the section part, or null.
static const cfg_param *find_key(const cfg_part *part, const char *key) {
    for (const cfg_param *p = part ? part->first_param : nullptr; p; p = p->next)
        if (p->key && std::strcmp(p->key, key) == 0) return p;
    return nullptr;
}

// The first section other than the current one that holds key, or null.
static const cfg_part *elsewhere(const char *key) {
    for (const cfg_part *s = first_part; s; s = s->next)
        if (s != cur_part && find_key(s, key)) return s;
    return nullptr;
}

// 1 when the settings file begins with the UTF-8 byte-order mark.
static int has_bom(int fd) {
    unsigned char b[3];
    return plat_read_at(fd, 0, b, 3) == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
}

// Says line, copied into *why when why is given: the last line said is
// the stop's reason.
static void tell(std::string *why, const std::string &line) {
    say("%s", line.c_str());
    if (why) *why = line;
}

// Where the keys are read from, for the message about a missing key.
static void say_missing(const char *path, const char *key, std::string *why) {
    if (cur_part && *cur_part->name)
        tell(why, format("%s is missing in %s (keys are read from the section the file ends in, "
                         "[%s])",
                         key, path, cur_part->name));
    else if (first_part && first_part->next)
        tell(why, format("%s is missing in %s (keys are read from the section the file ends in, "
                         "here the lines before any [section] header)",
                         key, path));
    else
        tell(why, format("%s is missing in %s", key, path));
}

int explain_missing_marker(const char *path, const char *key, uint32_t index, std::string *why) {
    int fd = plat_open_read(path);
    if (fd < 0)
        return stop_with(why,
                         format("cannot read the settings file %s: %s", path, plat_errtext(errno)));
    int bom = has_bom(fd);
    plat_close(fd);

    if (find_key(cur_part, key)) {
        tell(why, format("%s has no %s marker in %s (write %s=<start>,<end>)", key,
                         index ? "end" : "start", path, key));
    } else {
        say_missing(path, key, why);
        if (const cfg_part *s = elsewhere(key)) {
            if (*s->name)
                tell(why, format("%s stands under [%s]; put the keys under the file's last "
                                 "section header",
                                 key, s->name));
            else
                tell(why, format("%s stands before the first section header; put the keys "
                                 "under the file's last section header, or remove the headers",
                                 key));
        } else if (bom) {
            tell(why, format("%s begins with a UTF-8 byte-order mark, which becomes part of the "
                             "first line; save the file without it",
                             path));
        }
    }
    say_see_log();
    return 1;
}
