// The form in which a source text is written into a destination region:
// its bytes as they are, or every byte of 0x80 and above as its decimal
// character reference "&#NNN;". The scan counts how much longer a text's
// form is, the pass writes it; both ask the same text_form.
//
// A new form is one more implementation of text_form: the scan, the plan,
// the copy loop and the moves take whatever form the driver hands them.
#ifndef TEXT_FORM_H
#define TEXT_FORM_H

#include <cstddef>
#include <cstdint>

// What the scan has counted of a text handed to text_form::count in
// pieces: the bytes its form adds, and what a form carries from one piece
// to the next.
struct text_growth {
    int64_t bytes = 0;
    uint32_t carry = 0;
};

class text_form {
  public:
    // True when the form of a text is its own bytes: nothing to count, and
    // a text can be read straight into its place.
    virtual bool verbatim() const = 0;

    // The most bytes that one byte of text becomes.
    virtual int64_t widest() const = 0;

    // Adds to *g the bytes that the form adds to the n bytes at p, which
    // follow the pieces counted into *g before. Cannot fail.
    virtual void count(const char *p, size_t n, text_growth *g) const = 0;

    // Writes the form of in[*i] to in[n - 1] into out from out[*o] on,
    // advancing *i and *o, and never writes at or past out[room]. A form
    // that keeps the bytes copies as many as fit in one block; any other
    // goes on while *o is below stop and the next byte's form fits, so *o
    // ends at stop, or up to widest() - 1 bytes beyond it when the room
    // allows. Cannot fail.
    virtual void encode(const char *in, int64_t *i, int64_t n, char *out, int64_t *o,
                        int64_t stop, int64_t room) const = 0;

  protected:
    ~text_form() = default;
};

// The bytes as they are.
const text_form &verbatim_form();

// Every byte of 0x80 and above as "&#NNN;", three digits of its value.
const text_form &byte_reference_form();

#endif
