// The fuzzing entry of one target: FUZZ_CHECK names its check.
#include "fuzz.h"

#include <cstdio>
#include <cstdlib>

void fuzz_fail(const char *file, int line, const std::string &what) {
    fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what.c_str());
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FUZZ_CHECK(data, size);
    return 0;
}
