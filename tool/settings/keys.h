// The settings table: a row for each key that the tool reads, which the
// reading of the settings (settings.cpp), the help and the report go by.
// A new setting is a row of keys.cpp.
#ifndef SETTINGS_KEYS_H
#define SETTINGS_KEYS_H

#include "settings/settings.h"

#include <cstddef>
#include <cstdint>

// One key: its line in the help, its kind, where its value goes in
// run_settings, the words it takes and its place in the report's settings
// object.
//   design: read by the driver in its own order (the markers and the
//     design's numbers); first line wins, as the design has it, and the
//     report tells them as they stand.
//   flag: a switch, on or off, that fails closed.
//   number: a whole number, atoi's value when it is none.
//   text: one word or name; file: a text that names a file.
//   words: up to 8 words, one a value, the empty ones left out.
//   markers: a start and an end marker, both or neither.
struct key_row {
    enum kind_type { design, flag, number, text, file, words, markers };
    const char *name;
    const char *help; // what the key does, in one line
    kind_type kind;
    // Its place in the report's settings object, from 0: the report keeps
    // an order of its own, and a new key takes the next place.
    uint8_t report_at;
    int32_t run_settings::*number_field = nullptr;          // flag, number, design
    const char *run_settings::*text_field = nullptr;        // text, file
    const char *(run_settings::*words_field)[8] = nullptr;  // words
    const char *(run_settings::*marker_field)[2] = nullptr; // markers, design
    // The i-th word that the value of a text, or each value of a list of
    // words, may be, null past the last (called for no i past it); null
    // for a key that takes any value.
    const char *(*word)(size_t i) = nullptr;
};

// The table, and the number of its rows.
extern const key_row keys[];
extern const size_t key_count;

// The row of the key name, or null when the tool reads no such key.
const key_row *find_row(const char *name);

#endif
