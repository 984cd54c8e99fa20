// The platform seam: every call that differs between operating systems.
// Internal to retextor's own code; not part of the support library's
// public interface. This is the only interface that knows the system: each
// system's implementation stands in files by concern, platform_posix_*.cpp
// and platform_win32_*.cpp, with a private header of what they share.
//
// Paths, the command line and the environment are bytes, UTF-8 on Windows,
// where they reach the system as wide strings (a path that is no UTF-8 is
// taken in the ANSI code page); on POSIX they are the system's own bytes.
#ifndef PLATFORM_H
#define PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

// Readies the process, first thing in main: on Windows, argc and argv
// become the command line read as wide characters, as UTF-8 (in storage
// that lasts as long as the process), and a console that standard output
// writes to takes UTF-8 until the process ends. On POSIX it changes
// nothing. Never fails; should the wide command line be unreadable, argv
// stays as it was.
void plat_start(int *argc, char ***argv);

// Opens path as fopen does, for the modes "r" and "w" (with "b" for binary;
// else text, each "\n" a CR LF on Windows), shared with other openers.
// Returns the stream, or null with errno set.
FILE *plat_fopen(const char *path, const char *mode);

// Opens path for reading only (plat_open_read) or for reading and writing
// (plat_open_rw), in binary mode and without creating it. Opening never
// blocks, not even on a FIFO without a writer; test the result with
// plat_is_regular before reading. Returns a descriptor, or -1 with the
// system error in errno (EISDIR when plat_open_rw is given a directory).
int plat_open_read(const char *path);
int plat_open_rw(const char *path);
void plat_close(int fd);

// Opens path for reading only, as plat_open_read does, but never through a
// symbolic link (on Windows a link or junction) at its last component; a
// link in the directories on the way is followed. Returns a descriptor, or
// -1 with errno set: ELOOP when path is a link, dangling or not.
int plat_open_read_nofollow(const char *path);

// What stands at path, its last component not followed when it is a link:
// 0 nothing (errno ENOENT, also for a missing directory on the way), 1 a
// regular file, 2 a directory, 3 a symbolic link (on Windows a link or
// junction), whether its target exists or not, 4 anything else (a FIFO, a
// device). Returns -1 with errno set when the system cannot tell.
int plat_path_kind(const char *path);

// path with the links at its last component resolved, one after the other,
// until it names no link: a link's target that is relative counts from the
// link's directory, and after 40 links path stays as far as it got. The
// directory part is kept as written, so that a path naming no link comes
// back unchanged. On Windows a link or junction at the last component gives
// the final path of what it names as the system reports it (drive and all),
// or path unchanged when that cannot be opened. Never fails.
std::string plat_final_path(const char *path);

// Creates path for reading and writing, or truncates it when it exists. A
// new file gets read and write rights for all, less the process's mask.
// Returns a descriptor, or -1 with errno set.
int plat_create_rw(const char *path);

// Creates path for reading and writing with read and write rights for its
// owner only; fails when path exists already, whatever it is (a link is
// not followed). Returns a descriptor, or -1 with errno set.
int plat_create_new(const char *path);

// Creates path for reading and writing as plat_create_new does (it must not
// exist; a link is not followed), for a file that others may read as they
// may read its model. like -1: the rights that a new file gets, read and
// write for all less the process's mask. like an open file: that file's
// read, write and execute rights for its owner, group and others, and its
// owner and group where the process may give them (else the process's own,
// the group's rights then no more than the others'). On Windows the new
// file gets the access that the directory gives its new files, whatever
// like is, for there a directory's inherited entries, not a file's own
// bits, decide who may read what stands in it. Returns a descriptor, or
// -1 with errno set and nothing created.
int plat_create_new_as(const char *path, int like);

// path as the system resolves it, for telling whether two paths name one
// place, also where nothing stands yet: the links at its last component
// resolved as plat_final_path does, then its directory's own absolute path
// with every link, "." and ".." resolved, and the last component behind
// it. A directory that cannot be resolved is taken as plat_absolute_path
// writes it. On Windows, where names that differ in case name one file,
// the result is in upper case. Compare results for equality only. Never
// fails.
std::string plat_resolved_path(const char *path);

// Removes the file path. Returns 0, or -1 with errno set.
int plat_remove(const char *path);

// Renames the file from to to, replacing at once whatever file stands at to
// (a link there is replaced itself, its target untouched). Both must be on
// one volume. Like a creation or removal, the new name survives a power cut
// once plat_sync_dir flushed its directory; on Windows the call returns
// once the system has written the change through. Returns 0, or -1 with
// errno set and nothing renamed.
int plat_rename(const char *from, const char *to);

// 1 when the open file fd is a regular file (not a FIFO, device or
// directory), else 0.
int plat_is_regular(int fd);

// What identifies an open file and tells whether it changed: device and
// file number (volume serial and file index where the system has those),
// length, and modification time in nanoseconds since 1970; and who may
// change it.
//
// links: the number of names the file has (hard links).
// owner: its owner, comparable with plat_user() and other files' owners.
//   POSIX: the user id. Windows: a hash of the owner's security identifier,
//   never 0; 0 when the file system keeps no owner (FAT) or the handle may
//   not read it.
// others_write: 1 when users other than the owner may write it. POSIX: the
//   group or the others write bit. Windows: always 0, for its access lists
//   do not come down to one bit; plat_create_new gives rights to the owner
//   alone.
// birth: what tells this file from a later one that got the same device and
//   file number; compare it for equality only. Linux: the inode's
//   generation, which the file systems that keep one (ext4, XFS, Btrfs)
//   renew whenever they hand out a number again, with the high bit set so
//   that it equals no time; where there is none, the birth time in
//   nanoseconds since 1970 (which two files born within one tick of the
//   file system's clock share); else 0, unknown. Windows: 0, for the file
//   index itself is not handed out again, and the creation time is no
//   birth (NTFS gives a file that takes a removed file's name the old
//   one's, and where the system keeps none it follows the file's changes).
// born_ns: the time the file was made, in nanoseconds since 1970, where
//   the file system keeps it and the system tells it (Linux: the birth
//   time of statx); 0 where it cannot be told. It orders files in time,
//   which birth does not. Windows: 0, for the creation time is no birth
//   (see above).
struct plat_file_id {
    uint64_t dev;
    uint64_t ino;
    int64_t size;
    int64_t mtime_ns;
    uint64_t links;
    uint64_t owner;
    int others_write;
    uint64_t birth;
    int64_t born_ns;
};

// Fills *id for the open file fd. Returns 0, or -1 with errno set; an owner,
// a birth or a birth time that cannot be told is 0 (see above), no failure.
int plat_identify(int fd, plat_file_id *id);

// Fills *id for what stands at path, as plat_identify does for an open
// file: the file a link at the last component names when follow is
// non-zero, else the link itself. Opens nothing for reading or writing
// and changes nothing; a FIFO or device is identified without blocking.
// Returns 0, or -1 with errno set (ENOENT when nothing stands there).
int plat_identify_path(const char *path, int follow, plat_file_id *id);

// The running user as plat_file_id's owner gives it: POSIX the effective
// user id, Windows the hash of the user's security identifier, or a value
// that no owner has when the system cannot tell. It is the owner of the
// files the process creates, except on Windows where the system is set up
// to give an elevated administrator's files to the Administrators group.
// Never fails.
uint64_t plat_user();

// 1 when owner, as plat_file_id gives it, is the system's own rather than a
// user's: POSIX the superuser (0). Windows the local system account or the
// Administrators group (which an elevated administrator's files get), and
// 0, a file system that keeps no owner (FAT), where every user may write
// every file anyway. Else 0. Never fails.
int plat_owner_is_system(uint64_t owner);

// The name of the open file fd's owner, for a message: POSIX the user name,
// else the user id as a number; Windows the account as DOMAIN\name, else
// its security identifier as text; "" when no owner can be told. Never
// fails.
std::string plat_owner_name(int fd);

// Flushes the data and the length of the open file fd to stable storage.
// Returns 0, or -1 with errno set.
int plat_sync(int fd);

// Flushes the directory that holds the file path to stable storage, so that
// a file created, renamed or removed there survives a power cut. Returns 0,
// or -1 with errno set. On Windows, where the file system refuses to flush
// a directory, it returns 0 without a flush on a local NTFS or ReFS volume:
// those keep every change of a name in their metadata log, which reaches
// the disk in order and is written out by the flush of any file there, so
// that a file created is named on stable storage once plat_sync flushed it
// and a name removed goes with the next flush; elsewhere it fails.
int plat_sync_dir(const char *path);

// A mark: a few hundred bytes of the tool's own, kept under a name (of
// letters, digits and dots) with the open file fd itself rather than in its
// bytes, so that every name of the file (a hard link, a bind mount, a
// rename) shows it, and no reader of the file's bytes sees it. POSIX keeps
// it as the extended attribute "user.<name>" (Linux, macOS, FreeBSD);
// Windows as the alternate data stream "<name>" of the file, where the file
// system has those (NTFS, ReFS). Where the system or the file system keeps
// no marks, the calls fail with ENOTSUP, and a caller goes on without.
//
// plat_mark_set gives the file the mark name holding the n bytes at data,
// replacing one it had. On Linux, plat_sync of the file then flushes the
// mark as well; on Windows the call returns once the mark is written
// through. plat_mark_remove takes the mark away; a file without it is no
// failure. Each is a change for the test hooks (told as plat_marked, with
// the bytes, and plat_unmarked). Both return 0, or -1 with errno set
// (ENOTSUP where marks are not kept).
//
// plat_mark_read reads the mark name of fd into buf, of cap bytes. Returns
// its length, 0 when the file has no such mark, or -1 with errno set:
// ENOTSUP where marks are not kept, ERANGE when the mark is longer than
// cap.
int plat_mark_set(int fd, const char *name, const void *data, size_t n);
int plat_mark_remove(int fd, const char *name);
int64_t plat_mark_read(int fd, const char *name, void *buf, size_t cap);

// The command that takes the mark name away from the file path, for a user
// who knows the file whole (shown to the user, never run). Never fails.
std::string plat_mark_command(const char *path, const char *name);

// Takes an advisory lock on the whole open file fd without waiting,
// exclusive when exclusive is non-zero, else shared. The lock belongs to
// the open file and ends when it is closed or the process ends; it leaves
// nothing behind. Returns 0 when taken, 1 when another open file holds a
// lock that conflicts, or -1 with errno set on any other failure.
int plat_lock(int fd, int exclusive);

// Opens path for appending, creating it when it is missing (a new file
// gets read and write rights for all, less the process's mask), shared
// with every other opener: on Windows others may also rename or remove it
// meanwhile. Every write through plat_write_all goes to the file's end.
// Not a change for the test hooks. Returns a descriptor, or -1 with errno
// set.
int plat_open_append(const char *path);

// What plat_open_log opened, or refused and why.
//
// kind: what stands at the path (through the links it followed): 0
//   nothing or not told, 1 a regular file, 2 a directory, 3 a character
//   device (a terminal, the null device; on Windows NUL and CON), 4 a pipe
//   or FIFO, 5 anything else (a socket, a block device).
// linked: 1 when a link was followed on the way to it.
// refused: 1 when plat_open_log left what stands there unopened for what
//   it is: a link of another user (link names it), a directory, a pipe or
//   FIFO that is not the one standard output or standard error writes to,
//   anything of kind 5.
struct plat_log_found {
    int kind = 0;
    int linked = 0;
    int refused = 0;
    std::string link;
};

// Opens path for appending as a log, as plat_open_append does (a new file
// gets read and write rights for all, less the process's mask), but only
// a regular file, a character device, or the pipe or FIFO that standard
// output or standard error writes to (on Windows no pipe), and never
// blocking, not even on a FIFO. A link at the last component is followed
// only when it belongs to the running user or to the owner of the
// directory that holds it, each link of a chain alike (on Windows the link
// or junction at path; the system resolves the rest of a chain at once);
// a file created is created at the end of the links, never through one
// that appeared meanwhile. Fills *found. Returns a descriptor, or -1: with
// found->refused set for what it would not open, else with errno set.
int plat_open_log(const char *path, plat_log_found *found);

// A C stream for the descriptor fd, which it then owns (fclose closes
// both), in the fopen mode given. Returns null with errno set when it
// cannot; fd stays open then.
FILE *plat_stream(int fd, const char *mode);

// Takes an exclusive advisory lock on the open file fd, waiting as long as
// another open file holds it; plat_unlock gives it up, as does closing fd
// or the end of the process. The lock keeps no one from reading or writing
// the file, and is apart from plat_lock's: use one of the two on a file.
// Returns 0, or -1 with errno set.
int plat_lock_wait(int fd);
void plat_unlock(int fd);

// 1 when standard input is a console (a terminal), else 0.
int plat_stdin_is_console();

// The width in columns of the console (the terminal) that standard error
// writes to, 80 when it does not tell; 0 when standard error is no console
// (a file, a pipe, the null device). Never fails.
int plat_stderr_console();

// Reads up to n bytes at position off. Returns the count read (0 at the end
// of the file), or -1 on failure with errno set. Interrupted reads are
// retried.
int64_t plat_read_at(int fd, int64_t off, void *buf, size_t n);

// Writes n bytes at position off, retrying short writes. Returns n, or -1 on
// failure with errno set.
int64_t plat_write_at(int fd, int64_t off, const void *buf, size_t n);

// Writes the na bytes at a and then the nb bytes at b, in one system call
// where the system allows, at position off. Returns na + nb, or -1 on
// failure with errno set.
int64_t plat_write2_at(int fd, int64_t off, const void *a, size_t na, const void *b, size_t nb);

// Fault injection for the tests: when plat_fail_read (plat_fail_write) is
// n > 0, the nth following call of plat_read_at (of plat_write_at or
// plat_write2_at) fails with EIO and the count returns to 0. Both stay 0 in
// a normal run.
extern int plat_fail_read;
extern int plat_fail_write;

// A test hook that slows the run down without large files: when it is
// above 0, every plat_read_at waits that many microseconds first
// (plat_read_wait does the waiting). 0 in a normal run.
extern long plat_slow_read_us;
void plat_read_wait();

// Test hooks for crashes and power cuts; they stay off in a normal run.
// A change to a file is a write (plat_write_at, plat_write2_at: one change
// each), a change of length (plat_set_length, plat_reserve, even when the
// file is long enough), a flush (plat_sync, plat_sync_dir), or a file
// created, renamed or removed (plat_create_rw, plat_create_new,
// plat_create_new_as, plat_rename, plat_remove), or a mark set or removed
// (plat_mark_set, plat_mark_remove); each call counts as one change, alike
// on every system.
//
// plat_crash_at: when n > 0, the nth following change ends the process at
// once, as a crash would, before the change is made.
extern long plat_crash_at;

// plat_fail_change: when n > 0, the nth following change fails with EIO
// before it is made, and the count returns to 0. The crash countdown counts
// the failed change as well; the recorder is not told of it.
extern int plat_fail_change;

// plat_recorder: when set, is told of every change after it succeeded; a
// write of two pieces (plat_write2_at) is told as two writes.
enum plat_change_kind {
    plat_wrote,      // fd, off, data, len
    plat_set_len,    // fd, off: the new length
    plat_reserved,   // fd, off: the length the file grew to, when shorter
    plat_synced,     // fd
    plat_synced_dir, // path: the file whose directory was flushed
    plat_created,    // fd, path
    plat_removed,    // path
    plat_renamed,    // path: the old name; data: the new one, a const char *
    plat_marked,     // fd, path: the mark's name; data, len: its bytes
    plat_unmarked,   // fd, path: the mark's name
};
struct plat_change {
    plat_change_kind kind;
    int fd;
    const char *path;
    int64_t off;
    const void *data;
    size_t len;
};
extern void (*plat_recorder)(const plat_change &c);

// For the seam's implementations. plat_fault_due counts *count down when
// it is above 0 and returns 1, with errno EIO, when it reaches 0, else 0.
// plat_crash_due counts plat_crash_at down likewise and returns 1 when the
// change about to be made is the one to crash at. plat_tell passes c to
// plat_recorder when it is set.
int plat_fault_due(int *count);
int plat_crash_due();
void plat_tell(const plat_change &c);

// Current length of an open file, or -1 with errno set.
int64_t plat_length(int fd);

// Sets the length of an open file. Returns 0, or -1 with errno set.
int plat_set_length(int fd, int64_t len);

// Makes sure the file has space allocated for len bytes, growing its length
// to len when it is shorter. Returns 0, or -1 with errno set (for a full
// disk or a file size limit); the length may then have changed.
int plat_reserve(int fd, int64_t len);

// 1 when the two descriptors name the same file, else 0.
int plat_same_file(int a, int b);

// Appends the whole buffer to a descriptor opened for appending or to a
// console stream, in one system call where the system allows. On a Windows
// console the UTF-8 bytes show as the characters they stand for.
void plat_write_all(int fd, const void *buf, size_t n);

// Descriptor of a C stream.
int plat_fileno(FILE *f);

// The program's own path: argv0 when it names a path; for a bare name, the
// file of that name in the first directory of PATH that holds one, as the
// shell found it (a link stays a link), when that file is the running
// executable; else the running executable as the system reports it, or
// argv0 when it cannot. Never fails.
std::string plat_self_path(const char *argv0);

// The absolute path of the current directory, or "" when the system cannot
// tell it.
std::string plat_current_dir();

// path made absolute: a relative path joined, as it is written, to the
// current directory with the system's separator; a path that is absolute
// (on Windows also one with a drive or from the root of one) stays as it
// is written. path itself when the current directory cannot be told.
// Never fails.
std::string plat_absolute_path(const char *path);
// The value of the environment variable name, in the form the other calls
// take paths in (Windows reads it as wide characters), or "" when it is
// unset or cannot be converted. Never fails.
std::string plat_getenv(const char *name);

// 1 when path names something that exists and is not a directory, else 0.
int plat_is_file(const char *path);

// 1 when c separates directories in a path.
int plat_is_dir_sep(char c);

// The character that separates directories in the paths the system takes.
char plat_path_sep();

// Waits for one key press without echo when standard input is a console
// and returns the key's code (-1 when the console reports its end). When
// standard input is not a console it returns -1 at once and reads nothing,
// so that a script's input stays its own.
int plat_key_wait();

// The process identifier.
int plat_pid();

// Local-time breakdown of t. Returns 0 on success.
int plat_localtime(time_t t, struct tm *out);

// The current time in whole seconds since 1970 (UTC), as time() tells it,
// cheap enough to ask for every line of the log: it asks nothing about
// the time zone. Never fails.
time_t plat_now();

// Holds off the interrupting signals (interrupt, terminate, hang-up) until
// plat_release_signals, which delivers any that arrived meanwhile.
void plat_hold_signals();
void plat_release_signals();

// 1 when an interrupting signal arrived while plat_hold_signals held them
// and waits for plat_release_signals, else 0. On Windows these are Ctrl-C,
// Ctrl-Break and the console's close, log-off and shut-down events. Never
// fails.
int plat_signal_pending();

// Files to remove should the process be ended by a signal that ends it
// (interrupt, terminate, hang-up, quit, a broken pipe; on Windows the
// console's events above), so that an interrupted run leaves no new file of
// its own behind. A signal held by plat_hold_signals removes them when it
// is delivered at the release. The process still ends as it would have,
// by that signal (its status as before); a signal that the process
// ignores or handles itself is left as it is. A crash, or a kill that
// cannot be caught, leaves them.
//
// plat_remove_on_interrupt notes path, a file that the process has just
// created; it is copied, so the caller's string may go. Returns the slot
// that plat_forget_on_interrupt takes, or -1 when the few slots are taken
// or path is too long to keep (the file is then left as before).
// plat_forget_on_interrupt drops the note, once the file is renamed or
// removed; -1 does nothing. Neither fails otherwise.
int plat_remove_on_interrupt(const char *path);
void plat_forget_on_interrupt(int slot);

// Makes exceeding the file size limit fail the write instead of killing the
// process.
void plat_ignore_file_size_signal();

// Makes standard output (stdout) carry its bytes as they are: on Windows,
// no LF becomes CR LF. Cannot fail.
void plat_binary_stdout();

// Text of the system error err. EBUSY, on Windows a file that another
// program holds, says so.
const char *plat_errtext(int err);

// Creates the directory path with the usual permissions (all rights, less
// the process's mask); returns 0, or -1 with errno set.
int plat_mkdir(const char *path);

// Creates path, or truncates it when it exists, and closes it at once. A new
// file gets read and write rights for all, less the process's mask.
// Returns 0, or -1 with errno set.
int plat_create_empty(const char *path);

#endif
