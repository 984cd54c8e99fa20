// Fuzz check of the checks on copied texts: the facts of a text are the
// same whatever pieces it is read in, they stay within their bounds, and
// the references' check agrees with a model of what a well-formed text is;
// and the summaries that the scans keep, taken from the text whole or from
// its facts, settle a check only as the facts do.
//
// Input: a byte that seeds how the texts are cut into pieces, then the
// copied text, a NUL byte and the text it is compared with (the reference
// empty when there is no NUL).
#include "check/checks.h"
#include "fuzz.h"

#include <cstring>
#include <string>

namespace {

bool name_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}
bool name_part(unsigned char c) {
    return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}
bool xml_char(unsigned long v) {
    return v == 9 || v == 10 || v == 13 || (v >= 0x20 && v <= 0xD7FF) ||
           (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
}

// Whether every '&' of t starts a reference and no raw '<' stands in it,
// read the plain way.
bool well_formed(const std::string &t) {
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == '<') return false;
        if (t[i] != '&') continue;
        size_t semi = t.find(';', i);
        if (semi == std::string::npos || semi - i > 40) return false;
        std::string body = t.substr(i + 1, semi - i - 1);
        if (body.empty()) return false;
        if (body[0] == '#') {
            const bool hexa = body.size() > 1 && body[1] == 'x';
            std::string digits = body.substr(hexa ? 2 : 1);
            if (digits.empty() || digits.size() > 8) return false;
            for (char c : digits)
                if (!(hexa ? std::strchr("0123456789abcdefABCDEF", c)
                           : std::strchr("0123456789", c)) ||
                    !c)
                    return false;
            if (!xml_char(std::stoul(digits, nullptr, hexa ? 16 : 10))) return false;
        } else {
            if (!name_start(static_cast<unsigned char>(body[0]))) return false;
            for (char c : body)
                if (!name_part(static_cast<unsigned char>(c))) return false;
        }
        i = semi;
    }
    return true;
}

text_facts facts_of(const std::string &t, size_t piece) {
    text_facts f((1u << check_kinds) - 1, 0);
    for (size_t at = 0; at < t.size(); at += piece)
        f.feed(t.data() + at, std::min(piece, t.size() - at));
    f.end();
    return f;
}

bool same_sum(const fact_sum &a, const fact_sum &b) {
    return a.shape == b.shape && a.crc == b.crc && a.len == b.len && a.lead == b.lead &&
           a.trail == b.trail && a.lead_len == b.lead_len && a.trail_len == b.trail_len &&
           a.flags == b.flags && a.ends == b.ends;
}

// Whether the summaries of the two texts, taken as the scans take them,
// settle every check only with what the facts find.
void expect_summaries(const std::string &copied, const std::string &reference,
                      const text_facts &c, const text_facts &r) {
    const unsigned all = (1u << check_kinds) - 1;
    for (bool ref : {false, true}) {
        fact_sum cs = sum_text(all, true, copied.data(), copied.size()),
                 rs = sum_text(all, true, reference.data(), reference.size());
        const fact_sum cf = sum_facts(c, true), rf = sum_facts(r, true);
        FUZZ_REQUIRE(same_sum(cs, cf) && same_sum(rs, rf),
                     "the summary of a text differs from that of its facts");
        if (ref) rs.flags |= sum_reference;
        bool pass = true;
        for (int k = 0; k < check_kinds; k++) pass = pass && sums_verdict(k, cs, rs) == sum_passes;
        FUZZ_REQUIRE(sums_pass(all, cs, rs) == pass, "sums_pass differs from the verdicts");
        for (int k = 0; k <= check_kinds; k++) {
            const unsigned set = k < check_kinds ? 1u << k : all;
            FUZZ_REQUIRE(!cores_pass(set, cs, rs) || sums_pass(set, cs, rs),
                         "the cores pass a pair that the summaries do not");
        }
        for (int k = 0; k < check_kinds; k++) {
            char words[sum_words_max];
            const int n = sums_settle(k, cs, rs, words);
            if (n < 0) continue;
            const std::string got(words, static_cast<size_t>(n));
            const std::string want = compare_facts(k, c, r, ref);
            FUZZ_REQUIRE(got == want, std::string("the summaries settle check ") + check_words[k] +
                                          " as '" + got + "' where the facts find '" + want + "'");
        }
    }
}

} // namespace

void check_checks(const uint8_t *data, size_t size) {
    if (size == 0) return;
    const size_t piece = 1 + data[0] % 17;
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t nul = rest.find('\0');
    const std::string copied = rest.substr(0, nul);
    const std::string reference = nul == std::string::npos ? "" : rest.substr(nul + 1);
    const text_facts c = facts_of(copied, piece), r = facts_of(reference, piece);
    const text_facts cw = facts_of(copied, copied.size() + 1),
                     rw = facts_of(reference, reference.size() + 1);
    for (int k = 0; k < check_kinds; k++)
        for (bool ref : {false, true})
            FUZZ_REQUIRE(compare_facts(k, c, r, ref) == compare_facts(k, cw, rw, ref),
                         std::string("check ") + check_words[k] + " differs by the pieces: '" +
                             compare_facts(k, c, r, ref) + "' and '" +
                             compare_facts(k, cw, rw, ref) + "'");
    FUZZ_REQUIRE(c.directives.size() <= facts_cap && c.braces.size() <= facts_cap &&
                     c.tags.size() <= facts_cap && c.lead.size() <= facts_cap &&
                     c.trail.size() <= facts_cap,
                 "the facts passed their bounds");
    FUZZ_REQUIRE(c.length == static_cast<int64_t>(copied.size()), "the length differs");
    FUZZ_REQUIRE(c.entity_fault.empty() == well_formed(copied),
                 "the references' check says '" + c.entity_fault + "' of a text the model finds " +
                     (well_formed(copied) ? "well-formed" : "ill-formed"));
    FUZZ_REQUIRE(compare_facts(check_untranslated, c, c, true) ==
                     (copied.empty() ? "" : "the text is its reference text"),
                 "a text is not its own reference");
    expect_summaries(copied, reference, c, r);
}
