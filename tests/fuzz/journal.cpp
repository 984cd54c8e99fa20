// Fuzz check of the journal's recovery: a run that finds a journal beside
// the destination, made from the input (see merge_case.h), plays it back
// when it is complete and the destination's, removes it when a crash left
// it incomplete (whatever file it names), and stops without touching anything when it belongs to
// another file or its sealed header disagrees with itself; then, unless it
// stopped, merges as the model says.
//
// The settings line's own field describes the journal: up to three numbers,
// the position of its first saved byte, the destination's old length and
// the count of saved bytes (by default half the destination's length, the
// position plus the count, and the length of the saved bytes), and letters that
// spoil it: 'm' the magic, 'd' the header's digest, 's' the saved bytes'
// checksum, 'v' the device (no part of the tie: the journal is still
// played back), 'i' the file number, 't' one byte short, 'x'
// one byte more, 'h' only the first 100 bytes. The rest of the input, behind
// the destination, is the saved bytes. With "rN" or "wN" among the
// switches, the Nth read or write of the run fails.
#include "fuzz.h"
#include "io/crc32c.h"
#include "md5.h"
#include "merge_case.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t head_size = 4096;
const uint64_t mark_size = 64 * 1024;

void put64(std::string &s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}

struct journal_spec {
    uint64_t from, length, count;
    std::string spoil;
};

journal_spec spec(const merge_case &c) {
    journal_spec j{c.dst.size() / 2, 0, c.more.size(), ""};
    std::vector<uint64_t> numbers;
    size_t at = 0;
    const std::string &f = c.extra;
    while (at < f.size()) {
        if (f[at] >= '0' && f[at] <= '9') {
            uint64_t v = 0;
            for (; at < f.size() && f[at] >= '0' && f[at] <= '9'; at++)
                v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX
                                              : v * 10 + static_cast<uint64_t>(f[at] - '0');
            numbers.push_back(v);
        } else {
            j.spoil += f[at++];
        }
    }
    if (numbers.size() > 0) j.from = numbers[0];
    if (numbers.size() > 2) j.count = numbers[2];
    j.length = numbers.size() > 1 ? numbers[1] : j.from + j.count;
    return j;
}

bool has(const std::string &s, char c) {
    return s.find(c) != std::string::npos;
}

bool logged(const merge_run &run, const std::string &part) {
    for (const std::string &m : run.whole_log)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

void check_journal(const uint8_t *data, size_t size) {
    merge_case c = decode_case(data, size);
    journal_spec j = spec(c);
    std::string bytes;
    uint32_t sum = crc32c_by_table(0, c.more.data(), c.more.size()) ^ has(j.spoil, 's');
    merge_run run =
        run_merge(c.st, c.src, c.dst, c.fail_read, c.fail_write, [&](const plat_file_id &id) {
            std::string h(head_size, '\0');
            std::memcpy(&h[0], "RTXJRNL\x02", 8);
            // The first format's layout: its digest does not hold.
            if (has(j.spoil, 'm')) h[7] = 1;
            put64(h, 8, id.dev ^ has(j.spoil, 'v'));
            put64(h, 16, id.ino ^ has(j.spoil, 'i'));
            put64(h, 24, j.length);
            put64(h, 32, j.from);
            put64(h, 40, j.count);
            put64(h, 48, sum);
            // The destination as it stands is the one the journal was
            // written for: its length is the new length, and the stretch
            // in front of from is as it was.
            put64(h, 56, c.dst.size());
            put64(h, 64, id.birth);
            const uint64_t mark = j.from > mark_size ? j.from - mark_size : 0;
            const uint64_t end = std::min<uint64_t>(j.from, c.dst.size());
            put64(h, 72, mark);
            if (mark < end) put64(h, 80, crc32c_by_table(0, c.dst.data() + mark, end - mark));
            md5_calc(reinterpret_cast<unsigned char *>(&h[96]), h.data(), 96);
            if (has(j.spoil, 'd')) h[96] ^= 1;
            bytes = h + c.more;
            if (has(j.spoil, 't')) bytes.pop_back();
            if (has(j.spoil, 'x')) bytes += 'x';
            if (has(j.spoil, 'h')) bytes.resize(100);
            return bytes;
        });

    // What the journal is, told from its bytes.
    std::string head = bytes.substr(0, head_size),
                body = bytes.substr(std::min(bytes.size(), head_size));
    unsigned char digest[16];
    md5_calc(digest, head.data(), 96);
    bool sealed = head.size() == head_size && head.compare(0, 8, "RTXJRNL\x02", 8) == 0 &&
                  std::memcmp(digest, &head[96], 16) == 0;
    // A header whose digest holds and whose fields disagree is no crash's:
    // not provably an interrupted journal of the tool, it stays.
    bool forged = sealed && !(j.from <= j.length && j.count == j.length - j.from);
    bool header = sealed && !forged;
    // The device is no part of the tie: 'v' changes nothing.
    bool mine = !has(j.spoil, 'i') && j.from <= c.dst.size();
    bool complete =
        header && body.size() == j.count && crc32c_by_table(0, body.data(), body.size()) == sum;

    // After a failed read or write, whatever it hit, nothing is lost: the
    // run says it failed, and a run without the failure then ends as a
    // first run would have, from the same journal or from what the failed
    // run made of it.
    bool again = run.read_failed || run.write_failed;
    if (again) {
        FUZZ_REQUIRE(run.status == 1, "exit status after a failed read or write");
        run = rerun_merge(0, 0);
    }

    // A journal that is not to be played back or removed stays, and the run
    // stops with nothing changed and the line that says why.
    auto left_alone = [&](const std::string &what, const std::string &line) {
        FUZZ_REQUIRE(run.status == 1, "exit status with " + what);
        FUZZ_REQUIRE(run.dst == c.dst,
                     "the destination with " + what + ": " + first_difference(c.dst, run.dst));
        FUZZ_REQUIRE(run.journal_left, what + " is left alone");
        FUZZ_REQUIRE(logged(run, line), "the log says why " + what + " is left alone");
    };
    if (forged) {
        left_alone("a forged journal", "is not a journal of retextor; move it away or remove it");
        return;
    }
    // Completeness comes first: an incomplete journal is removed whatever
    // file its header names.
    if (complete && !mine) {
        left_alone("another file's journal", "is the journal of another file; nothing changed");
        return;
    }
    FUZZ_REQUIRE(!run.journal_left, "the journal is removed");
    std::string dst = c.dst;
    if (complete) {
        dst = c.dst.substr(0, j.from) + body;
        FUZZ_REQUIRE(again || logged(run, "restored from its journal"),
                     "the log says the journal was played back");
    } else {
        FUZZ_REQUIRE(again || logged(run, "was incomplete and is removed"),
                     "the log says the journal was incomplete");
    }
    expect_model(run, model_merge(c.src, dst, c.st, run.src_name.c_str(), run.dst_name.c_str()));
}
