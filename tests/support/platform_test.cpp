// The platform seam: what plat_identify tells of a file, paths examined and
// opened without following a link, links resolved, paths resolved to their
// places, new files with another's rights, renames, signals that
// wait while held and the files they remove, the injected failure of every kind of change, names in
// any script and past 260 characters, and files that another program holds
// for a moment.
#include "platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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

TEST_F(seam, TheOwnerOfAFileIsNamedAndTheSystemsOwnIsTold) {
    write_file(at("mine"), "bytes");
    int fd = plat_open_read(at("mine").c_str());
    ASSERT_GE(fd, 0);
    std::string name = plat_owner_name(fd);
    plat_close(fd);
    EXPECT_FALSE(name.empty());
    // The running user is the system only where it runs as the superuser.
    EXPECT_EQ(plat_owner_is_system(plat_user()), plat_user() == 0);
#ifndef _WIN32
    EXPECT_EQ(plat_owner_is_system(0), 1);
    EXPECT_EQ(plat_owner_is_system(65534), 0);
    if (geteuid() != 0) GTEST_SKIP() << "naming another user's file needs root to make one";
    ASSERT_EQ(chown(at("mine").c_str(), 65534, 65534), 0);
    fd = plat_open_read(at("mine").c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(plat_owner_name(fd), "nobody");
    ASSERT_EQ(chown(at("mine").c_str(), 12345, 12345), 0);
    EXPECT_EQ(plat_owner_name(fd), "12345"); // a user without a name
    plat_close(fd);
#endif
}

TEST_F(seam, IdentifyingAPathTellsWhatAnOpenFileTellsAndALinkApart) {
    write_file(at("file"), "bytes");
    const plat_file_id open_one = id_of(at("file"));
    plat_file_id by_name = {};
    ASSERT_EQ(plat_identify_path(at("file").c_str(), 1, &by_name), 0);
    EXPECT_EQ(by_name.dev, open_one.dev);
    EXPECT_EQ(by_name.ino, open_one.ino);
    EXPECT_EQ(by_name.size, 5);
    EXPECT_EQ(by_name.owner, open_one.owner);
    EXPECT_EQ(by_name.birth, open_one.birth);
    EXPECT_EQ(by_name.born_ns, open_one.born_ns);
    errno = 0;
    EXPECT_EQ(plat_identify_path(at("none").c_str(), 1, &by_name), -1);
    EXPECT_EQ(errno, ENOENT);
#ifndef _WIN32
    ASSERT_EQ(symlink("file", at("link").c_str()), 0);
    plat_file_id through = {}, itself = {};
    ASSERT_EQ(plat_identify_path(at("link").c_str(), 1, &through), 0);
    ASSERT_EQ(plat_identify_path(at("link").c_str(), 0, &itself), 0);
    EXPECT_EQ(through.ino, open_one.ino);
    EXPECT_NE(itself.ino, open_one.ino);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(plat_identify_path(at("fifo").c_str(), 1, &by_name), 0); // never waits
#endif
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

TEST_F(seam, TheBirthTimeOrdersFilesAndStaysWhenAFileIsWritten) {
    const plat_file_id first = born(at("first"));
    if (first.born_ns == 0) GTEST_SKIP() << "the system tells no birth time";
    const plat_file_id second = born(at("second"));
    EXPECT_LE(first.born_ns, second.born_ns);
    write_file(at("first"), "written again, in place");
    EXPECT_EQ(id_of(at("first")).born_ns, first.born_ns);
}

// What plat_path_kind and plat_open_read_nofollow make of a path.
struct path_case {
    const char *what;
    std::string path;
    int kind;
    int open_errno;    // 0: it opens
    const char *bytes; // read through the descriptor, when not null
};

void check_paths(const std::vector<path_case> &cases) {
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(plat_path_kind(c.path.c_str()), c.kind) << c.what;
        if (c.kind == 0) {
            EXPECT_EQ(errno, ENOENT) << c.what;
        }
        errno = 0;
        int fd = plat_open_read_nofollow(c.path.c_str());
        if (c.open_errno != 0) {
            EXPECT_EQ(fd, -1) << c.what;
            EXPECT_EQ(errno, c.open_errno) << c.what;
            continue;
        }
        EXPECT_GE(fd, 0) << c.what << ": " << plat_errtext(errno);
        if (fd < 0) continue;
        if (c.bytes) {
            char buf[64];
            int64_t n = plat_read_at(fd, 0, buf, sizeof buf);
            EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), c.bytes) << c.what;
        }
        plat_close(fd);
    }
}

TEST_F(seam, PathKindAndOpeningWithoutLinksTellNothingAFileAndADirectory) {
    write_file(at("file"), "bytes");
    ASSERT_TRUE(std::filesystem::create_directory(at("dir")));
    check_paths({
        {"nothing", at("none"), 0, ENOENT, nullptr},
        {"a missing directory on the way", at("none") + dir_sep + "file", 0, ENOENT, nullptr},
        {"a file", at("file"), 1, 0, "bytes"},
        {"a directory", at("dir"), 2, 0, nullptr},
    });
}

TEST_F(seam, PathKindAndOpeningWithoutLinksStopAtALinkAndNeverWaitForAFifo) {
    SKIP_ON_WINDOWS("makes its links and FIFO with symlink() and mkfifo(); a link on Windows "
                    "takes a privilege, and Windows has no FIFOs in its file systems");
#ifndef _WIN32
    write_file(at("file"), "bytes");
    ASSERT_EQ(mkdir(at("dir").c_str(), 0700), 0);
    write_file(at("dir/inner"), "inside");
    ASSERT_EQ(symlink("file", at("link").c_str()), 0);
    ASSERT_EQ(symlink("none", at("dangling").c_str()), 0);
    ASSERT_EQ(symlink("dir", at("dirlink").c_str()), 0);
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    check_paths({
        {"a link to a file", at("link"), 3, ELOOP, nullptr},
        {"a dangling link", at("dangling"), 3, ELOOP, nullptr},
        {"a link to a directory", at("dirlink"), 3, ELOOP, nullptr},
        {"a file behind a linked directory", at("dirlink/inner"), 1, 0, "inside"},
        {"a FIFO without a writer", at("fifo"), 4, 0, nullptr},
    });
#endif
}

TEST_F(seam, ALogOpensAsAFileADeviceOrThroughALinkOfOursAndNothingElseNorWaits) {
    write_file(at("file"), "bytes");
    ASSERT_TRUE(std::filesystem::create_directory(at("dir")));
    struct row {
        const char *what;
        std::string path;
        int opened, kind, linked, refused;
        const char *bytes; // what the file holds afterwards, null: not looked at
    };
    std::vector<row> rows = {
        {"a new file", at("new"), 1, 1, 0, 0, "new line"},
        {"a file", at("file"), 1, 1, 0, 0, "bytesnew line"},
        {"a directory", at("dir"), 0, 2, 0, 1, nullptr},
        {"the null device", null_device, 1, 3, 0, 0, nullptr},
        {"a missing directory on the way", at("none") + dir_sep + "log", 0, 0, 0, 0, nullptr},
    };
#ifdef _WIN32
    rows.push_back({"a named pipe", "\\\\.\\pipe\\retextor-test-log", 0, 4, 0, 1, nullptr});
#else
    ASSERT_EQ(symlink("file", at("link").c_str()), 0);
    ASSERT_EQ(symlink("link", at("chain").c_str()), 0);
    ASSERT_EQ(symlink("made", at("dangling").c_str()), 0);
    for (const char *fifo : {"fifo", "read", "ours"}) ASSERT_EQ(mkfifo(at(fifo).c_str(), 0600), 0);
    rows.push_back({"a link of ours", at("link"), 1, 1, 1, 0, "bytesnew linenew line"});
    rows.push_back({"a chain of links of ours", at("chain"), 1, 1, 1, 0, nullptr});
    rows.push_back({"a dangling link of ours", at("dangling"), 1, 1, 1, 0, nullptr});
    rows.push_back({"a FIFO without a reader", at("fifo"), 0, 4, 0, 1, nullptr});
    // A reader holds the FIFO open: it still is not ours to write to.
    int reader = open(at("read").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    rows.push_back({"a FIFO with a reader", at("read"), 0, 4, 0, 1, nullptr});
    // The FIFO that standard output writes to is the caller's choice.
    int ours = open(at("ours").c_str(), O_RDWR);
    ASSERT_GE(ours, 0);
    fflush(stdout);
    int saved_out = dup(1);
    rows.push_back({"the FIFO of standard output", at("ours"), 1, 4, 0, 0, nullptr});
#endif
    for (const row &r : rows) {
#ifndef _WIN32
        if (r.path == at("ours")) dup2(ours, 1);
#endif
        plat_log_found found;
        errno = 0;
        int fd = plat_open_log(r.path.c_str(), &found);
        int err = errno;
#ifndef _WIN32
        if (r.path == at("ours")) dup2(saved_out, 1);
#endif
        EXPECT_EQ(fd >= 0, r.opened == 1) << r.what;
        EXPECT_EQ(found.kind, r.kind) << r.what;
        EXPECT_EQ(found.linked, r.linked) << r.what;
        EXPECT_EQ(found.refused, r.refused) << r.what;
        EXPECT_TRUE(found.link.empty()) << r.what;
        if (fd < 0 && !r.refused) {
            EXPECT_EQ(err, ENOENT) << r.what;
        }
        if (fd >= 0) {
            if (r.kind == 1) plat_write_all(fd, "new line", 8);
            plat_close(fd);
        }
        if (r.bytes) {
            EXPECT_EQ(read_file(r.path), r.bytes) << r.what;
        }
    }
#ifndef _WIN32
    EXPECT_EQ(plat_path_kind(at("link").c_str()), 3);
    EXPECT_EQ(plat_path_kind(at("made").c_str()), 1);
    char c;
    EXPECT_LE(read(reader, &c, 1), 0); // nothing written, not even an end
    close(reader);
    close(ours);
    close(saved_out);
#endif
}

TEST_F(seam, ALogOpensThroughAWindowsLinkOfOurs) {
#ifndef _WIN32
    GTEST_SKIP() << "Windows links; the POSIX ones are in the test above";
#else
    write_file(at("file"), "bytes");
    std::wstring link = std::filesystem::path(at("link")).wstring();
    std::wstring file = std::filesystem::path(at("file")).wstring();
    // Unprivileged creation, where developer mode allows it.
    BOOL made = CreateSymbolicLinkW(link.c_str(), file.c_str(), 2);
    DWORD attributes = GetFileAttributesW(link.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no symbolic link for this user (Wine's "
                        "CreateSymbolicLinkW makes none and still succeeds)";
    plat_log_found found;
    int fd = plat_open_log(at("link").c_str(), &found);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(found.kind, 1);
    EXPECT_EQ(found.linked, 1);
    plat_write_all(fd, "new line", 8);
    plat_close(fd);
    EXPECT_EQ(read_file(at("file")), "bytesnew line");
    EXPECT_EQ(plat_path_kind(at("link").c_str()), 3);
#endif
}

TEST_F(seam, FinalPathKeepsAPathWithoutALink) {
    write_file(at("file"), "bytes");
    for (const std::string &p : {at("file"), at("none"), std::string("plain-name-of-no-file")})
        EXPECT_EQ(plat_final_path(p.c_str()), p);
}

TEST_F(seam, FinalPathFollowsTheLinksOfTheLastComponent) {
    SKIP_ON_WINDOWS("makes its links with symlink(); a link on Windows takes a privilege");
#ifndef _WIN32
    write_file(at("f"), "bytes");
    ASSERT_EQ(mkdir(at("sub").c_str(), 0700), 0);
    write_file(at("sub/plain"), "bytes");
    const struct {
        const char *link, *target;
    } links[] = {
        {"l", "f"},         {"c1", "c2"},     {"c2", "l"},          {"sub/up", "../f"},
        {"sub/c", "../c1"}, {"abs", nullptr}, {"dangling", "none"}, {"loop1", "loop2"},
        {"loop2", "loop1"}, {"ld", "sub"},
    };
    for (const auto &l : links)
        ASSERT_EQ(symlink(l.target ? l.target : at("f").c_str(), at(l.link).c_str()), 0) << l.link;
    const struct {
        const char *what, *path;
        std::string final;
    } cases[] = {
        {"a link", "l", at("f")},
        {"a chain of links", "c1", at("f")},
        {"a relative link in another directory", "sub/up", at("sub/../f")},
        {"a chain from another directory", "sub/c", at("sub/../f")},
        {"an absolute link", "abs", at("f")},
        {"a dangling link", "dangling", at("none")},
        {"a file behind a linked directory", "ld/plain", at("ld/plain")},
        {"a link behind a linked directory", "ld/up", at("ld/../f")}, // its directory as written
    };
    for (const auto &c : cases) EXPECT_EQ(plat_final_path(at(c.path).c_str()), c.final) << c.what;
    // A loop of links ends after 40 of them, wherever it got to.
    const std::string looped = plat_final_path(at("loop1").c_str());
    EXPECT_TRUE(looped == at("loop1") || looped == at("loop2")) << looped;
#endif
}

TEST_F(seam, AResolvedPathIsOneForEverySpellingOfAPlace) {
    ASSERT_TRUE(std::filesystem::create_directory(at("sub")));
    write_file(at("f"), "bytes");
    for (const char *name : {"f", "none"}) {
        const std::string place = plat_resolved_path(at(name).c_str());
        for (const std::string &spelt :
             {at(std::string("./") + name), at("sub/../" + std::string(name)),
              at("sub/./../" + std::string(name))})
            EXPECT_EQ(plat_resolved_path(spelt.c_str()), place) << spelt;
        for (const std::string &other :
             {at("sub/" + std::string(name)), at(std::string(name) + "2")})
            EXPECT_NE(plat_resolved_path(other.c_str()), place) << other;
    }
    // A relative path counts from the current directory.
    const std::string here = plat_current_dir() + dir_sep + "no-such-name";
    EXPECT_EQ(plat_resolved_path("no-such-name"), plat_resolved_path(here.c_str()));
#ifdef _WIN32
    // Names that differ in case alone name one file.
    EXPECT_EQ(plat_resolved_path(at("F").c_str()), plat_resolved_path(at("f").c_str()));
#else
    EXPECT_NE(plat_resolved_path(at("F").c_str()), plat_resolved_path(at("f").c_str()));
    // Links in the directory and at the last component are resolved.
    ASSERT_EQ(symlink("sub", at("ld").c_str()), 0);
    ASSERT_EQ(symlink("none", at("l").c_str()), 0);
    EXPECT_EQ(plat_resolved_path(at("ld/x").c_str()), plat_resolved_path(at("sub/x").c_str()));
    EXPECT_EQ(plat_resolved_path(at("l").c_str()), plat_resolved_path(at("none").c_str()));
#endif
}

TEST_F(seam, ANewFileAsAnotherTakesItsRightsAndOwnerAndNeverAnExistingName) {
    write_file(at("model"), "bytes");
    write_file(at("taken"), "kept");
    int model = plat_open_read(at("model").c_str());
    ASSERT_GE(model, 0);
    errno = 0;
    EXPECT_EQ(plat_create_new_as(at("taken").c_str(), model), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(at("taken")), "kept");
#ifndef _WIN32
    // A link at the name is not followed.
    ASSERT_EQ(symlink("none", at("link").c_str()), 0);
    EXPECT_EQ(plat_create_new_as(at("link").c_str(), -1), -1);
    EXPECT_FALSE(file_exists(at("none")));
    // The model's rights whatever the mask; a new file's, less the mask.
    const struct {
        mode_t mask, model; // model's rights, when like_model is set
        int like_model;     // 0: a file as a new one
        mode_t made;
    } cases[] = {
        {077, 0664, 1, 0664}, {022, 0600, 1, 0600}, {0, 0751, 1, 0751},
        {022, 0, 0, 0644},    {077, 0, 0, 0600},    {002, 0, 0, 0664},
    };
    int n = 0;
    for (const auto &c : cases) {
        ASSERT_EQ(fchmod(model, c.model ? c.model : 0600), 0);
        const std::string made = at("made" + std::to_string(n++));
        mode_t was = umask(c.mask);
        int fd = plat_create_new_as(made.c_str(), c.like_model ? model : -1);
        umask(was);
        ASSERT_GE(fd, 0) << made;
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.made) << made;
        EXPECT_EQ(st.st_uid, geteuid()) << made;
        plat_close(fd);
    }
#endif
    plat_close(model);
}

// The changes the seam told of, for the tests below.
struct told {
    plat_change_kind kind;
    std::string path, data;
};
std::vector<told> changes;

void record(const plat_change &c) {
    told t{c.kind, c.path ? c.path : "", ""};
    if (c.kind == plat_renamed) t.data = static_cast<const char *>(c.data);
    changes.push_back(t);
}

TEST_F(seam, RenameReplacesTheFileAtItsNewName) {
    write_file(at("from"), "new");
    write_file(at("to"), "old");
    changes.clear();
    plat_recorder = record;
    EXPECT_EQ(plat_rename(at("from").c_str(), at("to").c_str()), 0);
    errno = 0;
    EXPECT_EQ(plat_rename(at("none").c_str(), at("to").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    plat_recorder = nullptr;
    EXPECT_EQ(read_file(at("to")), "new");
    EXPECT_FALSE(file_exists(at("from")));
    ASSERT_EQ(changes.size(), 1u); // the failed rename is not told
    EXPECT_EQ(changes[0].kind, plat_renamed);
    EXPECT_EQ(changes[0].path, at("from"));
    EXPECT_EQ(changes[0].data, at("to"));
}

TEST_F(seam, RenameReplacesALinkNotItsTarget) {
    SKIP_ON_WINDOWS("makes its link with symlink(); a link on Windows takes a privilege");
#ifndef _WIN32
    write_file(at("target"), "target");
    ASSERT_EQ(symlink("target", at("link").c_str()), 0);
    write_file(at("from"), "new");
    EXPECT_EQ(plat_rename(at("from").c_str(), at("link").c_str()), 0);
    EXPECT_EQ(plat_path_kind(at("link").c_str()), 1);
    EXPECT_EQ(read_file(at("link")), "new");
    EXPECT_EQ(read_file(at("target")), "target");
#endif
}

TEST_F(seam, AnInjectedFailureStopsEveryKindOfChangeBeforeItIsMade) {
    const std::string f = at("f"), g = at("g");
    auto closed = [](int fd) {
        if (fd < 0) return -1;
        plat_close(fd);
        return 0;
    };
    // Each change on f, open as fd; g does not exist.
    const struct {
        const char *what;
        std::function<int(int fd)> change;
    } cases[] = {
        {"a write", [](int fd) { return plat_write_at(fd, 0, "new", 3) == 3 ? 0 : -1; }},
        {"a write of two pieces",
         [](int fd) { return plat_write2_at(fd, 0, "ne", 2, "w", 1) == 3 ? 0 : -1; }},
        {"a flush", [](int fd) { return plat_sync(fd); }},
        {"a directory's flush", [&](int) { return plat_sync_dir(f.c_str()); }},
        {"a new length", [](int fd) { return plat_set_length(fd, 1); }},
        {"a reservation", [](int fd) { return plat_reserve(fd, 100); }},
        {"a reservation within the length", [](int fd) { return plat_reserve(fd, 2); }},
        {"a creation over the file", [&](int) { return closed(plat_create_rw(f.c_str())); }},
        {"a new file", [&](int) { return closed(plat_create_new(g.c_str())); }},
        {"a new file as another",
         [&](int fd) { return closed(plat_create_new_as(g.c_str(), fd)); }},
        {"a new file as a new one", [&](int) { return closed(plat_create_new_as(g.c_str(), -1)); }},
        {"a rename", [&](int) { return plat_rename(f.c_str(), g.c_str()); }},
        {"a removal", [&](int) { return plat_remove(f.c_str()); }},
        // Where marks are not kept the change fails without the fault too.
        {"a mark",
         [](int fd) { return plat_mark_set(fd, "t", "m", 1) == 0 || errno == ENOTSUP ? 0 : -1; }},
        {"a mark's removal",
         [](int fd) { return plat_mark_remove(fd, "t") == 0 || errno == ENOTSUP ? 0 : -1; }},
    };
    const std::string scratch = at("scratch");
    write_file(scratch, "");
    int other = plat_open_rw(scratch.c_str());
    ASSERT_GE(other, 0);
    for (const auto &c : cases) {
        // The nth change fails: the changes before it, to another file, go
        // through.
        for (int n : {1, 3}) {
            std::filesystem::remove(g);
            write_file(f, "old");
            int fd = plat_open_rw(f.c_str());
            ASSERT_GE(fd, 0) << c.what;
            changes.clear();
            plat_recorder = record;
            plat_crash_at = 100;
            plat_fail_change = n;
            for (int i = 1; i < n; i++) EXPECT_EQ(plat_write_at(other, 0, "x", 1), 1) << c.what;
            errno = 0;
            EXPECT_EQ(c.change(fd), -1) << c.what << " " << n;
            EXPECT_EQ(errno, EIO) << c.what << " " << n;
            EXPECT_EQ(plat_fail_change, 0) << c.what << " " << n;
            EXPECT_EQ(plat_crash_at, 100 - n) << c.what << " " << n;
            EXPECT_EQ(changes.size(), static_cast<size_t>(n - 1)) << c.what << " " << n;
            plat_crash_at = 0;
            plat_fail_change = 0;
            plat_recorder = nullptr;
            EXPECT_EQ(read_file(f), "old") << c.what << " " << n;
            EXPECT_FALSE(file_exists(g)) << c.what << " " << n;
            // Without the fault the change is made.
            EXPECT_EQ(c.change(fd), 0) << c.what << " " << n;
            plat_close(fd);
        }
    }
    plat_close(other);
}

TEST_F(seam, AMarkStaysWithTheFileUnderEveryNameAndOutsideItsBytes) {
    write_file(at("f"), "bytes");
    int fd = plat_open_rw(at("f").c_str());
    ASSERT_GE(fd, 0);
    char buf[16];
    int64_t none = plat_mark_read(fd, "t.m", buf, sizeof buf);
    if (none < 0 && errno == ENOTSUP) {
        // Then every call says so.
        EXPECT_EQ(plat_mark_set(fd, "t.m", "first", 5), -1);
        EXPECT_EQ(errno, ENOTSUP);
        EXPECT_EQ(plat_mark_remove(fd, "t.m"), -1);
        EXPECT_EQ(errno, ENOTSUP);
        plat_close(fd);
        GTEST_SKIP() << "the file system of " << dir << " keeps no marks";
    }
    EXPECT_EQ(none, 0);
    changes.clear();
    plat_recorder = record;
    int set = plat_mark_set(fd, "t.m", "first", 5);
    ASSERT_EQ(set, 0) << plat_errtext(errno);
    EXPECT_EQ(plat_mark_set(fd, "t.m", "next", 4), 0); // replaces the first
    plat_recorder = nullptr;
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].kind, plat_marked);
    EXPECT_EQ(plat_mark_read(fd, "t.m", buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "next");
    errno = 0;
    EXPECT_EQ(plat_mark_read(fd, "t.m", buf, 3), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(plat_mark_read(fd, "t.other", buf, sizeof buf), 0);
    plat_close(fd);
    EXPECT_EQ(read_file(at("f")), "bytes");

    // A name made afterwards and a rename show the same mark.
    std::filesystem::create_hard_link(at("f"), at("g"));
    ASSERT_EQ(plat_rename(at("f").c_str(), at("h").c_str()), 0);
    for (const char *name : {"g", "h"}) {
        fd = plat_open_rw(at(name).c_str());
        ASSERT_GE(fd, 0) << name;
        EXPECT_EQ(plat_mark_read(fd, "t.m", buf, sizeof buf), 4) << name;
        EXPECT_EQ(std::string(buf, 4), "next") << name;
        plat_close(fd);
    }
    fd = plat_open_rw(at("g").c_str());
    changes.clear();
    plat_recorder = record;
    EXPECT_EQ(plat_mark_remove(fd, "t.m"), 0);
    EXPECT_EQ(plat_mark_remove(fd, "t.m"), 0); // none is no failure
    plat_recorder = nullptr;
    EXPECT_EQ(changes.size(), 2u);
    if (!changes.empty()) {
        EXPECT_EQ(changes[0].kind, plat_unmarked);
    }
    EXPECT_EQ(plat_mark_read(fd, "t.m", buf, sizeof buf), 0);
    plat_close(fd);
    fd = plat_open_read(at("h").c_str());
    EXPECT_EQ(plat_mark_read(fd, "t.m", buf, sizeof buf), 0);
    plat_close(fd);
    EXPECT_EQ(read_file(at("h")), "bytes");
}

#ifndef _WIN32
volatile sig_atomic_t delivered = 0;
void count_signal(int) {
    delivered = delivered + 1;
}
#endif

// Writes bytes to path through the seam, which takes long paths.
void seam_write(const std::string &path, const std::string &bytes) {
    int fd = plat_create_rw(path.c_str());
    ASSERT_GE(fd, 0) << path << ": " << plat_errtext(errno);
    EXPECT_EQ(plat_write_at(fd, 0, bytes.data(), bytes.size()),
              static_cast<int64_t>(bytes.size()));
    plat_close(fd);
}

// What path holds, read through the seam.
std::string seam_read(const std::string &path) {
    int fd = plat_open_read(path.c_str());
    EXPECT_GE(fd, 0) << path << ": " << plat_errtext(errno);
    if (fd < 0) return std::string();
    std::string bytes(static_cast<size_t>(plat_length(fd)), '\0');
    EXPECT_EQ(plat_read_at(fd, 0, &bytes[0], bytes.size()), static_cast<int64_t>(bytes.size()));
    plat_close(fd);
    return bytes;
}

TEST_F(seam, NamesInAnyScriptAndPastTwoHundredSixtyCharactersReachTheSystem) {
    // Cyrillic, Greek and CJK, in the ANSI code page of no system; and a
    // directory nested past 300 characters.
    std::string deep = dir + "каталог-φάκελος-目录";
    ASSERT_EQ(plat_mkdir(deep.c_str()), 0);
    while (deep.size() < 300) {
        deep += dir_sep + std::string(40, 'd');
        ASSERT_EQ(plat_mkdir(deep.c_str()), 0) << deep.size() << ": " << plat_errtext(errno);
    }
    for (const std::string &path :
         {at("файл-αρχείο-文件.txt"), deep + dir_sep + "журнал-ημερολόγιο-日志.log"}) {
        seam_write(path, "bytes\n");
        EXPECT_EQ(plat_path_kind(path.c_str()), 1) << path;
        EXPECT_EQ(plat_is_file(path.c_str()), 1) << path;
        EXPECT_EQ(seam_read(path), "bytes\n") << path;
        // The streams that the settings and the log are written through.
        FILE *f = plat_fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr) << path;
        char line[16] = {};
        EXPECT_NE(fgets(line, sizeof line, f), nullptr);
        EXPECT_STREQ(line, "bytes\n");
        fclose(f);
        int fd = plat_open_append(path.c_str());
        ASSERT_GE(fd, 0) << path;
        FILE *log = plat_stream(fd, "a");
        ASSERT_NE(log, nullptr);
        plat_write_all(plat_fileno(log), "more\n", 5);
        fclose(log);
        EXPECT_EQ(seam_read(path), "bytes\n" + as_text("more\n")) << path;
        std::string moved = path + ".1";
        EXPECT_EQ(plat_rename(path.c_str(), moved.c_str()), 0) << path;
        EXPECT_EQ(plat_remove(moved.c_str()), 0) << path;
        EXPECT_EQ(plat_path_kind(path.c_str()), 0) << path;
    }
    // The names come back as they went in.
    set_env("RETEXTOR_NAME_TEST", "имя-όνομα-名前");
    EXPECT_EQ(plat_getenv("RETEXTOR_NAME_TEST"), "имя-όνομα-名前");
    set_env("RETEXTOR_NAME_TEST", "");
    EXPECT_EQ(plat_getenv("RETEXTOR_NAME_TEST"), "");
}

TEST_F(seam, AFileAnotherProgramHoldsForAMomentIsTriedAgain) {
#ifndef _WIN32
    GTEST_SKIP() << "only Windows keeps other openers out of a file";
#else
    // Opened with no sharing at all, as a virus scanner may.
    std::string path = at("held.xml");
    write_file(path, "bytes");
    auto hold = [&] {
        return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE h = hold();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(plat_open_read(path.c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_STREQ(plat_errtext(errno), "another program holds it open");
    EXPECT_EQ(plat_rename(path.c_str(), at("other.xml").c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    // Let go of within the time the seam tries again: opened.
    std::thread release([h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CloseHandle(h);
    });
    int fd = plat_open_read(path.c_str());
    release.join();
    EXPECT_GE(fd, 0) << plat_errtext(errno);
    if (fd >= 0) plat_close(fd);
#endif
}

TEST(clock, TheLogsClockTellsTheSecondsSince1970AsTheRuntimeDoes) {
    // Read between two readings of the runtime's clock, it lies between
    // them: the same epoch and unit on every system.
    time_t before = time(nullptr);
    time_t now = plat_now();
    time_t after = time(nullptr);
    EXPECT_GE(now, before - 1);
    EXPECT_LE(now, after + 1);
}

TEST(signals, AnInterruptThatArrivesWhileHeldIsPendingUntilTheRelease) {
    plat_hold_signals();
    EXPECT_EQ(plat_signal_pending(), 0);
    plat_release_signals();
    SKIP_ON_WINDOWS("raises its signals with raise(), which on Windows reaches the C runtime's "
                    "handlers, not the console's events that the seam holds");
#ifndef _WIN32
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction counting = {}, old;
        counting.sa_handler = count_signal;
        sigemptyset(&counting.sa_mask);
        ASSERT_EQ(sigaction(sig, &counting, &old), 0);
        delivered = 0;
        plat_hold_signals();
        raise(sig);
        EXPECT_EQ(plat_signal_pending(), 1) << sig;
        EXPECT_EQ(delivered, 0) << sig;
        plat_release_signals();
        EXPECT_EQ(delivered, 1) << sig;
        EXPECT_EQ(plat_signal_pending(), 0) << sig;
        sigaction(sig, &old, nullptr);
    }
    // A signal that does not interrupt is not counted, though it waits too;
    // ignoring it drops it.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    raise(SIGUSR1);
    plat_hold_signals();
    EXPECT_EQ(plat_signal_pending(), 0);
    plat_release_signals();
    struct sigaction ignore = {}, old;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, &old);
    sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
    sigaction(SIGUSR1, &old, nullptr);
#endif
}

// The slots are few: once they are taken a note is refused, a forgotten
// one is free again, and a path too long to keep is refused. The paths are
// noted only; nothing stands there.
TEST_F(seam, TheNotesForAnInterruptAreFewAndAForgottenOneIsFreeAgain) {
    std::vector<int> taken;
    for (int i = 0; i < 100; i++) {
        int slot = plat_remove_on_interrupt(at("f" + std::to_string(i)).c_str());
        if (slot < 0) break;
        taken.push_back(slot);
    }
    EXPECT_GE(taken.size(), 4u);
    EXPECT_LT(taken.size(), 100u);
    EXPECT_EQ(plat_remove_on_interrupt(at("one more").c_str()), -1);
    plat_forget_on_interrupt(taken[1]);
    plat_forget_on_interrupt(-1);
    EXPECT_EQ(plat_remove_on_interrupt(at("again").c_str()), taken[1]);
    for (int slot : taken) plat_forget_on_interrupt(slot);
    EXPECT_EQ(plat_remove_on_interrupt(at(std::string(40000, 'n')).c_str()), -1);
    int slot = plat_remove_on_interrupt(at("last").c_str());
    EXPECT_GE(slot, 0);
    plat_forget_on_interrupt(slot);
}

#ifndef _WIN32
// How a child notes its file before the signal comes.
enum note_step { noted, noted_held, forgotten, ignored };

// In a child: creates path, notes it as step says and sends itself sig.
// Returns only when the signal did not end it.
int signal_noted(const std::string &path, note_step step, int sig) {
    int fd = plat_create_new(path.c_str());
    if (fd < 0) return 3;
    if (step == ignored) signal(sig, SIG_IGN);
    int slot = plat_remove_on_interrupt(path.c_str());
    if (slot < 0) return 4;
    if (step == forgotten) plat_forget_on_interrupt(slot);
    if (step == noted_held) plat_hold_signals();
    raise(sig);
    if (step == noted_held) {
        if (!plat_signal_pending() || plat_path_kind(path.c_str()) != 1) return 5;
        plat_release_signals();
    }
    return 6;
}
#endif

// A signal that ends the process removes the noted file, at once or when it
// is released, and the process still ends by it; a forgotten note, or a
// signal the process ignores, leaves the file.
TEST_F(seam, ASignalThatEndsTheProcessRemovesTheNotedFiles) {
    SKIP_ON_WINDOWS("needs fork and signals sent to the process itself; the new file's test "
                    "sends a console event");
#ifndef _WIN32
    const struct {
        note_step step;
        int sig;
        bool stays;
        int status; // the signal that ends it, or its exit status
    } cases[] = {
        {noted, SIGTERM, false, SIGTERM},      {noted, SIGINT, false, SIGINT},
        {noted, SIGHUP, false, SIGHUP},        {noted, SIGPIPE, false, SIGPIPE},
        {noted_held, SIGTERM, false, SIGTERM}, {noted_held, SIGINT, false, SIGINT},
        {forgotten, SIGTERM, true, SIGTERM},   {ignored, SIGHUP, true, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + " " + std::to_string(c.sig));
        const std::string path =
            at("noted." + std::to_string(c.step) + "." + std::to_string(c.sig));
        pid_t pid = fork_quiet(dir);
        if (pid == 0) _exit(signal_noted(path, c.step, c.sig));
        int st = 0;
        waitpid(pid, &st, 0);
        if (c.step == ignored)
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == c.status) << st;
        else
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == c.status) << st;
        EXPECT_EQ(plat_path_kind(path.c_str()), c.stays ? 1 : 0);
    }
#endif
}

} // namespace
