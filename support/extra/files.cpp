// File helpers and digests: creating a file together with the directories on
// its path, and MD5 digests of memory, strings and files as bytes and text.
#include "md5.h"
#include "micro_extra.h"
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

int create_rec(const char *path) {
    enum { buf_size = 4096, max_pieces = 256 };
    size_t len = std::strlen(path);
    if (len >= buf_size || std::count(path, path + len, '\\') >= max_pieces) return 0;

    char copy[buf_size];
    std::memcpy(copy, path, len + 1);
    char *pieces[max_pieces];
    int n = split3(copy, '\\', max_pieces, pieces);

    // A first piece of two characters ending in a colon names a drive, not a
    // directory.
    const char *p0 = pieces[0];
    int first = p0[0] != '\0' && p0[1] == ':' && p0[2] == '\0' ? 1 : 0;

    // The copy is rebuilt piece by piece, each cut put back as the system's
    // own separator, so that it always reads the path up to the current piece.
    const char sep = plat_path_sep();
    for (int i = first; i < n - 1; i++) {
        if (i > 0) pieces[i][-1] = sep;
        plat_mkdir(copy); // an existing or refused directory is no reason to stop
    }
    if (n > 1) pieces[n - 1][-1] = sep;
    plat_create_empty(copy);
    return 0;
}

namespace {
unsigned char digest[16];

// Writes the 16 bytes at d as 32 lower-case hex digits and a terminator.
void digest_text(const unsigned char d[16], char *out) {
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; i++) {
        out[2 * i] = hex[d[i] >> 4];
        out[2 * i + 1] = hex[d[i] & 0xF];
    }
    out[32] = '\0';
}
} // namespace

unsigned char *md5(const void *data, char *out, int32_t len) {
    const unsigned char *p = static_cast<const unsigned char *>(data);
    size_t left =
        len == -1 ? std::strlen(static_cast<const char *>(data)) : static_cast<size_t>(len);
    MD5_CTX context;
    MD5Init(&context);
    // A string may be longer than one update can take.
    do {
        uint32_t n = left > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(left);
        MD5Update(&context, p, n);
        p += n;
        left -= n;
    } while (left > 0);
    MD5Final(digest, &context);
    if (out) digest_text(digest, out);
    return digest;
}

void md5fx(const char *path, char *out) {
    out[0] = '\0';
    int fd = plat_open_read(path);
    if (fd < 0) {
        int err = errno;
        wrlog("Unable to open %s with open()\n", path);
        wrlog("md5fx: %s\n", plat_errtext(err));
        return;
    }
    MD5_CTX context;
    MD5Init(&context);
    unsigned char buf[1024];
    for (int64_t off = 0;;) {
        int64_t n = plat_read_at(fd, off, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            int err = errno;
            plat_close(fd);
            wrlog("md5fx: %s\n", plat_errtext(err));
            return;
        }
        MD5Update(&context, buf, static_cast<uint32_t>(n));
        off += n;
    }
    plat_close(fd);
    unsigned char d[16];
    MD5Final(d, &context);
    digest_text(d, out);
}
