// Helpers shared by the tests: temporary directories, whole-file reads and
// writes, and running the built tool.
#ifndef TESTUTIL_H
#define TESTUTIL_H

#include <string>
#include <vector>

// A new empty directory under the system's temporary directory.
std::string make_temp_dir();

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

struct run_result {
    int status = -1; // exit status, or 128 + signal number
    std::string out; // standard output
    std::string err; // standard error
};

// Runs exe with args in the directory cwd, standard input from /dev/null.
// limit_fsize > 0 sets the file size limit of the child (bytes); argv0, when
// given, is passed as the program's first command-line word instead of exe.
run_result run_program(const std::string &exe, const std::vector<std::string> &args,
                       const std::string &cwd, long long limit_fsize = 0,
                       const char *argv0 = nullptr);

// As run_program, with standard input from the descriptor in_fd and an alarm
// that ends the child (status 128 + SIGALRM) should it run longer than
// limit_seconds, so that a run that hangs fails instead of stalling.
run_result run_program_fd(const std::string &exe, const std::vector<std::string> &args,
                          const std::string &cwd, int in_fd, unsigned limit_seconds,
                          const char *argv0 = nullptr);

// Forks a child whose current directory is dir and whose standard input,
// output and error are /dev/null. Returns the child's process identifier
// in the parent and 0 in the child; a child that cannot be set up ends
// with status 127.
int fork_quiet(const std::string &dir);

// A temporary directory holding a copy of the built tool as "retextor" and,
// when settings is given, "retextor.ini" beside it.
std::string tool_dir(const char *settings);

// Runs the copy of the tool in dir with args.
run_result run_tool(const std::string &dir, const std::vector<std::string> &args,
                    long long limit_fsize = 0);

// The log lines' messages, without their time-stamp prefixes, one per line
// and without its line end. A line without a prefix is kept whole.
std::vector<std::string> log_messages(const std::string &log_text);

// The log's messages, without their time-stamp prefixes, each whole: a
// message ends where the next line starts with a prefix, so that messages
// holding line ends (tag names can) stay one. Each keeps its line end.
std::vector<std::string> log_messages_whole(const std::string &log_text);

#endif
