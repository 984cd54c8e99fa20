// Character sets: the references of characters, the encodings the files
// tell, invalid texts and conversion, through the built tool and the
// detection called directly.
#include "charset.h"
#include "charset_cases.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// For a tag and a language of one letter the text starts at offset 21: 6 bytes of <TEXT>, 5 of
// <Tag>, 1 of the tag, 6 of </Tag> and 3 of the language's marker.
std::string entry(const std::string &tag, const std::string &lang, const std::string &text) {
    return "<TEXT><Tag>" + tag + "</Tag><" + lang + ">" + text + "</" + lang + "></TEXT>\n";
}

// A merge of the one text into a destination whose text is "old", with
// the settings given beside the markers; the destination's bytes after.
struct merged {
    run_result r;
    std::string dst, dir;
};
// Source entries have to use the language A and destination entries B, as the markers set here
// say. Each call gets a tool directory of its own, so merges within a test do not see each other's
// files. Extra settings must end their lines themselves.
merged merge(const std::string &src, const std::string &dst, const std::string &settings) {
    merged m;
    m.dir = tool_dir(("in_lang=<A>,</A>\nout_lang=<B>,</B>\n" + settings).c_str());
    write_file(m.dir + "/src.xml", src);
    write_file(m.dir + "/dst.xml", dst);
    m.r = run_tool(m.dir, {"src.xml", "dst.xml"});
    m.dst = read_file(m.dir + "/dst.xml");
    return m;
}

TEST(Charset, EveryCharacterBeyondAsciiBecomesTheReferenceOfItsCodePoint) {
    // With uuencode=0 the text must arrive byte for byte, with uuencode=1 as the references listed
    // for it.
    for (const charset_case &c : charset_cases) {
        for (int uu : {0, 1}) {
            merged m = merge(entry("t", "A", c.text), entry("t", "B", "old"),
                             std::string("charset=") + c.set + "\nuuencode=" + std::to_string(uu) +
                                 "\n");
            EXPECT_EQ(m.r.status, 0) << c.set << " " << uu << m.r.err;
            EXPECT_EQ(m.dst, entry("t", "B", uu ? c.refs : c.text)) << c.set << " " << uu;
        }
    }
    // Without a charset each byte is referred to, as ever.
    merged m = merge(entry("t", "A", "\xC3\xA9"), entry("t", "B", "old"), "uuencode=1\n");
    // The two bytes are one character in UTF-8, U+00E9. With no charset they give two references,
    // 0xC3 = 195 and 0xA9 = 169, instead of the single &#233;.
    EXPECT_EQ(m.dst, entry("t", "B", "&#195;&#169;"));
}

TEST(Charset, ATextThatIsNoUtf8StopsTheRunBeforeAnythingChanges) {
    // The offset is that of the sequence's first byte, not of the byte that breaks it: for "ab",
    // E2, 82, 'z' it is 2. The letter behind an escape is z because a hexadecimal digit there
    // would be read as part of the escape.
    struct {
        const char *what, *text;
        int at; // the offset in the text of the character that is none
    } cases[] = {
        {"a lone continuation byte", "ab\x80z", 2},
        {"a sequence cut by the text's end", "ab\xE2\x82", 2},
        {"a sequence cut by an ASCII byte", "ab\xE2\x82z", 2},
        {"an overlong form", "a\xC0\xAFz", 1},
        {"an overlong form of three bytes", "a\xE0\x80\xAF", 1},
        {"a surrogate", "a\xED\xA0\x80z", 1},
        {"beyond U+10FFFF", "a\xF4\x90\x80\x80", 1},
    };
    for (const auto &c : cases) {
        const std::string dst = entry("t", "B", "old");
        merged m = merge(entry("t", "A", c.text), dst, "charset=utf-8\nuuencode=1\n");
        EXPECT_EQ(m.r.status, 1) << c.what;
        EXPECT_EQ(m.dst, dst) << c.what;
        // The text starts 21 bytes into the source.
        char at[16];
        // The message gives the offset in the file, not in the text: at 2 the sum is 23, printed
        // as 00000017.
        snprintf(at, sizeof at, "%08X", 21 + c.at);
        EXPECT_NE(m.r.err.find(std::string("the text of tag 't' in src.xml is not valid utf-8 at ") +
                               at + "; nothing changed"),
                  std::string::npos)
            << c.what << "\n" << m.r.err;
    }
    // The same bytes copied as bytes are no concern of the tool's.
    merged m = merge(entry("t", "A", "ab\x80z"), entry("t", "B", "old"), "charset=utf-8\n");
    EXPECT_EQ(m.r.status, 0);
    EXPECT_EQ(m.dst, entry("t", "B", "ab\x80z"));
}

TEST(Charset, ANameTheToolDoesNotKnowIsRefused) {
    const std::string dst = entry("t", "B", "old");
    // uuencode=1 makes the run need the character set, and the unknown name stops it before the
    // destination is written.
    merged m = merge(entry("t", "A", "new"), dst, "charset=ebcdic\nuuencode=1\n");
    EXPECT_EQ(m.r.status, 1);
    EXPECT_EQ(m.dst, dst);
    EXPECT_NE(m.r.err.find("charset=ebcdic is not a character set the tool knows"),
              std::string::npos)
        << m.r.err;
}

TEST(Charset, AFileTellsItsEncodingByItsMarkOrItsDeclaration) {
    // The heads in two-byte units hold NULs and so give their lengths. A declaration without an
    // encoding means utf-8. <?XML in capitals is no declaration, while the attribute's name and
    // its value are matched in either case. CP1251 is reported under the name windows-1251. A set
    // that is not known leaves set null, as does UTF-16, which has its own flag.
    struct {
        std::string head;
        const char *name; // "" when nothing is told
        bool utf16;
    } cases[] = {
        {"<TEXTS>", "", false},
        {"\xEF\xBB\xBF<TEXTS>", "utf-8", false},
        {"<?xml version=\"1.0\"?>", "utf-8", false},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "windows-1251", false},
        {"<?xml version='1.0' encoding='CP1251'?>", "windows-1251", false},
        {"<?XML VERSION=\"1.0\" ENCODING=\"Windows-1252\"?>", "", false},
        {"<?xml version=\"1.0\" ENCODING=\"KOI8-R\"?>", "koi8-r", false},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>", "utf-8", false},
        {"<?xml version=\"1.0\" encoding=\"shift_jis\"?>", "", false},
        {std::string("\xFF\xFE<\0?\0", 6), "", true},
        {std::string("\xFE\xFF\0<\0?", 6), "", true},
        {std::string("<\0?\0x\0m\0l\0", 10), "", true},
    };
    for (const auto &c : cases) {
        file_encoding e = detect_encoding(c.head.data(), c.head.size());
        EXPECT_EQ(e.set ? e.set->name : "", std::string(c.name)) << c.head;
        EXPECT_EQ(e.utf16, c.utf16) << c.head;
    }
    // Though no set is found for it, the declared name is kept in the result.
    EXPECT_EQ(detect_encoding("<?xml encoding=\"shift_jis\"?>", 27).name, "shift_jis");
}

// A difference of encodings is a message with status 0 as long as fail_on does not name it. With
// fail_on=encoding the status is 2 and the destination keeps its bytes. A UTF-16 destination ends
// the run with status 1 instead.
TEST(Charset, FilesOfDifferentEncodingsAreSaidAndFailOnEncodingStops) {
    const std::string src = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + entry("t", "A", "\xC3\xA9");
    const std::string dst =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + entry("t", "B", "old");
    merged m = merge(src, dst, "");
    EXPECT_EQ(m.r.status, 0);
    EXPECT_NE(m.r.err.find("retextor: src.xml is utf-8, dst.xml is windows-1251: texts are copied "
                           "as bytes\n"),
              std::string::npos)
        << m.r.err;
    m = merge(src, dst, "fail_on=encoding\n");
    EXPECT_EQ(m.r.status, 2);
    EXPECT_EQ(m.dst, dst);
    // A file of two-byte units is said so, and nothing is done.
    m = merge(src, std::string("\xFF\xFE<\0T\0", 6), "");
    EXPECT_EQ(m.r.status, 1);
    EXPECT_NE(m.r.err.find("dst.xml is UTF-16"), std::string::npos) << m.r.err;
}

TEST(Charset, TranscodeConvertsEachTextToTheDestinationsSet) {
    const std::string utf8_head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const std::string cp1251_head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
    // "Жé€" and a character that windows-1251 cannot hold (U+00E9 é).
    merged m = merge(utf8_head + entry("t", "A", "\xD0\x96\xE2\x82\xAC\xC3\xA9"),
                     cp1251_head + entry("t", "B", "old"), "transcode=1\n");
    EXPECT_EQ(m.r.status, 0) << m.r.err;
    // The three characters take different ways: D0 96 becomes C6, E2 82 AC becomes 88, and C3 A9,
    // which has no byte in windows-1251, becomes &#233;. That last one is the 1 character the
    // message counts.
    EXPECT_EQ(m.dst, cp1251_head + entry("t", "B", "\xC6\x88&#233;"));
    EXPECT_NE(m.r.err.find("1 character that the destination's character set cannot hold was "
                           "written as references"),
              std::string::npos)
        << m.r.err;
    // The way back: C6 and 88 grow to two and three bytes, so the text gets longer, and the ASCII
    // letter stays as it is.
    m = merge(cp1251_head + entry("t", "A", "\xC6\x88x"), utf8_head + entry("t", "B", "old"),
              "transcode=1\n");
    EXPECT_EQ(m.r.status, 0) << m.r.err;
    EXPECT_EQ(m.dst, utf8_head + entry("t", "B", "\xD0\x96\xE2\x82\xACx"));
    // A file that tells nothing needs the charset setting.
    m = merge(entry("t", "A", "x"), entry("t", "B", "old"), "transcode=1\n");
    // Neither file has a mark or a declaration and no charset is set, so there is nothing to
    // convert from or to and the run refuses.
    EXPECT_EQ(m.r.status, 1);
    EXPECT_NE(m.r.err.find("transcode=1 needs the encodings of both files"), std::string::npos);
}

} // namespace
