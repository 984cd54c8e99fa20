// The cases of the merge targets, decoded from a fuzz input, and the check
// of a run against the model.
//
// Input: a settings line, then the source, the line "%%%", the destination
// and, for the targets that want more, the line "%%%" and the rest. The
// settings line holds, separated by '|', the source's start and end
// marker, the destination's, the switches, a field of the target's own
// and, when they are there, the start and end marker of ref_lang.
// Switches: 't' turns insert_tab on, 'u' uuencode, '8' charset=utf-8, '1'
// to '6' charset= windows-1251, windows-1252, cp866, koi8-r, iso-8859-1 or
// iso-8859-5 (when '8' is not there), 'x' transcode=1, 'j' the journal
// off, 'k' makes it stale=keep; 'P', 'B', 'M', 'E', 'W', 'U' and 'A' name
// the checks printf, braces, markup, entities, whitespace, untranslated and
// all for check=, 'K' makes it check_action=keep; "rN" ("wN") names the Nth read
// (write) of a file, for the targets that make one fail. A text marker that
// comes out empty once it is made fit for the settings file is "<De>" or
// "</De>"; ref_lang is left out when either of its markers does.
#ifndef MERGE_CASE_H
#define MERGE_CASE_H

#include "merge_run.h"
#include "model.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct merge_case {
    model_settings st;
    std::string src, dst, more;
    int fail_read = 0, fail_write = 0; // 0: none named
    bool journal_off = false;
    std::string extra; // the settings line's sixth field
};

merge_case decode_case(const uint8_t *data, size_t size);

// Where two byte strings first differ, for a report.
std::string first_difference(const std::string &want, const std::string &got);

// Holds the run to the model's status, destination and log.
void expect_model(const merge_run &run, const model_outcome &want);

#endif
