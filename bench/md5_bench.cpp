// MD5 throughput: md5_calc on a large buffer, timed in the same run as the
// system's digest commands (openssl dgst -md5, md5sum) on the same bytes in
// a file, which the commands read from the page cache. Prints MB/s of each
// and the ratio of ours to theirs.
//
//   md5_bench [MiB]     (default 256)
#include "md5.h"
#include "micro_extra.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int rounds = 5;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string hex(const unsigned char d[16]) {
    char out[33];
    for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

// Best time of a few runs of cmd; its first word of output goes to digest.
double time_command(const std::string &cmd, std::string &digest) {
    double best = 1e30;
    for (int r = 0; r < rounds; r++) {
        double t0 = now();
        FILE *p = popen(cmd.c_str(), "r");
        if (!p) return -1;
        char line[256] = "";
        if (!fgets(line, sizeof line, p)) line[0] = '\0';
        int status = pclose(p);
        double t = now() - t0;
        if (status != 0) return -1;
        digest.assign(line, strcspn(line, " \n"));
        if (t < best) best = t;
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    size_t mib = argc > 1 ? strtoul(argv[1], nullptr, 10) : 256;
    if (mib == 0 || mib > 4095) {
        fprintf(stderr, "usage: md5_bench [MiB from 1 to 4095]\n");
        return 2;
    }
    size_t size = mib << 20;

    // Deterministic bytes from a xorshift generator.
    std::vector<unsigned char> data(size);
    uint64_t x = 0x9e3779b97f4a7c15u;
    for (size_t i = 0; i < size; i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        memcpy(&data[i], &x, 8);
    }

    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/md5-bench-XXXXXX";
    int fd = mkstemp(&path[0]);
    if (fd < 0 || write(fd, data.data(), size) != static_cast<ssize_t>(size)) {
        fprintf(stderr, "md5_bench: cannot write %s\n", path.c_str());
        return 1;
    }
    close(fd);

    unsigned char d[16];
    double ours = 1e30;
    for (int r = 0; r < rounds; r++) {
        double t0 = now();
        md5_calc(d, data.data(), static_cast<uint32_t>(size));
        double t = now() - t0;
        if (t < ours) ours = t;
    }
    std::string our_digest = hex(d);

    double mb = static_cast<double>(size) / 1e6;
    printf("%zu MiB, best of %d runs\n", mib, rounds);
    printf("%-22s %8.1f MB/s  %s\n", "md5_calc", mb / ours, our_digest.c_str());

    char text[33];
    double t0 = now();
    md5fx(path.c_str(), text);
    double fx = now() - t0;
    printf("%-22s %8.1f MB/s  %s\n", "md5fx (1 KiB reads)", mb / fx, text);

    int status = 0;
    const char *peers[] = {"openssl dgst -md5 -r", "md5sum"};
    for (const char *peer : peers) {
        std::string digest;
        double t = time_command(std::string(peer) + " '" + path + "' 2>/dev/null", digest);
        if (t < 0) {
            printf("%-22s not available\n", peer);
            continue;
        }
        bool same = digest == our_digest;
        printf("%-22s %8.1f MB/s  %s  ratio ours/theirs %.3f%s\n", peer, mb / t, digest.c_str(),
               t / ours, same ? "" : "  DIGESTS DIFFER");
        if (!same) status = 1;
    }
    unlink(path.c_str());
    return status;
}
