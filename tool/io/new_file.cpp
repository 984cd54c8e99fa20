// A file written new beside its name and renamed into place.
#include "io/new_file.h"

#include "console/console.h"
#include "platform.h"
#include "run_files.h"

#include <cerrno>

int new_file::open(const std::string &path, const char *what, std::string &why) {
    path_ = path;
    what_ = what;
    fresh_ = new_file_name(path_);
    fd_ = plat_create_new_as(fresh_.c_str(), -1);
    if (fd_ < 0) {
        why = std::string("Unable to create the ") + what_ + " " + fresh_ + ": " + err_text(errno);
        return -1;
    }
    return 0;
}

int new_file::commit(int err, std::string &why) {
    if (fd_ < 0) return 0;
    if (err == 0 && plat_sync(fd_) != 0) err = errno;
    plat_close(fd_);
    fd_ = -1;
    if (err == 0 && plat_rename(fresh_.c_str(), path_.c_str()) != 0) err = errno;
    if (err != 0) {
        plat_remove(fresh_.c_str());
        why = std::string("Unable to write the ") + what_ + " " + path_ + ": " + err_text(err);
        return -1;
    }
    return 0;
}

new_file::~new_file() {
    if (fd_ < 0) return;
    plat_close(fd_);
    plat_remove(fresh_.c_str());
}
