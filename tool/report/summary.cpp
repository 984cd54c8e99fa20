// The run's summary and the check that the markers occur at all.
#include "report/summary.h"

#include "console/console.h"

// Turns the matched entry directories into counts and tells them on the console. The destination
// is walked through count_destination, which reads each entry's flags and match, so matching must
// be done before. say_summary then words the totals, leaving out lines that have nothing to tell.
// markers_found_nowhere looks only at the directories' totals and reports a file in which no entry
// has a text region.
run_counts count_destination_dir(const tag_dir &dst, run_lists *l) {
    // The walk fills only the destination's fields; unused, bare_src, duplicates and too_long stay
    // 0 until count_source_dir and count_scans add to them.
    run_counts c = {};
    for (const tag_entry *d = dst.first; d; d = d->next) count_destination(&c, d, l);
    return c;
}

// Only exactly 1 takes the singular, so 0 reads "0 texts".
static const char *plural(int64_t n, const char *one, const char *many) {
    return n == 1 ? one : many;
}

void say_summary(const run_counts &c, int dry, const char *src, const char *dst, bool refs) {
    // replaced includes the texts that were up to date already, so they are subtracted wherever
    // they are told apart: replaced 5 with up_to_date 2 reads "replaced 3 texts" and "2 already up
    // to date".
    long long n = c.replaced;
    if (dry && c.up_to_date == 0)
        say("would replace %lld %s in %s (dry run: nothing written)", n, plural(n, "text", "texts"),
            dst);
    else if (dry)
        say("would replace %lld %s in %s; %lld already up to date (dry run: nothing written)",
            n - c.up_to_date, plural(n - c.up_to_date, "text", "texts"), dst,
            static_cast<long long>(c.up_to_date));
    else if (c.up_to_date == 0)
        say("replaced %lld %s in %s", n, plural(n, "text", "texts"), dst);
    else
        say("replaced %lld %s in %s; %lld already up to date", n - c.up_to_date,
            plural(n - c.up_to_date, "text", "texts"), dst, static_cast<long long>(c.up_to_date));
    // A line whose counts are all zero is left out.
    if (c.not_in_source)
        say("%lld destination %s not in the source", static_cast<long long>(c.not_in_source),
            plural(c.not_in_source, "tag", "tags"));
    if (c.unused)
        say("%lld source %s never used", static_cast<long long>(c.unused),
            plural(c.unused, "tag", "tags"));
    // The two kinds of stale entries apart, each only when it occurs.
    const long long differs = c.stale - c.stale_alone, alone = c.stale_alone;
    // stale_alone is a part of stale, so differs cannot fall below 0. With stale 5 and stale_alone
    // 2 the last form tells 3 and 2; it needs at least one of each kind, hence its fixed plural.
    if (refs && c.stale && !alone)
        say("%lld %s: %s reference text differs", differs,
            plural(differs, "text is stale", "texts are stale"), plural(differs, "its", "their"));
    else if (refs && c.stale && !differs)
        say("%lld %s: %s reference text stands in one file only", alone,
            plural(alone, "text is stale", "texts are stale"), plural(alone, "its", "their"));
    else if (refs && c.stale)
        say("%lld texts are stale: %lld whose reference text differs, %lld whose reference text "
            "stands in one file only",
            static_cast<long long>(c.stale), differs, alone);
    long long bare = c.bare_src + c.bare_dst;
    if (bare)
        say("%lld %s without a text region (markers missing): %lld in %s, %lld in %s", bare,
            plural(bare, "entry", "entries"), static_cast<long long>(c.bare_src), src,
            static_cast<long long>(c.bare_dst), dst);
    if (c.unmappable)
        say("%lld %s that the destination's character set cannot hold %s written as references",
            static_cast<long long>(c.unmappable), plural(c.unmappable, "character", "characters"),
            c.unmappable == 1 ? "was" : "were");
    if (c.too_long)
        say("%lld %s with a tag too long to read (no </Tag> in the bytes read for a name)",
            static_cast<long long>(c.too_long), plural(c.too_long, "entry", "entries"));
    say_see_log();
}

// Reports a file whose entries all lack the markers, the line said into
// *why; 1 when it does.
static int nowhere(const tag_dir &dir, const char *file, const file_markers &m,
                   const char *settings, std::string *why) {
    // A file with no entries at all is not blamed on the markers, and a single entry with a region
    // is enough to pass.
    if (dir.entries == 0 || dir.with_text > 0) return 0;
    long long n = dir.entries;
    wrlog("None of the %lld entries of %s holds %s and %s; nothing changed\n", n, file, m.start,
          m.end);
    std::string line =
        format("none of the %lld %s of %s holds %s and %s: check %s in %s; nothing changed", n,
               plural(n, "entry", "entries"), file, m.start, m.end, m.key, settings);
    say("%s", line.c_str());
    // A later call with the same why replaces the line, so when both files fail the destination's
    // is the one kept.
    if (why) *why = line;
    return 1;
}

int markers_found_nowhere(const merge_job &job, const file_markers &in, const file_markers &out,
                          const char *settings, std::string *why) {
    int bad = nowhere(*job.src_dir, job.src.name, in, settings, why);
    // The |= runs the second check whatever the first found, so one run names both files, and the
    // pointer to the log follows once.
    bad |= nowhere(*job.dst_dir, job.dst.name, out, settings, why);
    if (bad) say_see_log();
    return bad;
}
