// The forms of a copied text.
#include "text/text_form.h"

#include "text/charset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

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
        while (ci < n && co < whole) {
            unsigned c = static_cast<unsigned char>(in[ci++]);
            std::memcpy(out + co, text_[c], 8);
            co += 1 + (ref_len - 1) * (c >> 7);
        }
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
    // What each byte becomes, in eight bytes of which the first one (below
    // 0x80) or six (the reference) count, so that a byte can be stored
    // whole without a branch on its length.
    char text_[256][8];
};
// The longest form of a character: "&#1114111;".
const int max_form = 10;

// "&#N;" for the code point cp at out; returns its length.
int reference(uint32_t cp, char *out) {
    char digits[8];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + cp % 10);
    while (cp /= 10);
    out[0] = '&';
    out[1] = '#';
    for (int k = 0; k < n; k++) out[2 + k] = digits[n - 1 - k];
    out[2 + n] = ';';
    return n + 3;
}

// The UTF-8 bytes of cp at out; returns their count.
int utf8_bytes(uint32_t cp, char *out) {
    if (cp < 0x80) return out[0] = static_cast<char>(cp), 1;
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | cp >> 12);
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | cp >> 18);
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// What stands for bytes that are no character: the replacement character.
const uint32_t replacement = 0xFFFD;

// Texts read in one set, each character beyond ASCII written as its
// reference (out null) or in the set out, as its reference when out
// cannot hold it. A code page's texts go through a table of what each
// byte becomes, UTF-8's two-byte characters through one of what each
// becomes; the rest of UTF-8 is decoded a byte at a time, the character cut by
// a piece's end carried in form_state::carry: the code point so far in
// its low 21 bits, the continuation bytes still due from bit 24, and the
// sequence's length from bit 28.
class coded_form final : public text_form {
  public:
    coded_form(const charset &in, const charset *out) : in_(in), out_(out) {
        if (out && out->page)
            for (int b = 0; b < 128; b++)
                if (out->page->cp[b]) to_out_[out->page->cp[b]] = static_cast<char>(0x80 + b);
        widest_ = in.page ? 1 : max_form;
        for (int c = 0; c < 256; c++) {
            byte_form &f = table_[c];
            if (c < 0x80 || !in.page) {
                f.len = 1;
                f.text[0] = static_cast<char>(c);
                continue;
            }
            uint32_t cp = in.page->cp[c - 0x80];
            f.invalid = cp == 0;
            f.len = static_cast<uint8_t>(emit(cp ? cp : replacement, f.text, &f.unmappable));
            if (f.len > widest_) widest_ = f.len;
        }
        if (!in.page) {
            pair_.reset(new pair_form[pair_count]);
            for (uint32_t cp = 0x80; cp < 0x800; cp++) {
                pair_form &f = pair_[cp - 0x80];
                f.len = static_cast<uint8_t>(emit(cp, f.text, &f.unmappable));
            }
        }
    }
    bool verbatim() const override { return false; }
    int64_t widest() const override { return widest_; }

    void count(const char *p, size_t n, form_state *st) const override {
        if (in_.page) {
            // A byte is a character: its form's length is in the table.
            const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
            int64_t grown = 0;
            for (size_t k = 0; k < n; k++) {
                const byte_form &f = table_[b[k]];
                grown += f.len - 1;
                if (f.invalid) st->invalid = true;
            }
            st->grown += grown;
            return;
        }
        char buf[max_form + 1];
        const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
        const pair_form *pairs = pair_.get();
        int64_t grown = 0;
        for (size_t k = 0; k < n;) {
            if (!st->carry) {
                // ASCII, eight bytes at a time behind an ASCII byte, and
                // whole two-byte characters by the table (the last byte
                // read ahead, q[1], is at most the last of the piece).
                const unsigned char *q = b + k, *const end = b + n, *const last = end - 1;
                while (q < last) {
                    unsigned c = *q;
                    if (c < 0x80) {
                        q++;
                        uint64_t w;
                        while (end - q >= 8 && (std::memcpy(&w, q, 8), (w & high_bits) == 0))
                            q += 8;
                        continue;
                    }
                    if (!is_pair(c, q[1])) break;
                    grown += pairs[pair_index(c, q[1])].len - 2;
                    q += 2;
                }
                if (q == last && *q < 0x80) q++;
                k = static_cast<size_t>(q - b);
                if (k >= n) break;
            }
            bool used = true;
            int len = step(b[k], st, buf, &used);
            grown += len - (used ? 1 : 0);
            k += used;
        }
        st->grown += grown;
    }
    void end(form_state *st) const override {
        if (!st->carry) return;
        char buf[max_form + 1];
        bool ignored;
        st->grown += emit(replacement, buf, &ignored);
        st->carry = 0;
        st->invalid = true;
    }
    void encode(const char *in, int64_t *i, int64_t n, char *out, int64_t *o, int64_t stop,
                int64_t room, form_state *st) const override {
        int64_t ci = *i, co = *o;
        if (in_.page) {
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
            return;
        }
        char buf[max_form + 1];
        const unsigned char *b = reinterpret_cast<const unsigned char *>(in);
        // While a whole table entry fits, ASCII and two-byte characters
        // outside a character cut short go by the table, stored whole and
        // advanced by their length; the rest goes on a character at a time,
        // which also ends exactly at the room.
        const int64_t whole = stop < room - pair_slot ? stop : room - pair_slot;
        const pair_form *pairs = pair_.get();
        while (ci < n && co < stop) {
            if (!st->carry) {
                const unsigned char *q = b + ci, *const end = b + n;
                char *to = out + co, *const to_end = out + whole;
                int64_t unmappable = 0;
                while (q < end && to < to_end) {
                    // A stretch of the input whose form cannot reach
                    // to_end (a byte becomes at most four: two bytes at
                    // most seven), in which only the stretch's end is
                    // checked; the last bytes a character at a time.
                    int64_t safe = std::min<int64_t>(end - q - 1, (to_end - to) / 4);
                    const unsigned char *stretch = q + (safe > 0 ? safe : 1);
                    if (safe <= 0 && end - q < 2) {
                        if (*q >= 0x80) break;
                        *to++ = static_cast<char>(*q++);
                        continue;
                    }
                    while (q < stretch) {
                        unsigned c = *q;
                        if (c < 0x80) {
                            *to++ = static_cast<char>(c);
                            q++;
                            continue;
                        }
                        if (!is_pair(c, q[1])) break;
                        const pair_form &f = pairs[pair_index(c, q[1])];
                        std::memcpy(to, f.text, pair_slot);
                        to += f.len;
                        q += 2;
                        unmappable += f.unmappable;
                        if (safe <= 0) break;
                    }
                    if (q < stretch && *q >= 0x80) break;
                }
                ci = q - b;
                co = to - out;
                st->unmappable += unmappable;
                if (ci >= n || co >= stop) break;
            }
            // ASCII outside a character goes as it is, a run at a time.
            if (!st->carry && static_cast<unsigned char>(in[ci]) < 0x80) {
                int64_t k = ci, end = n - ci < stop - co ? n : ci + (stop - co);
                while (k < end && static_cast<unsigned char>(in[k]) < 0x80) k++;
                if (k - ci > room - co) k = ci + (room - co);
                std::memcpy(out + co, in + ci, static_cast<size_t>(k - ci));
                co += k - ci;
                ci = k;
                continue;
            }
            // A whole two-byte character, the commonest beyond ASCII.
            unsigned c = static_cast<unsigned char>(in[ci]);
            if (!st->carry && ci + 1 < n && is_pair(c, b[ci + 1])) {
                const pair_form &f = pairs[pair_index(c, b[ci + 1])];
                if (f.len > room - co) break;
                std::memcpy(out + co, f.text, f.len);
                co += f.len;
                ci += 2;
                st->unmappable += f.unmappable;
                continue;
            }
            form_state next = *st;
            bool used = true;
            int len = step(static_cast<unsigned char>(in[ci]), &next, buf, &used);
            if (len > room - co) break;
            std::memcpy(out + co, buf, static_cast<size_t>(len));
            co += len;
            ci += used;
            *st = next;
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

    // The form of cp at buf; sets *unmappable when the set out cannot hold
    // it and it is written as its reference. Returns its length.
    int emit(uint32_t cp, char *buf, bool *unmappable) const {
        *unmappable = false;
        if (cp < 0x80) return buf[0] = static_cast<char>(cp), 1;
        if (!out_) return reference(cp, buf);
        if (!out_->page) return utf8_bytes(cp, buf);
        auto at = to_out_.find(cp);
        if (at != to_out_.end()) return buf[0] = at->second, 1;
        *unmappable = true;
        return reference(cp, buf);
    }

    // Takes the byte c of a text behind what st carries: writes at buf what
    // it completes and returns its length (0 while a character goes on);
    // clears *used when c must be taken again, after the character that it
    // cut short.
    int step(unsigned c, form_state *st, char *buf, bool *used) const {
        bool unmappable = false;
        int len;
        if (in_.page) {
            const byte_form &f = table_[c];
            std::memcpy(buf, f.text, f.len);
            st->invalid = st->invalid || f.invalid;
            st->unmappable += f.unmappable;
            return f.len;
        }
        uint32_t carry = st->carry;
        if (!carry) {
            if (c < 0x80) return buf[0] = static_cast<char>(c), 1;
            int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                       : c >= 0xF0 && c <= 0xF4                             ? 3
                                                                            : 0;
            if (!more) {
                st->invalid = true;
                len = emit(replacement, buf, &unmappable);
            } else {
                st->carry = (c & (0x3F >> more)) | static_cast<uint32_t>(more) << 24 |
                            static_cast<uint32_t>(more + 1) << 28;
                return 0;
            }
        } else if ((c & 0xC0) != 0x80) {
            // A character cut short: it becomes the replacement, and c
            // starts afresh.
            st->carry = 0;
            st->invalid = true;
            *used = false;
            len = emit(replacement, buf, &unmappable);
        } else {
            uint32_t cp = (carry & 0x1FFFFF) << 6 | (c & 0x3F);
            uint32_t due = (carry >> 24 & 0xF) - 1, size = carry >> 28;
            if (due) {
                st->carry = cp | due << 24 | size << 28;
                return 0;
            }
            st->carry = 0;
            static const uint32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < lowest[size] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                st->invalid = true;
                cp = replacement;
            }
            len = emit(cp, buf, &unmappable);
        }
        st->unmappable += unmappable;
        return len;
    }

    // The forms of the two-byte characters of UTF-8 (U+0080 to U+07FF),
    // stored whole as the code page's bytes are: the longest is seven
    // bytes, "&#2047;".
    static constexpr int pair_slot = 8;
    static constexpr int pair_count = 0x800 - 0x80;
    struct pair_form {
        char text[pair_slot] = {};
        uint8_t len = 0;
        bool unmappable = false;
    };
    // Whether the bytes c and d are a whole two-byte character.
    static bool is_pair(unsigned c, unsigned d) {
        return c - 0xC2 <= 0xDF - 0xC2 && (d & 0xC0) == 0x80;
    }
    // The entry of the whole two-byte character of the lead byte c and the
    // continuation d: its code point less 0x80, (c - 0xC0) << 6 | (d - 0x80).
    static size_t pair_index(unsigned c, unsigned d) { return (c << 6) + d - 0x3100; }
    static constexpr uint64_t high_bits = 0x8080808080808080u;

    const charset &in_;
    const charset *out_;
    std::unordered_map<uint32_t, char> to_out_;
    byte_form table_[256];
    std::unique_ptr<pair_form[]> pair_; // for a text in UTF-8
    int64_t widest_;
};
} // namespace

std::unique_ptr<text_form> character_reference_form(const charset &in) {
    return std::unique_ptr<text_form>(new coded_form(in, nullptr));
}

std::unique_ptr<text_form> transcoding_form(const charset &in, const charset &out) {
    return std::unique_ptr<text_form>(new coded_form(in, &out));
}

const text_form &verbatim_form() {
    static const verbatim_bytes form;
    return form;
}

const text_form &byte_reference_form() {
    static const byte_references form;
    return form;
}
