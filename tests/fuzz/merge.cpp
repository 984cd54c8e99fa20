// Fuzz checks of the whole merge: the tool's run, in this process, on a
// source and a destination in temporary files (see merge_case.h for the
// input), compared with the tests' in-memory model of the merge.
//
// The failure variant makes the read or write that the input names fail
// (the first write when it names none) and holds the tool to its promise:
// a run in which a read or a write fails ends with status 1, says "nothing
// changed", and leaves the destination as its old bytes, with no journal
// beside it. With the journal off, a destination that the failure leaves
// changed must be reported as left incomplete, never as unchanged. When
// the failure named never comes (the run reads or writes less), the run is
// an ordinary one and must match the model.
#include "fuzz.h"
#include "merge_case.h"

#include <string>

namespace {
bool ends_with(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}
} // namespace

void check_merge(const uint8_t *data, size_t size) {
    merge_case c = decode_case(data, size);
    merge_run run = run_merge(c.st, c.src, c.dst, 0, 0, nullptr, c.journal_off);
    expect_model(run, model_merge(c.src, c.dst, c.st, run.src_name.c_str(), run.dst_name.c_str()));
}

void check_merge_fail(const uint8_t *data, size_t size) {
    merge_case c = decode_case(data, size);
    if (!c.fail_read && !c.fail_write) c.fail_write = 1;
    merge_run run =
        run_merge(c.st, c.src, c.dst, c.fail_read, c.fail_write, nullptr, c.journal_off);
    if (!run.read_failed && !run.write_failed) {
        expect_model(run,
                     model_merge(c.src, c.dst, c.st, run.src_name.c_str(), run.dst_name.c_str()));
        return;
    }
    std::string which = run.read_failed ? "read " + std::to_string(c.fail_read)
                                        : "write " + std::to_string(c.fail_write);
    FUZZ_REQUIRE(run.status == 1, "exit status after a failed " + which);
    FUZZ_REQUIRE(!run.journal_left, "a journal left after a failed " + which);
    bool unchanged = false, incomplete = false;
    for (const std::string &m : run.whole_log) {
        unchanged |= ends_with(m, "; nothing changed\n");
        incomplete |= m.find(run.dst_name + " is left incomplete") != std::string::npos;
    }
    if (c.journal_off && run.dst != c.dst) {
        FUZZ_REQUIRE(incomplete && !unchanged,
                     "the log says the destination is left incomplete after a failed " + which);
        return;
    }
    FUZZ_REQUIRE(run.dst == c.dst, "the destination after a failed " + which + ": " +
                                       first_difference(c.dst, run.dst));
    FUZZ_REQUIRE(unchanged || (c.journal_off && incomplete),
                 "the log says nothing changed after a failed " + which);
}
