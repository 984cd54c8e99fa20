// The forms in which a byte is a character (its reference, a code page's
// references, a code page into another) against a plain reference that
// takes one byte at a time: over texts of ASCII runs of every length
// between bytes of 0x80 and above, with the stop and the room at every
// position, each call stops where the one-byte-at-a-time rule stops and
// writes the same bytes, and the counts agree.
#include "text/charset.h"
#include "text/text_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// What each byte becomes, and whether the form counts it as unmappable,
// learnt from the form one byte at a time.
struct byte_table {
    std::string text[256];
    int64_t unmappable[256] = {};
};

byte_table learn(const text_form &f) {
    byte_table t;
    for (int c = 0; c < 256; c++) {
        const char b = static_cast<char>(c);
        char out[64];
        int64_t i = 0, o = 0;
        form_state st;
        f.encode(&b, &i, 1, out, &o, 1, sizeof out, &st);
        t.text[c].assign(out, static_cast<size_t>(o));
        t.unmappable[c] = st.unmappable;
    }
    return t;
}

// The text: ASCII runs of 0 to 40 bytes, each followed by the high bytes
// of the pattern, taken in turn.
std::string mixed_text(const std::string &highs, size_t per_run) {
    std::string text;
    size_t h = 0;
    for (int run = 0; run <= 40; run++) {
        for (int k = 0; k < run; k++) text += static_cast<char>("ab cd,ef.<g>"[k % 12]);
        for (size_t k = 0; k < per_run; k++) text += highs[h++ % highs.size()];
    }
    return text;
}

// One call of encode from the text's start with the given stop and room,
// checked against the one-byte-at-a-time rule: go on while o is below stop
// and the next byte's form fits in the room.
void check_call(const text_form &f, const byte_table &t, const std::string &text, int64_t stop,
                int64_t room, const std::string &what) {
    const char guard = '\x5A';
    std::vector<char> out(static_cast<size_t>(room) + 32, guard);
    const int64_t n = static_cast<int64_t>(text.size());
    int64_t i = 0, o = 0;
    form_state st;
    f.encode(text.data(), &i, n, out.data(), &o, stop, room, &st);

    int64_t ri = 0, unmappable = 0;
    std::string expected;
    while (ri < n && static_cast<int64_t>(expected.size()) < stop) {
        const unsigned c = static_cast<unsigned char>(text[static_cast<size_t>(ri)]);
        if (static_cast<int64_t>(t.text[c].size()) > room - static_cast<int64_t>(expected.size()))
            break;
        expected += t.text[c];
        unmappable += t.unmappable[c];
        ri++;
    }
    ASSERT_EQ(i, ri) << what << " stop " << stop << " room " << room;
    ASSERT_EQ(std::string(out.data(), static_cast<size_t>(o)), expected)
        << what << " stop " << stop << " room " << room;
    ASSERT_EQ(st.unmappable, unmappable) << what << " stop " << stop << " room " << room;
    for (size_t k = static_cast<size_t>(room); k < out.size(); k++)
        ASSERT_EQ(out[k], guard) << what << " wrote past the room, stop " << stop << " room "
                                 << room;
}

struct stop_case {
    const char *what;
    const char *in, *out; // in null: every byte as its reference; out null: references
    std::string highs;    // the high bytes between the runs, in turn
    size_t per_run;       // how many follow each run
};

TEST(FormStop, EachCallStopsWhereOneByteAtATimeStops) {
    const std::vector<stop_case> cases = {
        {"byte references", nullptr, nullptr, "\x80\xC6\xFF", 1},
        {"byte references, pairs", nullptr, nullptr, "\xE0\x9F", 2},
        // 0x98 is no character of windows-1251: the replacement's reference.
        {"code page references", "windows-1251", nullptr, "\xC6\xFF\x98\xB9\xA0", 1},
        {"code page references, triples", "windows-1251", nullptr, "\xE0\xEB\x98\xA0", 3},
        // Cyrillic letters cannot go into windows-1252: references, and
        // unmappable; its own letters go as bytes.
        {"code page into another", "windows-1251", "windows-1252", "\xC6\x88\xB9\xFF", 1},
        {"code page into UTF-8", "windows-1251", "utf-8", "\xC6\xFF\x98", 2},
    };
    for (const stop_case &c : cases) {
        std::unique_ptr<text_form> owned;
        const text_form *f = &byte_reference_form();
        if (c.in) {
            const charset *in = find_charset(c.in);
            ASSERT_NE(in, nullptr) << c.in;
            owned =
                c.out ? transcoding_form(*in, *find_charset(c.out)) : character_reference_form(*in);
            f = owned.get();
        }
        const byte_table t = learn(*f);
        const std::string text = mixed_text(c.highs, c.per_run);
        int64_t whole = 0;
        for (unsigned char b : text) whole += static_cast<int64_t>(t.text[b].size());
        for (int64_t stop = 0; stop <= whole + 1; stop++)
            for (int64_t extra : {0, 1, 2, 5, 6, 7, 9, 15, 16, 17, 23, 1 << 12})
                check_call(*f, t, text, stop, stop + extra, c.what);

        // The count, whole and in pieces of every size up to a run's.
        form_state byte_at_a_time;
        for (char b : text) f->count(&b, 1, &byte_at_a_time);
        EXPECT_EQ(byte_at_a_time.grown, whole - static_cast<int64_t>(text.size())) << c.what;
        for (size_t piece = 1; piece <= 41; piece++) {
            form_state st;
            for (size_t at = 0; at < text.size(); at += piece)
                f->count(text.data() + at, std::min(piece, text.size() - at), &st);
            EXPECT_EQ(st.grown, byte_at_a_time.grown) << c.what << " piece " << piece;
            EXPECT_EQ(st.invalid, byte_at_a_time.invalid) << c.what << " piece " << piece;
        }
    }
}

} // namespace
