// The report's texts in JSON: strings, hexadecimal, and texts streamed from
// the spool.
#include "report/json_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

void file_stream::Flush() {
    if (n_ && !err_) {
        if (to_.write_at(at_, buf_, n_) != 0) err_ = errno ? errno : EIO;
        at_ += static_cast<int64_t>(n_);
    }
    n_ = 0;
}

namespace {
enum { piece = 64 * 1024 };
const char digits[] = "0123456789abcdef";

// The length of the longest start of the n bytes at s that cuts no UTF-8
// sequence short: n, or where a lead byte starts a sequence longer than
// what stands behind it.
size_t whole_sequences(const char *s, size_t n) {
    for (size_t back = 1; back <= 3 && back <= n; back++) {
        const unsigned char c = static_cast<unsigned char>(s[n - back]);
        if (c < 0x80) return n;
        if (c < 0xC0) continue;
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return len > back ? n - back : n;
    }
    return n;
}
} // namespace

void json_text(json_writer &w, const char *s, size_t n) {
    if (valid_utf8(s, n)) {
        w.String(s, static_cast<rapidjson::SizeType>(n));
        return;
    }
    std::string hex;
    hex.reserve(2 * n);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    w.StartObject();
    w.Key("hex");
    w.String(hex.data(), static_cast<rapidjson::SizeType>(hex.size()));
    w.EndObject();
}

void json_text(json_writer &w, const char *s) {
    json_text(w, s, std::strlen(s));
}

namespace {
// Whether the len bytes at off in spool are valid UTF-8, into *valid, read
// a piece at a time. Returns 0, or -1 with errno set when the spool cannot
// be read.
int spooled_utf8(const text_spool &spool, int64_t off, int64_t len, bool *valid) {
    char buf[piece + 4];
    size_t carry = 0;
    *valid = true;
    for (int64_t at = 0; at < len && *valid;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(piece, len - at));
        if (spool.read(off + at, buf + carry, n) != 0) return -1;
        at += static_cast<int64_t>(n);
        const size_t have = carry + n, cut = at < len ? whole_sequences(buf, have) : have;
        *valid = valid_utf8(buf, cut);
        carry = have - cut;
        std::memmove(buf, buf + cut, carry);
    }
    return 0;
}

// The byte c into out as a JSON string holds it, or as two hexadecimal
// digits.
void put_byte(file_stream &out, unsigned char c, bool hex) {
    if (hex) {
        out.Put(digits[c >> 4]);
        out.Put(digits[c & 15]);
    } else if (c == '"' || c == '\\') {
        out.Put('\\');
        out.Put(static_cast<char>(c));
    } else if (c < 0x20) {
        for (const char *e = "\\u00"; *e; e++) out.Put(*e);
        out.Put(digits[c >> 4]);
        out.Put(digits[c & 15]);
    } else {
        out.Put(static_cast<char>(c));
    }
}
} // namespace

int spooled_text(json_writer &w, file_stream &out, const text_spool &spool, int64_t off,
                 int64_t len) {
    bool valid;
    if (spooled_utf8(spool, off, len, &valid) != 0) return -1;
    if (!valid) {
        w.StartObject();
        w.Key("hex");
    }
    w.RawValue("", 0, rapidjson::kStringType);
    out.Put('"');
    char buf[piece];
    for (int64_t at = 0; at < len;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(piece, len - at));
        if (spool.read(off + at, buf, n) != 0) return -1;
        at += static_cast<int64_t>(n);
        for (size_t i = 0; i < n; i++) put_byte(out, static_cast<unsigned char>(buf[i]), !valid);
    }
    out.Put('"');
    if (!valid) w.EndObject();
    return 0;
}

bool valid_utf8(const char *s, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s), *end = p + n;
    while (p < end) {
        unsigned c = *p++;
        if (c < 0x80) continue;
        int more;
        uint32_t cp, low;
        if (c >= 0xC2 && c <= 0xDF)
            more = 1, cp = c & 0x1F, low = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2, cp = c & 0x0F, low = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3, cp = c & 0x07, low = 0x10000;
        else
            return false;
        if (end - p < more) return false;
        for (int i = 0; i < more; i++, p++) {
            if ((*p & 0xC0) != 0x80) return false;
            cp = cp << 6 | (*p & 0x3F);
        }
        if (cp < low || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}
