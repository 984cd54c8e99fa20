// Writing the run's JSON report: through a streaming writer into the new
// file, a piece at a time, so that a report of a million tags costs the
// memory of one piece.
#include "report/run_report.h"

#include "console/console.h"
#include "platform.h"
#include "run_files.h"

#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {
// An output stream for the writer into an open file, written in pieces.
// The first failure is kept; what follows is dropped.
class file_stream {
  public:
    typedef char Ch;
    explicit file_stream(int fd) : fd_(fd) {}
    void Put(char c) {
        if (n_ == sizeof buf_) Flush();
        buf_[n_++] = c;
    }
    void Flush() {
        if (n_ && !err_) {
            if (plat_write_at(fd_, at_, buf_, n_) != static_cast<int64_t>(n_))
                err_ = errno ? errno : EIO;
            at_ += static_cast<int64_t>(n_);
        }
        n_ = 0;
    }
    int error() const { return err_; }

  private:
    int fd_;
    int64_t at_ = 0;
    size_t n_ = 0;
    int err_ = 0;
    char buf_[64 * 1024];
};

typedef rapidjson::Writer<file_stream> json;

// A text: a string when it is valid UTF-8, else its bytes in hexadecimal.
void text(json &w, const char *s, size_t n) {
    if (valid_utf8(s, n)) {
        w.String(s, static_cast<rapidjson::SizeType>(n));
        return;
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * n);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    w.StartObject();
    w.Key("hex");
    w.String(hex.data(), static_cast<rapidjson::SizeType>(hex.size()));
    w.EndObject();
}

// The length of the longest start of the n bytes at s that cuts no UTF-8
// sequence short: n, or where a lead byte starts a sequence longer than
// what stands behind it.
size_t whole_sequences(const char *s, size_t n) {
    for (size_t back = 1; back <= 3 && back <= n; back++) {
        const unsigned char c = static_cast<unsigned char>(s[n - back]);
        if (c < 0x80) return n;
        if (c < 0xC0) continue;
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        return len > back ? n - back : n;
    }
    return n;
}

// A text of len bytes at off in spool, as text() writes one, read a
// piece at a time: once to learn whether it is valid UTF-8, once to write
// it straight into out behind the writer's separator. Returns 0, or -1
// with errno set when the spool cannot be read.
int spooled_text(json &w, file_stream &out, const text_spool &spool, int64_t off, int64_t len) {
    enum { piece = 64 * 1024 };
    char buf[piece + 4];
    bool valid = true;
    size_t carry = 0;
    for (int64_t at = 0; at < len && valid;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(piece, len - at));
        if (spool.read(off + at, buf + carry, n) != 0) return -1;
        at += static_cast<int64_t>(n);
        const size_t have = carry + n, cut = at < len ? whole_sequences(buf, have) : have;
        valid = valid_utf8(buf, cut);
        carry = have - cut;
        std::memmove(buf, buf + cut, carry);
    }
    static const char digits[] = "0123456789abcdef";
    if (!valid) {
        w.StartObject();
        w.Key("hex");
    }
    w.RawValue("", 0, rapidjson::kStringType);
    out.Put('"');
    for (int64_t at = 0; at < len;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(piece, len - at));
        if (spool.read(off + at, buf, n) != 0) return -1;
        at += static_cast<int64_t>(n);
        for (size_t i = 0; i < n; i++) {
            const unsigned char c = static_cast<unsigned char>(buf[i]);
            if (!valid) {
                out.Put(digits[c >> 4]);
                out.Put(digits[c & 15]);
            } else if (c == '"' || c == '\\') {
                out.Put('\\');
                out.Put(static_cast<char>(c));
            } else if (c < 0x20) {
                for (const char *e = "\\u00"; *e; e++) out.Put(*e);
                out.Put(digits[c >> 4]);
                out.Put(digits[c & 15]);
            } else {
                out.Put(static_cast<char>(c));
            }
        }
    }
    out.Put('"');
    if (!valid) w.EndObject();
    return 0;
}

void text(json &w, const char *s) {
    text(w, s, std::strlen(s));
}

void key_number(json &w, const char *key, int64_t v) {
    w.Key(key);
    w.Int64(v);
}

// An entry of a list: its file when the list spans both, its tag and its
// position, and the position of its source entry when from is given.
void entry(json &w, const tag_entry *e, const char *file, const tag_entry *from = nullptr) {
    w.StartObject();
    if (file) {
        w.Key("file");
        w.String(file);
    }
    w.Key("tag");
    text(w, e->name, name_len(e->name));
    key_number(w, "position", e->tag_off);
    if (from) key_number(w, "source_position", from->tag_off);
    w.EndObject();
}

void list(json &w, const char *key, const std::vector<const tag_entry *> &entries) {
    w.Key(key);
    w.StartArray();
    for (const tag_entry *e : entries) entry(w, e, nullptr);
    w.EndArray();
}

// The entries of both directories' findings: f(dir) gives a directory's list.
template <class get>
void both(json &w, const char *key, const report_facts &f, get of) {
    w.Key(key);
    w.StartArray();
    for (int i = 0; i < 2; i++) {
        const tag_dir *d = i == 0 ? f.src_dir : f.dst_dir;
        if (d) of(w, *d, i == 0 ? "source" : "destination");
    }
    w.EndArray();
}

void markers(json &w, const char *key, const char *const m[2]) {
    w.Key(key);
    w.StartArray();
    text(w, m[0]);
    text(w, m[1]);
    w.EndArray();
}

int write_report(json &w, file_stream &out, const report_facts &f) {
    const run_settings own = f.own ? *f.own : run_settings();
    w.StartObject();
    key_number(w, "format", 1);
    w.Key("version");
    w.String(RETEXTOR_VERSION);
    w.Key("source");
    text(w, f.source);
    w.Key("destination");
    text(w, f.destination);

    w.Key("settings");
    w.StartObject();
    markers(w, "in_lang", f.in_lang);
    markers(w, "out_lang", f.out_lang);
    key_number(w, "insert_tab", f.insert_tab);
    key_number(w, "uuencode", f.uuencode);
    key_number(w, "journal", own.journal);
    w.Key("backup");
    text(w, own.backup);
    key_number(w, "dry_run", own.dry_run);
    w.Key("report");
    text(w, own.report);
    w.Key("diff");
    text(w, own.diff);
    w.Key("charset");
    text(w, own.charset);
    key_number(w, "transcode", own.transcode);
    w.Key("fail_on");
    w.StartArray();
    for (const char *word : own.fail_on)
        if (word) w.String(word);
    w.EndArray();
    w.Key("ref_lang");
    w.StartArray();
    if (*own.ref_lang[0]) text(w, own.ref_lang[0]), text(w, own.ref_lang[1]);
    w.EndArray();
    w.Key("stale");
    text(w, own.stale);
    w.Key("check");
    w.StartArray();
    for (const char *word : own.check)
        if (word) text(w, word);
    w.EndArray();
    w.Key("check_action");
    text(w, own.check_action);
    key_number(w, "report_texts", own.report_texts);
    key_number(w, "log_max", own.log_max);
    key_number(w, "log_keep", own.log_keep);
    key_number(w, "progress", own.progress);
    w.Key("journal_v1");
    text(w, own.journal_v1);
    w.EndObject();

    w.Key("dry_run");
    w.Bool(own.dry_run != 0);
    key_number(w, "status", f.status);
    w.Key("outcome");
    w.String(f.outcome);
    w.Key("reason");
    if (f.reason.empty())
        w.Null();
    else
        text(w, f.reason.c_str());
    w.Key("findings");
    w.StartArray();
    for (const std::string &word : f.findings) w.String(word.c_str());
    w.EndArray();

    const run_counts &c = f.counts;
    w.Key("counts");
    w.StartObject();
    key_number(w, "replaced", c.replaced - c.up_to_date);
    key_number(w, "up_to_date", c.up_to_date);
    key_number(w, "missing_in_source", c.not_in_source);
    key_number(w, "unused_in_source", c.unused);
    key_number(w, "without_region_source", c.bare_src);
    key_number(w, "without_region_destination", c.bare_dst);
    key_number(w, "duplicates", c.duplicates);
    key_number(w, "tag_too_long", c.too_long);
    key_number(w, "unmappable", c.unmappable);
    key_number(w, "stale", c.stale);
    key_number(w, "stale_in_one_file", c.stale_alone);
    const text_checks *checks = f.checks.get();
    key_number(w, "untranslated", checks ? checks->counts[check_untranslated] : 0);
    key_number(w, "kept_by_checks", checks ? checks->kept : 0);
    w.Key("checks");
    w.StartObject();
    for (int k = 0; k < check_kinds; k++)
        key_number(w, check_words[k], checks ? checks->counts[k] : 0);
    w.EndObject();
    // Every destination text with a region by what became of it.
    const bool kept_stale = std::strcmp(own.stale, "keep") == 0;
    w.Key("texts");
    w.StartObject();
    key_number(w, "replaced", c.replaced - c.up_to_date);
    key_number(w, "up_to_date", c.up_to_date);
    key_number(w, "not_in_source", c.not_in_source);
    key_number(w, "kept_stale", kept_stale ? c.stale : 0);
    key_number(w, "kept_by_checks", checks ? checks->kept : 0);
    key_number(w, "with_findings", checks ? checks->failed : 0);
    w.EndObject();
    w.EndObject();

    w.Key("encodings");
    w.StartObject();
    for (const auto &e : {std::make_pair("source", &f.source_encoding),
                          std::make_pair("destination", &f.destination_encoding)}) {
        w.Key(e.first);
        if (e.second->empty())
            w.Null();
        else
            text(w, e.second->c_str());
    }
    w.Key("differ");
    w.Bool(f.encodings_differ);
    w.Key("source_default");
    w.Bool(f.source_by_default);
    w.Key("destination_default");
    w.Bool(f.destination_by_default);
    w.EndObject();

    w.Key("length");
    if (f.before < 0 || f.after < 0) {
        w.Null();
    } else {
        w.StartObject();
        key_number(w, "before", f.before);
        key_number(w, "after", f.after);
        w.EndObject();
    }

    const run_lists &l = f.lists;
    list(w, "replaced", l.replaced);
    list(w, "up_to_date", l.up_to_date);
    list(w, "missing_in_source", l.missing);
    list(w, "unused_in_source", l.unused);
    w.Key("stale");
    w.StartArray();
    for (const tag_entry *e : l.stale) entry(w, e, nullptr, f.src_dir->entry(e->stale_src));
    w.EndArray();
    both(w, "duplicates", f, [](json &w, const tag_dir &d, const char *file) {
        for (const tag_entry *e : d.findings.duplicates) entry(w, e, file);
    });
    both(w, "without_region", f, [](json &w, const tag_dir &d, const char *file) {
        for (const tag_entry *e : d.findings.bare) entry(w, e, file);
    });
    both(w, "tag_too_long", f, [](json &w, const tag_dir &d, const char *file) {
        for (int64_t at : d.findings.too_long) {
            w.StartObject();
            w.Key("file");
            w.String(file);
            key_number(w, "position", at);
            w.EndObject();
        }
    });
    w.Key("checks");
    w.StartArray();
    if (checks)
        for (const check_finding &x : checks->found) {
            w.StartObject();
            w.Key("tag");
            text(w, x.dst->name, name_len(x.dst->name));
            key_number(w, "position", x.dst->tag_off);
            key_number(w, "source_position", x.src->tag_off);
            w.Key("check");
            w.String(check_words[x.check]);
            w.Key("detail");
            text(w, x.detail.data(), x.detail.size());
            w.EndObject();
        }
    w.EndArray();
    w.Key("texts");
    w.StartArray();
    if (f.texts && f.counted)
        for (const text_spool::item &x : f.texts->items()) {
            w.StartObject();
            w.Key("tag");
            text(w, x.dst->name, name_len(x.dst->name));
            key_number(w, "position", x.dst->tag_off);
            w.Key("old");
            if (spooled_text(w, out, *f.texts, x.old_at, x.old_len) != 0) return errno;
            w.Key("new");
            if (spooled_text(w, out, *f.texts, x.old_at + x.old_len, x.new_len) != 0)
                return errno;
            w.EndObject();
        }
    w.EndArray();
    w.EndObject();
    return 0;
}
} // namespace

bool valid_utf8(const char *s, size_t n) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s), *end = p + n;
    while (p < end) {
        unsigned c = *p++;
        if (c < 0x80) continue;
        int more;
        uint32_t cp, low;
        if (c >= 0xC2 && c <= 0xDF)
            more = 1, cp = c & 0x1F, low = 0x80;
        else if (c >= 0xE0 && c <= 0xEF)
            more = 2, cp = c & 0x0F, low = 0x800;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3, cp = c & 0x07, low = 0x10000;
        else
            return false;
        if (end - p < more) return false;
        for (int i = 0; i < more; i++, p++) {
            if ((*p & 0xC0) != 0x80) return false;
            cp = cp << 6 | (*p & 0x3F);
        }
        if (cp < low || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

int run_report::open(const char *path, std::string &why) {
    path_ = path;
    return file_.open(path_, "report", why);
}

int run_report::finish(const report_facts &facts, std::string &why) {
    if (!is_open()) return 0;
    int err = 0;
    {
        std::unique_ptr<file_stream> out(new file_stream(file_.fd()));
        json w(*out);
        err = write_report(w, *out, facts);
        out->Put('\n');
        out->Flush();
        if (!err) err = out->error();
    }
    int done = file_.commit(err, why);
    texts_.drop();
    return done;
}

int run_report::open_texts(std::string &why) {
    return texts_.open(spool_file_name(path_), why);
}

