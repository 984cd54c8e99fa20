// The merge targets' cases: decoding them from a fuzz input, and holding a
// run to the model.
#include "merge_case.h"

#include "check/text_facts.h"
#include "fuzz.h"

#include <cstring>

namespace {

// A marker as a settings value can hold it: no ',' and no line end, no
// whitespace around it, short enough for the settings line.
std::string marker(std::string m, const char *fallback) {
    std::string out;
    for (char c : m)
        if (c != ',' && c != '\n' && c != '\r' && c != '\0') out += c;
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!out.empty() && space(out.back())) out.pop_back();
    size_t lead = 0;
    while (lead < out.size() && space(out[lead])) lead++;
    // The cut to 100 bytes can leave whitespace at the new end, as with 99 letters, a space and
    // another letter, so the end is trimmed a second time.
    out = out.substr(lead, 100);
    while (!out.empty() && space(out.back())) out.pop_back();
    return out.empty() ? fallback : out;
}

} // namespace

// Every input decodes to some case: without a line end the whole input is the settings line and
// all three files are empty.
merge_case decode_case(const uint8_t *data, size_t size) {
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t eol = in.find('\n');
    std::string head = in.substr(0, eol);
    std::string files = eol == std::string::npos ? "" : in.substr(eol + 1);
    std::vector<std::string> f;
    for (size_t at = 0;;) {
        size_t bar = head.find('|', at);
        f.push_back(head.substr(at, bar == std::string::npos ? bar : bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
    }
    // Padding to eight fields lets the code below index f[4] to f[7] however short the line is;
    // fields past the eighth are dropped.
    f.resize(8);
    merge_case c;
    c.st.in_start = marker(f[0], "<De>");
    c.st.in_end = marker(f[1], "</De>");
    c.st.out_start = marker(f[2], "<De>");
    c.st.out_end = marker(f[3], "</De>");
    // One bit per letter of check_letters, so a repeated letter counts once. The letters must
    // stand in the order of check_words, with 'A' at bit check_kinds.
    unsigned checks = 0;
    for (size_t i = 0; i < f[4].size(); i++) {
        char s = f[4][i];
        c.st.tab |= s == 't';
        c.st.uu |= s == 'u';
        c.st.utf8 |= s == '8';
        c.st.transcode |= s == 'x';
        static const char *const pages[] = {"windows-1251", "windows-1252", "cp866", "koi8-r",
                                            "iso-8859-1",   "iso-8859-5"};
        if (s >= '1' && s <= '6') c.st.page = pages[s - '1'];
        c.journal_off |= s == 'j';
        c.st.keep |= s == 'k';
        // The checks: a letter for each, 'A' for all (each named once),
        // 'K' to keep a text that fails one.
        static const char check_letters[] = "PBMEWUA";
        // strchr also finds the terminating NUL, so without the test of s a zero byte would set a
        // bit of its own.
        if (const char *l = s ? std::strchr(check_letters, s) : nullptr)
            checks |= 1u << (l - check_letters);
        c.st.check_keep |= s == 'K';
        if (s == 'r' || s == 'w') {
            // The digits are consumed here, or '1' to '6' would also pick a code page. The bound
            // keeps n below 1000000: "r1234561" gives 123456, and the last '1' is then read as a
            // switch.
            int n = 0;
            while (i + 1 < f[4].size() && f[4][i + 1] >= '0' && f[4][i + 1] <= '9' && n < 100000)
                n = n * 10 + (f[4][++i] - '0');
            (s == 'r' ? c.fail_read : c.fail_write) = n;
        }
    }
    for (int k = 0; k <= check_kinds; k++)
        if (checks & (1u << k))
            c.st.check += std::string(c.st.check.empty() ? "" : ",") +
                          (k < check_kinds ? check_words[k] : "all");
    c.extra = f[5];
    c.st.ref_start = marker(f[6], "");
    c.st.ref_end = marker(f[7], "");
    if (c.st.ref_start.empty() || c.st.ref_end.empty()) c.st.ref_start = c.st.ref_end = "";
    std::string *parts[] = {&c.src, &c.dst, &c.more};
    for (std::string *part : parts) {
        // The separator includes the line end before "%%%", so "a\n%%%\nb" gives "a" and "b". The
        // last part takes all that remains, further separators included.
        size_t cut = part == &c.more ? std::string::npos : files.find("\n%%%\n");
        *part = files.substr(0, cut);
        files = cut == std::string::npos ? "" : files.substr(cut + 5);
    }
    return c;
}

std::string first_difference(const std::string &want, const std::string &got) {
    // When one string is a prefix of the other, the position reported is the shorter length.
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) i++;
    return "lengths " + std::to_string(want.size()) + " and " + std::to_string(got.size()) +
           ", first difference at byte " + std::to_string(i);
}

void expect_model(const merge_run &run, const model_outcome &want) {
    FUZZ_REQUIRE(run.status == want.status, "exit status " + std::to_string(run.status));
    FUZZ_REQUIRE(run.dst == want.dst, "destination: " + first_difference(want.dst, run.dst));
    for (size_t i = 0; i < want.log.size() || i < run.log.size(); i++) {
        std::string w = i < want.log.size() ? want.log[i] : "(nothing)\n";
        std::string g = i < run.log.size() ? run.log[i] : "(nothing)\n";
        FUZZ_REQUIRE(w == g, "log message " + std::to_string(i) + ": expected " + w + "got " + g);
        // fuzz_fail may return, and one missing message would shift all later ones, so only the
        // first mismatch is reported.
        if (w != g) break;
    }
}
