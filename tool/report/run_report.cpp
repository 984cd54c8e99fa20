// Writing the run's JSON report: through a streaming writer into the new
// file, a piece at a time, so that a report of a million tags costs the
// memory of one piece; an object of the report at a time.
#include "report/run_report.h"

#include "console/console.h"
#include "platform.h"
#include "report/json_text.h"
#include "run_files.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {
typedef json_writer json;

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
    json_text(w, e->name, name_len(e->name));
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
template <class get> void both(json &w, const char *key, const report_facts &f, get of) {
    w.Key(key);
    w.StartArray();
    for (int i = 0; i < 2; i++) {
        const tag_dir *d = i == 0 ? f.src_dir : f.dst_dir;
        if (d) of(w, *d, i == 0 ? "source" : "destination");
    }
    w.EndArray();
}

// The settings, each as the settings table gives it.
void settings(json &w, const run_settings &own) {
    w.Key("settings");
    w.StartObject();
    setting_value v;
    for (size_t i = 0; const char *name = reported_setting(i, own, &v); i++) {
        w.Key(name);
        if (v.shape == setting_value::as_number) {
            w.Int64(v.number);
        } else if (v.shape == setting_value::as_text) {
            json_text(w, v.items[0]);
        } else {
            w.StartArray();
            for (size_t k = 0; k < v.count; k++)
                if (v.items[k]) json_text(w, v.items[k]);
            w.EndArray();
        }
    }
    w.EndObject();
}

// The run's end: its status, its outcome, why it stopped and what fail_on
// found.
void outcome(json &w, const run_settings &own, const report_facts &f) {
    w.Key("dry_run");
    w.Bool(own.dry_run != 0);
    key_number(w, "status", f.status);
    w.Key("outcome");
    w.String(f.outcome);
    w.Key("reason");
    if (f.reason.empty())
        w.Null();
    else
        json_text(w, f.reason.c_str());
    w.Key("findings");
    w.StartArray();
    for (const std::string &word : f.findings) w.String(word.c_str());
    w.EndArray();
}

// Every destination text with a region by what became of it.
void text_counts(json &w, const run_settings &own, const report_facts &f) {
    const run_counts &c = f.counts;
    const text_checks *checks = f.checks.get();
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
}

void counts(json &w, const run_settings &own, const report_facts &f) {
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
    text_counts(w, own, f);
    w.EndObject();
}

// The files' encodings, then the destination's length.
void encodings(json &w, const report_facts &f) {
    w.Key("encodings");
    w.StartObject();
    for (const auto &e : {std::make_pair("source", &f.source_encoding),
                          std::make_pair("destination", &f.destination_encoding)}) {
        w.Key(e.first);
        if (e.second->empty())
            w.Null();
        else
            json_text(w, e.second->c_str());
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
}

// The lists of entries behind the counts.
void entry_lists(json &w, const report_facts &f) {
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
}

// The checks' findings.
void check_findings(json &w, const report_facts &f) {
    w.Key("checks");
    w.StartArray();
    if (f.checks)
        for (const check_finding &x : f.checks->found) {
            w.StartObject();
            w.Key("tag");
            json_text(w, x.dst->name, name_len(x.dst->name));
            key_number(w, "position", x.dst->tag_off);
            key_number(w, "source_position", x.src->tag_off);
            w.Key("check");
            w.String(check_words[x.check]);
            w.Key("detail");
            json_text(w, f.checks->detail_of(x), x.len);
            w.EndObject();
        }
    w.EndArray();
}

// The replaced texts, from the spool. Returns 0, or the errno of a failed
// read of the spool.
int replaced_texts(json &w, file_stream &out, const report_facts &f) {
    w.Key("texts");
    w.StartArray();
    if (f.texts && f.counted)
        for (const text_spool::item &x : f.texts->items()) {
            w.StartObject();
            w.Key("tag");
            json_text(w, x.dst->name, name_len(x.dst->name));
            key_number(w, "position", x.dst->tag_off);
            w.Key("old");
            if (spooled_text(w, out, *f.texts, x.old_at, x.old_len) != 0) return errno;
            w.Key("new");
            if (spooled_text(w, out, *f.texts, x.old_at + x.old_len, x.new_len) != 0) return errno;
            w.EndObject();
        }
    w.EndArray();
    return 0;
}

// The report of f, an object at a time. Returns 0, or the errno of a
// failed read of the spool.
int write_report(json &w, file_stream &out, const report_facts &f) {
    const run_settings own = f.own ? *f.own : run_settings();
    w.StartObject();
    key_number(w, "format", 1);
    w.Key("version");
    w.String(RETEXTOR_VERSION);
    w.Key("source");
    json_text(w, f.source);
    w.Key("destination");
    json_text(w, f.destination);
    settings(w, own);
    outcome(w, own, f);
    counts(w, own, f);
    encodings(w, f);
    entry_lists(w, f);
    check_findings(w, f);
    if (int err = replaced_texts(w, out, f)) return err;
    w.EndObject();
    return 0;
}
} // namespace

int run_report::open(const char *path, std::string &why) {
    path_ = path;
    return file_.open(path_, "report", -1, why);
}

int run_report::finish(const report_facts &facts, std::string &why) {
    if (!is_open()) return 0;
    int err = 0;
    {
        std::unique_ptr<file_stream> out(new file_stream(file_));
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
