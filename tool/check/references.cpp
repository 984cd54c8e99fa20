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

void text_facts::end_entity() {
    const bool whole = ref_.back() == ';';
    const std::string body = ref_.substr(1, ref_.size() - 1 - whole);
    bool sound = false;
    if (body.size() > 1 && body[0] == '#') {
        const bool hexa = body[1] == 'x';
        const size_t from = hexa ? 2 : 1;
        uint32_t v = 0;
        sound = body.size() > from && body.size() - from <= 8;
        for (size_t i = from; sound && i < body.size(); i++) {
            unsigned char d = static_cast<unsigned char>(body[i]);
            int x = digit(d)                                  ? d - '0'
                    : hexa && std::strchr("abcdef", d | 0x20) ? (d | 0x20) - 'a' + 10
                                                              : -1;
            if (x < 0) sound = false;
            v = v * (hexa ? 16 : 10) + static_cast<uint32_t>(x < 0 ? 0 : x);
        }
        sound = sound && (v == 9 || v == 10 || v == 13 || (v >= 0x20 && v <= 0xD7FF) ||
                          (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF));
    } else if (!body.empty()) {
        unsigned char f = static_cast<unsigned char>(body[0]);
        sound = letter(f) || f == '_' || f == ':' || f >= 0x80;
        for (size_t i = 1; sound && i < body.size(); i++)
            if (body[i] == '#') sound = false;
    }
    if (whole && sound) {
        if (body == "lt") {
            mk_ = "<";
        } else if (body == "gt" && !mk_.empty()) {
            end_markup_token();
        } else if (!mk_.empty() && mk_.size() < 256) {
            mk_ += ref_;
        }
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

