// The forms of a copied text: its bytes as they are, each byte as its
// reference, and the choice of the form of a text read in a character set
// (the code pages' in page_form.cpp, UTF-8's in utf8_form.cpp).
#include "text/text_form.h"

#include "text/coded_form.h"

#include <cstdio>
#include <cstring>

namespace {
class verbatim_bytes final : public text_form {
  public:
    bool verbatim() const override { return true; }
    int64_t widest() const override { return 1; }
    void count(const char *, size_t, form_state *) const override {}
    void encode(const char *in, int64_t *i, int64_t n, char *out, int64_t *o, int64_t,
                int64_t room, form_state *) const override {
        int64_t k = n - *i < room - *o ? n - *i : room - *o;
        std::memcpy(out + *o, in + *i, static_cast<size_t>(k));
        *i += k;
        *o += k;
    }
};

// The number of bytes of 0x80 and above among the n bytes at p: eight at a
// time, their top bits added up in the eight bytes of a word (at most 255
// words before the bytes are summed).
int64_t high_bytes(const char *p, size_t n) {
    const uint64_t ones = 0x0101010101010101u, low_halves = 0x00FF00FF00FF00FFu;
    int64_t count = 0;
    while (n >= 8) {
        size_t words = n / 8 < 255 ? n / 8 : 255;
        uint64_t lanes = 0;
        for (size_t j = 0; j < words; j++, p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            lanes += (w >> 7) & ones;
        }
        n -= 8 * words;
        uint64_t pairs = (lanes & low_halves) + ((lanes >> 8) & low_halves);
        count += static_cast<int64_t>((pairs * 0x0001000100010001u) >> 48);
    }
    for (; n > 0; p++, n--) count += static_cast<unsigned char>(*p) >> 7;
    return count;
}

// A reference is six bytes: "&#", three digits and ';'.
const int64_t ref_len = 6;

class byte_references final : public text_form {
  public:
    byte_references() {
        for (int c = 0; c < 256; c++) {
            if (c < 0x80)
                text_[c][0] = static_cast<char>(c);
            else
                snprintf(text_[c], sizeof text_[c], "&#%03d;", c);
        }
    }
    bool verbatim() const override { return false; }
    int64_t widest() const override { return ref_len; }
    void count(const char *p, size_t n, form_state *st) const override {
        st->grown += (ref_len - 1) * high_bytes(p, n);
    }
    void encode(const char *in, int64_t *i, int64_t n, char *out, int64_t *o, int64_t stop,
                int64_t room, form_state *) const override {
        int64_t ci = *i, co = *o;
        // Whole table entries while eight bytes fit, then exact lengths.
        const int64_t whole = stop < room - 7 ? stop : room - 7;
        put_stretches(in, &ci, n, out, &co, whole, ref_len,
                      [this](char *to, int64_t at, char c) { return put(to, at, c); });
        while (ci < n && co < stop) {
            unsigned c = static_cast<unsigned char>(in[ci]);
            int64_t k = 1 + (ref_len - 1) * (c >> 7);
            if (k > room - co) break;
            std::memcpy(out + co, text_[c], static_cast<size_t>(k));
            co += k;
            ci++;
        }
        *i = ci;
        *o = co;
    }

  private:
    // Stores the entry of the byte c whole at out[co]; returns where its
    // form ends.
    int64_t put(char *out, int64_t co, char c) const {
        unsigned b = static_cast<unsigned char>(c);
        std::memcpy(out + co, text_[b], 8);
        return co + 1 + (ref_len - 1) * (b >> 7);
    }

    // What each byte becomes, in eight bytes of which the first one (below
    // 0x80) or six (the reference) count, so that a byte can be stored
    // whole without a branch on its length.
    char text_[256][8];
};
} // namespace

std::unique_ptr<text_form> character_reference_form(const charset &in) {
    return in.page ? page_text_form(in, nullptr) : utf8_text_form(nullptr);
}

std::unique_ptr<text_form> transcoding_form(const charset &in, const charset &out) {
    return in.page ? page_text_form(in, &out) : utf8_text_form(&out);
}

const text_form &verbatim_form() {
    static const verbatim_bytes form;
    return form;
}

const text_form &byte_reference_form() {
    static const byte_references form;
    return form;
}
