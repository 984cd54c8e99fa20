// The choice of the copied texts' form, called directly on files whose
// first bytes tell their encodings.
#include "text/form_choice.h"

#include "micro.h"
#include "platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Runs choose_form over a table of settings and file beginnings, and checks either the form chosen
// or the reason for stopping. These three heads stand for a file in a code page, one in UTF-8 and
// one whose declared set has no match. Each case writes its two heads to the same two files, opens
// them anew and closes them before the next case overwrites them.
const std::string cp1251 = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
const std::string utf8 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
const std::string unknown = "<?xml version=\"1.0\" encoding=\"x-none\"?>\n";

// One row of the table. Status 0 makes name, form and told_differ count, status 1 makes why count;
// the fields of the other outcome are not looked at.
struct choice_case {
    const char *what;
    std::string src, dst;
    const char *charset;
    bool transcode;
    int status;
    const char *name; // the chosen set's name (status 0)
    bool form;        // a form of a set was made
    bool told_differ;
    const char *why; // the start of the reason (status 1)
};

TEST(FormChoice, TheSettingsAndTheFilesEncodingsGiveTheFormOrTheReasonOfTheStop) {
    const std::string dir = make_temp_dir();
    const std::string src_name = dir + "/src.xml", dst_name = dir + "/dst.xml";
    // Log is shared by the whole program, so it is closed and set back to null at the end. The
    // closing comes before the directory is removed because Windows does not delete a file that
    // fopen holds open.
    Log = fopen((dir + "/log").c_str(), "w");
    const choice_case cases[] = {
        {"bytes copies the texts as they are", cp1251, cp1251, "bytes", false, 0, "bytes", false,
         false, ""},
        {"auto takes the destination's set", cp1251, cp1251, "auto", false, 0, "windows-1251", true,
         false, ""},
        {"auto without a set the tool knows is bytes", unknown, unknown, "auto", false, 0, "bytes",
         false, false, ""},
        {"a named set is taken whatever the files say", unknown, unknown, "utf-8", false, 0,
         "utf-8", true, false, ""},
        {"encodings that differ are said", utf8, cp1251, "bytes", false, 0, "bytes", false, true,
         ""},
        {"transcode converts from the source's set and says nothing of the difference", utf8,
         cp1251, "bytes", true, 0, "utf-8", true, false, ""},
        {"a set the tool does not know stops the run", cp1251, cp1251, "koi9", false, 1, "", false,
         false, "charset=koi9 is not a character set the tool knows"},
        {"transcode needs both files' sets", unknown, cp1251, "bytes", true, 1, "", false, false,
         "transcode=1 needs the encodings of both files: "},
        {"a UTF-16 file stops the run", "\xFF\xFE<\0?\0", cp1251, "bytes", false, 1, "", false,
         false, ""},
    };
    for (const choice_case &c : cases) {
        write_file(src_name, c.src);
        write_file(dst_name, c.dst);
        open_file src = {plat_open_read(src_name.c_str()), src_name.c_str()};
        open_file dst = {plat_open_read(dst_name.c_str()), dst_name.c_str()};
        // A failed ASSERT leaves the test at once, so choose_form never gets a bad descriptor.
        ASSERT_GE(src.fd, 0);
        ASSERT_GE(dst.fd, 0);
        form_choice got;
        std::string why;
        EXPECT_EQ(choose_form(src, dst, c.charset, c.transcode, false, &got, &why), c.status)
            << c.what;
        if (c.status == 0) {
            EXPECT_STREQ(got.name, c.name) << c.what;
            // The form is null for "bytes", where the texts are copied unread, and set for a named
            // or detected set.
            EXPECT_EQ(got.form != nullptr, c.form) << c.what;
            EXPECT_EQ(got.told_differ, c.told_differ) << c.what;
            // A choice that succeeds must leave the reason empty, even when the difference of the
            // encodings was told.
            EXPECT_EQ(why, "") << c.what;
        } else {
            // Only the start is compared, since the rest can hold the temporary path. An empty why
            // matches any reason, so the UTF-16 row rests on the status and the check below.
            EXPECT_EQ(why.compare(0, std::string(c.why).size(), c.why), 0) << c.what << ": " << why;
            EXPECT_NE(why.find("nothing changed"), std::string::npos) << c.what << ": " << why;
        }
        plat_close(src.fd);
        plat_close(dst.fd);
    }
    fclose(Log);
    Log = nullptr;
    std::filesystem::remove_all(dir);
}

} // namespace
