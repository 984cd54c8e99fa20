// The copy loop and the texts it makes for the moves, called directly: every
// form of text into regions that grow and shrink, texts longer than a
// piece, regions that hold their new text already, and a source that
// changed or cannot be read.
#include "rewrite/copy.h"

#include "console/console.h"
#include "model.h"
#include "rewrite/plan.h"
#include "rewrite_files.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Copy : public rewrite_files {
  protected:
    // The pass in brief: the plan, the moves with texts carried, then
    // every region filled, last first, and the final length.
    int rewrite(copier &texts) {
        std::string why;
        pass_plan plan;
        EXPECT_EQ(make_plan(job, &plan, &why), 0) << why;
        tag_entry *first = dst_dir.first;
        while (first && !first->match) first = first->next;
        bool wrote = false;
        io_fault fault = {};
        if (move_stretches(job.dst.fd, dst_dir, first, plan.ll0, texts, job.style, job.piece,
                           &wrote, &fault) != 0) {
            if (!fault.text) texts.why = io_failed(fault.write, job.dst.name, fault.at, fault.err);
            return -1;
        }
        int64_t shift = plan.final_len - plan.ll0;
        for (tag_entry *d = dst_dir.last; d; d = d->prev) {
            if (!d->match) continue;
            const int64_t len = new_len(d->match, job.style);
            shift -= len - d->text_len;
            if (texts.fill(d, d->text_off + shift, len) != 0) return -1;
        }
        return plat_set_length(job.dst.fd, plan.final_len);
    }
    copier make_copier() {
        return copier(job.src, job.dst, job.in, job.out, job.style, job.piece);
    }
};

// The text in windows-1251 of a text of ASCII, "Ж", "€" and "😀" in UTF-8.
std::string in_1251(const std::string &utf8, int64_t *unmappable) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        if (!utf8.compare(i, 2, "\xD0\x96")) out += '\xC6', i += 2;
        else if (!utf8.compare(i, 3, "\xE2\x82\xAC")) out += '\x88', i += 3;
        else if (!utf8.compare(i, 4, "\xF0\x9F\x98\x80")) out += "&#128512;", i += 4, ++*unmappable;
        else out += utf8[i++];
    }
    return out;
}

std::string repeat(const std::string &s, size_t n) {
    std::string r;
    while (n--) r += s;
    return r;
}

TEST_F(Copy, EveryFormFillsRegionsThatGrowAndShrink) {
    const charset *utf8 = find_charset("utf-8"), *cp1251 = find_charset("windows-1251");
    ASSERT_TRUE(utf8 && cp1251);
    auto references = character_reference_form(*utf8);
    auto transcoded = transcoding_form(*utf8, *cp1251);
    // Texts of every length against the pieces: empty, short, one buffer,
    // a character cut by a piece's border, several pieces.
    const std::vector<std::string> texts = {
        "", "a\xD0\x96z", std::string(buf_size, 'x'), std::string(buf_size - 1, 'y') + "\xD0\x96",
        repeat("a\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80 ", 3000)};
    const std::string old_long(2 * buf_size + 3, 'o'), pad(buf_size / 3, ' ');
    std::vector<std::pair<const char *, std::string>> src, dst;
    const char *tags[] = {"t0", "t1", "t2", "t3", "t4"};
    for (size_t i = 0; i < texts.size(); i++) {
        src.push_back({tags[i], texts[i]});
        dst.push_back({tags[texts.size() - 1 - i], i % 2 ? old_long : "old"});
    }
    enum { verbatim, tab_bytes, code_points, windows_1251 };
    const struct {
        const char *what;
        int form;
        text_style style;
    } forms[] = {
        {"verbatim", verbatim, {}},
        {"behind a tab, bytes as references", tab_bytes, {"[TAB]", 5, &byte_reference_form()}},
        {"code points as references", code_points, {"", 0, references.get()}},
        {"into windows-1251", windows_1251, {"", 0, transcoded.get()}},
    };
    for (const auto &f : forms) {
        job.style = f.style;
        prepare(entries_file(src, pad), entries_file(dst, pad));
        copier c = make_copier();
        ASSERT_EQ(rewrite(c), 0) << f.what << ": " << c.why;
        int64_t unmappable = 0;
        std::vector<std::pair<const char *, std::string>> merged = dst;
        for (auto &m : merged) {
            const std::string &t = texts[static_cast<size_t>(m.first[1] - '0')];
            m.second = f.form == windows_1251 ? in_1251(t, &unmappable)
                                              : model_text(t, f.form == tab_bytes, f.form != verbatim,
                                                           f.form == code_points);
        }
        EXPECT_TRUE(destination() == entries_file(merged, pad)) << f.what;
        EXPECT_EQ(c.unmappable, unmappable) << f.what;
        EXPECT_FALSE(c.inconsistent) << f.what;
        EXPECT_TRUE(c.wrote) << f.what;
        for (const tag_entry *s = src_dir.first; s; s = s->next)
            EXPECT_TRUE(s->flags & tag_copied) << f.what << ": " << s->name;
    }
}

TEST_F(Copy, ARegionHoldsItsNewTextOnlyWhenEveryByteIsThere) {
    const std::string big(3 * buf_size, 'b');
    const struct {
        const char *what;
        text_style style;
        std::string text, old;
        int holds;
    } cases[] = {
        {"the same bytes", {}, "same", "same", 1},
        {"one byte differs", {}, "same", "samf", 0},
        {"the same bytes over several pieces", {}, big, big, 1},
        {"the last of several pieces differs", {}, big, big.substr(1) + "c", 0},
        {"behind its prefix", {"[TAB]", 5, &verbatim_form()}, "x", "[TAB]x", 1},
        {"without its prefix", {"[TAB]", 5, &verbatim_form()}, "xxxxxx", "xxxxxx[TAB]", 0},
        {"as its references", {"", 0, &byte_reference_form()}, "\xC0z", "&#192;z", 1},
        {"as its bytes, not its references", {"", 0, &byte_reference_form()}, "\xC0z", "\xC0zzzzz",
         0},
    };
    for (const auto &c : cases) {
        job.style = c.style;
        prepare(entries_file({{"t", c.text}}), entries_file({{"t", c.old}}));
        pass_plan plan;
        std::string why;
        ASSERT_EQ(make_plan(job, &plan, &why), 0) << why;
        copier texts = make_copier();
        EXPECT_EQ(texts.holds_new_text(dst_dir.first), c.holds) << c.what << ": " << texts.why;
    }
}

TEST_F(Copy, ASourceThatChangedOrCannotBeReadFailsTheFill) {
    const std::string big(3 * buf_size, 'b');
    // A short text the moves carry, and a long one the copy loop writes.
    for (const std::string &text : {std::string("short"), big}) {
        const std::string src = entries_file({{"t", text}}), dst = entries_file({{"t", "o"}});
        prepare(src, dst);
        std::string other = src;
        other[other.find(text) + text.size() / 2] ^= 1;
        write_file(src_name, other); // the bytes change, not the file's length
        copier changed = make_copier();
        EXPECT_EQ(rewrite(changed), -1) << text.size();
        EXPECT_EQ(changed.why, src_name + " changed while it was read") << text.size();

        prepare(src, dst);
        plat_fail_read = 1;
        copier unread = make_copier();
        EXPECT_EQ(rewrite(unread), -1) << text.size();
        plat_fail_read = 0;
        EXPECT_EQ(unread.why.rfind("Read failed at ", 0), 0u) << text.size() << ": " << unread.why;
    }
}

TEST_F(Copy, MakeGivesTheCarriedTextOrFails) {
    job.style = {"", 0, &byte_reference_form()};
    prepare(entries_file({{"t", "a\xC1"}}), entries_file({{"t", "o"}}));
    pass_plan plan;
    std::string why;
    ASSERT_EQ(make_plan(job, &plan, &why), 0) << why;
    copier texts = make_copier();
    const tag_entry *d = dst_dir.first;
    ASSERT_EQ(new_len(d->match, job.style), 7);
    ASSERT_TRUE(texts.carries(7));
    EXPECT_FALSE(texts.carries(buf_size)); // the copy loop writes it in pieces
    char out[7];
    ASSERT_EQ(texts.make(d, out, 7), 0) << texts.why;
    EXPECT_EQ(std::string(out, 7), "a&#193;");
    // Asked for a length the text does not have, it says the source changed.
    EXPECT_EQ(texts.make(d, out, 6), -1);
    EXPECT_EQ(texts.why, src_name + " changed while it was read");
}

} // namespace
