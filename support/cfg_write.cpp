// The settings store's editing and writing side: creating sections, setting
// values and writing the store back as a settings file.
#include "cfg_store.h"
#include "platform.h"

#include <cstring>

int32_t cfg_create_part(const char *name) {
    cfg_make_root();
    if (cfg_set_part(name)) return 0;
    cur_part = cfg_add_part(xstrcpy(name));
    return 1;
}

void cfg_set_param(const char *name, const char *value, int32_t index) {
    if (index < 0 || index > 7) {
        wrlog("cfg_set_param: invalid index %d\n", index);
        return;
    }
    cfg_make_root();
    cfg_param *e = cur_part->first_param;
    while (e && !(e->key && std::strcmp(e->key, name) == 0)) e = e->next;
    if (!e) {
        e = new cfg_param();
        e->key = xstrcpy(name);
        e->values[index] = xstrcpy(value);
        e->count = index + 1;
        cfg_append(e);
        wrlog("cfg_set_param: '%s'='%s' added\n", name, value);
        return;
    }
    // Values behind index drop out of the entry but stay in their slots:
    // strings handed out by cfg_get_param remain valid. Those that an
    // extension past count overwrites go to the store's dropped values.
    if (index < e->count) {
        delete[] e->values[index];
    } else {
        for (int32_t i = e->count; i < index; i++) {
            if (e->values[i]) cfg_drop(e->values[i]);
            e->values[i] = nullptr;
        }
        if (e->values[index]) cfg_drop(e->values[index]);
    }
    e->values[index] = xstrcpy(value);
    e->count = index + 1;
}

void cfg_save(const char *path) {
    FILE *f = plat_fopen(path, "w");
    if (!f) {
        wrlog("Unable to open(create) %s\n", path);
        return;
    }
    for (cfg_part *p = first_part; p; p = p->next) {
        if (*p->name) {
            fputc('[', f);
            fputs(p->name, f);
            fputs("]\n", f);
        }
        for (cfg_param *e = p->first_param; e; e = e->next) {
            if (e->text) {
                fputs(e->text, f);
            } else {
                fputs(e->key, f);
                fputc('=', f);
                for (int32_t i = 0; i < e->count; i++) {
                    if (i > 0) fputc(',', f);
                    if (e->values[i]) fputs(e->values[i], f);
                }
            }
            fputc('\n', f);
        }
    }
    // A failed write would leave the file short: say so rather than keep
    // quiet.
    bool failed = ferror(f) != 0;
    if (fclose(f) != 0) failed = true;
    if (failed) wrlog("cfg_save: unable to write %s\n", path);
    cur_part = first_part;
}
