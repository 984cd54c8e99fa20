// Where the tool finds its settings file and writes its log.
//
// The names come from the executable's own: its three-letter extension
// replaced ("retextor.exe" gives "retextor.ini" and "retextor.log"), or the
// extension appended when the name has none. The pair beside the executable
// comes first, so a tool kept with its settings behaves the same wherever it
// is started; when no settings file stands there, the pair of the same
// names in the current directory is used, as for a tool installed on PATH.
#ifndef LOCATE_H
#define LOCATE_H

#include <string>

// Settings or log path for the executable path self: the file name's
// three-letter extension replaced by ext ("retextor.exe" gives
// "retextor.ini"), or ".ext" appended when the name has none. The directory part never changes. The
// result is newly allocated and never freed.
char *derive_name(const char *self, const char *ext);

// The places tried for the settings file, and the pair chosen.
struct located {
    std::string beside;   // settings file beside the executable
    std::string here;     // settings file of the same name in the current directory
    bool found;           // one of the two exists
    std::string settings; // the settings file to read
    std::string log;      // the log to write
};

// The settings file and the log for the executable path self: the pair
// beside it when its settings file exists, else the pair in the current
// directory (also when neither settings file exists). Returns them with
// both places tried and whether a settings file was found. Cannot fail; when the current directory cannot
// be told, its names are taken relative to it.
located locate_files(const char *self);

// True when the paths a and b are written alike, counting every directory
// separator of the system as the same (so "d/x.ini" and "d\\x.ini" are alike
// where both separate). Paths that name one file in other ways differ.
bool same_path(const std::string &a, const std::string &b);

#endif
