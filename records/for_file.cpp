// The file layer's one policy for EINTR, short transfers and errno.
#include "records/for_file.h"

#include <unistd.h>

#include <cerrno>

namespace kst::file {

int64_t read_some(int fd, void *p, int64_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, p, static_cast<size_t>(n));
        if (r >= 0 || errno != EINTR) return r;
    }
}

int64_t read_some(int fd, const iovec *v, int count) {
    for (;;) {
        const ssize_t r = ::readv(fd, v, count);
        if (r >= 0 || errno != EINTR) return r;
    }
}

namespace {

// Reads until n bytes or end of file; `call(at, want, done)` is one read of
// up to want bytes into at, done bytes in.
template <class Call>
int64_t read_loop(void *p, int64_t n, Call call) {
    char *at = static_cast<char *>(p);
    int64_t got = 0;
    while (got < n) {
        const ssize_t r = call(at + got, static_cast<size_t>(n - got), got);
        if (r > 0) {
            got += r;
        } else if (r == 0) {
            break;
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return got;
}

// Writes all n bytes, going on after a short write; a write that makes no
// progress is EIO.
template <class Call>
bool write_loop(const void *p, int64_t n, int64_t *done, Call call) {
    const char *at = static_cast<const char *>(p);
    int64_t put = 0;
    bool ok = true;
    while (put < n) {
        const ssize_t w = call(at + put, static_cast<size_t>(n - put), put);
        if (w > 0) {
            put += w;
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = EIO;
        ok = false;
        break;
    }
    if (done) *done = put;
    return ok;
}

}  // namespace

int64_t read_full(int fd, void *p, int64_t n) {
    return read_loop(p, n, [fd](char *at, size_t want, int64_t) { return ::read(fd, at, want); });
}

int64_t read_at(int fd, void *p, int64_t n, int64_t off) {
    return read_loop(p, n, [fd, off](char *at, size_t want, int64_t got) {
        return ::pread(fd, at, want, static_cast<off_t>(off + got));
    });
}

bool write_all(int fd, const void *p, int64_t n, int64_t *done) {
    return write_loop(p, n, done, [fd](const char *at, size_t want, int64_t) { return ::write(fd, at, want); });
}

namespace {
uint64_t move_count = 1;
inline void moved() { __atomic_add_fetch(&move_count, 1, __ATOMIC_RELAXED); }
}  // namespace

bool write_at(int fd, const void *p, int64_t n, int64_t off, int64_t *done) {
    moved();
    return write_loop(p, n, done, [fd, off](const char *at, size_t want, int64_t put) {
        return ::pwrite(fd, at, want, static_cast<off_t>(off + put));
    });
}

uint64_t moves() { return __atomic_load_n(&move_count, __ATOMIC_RELAXED); }

int64_t seek(int fd, int64_t off, int whence) {
    if (off != 0 || whence != SEEK_CUR) moved();
    return ::lseek(fd, static_cast<off_t>(off), whence);
}

bool truncate(int fd, int64_t len) {
    moved();
    for (;;) {
        if (::ftruncate(fd, static_cast<off_t>(len)) == 0) return true;
        if (errno == EINTR) continue;
        return errno == EINVAL;
    }
}

}  // namespace kst::file
