// The file layer: the only code that reads, writes, seeks or truncates a
// unit's file descriptor.  One policy for all of them: a call interrupted
// by a signal is repeated; a write that stops short goes on with the rest,
// so the call that cannot go on reports the system's reason (ENOSPC on a
// full disk); a write that makes no progress is EIO; a failure returns -1
// (false) with errno as the system left it, for the unit's message.
#pragma once
#include <stdint.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kst::file {

// One read of up to n bytes at the current offset: what a pipe or a
// terminal gives at once; 0 at end of file, -1 on failure.
int64_t read_some(int fd, void *p, int64_t n);
int64_t read_some(int fd, const iovec *v, int count);

// Up to n bytes at the current offset (at off), stopping early only at end
// of file: the count read, -1 on failure.
int64_t read_full(int fd, void *p, int64_t n);
int64_t read_at(int fd, void *p, int64_t n, int64_t off);

// All n bytes at the current offset (at off).  *done (may be null) gets
// the bytes written, also on failure.
bool write_all(int fd, const void *p, int64_t n, int64_t *done = nullptr);
bool write_at(int fd, const void *p, int64_t n, int64_t off, int64_t *done = nullptr);

// The new offset, -1 on failure.
int64_t seek(int fd, int64_t off, int whence);
// Counts, from 1, every seek that may move an offset, every positioned
// write and every cut, of any descriptor: a unit that saw its offset at
// its file's end knows it is still there while the count is unchanged.
uint64_t moves();
inline int64_t tell(int fd) { return seek(fd, 0, SEEK_CUR); }

// Cuts the file to len bytes; a descriptor that cannot be cut (EINVAL: a
// pipe, a terminal, a device) counts as done.
bool truncate(int fd, int64_t len);

}  // namespace kst::file
