// Windows on a file, viewed in place or filled by reads, called directly on
// temporary files.
#include "window.h"

#include "platform.h"
#include "retextor.h"
#include "search.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace {

// Gives each test a directory of its own and small pieces of buf_size bytes, so that files of a
// few pieces already make a window move.
class window_fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        piece_size = buf_size;
    }
    void TearDown() override {
        // These settings are global and outlive the test, so they are put back here, where a
        // failed assertion cannot skip it.
        piece_size = 1 << 20;
        plat_map_off = 0;
        // Closed before the directory goes, as an open file cannot be removed on every platform.
        if (fd >= 0) plat_close(fd);
        std::filesystem::remove_all(dir);
    }
    // Writes bytes as the file and opens it for reading.
    void open_bytes(const std::string &bytes) {
        path = dir + "/file";
        write_file(path, bytes);
        fd = plat_open_read(path.c_str());
        ASSERT_GE(fd, 0);
    }

    std::string dir, path;
    int fd = -1;
};

// The generator starts anew at each call, so equal lengths give equal bytes.
std::string random_bytes(size_t n) {
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (char &c : s) c = static_cast<char>(rng());
    return s;
}

TEST_F(window_fixture, ViewsAndReadsGiveTheSameBytesAcrossPiecesAndAtTheEnd) {
    const std::string file = random_bytes(3 * buf_size + 123);
    const int64_t size = static_cast<int64_t>(file.size());
    open_bytes(file);
    struct {
        int64_t off;
        size_t n;
    } reads[] = {{0, 10},         {8190, 4},       {100, buf_size}, {3 * buf_size, 123},
                 {size - 1, 1},   {9000, 5},       {20000, 300},    {19000, 2000},
                 {size - 50, 50}, {size - 50, 51}, {size, 1},       {5, 1}};
    // The same reads run twice, through views and through plain reads. The list ends with two
    // reads past the end, {size - 50, 51} and {size, 1}, then goes back to offset 5 to show that
    // the reader still works after them.
    for (int off = 0; off <= 1; off++) {
        plat_map_off = off;
        SCOPED_TRACE(off ? "reads" : "views");
        cached_reader reader(fd, true);
        for (const auto &r : reads) {
            bool inside = r.off + static_cast<int64_t>(r.n) <= size;
            // A stale value, so that the 0 expected below proves that view clears errno at the end
            // of the file; a caller can then tell the end from a failed read.
            errno = 5;
            const char *at = reader.view(r.off, r.n);
            if (!inside) {
                EXPECT_EQ(at, nullptr) << r.off;
                EXPECT_EQ(errno, 0) << r.off;
                continue;
            }
            ASSERT_NE(at, nullptr) << r.off;
            EXPECT_EQ(std::string(at, r.n), file.substr(static_cast<size_t>(r.off), r.n)) << r.off;
            // However often the window has moved, one view is left at the most.
            EXPECT_EQ(plat_views_of(fd), off ? 0 : 1);
        }
        EXPECT_EQ(reader.release(), 0);
        EXPECT_EQ(plat_views_of(fd), 0);
        // After the release the reader reads.
        std::string got(10, '\0');
        EXPECT_EQ(reader.read(size - 10, &got[0], 10), 0);
        EXPECT_EQ(got, file.substr(file.size() - 10));
        EXPECT_EQ(plat_views_of(fd), 0);

        // A forward window keeps what it holds from keep on across a refill,
        // and tells the end of the file.
        forward_window w(fd, nullptr, buf_size, true);
        const char *p;
        // get tells how many bytes the window holds from the offset on, not just the 10 asked for.
        EXPECT_EQ(w.get(100, 10, &p), static_cast<size_t>(buf_size));
        EXPECT_EQ(std::string(p, 10), file.substr(100, 10));
        w.keep = 5000;
        // The refill starts at 5000, the position to keep, not at 8000: 3000 of the buf_size bytes
        // lie before the offset asked for.
        EXPECT_EQ(w.get(8000, 1000, &p), static_cast<size_t>(buf_size - 3000));
        EXPECT_EQ(w.w.base, 5000);
        EXPECT_EQ(std::string(p, 1000), file.substr(8000, 1000));
        w.keep = -1;
        // Only 20 of the 100 bytes exist. A short count with ended set and err 0 means the end of
        // the file, not a failure.
        EXPECT_EQ(w.get(size - 20, 100, &p), 20u);
        EXPECT_TRUE(w.w.ended);
        EXPECT_EQ(std::string(p, 20), file.substr(file.size() - 20));
        EXPECT_EQ(w.w.err, 0);
    }
}

TEST_F(window_fixture, AFileCutShorterUnderAViewFailsTheReadNotTheProcess) {
    SKIP_ON_WINDOWS("no one can cut a file shorter while a view of it exists");
    open_bytes(std::string(65536, 'a'));
    window w(fd, nullptr, 65536, true);
    ASSERT_EQ(w.fill(0, 65536), 65536);
    ASSERT_EQ(plat_views_of(fd), 1);
    EXPECT_EQ(w.check(), 0);
    int other = plat_open_rw(path.c_str());
    ASSERT_GE(other, 0);
    ASSERT_EQ(plat_set_length(other, 10000), 0);
    plat_close(other);
    // The page that holds the new end reads as before up to it; the bytes
    // of the pages behind it are gone and read as zeros.
    EXPECT_EQ(*w.at(9999), 'a');
    // Touching a page that lies wholly behind the new end would normally kill the process with a
    // signal. The first such touch sets err_at, the start of its page: 40000 / 4096 is 9, and 9 *
    // 4096 is 36864. The touch at 50000 does not replace it.
    EXPECT_EQ(*w.at(40000), '\0');
    EXPECT_EQ(*w.at(50000), '\0');
    errno = 0;
    EXPECT_EQ(w.check(), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(w.err, EIO);
    EXPECT_EQ(w.err_at, 40000 / 4096 * 4096);
    // The failure stays with the window: even bytes still in the file cannot be filled, and
    // release reports it while giving up the view.
    EXPECT_EQ(w.fill(100, 100), -1);
    EXPECT_EQ(w.release(), -1);
    EXPECT_EQ(plat_views_of(fd), 0);
}

TEST_F(window_fixture, AFailedReadFailsTheFillAtTheBytesNewToTheWindow) {
    open_bytes(random_bytes(3 * buf_size));
    for (int off = 0; off <= 1; off++) {
        plat_map_off = off;
        window w(fd, nullptr, buf_size, true);
        ASSERT_EQ(w.fill(0, buf_size), buf_size);
        plat_fail_read = 1;
        errno = 0;
        // The window already holds the bytes from 100 to buf_size - 1, so only the last 100 are
        // new, and the error is placed at buf_size, not at 100.
        EXPECT_EQ(w.fill(100, buf_size), -1) << off;
        plat_fail_read = 0;
        EXPECT_EQ(errno, EIO) << off;
        EXPECT_EQ(w.err_at, buf_size) << off;
        EXPECT_TRUE(w.ended) << off;
    }
}

} // namespace
