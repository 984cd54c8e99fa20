// micro's extra parts: routines of the support library that the tool does
// not call (string splitting, character-set tables, dates, file helpers),
// kept in a library of their own, micro_extra, so that what the tool is
// built from stays apart from them.
#ifndef MICRO_EXTRA_H
#define MICRO_EXTRA_H

#include "micro.h"
#include "micro_strutil.h"
#include "micro_cyr.h"
#include "micro_dates.h"
#include "micro_files.h"

#endif
