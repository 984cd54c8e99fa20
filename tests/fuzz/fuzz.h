// The fuzz checks: one routine per target that takes one input, runs the
// code under test on it and verifies the properties that code promises.
//
// The same routines serve two callers. The fuzzing entry (entry.cpp, built
// with the fuzzer) calls one of them for every input it generates; the
// replay test (tests/fuzz_test.cpp, part of the ordinary test run) calls
// each of them for every file of its seed corpus and of its regression
// cases. A check reports a broken property through FUZZ_REQUIRE, whose
// handler each caller supplies; memory errors are left to the sanitizers.
#ifndef FUZZ_H
#define FUZZ_H

#include <cstddef>
#include <cstdint>
#include <string>

// Reports that the property what failed at file:line. The fuzzing entry
// prints it and aborts, so that the fuzzer keeps the input; the replay test
// records a test failure naming the input and returns, and the check goes
// on.
void fuzz_fail(const char *file, int line, const std::string &what);

#define FUZZ_REQUIRE(cond, what)                                                                   \
    do {                                                                                           \
        if (!(cond)) fuzz_fail(__FILE__, __LINE__, (what));                                        \
    } while (0)

// A directory for the checks' files, made once per process and removed when
// it ends. The process's zone is UTC from the first call on.
const std::string &fuzz_dir();

// Restarts the run log as an empty file in fuzz_dir(); fuzz_log() gives the
// messages logged since, without their time-stamp prefixes, one per line.
void fuzz_log_restart();
std::string fuzz_log();

// The targets, in the order the tools run them.
void check_settings(const uint8_t *data, size_t size);
void check_codepages(const uint8_t *data, size_t size);
void check_strings(const uint8_t *data, size_t size);
void check_dates(const uint8_t *data, size_t size);
void check_md5(const uint8_t *data, size_t size);
void check_merge(const uint8_t *data, size_t size);
void check_merge_fail(const uint8_t *data, size_t size);
void check_journal(const uint8_t *data, size_t size);
void check_checks(const uint8_t *data, size_t size);
void check_text_form(const uint8_t *data, size_t size);

#endif
