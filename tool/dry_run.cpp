// The dry run: logs what the pass would replace and changes nothing.
#include "dry_run.h"

#include "dir.h"
#include "encode.h"
#include "micro.h"
#include "retextor.h"

// Two walks over the destination directory: the first ties entries with text to their source
// entries, the second, from the end, logs the sizes and marks the source entries taken.
void dry_run() {
    wrlog("dry run: nothing is written\n");
    for (tag_entry *d = dir_f2.first; d; d = d->next) {
        d->match = nullptr;
        if (d->flags & tag_has_text) d->match = find_tag(dir_f1, d->name, tag_hash(d->name));
    }
    for (tag_entry *d = dir_f2.last; d; d = d->prev) {
        if (!(d->flags & tag_has_text)) continue;
        if (!d->match) {
            wrlog("Tag '%s' not found in the source\n", d->name);
            continue;
        }
        const tag_entry *s = d->match;
        // With a tab_len of 5, a text of 10 bytes and an extra of 5 under uuencode, this is 20.
        long long l3 = new_len(s);
        wrlog("would replace <Tag>%s: %lld bytes by %lld bytes\n", d->name,
              static_cast<long long>(d->text_len), l3);
        d->match->flags |= tag_copied;
    }
}
