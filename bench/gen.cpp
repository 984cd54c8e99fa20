// Writes a source and a destination localization file of N entries each, the
// same for the same N and seed (pairs.h says what they hold).
// STATE says what the destination looks like: "fresh" (the default) before
// any merge; "merged" after a merge of this source (every shared tag
// carries the source's Russian text), so that a merge changes nothing;
// "last" merged but for the last shared tag, whose text still differs;
// "mixed" as fresh, but every other destination entry or so trades places
// with the one in front of it.
//
//     gen N SOURCE DESTINATION [SEED [STATE]]
#include "pairs.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    std::string state = argc > 5 ? argv[5] : "fresh";
    if (argc < 4 || (state != "fresh" && state != "merged" && state != "last" &&
                     state != "mixed")) {
        fprintf(stderr, "usage: gen N SOURCE DESTINATION [SEED [fresh|merged|last|mixed]]\n");
        return 2;
    }
    unsigned n = static_cast<unsigned>(strtoul(argv[1], nullptr, 10));
    uint64_t seed = argc > 4 ? strtoull(argv[4], nullptr, 10) : 1;
    unsigned keep_id = UINT_MAX;
    if (state == "last") keep_id = write_pair(n, seed, nullptr, nullptr, false, keep_id);
    FILE *src = fopen(argv[2], "wb"), *dst = fopen(argv[3], "wb");
    if (!src || !dst) {
        perror("gen");
        return 1;
    }
    bool merged = state == "merged" || state == "last";
    write_pair(n, seed, src, dst, merged, keep_id, state == "mixed" ? 50 : 0);
    if (fclose(src) != 0 || fclose(dst) != 0) {
        perror("gen");
        return 1;
    }
    return 0;
}
