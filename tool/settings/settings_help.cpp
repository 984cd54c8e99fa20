// Explains an empty marker setting from what the settings store holds.
#include "settings/settings_help.h"

#include "console/console.h"
#include "micro.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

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

// Where the keys are read from, for the message about a missing key.
static void say_missing(const char *path, const char *key) {
    if (cur_part && *cur_part->name)
        say("%s is missing in %s (keys are read from the section the file ends in, [%s])", key, path,
            cur_part->name);
    else if (first_part && first_part->next)
        say("%s is missing in %s (keys are read from the section the file ends in, here the "
            "lines before any [section] header)",
            key, path);
    else
        say("%s is missing in %s", key, path);
}

int explain_missing_marker(const char *path, const char *key, uint32_t index) {
    int fd = plat_open_read(path);
    if (fd < 0) return stop("cannot read the settings file %s: %s", path, plat_errtext(errno));
    int bom = has_bom(fd);
    plat_close(fd);

    if (find_key(cur_part, key)) {
        say("%s has no %s marker in %s (write %s=<start>,<end>)", key, index ? "end" : "start", path,
            key);
    } else {
        say_missing(path, key);
        if (const cfg_part *s = elsewhere(key)) {
            if (*s->name)
                say("%s stands under [%s]; put the keys under the file's last section header", key,
                    s->name);
            else
                say("%s stands before the first section header; put the keys under the file's "
                    "last section header, or remove the headers",
                    key);
        } else if (bom) {
            say("%s begins with a UTF-8 byte-order mark, which becomes part of the first line; "
                "save the file without it",
                path);
        }
    }
    say_see_log();
    return 1;
}
