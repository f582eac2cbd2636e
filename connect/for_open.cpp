// The OPEN statement with the re-OPEN of a connected unit.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "for_connect.h"
#include "for_core.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_open_keys.h"
#include "for_units.h"
#include "lub.h"
#include "records/for_io_return.h"
#include "units/for_lub_mgt.h"
#include "connect/for_connect_stmt.h"
#include "records/for_statements.h"
#include "records/for_stmt.h"
#include "records/for_file.h"


// ---- the OPEN statement ------------------------------------------------------

namespace kst::connect {

using units::compile_options;
using units::ctl_has;
using units::effective_ctl;

namespace {

// Writes the bit either way, so a flag left by an earlier connection is cleared as well as set.
// The cast narrows the result again after integer promotion: byte 0x05 with mask 0x04 and on=false
// gives 0x01.
inline void put_bit(uint8_t &byte, uint8_t mask, bool on) {
    byte = static_cast<uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

}  // namespace

// Rewrites the unit's option flags from the control word after effective_ctl has adjusted it.
// for_open calls it once on acquiring the unit and again after a re-OPEN has closed the old file.
void apply_connect_options(lub *b, uint64_t ctl) {
    const uint64_t eff = effective_ctl(ctl);
    put_bit(b->lub_b_flags_return, LUB_RET_ERR, ctl_has(eff, IO_CTL_ERR));
    b->lub_b_flags_opt = compile_options(eff);
    put_bit(b->lub_b_flags_buf, LUB_BUF_CMDLINE_NAMES, ctl_has(eff, IO_CTL_CMDLINE_NAMES));
    put_bit(b->lub_b_flags_buf, LUB_BUF_CMDLINE2, ctl_has(eff, IO_CTL_COMPAT2));
    put_bit(b->lub_b_flags_buf, LUB_BUF_DEFAULT, ctl_has(eff, IO_CTL_BUFFERED_DEFAULT));
    put_bit(b->lub_b_flags_open, LUB_OPEN_CTL32, ctl_has(eff, IO_CTL_OPEN_BIT0));
    put_bit(b->lub_b_flags_open, LUB_OPEN_CC_LOW, ctl_has(eff, IO_CTL_OPEN_BIT1));
    put_bit(b->lub_b_flags_open, LUB_OPEN_CC_HIGH, ctl_has(eff, IO_CTL_OPEN_BIT2));
    put_bit(b->lub_b_overrides, LUB_OVR_CTL39, ctl_has(eff, IO_CTL_ONE_BLANK));
    put_bit(b->lub_b_flags_rec2, LUB_R2_BUFFER_STDOUT, ctl_has(eff, IO_CTL_BUFFER_STDOUT));
    // Unlike its neighbours this bit is only ever set here: a control word without it leaves an
    // earlier setting standing.
    if (ctl_has(eff, IO_CTL_NO_WRAP_MARGIN)) b->lub_b_flags_rec2 |= LUB_R2_NO_WRAP_MARGIN;
    lub_state_put(b, LUB_ST_CTL46, ctl_has(eff, IO_CTL_BLANK_ENDS_WORD));
    put_bit(b->lub_b_flags_iostat, LUB_IOS_CTL48, ctl_has(eff, IO_CTL_OPT48));
    put_bit(b->lub_b_flags_iostat, LUB_IOS_CTL49, ctl_has(eff, IO_CTL_OPT49));
    const bool big = eff & IO_CTL_BIG_ENDIAN;
    const uint8_t column = static_cast<uint8_t>((eff & IO_CTL_CONVERT_MASK) >> IO_CTL_CONVERT_SHIFT);
    put_bit(b->lub_b_flags_convert, LUB_CVT_BYTESWAP, big);
    // The conversion column is stored when the big-endian bit is on or the column holds a real
    // choice. With the bit off and a column of 0 or IO_CTL_CONVERT_UNSET, lub_b_convert and
    // LUB_CVT_NONNATIVE keep their former values, while the byte-swap bit has already been
    // rewritten.
    if (big || (column != 0 && column != IO_CTL_CONVERT_UNSET)) {
        b->lub_b_flags_convert |= LUB_CVT_NONNATIVE;
        b->lub_b_convert = column;
    }
}

// Reports an error found before the statement holds a unit. Without IO_CTL_ERR the diagnostic is
// issued at once; with it the code is returned, and if the statement has IOMSG a temporary block
// carries the text out.
int early_failure(int unit, uint64_t ctl, int err, char *iomsg, int64_t iomsg_len) {
    if (!(ctl & IO_CTL_ERR)) {
        for__issue_diagnostic(err, 2, unit, "unknown");
        return err;
    }
    if (!iomsg) return err;
    lub *carrier = nullptr;
    // If even the temporary block can't be made, the original error is returned without a message,
    // so the caller still learns the first cause.
    if (for__create_lub(unit, &carrier) != 0 || !carrier) return err;
    carrier->lub_b_flags_return |= LUB_RET_ERR;
    carrier->lub_b_flags_state &= static_cast<uint8_t>(~LUB_ST_STMT);
    carrier->lub_a_iomsg = iomsg;
    carrier->lub_q_iomsg_len = iomsg_len;
    const int r = kst::diag::io_return(kst::io::Disposition::keep, err, carrier);
    if (carrier->lub_a_fmt_isb) for__free_vm(carrier->lub_a_fmt_isb);
    // The mutex lives inside the block, so it has to be destroyed before the block is freed.
    // Numbers from FOR_UNIT_FIRST_DIRECT to FOR_UNIT_LAST_DIRECT skip this step.
    if (unit < FOR_UNIT_FIRST_DIRECT || unit > FOR_UNIT_LAST_DIRECT) pthread_mutex_destroy(&carrier->lub_lock.mutex);
    for__free_vm(carrier);
    return r;
}

}  // namespace kst::connect

namespace {

using namespace kst;
using kst::units::ctl_has;

constexpr int kInvalid = FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
constexpr int kSpecifier = FOR_MSG_INCORRECT_SPECIFIER_FOR_CONNECTED_FILE;
constexpr int kSpecifierValue = FOR_MSG_INCORRECT_SPECIFIER_VALUE_FOR_CONNECTED_FILE;
constexpr int kSeek = FOR_MSG_OPERATION_REQUIRES_SEEK_ABILITY;

// Picks the code for a bad specifier value: the specific one when the unit has LUB_OPT_STD_ERRORS,
// otherwise the one general code.
int invalid(const lub *u, int specific) { return (u->lub_b_flags_opt & LUB_OPT_STD_ERRORS) ? specific : kInvalid; }

// Moves to the end (APPEND) or the start (REWIND) and says whether the unit
// was already there; a unit that was elsewhere is put back.
int check_position(lub *u, int64_t position, bool *same) {
    *same = true;
    if (position == 0 || position == FOR_POSITION_ASIS) return 0;
    const bool seekable = lub_test(u, lub_v_seekable);
    // A unit that can't seek counts as being at 0. REWIND then compares 0 with 0 and passes, and
    // APPEND returns early as already in place.
    const int64_t here = seekable ? file::seek(u->lub_l_fd, 0, SEEK_CUR) : 0;
    if (here < 0) {
        u->lub_q_errno = errno;
        return kSeek;
    }
    int64_t there = 0;
    if (position == FOR_POSITION_APPEND) {
        if (!seekable) return 0;
        there = file::seek(u->lub_l_fd, 0, SEEK_END);
    } else if (seekable) {
        there = file::seek(u->lub_l_fd, 0, SEEK_SET);
    }
    if (there < 0) {
        u->lub_q_errno = errno;
        return kSeek;
    }
    // Example: with the file at byte 40 of 100, APPEND yields there=100 and here=40, so same
    // becomes false and the unit is put back at 40. At byte 100 both agree and no second seek is
    // needed, since the probe ended where it began.
    if (there != here) {
        *same = false;
        if (seekable && file::seek(u->lub_l_fd, here, SEEK_SET) < 0) {
            u->lub_q_errno = errno;
            return kSeek;
        }
    }
    return 0;
}

// The specifiers a re-OPEN may not change, in the order they are checked.
// Returns 0, or 103/104 with the specifier's text in lub_a_msg_keyword.
int check_unchangeable(open_arg_block *a, lub *u) {
    // Stores the pointer, not a copy, so the argument must outlive this call; string literals do.
    // The default code suits specifiers with a value, while the bare keywords READONLY, SHARED and
    // NOSHARED pass kSpecifier.
    auto refuse = [u](const char *what, int rc = kSpecifierValue) {
        u->lub_a_msg_keyword = what;
        u->lub_q_msg_keyword_len = static_cast<int64_t>(std::strlen(what));
        return rc;
    };
    const bool seq = lub_test(u, lub_v_seq_access), stream = lub_test(u, lub_v_stream);
    const bool readonly = lub_test(u, lub_v_readonly), writeonly = lub_test(u, lub_v_writeonly);
    switch (a->access) {
    case 0: break;
    // The sequential flag alone isn't enough: a unit that also has the stream flag is refused.
    case FOR_ACCESS_SEQUENTIAL: if (!seq || stream) return refuse("ACCESS="); break;
    case FOR_ACCESS_DIRECT: if (!lub_test(u, lub_v_direct)) return refuse("ACCESS="); break;
    case FOR_ACCESS_KEYED: if (!lub_test(u, lub_v_keyed)) return refuse("ACCESS="); break;
    case FOR_ACCESS_STREAM: if (!stream) return refuse("ACCESS="); break;
    case FOR_ACCESS_APPEND: {
        if (!seq || !lub_test(u, lub_v_seekable)) return refuse("ACCESS=");
        // This seek really moves the unit to its end and doesn't return. A POSITION= check further
        // down therefore starts from the end: APPEND agrees, while REWIND on a non-empty file is
        // refused.
        const int64_t end = file::seek(u->lub_l_fd, 0, SEEK_END);
        if (end < 0) {
            u->lub_q_errno = errno;
            return kSeek;
        }
        break;
    }
    default: return refuse("ACCESS=");
    }
    // Shared by ACTION= and MODE=, which take the same values. READWRITE matches only when neither
    // the read-only nor the write-only flag is set; 0 means the specifier wasn't given.
    auto action_ok = [&](int64_t v) {
        switch (v) {
        case 0: return true;
        case FOR_ACTION_READ: return readonly;
        case FOR_ACTION_WRITE: return writeonly;
        case FOR_ACTION_READWRITE: return !readonly && !writeonly;
        default: return false;
        }
    };
    if (!action_ok(a->action)) return refuse("ACTION=");
    // The variable must be the same one by address and also have the same integer kind, because
    // either difference would change what gets updated.
    if (a->assoc_var && (a->assoc_var != u->lub_a_assocvar ||
                         static_cast<uint8_t>(a->assoc_var_type) != u->lub_b_assocvar_kind))
        return refuse("ASSOCIATEVARIABLE=");
    // Every unit connected by OPEN has an ownership block: the mode is the flag.
    const bool async = lub_test(u, lub_v_async_open);
    if (a->asynchronous == FOR_ASYNCH_NO && async) return refuse("ASYNCHRONOUS=");
    if (a->asynchronous == FOR_ASYNCH_YES && !async) return refuse("ASYNCHRONOUS=");
    const bool buffered = lub_test(u, lub_v_buffered) || lub_test(u, lub_v_buffered_pos);
    if (a->buffered == FOR_BUFFERED_NO && buffered) return refuse("BUFFERED=");
    // BUFFERED=YES on an unbuffered unit is tolerated for a terminal and for a direct unit with
    // lub_v_nonadv_dollar; elsewhere it is a mismatch.
    if (a->buffered == FOR_BUFFERED_YES && !buffered && u->lub_q_org_code != LUB_ORGCODE_TERMINAL &&
        !(lub_test(u, lub_v_direct) && lub_test(u, lub_v_nonadv_dollar)))
        return refuse("BUFFERED=");
    switch (a->dispose) {
    case 0: break;
    case FOR_DISPOSE_KEEP: if (lub_test(u, lub_v_scratch)) return refuse("DISPOSE="); break;
    // The three deleting forms are checked against the delete flag alone; printing or submitting
    // as well makes no difference to the answer.
    case FOR_DISPOSE_DELETE:
    case FOR_DISPOSE_PRINT_DELETE:
    case FOR_DISPOSE_SUBMIT_DELETE:
        if (!lub_test(u, lub_v_delete_at_close)) return refuse("DISPOSE=");
        break;
    case FOR_DISPOSE_PRINT: if (!lub_test(u, lub_v_print_at_close)) return refuse("DISPOSE="); break;
    case FOR_DISPOSE_SUBMIT: if (!lub_test(u, lub_v_submit_at_close)) return refuse("DISPOSE="); break;
    default: return refuse("DISPOSE=");
    }
    switch (a->form) {
    case 0: break;
    case FOR_FORM_FORMATTED: if (!lub_test(u, lub_v_formatted)) return refuse("FORM="); break;
    case FOR_FORM_UNFORMATTED:
        if (!lub_test(u, lub_v_unformatted) && !lub_test(u, lub_v_byte_blocked)) return refuse("FORM=");
        break;
    case FOR_FORM_BINARY: if (!lub_test(u, lub_v_binary)) return refuse("FORM="); break;
    default: return refuse("FORM=");
    }
    if (a->maxrec && a->maxrec != lub_max_records(u)) return refuse("MAXREC=");
    if (!action_ok(a->mode)) return refuse("MODE=");
    const bool shared = lub_test(u, lub_v_shared);
    if (a->noshared && shared) return refuse("NOSHARED", kSpecifier);
    if (a->organization && a->organization != u->lub_b_organization) return refuse("ORGANIZATION=");
    if (a->position && a->position != FOR_POSITION_ASIS) {
        // The only refusal here that names no specifier: it returns its own code and leaves
        // lub_a_msg_keyword null, as the caller set it.
        if (lub_test(u, lub_v_direct) || lub_test(u, lub_v_keyed))
            return FOR_MSG_INCONSISTENT_OPEN_CLOSE_PARAMETERS;
        bool same = true;
        if (int rc = check_position(u, a->position, &same)) return rc;
        if (!same) return refuse("POSITION=");
    }
    if (a->readonly && !readonly) return refuse("READONLY", kSpecifier);
    if (a->recl && a->recl != u->lub_q_recl_spec) return refuse("RECL=");
    if (a->recordtype) {
        // VARIABLE is compared as LUB_RECTYPE_VARIABLE4, the form the unit records for it; other
        // values are compared unchanged.
        const int64_t want = a->recordtype == FOR_RECORDTYPE_VARIABLE ? int64_t{LUB_RECTYPE_VARIABLE4} : a->recordtype;
        if (want != u->lub_b_rectype) return refuse("RECORDTYPE=");
    }
    if (a->share) {
        // The four sharing bits are isolated and compared for equality, so one extra bit is enough
        // to refuse. DENYNONE, for instance, needs the shared flag and LUB_F2_SHARE_READ with the
        // other three bits clear.
        const uint8_t locks = u->lub_b_flags_form2 & (LUB_F2_SHARE_READ | LUB_F2_DENYRD | LUB_F2_SHARE_WRITE |
                                                      LUB_F2_DENYWR);
        bool ok;
        switch (a->share) {
        case FOR_SHARE_COMPAT:
        case FOR_SHARE_DENYNONE: ok = shared && locks == LUB_F2_SHARE_READ; break;
        case FOR_SHARE_DENYRW: ok = !shared && locks == LUB_F2_SHARE_WRITE; break;
        default: ok = false; break;  // DENYRD and DENYWR are never granted
        }
        if (!ok) return refuse("SHARE=");
    }
    if (a->shared && !shared) return refuse("SHARED", kSpecifier);
    switch (a->status) {
    // OLD and UNKNOWN fit a file that is already connected, and SCRATCH fits only a scratch unit;
    // any other status is refused.
    case 0: case FOR_STATUS_OLD: case FOR_STATUS_UNKNOWN: break;
    case FOR_STATUS_SCRATCH: if (!lub_test(u, lub_v_scratch)) return refuse("STATUS="); break;
    default: return refuse("STATUS=");
    }
    return 0;
}

}  // namespace

extern "C" {

// Applies a re-OPEN of the same file, after for__reopen_file has returned 0. A zero field means
// the specifier was absent and its mode stays. The result is 0 or the message code that for_open
// hands to its failure path.
KST_API uint32_t for__update_reopen_keywords(open_arg_block *a, lub *u) {
    const bool formatted = lub_test(u, lub_v_formatted);
    // The changeable modes: only those the statement names change.
    switch (a->blank) {
    case 0: break;
    case FOR_BLANK_ZERO: lub_clear(u, lub_v_blank_null); break;
    case FOR_BLANK_NULL: lub_set(u, lub_v_blank_null); break;
    default: return invalid(u, FOR_MSG_ILLEGAL_BLANK_VALUE);
    }
    if (a->carriagecontrol) {
        // The range is tested before the value is narrowed to a byte, so an out-of-range number
        // can't wrap into a valid one.
        if (a->carriagecontrol < FOR_CARRIAGE_FORTRAN || a->carriagecontrol > FOR_CARRIAGE_NONE)
            return invalid(u, FOR_MSG_ILLEGAL_CARRIAGECONTROL_VALUE);
        u->lub_b_carriage = static_cast<uint8_t>(a->carriagecontrol);
        // Carriage control also decides the record type, but only for formatted sequential units:
        // NONE gives plain stream records and the other values give LF-terminated ones.
        // RECORDTYPE= is compared later, against this new type.
        const bool sequential_org = u->lub_b_organization != LUB_ORG_RELATIVE && u->lub_b_organization != LUB_ORG_INDEXED;
        if (sequential_org && !lub_test(u, lub_v_direct) && !lub_test(u, lub_v_keyed) && !lub_test(u, lub_v_binary) &&
            !lub_test(u, lub_v_binary_layout) && !lub_test(u, lub_v_unformatted))
            u->lub_b_rectype = a->carriagecontrol == FOR_CARRIAGE_NONE ? LUB_RECTYPE_STREAM : LUB_RECTYPE_STREAM_LF;
    }
    switch (a->delim) {
    case 0: break;
    case FOR_DELIM_NONE: u->lub_b_delim = LUB_DELIM_NONE; break;
    case FOR_DELIM_APOSTROPHE: u->lub_b_delim = LUB_DELIM_APOSTROPHE; break;
    case FOR_DELIM_QUOTE: u->lub_b_delim = LUB_DELIM_QUOTE; break;
    default: return invalid(u, FOR_MSG_ILLEGAL_DELIM_VALUE);
    }
    switch (a->pad) {
    case 0: break;
    case FOR_PAD_NO: lub_clear(u, lub_v_pad_yes); break;
    // PAD=YES takes effect only where lub_v_not_f77rtl is set; otherwise the flag ends up clear,
    // just as with PAD=NO.
    case FOR_PAD_YES: lub_put(u, lub_v_pad_yes, lub_test(u, lub_v_not_f77rtl)); break;
    default: return invalid(u, FOR_MSG_ILLEGAL_PAD_VALUE);
    }
    if (lub_test(u, lub_v_unformatted) || lub_test(u, lub_v_binary) || lub_test(u, lub_v_binary_layout)) {
        if (int rc = for__set_foreign_bits(u, a)) return static_cast<uint32_t>(rc);
    }
    // An unknown record type is settled before check_unchangeable, which compares RECORDTYPE= with
    // it.
    if (formatted && u->lub_q_org_code != LUB_ORGCODE_TERMINAL && u->lub_b_rectype == LUB_RECTYPE_UNKNOWN) {
        if (int rc = for__set_terminator_option(u)) return static_cast<uint32_t>(rc);
    }
    // Clears the text of any earlier refusal, so that an error without a keyword, such as a failed
    // seek, can't be reported with an old one.
    u->lub_a_msg_keyword = nullptr;
    if (int rc = check_unchangeable(a, u)) return static_cast<uint32_t>(rc);
    // These four are stored only once every unchangeable specifier has passed.
    if (a->round) u->lub_b_round = static_cast<uint8_t>(a->round);
    if (a->decimal) u->lub_b_decimal = static_cast<uint8_t>(a->decimal);
    if (a->sign) u->lub_b_sign = static_cast<uint8_t>(a->sign);
    if (a->encoding) u->lub_b_encoding = static_cast<uint8_t>(a->encoding);
    return 0;
}

// Decides whether the OPEN names the file already connected. Returns 0 for the same file, still
// open; -1 when the name differs and the old file has been closed, so the caller must connect
// anew; otherwise an error code.
KST_API int for__reopen_file(open_arg_block *a, lub *u) {
    // Output of the old connection reaches its file first; a failure is
    // the statement's, not lost.
    if (for__write_output(u, nullptr, 0) == -1) {
        u->lub_q_errno = errno;
        return FOR_MSG_ERROR_DURING_WRITE;
    }
    filename_request req{a->status, a->file, static_cast<int32_t>(a->file_len), a->default_file, a->default_file_len};
    char name[FOR_NAME_MAX + 1];
    int by_name = 1, is_file = 1;
    if (int rc = for__compute_filename(u, &req, name, &by_name, &is_file)) return rc;
    const char *cur = u->lub_a_filename ? u->lub_a_filename : "";
    // The comparison is of the names as text, after for__compute_filename has worked in STATUS=,
    // FILE= and the default name. A unit without a name is compared as an empty string.
    if (std::strcmp(name, cur) == 0) return 0;
    // The statement block belongs to the OPEN still in progress, so it is saved across the close
    // and put back for the caller to finish with.
    io_stmt_block *stmt = u->lub_a_stmt_block;
    lub_clear(u, lub_v_dispose);
    // A zeroed block stands for a CLOSE with no specifiers, so the statement's own STATUS= has no
    // influence on how the old file is closed.
    const close_arg_block none{};
    const int rc = kst::units::close_unit(&none, u, true);
    u->lub_a_stmt_block = stmt;
    return rc != 0 ? rc : -1;
}

// Runs OPEN in a fixed order: decode the arguments, settle the unit number, acquire the unit,
// apply options, then either update the existing connection or make a new one. The way out depends
// on the stage reached: early_failure before a unit is held, fail while it is held, and the
// unconnect path once for__open_proc has failed.
KST_API int for_open(io_stmt_block *blk, int32_t unit, uint64_t ctl, const void *kw_desc, const void *kw_args) {
    using namespace kst::units;
    using namespace kst::connect;
    open_arg_block a{};
    // A decoding error is only remembered here and raised once the unit is held, so that it goes
    // through the same failure path as later errors.
    const uint32_t decoded = for__open_args(kw_desc, kw_args, &a);
    int early = 0;
    bool numbered = false;   // a NEWUNIT number is held for this statement
    if (a.newunit) {
        int32_t n = 0;
        early = for__get_free_newunit(&n, a.newunit_type);
        if (early == 0) {
            numbered = true;
            unit = n;
            // NEWUNIT numbers are negative, so only the lower bound matters. For a one-byte
            // variable -128 fits, but -129 is below INT8_MIN and gives the overflow error; the
            // number is already marked as held and is given back.
            if ((a.newunit_type == IO_TYPE_INT1 && n < INT8_MIN) || (a.newunit_type == IO_TYPE_INT2 && n < INT16_MIN))
                early = FOR_MSG_INTEGER_ASSIGNMENT_OVERFLOW;
            else if (a.file == nullptr && a.status != FOR_STATUS_SCRATCH)
                early = FOR_MSG_IF_NEWUNIT_APPEARS_IN_OPEN_STATEMENT_EITHER;
        }
    } else if (kst::units::reserved_unit(unit)) {
        early = FOR_MSG_INVALID_LOGICAL_UNIT_NUMBER;
    }
    // A NEWUNIT number goes back when its OPEN fails.
    auto give_back = [&] {
        if (numbered) for__release_newunit(unit);
    };
    const bool async = decoded == 0 && a.asynchronous == FOR_ASYNCH_YES;
    const int code = a.newunit ? (async ? FOR_STMT_OPEN_ASYNC_NEWUNIT : FOR_STMT_OPEN_NEWUNIT)
                               : (async ? FOR_STMT_OPEN_ASYNC : FOR_STMT_OPEN);
    if (early != 0) {
        give_back();
        return early_failure(unit, ctl, early, a.iomsg, a.iomsg_len);
    }
    lub *u = nullptr;
    if (int rc = for__acquire_lun(unit, &u, blk, code); rc != 0 || !u) {
        give_back();
        return early_failure(unit, ctl, rc ? rc : FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, a.iomsg,
                             a.iomsg_len);
    }
    // Has to come before the first call of fail: it sets the error-return flag, and the next two
    // lines attach the IOMSG variable for this statement's failures.
    apply_connect_options(u, ctl);
    u->lub_a_iomsg = a.iomsg;
    u->lub_q_iomsg_len = a.iomsg_len;
    if (lub_test(u, lub_v_cmdline_names) && (unit == FOR_UNIT_STDIN || unit == FOR_UNIT_STDOUT) && lub_preconn_kind(u) == LUB_PRECONN_STREAM)
        lub_set_preconn_kind(u, LUB_PRECONN_ENV);

    // The unit is released before its number is given back, so the number isn't free for reuse
    // while this statement still holds the block.
    auto fail = [&](int rc) {
        const int r = kst::io::error_exit(kst::io::Disposition::release, rc, u);
        give_back();
        return r;
    };
    if (u->lub_w_child_depth > 0) return fail(FOR_MSG_OPEN_OPERATION_IS_FORBIDDEN_WHILE_IN_CHILD);
    if (lub_test(u, lub_v_ret_bit4)) return fail(FOR_MSG_DUPLICATE_FILE_SPECIFICATIONS);
    if (decoded != 0) return fail(static_cast<int>(decoded));

    if (lub_test(u, lub_v_opened)) {
        const int same = for__reopen_file(&a, u);
        if (same == 0) {
            if (uint32_t rc = for__update_reopen_keywords(&a, u)) return fail(static_cast<int>(rc));
            // IOMSG belongs to the caller and to this statement only; a pointer left in the unit
            // could be written through by a later one.
            u->lub_a_iomsg = nullptr;
            u->lub_q_iomsg_len = 0;
            return kst::io::end_statement(blk, u, unit);
        }
        if (same != -1) return fail(same);
        // The unit has just been through a close, so its number, options and IOMSG are set again
        // before for__open_proc fills in the new connection.
        u->lub_q_unit = unit;
        apply_connect_options(u, ctl);
        u->lub_a_iomsg = a.iomsg;
        u->lub_q_iomsg_len = a.iomsg_len;
    }
    if (uint32_t rc = for__open_proc(&a, u)) {
        const int r = kst::io::error_exit(kst::io::Disposition::unconnect, static_cast<int>(rc), u);
        // The number and the block made for it go back together.
        if (numbered) {
            // The block goes first and the number second; the other way round, the number could be
            // handed out again while its old block still existed.
            for__deallocate_lub(unit);
            for__release_newunit(unit);
        }
        return r;
    }
    // Asynchronous transfers are not built yet: the mode is recorded only.
    if (async) lub_set(u, lub_v_async_open);
    lub_keep_plain(u);
    u->lub_a_iomsg = nullptr;
    u->lub_q_iomsg_len = 0;
    // The one end (the hold's code is the form's, so it has no scope of its own).
    if (int rc = kst::io::end_statement(blk, u, unit)) return rc;
    // The caller's variable is written only after the statement has ended without error, so a
    // failed OPEN leaves it untouched.
    if (a.newunit) {
        switch (a.newunit_type) {
        // Copies exactly as many bytes as the variable has, with no demand on its alignment. The
        // narrowing loses nothing because the one-byte and two-byte ranges were checked when the
        // number was obtained.
        case IO_TYPE_INT1: { const int8_t v = static_cast<int8_t>(unit); std::memcpy(a.newunit, &v, 1); break; }
        case IO_TYPE_INT2: { const int16_t v = static_cast<int16_t>(unit); std::memcpy(a.newunit, &v, 2); break; }
        case IO_TYPE_INT4: std::memcpy(a.newunit, &unit, 4); break;
        case IO_TYPE_INT8: { const int64_t v = unit; std::memcpy(a.newunit, &v, 8); break; }
        default: for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_open", 1127); break;
        }
    }
    return 0;
}

}  // extern "C"
