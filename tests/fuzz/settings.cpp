// Fuzz check of the settings store: loading, lookups, edits, writing back.
//
// The input is a settings file, optionally followed by the line "%%" and an
// edit script, one command per line:
//   [name        cfg_create_part(name)
//   @name        cfg_set_part(name)
//   D key=value  cfg_set_param(key, value, D), D a digit or '-' for -1
//   ?key         lookups of key at every index in the current section
//   <            cfg_load of the same file again
// The store is compared with a model of the file format after every step,
// the log with the lines the model expects, the file cfg_save writes with
// the model's written form, and the store that file loads into with the
// store it was written from.
#include "cfg_store.h"
#include "fuzz.h"
#include "testutil.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct entry {
    bool is_text = false;
    std::string text; // a text entry's text, or a key entry's key
    std::optional<std::string> slots[8];
    int32_t count = 0;
    std::optional<std::string> rest; // the text past the eighth value
    int32_t line = 0, piece = 0;     // where it was read from
    int64_t cut = 0;                 // its line's length when the line was cut
    bool operator==(const entry &o) const {
        for (int i = 0; i < 8; i++)
            if (slots[i] != o.slots[i]) return false;
        return is_text == o.is_text && text == o.text && count == o.count && rest == o.rest &&
               line == o.line && piece == o.piece && cut == o.cut;
    }
};

struct section {
    std::string name;
    std::vector<entry> entries;
    bool operator==(const section &o) const { return name == o.name && entries == o.entries; }
};

struct store {
    std::vector<section> parts;
    size_t cur = 0;
    bool operator==(const store &o) const { return parts == o.parts && cur == o.cur; }
};

bool space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string rtrim(std::string s) {
    while (!s.empty() &&
           (s.back() == '\r' || s.back() == '\n' || s.back() == '\t' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string ltrim(const std::string &s) {
    size_t i = 0;
    while (i < s.size() && space(s[i])) i++;
    return s.substr(i);
}

std::string trim(const std::string &s) {
    return ltrim(rtrim(s));
}

size_t find_part(const store &m, const std::string &name) {
    for (size_t i = 0; i < m.parts.size(); i++)
        if (m.parts[i].name == name) return i;
    return m.parts.size();
}

// One line, or one piece of a long line, as the format classifies it;
// number, piece and cut tell where it stands.
void model_line(store &m, std::string line, int32_t number, int32_t piece, int64_t cut) {
    line = rtrim(line.substr(0, line.find('\0')));
    if (line.empty()) return;
    std::string rest = ltrim(line);
    entry e;
    e.line = number;
    e.piece = piece;
    e.cut = cut;
    if (rest.empty() || rest[0] == '#') {
        e.is_text = true;
        e.text = rest;
        m.parts[m.cur].entries.push_back(e);
        return;
    }
    if (rest[0] == '[') {
        std::string name = trim(rest.substr(1, rest.find(']', 1) - 1));
        size_t p = find_part(m, name);
        if (p == m.parts.size()) m.parts.push_back({name, {}});
        m.cur = p;
        return;
    }
    size_t eq = rest.find('=');
    if (eq == std::string::npos) return;
    e.text = rtrim(rest.substr(0, eq));
    if (e.text.empty()) return;
    std::string v = rest.substr(eq + 1);
    for (;;) {
        size_t comma = v.find(',');
        e.slots[e.count++] = trim(v.substr(0, comma));
        if (comma == std::string::npos) break;
        if (e.count == 8) {
            e.rest = trim(v.substr(comma + 1));
            break;
        }
        v = v.substr(comma + 1);
    }
    m.parts[m.cur].entries.push_back(e);
}

// cfg_load of a file holding bytes: lines through a 256-byte line buffer,
// each line's pieces told its number and, when it is longer than 255
// bytes without its line end, its length.
void model_load(store &m, const std::string &bytes) {
    if (m.parts.empty()) m.parts.push_back({"", {}});
    m.cur = 0;
    int32_t number = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        size_t stop = end == std::string::npos ? bytes.size() : end + 1;
        int64_t length = int64_t(stop - at);
        if (end != std::string::npos) length -= 1 + (end > at && bytes[end - 1] == '\r');
        number++;
        for (int32_t piece = 0; at < stop; piece++) {
            size_t n = std::min<size_t>(stop - at, 255);
            model_line(m, bytes.substr(at, n), number, piece, length > 255 ? length : 0);
            at += n;
        }
    }
}

std::string written(const store &m) {
    std::string s;
    for (const section &p : m.parts) {
        if (!p.name.empty()) s += "[" + p.name + "]\n";
        for (const entry &e : p.entries) {
            s += e.text;
            if (!e.is_text) {
                s += "=";
                for (int32_t i = 0; i < e.count; i++) s += (i ? "," : "") + e.slots[i].value_or("");
            }
            s += "\n";
        }
    }
    return s;
}

// The store as the library holds it.
store snapshot() {
    store m;
    for (cfg_part *p = first_part; p; p = p->next) {
        if (p == cur_part) m.cur = m.parts.size();
        section s{p->name, {}};
        for (cfg_param *e = p->first_param; e; e = e->next) {
            entry x;
            x.is_text = e->text != nullptr;
            x.text = e->text ? e->text : e->key;
            for (int i = 0; i < 8; i++)
                if (e->values[i]) x.slots[i] = e->values[i];
            x.count = e->count;
            if (e->rest) x.rest = e->rest;
            x.line = e->line;
            x.piece = e->piece;
            x.cut = e->cut;
            s.entries.push_back(x);
        }
        m.parts.push_back(s);
    }
    return m;
}

entry *model_key(store &m, const std::string &key) {
    for (entry &e : m.parts[m.cur].entries)
        if (!e.is_text && e.text == key) return &e;
    return nullptr;
}

void model_set(store &m, const std::string &key, const std::string &value, int32_t index,
               std::string &log) {
    if (index < 0 || index > 7) {
        log += "cfg_set_param: invalid index " + std::to_string(index) + "\n";
        return;
    }
    entry *e = model_key(m, key);
    if (!e) {
        entry n;
        n.text = key;
        n.slots[index] = value;
        n.count = index + 1;
        m.parts[m.cur].entries.push_back(n);
        log += "cfg_set_param: '" + key + "'='" + value + "' added\n";
        return;
    }
    for (int32_t i = e->count; i < index; i++) e->slots[i].reset();
    e->slots[index] = value;
    e->count = index + 1;
}

// Lookups of key at every valid index and at some invalid ones.
void lookups(store &m, const std::string &key, std::string &log) {
    const uint32_t indexes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 100, 0x80000000u, 0xFFFFFFFFu};
    const entry *e = model_key(m, key);
    for (uint32_t i : indexes) {
        const char *got = cfg_get_param(key.c_str(), i);
        if (i > 7) {
            log += "cfg_get_param: invalid index " + std::to_string(static_cast<int32_t>(i)) + "\n";
            FUZZ_REQUIRE(got == empty, "an invalid index gives empty");
            continue;
        }
        if (!e || !e->slots[i]) {
            FUZZ_REQUIRE(got == empty, "a missing value gives empty: " + key);
            continue;
        }
        FUZZ_REQUIRE(*e->slots[i] == got, "lookup of " + key + " at " + std::to_string(i));
    }
}

// Every string survives being written and read back unchanged, and every
// line of the written form fits the line buffer.
bool round_trips(const store &m) {
    auto plain = [](const std::string &s) {
        return s == trim(s) && s.find('\n') == std::string::npos;
    };
    for (const section &p : m.parts) {
        if (!plain(p.name) || p.name.find(']') != std::string::npos) return false;
        for (const entry &e : p.entries) {
            if (e.is_text) continue; // loaded texts are plain
            if (!plain(e.text) || e.text.empty() || e.text.find('=') != std::string::npos ||
                e.text[0] == '#' || e.text[0] == '[')
                return false;
            for (int32_t i = 0; i < e.count; i++) {
                std::string v = e.slots[i].value_or("");
                if (!plain(v) || v.find(',') != std::string::npos) return false;
            }
        }
    }
    std::string w = written(m);
    for (size_t at = 0; at < w.size();) {
        size_t end = w.find('\n', at);
        if (end - at > 255) return false;
        at = end + 1;
    }
    return true;
}

// What reading the written form of m gives: only the values below each
// entry's count, a slot without a value as an empty one, no text past the
// eighth value, no empty texts, and each entry on its line of the written
// form.
store reread(const store &m) {
    store r;
    int32_t number = 0;
    for (const section &p : m.parts) {
        section s{p.name, {}};
        if (!p.name.empty()) number++;
        for (const entry &e : p.entries) {
            number++;
            if (e.is_text && e.text.empty()) continue;
            entry x = e;
            x.rest.reset();
            x.line = number;
            x.piece = 0;
            x.cut = 0;
            for (int32_t i = 0; i < 8; i++)
                if (i >= e.count)
                    x.slots[i].reset();
                else if (!x.slots[i])
                    x.slots[i] = "";
            s.entries.push_back(x);
        }
        r.parts.push_back(s);
    }
    r.cur = r.parts.size() - 1;
    return r;
}

void run_script(store &m, const std::string &script, const std::string &file, std::string &log) {
    for (size_t at = 0; at < script.size();) {
        size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(at, end - at);
        at = end + 1;
        line = line.substr(0, line.find('\0'));
        if (line.empty()) continue;
        std::string arg = line.substr(1);
        char op = line[0];
        if (op == '[') {
            size_t p = find_part(m, arg);
            int want = p == m.parts.size();
            if (want) m.parts.push_back({arg, {}});
            m.cur = want ? m.parts.size() - 1 : p;
            FUZZ_REQUIRE(cfg_create_part(arg.c_str()) == want, "cfg_create_part result: " + arg);
        } else if (op == '@') {
            size_t p = find_part(m, arg);
            int want = p < m.parts.size();
            if (want) m.cur = p;
            FUZZ_REQUIRE(cfg_set_part(arg.c_str()) == want, "cfg_set_part result: " + arg);
        } else if ((op >= '0' && op <= '9') || op == '-') {
            arg = arg.substr(arg.empty() ? 0 : 1);
            size_t eq = arg.find('=');
            std::string key = arg.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
            int32_t index = op == '-' ? -1 : op - '0';
            model_set(m, key, value, index, log);
            cfg_set_param(key.c_str(), value.c_str(), index);
        } else if (op == '?') {
            lookups(m, arg, log);
        } else if (op == '<') {
            model_load(m, file);
            cfg_load((fuzz_dir() + "/in.ini").c_str());
        } else {
            continue;
        }
        FUZZ_REQUIRE(snapshot() == m, "the store after the edit: " + line);
    }
}

} // namespace

void check_settings(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t cut = input.find("\n%%\n");
    std::string file = input.substr(0, cut == std::string::npos ? cut : cut + 1);
    std::string script = cut == std::string::npos ? "" : input.substr(cut + 4);
    const std::string in = fuzz_dir() + "/in.ini", out = fuzz_dir() + "/out.ini";
    write_file(in, file);
    fuzz_log_restart();
    cfg_clear();

    store m;
    std::string log;
    model_load(m, file);
    cfg_load(in.c_str());
    FUZZ_REQUIRE(snapshot() == m, "the store after loading the file");
    run_script(m, script, file, log);

    // Every key of every section at every index.
    for (size_t p = 0; p < m.parts.size(); p++) {
        m.cur = p;
        cfg_set_part(m.parts[p].name.c_str());
        for (const entry &e : m.parts[p].entries)
            if (!e.is_text) lookups(m, e.text, log);
    }
    lookups(m, "\x01 no such key", log);
    FUZZ_REQUIRE(fuzz_log() == log, "the log");

    cfg_save(out.c_str());
    m.cur = 0;
    FUZZ_REQUIRE(cur_part == first_part, "cfg_save makes the root section current");
    std::string saved = from_text(read_file(out));
    FUZZ_REQUIRE(saved == written(m), "the written form");

    cfg_clear();
    cfg_load(out.c_str());
    store back;
    model_load(back, saved);
    FUZZ_REQUIRE(snapshot() == back, "the store after loading the written form");
    if (round_trips(m)) FUZZ_REQUIRE(back == reread(m), "written and read back, the store is kept");
    cfg_clear();
}
