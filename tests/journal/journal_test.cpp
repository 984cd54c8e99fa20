// The rollback journal: what recovery makes of the journals an interrupted
// run can leave, and the destination after a crash or a power cut at every
// change a run makes to a file.
#include "io/access.h"
#include "journal/journal.h"
#include "rewrite/pass.h"
#include "scan/dir.h"

#include "md5.h"
#include "micro.h"
#include "platform.h"
#include "retextor.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#ifndef _WIN32
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif

namespace {

const char *settings = "in_lang=<L>,</L>\nout_lang=<L>,</L>\n";

// A file of n entries, entry i holding text(i), each followed by pad bytes.
std::string xml(int n, const std::function<std::string(int)> &text, size_t pad = 0) {
    std::string f = "<TEXTS>\n";
    for (int i = 0; i < n; i++)
        f += "<TEXT><Tag>t" + std::to_string(i) + "</Tag><L>" + text(i) + "</L></TEXT>\n" +
             std::string(pad, 'p');
    return f + "</TEXTS>\n";
}

// A pair whose merge grows the destination, or shrinks it; the texts'
// lengths vary, so that the tail moves in both directions.
struct pair_files {
    const char *what;
    std::string src, dst;
};

std::vector<pair_files> pairs() {
    auto short_text = [](int i) { return std::string(20 + i % 7, 's'); };
    auto long_text = [](int i) { return std::string(600 + 37 * i, 'L'); };
    return {{"growing", xml(24, long_text), xml(24, short_text, 60000)},
            {"shrinking", xml(24, short_text), xml(24, long_text, 60000)}};
}

// A source whose one tag the destinations lack: a run with it only recovers.
const char *nothing = "<TEXT><Tag>none</Tag><L>x</L></TEXT>\n";

// The files of the tests in a directory of their own, and the run log.
class journal_files : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        dst = dir + "/dst.xml";
        jpath = journal_path(dst.c_str());
        Log = fopen((dir + "/log").c_str(), "w");
    }
    void TearDown() override {
        if (Log) fclose(Log);
        Log = nullptr;
    }
    std::string log_text() { return read_file(dir + "/log"); }

    std::string dir, dst, jpath;
};

// The journal that a rewrite of path to new_length bytes (-1: its length)
// begins with for the bytes [from, end), taken as a copy; the journal
// itself is committed away.
std::string journal_of(const std::string &path, int64_t from, int64_t new_length = -1) {
    int fd = plat_open_rw(path.c_str());
    std::string why, bytes;
    journal j;
    const int64_t length = plat_length(fd);
    if (new_length < 0) new_length = length;
    EXPECT_EQ(j.begin({fd, path.c_str()}, from, length, new_length, default_piece, why), 0) << why;
    bytes = read_file(journal_path(path.c_str()));
    EXPECT_EQ(j.commit(why), 0) << why;
    plat_close(fd);
    return bytes;
}

// The journal's header field of 8 bytes at offset at set to v, and the
// header sealed again with its digest, as a journal written for other
// facts would be.
void set_field(std::string &j, size_t at, uint64_t v) {
    for (int i = 0; i < 8; i++) j[at + i] = static_cast<char>(v >> (8 * i));
    md5_calc(reinterpret_cast<unsigned char *>(&j[96]), j.data(), 96);
}

// good with the header field at offset at set to v.
std::string with_field(std::string good, size_t at, uint64_t v) {
    set_field(good, at, v);
    return good;
}

// journal_recover on the destination fd named dst.
int recover(int fd, const std::string &dst) {
    return journal_recover({fd, dst.c_str()}, -1, default_piece, false);
}

// The mark that path carries ("" for none), or "?" when marks are not kept
// where path is.
std::string mark_of(const std::string &path) {
    int fd = plat_open_read(path.c_str());
    if (fd < 0) return "";
    char buf[8192];
    int64_t n = plat_mark_read(fd, "retextor.journal", buf, sizeof buf);
    int err = errno;
    plat_close(fd);
    if (n < 0) return err == ENOTSUP ? "?" : "error";
    return std::string(buf, static_cast<size_t>(n));
}

// A mark in the form a rewrite gives it: state 1 while the file is being
// rewritten, 2 once it is whole; the journal's file number, birth and path.
std::string forged_mark(uint64_t state, const std::string &journal, uint64_t ino = 0,
                        uint64_t birth = 0) {
    std::string m = "RTXMARK";
    m += '\1';
    for (uint64_t v : {state, ino, birth})
        for (int i = 0; i < 8; i++) m += static_cast<char>(v >> (8 * i));
    return m + journal;
}

void clear_mark(const std::string &path) {
    int fd = plat_open_rw(path.c_str());
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(plat_mark_remove(fd, "retextor.journal"), 0) << path;
    plat_close(fd);
}

void set_mark(const std::string &path, const std::string &mark) {
    int fd = plat_open_rw(path.c_str());
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(plat_mark_set(fd, "retextor.journal", mark.data(), mark.size()), 0) << path;
    plat_close(fd);
}

TEST_F(journal_files, RecoveryPlaysBackACompleteJournalAndRemovesAnIncompleteOne) {
    const std::string before = "head of the file|" + std::string(5000, 'o') + "|end";
    const int64_t from = 17;
    // What a crash can leave of the destination after the journal was
    // flushed: shorter, longer, rewritten behind from.
    const std::string cut = before.substr(0, from + 100) + "new";
    const std::string grown = before.substr(0, from) + std::string(9000, 'n');
    write_file(dst, before);
    const std::string good = journal_of(dst, from, static_cast<int64_t>(cut.size()));
    const std::string to_grow = journal_of(dst, from, static_cast<int64_t>(grown.size()));
    ASSERT_EQ(good.size(), 4096 + before.size() - from);
    write_file(dir + "/other.xml", before);
    const std::string foreign = journal_of(dir + "/other.xml", from);
    struct {
        const char *what;
        std::string journal, dst;
        int result;
        const char *line; // in the log
        bool restored, stays;
    } cases[] = {
        {"complete, destination cut", good, cut, 0, "restored from its journal", true, false},
        {"complete, destination grown", to_grow, grown, 0, "restored from its journal", true,
         false},
        {"complete, destination untouched", good, before, 0, "restored from its journal", true,
         false},
        {"empty", "", before, 0, "was incomplete", true, false},
        {"cut in its header", good.substr(0, 50), before, 0, "was incomplete", true, false},
        {"cut in its saved bytes", good.substr(0, good.size() - 1), before, 0, "was incomplete",
         true, false},
        {"a saved byte changed",
         [&] {
             std::string j = good;
             j[4096 + 3000] ^= 1;
             return j;
         }(),
         before, 0, "was incomplete", true, false},
        {"a header byte changed",
         [&] {
             std::string j = good;
             j[33] ^= 1;
             return j;
         }(),
         before, 0, "was incomplete", true, false},
        {"another file's", foreign, cut, -1, "is the journal of another file", false, true},
        // The file system came back under another device number.
        {"complete, another device in its header", with_field(good, 8, 12345), cut, 0,
         "restored from its journal", true, false},
        {"complete, no birth in its header", with_field(good, 64, 0), cut, 0,
         "cannot be checked on this system", true, false},
        // Completeness before the ties to the file.
        {"another file's, cut in its saved bytes", foreign.substr(0, foreign.size() - 1), before,
         0, "was incomplete", true, false},
        {"another number in its header, a saved byte changed",
         [&] {
             std::string j = with_field(good, 16, 12345);
             j[4096 + 10] ^= 1;
             return j;
         }(),
         before, 0, "was incomplete", true, false},
    };
    for (const auto &c : cases) {
        write_file(dst, c.dst);
        write_file(jpath, c.journal);
        int fd = plat_open_rw(dst.c_str());
        EXPECT_EQ(recover(fd, dst), c.result) << c.what;
        plat_close(fd);
        EXPECT_EQ(read_file(dst), c.restored ? before : c.dst) << c.what;
        EXPECT_EQ(file_exists(jpath), c.stays) << c.what;
        std::string log = log_text();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
        std::filesystem::remove(jpath);
    }
}

// The journal's checksum is the CRC-32C of its saved bytes, least
// significant byte first at offset 48, so that a journal left by another
// build of the tool is played back.
TEST_F(journal_files, AJournalHoldsTheCrc32cOfItsSavedBytes) {
    std::string before = "head|";
    for (int i = 0; i < 3000; i++) before += static_cast<char>(i * 7 + i / 256);
    const int64_t from = 3;
    write_file(dst, before);
    const std::string j = journal_of(dst, from);
    ASSERT_EQ(j.size(), 4096 + before.size() - from);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 4096; i < j.size(); i++) {
        c ^= static_cast<unsigned char>(j[i]);
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
    }
    uint32_t stored = 0;
    for (int i = 0; i < 4; i++)
        stored |= static_cast<uint32_t>(static_cast<unsigned char>(j[48 + i])) << (8 * i);
    EXPECT_EQ(stored, ~c);
}

TEST_F(journal_files, AJournalThatCannotBeReadStaysForTheNextRun) {
    const std::string before = "head of the file|" + std::string(5000, 'o') + "|end";
    write_file(dst, before);
    const std::string cut = before.substr(0, 117) + "new";
    const std::string good = journal_of(dst, 17, static_cast<int64_t>(cut.size()));
    // The first read is of the header, the second of the saved bytes.
    for (int n : {1, 2}) {
        write_file(dst, cut);
        write_file(jpath, good);
        int fd = plat_open_rw(dst.c_str());
        plat_fail_read = n;
        EXPECT_EQ(recover(fd, dst), -1) << n;
        plat_fail_read = 0;
        EXPECT_EQ(read_file(dst), cut) << n;
        EXPECT_TRUE(file_exists(jpath)) << n;
        EXPECT_NE(log_text().find("Unable to read " + jpath), std::string::npos) << n;
        EXPECT_EQ(recover(fd, dst), 0) << n;
        plat_close(fd);
        EXPECT_EQ(read_file(dst), before) << n;
        EXPECT_FALSE(file_exists(jpath)) << n;
    }
}

TEST_F(journal_files, AJournalThatIsNoFileStopsTheRun) {
    write_file(dst, "bytes");
    ASSERT_TRUE(std::filesystem::create_directory(jpath));
    int fd = plat_open_rw(dst.c_str());
    EXPECT_EQ(recover(fd, dst), -1);
    plat_close(fd);
    EXPECT_NE(log_text().find(jpath + " is not a regular file; nothing changed"),
              std::string::npos);
    EXPECT_EQ(read_file(dst), "bytes");
    std::filesystem::remove(jpath);
}

TEST_F(journal_files, RollbackPutsBackTheBytesAndTheLength) {
    const std::string before = "0123456789" + std::string(3 << 20, 'x');
    for (int64_t new_len : {int64_t{12}, int64_t{5 << 20}}) {
        write_file(dst, before);
        int fd = plat_open_rw(dst.c_str());
        std::string why;
        journal j;
        const int64_t length = plat_length(fd);
        ASSERT_EQ(j.begin({fd, dst.c_str()}, 10, length, new_len, default_piece, why), 0) << why;
        EXPECT_TRUE(j.active());
        ASSERT_EQ(plat_set_length(fd, new_len), 0);
        ASSERT_EQ(plat_write_at(fd, 10, "changed", 7), 7);
        EXPECT_EQ(j.rollback(), 0);
        EXPECT_FALSE(j.active());
        plat_close(fd);
        EXPECT_EQ(read_file(dst), before) << new_len;
        EXPECT_FALSE(file_exists(jpath));
    }
}

#ifndef _WIN32
// Makes path a symbolic link to target.
void make_link(const std::string &target, const std::string &path) {
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
}
#endif

// What stands at the journal's name, and what recovery makes of it: left
// alone with its reason, nothing changed, or (for the tool's own) handled.
TEST_F(journal_files, RecoveryLeavesAloneWhatItDidNotWrite) {
    const std::string before = "head of the file|" + std::string(5000, 'o') + "|end";
    const std::string cut = before.substr(0, 117) + "new";
    write_file(dst, before);
    const std::string good = journal_of(dst, 17, static_cast<int64_t>(cut.size()));
    const std::string src = dir + "/src.xml", elsewhere = dir + "/elsewhere";
    write_file(src, "<TEXT><Tag>a</Tag><L>x</L></TEXT>\n");
    enum { none, file, link, dir_there, hard_link, source } ;
    struct {
        const char *what;
        int kind;            // what stands at the journal's name
        std::string bytes;   // the file's (or the link target's) bytes
        int mode;            // permission bits to set, 0 to keep
        int result;
        const char *line;    // in the log
        bool played, stays;  // the destination restored; the thing at the name kept
        bool posix;          // needs links or permission bits
    } cases[] = {
        {"a user's notes", file, "my notes\n", 0, -1,
         "-journal is not a journal of retextor; move it away or remove it; nothing changed",
         false, true, false},
        {"a user's file of zeros and text", file, std::string(10, '\0') + "x", 0, -1,
         "is not a journal of retextor", false, true, false},
        {"a link to a file", link, "my notes\n", 0, -1,
         "-journal is a symbolic link, not a journal of retextor; move it away", false, true,
         true},
        {"a link to a complete journal", link, good, 0, -1, "is a symbolic link", false, true,
         true},
        {"a dangling link", link, "", 0, -1, "is a symbolic link", false, true, true},
        {"a directory", dir_there, "", 0, -1, "is not a regular file; nothing changed", false,
         true, false},
        {"a journal that others may write", file, good, 0666, -1,
         "may be written by users other than its owner", false, true, true},
        {"a journal with two names", hard_link, good, 0, -1, "has 2 names (hard links)", false,
         true, true},
        {"the source", source, "", 0, -1, "is the source, not a journal of retextor", false, true,
         false},
        {"ours, empty", file, "", 0, 0, "was incomplete and is removed", false, false, false},
        {"ours, zeros where the header goes", file, std::string(4096 + 200, '\0'), 0, 0,
         "was incomplete and is removed", false, false, false},
        {"ours, complete", file, good, 0, 0, "restored from its journal", true, false, false},
    };
    for (const auto &c : cases) {
#ifdef _WIN32
        if (c.posix) continue;
#endif
        std::filesystem::remove_all(jpath);
        std::filesystem::remove(elsewhere);
        write_file(dst, cut);
        switch (c.kind) {
        case file:
            write_file(jpath, c.bytes);
            break;
        case dir_there:
            std::filesystem::create_directory(jpath);
            break;
        case hard_link:
            write_file(elsewhere, c.bytes);
            std::filesystem::create_hard_link(elsewhere, jpath);
            break;
        case source:
            std::filesystem::copy_file(src, jpath);
            break;
#ifndef _WIN32
        case link:
            if (!c.bytes.empty()) write_file(elsewhere, c.bytes);
            make_link(elsewhere, jpath);
            break;
#endif
        }
#ifndef _WIN32
        if (c.mode) chmod(jpath.c_str(), static_cast<mode_t>(c.mode));
#endif
        int fd = plat_open_rw(dst.c_str());
        int sfd = plat_open_read((c.kind == source ? jpath : src).c_str());
        EXPECT_EQ(journal_recover({fd, dst.c_str()}, sfd, default_piece, false), c.result)
            << c.what;
        plat_close(sfd);
        plat_close(fd);
        EXPECT_EQ(read_file(dst), c.played ? before : cut) << c.what;
        EXPECT_EQ(plat_path_kind(jpath.c_str()) != 0, c.stays) << c.what;
        if (c.kind == link && !c.bytes.empty()) {
            EXPECT_EQ(read_file(elsewhere), c.bytes) << c.what;
        }
        std::string log = log_text();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
    }
    std::filesystem::remove_all(jpath);
}

TEST_F(journal_files, AJournalOfAnotherUserIsNotTrusted) {
    SKIP_ON_WINDOWS("needs a second user and chown");
#ifndef _WIN32
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the journal to another user";
    const std::string before = "head of the file|" + std::string(5000, 'o') + "|end";
    const std::string cut = before.substr(0, 117) + "new";
    write_file(dst, before);
    const std::string good = journal_of(dst, 17, static_cast<int64_t>(cut.size()));
    write_file(dst, cut);
    write_file(jpath, good);
    ASSERT_EQ(chown(jpath.c_str(), 65534, 65534), 0);
    int fd = plat_open_rw(dst.c_str());
    EXPECT_EQ(recover(fd, dst), -1);
    plat_close(fd);
    EXPECT_EQ(read_file(dst), cut);
    EXPECT_TRUE(file_exists(jpath));
    EXPECT_NE(log_text().find("belongs to a user who is neither you nor the owner"),
              std::string::npos);
    std::filesystem::remove(jpath);
#endif
}

// A journal is played back only over the file whose rewrite it began: not
// over one that changed since, nor over a newer file of the same number.
TEST_F(journal_files, AJournalOfAnEarlierStateIsNotPlayedBack) {
    const std::string before = "head of the file|" + std::string(5000, 'o') + "|end";
    const std::string cut = before.substr(0, 117) + "new";
    write_file(dst, before);
    const std::string good = journal_of(dst, 17, static_cast<int64_t>(cut.size()));
    plat_file_id id;
    {
        int fd = plat_open_read(dst.c_str());
        ASSERT_EQ(plat_identify(fd, &id), 0);
        plat_close(fd);
    }
    std::string born_again = good;
    set_field(born_again, 64, id.birth + 1);
    struct {
        const char *what;
        std::string journal, dst;
        const char *line;
    } cases[] = {
        {"edited in front of the first change", good, "HEAD" + cut.substr(4),
         "was written for "},
        {"edited to a length that no step of the rewrite gives", good, before + "more",
         "was written for "},
        {"a newer file with the same number", born_again, cut, "was written for "},
    };
    for (const auto &c : cases) {
        if (c.journal == born_again && id.birth == 0) continue; // the system tells no birth
        write_file(dst, c.dst);
        write_file(jpath, c.journal);
        int fd = plat_open_rw(dst.c_str());
        EXPECT_EQ(recover(fd, dst), -1) << c.what;
        plat_close(fd);
        EXPECT_EQ(read_file(dst), c.dst) << c.what;
        EXPECT_EQ(read_file(jpath), c.journal) << c.what;
        EXPECT_NE(log_text().find(c.line), std::string::npos) << c.what;
    }
    std::filesystem::remove(jpath);
}

// A journal of the first format and its destination as the release before
// the second format left them: built at that release, its tool run on a
// pair of three entries with the crash hook at its seventh change (after
// the journal was flushed and the destination grown, before its new bytes).
struct old_pair {
    std::string dst, journal;
    static old_pair load() {
        return {read_file(RETEXTOR_FIXTURES "/journal-v1/dst.xml"),
                read_file(RETEXTOR_FIXTURES "/journal-v1/dst.xml-journal")};
    }
};

// The destination's bytes before that run.
const char *const old_before = "<TEXTS>\n"
                               "<TEXT><Tag>greeting</Tag><L>Hi</L></TEXT>\n"
                               "<TEXT><Tag>farewell</Tag><L>Bye</L></TEXT>\n"
                               "<TEXT><Tag>thanks</Tag><L>Thanks</L></TEXT>\n"
                               "</TEXTS>\n";

// The journal j of the first format with its device and file number those
// of the file at path (the device moved by dev_shift), sealed again.
std::string old_journal_for(std::string j, const std::string &path, uint64_t dev_shift = 0) {
    plat_file_id id = {};
    int fd = plat_open_read(path.c_str());
    EXPECT_EQ(plat_identify(fd, &id), 0);
    plat_close(fd);
    for (int i = 0; i < 8; i++) {
        j[8 + i] = static_cast<char>((id.dev + dev_shift) >> (8 * i));
        j[16 + i] = static_cast<char>(id.ino >> (8 * i));
    }
    md5_calc(reinterpret_cast<unsigned char *>(&j[64]), j.data(), 64);
    return j;
}

// The birth time of the file at path, 0 where the system tells none.
int64_t born_ns(const std::string &path) {
    plat_file_id id = {};
    EXPECT_EQ(plat_identify_path(path.c_str(), 0, &id), 0);
    return id.born_ns;
}

// Waits until a file made now is born after the file at path, so that
// files made from now on are told apart from it by their birth times.
void after_birth_of(const std::string &path) {
    const int64_t t = born_ns(path);
    const std::string probe = path + ".probe";
    for (long i = 0; t != 0; i++) {
        ASSERT_LT(i, 1000000) << "every file is born at the same time";
        write_file(probe, "");
        const int64_t later = born_ns(probe);
        std::filesystem::remove(probe);
        if (later > t) break;
    }
}

// What becomes of a journal of the first format, left as the earlier
// release left it: played back over the file it was written for when the
// file system proves that file (else on purpose only), never over a file
// made anew under the name or one that changed otherwise.
TEST_F(journal_files, AJournalOfTheFirstFormatIsPlayedBackOnlyOverTheFileItWasWrittenFor) {
    const old_pair old = old_pair::load();
    ASSERT_EQ(old.journal.size(), 4096 + std::string(old_before).size() - 36);
    enum { made_for, other_device, made_anew, cut_short, set_back };
    struct {
        const char *what;
        int how;
        bool on_purpose; // journal_v1=restore plays it back
        const char *line;
    } cases[] = {
        {"over the file it was written for", made_for, true, ""},
        {"naming another device", other_device, true, "set journal_v1=restore in the settings"},
        {"over a file made anew under the name", made_anew, false,
         "was made anew after it under the same name"},
        {"over a file cut short since", cut_short, false, "is the journal of another file"},
        {"over a file changed though not written since", set_back, false,
         "has changed since, though not by that run"},
    };
    write_file(dst, "");
    const bool births = born_ns(dst) != 0;
    for (const auto &c : cases) {
        if (c.how == made_anew && !births) continue; // nothing tells the files apart here
        std::filesystem::remove(jpath);
        std::filesystem::remove(dst);
        // The destination is older than the journal, and written after it
        // (the journal is written in place: it keeps its birth).
        std::string left = old.dst, j;
        if (c.how == made_anew) {
            write_file(jpath, "");
            after_birth_of(jpath);
            write_file(dst, left);
            write_file(jpath, j = old_journal_for(old.journal, dst));
        } else {
            write_file(dst, old_before);
            after_birth_of(dst);
            write_file(jpath, j = old_journal_for(old.journal, dst, c.how == other_device));
            if (c.how == cut_short) left = left.substr(0, 20);
            write_file(dst, left);
        }
        if (c.how == set_back)
            std::filesystem::last_write_time(
                dst, std::filesystem::last_write_time(jpath) - std::chrono::seconds(10));
        const bool automatic = c.how == made_for && births;
        for (bool restore : {false, true}) {
            int fd = plat_open_rw(dst.c_str());
            const bool played = automatic || (restore && c.on_purpose);
            EXPECT_EQ(journal_recover({fd, dst.c_str()}, -1, default_piece, false, restore),
                      played ? 0 : -1)
                << c.what << ", restore " << restore;
            plat_close(fd);
            EXPECT_EQ(read_file(dst), played ? std::string(old_before) : left) << c.what;
            EXPECT_EQ(file_exists(jpath), !played) << c.what;
            if (played) break;
            EXPECT_EQ(read_file(jpath), j) << c.what;
            std::string log = log_text();
            EXPECT_NE(log.find(c.line), std::string::npos) << c.what << "\n" << log;
        }
    }
    std::filesystem::remove(jpath);
}

// The step that restores an older release's journal on purpose is a
// setting; it takes two words and fails closed.
TEST(names, JournalV1RestoreIsTheStepThatPlaysBackAnOlderJournalOnPurpose) {
    std::string dir = tool_dir(settings), dst = dir + "/dst.xml", jpath = dst + "-journal";
    write_file(dir + "/nothing.xml", nothing);
    write_file(dst, old_before);
    after_birth_of(dst);
    write_file(jpath, old_journal_for(old_pair::load().journal, dst, 1));
    write_file(dst, old_pair::load().dst);
    const std::string left = read_file(dst), j = read_file(jpath);
    run_result r = run_tool(dir, {"nothing.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("dst.xml-journal is a journal of an older release of retextor: it holds "
                         "the 110 bytes of dst.xml from byte 36 on, of 146 bytes in all"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("set journal_v1=restore in the settings and run again"),
              std::string::npos)
        << r.err;
    write_file(dir + "/retextor.ini", std::string(settings) + "journal_v1=maybe\n");
    r = run_tool(dir, {"nothing.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("journal_v1 does not take 'maybe' (it takes keep and restore)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(dst), left);
    EXPECT_EQ(read_file(jpath), j);
    write_file(dir + "/retextor.ini",
               std::string(settings) + "journal_v1=restore\nreport=report.json\n");
    r = run_tool(dir, {"nothing.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dst), old_before);
    EXPECT_FALSE(file_exists(jpath));
    EXPECT_NE(read_file(dir + "/report.json").find("\"journal_v1\":\"restore\""),
              std::string::npos);
}

// The nth change of a recovery fails, for every n: the destination is then
// restored or the journal stays for the next run, which restores it.
TEST_F(journal_files, EveryChangeOfARecoveryCanFail) {
    const std::string before = "head of the file|" + std::string(3 << 20, 'o') + "|end";
    const std::string cut = before.substr(0, 117) + "new";
    write_file(dst, before);
    const std::string good = journal_of(dst, 17, static_cast<int64_t>(cut.size()));
    int n = 1;
    for (;; n++) {
        write_file(dst, cut);
        write_file(jpath, good);
        int fd = plat_open_rw(dst.c_str());
        plat_fail_change = n;
        int r = recover(fd, dst);
        bool failed = plat_fail_change == 0;
        plat_fail_change = 0;
        if (!failed) {
            EXPECT_EQ(r, 0);
            plat_close(fd);
            break;
        }
        EXPECT_EQ(r, -1) << n;
        std::string got = read_file(dst);
        if (got != before) {
            EXPECT_TRUE(file_exists(jpath)) << n;
        }
        if (file_exists(jpath)) {
            EXPECT_EQ(recover(fd, dst), 0) << n;
        }
        plat_close(fd);
        EXPECT_EQ(read_file(dst), before) << n;
        EXPECT_FALSE(file_exists(jpath)) << n;
    }
    EXPECT_GT(n, 4); // the writes back, the length, the flush, the removal, its flush
}

TEST_F(journal_files, ADryRunWithAJournalBesideWritesNothing) {
    const std::string before = "head of the file|" + std::string(5000, 'o') + "|end";
    const std::string cut = before.substr(0, 117) + "new";
    write_file(dst, before);
    const std::string good = journal_of(dst, 17, static_cast<int64_t>(cut.size()));
    for (const std::string &j : {good, std::string()}) {
        write_file(dst, cut);
        write_file(jpath, j);
        int fd = plat_open_rw(dst.c_str());
        EXPECT_EQ(journal_recover({fd, dst.c_str()}, -1, default_piece, true), j.empty() ? 0 : -1);
        plat_close(fd);
        EXPECT_EQ(read_file(dst), cut);
        EXPECT_EQ(read_file(jpath), j);
    }
    EXPECT_NE(log_text().find("a journal of an interrupted run stands beside " + dst +
                              "; a run without dry_run restores the old bytes before it merges"),
              std::string::npos);
    std::filesystem::remove(jpath);
}

// What the seam's recorder does at the flush of swap_fd: the name
// swap_name is replaced, at once, by a link to swap_with (or by a copy of
// it), as another process could do between two steps of a run.
std::string swap_name, swap_with;
int swap_fd = -1;
bool swap_link = false;

void swap_at_flush(const plat_change &c) {
    if (c.kind != plat_synced || c.fd != swap_fd) return;
    plat_recorder = nullptr;
    const std::string next = swap_name + ".next";
#ifndef _WIN32
    if (swap_link)
        std::filesystem::create_symlink(swap_with, next);
    else
#endif
        std::filesystem::copy_file(swap_with, next);
    std::filesystem::rename(next, swap_name);
}

// The journal's name changes between the flush of the destination and the
// journal's removal, or its removal fails: no other file is touched, what
// stands at the name is left alone, and a journal that stays is spoilt.
TEST_F(journal_files, ACommitRemovesOnlyItsOwnJournalAndSpoilsItThroughItsDescriptor) {
    const std::string before = "head of the file|" + std::string(5000, 'o') + "|end";
    const std::string victim = dir + "/victim", kept = dir + "/kept", bytes(5000, 'v');
    struct {
        const char *what;
        bool swap, link, fail_removal, posix;
    } cases[] = {
        // Windows replaces no file that is open, as the journal is.
        {"the name replaced by a link", true, true, false, true},
        {"the name replaced by another file", true, false, false, true},
        {"the removal fails", false, false, true, false},
    };
    for (const auto &c : cases) {
#ifdef _WIN32
        if (c.posix) continue;
#endif
        std::filesystem::remove(jpath);
        std::filesystem::remove(kept);
        write_file(victim, bytes);
        write_file(dst, before);
        int fd = plat_open_rw(dst.c_str());
        std::string why;
        journal j;
        ASSERT_EQ(j.begin({fd, dst.c_str()}, 17, plat_length(fd), 30, default_piece, why), 0);
        ASSERT_EQ(plat_set_length(fd, 30), 0);
        // A second name, to see the journal once its own is gone.
        std::filesystem::create_hard_link(jpath, kept);
        swap_name = jpath;
        swap_with = victim;
        swap_fd = fd;
        swap_link = c.link;
        if (c.swap) plat_recorder = swap_at_flush;
        // The flush of dst, where marks are kept the mark set whole and its
        // flush, then the removal.
        if (c.fail_removal) plat_fail_change = mark_of(dst) == "?" ? 2 : 4;
        EXPECT_EQ(j.commit(why), -1) << c.what;
        plat_recorder = nullptr;
        plat_fail_change = 0;
        EXPECT_FALSE(j.active()) << c.what;
        plat_close(fd);
        EXPECT_EQ(read_file(victim), bytes) << c.what;
        EXPECT_EQ(read_file(dst), before.substr(0, 30)) << c.what;
        EXPECT_EQ(read_file(kept).substr(0, 4096), std::string(4096, '\0')) << c.what;
        if (c.swap) {
            EXPECT_NE(why.find(jpath + " no longer holds the journal"), std::string::npos) << why;
            EXPECT_EQ(plat_path_kind(jpath.c_str()), c.link ? 3 : 1) << c.what;
            EXPECT_EQ(read_file(jpath), bytes) << c.what;
        } else {
            EXPECT_NE(why.find("Unable to remove " + jpath), std::string::npos) << why;
            // The spoilt journal is the next run's to remove.
            std::filesystem::remove(kept);
            fd = plat_open_rw(dst.c_str());
            EXPECT_EQ(recover(fd, dst), 0) << c.what;
            plat_close(fd);
            EXPECT_FALSE(file_exists(jpath));
            EXPECT_EQ(read_file(dst), before.substr(0, 30)) << c.what;
        }
    }
    std::filesystem::remove(jpath);
}

// A journal played back is removed only while its name still holds it.
TEST_F(journal_files, APlayedJournalIsRemovedOnlyWhileItsNameHoldsIt) {
    const std::string before = "head of the file|" + std::string(5000, 'o') + "|end";
    const std::string cut = before.substr(0, 117) + "new";
    const std::string victim = dir + "/victim", bytes(5000, 'v');
    write_file(dst, before);
    const std::string good = journal_of(dst, 17, static_cast<int64_t>(cut.size()));
    SKIP_ON_WINDOWS("Windows replaces no file that is open, as the journal is while it plays");
    for (bool link : {true, false}) {
        std::filesystem::remove(jpath);
        write_file(victim, bytes);
        write_file(dst, cut);
        write_file(jpath, good);
        int fd = plat_open_rw(dst.c_str());
        swap_name = jpath;
        swap_with = victim;
        swap_fd = fd;
        swap_link = link;
        plat_recorder = swap_at_flush;
        EXPECT_EQ(recover(fd, dst), -1) << link;
        plat_recorder = nullptr;
        plat_close(fd);
        EXPECT_EQ(read_file(dst), before) << link;
        EXPECT_EQ(read_file(victim), bytes) << link;
        EXPECT_EQ(plat_path_kind(jpath.c_str()), link ? 3 : 1) << link;
        EXPECT_EQ(read_file(jpath), bytes) << link;
        EXPECT_NE(log_text().find(jpath + " no longer holds the journal that was there a moment "
                                          "ago; what stands there now is left alone"),
                  std::string::npos);
    }
    std::filesystem::remove(jpath);
}

// A destination merged under another name after an interrupted run: the
// journal is found through a link and through another spelling of the
// path; a file of two names is refused while the journal is on.
TEST(names, TheJournalIsFoundUnderEveryNameOfTheFile) {
    std::string dir = tool_dir(settings), dst = dir + "/dst.xml";
    std::filesystem::create_directory(dir + "/sub");
    write_file(dir + "/nothing.xml", nothing);
    const std::string before = xml(3, [](int i) { return std::string(100 + i, 'o'); });
    struct {
        const char *what, *name; // the name the second run is given
        bool posix;
    } cases[] = {
        {"a symbolic link", "link.xml", true},
        {"another spelling", "sub/../dst.xml", false},
    };
    for (const auto &c : cases) {
#ifdef _WIN32
        if (c.posix) continue;
#else
        make_link("dst.xml", dir + "/link.xml");
#endif
        write_file(dst, before);
        const std::string j = journal_of(dst, 40, 80);
        write_file(dst, before.substr(0, 80));
        write_file(dst + "-journal", j);
        run_result r = run_tool(dir, {"nothing.xml", c.name});
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(read_file(dst), before) << c.what;
        EXPECT_FALSE(file_exists(dst + "-journal")) << c.what;
        EXPECT_NE(r.err.find("restored from its journal"), std::string::npos) << c.what;
    }

    write_file(dir + "/src.xml", xml(3, [](int i) { return std::string(i + 1, 'n'); }));
    write_file(dst, before);
    std::filesystem::create_hard_link(dst, dir + "/second.xml");
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("dst.xml has 2 names (hard links)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("journal=0"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dst), before);
    write_file(dir + "/retextor.ini", std::string(settings) + "journal=0\n");
    r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dst), before);
    EXPECT_EQ(read_file(dir + "/second.xml"), read_file(dst));
}

// A destination whose name cannot take "-journal" can have no journal:
// the run refuses it while the journal is on, and merges it without one.
TEST(names, ANameTooLongForItsJournalIsMergedOnlyWithoutTheJournal) {
    std::string dir = tool_dir(settings);
    const std::string name = std::string(251, 'd') + ".xml"; // 255 bytes, the most a name has
    const std::string before = xml(3, [](int i) { return std::string(100 + i, 'o'); });
    write_file(dir + "/src.xml", xml(3, [](int i) { return std::string(i + 1, 'n'); }));
    write_file(dir + "/" + name, before);
    run_result r = run_tool(dir, {"src.xml", name});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(dir + "/" + name), before);
#ifndef _WIN32
    // Wine tells such a name as one that does not exist.
    EXPECT_NE(r.err.find("has a name too long to take \"-journal\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("journal=0"), std::string::npos) << r.err;
#endif
    write_file(dir + "/retextor.ini", std::string(settings) + "journal=0\n");
    r = run_tool(dir, {"src.xml", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/" + name), xml(3, [](int i) { return std::string(i + 1, 'n'); }));
}

// Runs the tool's main on source and dst.xml in dir, with the crash hook
// set to end it at the nth change to a file. Returns the main's result.
int crash_main(const std::string &dir, long n, const char *source) {
    plat_crash_at = n;
    std::string self = dir + "/" + tool_exe;
    std::string src = source;
    char dest[] = "dst.xml";
    char *argv[] = {&self[0], &src[0], dest, nullptr};
    return retextor_main(3, argv);
}

#ifndef _WIN32
// Runs crash_main in a child in dir, on source (src.xml) and dst.xml. True
// when the crash hook ended it.
bool crashed_run(const std::string &dir, long n, const char *source = "src.xml") {
    pid_t pid = fork_quiet(dir);
    if (pid == 0) _exit(crash_main(dir, n, source));
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL;
}
#else
// Without fork the child is this test program started afresh in dir, told
// the crash point, the directory and the source through its environment:
// before any test it runs crash_main and ends. The crash hook ends a
// process with 128 + 9.
const char crash_at_var[] = "RETEXTOR_TEST_CRASH_AT";
const char crash_dir_var[] = "RETEXTOR_TEST_CRASH_DIR";
const char crash_source_var[] = "RETEXTOR_TEST_CRASH_SOURCE";

struct crash_child : ::testing::Environment {
    void SetUp() override {
        const char *n = getenv(crash_at_var);
        if (!n || !*n) return;
        _exit(crash_main(getenv(crash_dir_var), atol(n), getenv(crash_source_var)));
    }
};
::testing::Environment *const child = ::testing::AddGlobalTestEnvironment(new crash_child);

bool crashed_run(const std::string &dir, long n, const char *source = "src.xml") {
    set_env(crash_at_var, std::to_string(n));
    set_env(crash_dir_var, dir);
    set_env(crash_source_var, source);
    run_result r = run_program(test_program(), {"--gtest_filter=crash.*"}, dir);
    set_env(crash_at_var, "");
    return r.status == 128 + 9;
}
#endif

TEST(crash, AtEveryChangeLeavesTheOldOrTheNewBytesAndTheMergeStillWorks) {
    for (const auto &p : pairs()) {
        std::string dir = tool_dir(settings), dst = dir + "/dst.xml";
        write_file(dir + "/src.xml", p.src);
        write_file(dir + "/nothing.xml", nothing);
        write_file(dst, p.dst);
        ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
        const std::string after = read_file(dst);
        ASSERT_NE(after, p.dst);

        long n = 1;
        for (;; n++) {
            write_file(dst, p.dst);
            if (!crashed_run(dir, n)) break;
            run_result r = run_tool(dir, {"nothing.xml", "dst.xml"});
            EXPECT_EQ(r.status, 0) << p.what << " crash " << n << r.out;
            std::string got = read_file(dst);
            EXPECT_TRUE(got == p.dst || got == after) << p.what << " crash " << n;
            EXPECT_FALSE(file_exists(dst + "-journal")) << p.what << " crash " << n;
            const std::string mark = mark_of(dst);
            EXPECT_TRUE(mark.empty() || mark == "?") << p.what << " crash " << n;
            r = run_tool(dir, {"src.xml", "dst.xml"});
            EXPECT_EQ(r.status, 0) << p.what << " crash " << n << r.out;
            EXPECT_EQ(read_file(dst), after) << p.what << " crash " << n;
        }
        EXPECT_EQ(read_file(dst), after) << p.what;
        // The journal's create, writes and flushes, the destination's writes,
        // flush and length, the journal's removal: a crash point each.
        EXPECT_GT(n, 10) << p.what;
    }
}

#ifndef _WIN32
// Sends the process SIGTERM, which the run holds off, as its journal goes.
void terminate_at_removal(const plat_change &c) {
    if (c.kind == plat_removed && std::string(c.path).find("-journal") != std::string::npos) {
        plat_recorder = nullptr;
        raise(SIGTERM);
    }
}
#endif

TEST(crash, AnInterruptAfterTheCommitIsToldWithTheSummary) {
    SKIP_ON_WINDOWS("needs fork and signals sent to the process itself");
#ifndef _WIN32
    const pair_files p = pairs()[0];
    std::string dir = tool_dir(settings), dst = dir + "/dst.xml";
    write_file(dir + "/src.xml", p.src);
    write_file(dst, p.dst);
    pid_t pid = fork_quiet(dir);
    if (pid == 0) {
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        plat_recorder = terminate_at_removal;
        _exit(crash_main(dir, 0, "src.xml"));
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
    std::string err = read_file(dir + "/err.txt");
    EXPECT_NE(err.find("retextor: replaced 24 texts in dst.xml\n"), std::string::npos) << err;
    EXPECT_NE(err.find("retextor: interrupted: the merge of dst.xml was complete when the "
                       "interrupt came\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(file_exists(dst + "-journal"));
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    EXPECT_NE(run_tool(dir, {"src.xml", "dst.xml"}).err.find("24 already up to date"),
              std::string::npos);
#endif
}

TEST(crash, DuringRecoveryLeavesAJournalThatTheNextRunPlaysBack) {
    const pair_files p = pairs()[1];
    std::string dir = tool_dir(settings), dst = dir + "/dst.xml", journal = dst + "-journal";
    write_file(dir + "/src.xml", p.src);
    write_file(dir + "/nothing.xml", nothing);
    // A merge ended once its journal was whole and the destination partly
    // rewritten.
    std::string cut_dst, cut_journal;
    for (long n = 1; cut_dst.empty(); n++) {
        write_file(dst, p.dst);
        ASSERT_TRUE(crashed_run(dir, n)) << "no crash point after the first write";
        if (file_exists(journal) && read_file(dst) != p.dst) {
            cut_dst = read_file(dst);
            cut_journal = read_file(journal);
        }
    }
    long m = 1;
    for (;; m++) {
        write_file(dst, cut_dst);
        write_file(journal, cut_journal);
        if (!crashed_run(dir, m, "nothing.xml")) break;
        run_result r = run_tool(dir, {"nothing.xml", "dst.xml"});
        EXPECT_EQ(r.status, 0) << "recovery crashed at " << m << r.out;
        EXPECT_EQ(read_file(dst), p.dst) << "recovery crashed at " << m;
        EXPECT_FALSE(file_exists(journal)) << "recovery crashed at " << m;
    }
    EXPECT_EQ(read_file(dst), p.dst);
    EXPECT_GT(m, 3); // the write back, the length, the flush, the removal
}

// After a run interrupted in the middle of its rewrite, a run on another
// name of the file, with the journal or without, restores the old bytes
// from the journal that the mark names before it merges, or stops and
// changes nothing; it never merges over the incomplete bytes.
class interrupted : public ::testing::Test {
  protected:
    // The merge of p in dir, and the first crash point at which it leaves
    // the destination partly rewritten.
    void SetUp() override {
        write_file(dir + "/src.xml", p.src);
        write_file(dst, p.dst);
        if (mark_of(dst) == "?") GTEST_SKIP() << "the file system of " << dir << " keeps no marks";
        ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
        after = read_file(dst);
        ASSERT_TRUE(mark_of(dst).empty()) << "a run that ended leaves no mark";
        for (long n = 1; !cut_at; n++) {
            afresh();
            ASSERT_TRUE(crashed_run(dir, n)) << "no crash point after the first write";
            if (file_exists(journal) && read_file(dst) != p.dst) cut_at = n;
        }
        ASSERT_FALSE(mark_of(dst).empty());
        cut = read_file(dst);
    }
    void afresh() {
        std::filesystem::remove(journal);
        clear_mark(dst);
        write_file(dst, p.dst);
    }
    // The destination as the crash leaves it, with its journal and mark.
    void cut_again() {
        afresh();
        ASSERT_TRUE(crashed_run(dir, cut_at));
        ASSERT_TRUE(read_file(dst) == cut);
    }

    const pair_files p = pairs()[0];
    std::string dir = tool_dir(settings), dst = dir + "/dst.xml", journal = dst + "-journal";
    std::string after, cut;
    long cut_at = 0;
};

TEST_F(interrupted, TheFileIsRestoredOrRefusedUnderAnyName) {
    enum { restored_merged, restored_refused, refused };
    struct {
        const char *what;
        const char *name;      // of the file the next run is given
        const char *settings;  // added to the settings
        const char *moved; // what becomes of the journal: "" stays, "-" removed, "~" its last
                           // byte lost, else its new name
        int outcome;
        const char *said;
        bool posix; // needs a link the test cannot make under Wine
    } cases[] = {
        {"a hard link made afterwards, journal=0", "second.xml", "journal=0\n", "", restored_merged,
         "restored from its journal", true},
        {"a hard link made afterwards", "second.xml", "", "", restored_refused,
         "has 2 names (hard links)", true},
        {"the same name, journal=0", "dst.xml", "journal=0\n", "", restored_merged,
         "restored from its journal", false},
        {"a rename", "moved.xml", "", "", restored_merged, "restored from its journal", false},
        {"a hard link, dry run", "second.xml", "dry_run=1\n", "", refused,
         "a run without dry_run restores them", true},
        {"a hard link, the journal removed, journal=0", "second.xml", "journal=0\n", "-", refused,
         "is missing", true},
        {"a rename, the journal moved beside the new name", "moved.xml", "", "moved.xml-journal",
         refused, "is missing", false},
        {"a hard link, the journal damaged since, journal=0", "second.xml", "journal=0\n", "~",
         refused, "is damaged", true},
    };
    for (const auto &c : cases) {
#ifdef _WIN32
        if (c.posix) continue;
#endif
        std::filesystem::remove(dir + "/second.xml");
        std::filesystem::remove(dir + "/moved.xml");
        std::filesystem::remove(dir + "/moved.xml-journal");
        cut_again();
        std::string saved = read_file(journal);
        const std::string name = dir + "/" + c.name;
        if (std::string(c.name) == "second.xml") std::filesystem::create_hard_link(dst, name);
        if (std::string(c.name) == "moved.xml") std::filesystem::rename(dst, name);
        const std::string moved = c.moved;
        if (moved == "-") {
            std::filesystem::remove(journal);
        } else if (moved == "~") {
            saved.pop_back();
            std::filesystem::resize_file(journal, saved.size());
        } else if (!moved.empty()) {
            std::filesystem::rename(journal, dir + "/" + moved);
        }
        write_file(dir + "/retextor.ini", std::string(settings) + c.settings);
        run_result r = run_tool(dir, {"src.xml", c.name});
        write_file(dir + "/retextor.ini", settings);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << "\n" << r.err;
        switch (c.outcome) {
        case restored_merged:
            EXPECT_EQ(r.status, 0) << c.what << r.err;
            EXPECT_TRUE(read_file(name) == after) << c.what;
            break;
        case restored_refused:
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_TRUE(read_file(name) == p.dst) << c.what;
            break;
        default:
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_TRUE(read_file(name) == cut) << c.what;
            break;
        }
        if (c.outcome == refused) {
            EXPECT_FALSE(mark_of(name).empty()) << c.what;
            if (moved.empty() || moved == "~") {
                EXPECT_TRUE(read_file(journal) == saved) << c.what;
            } else if (moved != "-") {
                EXPECT_TRUE(read_file(dir + "/" + moved) == saved) << c.what;
            }
        } else {
            EXPECT_TRUE(mark_of(name).empty()) << c.what;
            EXPECT_FALSE(file_exists(journal)) << c.what;
        }
        if (std::string(c.name) == "moved.xml") std::filesystem::rename(name, dst);
    }
}

TEST_F(interrupted, ABindMountOfTheFileIsRestored) {
#ifndef __linux__
    GTEST_SKIP() << "binds a file with Linux's mount()";
#else
    cut_again();
    const std::string bound = dir + "/sub/bound.xml";
    std::filesystem::create_directory(dir + "/sub");
    write_file(bound, "");
    if (mount(dst.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind a file here: " << std::strerror(errno);
    run_result r = run_tool(dir, {"src.xml", "sub/bound.xml"});
    EXPECT_EQ(umount(bound.c_str()), 0) << std::strerror(errno);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("restored from its journal"), std::string::npos) << r.err;
    EXPECT_TRUE(read_file(dst) == after);
    EXPECT_FALSE(file_exists(journal));
    EXPECT_TRUE(mark_of(dst).empty());
#endif
}

// A mark that names no journal of this file is no reason to change it, nor
// to remove what it names; a mark left by a run that ended, when the file
// was whole, is removed and the merge goes on.
TEST(mark, AMarkWithoutAJournalOfTheFileChangesNothingItNames) {
    std::string dir = tool_dir(settings), dst = dir + "/dst.xml";
    const pair_files p = pairs()[0];
    write_file(dir + "/src.xml", p.src);
    write_file(dst, p.dst);
    if (mark_of(dst) == "?") GTEST_SKIP() << "the file system of " << dir << " keeps no marks";
    ASSERT_EQ(run_tool(dir, {"src.xml", "dst.xml"}).status, 0);
    const std::string after = read_file(dst);
    // Another file's complete journal, and one a crash left incomplete.
    const std::string other = dir + "/other.xml", other_journal = other + "-journal";
    const std::string victim = dir + "/victim.txt";
    write_file(other, p.dst);
    const std::string whole_journal = journal_of(other, 100);
    const std::string absent = plat_absolute_path((dst + "-journal").c_str());
    struct {
        const char *what;
        std::string mark, other_journal; // the latter "" for none
        bool goes_on;
        const char *said; // on standard error, or in the log when the run goes on
    } cases[] = {
        {"a file that is no journal", forged_mark(1, victim), "", false, "is not a journal"},
        {"another file's journal", forged_mark(1, other_journal), whole_journal, false,
         "the journal of another file"},
        {"another file's incomplete journal", forged_mark(1, other_journal),
         whole_journal.substr(0, 5000), false, "is not the journal that was made for it"},
        {"no journal", forged_mark(1, absent), "", false, "is missing"},
        {"a mark in no form of ours", "RTXMARK", "", false, "cannot be read"},
        {"a run that ended", forged_mark(2, absent), "", true, "left by a run that ended"},
        {"a run that ended, another file's journal", forged_mark(2, other_journal), whole_journal,
         true, "left by a run that ended"},
        {"a run that ended, another's incomplete journal", forged_mark(2, other_journal),
         whole_journal.substr(0, 5000), true, "left by a run that ended"},
    };
    for (const auto &c : cases) {
        write_file(dst, p.dst);
        write_file(victim, "the victim's bytes");
        std::filesystem::remove(other_journal);
        if (!c.other_journal.empty()) write_file(other_journal, c.other_journal);
        set_mark(dst, c.mark);
        for (const char *extra : {"journal=0\n", ""}) {
            write_file(dir + "/retextor.ini", std::string(settings) + extra);
            run_result r = run_tool(dir, {"src.xml", "dst.xml"});
            EXPECT_EQ(r.status, c.goes_on ? 0 : 1) << c.what << extra << r.err;
            std::string told = c.goes_on ? read_file(dir + "/retextor.log") : r.err;
            EXPECT_NE(told.find(c.said), std::string::npos) << c.what << extra << "\n" << told;
            EXPECT_TRUE(read_file(dst) == (c.goes_on ? after : p.dst)) << c.what << extra;
            EXPECT_EQ(mark_of(dst), c.goes_on ? "" : c.mark) << c.what << extra;
            EXPECT_EQ(read_file(victim), "the victim's bytes") << c.what << extra;
            EXPECT_TRUE(read_file(other) == p.dst) << c.what << extra;
            if (!c.other_journal.empty()) {
                EXPECT_TRUE(read_file(other_journal) == c.other_journal) << c.what << extra;
            }
            if (c.goes_on) break; // the mark is gone
        }
    }

    // The very journal a mark of a run that ended names, spoilt when its
    // removal failed, beside the name the file had then: removed with the
    // mark.
    write_file(dst, p.dst);
    const std::string own = plat_absolute_path((dir + "/before.xml-journal").c_str());
    write_file(own, std::string(4096, '\0'));
    int fd = plat_open_read(own.c_str());
    plat_file_id id = {};
    ASSERT_EQ(plat_identify(fd, &id), 0);
    plat_close(fd);
    set_mark(dst, forged_mark(2, own, id.ino, id.birth));
    run_result r = run_tool(dir, {"src.xml", "dst.xml"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(file_exists(own));
    EXPECT_TRUE(read_file(dst) == after);
    EXPECT_EQ(mark_of(dst), "");
}

#ifndef _WIN32
// The output of the shell command cmd, its last newline dropped, or "" when
// it fails.
std::string shell(const std::string &cmd) {
    FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[256];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    if (pclose(p) != 0) return "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A file system image mounted through a loop device, which can be attached
// again through another one. Empty device when the system does not allow it.
struct loop_disk {
    std::string image, mount, device;

    // Attaches the image to a free loop device and mounts it; the device
    // attached before, if any, is given up once the new one holds the
    // image, so that the two differ. Returns the reason when it cannot.
    std::string attach() {
        std::string next = shell("losetup -f --show " + image);
        if (next.empty()) return "no loop device can be attached here";
        if (!device.empty()) shell("losetup -d " + device);
        device = next;
        if (system(("mount " + device + " " + mount + " 2>/dev/null").c_str()) != 0)
            return "the image cannot be mounted here";
        return "";
    }
    void detach() {
        if (system(("umount " + mount + " 2>/dev/null").c_str()) != 0) ADD_FAILURE() << mount;
    }
    ~loop_disk() {
        int mounted = system(("umount " + mount + " 2>/dev/null").c_str());
        (void)mounted; // unmounted already, most often
        if (!device.empty()) shell("losetup -d " + device);
    }
};

// The device number of the file system that holds path.
uint64_t device_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_dev) : 0;
}
#endif

// A run killed mid-rewrite on a disk that then comes back under another
// device number: the next run restores the destination from its journal;
// a journal that a torn write left incomplete is removed.
TEST(devices, AJournalIsKnownWhenItsDiskComesBackUnderAnotherDevice) {
    SKIP_ON_WINDOWS("needs loop devices and mount");
#ifndef _WIN32
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to attach and mount a file system image";
    if (shell("command -v losetup").empty() || shell("command -v mkfs.ext4").empty())
        GTEST_SKIP() << "needs losetup and mkfs.ext4";
    const pair_files p = pairs()[1];
    for (bool torn : {false, true}) {
        loop_disk disk;
        const std::string top = make_temp_dir();
        disk.image = top + "/image";
        disk.mount = top + "/mnt";
        std::filesystem::create_directory(disk.mount);
        ASSERT_EQ(system(("truncate -s 32M " + disk.image + " && mkfs.ext4 -q -F " + disk.image +
                          " >/dev/null 2>&1")
                             .c_str()),
                  0);
        std::string why = disk.attach();
        if (!why.empty()) GTEST_SKIP() << why;
        const std::string dir = disk.mount, dst = dir + "/dst.xml", journal = dst + "-journal";
        write_file(dir + "/retextor.ini", settings);
        write_file(dir + "/" + tool_exe, read_file(RETEXTOR_BIN));
        make_executable(dir + "/" + tool_exe);
        write_file(dir + "/src.xml", p.src);
        write_file(dir + "/nothing.xml", nothing);
        // Killed once the journal is whole: with the destination partly
        // rewritten, or (torn) before its first change, the journal's last
        // byte then lost as a power cut can lose it.
        for (long n = 1;; n++) {
            write_file(dst, p.dst);
            std::filesystem::remove(journal);
            if (mark_of(dst) != "?") clear_mark(dst); // the mark the last crash left
            ASSERT_TRUE(crashed_run(dir, n)) << "no crash point after the first write";
            if (!file_exists(journal)) continue;
            const bool whole = read_file(journal).compare(0, 7, "RTXJRNL") == 0;
            if (torn ? whole && read_file(dst) == p.dst : read_file(dst) != p.dst) break;
        }
        const std::string cut = read_file(dst);
        if (torn)
            std::filesystem::resize_file(journal, std::filesystem::file_size(journal) - 1);
        const uint64_t before = device_of(dst);
        disk.detach();
        why = disk.attach();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_NE(device_of(dst), before) << "the disk came back under its device";
        EXPECT_EQ(read_file(dst), cut) << torn;
        run_result r = run_tool(dir, {"nothing.xml", "dst.xml"});
        EXPECT_EQ(r.status, 0) << torn << r.err;
        EXPECT_EQ(read_file(dst), p.dst) << torn;
        EXPECT_FALSE(file_exists(journal)) << torn;
        EXPECT_NE((torn ? read_file(dir + "/retextor.log") : r.err)
                      .find(torn ? "was incomplete and is removed" : "restored from its journal"),
                  std::string::npos)
            << r.err;
        disk.detach();
    }
#endif
}

// One change to a file as the seam told it, for the power-cut model.
struct change {
    plat_change_kind kind;
    bool journal; // else the destination; of a rename, its old name
    int64_t off;
    std::string data; // written; of a rename, its new name
};

std::vector<change> changes;
int journal_fd = -1, dst_fd = -1;

void record(const plat_change &c) {
    if (c.kind == plat_created) journal_fd = c.fd;
    bool journal = c.path ? std::string(c.path).find("-journal") != std::string::npos
                          : c.fd == journal_fd && c.fd != dst_fd;
    change ch{c.kind, journal, c.off, ""};
    if (c.kind == plat_wrote || c.kind == plat_marked)
        ch.data.assign(static_cast<const char *>(c.data), c.len);
    if (c.kind == plat_renamed) ch.data = static_cast<const char *>(c.data);
    changes.push_back(ch);
}

// Whether the journal has a name after the change of names c, given whether
// it had one before.
bool named_after(const change &c, bool named) {
    switch (c.kind) {
    case plat_created:
        return named || c.journal;
    case plat_removed:
        return named && !c.journal;
    case plat_renamed:
        return (named && !c.journal) || c.data.find("-journal") != std::string::npos;
    default:
        return named;
    }
}

void apply(std::string &file, const change &c, size_t keep = std::string::npos) {
    size_t off = static_cast<size_t>(c.off);
    switch (c.kind) {
    case plat_wrote: {
        std::string data = c.data.substr(0, keep);
        if (file.size() < off + data.size()) file.resize(off + data.size(), '\0');
        file.replace(off, data.size(), data);
        break;
    }
    case plat_set_len:
        file.resize(off, '\0');
        break;
    case plat_reserved:
        if (file.size() < off) file.resize(off, '\0');
        break;
    default:
        break;
    }
}

// Gives dst the mark ("" for none) as a power cut left it. The journal that
// the test writes anew gets another file number than the one the run
// made: the mark names the new one, as it named the run's.
void restore_mark(const std::string &dst, std::string mark, const std::string &journal) {
    if (mark.empty()) {
        clear_mark(dst);
        return;
    }
    int fd = plat_open_read(journal.c_str());
    plat_file_id id = {};
    if (fd >= 0 && plat_identify(fd, &id) == 0 && mark.size() > 32)
        mark = forged_mark(mark[8], mark.substr(32), id.ino, id.birth);
    if (fd >= 0) plat_close(fd);
    set_mark(dst, mark);
}

// The mark after the change c, given the mark before ("" for none).
std::string mark_after(const change &c, const std::string &mark) {
    return c.kind == plat_marked ? c.data : c.kind == plat_unmarked ? std::string() : mark;
}

// What stable storage holds after the first k changes of a run, and what
// has not been flushed yet. The run creates one journal: journal is what
// of its bytes is on stable storage, journal_named whether its name is.
// The destination's mark goes to stable storage with its flush.
struct disk {
    std::string dst;
    bool journal_named = false;
    std::string journal, mark;
    std::vector<const change *> dst_due, journal_due, names_due, mark_due;

    void step(const change &c) {
        switch (c.kind) {
        case plat_wrote:
        case plat_set_len:
        case plat_reserved:
            (c.journal ? journal_due : dst_due).push_back(&c);
            break;
        case plat_synced:
            for (const change *d : c.journal ? journal_due : dst_due)
                apply(c.journal ? journal : dst, *d);
            (c.journal ? journal_due : dst_due).clear();
            if (!c.journal) {
                for (const change *d : mark_due) mark = mark_after(*d, mark);
                mark_due.clear();
            }
            break;
        case plat_created:
        case plat_removed:
        case plat_renamed:
            names_due.push_back(&c);
            break;
        case plat_synced_dir:
            for (const change *d : names_due) journal_named = named_after(*d, journal_named);
            names_due.clear();
            break;
        case plat_marked:
        case plat_unmarked:
            mark_due.push_back(&c);
            break;
        }
    }
};

// The files as a power cut could leave them: what is on stable storage,
// then of the changes not flushed those that keep says, the last of them
// torn when torn is set. Returns the destination, its mark and the journal
// (absent when *named comes back false).
void after_cut(const disk &d, const std::function<bool(const change *)> &keep, bool torn,
               std::string &dst, std::string &mark, std::string &journal, bool &named) {
    dst = d.dst;
    mark = d.mark;
    journal = d.journal;
    named = d.journal_named;
    for (const change *c : d.names_due) {
        if (!keep(c)) break; // a directory's changes reach the disk in order
        named = named_after(*c, named);
    }
    for (const change *c : d.mark_due) {
        if (!keep(c)) break; // so do a file's
        mark = mark_after(*c, mark);
    }
    const change *last = nullptr;
    for (const auto *due : {&d.dst_due, &d.journal_due})
        for (const change *c : *due)
            if (keep(c) && c->kind == plat_wrote && (!last || c > last)) last = c;
    for (const change *c : d.dst_due)
        if (keep(c)) apply(dst, *c, torn && c == last ? c->data.size() / 2 : std::string::npos);
    for (const change *c : d.journal_due)
        if (keep(c)) apply(journal, *c, torn && c == last ? c->data.size() / 2 : std::string::npos);
}

TEST(power_cut, AfterAnyCutRecoveryGivesTheOldOrTheNewBytes) {
    for (const auto &p : pairs()) {
        std::string dir = tool_dir(settings);
        std::string src = dir + "/src.xml", dst = dir + "/dst.xml";
        write_file(src, p.src);
        write_file(dir + "/nothing.xml", nothing);
        write_file(dst, p.dst);

        // The run, in this process, recording its changes.
        Log = fopen((dir + "/log").c_str(), "w");
        std::vector<char> in(buf_size), out(buf_size);
        merge_job job;
        job.src.name = src.c_str();
        job.dst.name = dst.c_str();
        entry_arena arena;
        tag_dir src_dir{arena}, dst_dir{arena};
        job.src_dir = &src_dir;
        job.dst_dir = &dst_dir;
        job.in = in.data();
        job.out = out.data();
        source_watch watch;
        job.watch = &watch;
        changes.clear();
        changes.reserve(1000); // the disk model points into it
        journal_fd = -1;
        plat_recorder = record;
        ASSERT_EQ(open_files(&job.src, &job.dst, &watch), 0);
        dst_fd = job.dst.fd;
        ASSERT_EQ(get_dir(job.src.fd, &src_dir, "<L>", "</L>", source_scan(job.style, job.piece)),
                  0);
        ASSERT_EQ(get_dir(job.dst.fd, &dst_dir, "<L>", "</L>"), 0);
        EXPECT_EQ(run_pass(job), 0);
        plat_recorder = nullptr;
        plat_close(job.src.fd);
        plat_close(job.dst.fd);
        store_reset({&src_dir, &dst_dir});
        fclose(Log);
        Log = nullptr;
        const std::string after = read_file(dst);
        ASSERT_NE(after, p.dst);
        ASSERT_GT(changes.size(), 10u) << p.what;

        disk d;
        d.dst = p.dst;
        const bool marks = mark_of(dst) != "?";
        std::mt19937 rng(7);
        for (size_t k = 0; k <= changes.size(); k++) {
            if (k > 0) d.step(changes[k - 1]);
            for (int variant = 0; variant < 6; variant++) {
                std::string got_dst, got_mark, got_journal;
                bool named;
                // None of the changes due, all, three random subsets, all
                // with the last write torn.
                const uint32_t seed = static_cast<uint32_t>(rng());
                auto keep = [&](const change *c) {
                    uint32_t h = static_cast<uint32_t>(c - changes.data()) * 2654435761u ^ seed;
                    return variant == 1 || variant == 5 || (variant > 1 && (h >> 13) % 2);
                };
                after_cut(d, keep, variant == 5, got_dst, got_mark, got_journal, named);
                write_file(dst, got_dst); // in place: the file keeps its identity
                if (named)
                    write_file(dst + "-journal", got_journal);
                else
                    std::filesystem::remove(dst + "-journal");
                if (marks) restore_mark(dst, got_mark, dst + "-journal");

                run_result r = run_tool(dir, {"nothing.xml", "dst.xml"});
                EXPECT_EQ(r.status, 0) << p.what << " cut " << k << "/" << variant << r.out;
                std::string got = read_file(dst);
                EXPECT_TRUE(got == p.dst || got == after)
                    << p.what << " cut after change " << k << ", variant " << variant;
                EXPECT_FALSE(file_exists(dst + "-journal")) << p.what << " cut " << k;
                if (marks) {
                    EXPECT_EQ(mark_of(dst), "") << p.what << " cut " << k;
                }
            }
        }
    }
}

} // namespace
