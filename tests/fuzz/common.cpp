// What the fuzz checks share: their directory and their run log.
#include "fuzz.h"
#include "micro.h"
#include "testutil.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

const std::string &fuzz_dir() {
    static const std::string dir = [] {
        // Dates must not depend on the machine's zone.
        use_utc_zone();
        return make_temp_dir();
    }();
    return dir;
}

namespace {
std::string log_path() {
    return fuzz_dir() + "/fuzz.log";
}
} // namespace

void fuzz_log_restart() {
    if (Log) fclose(Log);
    Log = nullptr;
    std::remove(log_path().c_str());
    setup_log(log_path().c_str());
}

std::string fuzz_log() {
    std::string s;
    for (const std::string &m : log_messages(read_file(log_path()))) s += m + "\n";
    return s;
}
