// The fuzzing entry of one target: FUZZ_CHECK names its check.
#include "fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
// Standard error as it was at the start: the fuzzer may send the target's
// own standard error to /dev/null (-close_fd_mask), not this report.
int report_fd = 2;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    report_fd = dup(2);
    return 0;
}

void fuzz_fail(const char *file, int line, const std::string &what) {
    dprintf(report_fd, "%s:%d: property broken: %s\n", file, line, what.c_str());
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FUZZ_CHECK(data, size);
    return 0;
}
