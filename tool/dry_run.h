// A run that writes nothing (the "dry_run" setting): the pass's matching
// without its rewrite.
#ifndef DRY_RUN_H
#define DRY_RUN_H

// Matches every destination entry that has a text region with the first
// source entry of its name that has one, as the pass would (setting match
// and, on the source entries taken, tag_copied), and logs, last entry
// first, what the pass would replace: "would replace <Tag>name: old bytes
// by new bytes", or "Tag 'name' not found in the source". Reads and writes
// no file. Cannot fail.
void dry_run();

#endif
