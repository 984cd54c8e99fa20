/*
 * Checks an MD5 implementation through both its one-call form, md5_calc, and its streaming form,
 * where MD5Init must come first, then MD5Update any number of times, then MD5Final. Digests are
 * compared as lowercase hex strings, so a failure prints readable text. Expected values come from
 * fixed tables, from hashing the same bytes another way, or from the system's md5sum program.
 * Random inputs are seeded with fixed numbers, so a failing run can be repeated exactly.
 */
#include "md5.h"
#include "testutil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Each snprintf writes two digits and a terminator that the next one overwrites. The last starts
// at out + 30 and ends at out[32], which is why the buffer needs 33 bytes.
std::string hex(const unsigned char d[16]) {
    char out[33];
    for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

std::string digest_of(const std::string &m) {
    unsigned char d[16];
    md5_calc(d, m.data(), static_cast<uint32_t>(m.size()));
    return hex(d);
}

// Feeds m in pieces whose lengths repeat the pattern sizes.
std::string digest_in_pieces(const std::string &m, const std::vector<size_t> &sizes) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(m.data());
    // Only off decides when to stop, so a size of 0 makes an empty update and moves on to the next
    // size. The pattern must hold at least one nonzero size or the loop never ends. With sizes {7,
    // 57} and 65 bytes the pieces are 7, 57 and 1. An empty m makes no update at all.
    for (size_t off = 0, k = 0; off < m.size(); k++) {
        size_t n = std::min(sizes[k % sizes.size()], m.size() - off);
        MD5Update(&ctx, p + off, static_cast<uint32_t>(n));
        off += n;
    }
    unsigned char d[16];
    MD5Final(d, &ctx);
    return hex(d);
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s) c = static_cast<char>(gen());
    return s;
}

TEST(Md5, ReproducesTheStandardTestSuite) {
    const struct {
        const char *message, *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890"
         "1234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) EXPECT_EQ(digest_of(c.message), c.digest) << c.message;
}

// Padding adds at least one byte and an 8-byte length. 55 bytes therefore fill one 64-byte block
// exactly (55 + 1 + 8), while 56 spill into a second; 119 and 120 do the same one block later.
TEST(Md5, PadsMessagesAtTheBlockBoundaries) {
    const struct {
        size_t length;
        const char *digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},  {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
        {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(digest_of(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
}

TEST(Md5, DigestDependsOnlyOnTheBytesNotThePieces) {
    const std::vector<std::vector<size_t>> patterns = {
        {1}, {1024}, {1, 63, 64, 65, 0, 127, 3, 200}, {64}, {7, 57}, {4000},
    };
    // The lengths lie on and around the 64-byte block. The longest, 3001, is split by the 1024
    // pattern into 1024, 1024 and 953, but goes in whole under the 4000 one.
    for (size_t len : {0u, 1u, 63u, 64u, 65u, 1000u, 3001u}) {
        std::string m = random_bytes(len, static_cast<unsigned>(len));
        std::string whole = digest_of(m);
        for (const auto &p : patterns) EXPECT_EQ(digest_in_pieces(m, p), whole) << len;
    }
}

TEST(Md5, EmptyUpdatesChangeNothing) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, nullptr, 0);
    MD5Update(&ctx, reinterpret_cast<const unsigned char *>("abc"), 3);
    MD5Update(&ctx, nullptr, 0);
    unsigned char d[16];
    MD5Final(d, &ctx);
    EXPECT_EQ(hex(d), "900150983cd24fb0d6963f7d28e17f72");

    md5_calc(d, nullptr, 0);
    EXPECT_EQ(hex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, FinalLeavesTheContextAllZero) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char *>("some message"), 12);
    unsigned char d[16];
    MD5Final(d, &ctx);
    // Looking at the context as raw bytes covers all its fields, and any padding between them,
    // without naming them.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&ctx);
    EXPECT_EQ(std::count(p, p + sizeof ctx, 0), static_cast<long>(sizeof ctx));
}

TEST(Md5, CountsBitsModuloTwoToThe64) {
    // A context whose low count word is one byte short of wrapping.
    MD5_CTX ctx;
    MD5Init(&ctx);
    // The count is in bits, low word first. One byte adds 8, so 0xFFFFFFF8 becomes 0 and carries
    // into the high word, 7 to 8; two more bytes then add 16 without a carry. No digest is taken,
    // as the count no longer matches the data fed.
    ctx.count[0] = 0xFFFFFFF8u;
    ctx.count[1] = 7;
    MD5Update(&ctx, reinterpret_cast<const unsigned char *>("x"), 1);
    EXPECT_EQ(ctx.count[0], 0u);
    EXPECT_EQ(ctx.count[1], 8u);
    MD5Update(&ctx, reinterpret_cast<const unsigned char *>("yz"), 2);
    EXPECT_EQ(ctx.count[0], 16u);
    EXPECT_EQ(ctx.count[1], 8u);
}

// The first directory on PATH that holds an executable named name.
std::string find_program(const char *name) {
    const char *path = getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry in PATH means the current directory.
        std::string exe = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        // Directories usually have execute bits too, hence the test for a regular file. Any one of
        // the three execute bits is enough.
        if (stat(exe.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111)) return exe;
    }
    return "";
}

TEST(Md5, AgreesWithTheSystemDigestOnRandomData) {
    std::string md5sum = find_program("md5sum");
    if (md5sum.empty()) GTEST_SKIP() << "md5sum not found";

    std::vector<size_t> lengths;
    // Every length up to 300 passes each padding case several times; the 40 random lengths from
    // 300 to 200299 and the final 1 MiB add long runs of blocks.
    for (size_t n = 0; n <= 300; n++) lengths.push_back(n);
    std::mt19937 gen(1321);
    for (int i = 0; i < 40; i++) lengths.push_back(300 + gen() % 200000);
    lengths.push_back(1 << 20);

    std::string dir = make_temp_dir();
    std::vector<std::string> args;
    std::map<std::string, std::string> expected;
    for (size_t i = 0; i < lengths.size(); i++) {
        std::string name = "m" + std::to_string(i);
        std::string m = random_bytes(lengths[i], static_cast<unsigned>(i) + 1);
        write_file(dir + "/" + name, m);
        expected[name] = digest_of(m);
        // The bare name, without dir, is what md5sum prints back, so it serves as the key into
        // expected, and the number after the "m" as the index into lengths.
        args.push_back(name);
    }
    run_result r = run_program(md5sum, args, dir);
    ASSERT_EQ(r.status, 0) << r.err;

    std::istringstream lines(r.out);
    size_t seen = 0;
    // Each output line is a digest and a name separated by blanks. A name that was never written
    // would look up an empty string and fail the comparison.
    for (std::string digest, name; lines >> digest >> name; seen++)
        EXPECT_EQ(expected[name], digest)
            << name << " (" << lengths[std::stoul(name.substr(1))] << " bytes)";
    // Catches files missing from the output, which the loop alone would not notice.
    EXPECT_EQ(seen, lengths.size());
    std::filesystem::remove_all(dir);
}

} // namespace
