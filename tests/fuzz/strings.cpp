// Fuzz check of the string helpers.
//
// Input: the separator byte, a flags byte (bit 0: a high separator is
// passed as its unsigned value rather than as a plain char), the limit as a
// signed byte, then the text up to its first NUL. Each splitter works on an
// exact copy of the text with a piece array of exactly the slots its
// contract promises to fill at most, and is compared with the text cut as
// the contract describes it: the pieces and every byte of the buffer.
#include "fuzz.h"
#include "micro_extra.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct cut {
    std::vector<size_t> starts; // where each piece begins
    std::string buffer;         // the text with the separators that end a piece made NUL
};

// Maximal runs of bytes that are not separators, the first limit - 1 of
// them ended by a NUL on their first separator; the last piece runs to the
// end when the limit is reached.
cut runs(const std::string &s, bool (*is_sep)(char, int), int sep, size_t limit) {
    cut c{{}, s};
    for (size_t i = 0; i < s.size();) {
        if (is_sep(s[i], sep)) {
            i++;
            continue;
        }
        c.starts.push_back(i);
        if (c.starts.size() == limit) break;
        while (i < s.size() && !is_sep(s[i], sep)) i++;
        if (i < s.size()) c.buffer[i++] = '\0';
    }
    return c;
}

// Every separator ends a piece, at most limit pieces; the separator behind
// the last piece stored is made NUL all the same.
cut fields(const std::string &s, char sep, size_t limit) {
    cut c{{0}, s};
    for (size_t i = 0; i < s.size() && sep; i++) {
        if (s[i] != sep) continue;
        c.buffer[i] = '\0';
        if (c.starts.size() == limit) break;
        c.starts.push_back(i + 1);
    }
    return c;
}

bool plain_sep(char c, int sep) {
    return c != '\0' && static_cast<signed char>(c) == sep;
}

void expect_cut(const char *what, const cut &want, const char *buf, size_t n, char **pieces,
                int count) {
    FUZZ_REQUIRE(count >= 0 && static_cast<size_t>(count) == want.starts.size(),
                 std::string(what) + ": the number of pieces");
    FUZZ_REQUIRE(std::string(buf, n) == want.buffer, std::string(what) + ": the buffer");
    for (int i = 0; i < count && static_cast<size_t>(i) < want.starts.size(); i++)
        FUZZ_REQUIRE(pieces[i] == buf + want.starts[i],
                     std::string(what) + ": piece " + std::to_string(i));
}

std::unique_ptr<char[]> exact_copy(const std::string &s, size_t extra = 0) {
    std::unique_ptr<char[]> p(new char[s.size() + 1 + extra]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

} // namespace

void check_strings(const uint8_t *data, size_t size) {
    if (size < 3) return;
    unsigned char sep_byte = data[0];
    int sep = sep_byte >= 0x80 && !(data[1] & 1) ? static_cast<signed char>(sep_byte) : sep_byte;
    int limit = static_cast<signed char>(data[2]);
    std::string s(reinterpret_cast<const char *>(data + 3), size - 3);
    s = s.substr(0, s.find('\0'));
    size_t n = s.size();
    size_t slots = limit < 1 ? 1 : static_cast<size_t>(limit);

    {
        std::unique_ptr<char[]> buf = exact_copy(s);
        std::unique_ptr<char *[]> pieces(new char *[(n + 1) / 2]);
        int count = split1(buf.get(), sep, pieces.get());
        expect_cut("split1", runs(s, plain_sep, sep, 0), buf.get(), n, pieces.get(), count);
    }
    {
        std::unique_ptr<char[]> buf = exact_copy(s);
        std::unique_ptr<char *[]> pieces(new char *[slots]);
        int count = split2(buf.get(), sep, limit, pieces.get());
        expect_cut("split2", runs(s, plain_sep, sep, slots), buf.get(), n, pieces.get(), count);
    }
    {
        std::unique_ptr<char[]> buf = exact_copy(s);
        std::unique_ptr<char *[]> pieces(new char *[slots]);
        int count = split3(buf.get(), sep, limit, pieces.get());
        expect_cut("split3", fields(s, static_cast<char>(sep & 0xFF), slots), buf.get(), n,
                   pieces.get(), count);
    }
    {
        std::unique_ptr<char[]> buf = exact_copy(s, n ? 1 : 2);
        addslash(buf.get());
        std::string want = n == 0 ? ".\\" : s.back() == '\\' ? s : s + "\\";
        FUZZ_REQUIRE(want == buf.get(), "addslash");
    }
    {
        size_t digits = std::strspn(s.c_str(), "0123456789abcdefABCDEF");
        std::string last8 = s.substr(digits > 8 ? digits - 8 : 0, digits > 8 ? 8 : digits);
        int32_t want = static_cast<int32_t>(std::strtoul(("0" + last8).c_str(), nullptr, 16));
        FUZZ_REQUIRE(xtoi(s.c_str()) == want, "xtoi");
    }
}
