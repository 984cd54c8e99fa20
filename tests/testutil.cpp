// The helpers of testutil.h that are the same on every system.
#include "testutil.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {
// The paths to remove when the test program ends.
struct removals {
    std::vector<std::string> paths;
    // Runs at a normal program end. A forked child has its own copy of this list, so it must leave
    // by _exit or it would delete directories the parent still uses.
    ~removals() {
        for (const auto &p : paths) remove_tree(p);
    }
} at_exit;
} // namespace

void remove_at_exit(const std::string &path) {
    at_exit.paths.push_back(path);
}

// Paths are UTF-8, on Windows too, where the streams would take a narrow
// name in the ANSI code page.
void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream f(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this check covers it too.
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string &path) {
    std::ifstream f(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened reads as an empty string, without an exception.
    s << f.rdbuf();
    return s.str();
}

#ifdef _WIN32
// An array and not a pointer, since from_text takes its sizeof.
static const char line_end[] = "\r\n";
#else
static const char line_end[] = "\n";
#endif

std::string as_text(const std::string &s) {
    std::string t;
    for (char c : s) {
        if (c == '\n')
            t += line_end;
        else
            t += c;
    }
    return t;
}

std::string from_text(const std::string &t) {
    // sizeof also counts the terminator: 3 - 2 = 1 on Windows, 2 - 2 = 0 elsewhere, where the text
    // comes back unchanged.
    const size_t extra = sizeof line_end - 2; // characters in front of the "\n"
    std::string s;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == '\n') {
            // The first test keeps i - extra from wrapping below zero when the text begins with
            // "\n".
            if (i < extra || t.compare(i - extra, extra, line_end, extra) != 0)
                throw std::runtime_error("a line end without the system's line end at byte " +
                                         std::to_string(i));
            // The "\r" was copied on the previous turn and is taken off again here, so "a\r\n"
            // becomes "a\n". A "\r" elsewhere stays.
            s.resize(s.size() - extra);
        }
        s += t[i];
    }
    return s;
}

std::string tool_dir(const char *settings) {
    std::string dir = make_temp_dir();
    std::string exe = dir + "/" + tool_exe;
    write_file(exe, read_file(RETEXTOR_BIN));
    // Copying the bytes does not carry the file's rights over, so they are set afterwards.
    make_executable(exe);
    // Null writes no file, while an empty string writes an empty one.
    if (settings) write_file(dir + "/retextor.ini", settings);
    return dir;
}

run_result run_tool(const std::string &dir, const std::vector<std::string> &args,
                    long long limit_fsize) {
    return run_program(dir + "/" + tool_exe, args, dir, limit_fsize);
}

namespace {
// Length of the log prefix "DD/MM/YYYY HH:MM:SS [pid] " at t[i], or 0 when
// none starts there.
size_t prefix_at(const std::string &t, size_t i) {
    // Each 'd' stands for a digit, any other character for itself.
    const char *shape = "dd/dd/dddd dd:dd:dd [";
    size_t k = 0;
    for (; shape[k]; k++) {
        if (i + k >= t.size()) return 0;
        char c = t[i + k];
        if (shape[k] == 'd' ? !(c >= '0' && c <= '9') : c != shape[k]) return 0;
    }
    while (i + k < t.size() && t[i + k] >= '0' && t[i + k] <= '9') k++;
    // With a three-digit number k is 21 + 3 = 24, and the closing "] " makes the prefix 26 long.
    // Near the end of the text compare sees fewer characters and fails.
    return t.compare(i + k, 2, "] ") == 0 ? k + 2 : 0;
}
} // namespace

std::vector<std::string> log_messages(const std::string &log_file) {
    const std::string log_text = from_text(log_file);
    std::vector<std::string> lines;
    // A "\n" at the end of the log adds no empty last entry, as i then equals the size.
    for (size_t i = 0; i < log_text.size();) {
        size_t end = log_text.find('\n', i);
        if (end == std::string::npos) end = log_text.size();
        size_t body = i + prefix_at(log_text, i);
        lines.push_back(log_text.substr(body, end - body));
        i = end + 1;
    }
    return lines;
}

std::vector<std::string> log_messages_whole(const std::string &log_file) {
    const std::string log_text = from_text(log_file);
    std::vector<std::string> out;
    for (size_t i = 0; i < log_text.size();) {
        size_t body = i + prefix_at(log_text, i), j = body;
        for (;;) {
            j = log_text.find('\n', j);
            // A "\n" ends the message just when a prefix follows. At the last "\n" prefix_at finds
            // nothing, so the next search returns npos and the rest is taken whole.
            if (j == std::string::npos || prefix_at(log_text, j + 1)) break;
            j++;
        }
        size_t stop = j == std::string::npos ? log_text.size() : j + 1;
        out.push_back(log_text.substr(body, stop - body));
        i = stop;
    }
    return out;
}
