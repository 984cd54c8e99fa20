// Internals of the settings store shared by its reading and writing sides.
// Not part of the library's public interface.
#ifndef CFG_STORE_H
#define CFG_STORE_H

#include "micro.h"

// Creates the root section as the only and current section when the store
// has none; otherwise changes nothing.
void cfg_make_root();

// Links a new section without entries behind last_part (the store must
// hold the root section) and returns it. The section keeps name, which must
// be a copy that belongs to the store from then on.
cfg_part *cfg_add_part(char *name);

// Appends e to the current section's entries.
void cfg_append(cfg_param *e);

// Takes over a value that an edit took out of its entry's slots. It is not
// freed, so that a caller that looked it up may go on using it, and it
// stays the store's own until cfg_clear. Cannot fail.
void cfg_drop(char *value);

// Frees every section, entry and string of the store, the dropped values
// included, and leaves it empty, as at program start; every string the
// store handed out dies with it. For tests that fill many stores in one
// process: the library never calls it. Cannot fail.
void cfg_clear();

#endif
