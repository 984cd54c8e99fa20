// The tests' in-memory model of the tool: the entry directory of a file and
// the whole merge, computed directly on the files' bytes, with the log
// messages that the tool writes on the way. The tests compare the tool's
// destination and log with it.
#ifndef MODEL_H
#define MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The settings of a run: the markers of the source and of the destination,
// the switches insert_tab and uuencode, whether the texts are read as UTF-8
// (charset=utf-8), and the reference markers of ref_lang (empty: not set)
// with stale=keep or stale=copy; the code page of charset when utf8 is not
// set (its name, "" for none), and transcode=1, by which the texts are
// converted from the set the source declares to the one the destination
// declares; the checks of check, with check_keep.
struct model_settings {
    std::string in_start, in_end, out_start, out_end;
    bool tab = false, uu = false, utf8 = false;
    std::string ref_start, ref_end;
    bool keep = false;
    std::string page;
    bool transcode = false;
    // The checks on the copied texts: the words of check= ("" for none),
    // and check_action=keep.
    std::string check;
    bool check_keep = false;
};

// The settings file that gives the tool the settings st.
std::string model_settings_file(const model_settings &st);

// One entry of a file's directory.
struct model_entry {
    std::string name;
    size_t tag_off = 0;
    bool has_region = false;
    size_t text_off = 0, text_len = 0;
    int64_t high = 0;     // bytes of 0x80 and above in the text
    bool used = false;    // the merge copied this source entry's text
    bool has_ref = false; // the reference markers were found
    std::string ref;      // the reference text between them
    size_t ref_off = 0;   // where it starts
};

// The entry directory of the file f for the language markers start and end,
// with the messages that building it logs appended to log (each with its
// line end). An entry's markers must end at or before the entry's bound: the
// next "<TEXT>" behind its "<Tag>", or the end of the file. With the
// reference markers ref_start and ref_end, each entry's reference text is
// found in the same way.
std::vector<model_entry> model_directory(const std::string &f, const std::string &start,
                                         const std::string &end, std::vector<std::string> &log,
                                         const std::string &ref_start = "",
                                         const std::string &ref_end = "");

// Appends to log the listing of dir: a line per entry and the total.
void model_listing(const std::vector<model_entry> &dir, std::vector<std::string> &log);

// The text that a region receives for the source text text: behind "[TAB]"
// when tab is set, every byte of 0x80 and above as "&#NNN;" when uu is set,
// or with utf8 too every character beyond ASCII as "&#N;" of its code point.
std::string model_text(const std::string &text, bool tab, bool uu, bool utf8 = false);

// The form of text read in the set named from ("" for bytes) and written in
// the set named to, or, with uu, with each character beyond ASCII as "&#N;"
// of its code point (each byte of 0x80 and above as "&#NNN;" without a
// set); a character that to cannot hold as its reference, counted in
// *unmappable. The text must be one of from. The names are those that
// charset= takes.
std::string model_form_text(const std::string &text, const std::string &from,
                            const std::string &to, bool uu, int64_t *unmappable);

// Where the first byte of text stands that starts no character of the set
// named set, or npos when there is none.
size_t model_bad_char(const std::string &text, const std::string &set);

// Where the first ill-formed UTF-8 sequence of text starts (the tables of
// well-formed sequences of the Unicode standard), or npos when there is
// none.
size_t model_bad_utf8(const std::string &text);

// What a run gives.
struct model_outcome {
    std::string dst;              // the destination afterwards
    std::vector<std::string> log; // the log's messages from "source:" on
    int status = 0;               // the exit status
};

// The run of the tool on the source src and the destination dst with the
// settings st, the files being named src_name and dst_name on its command
// line.
model_outcome model_merge(const std::string &src, const std::string &dst, const model_settings &st,
                          const char *src_name = "source.xml",
                          const char *dst_name = "destination.xml");

#endif
