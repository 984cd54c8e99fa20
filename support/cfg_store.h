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

#endif
