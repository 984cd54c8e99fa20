// The forms of texts read in a character set (character_reference_form,
// transcoding_form): what one character becomes, shared by the form of a
// code page's texts (page_form.cpp) and that of UTF-8's (utf8_form.cpp).
#ifndef CODED_FORM_H
#define CODED_FORM_H

#include "text/charset.h"
#include "text/text_form.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

// The longest form of a character: "&#1114111;".
const int max_form = 10;

// What stands for bytes that are no character: the replacement character.
const uint32_t replacement = 0xFFFD;

// "&#N;" for the code point cp at out; returns its length.
inline int reference(uint32_t cp, char *out) {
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
inline int utf8_bytes(uint32_t cp, char *out) {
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

// For a form in which a byte is a character: put(out, co, in[ci]) stores
// the byte's table entry whole at out[co] and returns where its form ends.
// Runs it from in[*ci] on, up to in[n], while *co is below whole, advancing
// *ci and *co. The bytes go a stretch at a time, one whose forms cannot
// reach whole even at widest bytes each, so that only a stretch's end is
// checked, four bytes a step; a byte is taken exactly when it would be one
// at a time.
template <class put_fn>
inline void put_stretches(const char *in, int64_t *ci, int64_t n, char *out, int64_t *co,
                          int64_t whole, int64_t widest, put_fn put) {
    int64_t k = *ci, at = *co;
    while (k < n && at < whole) {
        int64_t safe = (whole - at) / widest;
        if (safe < 1) safe = 1;
        if (safe > n - k) safe = n - k;
        const int64_t end = k + safe;
        for (; k + 4 <= end; k += 4) {
            at = put(out, at, in[k]);
            at = put(out, at, in[k + 1]);
            at = put(out, at, in[k + 2]);
            at = put(out, at, in[k + 3]);
        }
        for (; k < end; k++) at = put(out, at, in[k]);
    }
    *ci = k;
    *co = at;
}

// Each character beyond ASCII written as its reference (out null) or in
// the set out, as its reference when out cannot hold it.
class char_writer {
  public:
    explicit char_writer(const charset *out) : out_(out) {
        if (out && out->page)
            for (int b = 0; b < 128; b++)
                if (out->page->cp[b]) to_out_[out->page->cp[b]] = static_cast<char>(0x80 + b);
    }

    // The form of cp at buf (room for max_form bytes); sets *unmappable
    // when the set out cannot hold it and it is written as its reference.
    // Returns its length.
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

  private:
    const charset *out_;
    std::unordered_map<uint32_t, char> to_out_;
};

// The form of texts in the code page in (in.page), written as char_writer
// writes for out. Cannot fail.
std::unique_ptr<text_form> page_text_form(const charset &in, const charset *out);

// The form of texts in UTF-8, written as char_writer writes for out.
// Cannot fail.
std::unique_ptr<text_form> utf8_text_form(const charset *out);

#endif
