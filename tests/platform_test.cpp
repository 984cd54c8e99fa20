// The platform seam: what plat_identify tells of a file.
#include "platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

// Each test's files in a new temporary directory.
class seam : public ::testing::Test {
  protected:
    void SetUp() override { dir = make_temp_dir() + dir_sep; }
    std::string at(const std::string &name) const { return dir + name; }
    std::string dir;
};

// The identity of the file path, open as fd, which it closes.
plat_file_id closing(int fd, const std::string &path) {
    plat_file_id id = {};
    EXPECT_GE(fd, 0) << path;
    if (fd >= 0) {
        EXPECT_EQ(plat_identify(fd, &id), 0) << path;
        plat_close(fd);
    }
    return id;
}

plat_file_id id_of(const std::string &path) {
    return closing(plat_open_read(path.c_str()), path);
}

// The identity of a file created anew at path.
plat_file_id born(const std::string &path) {
    return closing(plat_create_new(path.c_str()), path);
}

TEST_F(seam, IdentifyCountsTheLinksAndGivesOurFilesOurOwner) {
    const plat_file_id made = born(at("new"));
    EXPECT_EQ(made.links, 1u);
    EXPECT_EQ(made.owner, plat_user());
    EXPECT_EQ(made.others_write, 0); // rights for the owner alone

    write_file(at("file"), "bytes");
    plat_file_id one = id_of(at("file"));
    EXPECT_EQ(one.links, 1u);
    EXPECT_EQ(one.owner, plat_user());
    EXPECT_EQ(one.size, 5);
    std::filesystem::create_hard_link(at("file"), at("second"));
    for (const char *name : {"file", "second"}) {
        plat_file_id two = id_of(at(name));
        EXPECT_EQ(two.links, 2u) << name;
        EXPECT_EQ(two.ino, one.ino) << name;
        EXPECT_EQ(two.dev, one.dev) << name;
    }
    ASSERT_EQ(plat_remove(at("second").c_str()), 0);
    EXPECT_EQ(id_of(at("file")).links, 1u);
}

TEST_F(seam, OthersWriteFollowsTheGroupAndOtherWriteBits) {
    SKIP_ON_WINDOWS("needs POSIX permission bits; on Windows others_write is always 0");
#ifndef _WIN32
    const struct {
        mode_t mode;
        int others_write;
    } cases[] = {{0600, 0}, {0644, 0}, {0400, 0}, {0620, 1}, {0602, 1}, {0666, 1}};
    write_file(at("f"), "x");
    for (const auto &c : cases) {
        ASSERT_EQ(chmod(at("f").c_str(), c.mode), 0);
        EXPECT_EQ(id_of(at("f")).others_write, c.others_write) << std::oct << c.mode;
    }
#endif
}

TEST_F(seam, BirthTellsAFileFromALaterOneThatGotItsNumber) {
    const std::string f = at("f");
    const plat_file_id old = born(f);
    if (old.birth == 0) GTEST_SKIP() << "the file system tells no inode generation or birth time";
    ASSERT_EQ(plat_remove(f.c_str()), 0);
    // A birth time (the high bit clear) has the step of the file system's
    // clock: the later file comes once a file is born with another time.
    if (!(old.birth >> 63)) {
        for (long i = 0;; i++) {
            ASSERT_LT(i, 1000000) << "every file is born at the same time";
            const plat_file_id probe = born(at("probe"));
            ASSERT_EQ(plat_remove(at("probe").c_str()), 0);
            if (probe.birth != old.birth) break;
        }
    }
    const plat_file_id later = born(f);
    EXPECT_NE(later.birth, 0u);
    // Where the file number differs it tells the files apart already (NTFS
    // changes its index so, and carries the creation time over).
    EXPECT_TRUE(later.ino != old.ino || later.birth != old.birth)
        << "number " << later.ino << ", birth " << later.birth;
}

} // namespace
