// The model: each step as the tool's design states it, on whole strings.
#include "model.h"

#include "check/text_facts.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

const std::string text1 = "<TEXT>", text2 = "<Tag>", text3 = "</Tag>";
const size_t window = 8192;

// The character sets of the model: UTF-8 (no table) or a code page, the
// code point of each byte from 0x80 on (0 where the page has none), as the
// Unicode mapping tables give them.
struct model_set {
    const char *name;
    uint32_t page[128];
};

const model_set pages[] = {
    {"windows-1251",
     {
         0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
         0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
         0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
         0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
         0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
         0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
         0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
         0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
         0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
         0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
         0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
         0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
         0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
         0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
         0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
         0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
     }},
    {"windows-1252",
     {
         0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
         0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
         0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
         0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
         0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
         0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
         0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
         0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
         0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
         0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
         0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
         0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
         0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
         0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
     }},
    {"cp866",
     {
         0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
         0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
         0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
         0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
         0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
         0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
         0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
         0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
         0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
         0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
         0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
         0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
         0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
         0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
         0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
         0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
     }},
    {"koi8-r",
     {
         0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524,
         0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
         0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
         0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
         0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556,
         0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
         0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565,
         0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
         0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
         0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
         0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432,
         0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
         0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
         0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
         0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
         0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
     }},
    {"iso-8859-1",
     {
         0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,
         0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,
         0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
         0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,
         0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
         0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
         0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
         0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
         0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
         0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
         0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
         0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
         0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
         0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
         0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
         0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
     }},
    {"iso-8859-5",
     {
         0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,
         0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,
         0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
         0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,
         0x00A0, 0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407,
         0x0408, 0x0409, 0x040A, 0x040B, 0x040C, 0x00AD, 0x040E, 0x040F,
         0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
         0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
         0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
         0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
         0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
         0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
         0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
         0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
         0x2116, 0x0451, 0x0452, 0x0453, 0x0454, 0x0455, 0x0456, 0x0457,
         0x0458, 0x0459, 0x045A, 0x045B, 0x045C, 0x00A7, 0x045E, 0x045F,
     }},
};

const model_set utf8_set = {"utf-8", {}};

// The set a name calls (any case, and the usual other names), or null.
const model_set *find_set(std::string name) {
    for (char &c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    static const std::pair<const char *, const char *> other_names[] = {
        {"utf8", "utf-8"},         {"cp1251", "windows-1251"}, {"cp1252", "windows-1252"},
        {"ibm866", "cp866"},       {"866", "cp866"},           {"koi8r", "koi8-r"},
        {"latin1", "iso-8859-1"},  {"latin-1", "iso-8859-1"},  {"iso8859-1", "iso-8859-1"},
        {"iso8859-5", "iso-8859-5"}, {"cyrillic", "iso-8859-5"}};
    for (const auto &o : other_names)
        if (name == o.first) name = o.second;
    if (name == utf8_set.name) return &utf8_set;
    for (const model_set &m : pages)
        if (name == m.name) return &m;
    return nullptr;
}

// The set a file tells by its byte-order mark or its XML declaration
// (UTF-8 when it tells none), or null when it declares one that the model
// does not know or that cannot be read; the tool looks for them in the
// first 1024 bytes.
const model_set *declared_set(const std::string &whole) {
    const std::string f = whole.substr(0, 1024);
    size_t at = f.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const model_set *set = &utf8_set;
    if (f.compare(at, 5, "<?xml") != 0) return set;
    std::string decl = f.substr(at, f.find("?>", at) - at);
    std::string low = decl;
    for (char &c : low) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    size_t k = low.find("encoding");
    if (k == std::string::npos) return set;
    k = low.find_first_of("\"'", k);
    if (k == std::string::npos) return at ? set : nullptr;
    size_t end = low.find(decl[k], k + 1);
    if (end == std::string::npos) return at ? set : nullptr;
    return find_set(decl.substr(k + 1, end - k - 1));
}

// The form of the copied texts: read in the set from (null: bytes), and
// written in the set to, or with every character beyond ASCII as the
// reference of its code point (to null); without a set, each byte of 0x80
// and above as its reference when bytes_refs is set.
struct model_form {
    const model_set *from = nullptr, *to = nullptr;
    bool bytes_refs = false;
};

model_form form_of(bool uu, const model_set *from, const model_set *to) {
    model_form f;
    f.bytes_refs = uu && !from;
    f.from = from;
    f.to = uu ? nullptr : to;
    return f;
}

std::string reference(uint32_t cp) {
    return "&#" + std::to_string(cp) + ";";
}

// The bytes of the character at text[i] in form f, and its length in *n;
// unmappable counts the characters that f.to cannot hold. The text is
// one of f.from.
std::string char_form(const std::string &text, size_t i, const model_form &f, size_t *n,
                      int64_t *unmappable) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    *n = 1;
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (!f.from) {
        char b[8];
        snprintf(b, sizeof b, "&#%03d;", c);
        return f.bytes_refs ? std::string(b) : std::string(1, static_cast<char>(c));
    }
    uint32_t cp;
    if (f.from == &utf8_set) {
        *n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        cp = c & (0x7F >> *n);
        if (i + *n > text.size()) *n = text.size() - i; // cut short: no character
        for (size_t k = 1; k < *n; k++)
            cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    } else {
        cp = f.from->page[c - 0x80];
    }
    if (!f.to) return reference(cp);
    if (f.to == &utf8_set) {
        std::string u;
        if (cp < 0x800) {
            u += static_cast<char>(0xC0 | cp >> 6);
        } else if (cp < 0x10000) {
            u += static_cast<char>(0xE0 | cp >> 12);
            u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        } else {
            u += static_cast<char>(0xF0 | cp >> 18);
            u += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            u += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        return u + static_cast<char>(0x80 | (cp & 0x3F));
    }
    for (int b = 0; b < 128; b++)
        if (f.to->page[b] == cp) return std::string(1, static_cast<char>(0x80 + b));
    if (unmappable) ++*unmappable;
    return reference(cp);
}

// The text in form f behind the prefix ("[TAB]" with tab).
std::string form_text(const std::string &text, bool tab, const model_form &f,
                      int64_t *unmappable = nullptr) {
    std::string out = tab ? "[TAB]" : "";
    for (size_t i = 0, n; i < text.size(); i += n) out += char_form(text, i, f, &n, unmappable);
    return out;
}

// Where the first byte of text stands that starts no character of set, or
// npos when there is none.
size_t bad_char(const std::string &text, const model_set &set) {
    if (&set == &utf8_set) return model_bad_utf8(text);
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && !set.page[c - 0x80]) return i;
    }
    return std::string::npos;
}

std::string hex(size_t v, int width = 1) {
    char b[32];
    snprintf(b, sizeof b, "%0*zX", width, v);
    return b;
}

std::string hex8(size_t v) {
    return hex(v, 8);
}

// Position just behind the first m at or after off, or npos.
size_t behind(const std::string &f, size_t off, const std::string &m) {
    size_t p = off > f.size() ? std::string::npos : f.find(m, off);
    return p == std::string::npos ? p : p + m.size();
}

// What the copy of one text into its region logs: a line per flush of the
// full output buffer, and the break when the source text runs out. The
// prefix is written apart and does not count here.
// The bytes the copy writes for each byte of text, in order: for each
// character its form's length at its last byte, 0 at the bytes before.
std::vector<size_t> unit_lengths(const std::string &text, const model_form &f) {
    std::vector<size_t> out(text.size(), 0);
    for (size_t i = 0, n; i < text.size(); i += n) {
        size_t len = char_form(text, i, f, &n, nullptr).size();
        out[i + n - 1] = len;
    }
    return out;
}

void copy_lines(const std::string &text, const model_form &f, std::vector<std::string> &log) {
    std::vector<size_t> units = unit_lengths(text, f);
    size_t d2 = 0, al1 = text.size(), cl1 = 0, bl1 = 0, cl2 = 0, taken = 0;
    for (size_t u : units) d2 += u;
    // The output is written from 9 bytes short of its end, or as many as
    // the longest form of a UTF-8 character ("&#1114111;") takes. A text
    // read in a set goes a character at a time, as a text written as
    // references does.
    const bool by_unit = f.bytes_refs || f.from;
    const size_t flush_at = window - (f.from == &utf8_set ? 10 : 9);
    while (d2 != 0) {
        if (al1 == 0 && cl1 == bl1) {
            log.push_back("break at [1]d2=" + std::to_string(d2) + "\n");
            break;
        }
        if (cl1 == bl1) {
            bl1 = std::min(al1, window);
            cl1 = 0;
            al1 = al1 >= window ? al1 - window : 0;
        }
        size_t n = by_unit ? 1 : std::min(bl1 - cl1, window - cl2);
        if (by_unit)
            cl2 += units[taken];
        else
            cl2 += n;
        cl1 += n;
        taken += n;
        if (cl2 >= flush_at) {
            log.push_back("write bytes: " + std::to_string(cl2) + "(0x" + hex(cl2) + ")\n");
            d2 -= cl2;
            cl2 = 0;
        }
    }
}

// A file with entries none of which has a region names the wrong markers:
// logged, and the run ends with status 1 before the pass. file is the name
// the tool is given.
bool markers_nowhere(const std::vector<model_entry> &dir, const char *file,
                     const std::string &start, const std::string &end, model_outcome &r) {
    for (const model_entry &e : dir)
        if (e.has_region) return false;
    if (dir.empty()) return false;
    r.log.push_back("None of the " + std::to_string(dir.size()) + " entries of " + file +
                    " holds " + start + " and " + end + "; nothing changed\n");
    r.status = 1;
    return true;
}

} // namespace

std::string model_settings_file(const model_settings &st) {
    std::string s = "in_lang=" + st.in_start + "," + st.in_end + "\nout_lang=" + st.out_start +
                    "," + st.out_end + "\ninsert_tab=" + (st.tab ? "1" : "0") +
                    "\nuuencode=" + (st.uu ? "1" : "0") + "\n";
    if (st.utf8 || !st.page.empty()) s += "charset=" + (st.utf8 ? "utf-8" : st.page) + "\n";
    if (st.transcode) s += "transcode=1\n";
    if (!st.ref_start.empty())
        s += "ref_lang=" + st.ref_start + "," + st.ref_end +
             "\nstale=" + (st.keep ? "keep" : "copy") + "\n";
    if (!st.check.empty())
        s += "check=" + st.check + "\ncheck_action=" + (st.check_keep ? "keep" : "copy") + "\n";
    return s;
}

std::vector<model_entry> model_directory(const std::string &f, const std::string &start,
                                         const std::string &end, std::vector<std::string> &log,
                                         const std::string &ref_start, const std::string &ref_end) {
    std::vector<model_entry> dir;
    size_t off = 0;
    for (;;) {
        size_t a = behind(f, off, text1);
        if (a == std::string::npos) break;
        off = behind(f, a, text2);
        if (off == std::string::npos) break;
        std::string look = f.substr(off, window - 1);
        look = look.substr(0, look.find('\0'));
        size_t close = look.find(text3);
        if (close == std::string::npos) {
            log.push_back("Error: </Tag> not found at " + hex8(off) + "\n");
            continue;
        }
        model_entry e;
        e.name = look.substr(0, close);
        e.tag_off = off;
        for (const model_entry &d : dir)
            if (d.name == e.name) log.push_back("Warning: Tag '" + e.name + "' already exists\n");
        size_t bound = f.find(text1, off);
        if (bound == std::string::npos) bound = f.size();
        if (!ref_start.empty()) {
            size_t rs = behind(f, off, ref_start);
            size_t rt =
                rs != std::string::npos && rs <= bound ? behind(f, rs, ref_end) : std::string::npos;
            e.has_ref = rt != std::string::npos && rt <= bound;
            if (e.has_ref) e.ref = f.substr(rs, rt - ref_end.size() - rs), e.ref_off = rs;
        }
        size_t s = behind(f, off, start);
        bool has_start = s != std::string::npos && s <= bound;
        size_t t = has_start ? behind(f, s, end) : std::string::npos;
        if (has_start) e.text_off = s;
        if (t == std::string::npos || t > bound) {
            log.push_back("get_dir: " + (has_start ? end : start) + " not found\n");
            log.push_back("get_dir: in tag '" + e.name + "' at " + hex8(e.tag_off) + "\n");
            dir.push_back(e);
            off = bound;
            continue;
        }
        e.has_region = true;
        e.text_len = t - s - end.size();
        for (size_t i = s; i < s + e.text_len; i++) e.high += static_cast<unsigned char>(f[i]) >> 7;
        dir.push_back(e);
        off = t;
    }
    return dir;
}

void model_listing(const std::vector<model_entry> &dir, std::vector<std::string> &log) {
    for (const model_entry &e : dir)
        log.push_back(hex8(e.tag_off) + " " + hex8(e.text_off) + " " + hex8(e.text_len) + " " +
                      e.name + "\n");
    log.push_back("Total: " + std::to_string(dir.size()) + "\n");
}

std::string model_text(const std::string &text, bool tab, bool uu, bool utf8) {
    return form_text(text, tab, form_of(uu, utf8 ? &utf8_set : nullptr, utf8 ? &utf8_set : nullptr));
}

std::string model_form_text(const std::string &text, const std::string &from,
                            const std::string &to, bool uu, int64_t *unmappable) {
    const model_set *in = from.empty() ? nullptr : find_set(from);
    return form_text(text, false, form_of(uu, in, find_set(to)), unmappable);
}

size_t model_bad_char(const std::string &text, const std::string &set) {
    return bad_char(text, *find_set(set));
}

size_t model_bad_utf8(const std::string &text) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            i++;
            continue;
        }
        // The second byte's range by the lead, as the standard's table has it.
        size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c == 0xE0) n = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) n = 3;
        else if (c == 0xED) n = 3, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) n = 3;
        else if (c == 0xF0) n = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) n = 4;
        else if (c == 0xF4) n = 4, hi = 0x8F;
        else return i;
        if (i + n > text.size()) return i;
        if (byte(i + 1) < lo || byte(i + 1) > hi) return i;
        for (size_t k = 2; k < n; k++)
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return i;
        i += n;
    }
    return std::string::npos;
}

namespace {
// Why destination entry d is stale against its source entry s, or "".
std::string stale_reason(const model_entry &d, const model_entry &s, const char *src_name,
                         const char *dst_name) {
    if (d.has_ref && s.has_ref && d.ref != s.ref) return "its reference text differs";
    if (d.has_ref != s.has_ref)
        return std::string("it has a reference text in ") + (s.has_ref ? src_name : dst_name) +
               " only";
    return "";
}

// The facts of the whole text t at position at for the checks of set.
text_facts whole_facts(unsigned set, const std::string &t, size_t at) {
    text_facts f(set, static_cast<int64_t>(at));
    f.feed(t.data(), t.size());
    f.end();
    return f;
}

// Logs what the checks of st find in the text of source entry s copied to
// destination entry d: compared with d's reference text when the run has
// reference markers and d has one, else with d's text. Returns whether a
// check found something.
bool check_pair(const std::string &src, const std::string &dst, const model_entry &s,
                const model_entry &d, const model_settings &st, const char *src_name,
                const char *dst_name, std::vector<std::string> &log) {
    unsigned set = 0;
    std::vector<std::string> words;
    for (size_t at = 0; at <= st.check.size();) {
        size_t comma = std::min(st.check.find(',', at), st.check.size());
        words.push_back(st.check.substr(at, comma - at));
        at = comma + 1;
    }
    std::vector<const char *> w;
    for (const std::string &x : words) w.push_back(x.c_str());
    std::string bad;
    check_set_of(w.data(), static_cast<int>(w.size()), &set, &bad);
    const std::string copied = src.substr(s.text_off, s.text_len);
    const bool reference = !st.ref_start.empty() && d.has_ref;
    const std::string other = reference ? d.ref : dst.substr(d.text_off, d.text_len);
    const text_facts c = whole_facts(set, copied, s.text_off);
    text_facts r = whole_facts(set, other, reference ? d.ref_off : d.text_off);
    // The facts' checksum stands for the bytes: texts that are not the
    // same must not pass for it.
    if (copied != other && c.hash == r.hash) r.hash = ~r.hash;
    bool found = false;
    for (int k = 0; k < check_kinds; k++) {
        if (!(set & (1u << k))) continue;
        const std::string detail = compare_facts(k, c, r, reference);
        if (detail.empty()) continue;
        log.push_back(std::string("Check ") + check_words[k] + ": tag '" + d.name + "' at " +
                      hex8(s.tag_off) + " in " + src_name + ", " + hex8(d.tag_off) + " in " +
                      dst_name + ": " + detail + "\n");
        found = true;
    }
    return found;
}
} // namespace

model_outcome model_merge(const std::string &src, const std::string &dst, const model_settings &st,
                          const char *src_name, const char *dst_name) {
    model_outcome r;
    // A file of two-byte units (a UTF-16 mark, or "<?" in two-byte units)
    // stops the run before its scans.
    for (const std::string *f : {&src, &dst}) {
        const std::string &b = *f;
        if (b.compare(0, 2, "\xFF\xFE") == 0 || b.compare(0, 2, "\xFE\xFF") == 0 ||
            b.compare(0, 4, std::string("<\0?\0", 4)) == 0 ||
            b.compare(0, 4, std::string("\0<\0?", 4)) == 0) {
            r.status = 1;
            r.dst = dst;
            return r;
        }
    }
    // The form of the texts: with transcode from the source's set to the
    // destination's (the charset setting standing in for a set that a
    // file declares and the model does not know), else in the charset
    // setting's set; a run whose sets are not known stops before its scans.
    const model_set *set = st.utf8 ? &utf8_set : st.page.empty() ? nullptr : find_set(st.page);
    model_form form = form_of(st.uu, set, set);
    if (st.transcode) {
        const model_set *from = declared_set(src), *to = declared_set(dst);
        if (!from) from = set;
        if (!to) to = set;
        if (!from || !to) {
            r.status = 1;
            r.dst = dst;
            return r;
        }
        form = form_of(st.uu, from, to);
    }

    r.log.push_back("source:\n");
    std::vector<model_entry> sdir =
        model_directory(src, st.in_start, st.in_end, r.log, st.ref_start, st.ref_end);
    model_listing(sdir, r.log);
    r.log.push_back("destination:\n");
    std::vector<model_entry> ddir =
        model_directory(dst, st.out_start, st.out_end, r.log, st.ref_start, st.ref_end);
    model_listing(ddir, r.log);
    bool nowhere = markers_nowhere(sdir, src_name, st.in_start, st.in_end, r);
    nowhere |= markers_nowhere(ddir, dst_name, st.out_start, st.out_end, r);
    if (nowhere) {
        r.dst = dst;
        return r;
    }

    std::map<std::string, size_t> first;
    for (size_t i = 0; i < sdir.size(); i++)
        if (sdir[i].has_region) first.emplace(sdir[i].name, i);

    // The stale entries and the checks' findings, in file order, before
    // the rewrite; with keep, such an entry keeps its text and its source
    // entry counts as used.
    std::vector<bool> kept(ddir.size());
    for (size_t i = 0; i < ddir.size(); i++) {
        const model_entry &d = ddir[i];
        auto m = first.find(d.name);
        if (!d.has_region || m == first.end()) continue;
        model_entry &s = sdir[m->second];
        const std::string why = st.ref_start.empty() ? "" : stale_reason(d, s, src_name, dst_name);
        if (!why.empty()) {
            r.log.push_back("Stale: tag '" + d.name + "' at " + hex8(s.tag_off) + " in " +
                            src_name + ", " + hex8(d.tag_off) + " in " + dst_name + ": " + why +
                            "\n");
            if (st.keep) {
                kept[i] = s.used = true;
                continue;
            }
        }
        if (!st.check.empty() && check_pair(src, dst, s, d, st, src_name, dst_name, r.log) &&
            st.check_keep)
            kept[i] = s.used = true;
    }

    // A text to be written that is no text of its set stops the run first,
    // whether it is written as references, converted or as it is.
    for (size_t i = 0; i < ddir.size(); i++) {
        const model_entry &d = ddir[i];
        auto m = d.has_region && !kept[i] && form.from ? first.find(d.name) : first.end();
        if (m == first.end()) continue;
        const model_entry &s = sdir[m->second];
        size_t bad = bad_char(src.substr(s.text_off, s.text_len), *form.from);
        if (bad == std::string::npos) continue;
        r.log.push_back("the text of tag '" + s.name + "' in " + src_name + " is not valid " +
                        form.from->name + " at " +
                        hex8(s.text_off + bad) + "; nothing changed\n");
        r.status = 1;
        r.dst = dst;
        return r;
    }

    std::vector<std::string> texts(ddir.size());
    std::vector<bool> replaced(ddir.size());
    for (size_t i = ddir.size(); i-- > 0;) {
        const model_entry &d = ddir[i];
        if (!d.has_region || kept[i]) continue;
        auto m = first.find(d.name);
        if (m == first.end()) {
            r.log.push_back("Tag '" + d.name + "' not found in the source\n");
            continue;
        }
        model_entry &s = sdir[m->second];
        std::string text = src.substr(s.text_off, s.text_len);
        r.log.push_back("<Tag>" + d.name + "\n");
        copy_lines(text, form, r.log);
        texts[i] = form_text(text, st.tab, form);
        replaced[i] = true;
        s.used = true;
    }
    for (const model_entry &s : sdir)
        if (s.has_region && !s.used)
            r.log.push_back("Warning: Tag '" + s.name + "' absents at destination\n");

    size_t at = 0;
    for (size_t i = 0; i < ddir.size(); i++) {
        if (!replaced[i]) continue;
        r.dst += dst.substr(at, ddir[i].text_off - at) + texts[i];
        at = ddir[i].text_off + ddir[i].text_len;
    }
    r.dst += dst.substr(at);
    return r;
}
