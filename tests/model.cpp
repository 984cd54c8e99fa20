// The model: each step as the tool's design states it, on whole strings.
#include "model.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

const std::string text1 = "<TEXT>", text2 = "<Tag>", text3 = "</Tag>";
const size_t window = 8192;

std::string hex(size_t v, int width = 1) {
    char b[32];
    snprintf(b, sizeof b, "%0*zX", width, v);
    return b;
}

std::string hex8(size_t v) {
    return hex(v, 8);
}

// Position just behind the first m at or after off, or npos.
size_t behind(const std::string &f, size_t off, const std::string &m) {
    size_t p = off > f.size() ? std::string::npos : f.find(m, off);
    return p == std::string::npos ? p : p + m.size();
}

// What the copy of one text into its region logs: a line per flush of the
// full output buffer, and the break when the source text runs out. The
// prefix is written apart and does not count here.
// The bytes the copy writes for each byte of text, in order: 1 for a byte
// kept, 6 for a byte's reference; with UTF-8, the reference of a character
// for its last byte and 0 for the bytes before (without uuencode, the
// character's own bytes, which are checked as they are copied).
std::vector<size_t> unit_lengths(const std::string &text, const model_settings &st) {
    std::vector<size_t> out(text.size(), 1);
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(st.uu || st.utf8) || c < 0x80) continue;
        if (!st.utf8) {
            out[i] = 6;
            continue;
        }
        size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        uint32_t cp = c & (0x7F >> n);
        for (size_t k = 1; k < n; k++) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        for (size_t k = 0; k + 1 < n; k++) out[i + k] = 0;
        out[i + n - 1] = st.uu ? 3 + std::to_string(cp).size() : n;
        i += n - 1;
    }
    return out;
}

void copy_lines(const std::string &text, const model_settings &st, std::vector<std::string> &log) {
    std::vector<size_t> units = unit_lengths(text, st);
    size_t d2 = 0, al1 = text.size(), cl1 = 0, bl1 = 0, cl2 = 0, taken = 0;
    for (size_t u : units) d2 += u;
    // The output is written from 9 bytes short of its end, or as many as
    // the longest form of a UTF-8 character ("&#1114111;") takes. A text
    // read as UTF-8 goes a character at a time, as a text written as
    // references does.
    const bool by_unit = st.uu || st.utf8;
    const size_t flush_at = window - (st.utf8 ? 10 : 9);
    while (d2 != 0) {
        if (al1 == 0 && cl1 == bl1) {
            log.push_back("break at [1]d2=" + std::to_string(d2) + "\n");
            break;
        }
        if (cl1 == bl1) {
            bl1 = std::min(al1, window);
            cl1 = 0;
            al1 = al1 >= window ? al1 - window : 0;
        }
        size_t n = by_unit ? 1 : std::min(bl1 - cl1, window - cl2);
        if (by_unit)
            cl2 += units[taken];
        else
            cl2 += n;
        cl1 += n;
        taken += n;
        if (cl2 >= flush_at) {
            log.push_back("write bytes: " + std::to_string(cl2) + "(0x" + hex(cl2) + ")\n");
            d2 -= cl2;
            cl2 = 0;
        }
    }
}

// A file with entries none of which has a region names the wrong markers:
// logged, and the run ends with status 1 before the pass. file is the name
// the tool is given.
bool markers_nowhere(const std::vector<model_entry> &dir, const char *file,
                     const std::string &start, const std::string &end, model_outcome &r) {
    for (const model_entry &e : dir)
        if (e.has_region) return false;
    if (dir.empty()) return false;
    r.log.push_back("None of the " + std::to_string(dir.size()) + " entries of " + file +
                    " holds " + start + " and " + end + "; nothing changed\n");
    r.status = 1;
    return true;
}

} // namespace

std::string model_settings_file(const model_settings &st) {
    std::string s = "in_lang=" + st.in_start + "," + st.in_end + "\nout_lang=" + st.out_start +
                    "," + st.out_end + "\ninsert_tab=" + (st.tab ? "1" : "0") +
                    "\nuuencode=" + (st.uu ? "1" : "0") + "\n" + (st.utf8 ? "charset=utf-8\n" : "");
    if (!st.ref_start.empty())
        s += "ref_lang=" + st.ref_start + "," + st.ref_end +
             "\nstale=" + (st.keep ? "keep" : "copy") + "\n";
    return s;
}

std::vector<model_entry> model_directory(const std::string &f, const std::string &start,
                                         const std::string &end, std::vector<std::string> &log,
                                         const std::string &ref_start, const std::string &ref_end) {
    std::vector<model_entry> dir;
    size_t off = 0;
    for (;;) {
        size_t a = behind(f, off, text1);
        if (a == std::string::npos) break;
        off = behind(f, a, text2);
        if (off == std::string::npos) break;
        std::string look = f.substr(off, window - 1);
        look = look.substr(0, look.find('\0'));
        size_t close = look.find(text3);
        if (close == std::string::npos) {
            log.push_back("Error: </Tag> not found at " + hex8(off) + "\n");
            continue;
        }
        model_entry e;
        e.name = look.substr(0, close);
        e.tag_off = off;
        for (const model_entry &d : dir)
            if (d.name == e.name) log.push_back("Warning: Tag '" + e.name + "' already exists\n");
        size_t bound = f.find(text1, off);
        if (bound == std::string::npos) bound = f.size();
        if (!ref_start.empty()) {
            size_t rs = behind(f, off, ref_start);
            size_t rt =
                rs != std::string::npos && rs <= bound ? behind(f, rs, ref_end) : std::string::npos;
            e.has_ref = rt != std::string::npos && rt <= bound;
            if (e.has_ref) e.ref = f.substr(rs, rt - ref_end.size() - rs);
        }
        size_t s = behind(f, off, start);
        bool has_start = s != std::string::npos && s <= bound;
        size_t t = has_start ? behind(f, s, end) : std::string::npos;
        if (has_start) e.text_off = s;
        if (t == std::string::npos || t > bound) {
            log.push_back("get_dir: " + (has_start ? end : start) + " not found\n");
            log.push_back("get_dir: in tag '" + e.name + "' at " + hex8(e.tag_off) + "\n");
            dir.push_back(e);
            off = bound;
            continue;
        }
        e.has_region = true;
        e.text_len = t - s - end.size();
        for (size_t i = s; i < s + e.text_len; i++) e.high += static_cast<unsigned char>(f[i]) >> 7;
        dir.push_back(e);
        off = t;
    }
    return dir;
}

void model_listing(const std::vector<model_entry> &dir, std::vector<std::string> &log) {
    for (const model_entry &e : dir)
        log.push_back(hex8(e.tag_off) + " " + hex8(e.text_off) + " " + hex8(e.text_len) + " " +
                      e.name + "\n");
    log.push_back("Total: " + std::to_string(dir.size()) + "\n");
}

std::string model_text(const std::string &text, bool tab, bool uu, bool utf8) {
    std::string out = tab ? "[TAB]" : "";
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (uu && c >= 0x80 && utf8) {
            size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            uint32_t cp = c & (0x7F >> n);
            for (size_t k = 1; k < n; k++)
                cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            out += "&#" + std::to_string(cp) + ";";
            i += n - 1;
        } else if (uu && c >= 0x80) {
            char b[8];
            snprintf(b, sizeof b, "&#%03d;", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

size_t model_bad_utf8(const std::string &text) {
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            i++;
            continue;
        }
        // The second byte's range by the lead, as the standard's table has it.
        size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) n = 2;
        else if (c == 0xE0) n = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) n = 3;
        else if (c == 0xED) n = 3, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) n = 3;
        else if (c == 0xF0) n = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) n = 4;
        else if (c == 0xF4) n = 4, hi = 0x8F;
        else return i;
        if (i + n > text.size()) return i;
        if (byte(i + 1) < lo || byte(i + 1) > hi) return i;
        for (size_t k = 2; k < n; k++)
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return i;
        i += n;
    }
    return std::string::npos;
}

model_outcome model_merge(const std::string &src, const std::string &dst, const model_settings &st,
                          const char *src_name, const char *dst_name) {
    model_outcome r;
    // A file of two-byte units (a UTF-16 mark, or "<?" in two-byte units)
    // stops the run before its scans.
    for (const std::string *f : {&src, &dst}) {
        const std::string &b = *f;
        if (b.compare(0, 2, "\xFF\xFE") == 0 || b.compare(0, 2, "\xFE\xFF") == 0 ||
            b.compare(0, 4, std::string("<\0?\0", 4)) == 0 ||
            b.compare(0, 4, std::string("\0<\0?", 4)) == 0) {
            r.status = 1;
            r.dst = dst;
            return r;
        }
    }
    r.log.push_back("source:\n");
    std::vector<model_entry> sdir =
        model_directory(src, st.in_start, st.in_end, r.log, st.ref_start, st.ref_end);
    model_listing(sdir, r.log);
    r.log.push_back("destination:\n");
    std::vector<model_entry> ddir =
        model_directory(dst, st.out_start, st.out_end, r.log, st.ref_start, st.ref_end);
    model_listing(ddir, r.log);
    bool nowhere = markers_nowhere(sdir, src_name, st.in_start, st.in_end, r);
    nowhere |= markers_nowhere(ddir, dst_name, st.out_start, st.out_end, r);
    if (nowhere) {
        r.dst = dst;
        return r;
    }

    std::map<std::string, size_t> first;
    for (size_t i = 0; i < sdir.size(); i++)
        if (sdir[i].has_region) first.emplace(sdir[i].name, i);

    // The stale entries, in file order, before the rewrite; with keep, such
    // an entry keeps its text and its source entry counts as used.
    std::vector<bool> kept(ddir.size());
    for (size_t i = 0; i < ddir.size() && !st.ref_start.empty(); i++) {
        const model_entry &d = ddir[i];
        auto m = first.find(d.name);
        if (!d.has_region || m == first.end()) continue;
        model_entry &s = sdir[m->second];
        std::string why;
        if (d.has_ref && s.has_ref && d.ref != s.ref)
            why = "its reference text differs";
        else if (d.has_ref != s.has_ref)
            why = std::string("it has a reference text in ") + (s.has_ref ? src_name : dst_name) +
                  " only";
        if (why.empty()) continue;
        r.log.push_back("Stale: tag '" + d.name + "' at " + hex8(s.tag_off) + " in " + src_name +
                        ", " + hex8(d.tag_off) + " in " + dst_name + ": " + why + "\n");
        if (st.keep) kept[i] = s.used = true;
    }

    // A text to be written that is no UTF-8 stops the run first, whether
    // it is written as references or as it is.
    for (size_t i = 0; i < ddir.size(); i++) {
        const model_entry &d = ddir[i];
        auto m = d.has_region && !kept[i] && st.utf8 ? first.find(d.name) : first.end();
        if (m == first.end()) continue;
        const model_entry &s = sdir[m->second];
        size_t bad = model_bad_utf8(src.substr(s.text_off, s.text_len));
        if (bad == std::string::npos) continue;
        r.log.push_back("the text of tag '" + s.name + "' in " + src_name + " is not valid utf-8 at " +
                        hex8(s.text_off + bad) + "; nothing changed\n");
        r.status = 1;
        r.dst = dst;
        return r;
    }

    std::vector<std::string> texts(ddir.size());
    std::vector<bool> replaced(ddir.size());
    for (size_t i = ddir.size(); i-- > 0;) {
        const model_entry &d = ddir[i];
        if (!d.has_region || kept[i]) continue;
        auto m = first.find(d.name);
        if (m == first.end()) {
            r.log.push_back("Tag '" + d.name + "' not found in the source\n");
            continue;
        }
        model_entry &s = sdir[m->second];
        std::string text = src.substr(s.text_off, s.text_len);
        r.log.push_back("<Tag>" + d.name + "\n");
        copy_lines(text, st, r.log);
        texts[i] = model_text(text, st.tab, st.uu, st.utf8);
        replaced[i] = true;
        s.used = true;
    }
    for (const model_entry &s : sdir)
        if (s.has_region && !s.used)
            r.log.push_back("Warning: Tag '" + s.name + "' absents at destination\n");

    size_t at = 0;
    for (size_t i = 0; i < ddir.size(); i++) {
        if (!replaced[i]) continue;
        r.dst += dst.substr(at, ddir[i].text_off - at) + texts[i];
        at = ddir[i].text_off + ddir[i].text_len;
    }
    r.dst += dst.substr(at);
    return r;
}
