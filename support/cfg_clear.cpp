// The lifetime of the settings store's strings: the values that edits drop,
// and emptying the store, for tests that fill many stores in one process.
#include "cfg_store.h"

namespace {
// Kept reachable, so that they are owned rather than lost.
struct dropped {
    char *value;
    dropped *next;
};
dropped *dropped_values;
} // namespace

void cfg_drop(char *value) {
    dropped_values = new dropped{value, dropped_values};
}

void cfg_clear() {
    while (first_part) {
        cfg_part *p = first_part;
        first_part = p->next;
        while (p->first_param) {
            cfg_param *e = p->first_param;
            p->first_param = e->next;
            for (char *v : e->values) delete[] v;
            delete[] e->text;
            delete[] e->key;
            delete[] e->rest;
            delete e;
        }
        delete[] p->name;
        delete p;
    }
    last_part = cur_part = nullptr;
    while (dropped_values) {
        dropped *d = dropped_values;
        dropped_values = d->next;
        delete[] d->value;
        delete d;
    }
}
