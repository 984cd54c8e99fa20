// Fuzz check of the MD5 digest: its one-call, incremental and file forms
// agree with one another on the same bytes.
//
// Input: a byte that seeds how the message is cut into pieces, then the
// message. The message lies in a buffer of exactly its size.
#include "fuzz.h"
#include "md5.h"
#include "micro_extra.h"
#include "testutil.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

std::string hex(const unsigned char d[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; i++) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

} // namespace

void check_md5(const uint8_t *data, size_t size) {
    if (size == 0) return;
    uint32_t seed = data[0];
    size_t n = size - 1;
    std::unique_ptr<unsigned char[]> msg(new unsigned char[n ? n : 1]);
    std::memcpy(msg.get(), data + 1, n);

    unsigned char whole[16];
    md5_calc(whole, msg.get(), static_cast<uint32_t>(n));

    // Pieces of 0 to 130 bytes, across the 64-byte block and its padding.
    MD5_CTX ctx;
    MD5Init(&ctx);
    for (size_t at = 0; at < n;) {
        seed = seed * 1103515245u + 12345u;
        size_t k = (seed >> 16) % 131;
        if (k > n - at) k = n - at;
        MD5Update(&ctx, msg.get() + at, static_cast<uint32_t>(k));
        at += k;
    }
    unsigned char pieces[16];
    MD5Final(pieces, &ctx);
    FUZZ_REQUIRE(std::memcmp(whole, pieces, 16) == 0, "MD5Update in pieces");
    static const MD5_CTX zero = {};
    FUZZ_REQUIRE(std::memcmp(&ctx, &zero, sizeof ctx) == 0, "MD5Final wipes the context");

    char text[33];
    unsigned char *d = md5(msg.get(), text, static_cast<int32_t>(n));
    FUZZ_REQUIRE(std::memcmp(d, whole, 16) == 0 && hex(whole) == text, "md5 of the bytes");

    // As a string: the bytes up to the first NUL, in a buffer of exactly
    // that string.
    std::string str(reinterpret_cast<const char *>(msg.get()), n);
    str = str.substr(0, str.find('\0'));
    std::unique_ptr<char[]> copy(new char[str.size() + 1]);
    std::memcpy(copy.get(), str.c_str(), str.size() + 1);
    unsigned char prefix[16];
    md5_calc(prefix, str.data(), static_cast<uint32_t>(str.size()));
    FUZZ_REQUIRE(std::memcmp(md5(copy.get(), nullptr, -1), prefix, 16) == 0, "md5 of a string");

    std::string path = fuzz_dir() + "/md5.bin";
    write_file(path, std::string(reinterpret_cast<const char *>(msg.get()), n));
    char file_text[33];
    md5fx(path.c_str(), file_text);
    FUZZ_REQUIRE(hex(whole) == file_text, "md5fx of the same bytes");
}
