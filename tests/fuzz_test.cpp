// Replays the inputs kept for each fuzz target, its seed corpus and the
// regression cases that once broke it, through the target's own check.
#include "fuzz.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the fuzz checks over files on disk as parameterized GoogleTest cases. A table row's name
// selects its folders under corpus and regressions and names the test case; its function receives
// the bytes of each file, seeds first. The loop stores the current path in replaying, where
// fuzz_fail picks it up.
struct target {
    const char *name;
    void (*check)(const uint8_t *, size_t);
};

// Names must be unique and use only letters, digits and underscores, as GoogleTest requires of
// parameter names. A new row also needs at least one seed file, or its test fails.
const target targets[] = {
    {"settings", check_settings},
    {"codepages", check_codepages},
    {"strings", check_strings},
    {"dates", check_dates},
    {"md5", check_md5},
    {"merge", check_merge},
    {"merge_fail", check_merge_fail},
    {"journal", check_journal},
    {"checks", check_checks},
    {"text_form", check_text_form},
};

std::string replaying; // the input being replayed, for the failure messages

std::vector<std::string> inputs(const std::string &dir) {
    std::vector<std::string> files;
    std::error_code ec;
    // With ec, a folder that can't be opened yields an empty list instead of an exception, so a
    // target may have no regressions folder.
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file()) files.push_back(e.path().string());
    // Directory order is unspecified; sorting keeps the replay order stable.
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<target> {};

TEST_P(FuzzReplay, KeptInputsHoldEveryProperty) {
    const target &t = GetParam();
    std::vector<std::string> seeds = inputs(std::string(FUZZ_INPUTS "/corpus/") + t.name);
    // Non-fatal, so regression inputs still run without seeds.
    EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << t.name;
    std::vector<std::string> all = seeds;
    for (const std::string &r : inputs(std::string(FUZZ_INPUTS "/regressions/") + t.name))
        all.push_back(r);
    for (const std::string &path : all) {
        replaying = path;
        std::string bytes = read_file(path);
        t.check(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<target> &i) {
                             return std::string(i.param.name);
                         });

} // namespace

void fuzz_fail(const char *file, int line, const std::string &what) {
    // Records a non-fatal failure at the caller's position and returns, so one input can report
    // several.
    ADD_FAILURE_AT(file, line) << what << " (input " << replaying << ")";
}
