// The references and the escaped markup of a text, read a byte at a time
// for its facts: whether each '&' starts a well-formed reference, and the
// tags that "&lt;" ... "&gt;" spell, with whether they are balanced.
#include "check/text_facts.h"

#include "check/text_bytes.h"

#include <cstdint>
#include <cstring>

void text_facts::entity_byte(unsigned char c) {
    if (in_ref_) {
        if (c == ';') {
            ref_ += ';';
            in_ref_ = false;
            end_entity();
            return;
        }
        const bool part = letter(c) || digit(c) || c == '#' || c == '.' || c == '_' || c == ':' ||
                          c == '-' || c >= 0x80;
        if (part && ref_.size() < 40) {
            ref_ += static_cast<char>(c);
            return;
        }
        in_ref_ = false;
        end_entity(); // a reference cut short
    }
    if (c == '&') {
        in_ref_ = true;
        ref_ = "&";
        ref_at_ = here_;
        return;
    }
    if (c == '<' && entity_fault.empty()) entity_fault = "a raw '<' at " + where(here_);
    if (!mk_.empty()) {
        if (mk_.size() < 256)
            mk_ += static_cast<char>(c);
        else
            mk_.clear(); // too long for a tag
    }
}

namespace {
// The value of a digit of a character reference, hexa: hexadecimal, or -1
// when d is none.
int digit_value(unsigned char d, bool hexa) {
    if (digit(d)) return d - '0';
    if (hexa && std::strchr("abcdef", d | 0x20)) return (d | 0x20) - 'a' + 10;
    return -1;
}

// Whether body, the bytes of a reference between its '&' and its ';',
// names a character XML allows: "#" and up to eight decimal digits, or
// "#x" and up to eight hexadecimal ones.
bool sound_char_ref(const std::string &body) {
    const bool hexa = body[1] == 'x';
    const size_t from = hexa ? 2 : 1;
    if (body.size() <= from || body.size() - from > 8) return false;
    uint32_t v = 0;
    for (size_t i = from; i < body.size(); i++) {
        const int x = digit_value(static_cast<unsigned char>(body[i]), hexa);
        if (x < 0) return false;
        v = v * (hexa ? 16 : 10) + static_cast<uint32_t>(x);
    }
    return v == 9 || v == 10 || v == 13 || (v >= 0x20 && v <= 0xD7FF) ||
           (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
}

// Whether body, the bytes of a reference between its '&' and its ';', is
// a character reference XML allows or a name.
bool sound_reference(const std::string &body) {
    if (body.size() > 1 && body[0] == '#') return sound_char_ref(body);
    if (body.empty()) return false;
    const unsigned char f = static_cast<unsigned char>(body[0]);
    if (!(letter(f) || f == '_' || f == ':' || f >= 0x80)) return false;
    return body.find('#', 1) == std::string::npos;
}
} // namespace

void text_facts::end_entity() {
    const bool whole = ref_.back() == ';';
    const std::string body = ref_.substr(1, ref_.size() - 1 - whole);
    const bool sound = sound_reference(body);
    if (whole && sound) {
        markup_reference(body);
        return;
    }
    if (!entity_fault.empty()) return;
    if (ref_ == "&" || ref_ == "&;")
        entity_fault = "a bare '&' at " + where(ref_at_);
    else if (!whole && sound)
        entity_fault = "'" + ref_ + "' at " + where(ref_at_) + " lacks its ';'";
    else
        entity_fault = "'" + ref_ + "' at " + where(ref_at_) + " is no reference";
}

void text_facts::markup_reference(const std::string &body) {
    if (body == "lt") {
        mk_ = "<";
    } else if (body == "gt" && !mk_.empty()) {
        end_markup_token();
    } else if (!mk_.empty() && mk_.size() < 256) {
        mk_ += ref_;
    }
}

void text_facts::end_markup_token() {
    // mk_ is "<" and the bytes up to the "&gt;".
    const std::string body = mk_.substr(1);
    mk_.clear();
    size_t i = 0;
    tag t;
    t.close = !body.empty() && body[0] == '/';
    i = t.close;
    while (i < body.size() &&
           (letter(body[i]) || (i > t.close && (digit(body[i]) || std::strchr(":_.-", body[i])))))
        t.name += body[i++];
    if (t.name.empty()) return;
    if (i < body.size() && !space(body[i]) && body[i] != '/') return;
    const bool empty = !t.close && !body.empty() && body.back() == '/';
    static const char *const void_tags[] = {"br", "hr", "img", "input", "wbr", nullptr};
    bool lone = empty;
    for (int k = 0; void_tags[k] && !lone; k++) lone = t.name == void_tags[k];
    if (tags.size() < facts_cap)
        tags.push_back(t);
    else
        cut = true;
    if (lone || !markup_fault.empty()) return;
    if (!t.close) {
        if (open_tags_.size() < facts_cap)
            open_tags_.push_back(t.name);
        else
            cut = true;
        return;
    }
    if (open_tags_.empty()) {
        markup_fault = "&lt;/" + t.name + "&gt; closes no tag";
    } else if (open_tags_.back() != t.name) {
        markup_fault = "&lt;/" + t.name + "&gt; closes &lt;" + open_tags_.back() + "&gt;";
    } else {
        open_tags_.pop_back();
    }
}

