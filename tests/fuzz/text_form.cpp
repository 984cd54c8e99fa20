// Fuzz check of the forms of the copied texts against the tests' model.
//
// Input: a byte that picks the form (its value modulo 4: the bytes as
// they are, each byte of 0x80 and above as its reference, each character
// of a set beyond ASCII as the reference of its code point, or the text
// converted from one set to another), two bytes that pick the sets, one
// that sizes the output buffer and its stop, one that seeds where the
// pieces are cut, then the text. The text goes through count and end, and
// through encode into a heap buffer of exactly the room encode is given,
// both in pieces cut anywhere; a text of its set must give the model's
// form, length and count of characters the target set cannot hold, and
// every text the model's verdict on whether it is one of its set.
#include "fuzz.h"
#include "model.h"
#include "text/text_form.h"

#include "text/charset.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const char *const set_names[] = {"utf-8",      "windows-1251", "windows-1252", "cp866",
                                 "koi8-r",     "iso-8859-1",   "iso-8859-5"};
const size_t set_count = sizeof set_names / sizeof set_names[0];

// The ends of the pieces that cut a text of n bytes, from the seed.
std::vector<size_t> cuts(size_t n, unsigned seed) {
    std::vector<size_t> ends;
    uint32_t x = seed * 2654435761u + 1;
    for (size_t at = 0; at < n;) {
        x = x * 1103515245u + 12345u;
        at += 1 + (x >> 16) % (seed % 3 == 0 ? 3 : 64);
        ends.push_back(at < n ? at : n);
    }
    return ends;
}

} // namespace

void check_text_form(const uint8_t *data, size_t size) {
    if (size < 5) return;
    const int kind = data[0] % 4;
    const std::string from = kind >= 2 ? set_names[data[1] % set_count] : "";
    const std::string to = kind == 3 ? set_names[data[2] % set_count] : from;
    const std::string text(reinterpret_cast<const char *>(data + 5), size - 5);

    std::unique_ptr<text_form> made;
    const text_form *form = kind == 0 ? &verbatim_form() : &byte_reference_form();
    if (kind >= 2) {
        const charset *in = find_charset(from), *out = find_charset(to);
        FUZZ_REQUIRE(in && out, "the tool knows no set " + from + " or " + to);
        if (!in || !out) return;
        made = kind == 2 ? character_reference_form(*in) : transcoding_form(*in, *out);
        form = made.get();
    }
    FUZZ_REQUIRE(form->verbatim() == (kind == 0), "verbatim() for form " + std::to_string(kind));
    const int64_t widest = form->widest();
    FUZZ_REQUIRE(widest >= 1 && widest <= 10, "widest() " + std::to_string(widest));

    const bool valid = from.empty() || model_bad_char(text, from) == std::string::npos;
    int64_t unmappable = 0;
    const std::string want = valid ? model_form_text(text, from, to, kind == 1 || kind == 2, &unmappable) : "";

    // The count, in pieces cut anywhere.
    form_state counted;
    size_t at = 0;
    for (size_t end : cuts(text.size(), data[4])) {
        form->count(text.data() + at, end - at, &counted);
        at = end;
    }
    form->end(&counted);
    FUZZ_REQUIRE(counted.invalid == !valid, "invalid is " + std::to_string(counted.invalid));
    if (valid)
        FUZZ_REQUIRE(counted.grown == static_cast<int64_t>(want.size() - text.size()),
                     "grown " + std::to_string(counted.grown) + " for " +
                         std::to_string(want.size() - text.size()));

    // The form, in other pieces, into a buffer of exactly the room given.
    const int64_t room = widest + data[3] % 32;
    const int64_t stop = 1 + data[3] / 32 % room;
    std::unique_ptr<char[]> out(new char[static_cast<size_t>(room)]);
    std::string got;
    form_state st;
    at = 0;
    for (size_t end : cuts(text.size(), data[4] + 1u)) {
        const char *piece = text.data() + at;
        const int64_t n = static_cast<int64_t>(end - at);
        for (int64_t i = 0; i < n;) {
            int64_t o = 0, before = i;
            form->encode(piece, &i, n, out.get(), &o, stop, room, &st);
            FUZZ_REQUIRE(o >= 0 && o <= room, "wrote " + std::to_string(o) + " bytes");
            FUZZ_REQUIRE(i > before || o > 0, "encode made no progress");
            if (i == before && o == 0) return;
            if (kind != 0 && i < n)
                FUZZ_REQUIRE(o >= stop || room - o < widest,
                             "stopped at " + std::to_string(o) + " short of " +
                                 std::to_string(stop));
            if (kind != 0)
                FUZZ_REQUIRE(o < stop + widest, "went on to " + std::to_string(o));
            got.append(out.get(), static_cast<size_t>(o));
        }
        at = end;
    }
    if (!valid) return;
    FUZZ_REQUIRE(got == want, "the form differs from the model's");
    FUZZ_REQUIRE(st.unmappable == unmappable, "unmappable " + std::to_string(st.unmappable));
}
