// The help and the version, printed from the settings table and the places
// that locate_files tries.
#include "settings/help.h"

#include "platform.h"
#include "settings/locate.h"
#include "settings/settings.h"

#include <cstdio>
#include <cstring>
#include <string>

bool asks_help(int argc, char **argv) {
    if (argc != 2) return false;
    const char *a = argv[1];
    return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 ||
           std::strcmp(a, "--version") == 0;
}

// The directory part of path, with its last separator; "" for a bare name.
static std::string dir_of(const std::string &path) {
    for (size_t i = path.size(); i > 0; i--)
        if (plat_is_dir_sep(path[i - 1])) return path.substr(0, i);
    return "";
}

// Where the README stands for the executable self: beside it, as the
// Windows zip has it, or under share/doc/retextor beside its bin directory,
// as an installed tool has it; "" when neither holds one.
static std::string readme_of(const std::string &self) {
    const std::string dir = dir_of(self), sep(1, plat_path_sep());
    for (const std::string &p :
         {dir + "README.md", dir + ".." + sep + "share" + sep + "doc" + sep + "retextor" + sep +
                                 "README.md"})
        if (plat_is_file(p.c_str())) return p;
    return "";
}

// Prints text from column 14 on, broken at spaces so that no line passes
// column 79 where a word allows.
static void wrapped(const char *text) {
    const size_t width = 79 - 14;
    std::string line, word;
    for (const char *p = text;; p++) {
        if (*p && *p != ' ') {
            word += *p;
            continue;
        }
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            printf("%s\n%14s", line.c_str(), "");
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
        if (!*p) break;
    }
    printf("%s\n", line.c_str());
}

int print_help(const char *arg, const char *self) {
    if (std::strcmp(arg, "--version") == 0) {
        printf("retextor %s\n", RETEXTOR_VERSION);
        return 0;
    }
    printf("Usage: retextor infile.xml outfile.xml\n"
           "Carries the text of one language from infile.xml into outfile.xml, in place:\n"
           "every entry of outfile.xml whose <Tag> stands in infile.xml gets its text.\n"
           "\nSettings, one key=value a line in the settings file:\n");
    const char *help;
    for (size_t i = 0; const char *key = setting_key(i, &help); i++)
        printf("  %-11s ", key), wrapped(help);

    const located where =
        locate_files(self, {plat_getenv("RETEXTOR_INI"), plat_getenv("RETEXTOR_LOG")});
    printf("\nFiles:\n"
           "  settings    RETEXTOR_INI when it is set, else %s when it\n"
           "              exists, else %s\n"
           "              (now: %s)\n"
           "  log         RETEXTOR_LOG when it is set, else beside the settings file,\n"
           "              named after it (now: %s)\n",
           where.beside.c_str(), where.here.c_str(), where.settings.c_str(), where.log.c_str());
    printf("\nExit status:\n"
           "  0  the run completed (and after this help or the usage)\n"
           "  1  the run stopped: the last line on standard error says why\n"
           "  2  the run completed and found what fail_on names\n");
    const std::string readme = readme_of(self);
    printf("\nMore: the manual page (man retextor) and the README (%s).\n",
           readme.empty() ? "README.md, in the sources and with the installed documentation"
                          : readme.c_str());
    return 0;
}
