// The form of texts in UTF-8. ASCII goes as it is and the two-byte
// characters through a table of what each becomes; the rest is decoded a
// byte at a time, the character cut by a piece's end carried in
// form_state::carry: the code point so far in its low 21 bits, the
// continuation bytes still due from bit 24, and the sequence's length from
// bit 28.
#include "text/coded_form.h"

#include <algorithm>
#include <cstring>

namespace {
class utf8_form final : public text_form {
  public:
    explicit utf8_form(const charset *out)
        : writer_(out), pair_(new pair_form[pair_count]()),
          pair_unmappable_(new bool[pair_count]()) {
        for (unsigned c = 0xC2; c <= 0xDF; c++)
            for (unsigned d = 0x80; d <= 0xBF; d++) {
                const uint32_t cp = (c - 0xC0) << 6 | (d - 0x80);
                pair_form &f = pair_[pair_index(c, d)];
                bool &unmappable = pair_unmappable_[pair_index(c, d)];
                f.text[pair_slot - 1] = static_cast<char>(writer_.emit(cp, f.text, &unmappable));
                any_unmappable_ |= unmappable;
            }
    }
    bool verbatim() const override { return false; }
    int64_t widest() const override { return max_form; }

    void count(const char *p, size_t n, form_state *st) const override {
        char buf[max_form + 1];
        const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
        int64_t grown = 0;
        for (size_t k = 0; k < n;) {
            if (!st->carry) {
                k = count_by_table(b, k, n, &grown);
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
        st->grown += writer_.emit(replacement, buf, &ignored);
        st->carry = 0;
        st->invalid = true;
    }
    void encode(const char *in, int64_t *i, int64_t n, char *out, int64_t *o, int64_t stop,
                int64_t room, form_state *st) const override {
        int64_t ci = *i, co = *o;
        const unsigned char *b = reinterpret_cast<const unsigned char *>(in);
        // While a whole table entry fits, ASCII and two-byte characters
        // outside a character cut short go by the table, stored whole and
        // advanced by their length; the rest goes on a character at a time,
        // which also ends exactly at the room.
        const int64_t whole = stop < room - pair_slot ? stop : room - pair_slot;
        while (ci < n && co < stop) {
            if (!st->carry) {
                encode_by_table(b, &ci, n, out, &co, whole, st);
                if (ci >= n || co >= stop) break;
                // ASCII outside a character goes as it is, a run at a time.
                if (b[ci] < 0x80) {
                    encode_ascii(in, &ci, n, out, &co, stop, room);
                    continue;
                }
            }
            if (!encode_char(b, &ci, n, out, &co, room, st)) break;
        }
        *i = ci;
        *o = co;
    }

  private:
    // From b[k] on, up to the piece's end b[n]: skips ASCII, eight bytes at
    // a time behind an ASCII byte, and adds to *grown what the whole
    // two-byte characters add, by the table (the last byte read ahead,
    // q[1], is at most the last of the piece). Returns where it stopped: n,
    // or a byte to take a byte at a time.
    size_t count_by_table(const unsigned char *b, size_t k, size_t n, int64_t *grown) const {
        const pair_form *pairs = pair_.get();
        const unsigned char *q = b + k, *const end = b + n, *const last = end - 1;
        int64_t added = 0;
        while (q < last) {
            unsigned c = *q;
            if (c < 0x80) {
                q++;
                uint64_t w;
                while (end - q >= 8 && (std::memcpy(&w, q, 8), (w & high_bits) == 0)) q += 8;
                continue;
            }
            const int len = len_of(pairs[pair_index(c, q[1])]);
            if (!len) break;
            added += len - 2;
            q += 2;
        }
        if (q == last && *q < 0x80) q++;
        *grown += added;
        return static_cast<size_t>(q - b);
    }

    // Writes ASCII and whole two-byte characters from b[*ci] on by the
    // table, each entry stored whole, while *co is below whole (a whole
    // entry fits in front of the room), advancing *ci and *co; stops at the
    // first byte to take a byte at a time, or at the piece's end b[n].
    void encode_by_table(const unsigned char *b, int64_t *ci, int64_t n, char *out, int64_t *co,
                         int64_t whole, form_state *st) const {
        const unsigned char *q = b + *ci, *const end = b + n;
        char *to = out + *co, *const to_end = out + whole;
        int64_t unmappable = 0;
        while (q < end && to < to_end) {
            // A stretch of the input whose form cannot reach to_end (a
            // byte becomes at most four: two bytes at most seven), in
            // which only the stretch's end is checked; the last bytes a
            // character at a time.
            int64_t safe = std::min<int64_t>(end - q - 1, (to_end - to) / 4);
            const unsigned char *stretch = q + (safe > 0 ? safe : 1);
            if (safe <= 0 && end - q < 2) {
                if (*q >= 0x80) break;
                *to++ = static_cast<char>(*q++);
                continue;
            }
            if (!encode_stretch(&q, stretch, &to, &unmappable, safe <= 0)) break;
        }
        *ci = q - b;
        *co = to - out;
        st->unmappable += unmappable;
    }

    // Writes the bytes from *q up to stretch by the table at *to (one
    // character only when single is set), advancing both and adding the
    // characters written as references to *unmappable. Returns false when
    // it stopped in front of a byte to take a byte at a time.
    bool encode_stretch(const unsigned char **q, const unsigned char *stretch, char **to,
                        int64_t *unmappable, bool single) const {
        const pair_form *pairs = pair_.get();
        const bool *unmappables = any_unmappable_ ? pair_unmappable_.get() : nullptr;
        const unsigned char *p = *q;
        char *t = *to;
        while (p < stretch) {
            unsigned c = *p;
            if (c < 0x80) {
                *t++ = static_cast<char>(c);
                p++;
                continue;
            }
            const size_t at = pair_index(c, p[1]);
            if (!len_of(pairs[at])) break;
            std::memcpy(t, pairs[at].text, pair_slot);
            t += len_of(pairs[at]);
            p += 2;
            if (unmappables) *unmappable += unmappables[at];
            if (single) break;
        }
        *q = p;
        *to = t;
        return !(p < stretch && *p >= 0x80);
    }

    // Copies the run of ASCII from in[*ci] on as it is, up to the piece's
    // end in[n], stop and the room, advancing *ci and *co.
    static void encode_ascii(const char *in, int64_t *ci, int64_t n, char *out, int64_t *co,
                             int64_t stop, int64_t room) {
        int64_t k = *ci, end = n - *ci < stop - *co ? n : *ci + (stop - *co);
        while (k < end && static_cast<unsigned char>(in[k]) < 0x80) k++;
        if (k - *ci > room - *co) k = *ci + (room - *co);
        std::memcpy(out + *co, in + *ci, static_cast<size_t>(k - *ci));
        *co += k - *ci;
        *ci = k;
    }

    // Writes the form of the character at b[*ci] (or, inside one cut short,
    // what its next byte completes) at out[*co], advancing *ci and *co.
    // Returns false, writing nothing, when that form does not fit in the
    // room.
    bool encode_char(const unsigned char *b, int64_t *ci, int64_t n, char *out, int64_t *co,
                     int64_t room, form_state *st) const {
        // A whole two-byte character, the commonest beyond ASCII.
        unsigned c = b[*ci];
        if (!st->carry && c >= 0x80 && *ci + 1 < n && len_of(pair_[pair_index(c, b[*ci + 1])])) {
            const size_t at = pair_index(c, b[*ci + 1]);
            const int len = len_of(pair_[at]);
            if (len > room - *co) return false;
            std::memcpy(out + *co, pair_[at].text, static_cast<size_t>(len));
            *co += len;
            *ci += 2;
            st->unmappable += pair_unmappable_[at];
            return true;
        }
        char buf[max_form + 1];
        form_state next = *st;
        bool used = true;
        int len = step(c, &next, buf, &used);
        if (len > room - *co) return false;
        std::memcpy(out + *co, buf, static_cast<size_t>(len));
        *co += len;
        *ci += used;
        *st = next;
        return true;
    }

    // Takes the byte c of a text behind what st carries: writes at buf what
    // it completes and returns its length (0 while a character goes on);
    // clears *used when c must be taken again, after the character that it
    // cut short.
    int step(unsigned c, form_state *st, char *buf, bool *used) const {
        bool unmappable = false;
        int len;
        uint32_t carry = st->carry;
        if (!carry) {
            if (c < 0x80) return buf[0] = static_cast<char>(c), 1;
            int more = c >= 0xC2 && c <= 0xDF   ? 1
                       : c >= 0xE0 && c <= 0xEF ? 2
                       : c >= 0xF0 && c <= 0xF4 ? 3
                                                : 0;
            if (!more) {
                st->invalid = true;
                len = writer_.emit(replacement, buf, &unmappable);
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
            len = writer_.emit(replacement, buf, &unmappable);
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
            len = writer_.emit(cp, buf, &unmappable);
        }
        st->unmappable += unmappable;
        return len;
    }

    // The forms of the two-byte characters of UTF-8 (U+0080 to U+07FF),
    // stored whole as the code page's bytes are: the longest is seven
    // bytes, "&#2047;", and an entry's last byte holds its length. The
    // table has an entry for any two bytes from a byte of 0x80 or above:
    // length 0 where they are no whole two-byte character, so that one
    // load both tells and finds it.
    static constexpr int pair_slot = 8;
    static constexpr int pair_count = 0x8000;
    struct pair_form {
        char text[pair_slot] = {};
    };
    static int len_of(const pair_form &f) {
        return static_cast<unsigned char>(f.text[pair_slot - 1]);
    }
    // The entry of the bytes c (0x80 or above) and d.
    static size_t pair_index(unsigned c, unsigned d) { return (c & 0x7F) << 8 | d; }
    static constexpr uint64_t high_bits = 0x8080808080808080u;

    const char_writer writer_;
    std::unique_ptr<pair_form[]> pair_;
    std::unique_ptr<bool[]> pair_unmappable_; // whether each is written as a reference
    bool any_unmappable_ = false;
};
} // namespace

std::unique_ptr<text_form> utf8_text_form(const charset *out) {
    return std::unique_ptr<text_form>(new utf8_form(out));
}
