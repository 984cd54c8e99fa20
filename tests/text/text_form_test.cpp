// The forms of copied texts called directly: a text counted and written in
// pieces of every size, with little room for the output, comes out as the
// whole text does, and no write goes past the room it was given.
#include "charset_cases.h"
#include "text/charset.h"
#include "text/text_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct made {
    std::string out;
    int64_t grown = 0, unmappable = 0;
    bool invalid = false;
};

// The text counted in pieces of count_piece bytes, and written in pieces of
// in_piece bytes into an output of room bytes that goes out whenever it
// reaches stop; fails the test when a write passes the room or *o stops
// short of stop, or beyond it by more than the form's widest character.
made run(const text_form &f, const std::string &text, size_t count_piece, int64_t in_piece,
         int64_t stop, int64_t room) {
    made m;
    form_state counted;
    for (size_t at = 0; at < text.size(); at += count_piece)
        f.count(text.data() + at, std::min(count_piece, text.size() - at), &counted);
    f.end(&counted);
    m.grown = counted.grown;
    m.invalid = counted.invalid;

    const char guard = '\x5A';
    std::vector<char> out(static_cast<size_t>(room) + 32);
    form_state st;
    for (int64_t at = 0; at < static_cast<int64_t>(text.size()); at += in_piece) {
        const int64_t n = std::min<int64_t>(in_piece, static_cast<int64_t>(text.size()) - at);
        for (int64_t i = 0; i < n;) {
            std::fill(out.begin(), out.end(), guard);
            int64_t o = 0, before = i;
            f.encode(text.data() + at, &i, n, out.data(), &o, stop, room, &st);
            for (size_t k = static_cast<size_t>(room); k < out.size(); k++)
                if (out[k] != guard) {
                    ADD_FAILURE() << "wrote past the room at " << k;
                    return m;
                }
            if (i < n) {
                EXPECT_GE(o, std::min(stop, room - f.widest() + 1)) << "stopped short";
            }
            EXPECT_LT(o, stop + f.widest());
            m.out.append(out.data(), static_cast<size_t>(o));
            if (i == before && o == 0) {
                ADD_FAILURE() << "no progress";
                return m;
            }
        }
    }
    m.unmappable = st.unmappable;
    return m;
}

struct form_case {
    const char *in, *out; // out null: references
    std::string text, expected;
};

const std::vector<form_case> &form_cases() {
    static const std::vector<form_case> cases = {
        // The ends of the two-byte range, and characters of each length
        // between ASCII runs.
        {"utf-8", nullptr, "\xC2\x80-\xDF\xBF-\xCF\xA7\xCF\xA8 abcdefghijklmnop\xE2\x80\x94\xF0\x9F\x98\x80.",
         "&#128;-&#2047;-&#999;&#1000; abcdefghijklmnop&#8212;&#128512;."},
        // Russian words, two bytes a letter.
        {"utf-8", nullptr, "\xD0\x9F\xD1\x80\xD0\xB8 \xD0\xB2\xD0\xB5\xD1\x82",
         "&#1055;&#1088;&#1080; &#1074;&#1077;&#1090;"},
        // Bytes that are no character: overlong, a lone continuation, a
        // lead byte cut short by the next one.
        {"utf-8", nullptr, "a\xC0\x80" "b\x80" "c\xD0" "d", "a&#65533;&#65533;b&#65533;c&#65533;d"},
        // Into a code page, and what it cannot hold as a reference.
        {"utf-8", "windows-1251", "\xD0\x96\xD1\x8F \xC3\xA9\xE2\x84\x96", "\xC6\xFF &#233;\xB9"},
        {"utf-8", "windows-1252", "\xC3\xA9\xD0\x96 x", "\xE9&#1046; x"},
        // From a code page into UTF-8 and back.
        {"windows-1251", "utf-8", "\xC6\xFF z", "\xD0\x96\xD1\x8F z"},
        {"windows-1251", nullptr, "a\xC6\xFF", "a&#1046;&#1103;"},
    };
    return cases;
}

TEST(TextForm, PiecesAndLittleRoomWriteWhatTheWholeTextBecomes) {
    for (const form_case &c : form_cases()) {
        const charset *in = find_charset(c.in);
        ASSERT_NE(in, nullptr) << c.in;
        std::unique_ptr<text_form> f = c.out ? transcoding_form(*in, *find_charset(c.out))
                                             : character_reference_form(*in);
        const int64_t len = static_cast<int64_t>(c.text.size());
        made whole = run(*f, c.text, c.text.size(), len, 4096, 4096);
        EXPECT_EQ(whole.out, c.expected) << c.in << " to " << (c.out ? c.out : "references");
        EXPECT_EQ(whole.grown, static_cast<int64_t>(whole.out.size()) - len) << c.expected;
        for (int64_t piece = 1; piece <= len; piece++)
            for (int64_t room : {1, 7, 10, 11, 17, 64})
                for (int64_t stop : {int64_t{1}, room / 2 + 1, room}) {
                    if (room < f->widest()) continue;
                    made m = run(*f, c.text, static_cast<size_t>(piece), piece, stop, room);
                    ASSERT_EQ(m.out, whole.out) << c.expected << " piece " << piece << " stop "
                                                << stop << " room " << room;
                    ASSERT_EQ(m.grown, whole.grown) << c.expected << " piece " << piece;
                    ASSERT_EQ(m.invalid, whole.invalid) << c.expected;
                    ASSERT_EQ(m.unmappable, whole.unmappable) << c.expected;
                }
    }
}

TEST(TextForm, EveryTwoByteCharacterIsCountedAsItIsWritten) {
    const charset *utf8 = find_charset("utf-8");
    std::unique_ptr<text_form> refs = character_reference_form(*utf8);
    std::unique_ptr<text_form> to_1251 = transcoding_form(*utf8, *find_charset("windows-1251"));
    for (const text_form *f : {refs.get(), to_1251.get()}) {
        std::string text;
        for (unsigned cp = 0x80; cp < 0x800; cp++) {
            text += static_cast<char>(0xC0 | cp >> 6);
            text += static_cast<char>(0x80 | (cp & 0x3F));
            if (cp % 7 == 0) text += 'x';
        }
        made m = run(*f, text, 13, 29, 100, 128);
        EXPECT_FALSE(m.invalid);
        EXPECT_EQ(m.grown, static_cast<int64_t>(m.out.size() - text.size()));
        if (f == refs.get()) {
            std::string expected;
            for (unsigned cp = 0x80; cp < 0x800; cp++) {
                expected += "&#" + std::to_string(cp) + ";";
                if (cp % 7 == 0) expected += 'x';
            }
            EXPECT_EQ(m.out, expected);
        }
    }
}

TEST(TextForm, TheKnownTablesOfEachSetSurvivePieces) {
    for (const charset_case &c : charset_cases) {
        std::unique_ptr<text_form> f = character_reference_form(*find_charset(c.set));
        std::string text = c.text;
        made whole = run(*f, text, text.size(), static_cast<int64_t>(text.size()), 1 << 16, 1 << 16);
        EXPECT_EQ(whole.out, c.refs) << c.set;
        made cut = run(*f, text, 5, 3, 9, 16);
        EXPECT_EQ(cut.out, c.refs) << c.set;
        EXPECT_EQ(cut.grown, whole.grown) << c.set;
    }
}

} // namespace
