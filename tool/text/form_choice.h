// The choice of the copied texts' form: from what the first bytes of both
// files tell of their encodings and from the settings charset and
// transcode, the text_form that the pass copies the texts through.
#ifndef FORM_CHOICE_H
#define FORM_CHOICE_H

#include "io/open_file.h"
#include "text/charset.h"
#include "text/text_form.h"

#include <memory>
#include <string>

// What choose_form found and chose.
struct form_choice {
    file_encoding src, dst;          // what the files tell, once both were read
    bool differ = false;             // src and dst differ (known once neither is UTF-16)
    bool told_differ = false;        // ... and the texts are not transcoded: said so
    std::unique_ptr<text_form> form; // the form of a set, or null: the texts' bytes
    const char *name = "bytes";      // the name of the texts' set, "bytes" without one
};

// Chooses the form of the texts copied from src to dst into *c: charset is
// "bytes", "auto" (the destination's set) or a set's name; transcode
// converts the texts from the source's set into the destination's;
// references writes what lies beyond ASCII (or beyond the set) as
// character references. With a set, named or the destination's, a text is
// checked to be one of the set even when it is copied as it is. Logs and
// says when the files' encodings differ and the texts are not transcoded
// (told_differ). Returns 0, or 1 after the stop, with its reason in *why:
// a file whose first bytes cannot be read, a UTF-16 file, a charset the
// tool does not know, transcode without both files' sets. *c holds what
// was found before the stop.
int choose_form(const open_file &src, const open_file &dst, const char *charset, bool transcode,
                bool references, form_choice *c, std::string *why);

#endif
