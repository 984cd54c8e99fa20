// What a copied text looks like: the prefix in front of it and the form
// of its bytes.
#ifndef TEXT_STYLE_H
#define TEXT_STYLE_H

#include "text/text_form.h"

#include <cstdint>

// The prefix in front of a copied text (prefix_len bytes, 0 without one)
// and the form of its bytes.
struct text_style {
    const char *prefix = "";
    int64_t prefix_len = 0;
    const text_form *form = &verbatim_form();
};

#endif
