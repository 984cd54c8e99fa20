// Why the settings give the tool no markers, told so that a user can mend
// the file.
#ifndef SETTINGS_HELP_H
#define SETTINGS_HELP_H

#include <cstdint>
#include <string>

// Says on standard error why the marker setting key (value index: 0 the
// start marker, 1 the end marker) is empty in the loaded settings file path:
// the file cannot be read, the key is missing from the section the file
// ends in (and where it stands instead, or that a byte-order mark hides
// it), or the value is empty. Then says where the log is. Returns 1, the
// exit status, with the last line said, the stop's reason, in *why when
// why is given. Reads the store and the file's first bytes; cannot fail.
int explain_missing_marker(const char *path, const char *key, uint32_t index,
                           std::string *why = nullptr);

#endif
