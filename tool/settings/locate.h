// Where the tool finds its settings file and writes its log.
//
// The names come from the executable's own: its three-letter extension
// replaced ("retextor.exe" gives "retextor.ini" and "retextor.log"), or the
// extension appended when the name has none. The pair beside the executable
// comes first, so a tool kept with its settings behaves the same wherever it
// is started; when no settings file stands there, the pair of the same
// names in the current directory is used, as for a tool installed on PATH.
// Ahead of both come the files that the environment names for one run:
// RETEXTOR_INI the settings file, RETEXTOR_LOG the log.
#ifndef LOCATE_H
#define LOCATE_H

#include <string>

// Settings or log path for the executable path self: the file name's
// three-letter extension replaced by ext ("retextor.exe" gives
// "retextor.ini"), or ".ext" appended when the name has none. The directory part never changes. The
// result is newly allocated and never freed.
char *derive_name(const char *self, const char *ext);

// The files that the environment names for one run, "" for none: the
// settings file (RETEXTOR_INI) and the log (RETEXTOR_LOG), each a path
// relative to the current directory or absolute.
struct named_files {
    std::string settings;
    std::string log;
};

// The places tried for the settings file, and the pair chosen.
struct located {
    std::string beside;   // settings file beside the executable
    std::string here;     // settings file of the same name in the current directory
    bool named = false;   // the settings file is the one the environment names
    bool found = false;   // the settings file chosen exists
    std::string settings; // the settings file to read
    std::string log;      // the log to write
};

// The settings file and the log for the executable path self. The
// settings file: the one that named gives, whether it exists or not (a
// named file that is missing is not replaced by another); else the one
// beside self when it exists; else the one in the current directory (also
// when neither exists). The log: the one that named gives; else the log
// beside the settings file named; else the log that goes with the pair
// chosen. Returns them with the places tried and whether the settings file
// chosen exists. Cannot fail; when the current directory cannot be told,
// its names are taken relative to it.
located locate_files(const char *self, const named_files &named = named_files());

// True when the paths a and b are written alike, counting every directory
// separator of the system as the same (so "d/x.ini" and "d\\x.ini" are alike
// where both separate). Paths that name one file in other ways differ.
bool same_path(const std::string &a, const std::string &b);

#endif
