// Fuzz check of the whole merge: the tool's run, in this process, on a
// source and a destination in temporary files, compared with the tests'
// in-memory model of the merge.
//
// Input: a settings line, then the source, the line "%%%" and the
// destination. The settings line holds, separated by '|', the source's
// start and end marker, the destination's, and the switches: 't' turns
// insert_tab on, 'u' uuencode; in the failure variant "rN" ("wN") makes
// the Nth read (write) of a file fail, the first write when neither is
// given. A marker that comes out empty once it is made fit for the
// settings file is "<De>" or "</De>".
//
// The failure variant holds the tool to its promise: a run in which a read
// or a write fails ends with status 1, says "nothing changed", and leaves
// the destination as its old bytes, with no journal beside it. When the
// failure named never comes (the run reads or writes less), the run is an
// ordinary one and must match the model.
#include "fuzz.h"
#include "merge_run.h"
#include "model.h"
#include "platform.h"
#include "testutil.h"

#include <string>
#include <vector>

namespace {

struct merge_case {
    model_settings st;
    std::string src, dst;
    int fail_read = 0, fail_write = 0;
};

// A marker as a settings value can hold it: no ',' and no line end, no
// whitespace around it, short enough for the settings line.
std::string marker(std::string m, const char *fallback) {
    std::string out;
    for (char c : m)
        if (c != ',' && c != '\n' && c != '\r' && c != '\0') out += c;
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!out.empty() && space(out.back())) out.pop_back();
    size_t lead = 0;
    while (lead < out.size() && space(out[lead])) lead++;
    out = out.substr(lead, 100);
    while (!out.empty() && space(out.back())) out.pop_back();
    return out.empty() ? fallback : out;
}

merge_case decode(const uint8_t *data, size_t size) {
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t eol = in.find('\n');
    std::string head = in.substr(0, eol);
    std::string files = eol == std::string::npos ? "" : in.substr(eol + 1);
    std::vector<std::string> f;
    for (size_t at = 0;;) {
        size_t bar = head.find('|', at);
        f.push_back(head.substr(at, bar == std::string::npos ? bar : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    f.resize(5);
    merge_case c;
    c.st.in_start = marker(f[0], "<De>");
    c.st.in_end = marker(f[1], "</De>");
    c.st.out_start = marker(f[2], "<De>");
    c.st.out_end = marker(f[3], "</De>");
    for (size_t i = 0; i < f[4].size(); i++) {
        char s = f[4][i];
        c.st.tab |= s == 't';
        c.st.uu |= s == 'u';
        if (s == 'r' || s == 'w') {
            int n = 0;
            while (i + 1 < f[4].size() && f[4][i + 1] >= '0' && f[4][i + 1] <= '9' && n < 100000)
                n = n * 10 + (f[4][++i] - '0');
            (s == 'r' ? c.fail_read : c.fail_write) = n;
        }
    }
    size_t cut = files.find("\n%%%\n");
    c.src = files.substr(0, cut);
    c.dst = cut == std::string::npos ? "" : files.substr(cut + 5);
    return c;
}

std::string first_difference(const std::string &want, const std::string &got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) i++;
    return "lengths " + std::to_string(want.size()) + " and " + std::to_string(got.size()) +
           ", first difference at byte " + std::to_string(i);
}

void expect_model(const merge_run &run, const model_outcome &want) {
    FUZZ_REQUIRE(run.status == want.status, "exit status " + std::to_string(run.status));
    FUZZ_REQUIRE(run.dst == want.dst, "destination: " + first_difference(want.dst, run.dst));
    for (size_t i = 0; i < want.log.size() || i < run.log.size(); i++) {
        std::string w = i < want.log.size() ? want.log[i] : "(nothing)\n";
        std::string g = i < run.log.size() ? run.log[i] : "(nothing)\n";
        FUZZ_REQUIRE(w == g, "log message " + std::to_string(i) + ": expected " + w + "got " + g);
        if (w != g) break;
    }
}

} // namespace

void check_merge(const uint8_t *data, size_t size) {
    merge_case c = decode(data, size);
    merge_run run = run_merge(c.st, c.src, c.dst, 0, 0);
    expect_model(run, model_merge(c.src, c.dst, c.st, run.src_name.c_str(), run.dst_name.c_str()));
}

void check_merge_fail(const uint8_t *data, size_t size) {
    merge_case c = decode(data, size);
    if (!c.fail_read && !c.fail_write) c.fail_write = 1;
    merge_run run = run_merge(c.st, c.src, c.dst, c.fail_read, c.fail_write);
    if (!run.read_failed && !run.write_failed) {
        expect_model(run,
                     model_merge(c.src, c.dst, c.st, run.src_name.c_str(), run.dst_name.c_str()));
        return;
    }
    std::string which = run.read_failed ? "read " + std::to_string(c.fail_read)
                                        : "write " + std::to_string(c.fail_write);
    FUZZ_REQUIRE(run.status == 1, "exit status after a failed " + which);
    FUZZ_REQUIRE(run.dst == c.dst, "the destination after a failed " + which + ": " +
                                       first_difference(c.dst, run.dst));
    FUZZ_REQUIRE(!run.journal_left, "a journal left after a failed " + which);
    bool said = false;
    for (const std::string &m : run.log) {
        const std::string end = "; nothing changed\n";
        said |= m.size() >= end.size() && m.compare(m.size() - end.size(), end.size(), end) == 0;
    }
    FUZZ_REQUIRE(said, "the log says nothing changed after a failed " + which);
}
