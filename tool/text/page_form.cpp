// The form of texts in a code page: a byte is a character, and a table
// holds what each byte becomes.
#include "text/coded_form.h"

#include <cstring>

namespace {
class page_form final : public text_form {
  public:
    page_form(const charset &in, const charset *out) {
        const char_writer writer(out);
        widest_ = 1;
        for (int c = 0; c < 256; c++) {
            byte_form &f = table_[c];
            if (c < 0x80) {
                f.len = 1;
                f.text[0] = static_cast<char>(c);
                continue;
            }
            uint32_t cp = in.page->cp[c - 0x80];
            f.invalid = cp == 0;
            f.len = static_cast<uint8_t>(writer.emit(cp ? cp : replacement, f.text, &f.unmappable));
            if (f.len > widest_) widest_ = f.len;
        }
    }
    bool verbatim() const override { return false; }
    int64_t widest() const override { return widest_; }

    void count(const char *p, size_t n, form_state *st) const override {
        // A byte is a character: its form's length is in the table.
        const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
        int64_t grown = 0;
        for (size_t k = 0; k < n; k++) {
            const byte_form &f = table_[b[k]];
            grown += f.len - 1;
            if (f.invalid) st->invalid = true;
        }
        st->grown += grown;
    }

    void encode(const char *in, int64_t *i, int64_t n, char *out, int64_t *o, int64_t stop,
                int64_t room, form_state *st) const override {
        int64_t ci = *i, co = *o;
        // Whole table entries while they fit, then exact lengths.
        const int64_t whole = stop < room - slot ? stop : room - slot;
        while (ci < n && co < whole) {
            const byte_form &f = table_[static_cast<unsigned char>(in[ci++])];
            std::memcpy(out + co, f.text, slot);
            co += f.len;
            st->unmappable += f.unmappable;
        }
        while (ci < n && co < stop) {
            const byte_form &f = table_[static_cast<unsigned char>(in[ci])];
            if (f.len > room - co) break;
            std::memcpy(out + co, f.text, f.len);
            co += f.len;
            st->unmappable += f.unmappable;
            ci++;
        }
        *i = ci;
        *o = co;
    }

  private:
    // A table entry's text, stored whole: room for the longest form.
    static constexpr int slot = 16;
    struct byte_form {
        char text[slot] = {};
        uint8_t len = 0;
        bool invalid = false, unmappable = false;
    };

    byte_form table_[256];
    int64_t widest_;
};
} // namespace

std::unique_ptr<text_form> page_text_form(const charset &in, const charset *out) {
    return std::unique_ptr<text_form>(new page_form(in, out));
}
