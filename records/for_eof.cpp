// The EOF intrinsic: whether the next read of a sequential unit would meet
// the end of its file.  The unit, its buffer and its file are left as they
// are.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_position.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "records/for_file.h"

using namespace kst;

namespace {

// The endfile record that ENDFILE writes in endfile-record mode, as it lies
// in the file; its length words are little-endian whatever the unit's order.
constexpr char magic_unfmt_varseg[9] = {1, 0, 0, 0, 0x1A, 1, 0, 0, 0};
constexpr char magic_unfmt_seg[4] = {1, 0, 0x1A, 0};

struct Pattern {
    char bytes[9];
    int len = 0;
};

Pattern endfile_pattern(const lub *b) {
    Pattern p;
    const uint8_t rt = b->lub_b_rectype;
    auto set = [&](const char *s, int n) {
        std::memcpy(p.bytes, s, static_cast<size_t>(n));
        p.len = n;
    };
    if (lub_test(b, lub_v_unformatted)) {
        if (rt == LUB_RECTYPE_VARIABLE4) set(magic_unfmt_varseg, 9);
        else if (rt == LUB_RECTYPE_SEGMENTED) set(magic_unfmt_seg, 4);
    } else if (lub_test(b, lub_v_formatted) && rt >= LUB_RECTYPE_STREAM && rt <= LUB_RECTYPE_STREAM_CRLF) {
        if (b->lub_b_carriage == LUB_CC_FORTRAN) set("\n\x1a\r", 3);
        else if (rt == LUB_RECTYPE_STREAM_LF) set("\x1a\n", 2);
        else if (rt == LUB_RECTYPE_STREAM_CR) set("\x1a\r", 2);
        else if (rt == LUB_RECTYPE_STREAM_CRLF) set("\x1a\r\n", 3);
    }
    return p;
}

int read_failed(lub *b) {
    b->lub_q_errno = errno;
    return FOR_MSG_ERROR_DURING_READ;
}

}  // namespace

extern "C" KST_API int for_eof(io_stmt_block *blk, int unit, uint64_t ctl, ...) {
    KST_POSITIONING_BEGIN(ctl, io::EndOfFile, "for_endfile", 670, 0);

    if (!lub_test(b, lub_v_opened))
        return io::error_exit(io::Disposition::release, FOR_MSG_UNKNOWN_UNIT_NUMBER, b);
    if (b->lub_q_org_code == LUB_ORGCODE_TERMINAL || !lub_test(b, lub_v_seekable))
        return io::error_exit(io::Disposition::release, FOR_MSG_EOF_ILLEGAL_ON_TERMINAL_DEVICE, b);

    bool at_end = lub_test(b, lub_v_eof_taken);
    if (!at_end) {
        const off_t p = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
        struct stat st;
        // The position cannot be known: a read error, not a missing file.
        if (p < 0 || ::fstat(b->lub_l_fd, &st) != 0)
            return io::error_exit(io::Disposition::release, read_failed(b), FOR_MSG_ERROR_DURING_READ, b);
        // Records the writer keeps lie after the descriptor's offset.
        const int64_t kept = lub_test(b, lub_v_out_pending) && b->lub_a_pending_end
                                 ? b->lub_a_pending_end - b->lub_a_buffer : 0;
        int64_t e = st.st_size > p + kept ? st.st_size : p + kept;
        // The mark that ends a byte-blocked file is no data.
        if (b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ_BB && e > 0) --e;
        const int64_t n = p + kept - records::unread_bytes(b);
        at_end = n >= e;
        if (!at_end && lub_test(b, lub_v_compat_opt)) {
            const Pattern pat = endfile_pattern(b);
            char got[9];
            at_end = pat.len > 0 && pat.len <= e - n && records::read_at(b, got, pat.len, n) == pat.len &&
                     std::memcmp(got, pat.bytes, static_cast<size_t>(pat.len)) == 0;
        }
    }
    const int truth = lub_test(b, lub_v_logical_one) ? 1 : -1;
    // The end-of-file condition belongs to the unit, not to this query.
    if (int r = io::EndOfFile::end(blk, b, unit, io::EofMark::kept)) return r;
    return at_end ? truth : 0;
}
