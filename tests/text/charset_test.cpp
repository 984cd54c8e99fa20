// Character sets: the references of characters, the encodings the files
// tell, invalid texts and conversion, through the built tool and the
// detection called directly.
#include "charset_cases.h"
#include "testutil.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string entry(const std::string &tag, const std::string &lang, const std::string &text) {
    return "<TEXT><Tag>" + tag + "</Tag><" + lang + ">" + text + "</" + lang + "></TEXT>\n";
}

// A merge of the one text into a destination whose text is "old", with
// the settings given beside the markers; the destination's bytes after.
struct merged {
    run_result r;
    std::string dst, dir;
};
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
    EXPECT_EQ(m.dst, entry("t", "B", "&#195;&#169;"));
}

TEST(Charset, ATextThatIsNoUtf8StopsTheRunBeforeAnythingChanges) {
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
    // Written as references or as they are, such bytes would leave a file
    // that XML readers refuse.
    for (const auto &c : cases)
        for (const char *uu : {"0", "1"}) {
            const std::string dst = entry("t", "B", "old");
            merged m = merge(entry("t", "A", c.text), dst,
                             std::string("charset=utf-8\nuuencode=") + uu + "\n");
            EXPECT_EQ(m.r.status, 1) << c.what << " uuencode=" << uu;
            EXPECT_EQ(m.dst, dst) << c.what << " uuencode=" << uu;
            // The text starts 21 bytes into the source.
            char at[16];
            snprintf(at, sizeof at, "%08X", 21 + c.at);
            EXPECT_NE(
                m.r.err.find(std::string("the text of tag 't' in src.xml is not valid utf-8 at ") +
                             at + "; nothing changed"),
                std::string::npos)
                << c.what << " uuencode=" << uu << "\n"
                << m.r.err;
        }
    // A byte that a code page leaves undefined is no character of it either.
    const std::string dst = entry("t", "B", "old");
    merged m = merge(entry("t", "A", "a\x98z"), dst, "charset=windows-1251\n");
    EXPECT_EQ(m.r.status, 1);
    EXPECT_EQ(m.dst, dst);
    EXPECT_NE(m.r.err.find("is not valid windows-1251 at 00000016"), std::string::npos) << m.r.err;
    // Without a charset the bytes are no concern of the tool's.
    m = merge(entry("t", "A", "ab\x80z"), dst, "");
    EXPECT_EQ(m.r.status, 0);
    EXPECT_EQ(m.dst, entry("t", "B", "ab\x80z"));
}

TEST(Charset, ANameTheToolDoesNotKnowIsRefused) {
    const std::string dst = entry("t", "B", "old");
    merged m = merge(entry("t", "A", "new"), dst, "charset=ebcdic\nuuencode=1\n");
    EXPECT_EQ(m.r.status, 1);
    EXPECT_EQ(m.dst, dst);
    EXPECT_NE(m.r.err.find("charset=ebcdic is not a character set the tool knows"),
              std::string::npos)
        << m.r.err;
}

TEST(Charset, AFileTellsItsEncodingByItsMarkOrItsDeclaration) {
    struct {
        std::string head;
        const char *name; // "" when nothing is told
        bool utf16;
        bool by_default; // UTF-8 for want of a mark and a declared encoding
    } cases[] = {
        {"<TEXTS>", "utf-8", false, true},
        {"", "utf-8", false, true},
        {"\xEF\xBB\xBF<TEXTS>", "utf-8", false, false},
        {"<?xml version=\"1.0\"?>", "utf-8", false, true},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>", "utf-8", false, false},
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>", "windows-1251", false, false},
        {"<?xml version='1.0' encoding='CP1251'?>", "windows-1251", false, false},
        // No declaration: XML's is lower case.
        {"<?XML VERSION=\"1.0\" ENCODING=\"Windows-1252\"?>", "utf-8", false, true},
        {"<?xml version=\"1.0\" ENCODING=\"KOI8-R\"?>", "koi8-r", false, false},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>", "utf-8", false, false},
        {"<?xml version=\"1.0\" encoding=\"shift_jis\"?>", "", false, false},
        {"<?xml version=\"1.0\" encoding=utf-8?>", "", false, false},
        {std::string("\xFF\xFE<\0?\0", 6), "", true, false},
        {std::string("\xFE\xFF\0<\0?", 6), "", true, false},
        {std::string("<\0?\0x\0m\0l\0", 10), "", true, false},
    };
    for (const auto &c : cases) {
        file_encoding e = detect_encoding(c.head.data(), c.head.size());
        EXPECT_EQ(e.set ? e.set->name : "", std::string(c.name)) << c.head;
        EXPECT_EQ(e.utf16, c.utf16) << c.head;
        EXPECT_EQ(e.by_default, c.by_default) << c.head;
    }
    EXPECT_EQ(detect_encoding("<?xml encoding=\"shift_jis\"?>", 27).name, "shift_jis");
}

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
    EXPECT_EQ(m.dst, cp1251_head + entry("t", "B", "\xC6\x88&#233;"));
    EXPECT_NE(m.r.err.find("1 character that the destination's character set cannot hold was "
                           "written as references"),
              std::string::npos)
        << m.r.err;
    m = merge(cp1251_head + entry("t", "A", "\xC6\x88x"), utf8_head + entry("t", "B", "old"),
              "transcode=1\n");
    EXPECT_EQ(m.r.status, 0) << m.r.err;
    EXPECT_EQ(m.dst, utf8_head + entry("t", "B", "\xD0\x96\xE2\x82\xACx"));
    // A file that declares a set the tool does not know needs the charset
    // setting.
    m = merge("<?xml version=\"1.0\" encoding=\"shift_jis\"?>\n" + entry("t", "A", "x"),
              entry("t", "B", "old"), "transcode=1\n");
    EXPECT_EQ(m.r.status, 1);
    EXPECT_NE(m.r.err.find("transcode=1 needs the encodings of both files: src.xml"),
              std::string::npos)
        << m.r.err;
}

// What an XML reader takes from a file: its encoding from its byte-order
// mark, else from its declaration, else UTF-8; then the characters of the
// text between "<B>" and "</B>", character references resolved, as code
// points. A byte that is no character of the encoding gives 0xFFFD. The
// code pages hold only the characters that the cases below use.
struct page_char {
    const char *set;
    unsigned char byte;
    uint32_t cp;
};
const page_char page_chars[] = {
    {"windows-1251", 0xC6, 0x416}, {"windows-1251", 0xE6, 0x436}, {"windows-1251", 0x88, 0x20AC},
    {"cp866", 0x86, 0x416},        {"cp866", 0xA6, 0x436},        {"koi8-r", 0xF6, 0x416},
    {"koi8-r", 0xD6, 0x436},       {"iso-8859-5", 0xB6, 0x416},   {"iso-8859-5", 0xD6, 0x436},
    {"windows-1252", 0xE9, 0xE9},  {"windows-1252", 0xFC, 0xFC},  {"windows-1252", 0x80, 0x20AC},
    {"iso-8859-1", 0xE9, 0xE9},    {"iso-8859-1", 0xFC, 0xFC},
};

std::string xml_encoding(const std::string &file) {
    if (file.compare(0, 3, "\xEF\xBB\xBF") == 0) return "utf-8";
    if (file.compare(0, 5, "<?xml") != 0) return "utf-8";
    std::string decl = file.substr(0, file.find("?>"));
    size_t k = decl.find("encoding=\"");
    if (k == std::string::npos) return "utf-8";
    k += 10;
    return decl.substr(k, decl.find('"', k) - k);
}

std::vector<uint32_t> xml_read(const std::string &file) {
    const std::string set = xml_encoding(file);
    size_t at = file.find("<B>") + 3, end = file.find("</B>");
    std::vector<uint32_t> out;
    while (at < end) {
        unsigned char c = static_cast<unsigned char>(file[at]);
        if (c == '&' && file[at + 1] == '#') {
            size_t semi = file.find(';', at);
            out.push_back(static_cast<uint32_t>(std::stoul(file.substr(at + 2, semi - at - 2))));
            at = semi + 1;
        } else if (c < 0x80) {
            out.push_back(c);
            at++;
        } else if (set == "utf-8") {
            int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
            uint32_t cp = n == 1 ? 0xFFFD : c & (0x7F >> n);
            for (int i = 1; i < n; i++) {
                unsigned char b = static_cast<unsigned char>(file[at + i]);
                if ((b & 0xC0) != 0x80) cp = 0xFFFD;
                cp = cp == 0xFFFD ? cp : cp << 6 | (b & 0x3F);
            }
            out.push_back(cp);
            at += n;
        } else {
            uint32_t cp = 0xFFFD;
            for (const page_char &p : page_chars)
                if (set == p.set && p.byte == c) cp = p.cp;
            out.push_back(cp);
            at++;
        }
    }
    return out;
}

// The code points cps in the set named set (UTF-8 or a code page of
// page_chars).
std::string encoded(const std::vector<uint32_t> &cps, const std::string &set) {
    std::string out;
    for (uint32_t cp : cps) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (set != "utf-8") {
            for (const page_char &p : page_chars)
                if (set == p.set && p.cp == cp) out += static_cast<char>(p.byte);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

TEST(Charset, EachEncodingIsTakenAsAnXmlReaderTakesIt) {
    const std::vector<uint32_t> cyrillic = {'a', 0x416, 0x436}, latin = {'a', 0xE9, 0xFC},
                                any = {'a', 0x416, 0xE9, 0x20AC};
    struct file_case {
        const char *what, *head, *set; // set: the encoding an XML reader takes
        std::vector<uint32_t> text;    // characters that the set holds
    };
    const file_case cases[] = {
        {"no mark, no declaration", "", "utf-8", any},
        {"a declaration without an encoding", "<?xml version=\"1.0\"?>\n", "utf-8", any},
        {"utf-8 declared", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", "utf-8", any},
        {"a byte-order mark", "\xEF\xBB\xBF", "utf-8", any},
        {"a mark and a declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n", "utf-8", any},
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n", "windows-1251",
         cyrillic},
        {"cp866", "<?xml version=\"1.0\" encoding=\"cp866\"?>\n", "cp866", cyrillic},
        {"koi8-r", "<?xml version=\"1.0\" encoding=\"koi8-r\"?>\n", "koi8-r", cyrillic},
        {"iso-8859-5", "<?xml version=\"1.0\" encoding=\"iso-8859-5\"?>\n", "iso-8859-5",
         cyrillic},
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n", "windows-1252",
         latin},
        {"iso-8859-1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n", "iso-8859-1", latin},
    };
    const file_case &plain = cases[0];
    // Each case as the source and as the destination beside a file that
    // tells nothing, and beside itself.
    std::vector<std::pair<const file_case *, const file_case *>> pairs;
    for (const file_case &c : cases) {
        pairs.push_back({&c, &c});
        if (&c != &plain) pairs.push_back({&c, &plain}), pairs.push_back({&plain, &c});
    }
    for (const auto &p : pairs) {
        const file_case &s = *p.first, &d = *p.second;
        const bool same = std::string(s.set) == d.set;
        const std::string src = s.head + entry("t", "A", encoded(s.text, s.set));
        const std::string dst = d.head + entry("t", "B", "old");
        const std::string what = std::string(s.what) + " into " + d.what;
        const std::string warning = std::string("src.xml is ") + s.set;

        // Copied as bytes: right where the encodings agree, said where not.
        merged m = merge(src, dst, "");
        EXPECT_EQ(m.r.status, 0) << what << "\n" << m.r.err;
        EXPECT_EQ(m.r.err.find(warning) != std::string::npos, !same) << what << "\n" << m.r.err;
        if (same) {
            EXPECT_EQ(xml_read(m.dst), s.text) << what;
        } else {
            EXPECT_NE(m.r.err.find(std::string(", dst.xml is ") + d.set), std::string::npos)
                << what << "\n"
                << m.r.err;
        }

        // fail_on=encoding stops before anything changes where they differ.
        m = merge(src, dst, "fail_on=encoding\n");
        EXPECT_EQ(m.r.status, same ? 0 : 2) << what << "\n" << m.r.err;
        if (!same) {
            EXPECT_EQ(m.dst, dst) << what;
        }

        // charset=auto reads the texts in the destination's encoding.
        m = merge(src, dst, "charset=auto\nuuencode=1\n");
        if (same) {
            EXPECT_EQ(m.r.status, 0) << what << "\n" << m.r.err;
            EXPECT_EQ(xml_read(m.dst), s.text) << what;
        } else {
            EXPECT_NE(m.r.err.find(warning), std::string::npos) << what << "\n" << m.r.err;
        }

        // transcode=1 gives the reader the source's characters every time.
        m = merge(src, dst, "transcode=1\n");
        EXPECT_EQ(m.r.status, 0) << what << "\n" << m.r.err;
        EXPECT_EQ(xml_read(m.dst), s.text) << what;
        EXPECT_EQ(m.dst.compare(0, std::strlen(d.head), d.head), 0) << what;
    }
}

TEST(Charset, TheMessagesNamesAreTheSetsFoundByThoseNames) {
    // Every code page and UTF-8, each once, each name finding its own set.
    std::vector<std::string> names;
    std::string all = charset_names;
    for (size_t at = 0, end; at <= all.size(); at = end + 2) {
        end = std::min(all.find(", ", at), all.size());
        names.push_back(all.substr(at, end - at));
    }
    ASSERT_EQ(names.size(), static_cast<size_t>(codepage_count) + 1) << all;
    EXPECT_EQ(names[0], "utf-8");
    for (size_t i = 0; i < names.size(); i++) {
        const charset *set = find_charset(names[i]);
        ASSERT_NE(set, nullptr) << names[i];
        EXPECT_EQ(set->name, names[i]);
        EXPECT_EQ(set->page, i == 0 ? nullptr : &codepages[i - 1]) << names[i];
    }
}

} // namespace
