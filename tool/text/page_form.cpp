// The form of texts in a code page: a byte is a character, and tables hold
// what each byte becomes.
#include "text/coded_form.h"

#include <cstring>

namespace {
class page_form final : public text_form {
  public:
    page_form(const charset &in, const charset *out) {
        const char_writer writer(out);
        widest_ = 1;
        for (int c = 0; c < 256; c++) {
            char *text = text_[c];
            int len = 1;
            bool invalid = false, unmappable = false;
            if (c < 0x80) {
                text[0] = static_cast<char>(c);
            } else {
                uint32_t cp = in.page->cp[c - 0x80];
                invalid = cp == 0;
                len = writer.emit(cp ? cp : replacement, text, &unmappable);
            }
            len_[c] = static_cast<uint8_t>(len);
            text[slot - 1] = static_cast<char>(len);
            count_[c] = static_cast<uint64_t>(len - 1) | static_cast<uint64_t>(invalid)
                                                             << invalid_shift;
            unmappable_[c] = unmappable;
            any_unmappable_ |= unmappable;
            if (len > widest_) widest_ = len;
        }
    }
    bool verbatim() const override { return false; }
    int64_t widest() const override { return widest_; }

    void count(const char *p, size_t n, form_state *st) const override {
        // A byte is a character: one table entry holds both what its form
        // adds (the low bits) and whether it is none (the high bits), added
        // up in one sum per block small enough that the low bits cannot
        // overflow into the high ones.
        const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
        const uint64_t low = (uint64_t(1) << invalid_shift) - 1;
        while (n > 0) {
            size_t block = n < block_max ? n : block_max;
            uint64_t sum = 0, sum2 = 0;
            size_t k = 0;
            for (; k + 4 <= block; k += 4) {
                sum += count_[b[k]] + count_[b[k + 1]];
                sum2 += count_[b[k + 2]] + count_[b[k + 3]];
            }
            for (; k < block; k++) sum += count_[b[k]];
            sum += sum2;
            st->grown += static_cast<int64_t>(sum & low);
            if (sum >> invalid_shift) st->invalid = true;
            b += block;
            n -= block;
        }
    }

    void encode(const char *in, int64_t *i, int64_t n, char *out, int64_t *o, int64_t stop,
                int64_t room, form_state *st) const override {
        int64_t ci = *i, co = *o;
        // Whole table entries while they fit, then exact lengths.
        const int64_t whole = stop < room - slot ? stop : room - slot;
        put_stretches(in, &ci, n, out, &co, whole, widest_,
                      [this](char *to, int64_t at, char c) { return put(to, at, c); });
        while (ci < n && co < stop) {
            unsigned c = static_cast<unsigned char>(in[ci]);
            if (len_[c] > room - co) break;
            std::memcpy(out + co, text_[c], len_[c]);
            co += len_[c];
            ci++;
        }
        // The characters written as references, when the set has any.
        if (any_unmappable_)
            for (int64_t k = *i; k < ci; k++)
                st->unmappable += unmappable_[static_cast<unsigned char>(in[k])];
        *i = ci;
        *o = co;
    }

  private:
    // A table entry's text, stored whole: room for the longest form, and
    // its length in the entry's last byte.
    static constexpr int slot = 16;

    // Stores the entry of the byte c whole at out[co]; returns where its
    // form ends.
    int64_t put(char *out, int64_t co, char c) const {
        const char *text = text_[static_cast<unsigned char>(c)];
        std::memcpy(out + co, text, slot);
        return co + static_cast<unsigned char>(text[slot - 1]);
    }
    // Where count_ holds whether a byte is no character, and the most
    // bytes one sum takes: at most 15 added a byte stay below that bit.
    static constexpr int invalid_shift = 40;
    static constexpr size_t block_max = size_t(1) << 32;

    char text_[256][slot] = {};
    uint8_t len_[256] = {};
    uint64_t count_[256] = {};
    bool unmappable_[256] = {};
    bool any_unmappable_ = false;
    int widest_;
};
} // namespace

std::unique_ptr<text_form> page_text_form(const charset &in, const charset *out) {
    return std::unique_ptr<text_form>(new page_form(in, out));
}
