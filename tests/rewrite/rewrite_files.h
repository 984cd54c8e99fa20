// The parts of the replacement pass called on their own: a source and a
// destination in a temporary directory, both scanned, read and written in
// pieces as small as the work buffers, so that small files cross them.
#ifndef REWRITE_FILES_H
#define REWRITE_FILES_H

#include "micro.h"
#include "platform.h"
#include "rewrite/job.h"
#include "scan/dir.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A file of entries, each a tag and the text of its "<L>" element, with
// between standing behind every entry.
inline std::string entries_file(const std::vector<std::pair<const char *, std::string>> &entries,
                                const std::string &between = "") {
    std::string f = "<TEXTS>\n";
    for (const auto &e : entries) {
        f += std::string("<TEXT><Tag>") + e.first + "</Tag><Other>o</Other>";
        f += "<L>" + e.second + "</L>";
        f += "</TEXT>\n" + between;
    }
    return f + "</TEXTS>\n";
}

class rewrite_files : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        src_name = dir + "/src.xml";
        dst_name = dir + "/dst.xml";
        job.src.name = src_name.c_str();
        job.dst.name = dst_name.c_str();
        job.src_dir = &src_dir;
        job.dst_dir = &dst_dir;
        job.in = in;
        job.out = out;
        job.piece = buf_size;
    }
    void TearDown() override {
        plat_fail_read = plat_fail_write = 0;
        close_files();
        store_reset({&src_dir, &dst_dir});
        std::filesystem::remove_all(dir);
    }

    // Writes both files, opens them and builds both directories, the
    // source's with what job.style's form adds to each text; the
    // destination's scan tells texts, when given, of its texts.
    void prepare(const std::string &src, const std::string &dst, text_observer *texts = nullptr) {
        close_files();
        write_file(src_name, src);
        write_file(dst_name, dst);
        Log = fopen((dir + "/log").c_str(), "w");
        job.src.fd = plat_open_read(src_name.c_str());
        job.dst.fd = plat_open_rw(dst_name.c_str());
        store_reset({&src_dir, &dst_dir});
        ASSERT_EQ(get_dir(job.src.fd, &src_dir, "<L>", "</L>", source_scan(job.style, job.piece)),
                  0);
        scan_options dst_scan;
        dst_scan.piece = job.piece;
        dst_scan.texts = texts;
        ASSERT_EQ(get_dir(job.dst.fd, &dst_dir, "<L>", "</L>", dst_scan), 0);
    }

    // Closes the files and the log, which must be closed before they can be
    // written afresh or removed everywhere.
    void close_files() {
        if (Log) fclose(Log);
        Log = nullptr;
        for (open_file *f : {&job.src, &job.dst}) {
            if (f->fd >= 0) plat_close(f->fd);
            f->fd = -1;
        }
    }

    // The destination's bytes as they stand.
    std::string destination() {
        int64_t n = plat_length(job.dst.fd);
        std::string got(static_cast<size_t>(n < 0 ? 0 : n), '\0');
        if (n > 0) plat_read_at(job.dst.fd, 0, &got[0], got.size());
        return got;
    }

    std::string dir, src_name, dst_name;
    char in[buf_size], out[buf_size];
    entry_arena arena;
    tag_dir src_dir{arena}, dst_dir{arena};
    merge_job job;
};

#endif
