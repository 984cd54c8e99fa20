// What the tool says of itself when asked: --help and --version.
#ifndef HELP_H
#define HELP_H

// True when the command line of argc words at argv asks for the help
// (--help or -h) or the version (--version) and nothing else.
bool asks_help(int argc, char **argv);

// Prints to standard output what the word arg of such a command line asks
// for: the version
// (the name and the version), or the help: the usage, each setting of the
// settings table with its line, where the settings file and the log are
// looked for (self, the executable's path as the system gives it, tells
// the places), the exit statuses and where the manual page and the
// README are. Returns 0, the exit status. Cannot fail.
int print_help(const char *arg, const char *self);

#endif
