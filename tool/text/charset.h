// The character sets of texts that the tool knows: UTF-8 and single-byte
// code pages, by their names; and a file's own, told by its byte-order
// mark and its XML declaration.
#ifndef CHARSET_H
#define CHARSET_H

#include <cstddef>
#include <cstdint>
#include <string>

// A single-byte code page: the code point of each byte from 0x80 on, 0
// where it defines none (bytes below 0x80 are ASCII).
struct codepage {
    const char *name;
    uint16_t cp[128];
};
extern const codepage codepages[];
extern const int codepage_count;

// A character set: UTF-8 (page null) or a code page.
struct charset {
    const char *name;
    const codepage *page;
};

// The set called name ("utf-8", "windows-1251", "cp1251", "latin1", ...;
// any case), or null when the tool does not know it.
const charset *find_charset(const std::string &name);

// The names charset= takes besides "bytes" and "auto", for messages:
// "utf-8" and each code page's, in the table's order, comma-separated.
extern const char *const charset_names;

// What a file's first bytes tell of its encoding: the set named by its
// byte-order mark or its XML declaration, and whether it is UTF-16, whose
// markers of single bytes cannot match. A file with neither a mark nor an
// encoding in its declaration (or with no declaration) is UTF-8, as XML
// has it: by_default says that the encoding was taken so.
struct file_encoding {
    std::string name; // as declared, or "UTF-8" / "UTF-16" for a mark or by default;
                      // "" for a declaration whose encoding cannot be read
    const charset *set = nullptr; // null when name is not a set the tool knows
    bool utf16 = false;
    bool by_default = false;
};

// The encoding that the n first bytes of a file at head tell. Cannot fail.
file_encoding detect_encoding(const char *head, size_t n);

#endif
