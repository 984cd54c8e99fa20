// The source reader's window: reads in the orders the copy makes (forward
// with steps back, backward, scattered) return the file's bytes, at its
// start and its end too; and reads that go one way with small steps back
// are served from few windows.
#include "io/window.h"
#include "platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct file_fixture {
    std::string bytes;
    int fd = -1;
    explicit file_fixture(size_t n) {
        for (size_t i = 0; i < n; i++) bytes += static_cast<char>('a' + (i * 7 + i / 251) % 26);
        std::string path = make_temp_dir() + "/f.bin";
        write_file(path, bytes);
        fd = plat_open_read(path.c_str());
    }
    ~file_fixture() { plat_close(fd); }
};

TEST(CachedReader, ReadsInAnyOrderGiveTheFilesBytes) {
    const int64_t piece = 1 << 16;
    file_fixture f(20 * piece + 123);
    ASSERT_GE(f.fd, 0);
    const int64_t size = static_cast<int64_t>(f.bytes.size());
    struct order {
        const char *name;
        std::vector<std::pair<int64_t, size_t>> reads;
    };
    std::vector<order> orders(3);
    orders[0].name = "forward, pairs of texts of any length swapped";
    uint32_t draw = 12345;
    auto next = [&draw](uint32_t n) { return (draw = draw * 1103515245u + 12345u) / 65536 % n; };
    for (int64_t at = 0;;) {
        int64_t a = 50 + next(400), b = 50 + next(400);
        if (at + a + b > size) break;
        bool swap = next(2) == 1;
        orders[0].reads.push_back({swap ? at + a : at, static_cast<size_t>(swap ? b : a)});
        orders[0].reads.push_back({swap ? at : at + a, static_cast<size_t>(swap ? a : b)});
        at += a + b;
    }
    orders[1].name = "backward to the start";
    for (int64_t at = size - 200; at >= 0; at -= 250) orders[1].reads.push_back({at, 200});
    orders[1].reads.push_back({0, 1});
    orders[2].name = "scattered, whole pieces and the last byte";
    for (int64_t k = 0; k < 40; k++) orders[2].reads.push_back({(k * 7919) % (size - piece), 
                                                               static_cast<size_t>(k % 3 ? 100 : piece)});
    orders[2].reads.push_back({size - 1, 1});
    for (const order &o : orders) {
        cached_reader r(f.fd, piece);
        // The reads the system is asked for, counted by the read-fault
        // hook's countdown.
        const int far = 1 << 30;
        plat_fail_read = far;
        for (const auto &read : o.reads) {
            const char *at = r.view(read.first, read.second);
            ASSERT_NE(at, nullptr) << o.name << " at " << read.first;
            ASSERT_EQ(std::string(at, read.second), f.bytes.substr(read.first, read.second))
                << o.name << " at " << read.first;
        }
        const int reads = far - plat_fail_read;
        plat_fail_read = 0;
        if (&o != &orders[2]) {
            EXPECT_LE(reads, 2 * (size / piece + 1)) << o.name;
        }
    }
    // Past the end: no bytes, and no error either.
    cached_reader r(f.fd, piece);
    errno = EINVAL;
    EXPECT_EQ(r.view(size - 10, 11), nullptr);
    EXPECT_EQ(errno, 0);
}

} // namespace
