// The portability routines that work on units outside any statement: the
// descriptor and file name of a unit, its byte position and a move to
// another, and single characters read and written.  Each acquires the unit
// for itself and reports failures by its result (and, for the character
// routines, in the thread's last-error record), never by a message.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/for_diags.h"
#include "for_core.h"
#include "for_file_info.h"
#include "for_msg.h"
#include "for_units.h"
#include "records/for_position.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "records/for_io_return.h"
#include "records/for_file.h"

using namespace kst;

namespace {

constexpr int kInput = FOR_DEFAULT_INPUT, kOutput = FOR_DEFAULT_OUTPUT;
constexpr int kReadError = -1, kEndOfFile = -2;
constexpr uint8_t CR = 0x0D, LF = 0x0A;

void last_error(int32_t code, int32_t sys) {
    const int32_t words[5] = {code, sys, 0, 0, 0};
    if (threadstor *ts = diag::error_record()) diag::store_last_error(ts, words, nullptr);
}

// A unit held for one routine, released on every way out.
struct Held {
    int unit;
    lub *b = nullptr;
    io_stmt_block local{};
    int rc;
    Held(int u, int code) : unit(u) {
        rc = for__acquire_lun(u, &b, &local, code);
        if (rc == 0 && !b) rc = FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
    }
    bool ok() const { return rc == 0; }
    // 0, or the release's failure.
    int release() {
        if (!b) return 0;
        b = nullptr;
        return for__release_lun(unit);
    }
    ~Held() { release(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

// Units 0, 5 and 6 are connected by default, formatted and sequential, for
// the direction the routine needs; any other unit must be connected.
bool connected(lub *b, int unit, int direction) {
    if (lub_test(b, lub_v_opened)) return true;
    if (unit != FOR_UNIT_STDERR && unit != FOR_UNIT_STDIN && unit != FOR_UNIT_STDOUT) return false;
    const uint8_t opt = b->lub_b_flags_opt;
    const bool bit2 = opt & LUB_OPT_COMPAT2;
    b->lub_b_flags_opt = static_cast<uint8_t>((opt & LUB_OPT_COMPAT) | LUB_OPT_STANDARD | (bit2 ? 0xFCu : 0u));
    lub_put(b, lub_v_cmdline_names, bit2);
    lub_put(b, lub_v_cmdline_names2, bit2);
    return for__open_default(b, FOR_ACCESS_SEQUENTIAL, direction, FOR_FORM_FORMATTED) == 0 && lub_test(b, lub_v_opened);
}

int finish_unformatted(lub *b) {
    if (!lub_test(b, lub_v_unf_rec_pending)) return 0;
    if (int rc = for__finish_ufseq_write(b)) return rc;
    lub_clear(b, lub_v_unf_rec_pending);
    return 0;
}

int64_t curpos(int unit) {
    Held h(unit, FOR_STMT_CURPOS);
    if (!h.ok() || !lub_test(h.b, lub_v_opened)) return -1;
    lub *b = h.b;
    const off_t p = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
    if (p < 0) return -1;
    int64_t pos = p - records::unread_bytes(b);
    if (!lub_test(b, lub_v_readahead) && lub_test(b, lub_v_out_pending) && b->lub_a_pending_end)
        pos += b->lub_a_pending_end - b->lub_a_buffer;
    return pos;
}

// One byte of input: from the buffer, or after a refill.  The byte, or
// kReadError / kEndOfFile.
int take_byte(lub *b) {
    char *const base = b->lub_a_buffer;
    if (lub_test(b, lub_v_readahead) && b->lub_a_rec_start && b->lub_a_rec_start < b->lub_a_data_end) {
        const uint8_t c = static_cast<uint8_t>(*b->lub_a_rec_start++);
        b->lub_a_cur = b->lub_a_rec_start;
        return c;
    }
    if (!base || b->lub_q_buffer_size <= 0) return kReadError;
    // The buffer starts afresh at the descriptor.
    b->lub_q_buf_file_pos += b->lub_q_buf_read;
    b->lub_q_buf_read = 0;
    b->lub_q_carry = 0;
    int64_t got = 0;
    const int ok = for__read_input(b->lub_l_fd, base, b->lub_q_buffer_size, &got, b);
    if (!ok || got == 0) {
        lub_clear(b, lub_v_readahead);
        b->lub_a_rec_start = b->lub_a_cur = nullptr;
        b->lub_a_data_end = base;
        b->lub_a_high_water = nullptr;
        if (!ok) b->lub_q_errno = errno;
        return ok ? kEndOfFile : kReadError;
    }
    lub_set(b, lub_v_readahead);
    b->lub_q_buf_read = got;
    b->lub_a_data_end = b->lub_a_high_water = base + got;
    b->lub_a_rec_start = b->lub_a_cur = base + 1;
    b->lub_q_rec_len = got - 1;
    return static_cast<uint8_t>(base[0]);
}

int readchar(lub *b) {
    lub_clear(b, lub_v_recnum_unknown);
    b->lub_q_recnum = LUB_RECNUM_UNKNOWN;
    if (int rc = finish_unformatted(b)) {
        last_error(rc, 0);
        return -1;
    }
    file_info_entry *fi = b->lub_a_file_info;
    if (fi && lub_test(b, lub_v_formatted)) {
        if (fi->lf_b_lf_owed) {
            lub *w = fi->lf_last_writer ? fi->lf_last_writer : b;
            if (for__write_output(w, "\n", 1) == -1) {
                b->lub_q_errno = errno;
                last_error(FOR_MSG_ERROR_DURING_WRITE, 0);
                return -1;
            }
        }
        fi->lf_b_lf_owed = fi->lf_b_prompt = fi->lf_b_term_line = 0;
    }
    int c = take_byte(b);
    // A CR LF pair of a text or a terminal reads as one LF.
    const bool pairs = !lub_test(b, lub_v_seekable) || (lub_test(b, lub_v_formatted) && lub_test(b, lub_v_seq_access));
    if (c == CR && pairs) {
        const int next = take_byte(b);
        if (next == LF) {
            c = LF;
        } else if (next >= 0) {
            --b->lub_a_rec_start;
            b->lub_a_cur = b->lub_a_rec_start;
        } else {
            c = next;
        }
    }
    if (c < 0) last_error(c, 0);
    return c;
}

// Starts the record the characters of a formatted unit go into.  0 or a
// message number.
int open_char_record(lub *b) {
    char *const base = b->lub_a_buffer;
    if (!base) return FOR_MSG_ERROR_DURING_WRITE;
    const int64_t room = b->lub_q_recl < b->lub_q_buffer_size ? b->lub_q_recl : b->lub_q_buffer_size;
    if (room > 0) std::memset(base, ' ', static_cast<size_t>(room));
    if (records::drop_readahead(b) != 0) return FOR_MSG_ERROR_DURING_WRITE;
    const int rc = records::begin_output_record(b, true);
    if (rc == -1) {
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_portlib", 1508);
        return 0;
    }
    if (rc) return rc;
    b->lub_a_fmt_fill = b->lub_a_rec_start;
    return 0;
}

int writechar(lub *b, uint8_t byte) {
    if (records::drop_readahead(b) != 0) {
        last_error(0, static_cast<int32_t>(b->lub_q_errno));
        return -1;
    }
    const bool formatted = lub_test(b, lub_v_formatted);
    const bool in_record = b->lub_q_org_code == LUB_ORGCODE_TERMINAL || b->lub_q_org_code == LUB_ORGCODE_FMT_SEQ;
    if (!formatted || !in_record) {
        b->lub_q_recnum = LUB_RECNUM_UNKNOWN;
        lub_clear(b, lub_v_recnum_unknown);
        if (for__write_output(b, &byte, 1) == -1) {
            b->lub_q_errno = errno;
            last_error(0, 0);
            return -1;
        }
        return 0;
    }
    file_info_entry *fi = b->lub_a_file_info;
    const bool open = (fi && fi->lf_b_pending && fi->lf_pending_lub == b) || b->lub_w_child_depth > 0;
    if (!open) {
        if (int rc = open_char_record(b)) return rc;
        records::mark_pending(b, true);
    }
    // The characters form one record without a terminator.
    const uint8_t rectype = b->lub_b_rectype;
    b->lub_b_rectype = LUB_RECTYPE_STREAM;
    int rc = 0;
    if (b->lub_a_rec_start >= b->lub_a_data_end) {
        rc = for__put_sf(b);
        if (rc == 0) {
            b->lub_b_rectype = rectype;
            rc = open_char_record(b);
            b->lub_b_rectype = LUB_RECTYPE_STREAM;
        }
    }
    if (rc == 0) {
        *b->lub_a_rec_start++ = static_cast<char>(byte);
        if (!b->lub_a_fmt_fill || b->lub_a_fmt_fill < b->lub_a_rec_start) b->lub_a_fmt_fill = b->lub_a_rec_start;
        // On the terminal each character goes out at once.
        if (b->lub_q_org_code == LUB_ORGCODE_TERMINAL) {
            rc = for__put_sf(b);
            records::mark_pending(b, false);
        }
    }
    b->lub_b_rectype = rectype;
    b->lub_q_recnum = LUB_RECNUM_UNKNOWN;
    lub_clear(b, lub_v_recnum_unknown);
    if (rc) {
        last_error(rc, 0);
        return -1;
    }
    return 0;
}

// A character routine on its unit: errors are returned while it runs
// (the record layer's statement errors come back as their numbers).
template <class Fn>
int32_t character_routine(int unit, int code, int direction, Fn &&fn) {
    Held h(unit, code);
    if (!h.ok()) {
        last_error(h.rc, 0);
        return -1;
    }
    lub *b = h.b;
    const bool returned = lub_test(b, lub_v_err_given);
    lub_set(b, lub_v_err_given);
    int r;
    if (!connected(b, unit, direction)) {
        last_error(0, errno);
        r = -1;
    } else {
        r = fn(b);
    }
    lub_put(b, lub_v_err_given, returned);
    if (h.release() != 0 && r >= 0) return -1;
    return r;
}

}  // namespace

extern "C" {

KST_API int __msportlib_set_posix_io_flag(void) { return 1; }

KST_API int __msportlib_d_gethandle(int unit, char *name, int64_t *name_len) {
    Held h(unit, FOR_STMT_INQUIRE);
    if (!h.ok() || !connected(h.b, unit, kOutput)) return -1;
    lub *b = h.b;
    // The name goes with its NUL only into a buffer that holds both.
    if (b->lub_a_filename && name && name_len) {
        const size_t n = std::strlen(b->lub_a_filename);
        if (static_cast<int64_t>(n) < *name_len) {
            std::memcpy(name, b->lub_a_filename, n + 1);
            *name_len = static_cast<int64_t>(n);
        }
    }
    const int fd = b->lub_l_fd;
    return h.release() == 0 ? fd : -1;
}

KST_API int64_t __msportlib_d_curpos_i8(int unit) { return curpos(unit); }

KST_API int32_t __msportlib_d_curpos(int unit) {
    const int64_t p = curpos(unit);
    return p >= 0 && p <= INT32_MAX ? static_cast<int32_t>(p) : -1;
}

KST_API int32_t __msportlib_d_fseek_i8(int unit, int64_t offset, int32_t origin) {
    if (static_cast<uint32_t>(origin) > 2) return -1;
    Held h(unit, FOR_STMT_FSEEK);
    if (!h.ok() || !lub_test(h.b, lub_v_opened)) return -1;
    lub *b = h.b;
    // Output the unit keeps goes where it was written, before the move.
    if (for__write_output(b, nullptr, 0) == -1 || for__flush_readahead(b, 0) != 0 || finish_unformatted(b) != 0)
        return -1;
    if (!(offset == 0 && origin == SEEK_CUR)) {
        records::leave_append(b);
        const off_t n = kst::file::seek(b->lub_l_fd, offset, origin);
        if (n < 0) return -1;
        records::drop_input(b, n);
    }
    const bool direct = lub_test(b, lub_v_direct), stream = lub_test(b, lub_v_stream);
    const off_t at = kst::file::seek(b->lub_l_fd, 0, SEEK_CUR);
    if (direct) b->lub_q_recnum = b->lub_q_recl > 0 && at > 0 ? at / b->lub_q_recl : 0;
    else b->lub_q_recnum = LUB_RECNUM_UNKNOWN;
    lub_clear(b, lub_v_recnum_unknown);
    if (b->lub_q_org_code == LUB_ORGCODE_UNF_SEQ_BB && at == 0) lub_set(b, lub_v_bb_at_start);
    if (!direct && !stream) lub_set(b, lub_v_truncate_after_write);
    return h.release();
}

KST_API int32_t __msportlib_d_fseek(int unit, int64_t offset, int32_t origin) {
    return __msportlib_d_fseek_i8(unit, offset, origin);
}

KST_API int32_t __msportlib_d_readchar(int unit) {
    return character_routine(unit, FOR_STMT_READCHAR, kInput, [](lub *b) { return readchar(b); });
}

KST_API int32_t __msportlib_d_writechar(int unit, int32_t ch) {
    return character_routine(unit, FOR_STMT_WRITE_SEQ_FMT, kOutput,
                             [ch](lub *b) { return writechar(b, static_cast<uint8_t>(ch)); });
}

}  // extern "C"
