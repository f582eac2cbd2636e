// The byte-blocked layout of unformatted sequential files: a 'K' at the
// start, every record a chain of blocks {lead byte, up to 128 data bytes,
// trail byte}, and 0x82 after the last record.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_core.h"
#include "for_io.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "unformatted/for_uf.h"

namespace kst::uf {
namespace {

constexpr uint8_t kFileStart = records::kBbFileStart;
constexpr uint8_t kContinued = 0x81;  // lead and trail of a full block with more to come
constexpr uint8_t kFileEnd = records::kBbFileEnd;
constexpr uint8_t kNoBlock = 0x83;    // reader: the next byte is a lead byte
constexpr uint8_t kEnded = 0x84;      // reader: the record's last trail byte is taken
constexpr int64_t kBlock = 128;
constexpr int64_t kBlockRoom = kBlock + 2;

char *buffer_end(lub *b) { return b->lub_a_buffer + b->lub_q_buffer_size; }

// Writes what the buffer holds (the layout's record type is STREAM).
int flush(lub *b) {
    if (int rc = for__put_su(b)) return rc;
    lub_clear(b, lub_v_bb_at_start);
    return 0;
}

// Room for a whole block, so that its lead byte stays in the buffer until
// the block's length is known.
int block_room(lub *b) {
    if (b->lub_a_rec_start + kBlockRoom <= buffer_end(b)) return 0;
    return flush(b);
}

int open_block(lub *b) {
    if (int rc = block_room(b)) return rc;
    b->lub_q_block_piece = b->lub_a_rec_start - b->lub_a_buffer;
    *b->lub_a_rec_start++ = static_cast<char>(kContinued);
    b->lub_q_subrec_room = kBlock;
    return 0;
}

// Refills an empty input buffer.  0, 24 at the end of the file, or the
// record layer's status.
int refill(lub *b) {
    if (b->lub_a_rec_start < b->lub_a_data_end) return 0;
    lub_clear(b, lub_v_readahead);
    return for__get_s(b, nullptr, nullptr);
}

int next_byte(lub *b, uint8_t *c) {
    if (int rc = refill(b)) return rc;
    *c = static_cast<uint8_t>(*b->lub_a_rec_start++);
    return 0;
}

// Steps over a block boundary: the trail byte of the block just ended and
// the lead byte of the next.  *ended is set when the record has ended.
int boundary(lub *b, bool *ended) {
    *ended = b->lub_b_bb_mark == kEnded;
    if (*ended) return 0;
    if (b->lub_b_bb_mark != kNoBlock) {
        uint8_t trail = 0;
        if (int rc = next_byte(b, &trail)) return rc == FOR_MSG_END_OF_FILE_DURING_READ ? FOR_MSG_ILLEGAL_STRUCTURE_FOR_UNFORMATTED_FILE : rc;
        if (trail != b->lub_b_bb_mark) return FOR_MSG_ILLEGAL_STRUCTURE_FOR_UNFORMATTED_FILE;
        const bool more = trail == kContinued;
        b->lub_b_bb_mark = more ? kNoBlock : kEnded;
        if (!more) {
            *ended = true;
            return 0;
        }
    }
    uint8_t lead = 0;
    if (int rc = next_byte(b, &lead)) return rc;
    if (lead == kFileEnd) {
        --b->lub_a_rec_start;  // the mark stays where the next record would go
        return FOR_MSG_END_OF_FILE_DURING_READ;
    }
    if (lead > kContinued) return FOR_MSG_ILLEGAL_STRUCTURE_FOR_UNFORMATTED_FILE;
    b->lub_b_bb_mark = lead;
    b->lub_q_subrec_room = lead == kContinued ? kBlock : lead;
    return 0;
}

}  // namespace

bool byte_blocked(const lub *b) { return b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ_BB; }

void bb_begin_write(lub *b) {
    if (lub_test(b, lub_v_bb_at_start)) *b->lub_a_rec_start++ = static_cast<char>(kFileStart);
    b->lub_q_subrec_room = -1;
    lub_set(b, lub_v_unf_rec_pending);
}

int bb_put(lub *b, const char *p, int64_t n) {
    while (n > 0) {
        if (b->lub_q_subrec_room == 0) {
            *b->lub_a_rec_start++ = static_cast<char>(kContinued);
            b->lub_q_subrec_room = -1;
        }
        if (b->lub_q_subrec_room < 0) {
            if (int rc = open_block(b)) return rc;
        }
        const int64_t c = n < b->lub_q_subrec_room ? n : b->lub_q_subrec_room;
        std::memcpy(b->lub_a_rec_start, p, static_cast<size_t>(c));
        b->lub_a_rec_start += c;
        b->lub_q_subrec_room -= c;
        p += c;
        n -= c;
    }
    return 0;
}

int bb_end_record(lub *b) {
    if (b->lub_q_subrec_room < 0) {
        if (int rc = open_block(b)) return rc;
    }
    const char count = static_cast<char>(kBlock - b->lub_q_subrec_room);
    b->lub_a_buffer[b->lub_q_block_piece] = count;
    *b->lub_a_rec_start++ = count;
    b->lub_q_subrec_room = -1;
    return flush(b);
}

int bb_begin_read(lub *b) {
    if (lub_test(b, lub_v_bb_at_start)) {
        uint8_t c = 0;
        if (int rc = next_byte(b, &c)) return rc;
        if (c != kFileStart) return FOR_MSG_ILLEGAL_STRUCTURE_FOR_UNFORMATTED_FILE;
        lub_clear(b, lub_v_bb_at_start);
    }
    b->lub_b_bb_mark = kNoBlock;
    b->lub_q_subrec_room = 0;
    // The record's first lead byte: the end mark here is the end of file,
    // which the unit has then taken (BACKSPACE leaves it there).
    bool ended = false;
    const int rc = boundary(b, &ended);
    if (rc == FOR_MSG_END_OF_FILE_DURING_READ) lub_set(b, lub_v_eof_taken);
    return rc;
}

int bb_take(lub *b, char *dst, int64_t n) {
    while (n > 0) {
        if (b->lub_q_subrec_room == 0) {
            bool ended = false;
            if (int rc = boundary(b, &ended)) return rc == FOR_MSG_END_OF_FILE_DURING_READ ? FOR_MSG_ILLEGAL_STRUCTURE_FOR_UNFORMATTED_FILE : rc;
            if (ended) return FOR_MSG_TOO_MANY_BYTES_READ_FROM_UNFORMATTED_RECORD;
            continue;
        }
        if (int rc = refill(b)) return rc == FOR_MSG_END_OF_FILE_DURING_READ ? FOR_MSG_ILLEGAL_STRUCTURE_FOR_UNFORMATTED_FILE : rc;
        int64_t c = b->lub_a_data_end - b->lub_a_rec_start;
        if (c > n) c = n;
        if (c > b->lub_q_subrec_room) c = b->lub_q_subrec_room;
        std::memcpy(dst, b->lub_a_rec_start, static_cast<size_t>(c));
        b->lub_a_rec_start += c;
        b->lub_q_subrec_room -= c;
        dst += c;
        n -= c;
    }
    return 0;
}

int bb_skip(lub *b) {
    for (;;) {
        if (b->lub_q_subrec_room > 0) {
            if (int rc = refill(b)) return rc == FOR_MSG_END_OF_FILE_DURING_READ ? FOR_MSG_ILLEGAL_STRUCTURE_FOR_UNFORMATTED_FILE : rc;
            int64_t c = b->lub_a_data_end - b->lub_a_rec_start;
            if (c > b->lub_q_subrec_room) c = b->lub_q_subrec_room;
            b->lub_a_rec_start += c;
            b->lub_q_subrec_room -= c;
            continue;
        }
        bool ended = false;
        if (int rc = boundary(b, &ended)) return rc == FOR_MSG_END_OF_FILE_DURING_READ ? FOR_MSG_ILLEGAL_STRUCTURE_FOR_UNFORMATTED_FILE : rc;
        if (ended) return 0;
    }
}

}  // namespace kst::uf

// The byte-blocked reader as the statement's item loop calls it: *length
// bytes to *dest, both advanced; with no byte asked for at the statement's
// end, the rest of the record is passed over and *skipping set.
extern "C" KST_API int for__read_ufseq(lub *b, int64_t *length, char **dest, int64_t *skipping, int32_t pair_pending,
                                       int64_t count, int32_t next_code, int32_t *kind, int32_t *number,
                                       int32_t *iostat) {
    int rc = 0;
    if (!b || !length || !dest || !skipping || *length < 0 || !kst::uf::byte_blocked(b)) {
        rc = FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    } else if (*length > 0) {
        if (!*dest) {
            rc = FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        } else if ((rc = kst::uf::bb_take(b, *dest, *length)) == 0) {
            *dest += *length;
            *length = 0;
        }
    } else if (next_code == IO_TYPE_END && pair_pending == 0 && count <= 1) {
        *skipping = 1;
        rc = kst::uf::bb_skip(b);
    }
    if (rc) {
        if (kind) *kind = 1;
        if (number) *number = rc;
        if (iostat) *iostat = rc;
    }
    return rc;
}

