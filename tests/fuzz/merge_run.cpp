// Running the tool in this process, and forgetting each run afterwards.
#include "merge_run.h"

#include "cfg_store.h"
#include "fuzz.h"
#include "micro.h"
#include "platform.h"
#include "retextor.h"
#include "scan/dir.h"
#include "scan/store.h"
#include "testutil.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

const std::string &run_dir() {
    static const std::string dir = [] {
        std::string d = fuzz_dir() + "/merge";
        std::filesystem::create_directories(d);
        // The tool waits for a key at its end: standard input must be empty
        // rather than a console.
        int null = open(null_device, O_RDONLY);
        dup2(null, 0);
        close(null);
        return d;
    }();
    return dir;
}

void forget(char *&s) {
    delete[] s;
    s = nullptr;
}

// Gives back what the run took: the files it left open, the log, the names,
// markers and buffers and the settings store (the directories go with the
// run).
void forget_run() {
    for (int *fd : {&f1, &f2}) {
        if (*fd >= 0) plat_close(*fd); // closed already at the end of a whole run
        *fd = -1;
    }
    if (Log) fclose(Log);
    Log = nullptr;
    for (char **s :
         {&nm0, &nm_log, &nm1, &nm2, &in_lang1, &in_lang2, &out_lang1, &out_lang2, &buf1, &buf2})
        forget(*s);
    cfg_clear();
}

} // namespace

merge_run run_merge(const model_settings &st, const std::string &src, const std::string &dst,
                    int fail_read, int fail_write, const journal_maker &journal, bool journal_off) {
    const std::string &dir = run_dir();
    write_file(dir + "/retextor.ini",
               model_settings_file(st) + (journal_off ? "journal=0\n" : ""));
    std::string dst_name = dir + "/destination.xml", journal_name = dst_name + "-journal";
    write_file(dir + "/source.xml", src);
    write_file(dst_name, dst);
    std::remove(journal_name.c_str());
    if (journal) {
        plat_file_id id = {};
        int fd = plat_open_read(dst_name.c_str());
        if (fd >= 0 && plat_identify(fd, &id) != 0) id = {};
        if (fd >= 0) plat_close(fd);
        std::string bytes = journal(id);
        if (!bytes.empty()) write_file(journal_name, bytes);
    }
    return rerun_merge(fail_read, fail_write);
}

merge_run rerun_merge(int fail_read, int fail_write) {
    const std::string &dir = run_dir();
    merge_run r;
    r.src_name = dir + "/source.xml";
    r.dst_name = dir + "/destination.xml";
    std::string self = dir + "/retextor", log = dir + "/retextor.log";
    std::remove(log.c_str());

    // Pieces as small as they may be, so that small files cross them.
    piece_size = buf_size;
    char *argv[] = {&self[0], &r.src_name[0], &r.dst_name[0], nullptr};
    plat_fail_read = fail_read;
    plat_fail_write = fail_write;
    r.status = retextor_main(3, argv);
    r.read_failed = fail_read > 0 && plat_fail_read == 0;
    r.write_failed = fail_write > 0 && plat_fail_write == 0;
    plat_fail_read = plat_fail_write = 0;
    forget_run();

    r.dst = read_file(r.dst_name);
    r.whole_log = log_messages_whole(read_file(log));
    size_t from = 0;
    while (from < r.whole_log.size() && r.whole_log[from] != "source:\n") from++;
    r.log.assign(r.whole_log.begin() + static_cast<long>(from), r.whole_log.end());
    r.journal_left = file_exists(r.dst_name + "-journal");
    return r;
}
