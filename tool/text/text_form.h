// The form in which a source text is written into a destination region:
// its bytes as they are; every byte of 0x80 and above as its decimal
// character reference "&#NNN;"; every character beyond ASCII as the
// reference of its code point, read in a character set; or the text
// converted from one character set to another. The scan counts how much
// longer a text's form is, the pass writes it; both ask the same
// text_form.
//
// A new form is one more implementation of text_form: the scan, the plan,
// the copy loop and the moves take whatever form the driver hands them.
#ifndef TEXT_FORM_H
#define TEXT_FORM_H

#include <cstddef>
#include <cstdint>
#include <memory>

struct charset;

// What a form carries from one piece of a text to the next (a character
// cut by the pieces' border), and what it found: the bytes its form adds
// (count), whether the text holds bytes that are no character of its set,
// and how many characters the destination's set cannot hold (written as
// references instead).
struct form_state {
    int64_t grown = 0;
    uint32_t carry = 0;
    bool invalid = false;
    int64_t unmappable = 0;
};

class text_form {
  public:
    virtual ~text_form() = default;

    // True when the form of a text is its own bytes: nothing to count, and
    // a text can be read straight into its place.
    virtual bool verbatim() const = 0;

    // The most bytes that one character of text becomes.
    virtual int64_t widest() const = 0;

    // Adds to st->grown the bytes that the form adds to the n bytes at p,
    // which follow the pieces counted into st before; sets st->invalid
    // for bytes that are no character. Cannot fail.
    virtual void count(const char *p, size_t n, form_state *st) const = 0;

    // Ends the count of a text: a character cut short by its end is no
    // character. Cannot fail.
    virtual void end(form_state *st) const { (void)st; }

    // Writes the form of in[*i] to in[n - 1], behind the pieces written
    // with st before, into out from out[*o] on, advancing *i and *o, and
    // never writes at or past out[room]. A form that keeps the bytes
    // copies as many as fit in one block; any other goes on while *o is
    // below stop and the next character's form fits, so *o ends at stop,
    // or up to widest() - 1 bytes beyond it when the room allows. Cannot
    // fail.
    virtual void encode(const char *in, int64_t *i, int64_t n, char *out, int64_t *o,
                        int64_t stop, int64_t room, form_state *st) const = 0;
};

// The bytes as they are.
const text_form &verbatim_form();

// Every byte of 0x80 and above as "&#NNN;", three digits of its value.
const text_form &byte_reference_form();

// Every character beyond ASCII of a text in the set in as "&#N;", N its
// code point in decimal.
std::unique_ptr<text_form> character_reference_form(const charset &in);

// Every character of a text in the set in written in the set out; a
// character that out cannot hold as "&#N;" (counted as unmappable).
std::unique_ptr<text_form> transcoding_form(const charset &in, const charset &out);

#endif
