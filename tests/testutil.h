// Helpers shared by the tests: temporary directories, whole-file reads and
// writes, text with the system's line ends, and running the built tool.
#ifndef TESTUTIL_H
#define TESTUTIL_H

#include <ctime>
#include <string>
#include <vector>

// Skips the running test on Windows, saying which POSIX feature it needs
// that Windows (or Wine, which runs the Windows tests) lacks. Code that does
// not even build on Windows stands between "#ifndef _WIN32" and "#endif"
// behind it.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << reason
#else
#define SKIP_ON_WINDOWS(reason) (void)0
#endif

// The name of the tool's executable on this system, and the separator that
// the system puts between a directory and a name.
extern const char *const tool_exe;
extern const char *const dir_sep;

// The name of the device that reads as empty and swallows what is written.
extern const char *const null_device;

// A new empty directory under the system's temporary directory, removed
// with everything in it when the test program ends.
std::string make_temp_dir();

// Removes path with remove_tree when the test program ends.
void remove_at_exit(const std::string &path);

// Paths are UTF-8 on every system, as the tool takes them.
void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

// Removes path and everything below it, also past 260 characters on
// Windows; what cannot be removed stays.
void remove_tree(const std::string &path);

// Lets everyone run the file at path as a program, where the system keeps
// such rights.
void make_executable(const std::string &path);

// The text s as a text stream of this system stores it (each "\n" as the
// system's line end), and back. from_text throws when a "\n" in t does not
// stand in a line end of the system, so that a comparison cannot pass on a
// file that was written without text translation.
std::string as_text(const std::string &s);
std::string from_text(const std::string &t);

// The modification time of path in nanoseconds since 1970 (-1 when it
// cannot be told), and setting it to whole seconds since 1970; directories
// too.
long long mtime_ns(const std::string &path);
void set_mtime(const std::string &path, long long seconds);

// Makes the C library's local zone UTC for the whole process.
void use_utc_zone();

// The C library's UTC breakdown of t into *out, and its normalisation of *t
// as a UTC time (as timegm does). Both return false where the C library
// cannot hold the date, which for some is anything before 1970 or after
// 3000.
bool utc_breakdown(time_t t, struct tm *out);
bool utc_normalise(struct tm *t);

struct run_result {
    int status = -1; // exit status, or 128 + signal number
    std::string out; // standard output, read back with from_text
    std::string err; // standard error, read back with from_text
};

// Runs exe with args in the directory cwd, standard input from the null
// device. limit_fsize > 0 sets the file size limit of the child (bytes;
// POSIX only, elsewhere it throws); argv0, when given, is passed as the
// program's first command-line word instead of exe.
run_result run_program(const std::string &exe, const std::vector<std::string> &args,
                       const std::string &cwd, long long limit_fsize = 0,
                       const char *argv0 = nullptr);

// As run_program, with standard input from the descriptor in_fd and an alarm
// that ends the child (status 128 + SIGALRM, 142) should it run longer than
// limit_seconds, so that a run that hangs fails instead of stalling.
run_result run_program_fd(const std::string &exe, const std::vector<std::string> &args,
                          const std::string &cwd, int in_fd, unsigned limit_seconds,
                          const char *argv0 = nullptr);

// The path of the running test program.
std::string test_program();

// Sets the environment variable name to value (UTF-8) for this process and
// the programs it starts; an empty value removes it.
void set_env(const char *name, const std::string &value);

// POSIX only: forks a child whose current directory is dir and whose
// standard input, output and error are /dev/null. Returns the child's process identifier
// in the parent and 0 in the child; a child that cannot be set up ends
// with status 127.
int fork_quiet(const std::string &dir);

// A pipe, p[0] its read end, p[1] its write end, neither of which the
// programs that run_program starts inherit. Throws when the system refuses.
void make_pipe(int p[2]);

// A temporary directory holding a copy of the built tool as tool_exe and,
// when settings is given, "retextor.ini" beside it.
std::string tool_dir(const char *settings);

// Runs the copy of the tool in dir with args.
run_result run_tool(const std::string &dir, const std::vector<std::string> &args,
                    long long limit_fsize = 0);

// The log lines' messages, without their time-stamp prefixes, one per line
// and without its line end. A line without a prefix is kept whole. The log
// is read as a text file of this system (see from_text).
std::vector<std::string> log_messages(const std::string &log_file);

// The log's messages, without their time-stamp prefixes, each whole: a
// message ends where the next line starts with a prefix, so that messages
// holding line ends (tag names can) stay one. Each keeps its line end, as
// "\n". The log is read as log_messages reads it.
std::vector<std::string> log_messages_whole(const std::string &log_file);

#endif
