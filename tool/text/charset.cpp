// Finding a character set by its name, and a file's by its first bytes.
#include "text/charset.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {
const charset utf8 = {"utf-8", nullptr};

// Names that stand for the same set.
struct alias {
    const char *name, *set;
};
const alias aliases[] = {
    {"utf8", "utf-8"},          {"cp1251", "windows-1251"}, {"cp1252", "windows-1252"},
    {"ibm866", "cp866"},        {"866", "cp866"},           {"koi8r", "koi8-r"},
    {"latin1", "iso-8859-1"},   {"latin-1", "iso-8859-1"},  {"iso8859-1", "iso-8859-1"},
    {"iso8859-5", "iso-8859-5"}, {"cyrillic", "iso-8859-5"},
};

std::string lower(const std::string &s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

// Made once from the tables, which are constant before any code runs;
// read it only once main has started.
static const std::string names_of_sets = [] {
    std::string names = utf8.name;
    for (int i = 0; i < codepage_count; i++) names += std::string(", ") + codepages[i].name;
    return names;
}();
const char *const charset_names = names_of_sets.c_str();

const charset *find_charset(const std::string &given) {
    std::string name = lower(given);
    for (const alias &a : aliases)
        if (name == a.name) name = a.set;
    if (name == utf8.name) return &utf8;
    // One set for each code page, made once.
    static const std::vector<charset> pages = [] {
        std::vector<charset> v;
        for (int i = 0; i < codepage_count; i++) v.push_back({codepages[i].name, &codepages[i]});
        return v;
    }();
    for (const charset &c : pages)
        if (name == c.name) return &c;
    return nullptr;
}

file_encoding detect_encoding(const char *head, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(head);
    file_encoding e;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        e.name = "UTF-16";
        e.utf16 = true;
        return e;
    }
    size_t at = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        e.name = "UTF-8";
        e.set = find_charset("utf-8");
        at = 3;
    }
    // A file of two-byte units without a mark: "<?" as "<\0?\0" or "\0<\0?".
    if (!e.set && n >= 4 &&
        ((p[0] == '<' && p[1] == 0 && p[2] == '?' && p[3] == 0) ||
         (p[0] == 0 && p[1] == '<' && p[2] == 0 && p[3] == '?'))) {
        e.name = "UTF-16";
        e.utf16 = true;
        return e;
    }
    // Without a mark, a file that declares no encoding is UTF-8.
    const bool marked = e.set != nullptr;
    if (!marked) e.name = "UTF-8", e.set = find_charset("utf-8"), e.by_default = true;
    std::string text(head + at, n - at);
    if (text.compare(0, 5, "<?xml") != 0) return e;
    size_t close = text.find("?>");
    std::string decl = text.substr(0, close);
    std::string low = lower(decl);
    size_t k = low.find("encoding");
    if (k == std::string::npos) return e;
    // An encoding that cannot be read leaves the file's unknown.
    if (!marked) e.name.clear(), e.set = nullptr, e.by_default = false;
    k = low.find_first_of("\"'", k);
    if (k == std::string::npos) return e;
    size_t end = low.find(decl[k], k + 1);
    if (end == std::string::npos) return e;
    std::string declared = decl.substr(k + 1, end - k - 1);
    if (!marked || find_charset(declared) != e.set) {
        e.name = declared;
        e.set = find_charset(declared);
    }
    return e;
}
