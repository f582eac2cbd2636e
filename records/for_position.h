// What the positioning statements share: where a unit stands in its file,
// reads that leave the descriptor where it is, and a move with the buffer
// emptied.
#pragma once
#include <stdint.h>

#include "lub.h"
#include "records/for_stmt.h"

namespace kst::records {

// The prologue of a positioning statement Stmt (io::Backspace, ...) and its
// refusal inside a child data transfer (child_msg): the unit, or null with
// *result what the entry returns.
template <class Stmt>
lub *begin_positioning(io_stmt_block *blk, int unit, uint64_t ctl, io::SpecList spec, io::StmtSource source,
                       int child_msg, int *result);

// The file offset the unit stands at, read-ahead given back (the
// descriptor is left there).  0, or -1 with errno in lub_q_errno.
int settle(lub *b, int64_t *pos);

// Reads up to n bytes at file offset off without moving the descriptor.
// The bytes read (fewer at the end of the file), or -1 with errno kept.
int64_t read_at(lub *b, char *dst, int64_t n, int64_t off);

// Forgets what the buffer holds of the file; the descriptor stays at pos.
void drop_input(lub *b, int64_t pos);

// Moves the descriptor to off and empties the buffer.  0, or -1 with errno
// kept.
int seek_to(lub *b, int64_t off);

// Writes out the unit's pending output.  Records the writer kept in the
// buffer stay there as read-ahead once they are in the file, so that a
// step back over them needs no system call; *last is then where the last
// of them starts in the buffer when the writer still knows it, else -1.
// 0 or 38 (errno kept).
int write_out_keeping_input(lub *b, int64_t *last);

// Bytes in the buffer that the program has not read yet, read-ahead of
// the descriptor's offset.
int64_t unread_bytes(const lub *b);

// Stores v into the unit's ASSOCIATEVARIABLE with the width of its type.
// 0, or 48 for a type that is not an integer or logical one.
int store_associate(lub *b, int64_t v);

}  // namespace kst::records

// The head of a positioning statement entry (blk, unit, ctl, then `last`
// before the variadic part) of statement Stmt: the specifier list taken, the
// prologue run; the entry returns when the statement is already over.
// Names the unit block `b`.
#define KST_POSITIONING_BEGIN(last, Stmt, file, line, child_msg)                                        \
    ::kst::io::SpecList kst_spec_;                                                                     \
    KST_IO_TAKE_SPEC_LIST(ctl, last, kst_spec_);                                                       \
    int kst_result_ = 0;                                                                               \
    lub *b = ::kst::records::begin_positioning<Stmt>(blk, unit, ctl, kst_spec_, {file, line}, child_msg, \
                                                     &kst_result_);                                    \
    if (!b) return kst_result_
