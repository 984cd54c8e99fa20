// A file written new beside its name and renamed into place, so that a
// reader of the name sees the old file or the new one, never part of one:
// the report and the diff.
//
// open creates the new file (new_file_name), exclusively and never through
// a link, with the rights a new file gets; write through fd(); commit
// flushes it, closes it and renames it to its name. A new file that is
// never committed is removed by the destructor.
#ifndef NEW_FILE_H
#define NEW_FILE_H

#include <string>

class new_file {
  public:
    // Creates the new file for path; what names it in messages ("report").
    // Returns 0, or -1 with the reason in why ("Unable to create the report
    // <new file>: ..."); nothing is then created.
    int open(const std::string &path, const char *what, std::string &why);

    // The new file's descriptor while it is open, else -1.
    int fd() const { return fd_; }

    // Ends the new file: err is 0, or the errno value of a write that
    // failed. Flushes it, closes it and renames it to its name. Returns 0,
    // or -1 with the reason in why ("Unable to write the report <path>:
    // ..."); the new file is then removed and a file of the name stays as
    // it was. At once 0 when nothing is open.
    int commit(int err, std::string &why);

    // Removes a new file that was never committed.
    ~new_file();

  private:
    int fd_ = -1;
    const char *what_ = "";
    std::string path_, fresh_;
};

#endif
