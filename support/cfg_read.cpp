// The settings store and its reading side: loading a file, selecting a
// section and looking values up.
#include "cfg_store.h"
#include "platform.h"

#include <cerrno>
#include <cstring>
#include <vector>

cfg_part *first_part, *last_part, *cur_part;
const char empty[] = "";

namespace {

const char *skip_space(const char *s) {
    while (xisspace(static_cast<unsigned char>(*s))) s++;
    return s;
}

// A copy of the n bytes at s, trimmed as values, keys and names are: leading
// whitespace skipped, trailing CR, LF, TAB and space removed.
char *trimmed_copy(const char *s, size_t n) {
    char *p = new char[n + 1];
    std::memcpy(p, s, n);
    p[n] = '\0';
    uneol(p);
    const char *start = skip_space(p);
    if (start != p) std::memmove(p, start, std::strlen(start) + 1);
    return p;
}

cfg_part *find_part(const char *name) {
    for (cfg_part *p = first_part; p; p = p->next)
        if (std::strcmp(p->name, name) == 0) return p;
    return nullptr;
}

// Reads one line, or one piece of a long line, into the store. Returns the
// entry it appended, or null.
cfg_param *read_line(char *line) {
    uneol(line);
    if (!*line) return nullptr;
    const char *rest = skip_space(line);
    if (!*rest || *rest == '#') {
        cfg_param *e = new cfg_param();
        e->text = xstrcpy(rest);
        cfg_append(e);
        return e;
    }
    if (*rest == '[') {
        const char *name = rest + 1;
        const char *close = std::strchr(name, ']');
        char *trimmed = trimmed_copy(name, close ? size_t(close - name) : std::strlen(name));
        cfg_part *p = find_part(trimmed);
        if (p)
            delete[] trimmed;
        else
            p = cfg_add_part(trimmed);
        cur_part = p;
        return nullptr;
    }
    const char *eq = std::strchr(rest, '=');
    if (!eq) return nullptr;
    char *key = trimmed_copy(rest, size_t(eq - rest));
    if (!*key) {
        delete[] key;
        return nullptr;
    }
    cfg_param *e = new cfg_param();
    e->key = key;
    const char *v = eq + 1;
    for (;;) {
        const char *comma = std::strchr(v, ',');
        size_t n = comma ? size_t(comma - v) : std::strlen(v);
        e->values[e->count++] = trimmed_copy(v, n);
        if (!comma) break;
        if (e->count == 8) {
            e->rest = trimmed_copy(comma + 1, std::strlen(comma + 1));
            break;
        }
        v = comma + 1;
    }
    cfg_append(e);
    return e;
}

// Reads up to size - 1 bytes of f into buf, as fgets does: up to and with
// the next line end, NUL-terminated. Returns the count read, 0 at the end.
size_t read_piece(FILE *f, char *buf, size_t size) {
    size_t n = 0;
    while (n + 1 < size) {
        int c = getc(f);
        if (c == EOF) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n;
}

} // namespace

void cfg_make_root() {
    if (first_part) return;
    first_part = last_part = cur_part = new cfg_part();
    first_part->name = xstrcpy("");
}

cfg_part *cfg_add_part(char *name) {
    cfg_part *p = new cfg_part();
    p->name = name;
    last_part->next = p;
    last_part = p;
    return p;
}

void cfg_append(cfg_param *e) {
    if (cur_part->last_param)
        cur_part->last_param->next = e;
    else
        cur_part->first_param = e;
    cur_part->last_param = e;
}

void cfg_load(const char *path) {
    if (cfg_load_quiet(path) != 0) wrlog("cfg_load: unable to open %s\n", path);
}

int cfg_load_quiet(const char *path) {
    FILE *f = plat_fopen(path, "r");
    if (!f) {
        int err = errno;
        cfg_make_root();
        cur_part = first_part;
        errno = err;
        return -1;
    }
    cfg_load_stream(f, path);
    fclose(f);
    return 0;
}

void cfg_load_stream(FILE *f, const char *path) {
    cfg_make_root();
    cur_part = first_part;
    if (!f) {
        wrlog("cfg_load: unable to open %s\n", path);
        return;
    }
    // Lines longer than the line buffer arrive in pieces, each read as a
    // line of its own; the entries of a line learn its length at its end.
    char line[256];
    std::vector<cfg_param *> made;
    int32_t number = 0, piece = 0;
    int64_t length = 0;
    char last = 0, before_last = 0;
    auto line_done = [&]() {
        int64_t kept = length - (last == '\n') - (last == '\n' && before_last == '\r');
        for (cfg_param *e : made) e->cut = kept > int64_t(sizeof line - 1) ? kept : 0;
        made.clear();
        piece = 0;
        length = 0;
        last = before_last = 0;
    };
    while (size_t n = read_piece(f, line, sizeof line)) {
        if (piece == 0) number++;
        before_last = n > 1 ? line[n - 2] : last;
        last = line[n - 1];
        length += int64_t(n);
        bool ends = last == '\n';
        if (cfg_param *e = read_line(line)) {
            e->line = number;
            e->piece = piece;
            made.push_back(e);
        }
        piece++;
        if (ends) line_done();
    }
    line_done();
}

const char *cfg_get_param(const char *name, uint32_t index) {
    if (index > 7) {
        wrlog("cfg_get_param: invalid index %d\n", static_cast<int>(index));
        return empty;
    }
    if (!cur_part) return empty;
    for (cfg_param *e = cur_part->first_param; e; e = e->next)
        if (e->key && std::strcmp(e->key, name) == 0)
            return e->values[index] ? e->values[index] : empty;
    return empty;
}

int cfg_set_part(const char *name) {
    cfg_part *p = find_part(name);
    if (!p) return 0;
    cur_part = p;
    return 1;
}
