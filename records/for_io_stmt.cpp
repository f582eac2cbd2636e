// The statement protocol shared by every I/O start entry.
#include "core/for_hooks.h"
#include "for_aio.h"
#include "for_core.h"
#include "for_msg.h"
#include "for_open_keys.h"
#include "for_units.h"
#include "records/for_stmt.h"
#include "records/for_statements.h"

namespace kst::io {

// Prepares a unit's block for an I/O statement and carries the statement's errors out.
// parse_specifiers stores the statement's specifiers on the block and marks each changed mode, and
// check_transfer then refuses a transfer that does not suit the connection or those marks, so
// parsing has to come first. connect_by_default and the two copy functions turn the statement's
// control word into option bits on the block. Failures with a block in hand leave through
// error_exit; a failure to get the unit at all goes through acquisition_failed, which may build a
// temporary block so that IOMSG= still receives its text.
__thread uint64_t fast_cases_taken __attribute__((tls_model("initial-exec")));

namespace {

// Touches nothing outside mask, so options that share a flag byte can be copied one after another.
inline void put_bit(uint8_t &byte, uint8_t mask, bool on) {
    byte = static_cast<uint8_t>(on ? (byte | mask) : (byte & ~mask));
}

using units::ctl_has;
using units::effective_ctl;

// A block made only to carry IOMSG= into the error exit after the unit
// itself could not be had.
void discard_carrier(lub *b) {
    if (!b) return;
    if (b->lub_a_fmt_isb) for__free_vm(b->lub_a_fmt_isb);
    const int64_t unit = b->lub_q_unit;
    // Both bounds belong to the direct range. A block numbered outside it has its mutex destroyed
    // here, which must happen before the memory that holds the mutex is freed.
    if (unit < FOR_UNIT_FIRST_DIRECT || unit > FOR_UNIT_LAST_DIRECT) pthread_mutex_destroy(&b->lub_lock.mutex);
    for__free_vm(b);
}

// Without IO_CTL_ERR the error is issued as a message. With it the number goes back to the caller,
// and a temporary block is made only if there is an IOMSG= variable to fill.
int deliver_acquisition_failure(int unit, uint64_t ctl, int err, SpecList spec) {
    if (!(ctl & IO_CTL_ERR)) {
        for__issue_diagnostic(err, 2, unit, "unknown");
        return err;
    }
    // Looking at the first entry is enough, because kSpecOrder puts IOMSG ahead of every other
    // specifier.
    const bool iomsg_first = (ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_SPEC_LIST) && spec.desc &&
                             spec.desc[0].type == IO_TYPE_CHARACTER && spec.desc[0].keyword == FOR_KW_IOMSG;
    if (!iomsg_first) return err;
    lub *carrier = nullptr;
    // Failing to get the carrier costs the IOMSG= text, not the error: the caller still receives
    // the first err.
    if (for__create_lub(unit, &carrier) != 0 || !carrier) return err;
    carrier->lub_q_iomsg_len = static_cast<int64_t>(spec.args[0]);
    carrier->lub_a_iomsg = reinterpret_cast<char *>(spec.args[1]);
    // The carrier is new and error_exit is not given ctl, so the block itself must say that the
    // statement handles its errors.
    kst::lub_set(carrier, kst::lub_v_err_given);
    // The keep disposition leaves the block for discard_carrier to take apart after the text has
    // been stored.
    int r = error_exit(io::Disposition::keep, err, carrier);
    discard_carrier(carrier);
    return r;
}

// One character specifier: saves the unit's mode, stores the statement's
// and marks the override.  Returns 0 or the lookup's error.
int apply_mode(lub *b, uint8_t keyword, int64_t len, const char *text, uint64_t ctl) {
    if (keyword == FOR_KW_PAD && !ctl_has(ctl, IO_CTL_STANDARD)) for__issue_diagnostic(FOR_MSG_PAD_SPECIFIER_NOT_ALLOWED_WITH_F77RTL, 0);
    int64_t code = 0;
    // A text the lookup refuses returns before anything is saved or marked, so the unit keeps its
    // mode.
    if (uint32_t rc = for__open_key(text, static_cast<int32_t>(len), keyword, &code, FOR_KEY_MODE_STMT))
        return static_cast<int>(rc);
    switch (keyword) {
    case FOR_KW_BLANK:
        // The save must precede the store, or the unit's own mode would be lost. A list can name
        // each keyword once at most, so one statement's list does not save over its own saved
        // value.
        kst::lub_put(b, kst::lub_v_blank_null_saved, kst::lub_test(b, kst::lub_v_blank_null));
        kst::lub_put(b, kst::lub_v_blank_null, code == FOR_BLANK_NULL);
        kst::lub_set(b, kst::lub_v_blank_override);
        break;
    case FOR_KW_DECIMAL:
        b->lub_b_decimal_saved = b->lub_b_decimal;
        // Every code other than the comma's gives a decimal point; DELIM below likewise falls back
        // to none.
        b->lub_b_decimal = code == FOR_DECIMAL_COMMA ? LUB_DECIMAL_COMMA : LUB_DECIMAL_POINT;
        kst::lub_set(b, kst::lub_v_decimal_override);
        break;
    case FOR_KW_DELIM:
        b->lub_b_delim_saved = b->lub_b_delim;
        b->lub_b_delim = code == FOR_DELIM_APOSTROPHE ? LUB_DELIM_APOSTROPHE
                         : code == FOR_DELIM_QUOTE    ? LUB_DELIM_QUOTE
                                                      : LUB_DELIM_NONE;
        kst::lub_set(b, kst::lub_v_delim_override);
        break;
    case FOR_KW_PAD:
        kst::lub_put(b, kst::lub_v_pad_yes_saved, kst::lub_test(b, kst::lub_v_pad_yes));
        // PAD='YES' counts only together with IO_CTL_STANDARD; without that bit the mode becomes
        // no padding, whatever the text says.
        kst::lub_put(b, kst::lub_v_pad_yes, code == FOR_PAD_YES && ctl_has(ctl, IO_CTL_STANDARD));
        kst::lub_set(b, kst::lub_v_pad_override);
        break;
    case FOR_KW_ROUND:
        b->lub_b_round_saved = b->lub_b_round;
        // ROUND and SIGN keep the looked-up code itself, narrowed to a byte, where DECIMAL and
        // DELIM translate it to a LUB value.
        b->lub_b_round = static_cast<uint8_t>(code);
        kst::lub_set(b, kst::lub_v_round_override);
        break;
    case FOR_KW_SIGN:
        b->lub_b_sign_saved = b->lub_b_sign;
        b->lub_b_sign = static_cast<uint8_t>(code);
        kst::lub_set(b, kst::lub_v_sign_override);
        break;
    default:
        break;
    }
    return 0;
}

struct SpecKind {
    uint8_t type, keyword;
};
// The order a specifier list must follow. IOMSG comes first so that an error in any later
// specifier already has a variable for its text.
constexpr SpecKind kSpecOrder[] = {
    {IO_TYPE_CHARACTER, FOR_KW_IOMSG}, {IO_TYPE_INT8, FOR_KW_POS},
    {IO_TYPE_CHARACTER, FOR_KW_BLANK}, {IO_TYPE_CHARACTER, FOR_KW_DECIMAL},
    {IO_TYPE_CHARACTER, FOR_KW_DELIM}, {IO_TYPE_CHARACTER, FOR_KW_PAD},
    {IO_TYPE_CHARACTER, FOR_KW_ROUND}, {IO_TYPE_CHARACTER, FOR_KW_SIGN},
};

}  // namespace

// Returns 0, or the error exit's result for the first failing specifier.
int parse_specifiers(lub *b, uint64_t ctl, SpecList spec, StmtSource source) {
    // The list must be present and end with IO_TYPE_END, since the first entry is read without a
    // test.
    const io_spec_entry *d = spec.desc;
    const uint64_t *a = spec.args;
    // One pass over the table serves the whole list, because d moves on only at a match. For
    // IOMSG, DECIMAL, END the first row matches, POS and BLANK are passed over, DECIMAL matches,
    // and d rests on END. Argument words advance in step: two for a character specifier (length,
    // address), one for POS, here four in all.
    for (const SpecKind &k : kSpecOrder) {
        if (d->type != k.type || d->keyword != k.keyword) continue;
        if (k.keyword == FOR_KW_IOMSG) {
            b->lub_q_iomsg_len = static_cast<int64_t>(a[0]);
            b->lub_a_iomsg = reinterpret_cast<char *>(a[1]);
            kst::lub_clear(b, kst::lub_v_stmt_fresh);
            a += 2;
        } else if (k.keyword == FOR_KW_POS) {
            const int64_t pos = static_cast<int64_t>(a[0]);
            a += 1;
            if (!kst::lub_test(b, kst::lub_v_stream)) {
                // An opened unit reports a different message from one that is not, and its IOSTAT=
                // value differs from the message number.
                if (kst::lub_test(b, kst::lub_v_opened)) return error_exit(io::Disposition::release, FOR_MSG_STREAM_DATA_TRANSFER_STATEMENT_IS_NOT_ALLOWED_110, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
                return error_exit(io::Disposition::release, FOR_MSG_STREAM_DATA_TRANSFER_STATEMENT_IS_NOT_ALLOWED_109, b);
            }
            if (b->lub_w_child_depth > 0) return error_exit(io::Disposition::release, FOR_MSG_A_UDIO_CHILD_ROUTINE_MAY_NOT_USE, b);
            int64_t at;
            // POS= counts from 1 and lub_q_pos from 0, so 1 is stored as 0, while 0 gives -1 and
            // is refused. The checked subtraction covers INT64_MIN, where pos - 1 would overflow.
            if (__builtin_sub_overflow(pos, 1, &at) || at < 0) {
                b->lub_q_pos = pos == INT64_MIN ? INT64_MIN : pos - 1;
                return error_exit(io::Disposition::release, FOR_MSG_POSITION_NUMBER_IS_OUTSIDE_OF_THE_VALID, b);
            }
            b->lub_q_pos = at;
        } else {
            const int64_t len = static_cast<int64_t>(a[0]);
            const char *text = reinterpret_cast<const char *>(a[1]);
            a += 2;
            // Specifiers ahead of the failing one are already applied and marked when the error
            // exit runs.
            if (int rc = apply_mode(b, k.keyword, len, text, ctl)) return error_exit(io::Disposition::release, rc, b);
        }
        ++d;
    }
    // An entry still unread here is out of order, repeated or unknown to kSpecOrder. That is an
    // error in the call, not in the user's data, so the message names the source position passed
    // in.
    if (d->type != IO_TYPE_END) for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, source.file, source.line);
    return 0;
}

int acquisition_failed(int unit, uint64_t ctl, int err, SpecList spec, int named) {
    // A zero err is replaced by the consistency message, so that a failed acquisition cannot look
    // like success to the caller.
    return deliver_acquisition_failure(named == kSameUnit ? unit : named, ctl,
                                       err ? err : FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, spec);
}

// The cold end of every statement: one call, so that it spends none of the
// link-time inliner's budget that the statements' loops need.
__attribute__((noinline)) int error_exit(Disposition how, int err, int iostat, lub *b) {
    // On the worker thread the error is neither issued nor sent to ERR= here; both numbers are
    // left in the asynchronous block and err is returned.
    if (aio_block *aio = b->lub_a_aio) {
        if (__atomic_load_n(&aio->aio_b_state, __ATOMIC_ACQUIRE) & AIO_STATE_WORKER) {
            // The waiter of the transfer returns these.
            aio->aio_l_result = err;
            aio->aio_l_reported = iostat;
            // Both links between statement and unit are cut, the statement's first, because it is
            // reached through the pointer cleared next.
            if (b->lub_a_stmt_block) b->lub_a_stmt_block->io_a_lub = nullptr;
            b->lub_a_stmt_block = nullptr;
            return err;
        }
        // A unit with asynchronous state is given back whatever the statement asked.
        how = Disposition::release;
    }
    return diag::io_return(how, err, iostat, b);
}

int check_transfer(lub *b, Transfer t, int64_t rec) {
    const uint8_t form = b->lub_b_flags_form, access = b->lub_b_flags_access;
    // Each form test looks for the opposite form's bit, so a unit with neither bit set passes
    // both. The checks run in a fixed order and the first that fails decides the error.
    if (!t.formatted && (form & LUB_FORM_FORMATTED)) return error_exit(io::Disposition::release, FOR_MSG_UNFORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    if (t.formatted && (form & LUB_FORM_UNFORMATTED)) return error_exit(io::Disposition::release, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    if (t.direct && (access & LUB_ACC_KEYED)) return error_exit(io::Disposition::release, FOR_MSG_DIRECT_ACCESS_I_O_TO_UNIT_OPEN, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    // Sequential transfers to a direct-access unit are let through in two cases: a child
    // statement, and a unit with lub_v_nonadv_dollar set.
    if (!t.direct && (access & LUB_ACC_DIRECT) && !kst::lub_test(b, kst::lub_v_nonadv_dollar) &&
        b->lub_w_child_depth == 0)
        return error_exit(io::Disposition::release, FOR_MSG_SEQUENTIAL_ACCESS_I_O_TO_UNIT_OPEN, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    if (!t.formatted) {
        // These modes steer the editing of text, which an unformatted transfer does not do. The
        // override marks tell a mode given on this statement from one the unit already had.
        const uint8_t refused = t.output ? (LUB_OVR_DECIMAL | LUB_OVR_DELIM | LUB_OVR_ROUND | LUB_OVR_SIGN)
                                         : (LUB_OVR_BLANK | LUB_OVR_DECIMAL | LUB_OVR_PAD | LUB_OVR_ROUND);
        if (b->lub_b_overrides & refused) return error_exit(io::Disposition::release, FOR_MSG_A_KEYWORD_WAS_SPECIFIED_THAT_IS_NOT, b);
    }
    if (t.direct) {
        // A connected unit must have been opened for direct access.
        if (kst::lub_test(b, kst::lub_v_opened) && !(access & LUB_ACC_DIRECT))
            return error_exit(io::Disposition::release, FOR_MSG_DIRECT_I_O_NOT_CONSISTENT_WITH_OPEN, b);
        if (b->lub_w_child_depth > 0) return error_exit(io::Disposition::release, FOR_MSG_A_UDIO_CHILD_ROUTINE_MAY_NOT_USE, b);
        // The record must also end at a file offset that exists.
        int64_t end;
        // A record limit of 0 means no limit. The product is wanted only for its overflow test:
        // with a record length of 1024, record 2^53 would end at 2^63 and is refused, while 2^53 -
        // 1 passes.
        if (rec < 1 || (lub_max_records(b) != 0 && rec > lub_max_records(b)) || __builtin_mul_overflow(rec, b->lub_q_recl, &end))
            return error_exit(io::Disposition::release, FOR_MSG_RECORD_NUMBER_OUTSIDE_RANGE, b);
    }
    return 0;
}

namespace {

// The option bits both the implicit connection and FLUSH copy.
void copy_common_options(lub *b, uint64_t eff) {
    // Most options are written both ways, so one left on by an earlier statement is turned off
    // when this control word lacks it. lub_v_no_wrap_margin is the exception: it is set but not
    // cleared.
    kst::lub_put(b, kst::lub_v_cmdline_names2, ctl_has(eff, IO_CTL_COMPAT2));
    kst::lub_put(b, kst::lub_v_cmdline_names, ctl_has(eff, IO_CTL_CMDLINE_NAMES));
    put_bit(b->lub_b_flags_open, LUB_OPEN_CTL32, ctl_has(eff, IO_CTL_OPEN_BIT0));
    put_bit(b->lub_b_flags_open, LUB_OPEN_CC_LOW, ctl_has(eff, IO_CTL_OPEN_BIT1));
    put_bit(b->lub_b_flags_open, LUB_OPEN_CC_HIGH, ctl_has(eff, IO_CTL_OPEN_BIT2));
    kst::lub_put(b, kst::lub_v_buffered_default, ctl_has(eff, IO_CTL_BUFFERED_DEFAULT));
    kst::lub_put(b, kst::lub_v_ldio_one_blank, ctl_has(eff, IO_CTL_ONE_BLANK));
    kst::lub_put(b, kst::lub_v_buffer_stdout, ctl_has(eff, IO_CTL_BUFFER_STDOUT));
    if (ctl_has(eff, IO_CTL_NO_WRAP_MARGIN)) kst::lub_set(b, kst::lub_v_no_wrap_margin);
    kst::lub_put(b, kst::lub_v_ctl48, ctl_has(eff, IO_CTL_OPT48));
    kst::lub_put(b, kst::lub_v_ctl49, ctl_has(eff, IO_CTL_OPT49));
}

}  // namespace

int connect_by_default(lub *b, uint64_t ctl, int access, int operation, int form) {
    const uint64_t eff = effective_ctl(ctl);
    // Options are stored before for__open_default runs, because that call receives the block but
    // not the control word.
    b->lub_b_flags_opt = units::compile_options(eff);
    copy_common_options(b, eff);
    const uint8_t column = static_cast<uint8_t>((eff & IO_CTL_CONVERT_MASK) >> IO_CTL_CONVERT_SHIFT);
    const bool big = eff & IO_CTL_BIG_ENDIAN;
    // The conversion fields stay untouched unless the statement asks for one. Byte swapping
    // follows the big-endian bit alone, so a column given without that bit marks the unit
    // non-native with swapping off.
    if (big || (column != 0 && column != IO_CTL_CONVERT_UNSET)) {
        kst::lub_set(b, kst::lub_v_nonnative);
        b->lub_b_convert = column;
        kst::lub_put(b, kst::lub_v_byteswap, big);
    }
    if (int rc = for__open_default(b, access, operation, form)) return error_exit(io::Disposition::unconnect, rc, b);
    return 0;
}

void copy_flush_options(lub *b, uint64_t ctl) {
    const uint64_t eff = effective_ctl(ctl);
    // Three bits survive from the unit; every other bit of the byte is rebuilt from the control
    // word and drops out if not set again.
    uint8_t opt = b->lub_b_flags_opt & (LUB_OPT_COMPAT | LUB_OPT_STANDARD | LUB_OPT_COMPAT2);
    if (ctl_has(eff, IO_CTL_NO_CHAR_BLANK)) opt |= LUB_OPT_NO_CHAR_BLANK;
    if (ctl_has(eff, IO_CTL_LOGICAL_ONE)) opt |= LUB_OPT_LOGICAL_ONE;
    // IO_CTL_COMPAT2 adds only the error bit here, since LUB_OPT_COMPAT2 is among the bits kept
    // from the unit. copy_internal_options starts from zero and sets both.
    if (ctl_has(eff, IO_CTL_COMPAT2)) opt |= LUB_OPT_STD_ERRORS;
    if (ctl_has(eff, IO_CTL_MSF_WIDTHS)) opt |= LUB_OPT_MSF_WIDTHS | LUB_OPT_BYTE_BLOCKED;
    b->lub_b_flags_opt = opt;
    copy_common_options(b, eff);
}

void copy_internal_options(lub *b, uint64_t ctl) {
    // Without IO_CTL_HIGH_VALID the upper half is not to be read as options, so it is masked off
    // before any test.
    const uint64_t eff = (ctl & IO_CTL_HIGH_VALID) ? ctl : (ctl & IO_CTL_LOW_HALF);
    uint8_t opt = 0;
    if (eff & IO_CTL_COMPAT) opt |= LUB_OPT_COMPAT;
    if (eff & IO_CTL_STANDARD) opt |= LUB_OPT_STANDARD;
    if (eff & IO_CTL_NO_CHAR_BLANK) opt |= LUB_OPT_NO_CHAR_BLANK;
    if (eff & IO_CTL_COMPAT2) opt |= LUB_OPT_COMPAT2 | LUB_OPT_STD_ERRORS;
    if (eff & IO_CTL_MSF_WIDTHS) opt |= LUB_OPT_MSF_WIDTHS | LUB_OPT_BYTE_BLOCKED;
    if (eff & IO_CTL_LOGICAL_ONE) opt |= LUB_OPT_LOGICAL_ONE;
    b->lub_b_flags_opt = opt;
    // These two are added without being cleared first, so a bit already on the block stays on.
    if (eff & IO_CTL_OPEN_BIT0) b->lub_b_flags_open |= LUB_OPEN_CTL32;
    if (eff & IO_CTL_ONE_BLANK) kst::lub_set(b, kst::lub_v_ldio_one_blank);
}

}  // namespace kst::io
