// Finds the settings file and the log: those the environment names, else
// beside the executable, else in the current directory.
#include "settings/locate.h"

#include "micro.h"
#include "platform.h"

static std::string derived(const char *self, const char *ext) {
    std::string name(self);
    size_t base = 0;
    // Counts down to 1 and reads i - 1, as an unsigned index cannot go below 0. Without a
    // separator base stays 0 and the whole path is the file name.
    for (size_t i = name.size(); i > 0; i--)
        if (plat_is_dir_sep(name[i - 1])) {
            base = i;
            break;
        }
    size_t n = name.size();
    // "d/retextor.exe" has 14 characters and its dot at 10, so the last three are replaced;
    // "tool.sh" has no dot there and becomes "tool.sh.ini". Measuring from base keeps a
    // directory's dot out of it: "x.b/c" would otherwise turn into "x.ini".
    if (n - base >= 4 && name[n - 4] == '.')
        name.replace(n - 3, 3, ext);
    else
        name.append(".").append(ext);
    return name;
}

char *derive_name(const char *self, const char *ext) {
    return xstrcpy(derived(self, ext).c_str());
}

// The file name of path, without its directory.
static const char *base_name(const char *path) {
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (plat_is_dir_sep(*p)) base = p + 1;
    return base;
}

// path's file name in the current directory.
static std::string in_current_dir(const std::string &path) {
    std::string dir = plat_current_dir();
    // An empty directory gets no separator, since that would turn the relative name into one at
    // the root.
    if (!dir.empty() && !plat_is_dir_sep(dir.back())) dir += plat_path_sep();
    return dir + base_name(path.c_str());
}

bool same_path(const std::string &a, const std::string &b) {
    // Equal lengths also keep the index within b below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i] && !(plat_is_dir_sep(a[i]) && plat_is_dir_sep(b[i]))) return false;
    return true;
}

located locate_files(const char *self, const named_files &named) {
    located where;
    where.beside = derived(self, "ini");
    where.here = in_current_dir(where.beside);
    // The log here takes the named file's name, not the executable's: conf/a.ini gives conf/a.log.
    if (!named.settings.empty()) {
        where.named = true;
        where.found = plat_is_file(named.settings.c_str()) != 0;
        where.settings = named.settings;
        where.log = derived(named.settings.c_str(), "log");
    } else if (plat_is_file(where.beside.c_str())) {
        where.found = true;
        where.settings = where.beside;
        where.log = derived(self, "log");
    } else {
        where.found = plat_is_file(where.here.c_str()) != 0;
        where.settings = where.here;
        where.log = in_current_dir(derived(self, "log"));
    }
    // Comes last so that it overrides the log of whichever branch ran, leaving the settings file
    // as chosen.
    if (!named.log.empty()) where.log = named.log;
    return where;
}
