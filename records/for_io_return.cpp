// The error and end-condition return of I/O statements.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/for_diags.h"
#include "core/for_msgtab.h"
#include "records/for_io_return.h"
#include "for_file_info.h"
#include "for_msg.h"
#include "for_units.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_records.h"

namespace kst::diag {
namespace {


// The IOSTAT= values of an end of file and an end of record.
constexpr int kIostatEnd = -1, kIostatEor = -2;

bool in_eof_set(int e, int kind) {
    if (e == kIostatEnd || e == FOR_MSG_END_OF_FILE_DURING_READ || e == FOR_MSG_END_OF_FILE_ENCOUNTERED) return true;
    if (e == FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT) {
        switch (kind) {
        case FOR_STMT_READ: case FOR_STMT_READ_LIS: case FOR_STMT_READ_NML: case FOR_STMT_READCHAR:
        case FOR_STMT_UNUSED_24: case FOR_STMT_UNUSED_25: case FOR_STMT_UNUSED_32: case FOR_STMT_UNUSED_34:
            return true;
        default: return false;
        }
    }
    return false;
}

bool in_eor_set(int e) { return e == kIostatEor || e == FOR_MSG_END_OF_RECORD_DURING_READ || e == FOR_MSG_END_OF_RECORD_ENCOUNTERED; }

// Namelist statements leave a marker in the block: READ its component stack,
// WRITE its prefix work area.
bool namelist_statement(const lub *b) {
    return b->lub_b_stmt_kind == FOR_STMT_READ_NML || b->lub_a_prefix_buf != nullptr;
}

// A namelist READ's messages say where in the input reading had got to:
// the record's number and the column in it.
constexpr size_t kPlaceRoom = 64;
// A CLOSE that failed in the system says why after the file name.
void append_system_error(const lub *b, char *file) {
    char text[kPlaceRoom];
    const char *why = strerror_r(static_cast<int>(b->lub_q_errno), text, sizeof text);
    const size_t n = std::strlen(file);
    std::snprintf(file + n, kPlaceRoom, ": %s", why ? why : "");
}

void append_input_place(lub *b, char *file) {
    lub_clear(b, lub_v_nml_read);
    msg::Text t = msg::lookup(FOR_MSG_LINE_POSITION, true);
    const char *text = t.found && t.text ? t.text : "";
    if (!msg::same_conversions(text, "%s%d")) return;
    char line[24];
    std::snprintf(line, sizeof line, "%lld", static_cast<long long>(b->lub_q_recnum - 1));
    int64_t col = b->lub_a_rec_start && b->lub_a_rec_base ? b->lub_a_rec_start - b->lub_a_rec_base : 0;
    if (col < 0 || col > INT32_MAX) col = 0;
    const size_t n = std::strlen(file);
    std::snprintf(file + n, kPlaceRoom, text, line, static_cast<int>(col));
}

}  // namespace

// Stored word by word until the record reads back equal, so that a signal
// handler storing in between leaves no torn record.
void store_last_error(threadstor *ts, const int32_t words[5], const char *spec) {
    volatile int32_t *w = ts->last_error;
    for (;;) {
        for (int i = 0; i < 5; ++i) w[i] = words[i];
        bool same = true;
        for (int i = 0; i < 5; ++i) same = same && w[i] == words[i];
        if (same) break;
    }
    if (!spec) return;
    char text[64];
    size_t n = for__strlcpy(text, spec, sizeof text);
    volatile char *t = ts->last_error_text;
    for (;;) {
        for (size_t i = 0; i <= n; ++i) t[i] = text[i];
        bool same = true;
        for (size_t i = 0; i <= n; ++i) same = same && t[i] == text[i];
        if (same) break;
    }
}

// Copies text into a Fortran variable: cut, or padded with blanks.
void fill_variable(char *var, int64_t room, const char *text, size_t len) {
    if (!var || room <= 0) return;
    size_t r = static_cast<size_t>(room);
    if (len >= r) {
        platform::fast_memcpy(var, text, r);
    } else {
        platform::fast_memcpy(var, text, len);
        platform::fast_memset(var + len, ' ', r - len);
    }
}

// Text of message n with the unit's insertions; a text whose conversions
// are not those insertions is given without them rather than misformatted.
void format_unit_message(char *out, size_t size, int n, const char *spec, int unit,
                         const char *file) {
    msg::Text t = msg::lookup(n, true);
    const char *text = t.found && t.text ? t.text : "";
    if (std::strcmp(text, "place holder") == 0) text = "";
    if (spec && msg::same_conversions(text, "%s%d%s"))
        std::snprintf(out, size, text, spec, unit, file);
    else if (!spec && msg::same_conversions(text, "%d%s"))
        std::snprintf(out, size, text, unit, file);
    else if (msg::same_conversions(text, ""))
        std::snprintf(out, size, "%s", text);
    else
        for__strlcpy(out, t.builtin && msg::same_conversions(t.builtin, "") ? t.builtin : text, size);
}

namespace {

// IOMSG= text of an error that a user-defined I/O procedure returned.
void build_udio_iomsg(char *var, int64_t room, int status) {
    if (!var || room <= 0) return;
    msg::Text t = msg::lookup(FOR_MSG_USER_DEFINED_I_O_PROCEDURE_RETURNED_ERROR, true);
    const char *fmt = t.found && t.text ? t.text : "";
    char digits[16];
    int d = std::snprintf(digits, sizeof digits, "%d", status);
    int64_t kept = room;
    while (kept > 0 && (var[kept - 1] == ' ' || var[kept - 1] == 0)) --kept;
    int64_t rest = room - (static_cast<int64_t>(std::strlen(fmt)) - 6 + d);
    void *mem = nullptr;
    if (for__get_vm(room + 1, 0, &mem) != 0 || !mem) {
        for__issue_diagnostic(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, 0);
        return;
    }
    char *buf = static_cast<char *>(mem);
    platform::fast_memset(buf, ' ', static_cast<size_t>(room));
    buf[room] = 0;
    if (rest >= 0) {
        // The child's text is the variable itself: format from a copy.
        void *copy = nullptr;
        if (for__get_vm(kept + 1, 0, &copy) == 0 && copy) {
            platform::fast_memcpy(copy, var, static_cast<size_t>(kept));
            static_cast<char *>(copy)[kept] = 0;
            int prec = static_cast<int>(rest < kept ? rest : kept);
            int n = std::snprintf(buf, static_cast<size_t>(room) + 1, fmt, status, prec,
                                  static_cast<char *>(copy));
            if (n >= 0 && n < room) platform::fast_memset(buf + n, ' ', static_cast<size_t>(room - n));
            for__free_vm(copy);
        }
    }
    if (rest < kept) {
        msg::Text cut = msg::lookup(FOR_MSG_USER_DEFINED_I_O_PROCEDURES_IOMSG_WAS, false);
        std::fprintf(stdout, "%s\n", cut.text ? cut.text : "");
        std::fflush(stdout);
    }
    platform::fast_memcpy(var, buf, static_cast<size_t>(room));
    for__free_vm(mem);
}

// Back to the unconnected state after a failed connection; the block keeps
// its unit number, its place in the table and its lock state.
void reset_unconnected(lub *b) {
    const int64_t unit = static_cast<int32_t>(b->lub_q_unit);
    io_stmt_block *stmt = b->lub_a_stmt_block;
    if (b->lub_a_fmt_isb) {
        if (b->lub_w_child_depth == 0) for__free_vm(b->lub_a_fmt_isb);
        b->lub_a_fmt_isb = nullptr;
    }
    if (b->lub_a_buffer) for__free_vm(b->lub_a_buffer);
    if (b->lub_a_filename && b->lub_w_filename_len != 0) for__free_vm(b->lub_a_filename);
    // The standard streams stay open: a failed connection of one unit must
    // not take them from every other unit and from the C library.
    if (b->lub_l_fd > STDERR_FILENO) ::close(b->lub_l_fd);
    const uint8_t kind = lub_preconn_kind(b);
    lub *next = b->lub_a_next;
    udio_save_rec *save = b->lub_a_udio_save;
    const uint8_t lock_bit = lub_state_load(b) & LUB_ST_LOCKED;
    // The owner word and the state byte stay: waiting threads read them.
    lub_zero_body(b);
    b->lub_a_next = next;
    b->lub_a_udio_save = save;
    lub_state_store(b, lock_bit);
    lub_set_preconn_kind(b, kind != LUB_PRECONN_NONE ? LUB_PRECONN_STREAM : LUB_PRECONN_NONE);
    b->lub_q_unit = unit;
    b->lub_a_stmt_block = stmt;
    for__release_lun(static_cast<int>(unit));
}

void apply_disposition(io::Disposition how, lub *b, int unit) {
    switch (how) {
    case io::Disposition::keep:
        break;
    case io::Disposition::release:
        for__release_lun(unit);
        break;
    case io::Disposition::unconnect:
        reset_unconnected(b);
        break;
    case io::Disposition::close: {
        // Close with the default disposition, then take the unit out of the table.
        int64_t args[8] = {};
        lub_set(b, lub_v_dispose);
        int rc = for__close_proc(args, b);
        int rc2 = for__deallocate_lub(unit);
        if (rc == 0) rc = rc2;
        if (rc != 0) for__issue_diagnostic(rc, 2, unit, "unknown");
        break;
    }
    default:
        break;
    }
}

// A unit that another thread holds is not waited for: two failing threads
// would otherwise wait for each other here.  The look is a hint taken
// without the unit's lock (a stale answer only means one wait or one skip),
// so the race detector is told to leave it alone.
__attribute__((no_sanitize("thread"))) bool held_elsewhere(int unit) {
    if (unit < FOR_UNIT_FIRST_DIRECT || unit > FOR_UNIT_LAST_DIRECT) return false;
    lub *blk = __atomic_load_n(&for__lub_table[kst::units::direct_slot_index(unit)].head, __ATOMIC_ACQUIRE);
    if (!blk) return false;
    pthread_t owner = __atomic_load_n(&blk->lub_q_owner_thread, __ATOMIC_ACQUIRE);
    return owner != 0 && !pthread_equal(owner, pthread_self());
}

void pay_owed_line_feed(lub *failing, int failing_unit) {
    static constexpr int kUnits[4] = {6, -2, 0, -1};
    for (int u : kUnits) {
        lub *blk = nullptr;
        bool acquired = false;
        if (u == failing_unit) {
            blk = failing;
        } else {
            if (held_elsewhere(u)) continue;
            if (for__acquire_lun(u, &blk, nullptr, FOR_STMT_INQUIRE) != 0 || !blk) continue;
            acquired = true;
        }
        file_info_entry *fi = blk->lub_a_file_info;
        // Only a terminal line on standard output or standard error is
        // ended; descriptor 0 is input.
        bool owes = lub_test(blk, lub_v_opened) && fi && (fi->lf_b_lf_owed || fi->lf_b_prompt) &&
                    (blk->lub_l_fd == STDOUT_FILENO || blk->lub_l_fd == STDERR_FILENO);
        if (owes) {
            if (for__write_output(blk, "\n", 1) == -1) std::perror(msg::facility());
            fi->lf_b_lf_owed = 0;
            fi->lf_b_prompt = 0;
        }
        if (acquired) for__release_lun(u);
        if (owes) return;
    }
}

}  // namespace

int io_return(io::Disposition how, int number, int status, lub *b) {
    const int unit = static_cast<int32_t>(b->lub_q_unit);
    const bool udio = number == FOR_MSG_USER_DEFINED_I_O_PROCEDURE_RETURNED_ERROR;
    const int e = udio ? status : number;
    char file[kFileTextRoom + 1 + kPlaceRoom];
    if (b->lub_a_filename) {
        for__strlcpy(file, b->lub_a_filename, kFileTextRoom + 1);
    } else {
        msg::Text unknown = msg::lookup(FOR_MSG_UNKNOWN, false);
        std::snprintf(file, kFileTextRoom + 1, "\"%s\"", unknown.text ? unknown.text : "");
    }
    if (lub_test(b, lub_v_nml_read)) append_input_place(b, file);
    else if (e == FOR_MSG_CLOSE_ERROR && b->lub_q_errno > 0) append_system_error(b, file);

    if (namelist_statement(b) && e != FOR_MSG_OUTPUT_CONVERSION_ERROR && b->lub_a_file_info) {
        b->lub_a_file_info->lf_b_pending = 0;
        b->lub_a_file_info->lf_b_child_io = 0;
    }
    const char *spec = (e == FOR_MSG_INCORRECT_SPECIFIER_FOR_CONNECTED_FILE || e == FOR_MSG_INCORRECT_SPECIFIER_VALUE_FOR_CONNECTED_FILE) ? b->lub_a_msg_keyword : nullptr;

    if (threadstor *ts = error_record()) {
        const int32_t words[5] = {status, static_cast<int32_t>(b->lub_q_errno), 0, unit, 0};
        store_last_error(ts, words, spec);
    }

    if (static_cast<unsigned>(how) > static_cast<unsigned>(io::Disposition::close)) {
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_diags_quarn", 2841);
        how = io::Disposition::keep;
    }

    const int kind = b->lub_b_stmt_kind;
    const bool eof = in_eof_set(e, kind), eor = in_eor_set(e);
    int result;
    bool returned = true;
    if (lub_test(b, lub_v_err_given) && !eof && !eor) result = status;
    else if (lub_test(b, lub_v_ignore_cvt_err) && e == FOR_MSG_OUTPUT_CONVERSION_ERROR) result = status;
    else if (lub_test(b, lub_v_end_given) && eof) result = kIostatEnd;
    else if (lub_test(b, lub_v_eor_given) && eor) result = kIostatEor;
    // IOSTAT= alone takes an end of file or of record as the standard's
    // negative values, whichever statement met it; a status the statement
    // chose apart from its message stays.
    else if (lub_test(b, lub_v_iostat_given)) result = status != e ? status : eof ? kIostatEnd : eor ? kIostatEor : status;
    else returned = false;

    if (returned) {
        if (e == FOR_MSG_ERROR_DURING_WRITE && b->lub_l_write_errno != 0) b->lub_b_write_fail_taken = 1;
        b->lub_q_errno = 0;
        char *var = b->lub_a_iomsg;
        const int64_t room = b->lub_q_iomsg_len;
        if (room != 0 && var) {
            // The text as the message lookup formats it: at most 263 characters.
            if (spec) {
                char text[264];
                format_unit_message(text, sizeof text, status, spec, unit, file);
                fill_variable(var, room, text, std::strlen(text));
            } else if (status == FOR_MSG_USER_DEFINED_I_O_PROCEDURE_RETURNED_ERROR) {
                build_udio_iomsg(var, room, status);
            } else if (!udio) {
                char text[264];
                // An end of file or record returned as its IOSTAT= value keeps its message's text.
                const int shown = status == kIostatEnd || status == kIostatEor ? e : status;
                format_unit_message(text, sizeof text, shown, nullptr, unit, file);
                fill_variable(var, room, text, std::strlen(text));
            }
        }
        apply_disposition(how, b, unit);
        return result;
    }

    pay_owed_line_feed(b, unit);
    if (b->lub_q_errno != 0) {
        errno = static_cast<int>(b->lub_q_errno);
        std::perror(msg::facility());
        b->lub_q_errno = 0;
    }
    for__user_iomsg_buf = b->lub_a_iomsg;
    for__user_iomsg_len = b->lub_a_iomsg && b->lub_q_iomsg_len > 0 ? b->lub_q_iomsg_len : 0;
    if (how != io::Disposition::keep) apply_disposition(how, b, unit);

    if (spec) {
        for__issue_diagnostic(e, 3, spec, unit, file);
    } else if (udio) {
        int shown = status == kIostatEnd   ? FOR_MSG_END_OF_FILE_DURING_READ
                    : status == kIostatEor ? FOR_MSG_END_OF_RECORD_DURING_READ
                                           : status;
        if (for__user_iomsg_len != 0) {
            for__issue_diagnostic(FOR_MSG_USER_DEFINED_I_O_PROCEDURE_RETURNED_ERROR, 3, shown, static_cast<int>(for__user_iomsg_len), for__user_iomsg_buf);
        } else {
            const char *t = for__get_msg(status, 0);
            char copy[264];
            for__strlcpy(copy, t, sizeof copy);
            for__issue_diagnostic(FOR_MSG_USER_DEFINED_I_O_PROCEDURE_RETURNED_ERROR, 3, shown, static_cast<int>(std::strlen(copy)), copy);
        }
    } else {
        // A unit that could not be connected would drop every record written
        // to it: the statement cannot go on, and its failure is shown as
        // severe and ends the program even where the message is a warning.
        const int shown = how == io::Disposition::unconnect ? e | kShowAsSevere : e;
        msg::Text t = msg::lookup(e, true);
        if (t.found && t.text && !msg::same_conversions(t.text, "%d%s"))
            for__issue_diagnostic(shown, 0);   // not a unit message: shown as it stands
        else
            for__issue_diagnostic(shown, 2, unit, file);
    }
    for__user_iomsg_buf = nullptr;
    for__user_iomsg_len = 0;
    if (how == io::Disposition::unconnect) {
        const for_msg_entry *m = msg::find_entry(static_cast<uint32_t>(e));
        if (m && m->severity < msg::severe) end_program(exit_status_for(e), false);
    }
    return e;
}

}  // namespace kst::diag

extern "C" KST_API int for__io_return(int disposition, int number, int status, lub *block) {
    return kst::diag::io_return(static_cast<kst::io::Disposition>(disposition), number, status, block);
}

