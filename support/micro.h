// micro: the support library of retextor.
//
// Strings are NUL-terminated byte strings; no character set is assumed.
// Routines report failures through the run log (wrlog) and never throw.
// The library keeps process-wide state (the open log, the settings store)
// and is meant for single-threaded programs.
#ifndef MICRO_H
#define MICRO_H

// One header per concern; this one gives them all. The parts that the
// tool does not call (support/extra/) have their own header, micro_extra.h.
#include "micro_str.h"
#include "micro_log.h"
#include "micro_cfg.h"

#endif
