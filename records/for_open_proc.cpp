// The connection procedure shared by OPEN, the default connection and
// for_fdopen: specifiers to unit-block codes, the open itself with its
// read-only fallback, sharing locks, positioning, record length, buffering
// and the record buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cvt.h"
#include "for_connect.h"
#include "core/for_vm.h"
#include "for_core.h"
#include "for_file_info.h"
#include "for_msg.h"
#include "for_units.h"
#include "lub.h"
#include "core/for_env.h"
#include "units/for_env_config.h"
#include "units/for_lub_mgt.h"
#include "records/for_records.h"
#include "records/for_io_return.h"
#include "records/for_statements.h"
#include "records/for_file.h"

namespace kst::units {

// Storage that connections draw on: buffer_setup takes the record buffer and the formatted state
// block from the first two, and store_name takes the file name's copy from the third.
vm::SparePool record_buffers{true};
vm::SparePool state_blocks{false};
vm::SparePool name_blocks{false};

}  // namespace kst::units

namespace {

using namespace kst;

constexpr int kInconsistent = FOR_MSG_INCONSISTENT_OPEN_CLOSE_PARAMETERS;
constexpr int kInvalid = FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
// kDefaultBlock is the lower bound of the default block size and also the buffer unit of
// unformatted units without direct access. The others use kSmallUnit unless a block size is given.
constexpr int64_t kDefaultBlock = 131072;
constexpr int64_t kSmallUnit = 8192;
constexpr int64_t kVirtualThreshold = 20480;
// FORM= not given, and the second code FORM='BINARY' arrives as besides
// FOR_FORM_BINARY.
constexpr int64_t kFormNotGiven = 0;
constexpr int64_t kFormBinaryToo = 3;

// Connection state the steps pass on to each other.
struct Conn {
    Conn(open_arg_block *b, lub *unit) : blk(b), u(unit), opt(unit->lub_b_flags_opt) { name[0] = '\0'; }
    open_arg_block *blk;
    lub *u;
    // A copy of the unit's option byte, taken at construction. A step that changes lub_b_flags_opt
    // must refresh it, as access_mode does for stream access, or later steps decide on old
    // options.
    uint8_t opt;
    int flags = O_RDWR;
    // Zero means that for__compute_filename has already left a descriptor in the unit, so
    // open_file takes that one instead of opening c.name.
    int open_by_name = 1;
    int is_file = 1;
    bool made_scratch = false;
    bool own_fd = false;       // the descriptor was opened here (or is our scratch file)
    // Set by record_layout when the carriage control depends on the device. carriage_after_open
    // settles it, since isatty needs an open descriptor.
    bool cc_undecided = false;
    bool empty_file = false;   // a regular file of length 0 at the open
    const units::OpenEnv *env = &units::open_env();
    char name[FOR_NAME_MAX + 1];

    // The mask must have exactly one bit set: the shift goes by its lowest bit, and a mask of zero
    // has no defined result. A mask of 4 shifts by 2 and tests that bit.
    bool opt_has(uint8_t mask) const { return (opt >> __builtin_ctz(mask)) & 1u; }
    int inconsistent() const { return opt_has(LUB_OPT_STD_ERRORS) ? FOR_MSG_PAD_SPECIFIER_NOT_ALLOWED_FOR_AN_UNFORMATTED : kInconsistent; }
    // The specific message is used only under LUB_OPT_STD_ERRORS; otherwise every bad value gives
    // the same general message.
    int invalid(int specific) const { return opt_has(LUB_OPT_STD_ERRORS) ? specific : kInvalid; }
    bool readonly() const { return lub_test(u, lub_v_readonly); }
    bool writeonly() const { return lub_test(u, lub_v_writeonly); }
    bool formatted() const { return lub_test(u, lub_v_formatted); }
    // True for whatever lacks the formatted bit, so binary units and those with the compat layout
    // count as unformatted too. The answer means something only after form has run.
    bool unformatted() const { return !formatted(); }
    bool direct() const { return lub_test(u, lub_v_direct); }
    bool keyed() const { return lub_test(u, lub_v_keyed); }
    bool stream() const { return lub_test(u, lub_v_stream); }
    bool binary() const { return lub_test(u, lub_v_binary); }
    bool compat_layout() const { return lub_test(u, lub_v_binary_layout); }
};

// The second bit records that read-only came from READONLY or from the fallback in
// open_with_less_access, as opposed to ACTION= or MODE=.
void set_readonly(lub *u, bool by_readonly) {
    lub_set(u, lub_v_readonly);
    if (by_readonly) lub_set(u, lub_v_fell_readonly);
}

// ---- access mode, access, status, dispose, form ----

int access_mode(Conn &c) {
    // READONLY is looked at first because the checks below compare against it: READONLY together
    // with ACTION='WRITE' ends as inconsistent. The open flags gathered here are completed by
    // status_flags.
    lub *u = c.u;
    if (c.blk->readonly) {
        set_readonly(u, true);
        c.flags = O_RDONLY;
    } else {
        c.flags = O_RDWR;
    }
    // ACTION= and MODE= take the same values and go through the same switch, ACTION= first. They
    // differ in the message for an illegal value.
    const int64_t values[2] = {c.blk->action, c.blk->mode};
    const int specific[2] = {FOR_MSG_ILLEGAL_ACTION_VALUE, FOR_MSG_ILLEGAL_MODE_VALUE};
    for (int i = 0; i < 2; ++i) {
        switch (values[i]) {
        case 0: break;
        case FOR_ACTION_READ: set_readonly(u, false); c.flags = O_RDONLY; break;
        case FOR_ACTION_READWRITE:
            if (c.readonly()) return c.inconsistent();
            c.flags = O_RDWR;
            break;
        case FOR_ACTION_WRITE:
            if (c.readonly()) return c.inconsistent();
            lub_set(u, lub_v_writeonly);
            c.flags = O_WRONLY;
            break;
        default: return c.invalid(specific[i]);
        }
    }
    switch (c.blk->access) {
    case 0: case FOR_ACCESS_SEQUENTIAL: lub_set(u, lub_v_seq_access); break;
    case FOR_ACCESS_DIRECT: lub_set(u, lub_v_direct); break;
    case FOR_ACCESS_APPEND:
        if (c.readonly()) return c.inconsistent();
        lub_set(u, lub_v_seq_access);
        // This is just a request. The seek to the end happens in position, once there is a
        // descriptor.
        lub_set(u, lub_v_append_pending);
        break;
    case FOR_ACCESS_KEYED: lub_set(u, lub_v_keyed); break;
    case FOR_ACCESS_STREAM:
        lub_set(u, lub_v_stream);
        lub_set(u, lub_v_seq_access);
        // Stream access switches two options off for the whole connection, so form then picks the
        // plain unformatted bit instead of the compat layout. This has to happen before any step
        // that asks for these options.
        u->lub_b_flags_opt &= static_cast<uint8_t>(~(LUB_OPT_COMPAT2 | LUB_OPT_BYTE_BLOCKED));
        c.opt = u->lub_b_flags_opt;
        break;
    default: return c.invalid(FOR_MSG_ILLEGAL_ACCESS_VALUE);
    }
    return 0;
}

int status_flags(Conn &c) {
    lub *u = c.u;
    const bool append = lub_test(u, lub_v_append_pending);
    // No STATUS= is the standard's UNKNOWN.
    if (c.blk->status == 0) c.blk->status = FOR_STATUS_UNKNOWN;
    switch (c.blk->status) {
    case FOR_STATUS_NEW:
        if (append && !c.opt_has(LUB_OPT_COMPAT2)) return c.inconsistent();
        // O_EXCL makes the system refuse an existing file in the same step that creates it;
        // open_error turns the EEXIST into a message.
        c.flags |= O_CREAT | O_EXCL;
        break;
    case FOR_STATUS_OLD: lub_set(u, lub_v_status_old); break;
    case FOR_STATUS_SCRATCH:
        if (append && !c.opt_has(LUB_OPT_COMPAT2)) return c.inconsistent();
        c.flags |= O_CREAT;
        lub_set(u, lub_v_scratch);
        break;
    case FOR_STATUS_UNKNOWN:
        // A read-only unit normally does not create its file, so a missing one is reported as not
        // found. LUB_OPT_COMPAT2 keeps the creation.
        if (c.readonly() && !c.opt_has(LUB_OPT_COMPAT2)) lub_set(u, lub_v_status_old);
        else c.flags |= O_CREAT;
        break;
    // No O_TRUNC here: the old contents stay until replace_contents cuts them, which comes after
    // the share lock has been obtained.
    case FOR_STATUS_REPLACE: c.flags |= O_CREAT; break;
    default: return c.invalid(FOR_MSG_ILLEGAL_STATUS_VALUE);
    }
    // Read after the status switch, which may just have set the scratch bit. Deleting a scratch
    // file at close is accepted, but keeping, printing or submitting one is not.
    const bool scratch = lub_test(u, lub_v_scratch);
    const bool ro = c.readonly();
    switch (c.blk->dispose) {
    case 0: break;
    case FOR_DISPOSE_KEEP:
        if (scratch) return c.inconsistent();
        break;
    case FOR_DISPOSE_DELETE:
        if (ro) return c.inconsistent();
        lub_set(u, lub_v_delete_at_close);
        break;
    case FOR_DISPOSE_PRINT:
    case FOR_DISPOSE_SUBMIT:
        if (scratch) return c.inconsistent();
        lub_set(u, c.blk->dispose == FOR_DISPOSE_PRINT ? lub_v_print_at_close : lub_v_submit_at_close);
        break;
    case FOR_DISPOSE_PRINT_DELETE:
    case FOR_DISPOSE_SUBMIT_DELETE:
        if (scratch || ro) return c.inconsistent();
        lub_set(u, lub_v_delete_at_close);
        lub_set(u, c.blk->dispose == FOR_DISPOSE_PRINT_DELETE ? lub_v_print_at_close : lub_v_submit_at_close);
        break;
    default: return kInvalid;
    }
    return 0;
}

// Exactly one of the two bits is set. The formatted bit stays clear both ways, so unformatted()
// holds for either layout.
void set_unformatted(Conn &c) {
    if (c.opt_has(LUB_OPT_BYTE_BLOCKED)) lub_set(c.u, lub_v_binary_layout);
    else lub_set(c.u, lub_v_unformatted);
}

int form(Conn &c) {
    switch (c.blk->form) {
    case FOR_FORM_FORMATTED: lub_set(c.u, lub_v_formatted); break;
    case FOR_FORM_UNFORMATTED: set_unformatted(c); break;
    case kFormBinaryToo:
    case FOR_FORM_BINARY: lub_set(c.u, lub_v_binary); break;
    // Without FORM=, direct, keyed and stream access mean unformatted and plain sequential access
    // means formatted. The access bits must therefore be set before this step.
    case kFormNotGiven:
        if (c.direct() || c.keyed() || c.stream()) set_unformatted(c);
        else lub_set(c.u, lub_v_formatted);
        break;
    default: return c.invalid(FOR_MSG_ILLEGAL_FORM_VALUE);
    }
    // BLANK= on an unformatted unit is refused only when lub_v_ctl48 is set, whereas DELIM= and
    // PAD= are refused regardless.
    if (c.unformatted()) {
        if ((c.blk->blank && lub_test(c.u, lub_v_ctl48)) || c.blk->delim || c.blk->pad) return c.inconsistent();
    }
    return 0;
}

// ---- record type, carriage control, organization ----

bool stream_kind(int rt) { return rt >= LUB_RECTYPE_STREAM && rt <= LUB_RECTYPE_STREAM_CRLF; }

int record_layout(Conn &c) {
    // The parts are settled in the order in which they depend on each other: a given record type,
    // the carriage control, the organization, then a default record type drawn from the other two.
    // The combination is checked last, when every default is in place.
    lub *u = c.u;
    const int64_t rt_given = c.blk->recordtype;
    if (rt_given > LUB_RECTYPE_STREAM_CRLF || rt_given < 0) return kInvalid;
    int rt = static_cast<int>(rt_given);
    if (rt == LUB_RECTYPE_FIXED && c.stream()) return c.inconsistent();
    if ((rt == LUB_RECTYPE_SEGMENTED || rt == LUB_RECTYPE_VARIABLE4) && (c.direct() || c.keyed() || c.stream() || c.formatted()))
        return c.inconsistent();
    // The two variable types become one from here on. Because this follows the check above, a
    // formatted sequential unit may still name LUB_RECTYPE_VARIABLE, though not
    // LUB_RECTYPE_VARIABLE4.
    if (rt == LUB_RECTYPE_VARIABLE) rt = LUB_RECTYPE_VARIABLE4;
    u->lub_b_rectype = static_cast<uint8_t>(rt);

    const bool plain_unf = c.unformatted() || c.binary() || c.compat_layout();
    switch (c.blk->carriagecontrol) {
    // Without CARRIAGECONTROL=, a formatted unit that also has no record type is left open until
    // the device is known. Unformatted units and those with a given record type get none at once.
    case 0:
        if (c.opt_has(LUB_OPT_COMPAT2) && c.direct() && c.formatted()) u->lub_b_carriage = LUB_CC_LIST;
        else if (rt == LUB_RECTYPE_FIXED || rt == LUB_RECTYPE_VARIABLE4 || plain_unf ||
                 (c.formatted() && stream_kind(rt)))
            u->lub_b_carriage = LUB_CC_NONE;
        else c.cc_undecided = true;
        break;
    case FOR_CARRIAGE_FORTRAN:
        if (c.stream()) return c.inconsistent();
        u->lub_b_carriage = LUB_CC_FORTRAN;
        break;
    case FOR_CARRIAGE_LIST:
        if (c.stream()) return c.inconsistent();
        // For an explicit stream record type the terminator is counted by record_length instead,
        // so it is not added twice. RECL=80 with line-feed records gives 81 both ways: here
        // through the record overhead, and without RECORDTYPE= through carriage_after_open.
        u->lub_b_carriage = (c.formatted() && stream_kind(rt)) ? LUB_CC_NONE : LUB_CC_LIST;
        break;
    case FOR_CARRIAGE_NONE: u->lub_b_carriage = LUB_CC_NONE; break;
    default: return c.invalid(FOR_MSG_ILLEGAL_CARRIAGECONTROL_VALUE);
    }

    const bool append = lub_test(u, lub_v_append_pending);
    switch (c.blk->organization) {
    case 0: u->lub_b_organization = c.keyed() ? LUB_ORG_INDEXED : LUB_ORG_SEQUENTIAL; break;
    case FOR_ORGANIZATION_SEQUENTIAL:
        if (c.keyed() || (c.direct() && rt != 0 && rt != LUB_RECTYPE_FIXED)) return c.inconsistent();
        u->lub_b_organization = LUB_ORG_SEQUENTIAL;
        break;
    case FOR_ORGANIZATION_RELATIVE:
        if (c.keyed()) return c.inconsistent();
        u->lub_b_organization = LUB_ORG_RELATIVE;
        break;
    case FOR_ORGANIZATION_INDEXED:
        if (c.direct() || append || c.stream()) return c.inconsistent();
        u->lub_b_organization = LUB_ORG_INDEXED;
        break;
    default: return kInvalid;
    }
    const bool rel_or_idx = u->lub_b_organization == LUB_ORG_RELATIVE || u->lub_b_organization == LUB_ORG_INDEXED;

    // Relative, indexed, direct and keyed files get fixed-length records. A formatted sequential
    // unit gets line-feed records unless its carriage control is none, which makes it a plain
    // stream.
    if (rt == 0) {
        if (rel_or_idx || c.direct() || c.keyed()) rt = LUB_RECTYPE_FIXED;
        else if (c.binary() || c.compat_layout()) rt = LUB_RECTYPE_STREAM;
        else if (c.unformatted()) rt = c.stream() ? LUB_RECTYPE_STREAM : LUB_RECTYPE_VARIABLE4;
        else rt = u->lub_b_carriage == LUB_CC_NONE ? LUB_RECTYPE_STREAM : LUB_RECTYPE_STREAM_LF;
        u->lub_b_rectype = static_cast<uint8_t>(rt);
    }
    // Repeated on the final type because the organization may call for fixed records even where
    // the access alone does not.
    if ((c.direct() || c.keyed() || rel_or_idx) && rt != LUB_RECTYPE_FIXED) return c.inconsistent();
    if (c.compat_layout() && lub_test(u, lub_v_seq_access) && !c.stream() && rt != LUB_RECTYPE_STREAM)
        return c.inconsistent();
    if (rt == LUB_RECTYPE_VARIABLE4 &&
        (u->lub_b_carriage == LUB_CC_FORTRAN || u->lub_b_carriage == LUB_CC_LIST))
        return c.inconsistent();
    return 0;
}

int blank_mode(Conn &c) {
    switch (c.blk->blank) {
    case FOR_BLANK_ZERO: lub_clear(c.u, lub_v_blank_null); break;
    case FOR_BLANK_NULL: lub_set(c.u, lub_v_blank_null); break;
    case 0:
        // When BLANK= is missing, blanks are ignored, except for a unit without FILE= under
        // LUB_OPT_COMPAT, where the bit is cleared.
        lub_put(c.u, lub_v_blank_null, !(c.blk->file == nullptr && c.opt_has(LUB_OPT_COMPAT)));
        break;
    default: return c.invalid(FOR_MSG_ILLEGAL_BLANK_VALUE);
    }
    return 0;
}

// ---- record length ----

int record_length(Conn &c) {
    // Four fields leave this step: the length in the caller's units, the data length in bytes, the
    // framing overhead, and lub_q_recl, which is data plus overhead. An unformatted variable
    // record with RECL=100 counted in words gives 100, 400, 8 and 408.
    lub *u = c.u;
    open_arg_block *b = c.blk;
    const int rt = u->lub_b_rectype;
    int64_t recl = b->recl;
    bool given = recl != 0;
    // The environment supplies a length only when RECL= is missing, and never for stream access,
    // where the later check would otherwise not know whose length it is refusing. A malformed
    // variable fails the connection instead of being ignored.
    if (!given && !c.stream()) {
        const int32_t env = c.formatted() ? for__l_fmtrecl : for__l_ufmtrecl;
        if (env == FOR_SIZE_ERRONEOUS)
            return c.formatted() ? FOR_MSG_FORT_FMT_RECL_ENVIRONMENT_VARIABLE_HAS_ERRONEOUS
                                 : FOR_MSG_FORT_UFMT_RECL_ENVIRONMENT_VARIABLE_HAS_ERRONEOUS;
        if (env != FOR_SIZE_UNSET && env != 0) {
            recl = env;
            given = true;
        }
    }
    if (!given) {
        // Fixed records and direct access cannot do without a length, since the place of a record
        // is computed from it.
        if (rt == LUB_RECTYPE_FIXED || c.direct()) return c.opt_has(LUB_OPT_STD_ERRORS) ? FOR_MSG_ILLEGAL_RECORD_NUMBER : FOR_MSG_INCONSISTENT_RECORD_LENGTH;
        int64_t bytes, spec;
        if (c.binary() || c.compat_layout() || (c.unformatted() && c.stream())) bytes = 1024, spec = 65536;
        else if (c.formatted() && c.opt_has(LUB_OPT_COMPAT2)) bytes = 1024, spec = 1024;
        else if (c.formatted() && c.stream()) bytes = 1025, spec = 1024;
        else if (c.formatted()) bytes = 133, spec = 132;
        else bytes = 2048, spec = 510;
        u->lub_q_recl = bytes;
        u->lub_q_recl_bytes = bytes;
        u->lub_q_recl_spec = spec;
        u->lub_b_rec_overhead = 0;
        b->recl = spec;
        // This bit says more than that the record may grow: buffer_setup reads it as "no length
        // was given" when it picks the line width and the window threshold.
        lub_set(u, lub_v_growable_rec);
        return 0;
    }
    if (b->recl != 0 && c.stream()) return FOR_MSG_RECL_SPECIFIER_MAY_NOT_BE_APPLIED_TO;
    if (c.opt_has(LUB_OPT_COMPAT2) && (recl < 1 || recl > 4294967290LL)) return FOR_MSG_ILLEGAL_RECL_VALUE;
    if (recl < 1) return FOR_MSG_RECL_VALUE_MUST_BE_A_POSITIVE_NUMBER;
    // Bounded so that framing and buffer sizes stay far from overflow.
    if (recl > (INT64_C(1) << 56)) return FOR_MSG_ILLEGAL_RECL_VALUE;
    b->recl = recl;
    u->lub_q_recl_spec = recl;
    int64_t bytes = recl;
    // A length of an unformatted unit counts four-byte words unless the caller says it is in bytes
    // or lub_v_ret_bit4 is set. The bound on recl above keeps this product within 64 bits.
    if (c.unformatted() && !lub_test(u, lub_v_ret_bit4) && !b->recl_in_bytes) {
        bytes = recl * 4;
        lub_set(u, lub_v_recl_words);
    }
    u->lub_q_recl_bytes = bytes;
    int overhead;
    switch (rt) {
    case LUB_RECTYPE_FIXED: overhead = 0; break;
    case LUB_RECTYPE_VARIABLE:
    // Eight bytes frame each record, a four-byte length before the data and one after it;
    // append_position relies on the same layout.
    case LUB_RECTYPE_VARIABLE4: overhead = 8; break;
    case LUB_RECTYPE_SEGMENTED:
        // RECL counts the control bytes here.
        if (bytes <= 4) return FOR_MSG_SEGMENTED_RECORD_LENGTH_INCLUDES_CONTROL_BYTES_MUST;
        // The control bytes are already part of the length, so nothing is added, and the caller's
        // figure is reduced instead. RECL=10 in words gives 40 bytes with lub_q_recl 40 and
        // lub_q_recl_spec 9.
        u->lub_q_recl = bytes;
        u->lub_q_recl_spec -= b->recl_in_bytes ? 4 : 1;
        u->lub_b_rec_overhead = 4;
        return 0;
    case LUB_RECTYPE_STREAM:
        overhead = 0;
        // A binary stream drops the given length for the defaults and is marked growable, so later
        // steps treat it as though no RECL= had been there.
        if (c.binary()) {
            u->lub_q_recl = 1024;
            u->lub_q_recl_spec = 65536;
            u->lub_b_rec_overhead = 0;
            lub_set(u, lub_v_growable_rec);
            return 0;
        }
        break;
    case LUB_RECTYPE_STREAM_LF:
    // The terminator is counted here only when the carriage control is none. With any other
    // carriage control, carriage_after_open adds it.
    case LUB_RECTYPE_STREAM_CR: overhead = u->lub_b_carriage == LUB_CC_NONE ? 1 : 0; break;
    case LUB_RECTYPE_STREAM_CRLF: overhead = u->lub_b_carriage == LUB_CC_NONE ? 2 : 0; break;
    default:
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_open_proc", 2244);
        return FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
    }
    u->lub_b_rec_overhead = static_cast<uint8_t>(overhead);
    u->lub_q_recl = bytes + overhead;
    return 0;
}

// ---- specifiers stored as they are ----

int stored_modes(Conn &c) {
    // Must follow form and access_mode, because DELIM= and PAD= are judged by the formatted bit
    // and POSITION= by the access bits.
    lub *u = c.u;
    open_arg_block *b = c.blk;
    // An associated variable the unit already has is kept when this request names none. The record
    // limit below is stored in any case, and connect may still lower it for direct access.
    if (b->assoc_var) {
        u->lub_a_assocvar = b->assoc_var;
        u->lub_b_assocvar_kind = static_cast<uint8_t>(b->assoc_var_type);
    }
    lub_set_max_records(u, b->maxrec);
    if (b->delim && c.unformatted()) return c.inconsistent();
    switch (b->delim) {
    case 0: case FOR_DELIM_NONE: u->lub_b_delim = LUB_DELIM_NONE; break;
    case FOR_DELIM_APOSTROPHE: u->lub_b_delim = LUB_DELIM_APOSTROPHE; break;
    case FOR_DELIM_QUOTE: u->lub_b_delim = LUB_DELIM_QUOTE; break;
    default: return c.invalid(FOR_MSG_ILLEGAL_DELIM_VALUE);
    }
    if (b->pad && c.unformatted()) return c.inconsistent();
    switch (b->pad) {
    case 0: case FOR_PAD_YES: lub_put(u, lub_v_pad_yes, c.opt_has(LUB_OPT_STANDARD)); break;
    case FOR_PAD_NO: lub_clear(u, lub_v_pad_yes); break;
    default: return c.invalid(FOR_MSG_ILLEGAL_PAD_VALUE);
    }
    // POSITION= is only validated here, before a file is touched. The function position acts on it
    // after the open.
    if (b->position < 0 || b->position > 3) return c.invalid(FOR_MSG_ILLEGAL_POSITION_VALUE);
    if (b->position != 0 && (c.direct() || c.keyed())) return c.inconsistent();
    return 0;
}

int sharing(Conn &c) {
    lub *u = c.u;
    open_arg_block *b = c.blk;
    // Earlier sharing bits are dropped first, so that the locks chosen below do not add to what
    // the unit held before.
    u->lub_b_flags_form2 &= static_cast<uint8_t>(~(LUB_F2_SHARE_READ | LUB_F2_DENYRD | LUB_F2_SHARE_WRITE |
                                                   LUB_F2_DENYWR));
    lub_clear(u, lub_v_share_lock);
    // What a re-OPEN's SHARED, NOSHARED and SHARE= are checked against.
    lub_put(u, lub_v_shared, b->shared || b->share == FOR_SHARE_DENYNONE);
    // The lock itself is taken later by take_share_lock, which reads lub_v_share_read to choose
    // between a shared and an exclusive lock.
    auto read_lock = [&] { lub_set(u, lub_v_share_read), lub_set(u, lub_v_share_lock); };
    auto write_lock = [&] { lub_set(u, lub_v_share_write), lub_set(u, lub_v_share_lock); };
    switch (b->share) {
    case 0:
        // A write-only unit takes no read lock and a read-only unit no write lock: the system
        // grants a record lock only on a descriptor opened for the matching kind of access.
        if (b->shared && !c.writeonly()) read_lock();
        else if (b->noshared && !c.readonly()) write_lock();
        break;
    case FOR_SHARE_DENYNONE:
        if (b->noshared) return FOR_MSG_A_SHARE_LOCK_REQUEST_IN_AN_OPEN;
        if (!c.writeonly()) read_lock();
        break;
    case FOR_SHARE_DENYRW:
        if (b->shared) return FOR_MSG_A_SHARE_LOCK_REQUEST_IN_AN_OPEN;
        if (b->noshared && c.readonly()) lub_set(u, lub_v_share_read);
        else if (c.readonly()) read_lock();
        else write_lock();
        break;
    default: return kInvalid;
    }
    if (c.unformatted() && (b->round || b->decimal || b->sign)) return c.inconsistent();
    if (!c.formatted() && b->encoding) return c.inconsistent();
    u->lub_b_round = static_cast<uint8_t>(b->round);
    u->lub_b_decimal = static_cast<uint8_t>(b->decimal);
    u->lub_b_sign = static_cast<uint8_t>(b->sign);
    u->lub_b_encoding = static_cast<uint8_t>(b->encoding);
    return 0;
}

// ---- device kind and buffering ----

void device_kind(Conn &c) {
    // The number of the descriptor decides, not the device behind it: standard output counts as a
    // terminal here even when redirected to a file. A unit that is still to be opened by name has
    // no known descriptor and is classed by its form and access.
    lub *u = c.u;
    int known_fd = -1;
    if (c.blk->fd_given) known_fd = c.blk->fd;
    else if (!c.open_by_name) known_fd = u->lub_l_fd;
    int64_t code;
    if (known_fd == STDOUT_FILENO || known_fd == STDERR_FILENO) code = LUB_ORGCODE_TERMINAL;
    else if (c.binary()) code = c.direct() ? LUB_ORGCODE_BIN_DIRECT : c.keyed() ? LUB_ORGCODE_BIN_KEYED : LUB_ORGCODE_BIN_SEQ;
    else if (c.formatted()) code = c.direct() ? LUB_ORGCODE_FMT_DIRECT : c.keyed() ? LUB_ORGCODE_FMT_KEYED : LUB_ORGCODE_FMT_SEQ;
    else if (c.direct()) code = LUB_ORGCODE_UNF_DIRECT;
    else if (c.keyed()) code = LUB_ORGCODE_UNF_KEYED;
    else code = c.compat_layout() ? LUB_ORGCODE_UNF_SEQ_BB : LUB_ORGCODE_UNF_SEQ;
    u->lub_q_org_code = code;
}

void set_buffered(lub *u) {
    lub_set(u, lub_v_buffered_pos);
    lub_set(u, lub_v_buffered);
    lub_clear(u, lub_v_unbuffered);
}

void set_unbuffered(lub *u) {
    // lub_v_buffered_pos is left as it was, unlike in set_buffered, which sets it. The threshold
    // variable is read according to that bit.
    lub_set(u, lub_v_unbuffered);
    lub_clear(u, lub_v_buffered);
}

int buffering(Conn &c) {
    lub *u = c.u;
    const bool terminal = u->lub_q_org_code == LUB_ORGCODE_TERMINAL;
    switch (c.blk->buffered) {
    case FOR_BUFFERED_NO:
        lub_clear(u, lub_v_buffered_pos);
        lub_clear(u, lub_v_unbuffered);
        lub_clear(u, lub_v_buffered);
        break;
    case 0:
        // A terminal stays unbuffered whatever the option or the environment says; the exception
        // for standard output comes at the end of this function.
        if (terminal) set_unbuffered(u);
        else if (lub_test(u, lub_v_buffered_default) || core::env_value_true(c.env->buffered)) set_buffered(u);
        else set_unbuffered(u);
        break;
    case FOR_BUFFERED_YES:
        if (terminal) set_unbuffered(u);
        else set_buffered(u);
        break;
    default: return kInvalid;
    }
    if (lub_test(u, lub_v_buffered_pos)) {
        // The threshold matters only to buffered units, so a bad value cannot fail the others.
        // Text that does not convert, or a value below 1 such as "0", fails the connection.
        if (const char *v = c.env->buffering_threshold) {
            int32_t n = 0;
            const size_t len = std::strlen(v);
            if (len > INT32_MAX || cvt_text_to_integer(v, static_cast<int32_t>(len), 2, &n) != 0 || n < 1)
                return FOR_MSG_THE_FORT_BUFFERING_THRESHOLD_ENVIRONMENT_VARIABLE_HAS;
            u->lub_q_buf_threshold = n;
            lub_set(u, lub_v_threshold_valid);
        }
    }
    // This comes last because the switch above has just cleared the buffered bit for terminals. It
    // puts the bit back for the standard output units when the option or the environment asks for
    // it.
    const int64_t unit = u->lub_q_unit;
    if (terminal && (unit == FOR_UNIT_TYPE || unit == FOR_UNIT_PRINT || unit == FOR_UNIT_STDOUT) &&
        (lub_test(u, lub_v_buffer_stdout) || core::env_value_true(c.env->buffer_stdout)))
        lub_set(u, lub_v_buffered);
    return 0;
}

// ---- open and lock ----

int system_open(Conn &c, int flags) {
    // The system takes the process umask off this mode, so a typical mask of 022 creates files as
    // 0644.
    const mode_t mode = 0666;
    if (c.blk->user_open_proc) {
        // A user routine replaces the open call. It gets pointers to copies, so whatever it
        // changes there is not seen here, and its result is taken as the descriptor, with a
        // negative one as failure.
        auto routine = reinterpret_cast<for_user_open_routine>(c.blk->user_open_proc);
        int32_t f = flags, m = static_cast<int32_t>(mode), unit = static_cast<int32_t>(c.u->lub_q_unit);
        return routine(c.name, &f, &m, &unit, static_cast<int32_t>(std::strlen(c.name)));
    }
    return ::open(c.name, flags, mode);
}

// The rare paths of a connection are kept out of line and cold, so that the
// common OPEN runs through few cache lines.
[[gnu::cold, gnu::noinline]] int open_error(Conn &c, int err) {
    // The system's error number is kept in the unit before it is mapped, since several errors
    // share one message.
    c.u->lub_q_errno = err;
    switch (err) {
    case ENOENT: return c.opt_has(LUB_OPT_STD_ERRORS) ? FOR_MSG_FILE_NOT_FOUND_602 : FOR_MSG_FILE_NOT_FOUND_29;
    case ENXIO: return FOR_MSG_NO_SUCH_DEVICE;
    case EACCES:
    case EROFS: return c.opt_has(LUB_OPT_STD_ERRORS) ? FOR_MSG_ACCESS_NOT_ALLOWED : FOR_MSG_PERMISSION_TO_ACCESS_FILE_DENIED;
    case EEXIST: return c.opt_has(LUB_OPT_STD_ERRORS) ? FOR_MSG_FILE_ALREADY_EXISTS : FOR_MSG_CANNOT_OVERWRITE_EXISTING_FILE;
    case ENOTDIR:
    case ENAMETOOLONG: return FOR_MSG_FILE_NAME_SPECIFICATION_ERROR;
    case EMFILE: return FOR_MSG_TOO_MANY_OPEN_FILES;
    default: return FOR_MSG_OPEN_FAILURE;
    }
}

// A refused read-write open tried again read-only (and write-only with
// option bit 2); the descriptor or -1 with *err set.
[[gnu::cold, gnu::noinline]] int open_with_less_access(Conn &c, int *err) {
    lub *u = c.u;
    // Just the access mode is exchanged; creation flags chosen by status_flags stay in force for
    // the second and third attempts.
    int fd = system_open(c, (c.flags & ~O_ACCMODE) | O_RDONLY);
    *err = errno;
    if (fd >= 0) {
        set_readonly(u, true);
    } else if (c.opt_has(LUB_OPT_COMPAT2)) {
        fd = system_open(c, (c.flags & ~O_ACCMODE) | O_WRONLY);
        *err = errno;
        if (fd >= 0) {
            lub_set(u, lub_v_writeonly);
            lub_clear(u, lub_v_readonly);
            lub_clear(u, lub_v_fell_readonly);
        }
    }
    return fd;
}

int open_file(Conn &c) {
    lub *u = c.u;
    int fd;
    int err = 0;
    if (c.blk->fd_given) {
        fd = c.blk->fd;
    } else if (!c.open_by_name) {
        fd = u->lub_l_fd;
        // No open call is made on this path, so errno would say nothing. The number stored in the
        // unit is used, or EBADF when there is none, so that a failure never carries a zero.
        err = u->lub_q_errno ? static_cast<int>(u->lub_q_errno) : EBADF;
    } else {
        fd = system_open(c, c.flags);
        err = errno;
        // Less access is tried only when the program did not ask for a direction itself.
        // ACTION='WRITE' on a protected file fails at once instead of ending up read-only.
        if (fd < 0 && (err == EACCES || err == EROFS || err == EPERM) && !c.opt_has(LUB_OPT_COMPAT) && !c.readonly() &&
            !c.writeonly()) [[unlikely]]
            fd = open_with_less_access(c, &err);
        // Marks the descriptor as ours, which decides whether for__open_proc leaves it in the unit
        // after a failure.
        if (fd >= 0) c.own_fd = true;
    }
    u->lub_l_fd = fd;
    if (fd < 0) return open_error(c, err);
    return 0;
}

[[gnu::cold, gnu::noinline]] int take_share_lock(Conn &c) {
    lub *u = c.u;
    const bool read = lub_test(u, lub_v_share_read);
    struct flock lk {};
    lk.l_type = read ? F_RDLCK : F_WRLCK;
    lk.l_whence = SEEK_SET;
    // Readers lock byte 1 and a writer locks bytes 1 to 4. The ranges meet at byte 1, so readers
    // can share the file while a writer shuts out the lock holders of other processes. The bytes
    // need not exist in the file.
    lk.l_start = 1;
    lk.l_len = read ? 1 : 4;
    lk.l_pid = getpid();
    // F_SETLK does not wait: a lock held by another process fails the connection straight away.
    if (fcntl(u->lub_l_fd, F_SETLK, &lk) == 0) return 0;
    u->lub_q_errno = errno;
    if (errno == EACCES || errno == EAGAIN) return FOR_MSG_ANOTHER_PROCESS_HAS_THIS_FILE_LOCKED_FOR;
    if (errno == EBADF) return FOR_MSG_A_SHARE_LOCK_REQUEST_IN_AN_OPEN;
    return FOR_MSG_OPEN_FAILURE;
}

int place_lock(Conn &c) {
    return lub_test(c.u, lub_v_share_lock) ? take_share_lock(c) : 0;
}

// Carriage-control default after the open, and the record-length additions.
void carriage_after_open(Conn &c) {
    lub *u = c.u;
    // Asked only where the answer decides something: it is a system call.
    auto tty = [u] { return isatty(u->lub_l_fd) == 1; };
    if (c.cc_undecided) {
        const int64_t unit = u->lub_q_unit;
        const uint8_t preset = lub_cc_preset(u);
        if (u->lub_b_rectype == LUB_RECTYPE_FIXED) {
            // A fixed record has no room for a control character of its own, so it gets none,
            // apart from the formatted direct case under LUB_OPT_COMPAT2.
            u->lub_b_carriage = (c.opt_has(LUB_OPT_COMPAT2) && c.direct() && c.formatted()) ? LUB_CC_LIST : LUB_CC_NONE;
        } else if (preset != 0 && (unit == FOR_UNIT_TYPE || unit == FOR_UNIT_PRINT || unit == FOR_UNIT_STDOUT)) {
            u->lub_b_carriage = preset;
        } else if (!c.opt_has(LUB_OPT_COMPAT2)) {
            u->lub_b_carriage = (c.formatted() && c.opt_has(LUB_OPT_COMPAT) && tty()) ? LUB_CC_FORTRAN : LUB_CC_LIST;
        } else {
            u->lub_b_carriage = (u->lub_q_org_code == LUB_ORGCODE_TERMINAL || (c.formatted() && tty()))
                                    ? LUB_CC_FORTRAN
                                    : LUB_CC_LIST;
        }
    }
    // These bytes come on top of the length from record_length. With CARRIAGECONTROL='FORTRAN',
    // RECL=80 and no record type, 1 + 5 are added, giving lub_q_recl 86 and an overhead of 6.
    // Everything that sizes or locates records by lub_q_recl must run after this.
    int add = 0;
    if (u->lub_b_carriage != LUB_CC_NONE) {
        if (u->lub_b_rectype != LUB_RECTYPE_FIXED) add += 1;
        if (u->lub_b_carriage == LUB_CC_FORTRAN) add += 5;
    }
    if (c.opt_has(LUB_OPT_COMPAT) && c.direct() && u->lub_b_organization == LUB_ORG_RELATIVE) add += 1;
    if (c.opt_has(LUB_OPT_COMPAT2) && c.direct() && c.formatted()) add += 2;
    u->lub_q_recl += add;
    u->lub_b_rec_overhead = static_cast<uint8_t>(u->lub_b_rec_overhead + add);
}

[[gnu::cold, gnu::noinline]] int fifo_pause() {
    struct timespec t {0, 50}, left {};
    // The pause is 50 nanoseconds. A signal may cut the sleep short, and then the loop goes on
    // with the time that was left.
    while (nanosleep(&t, &left) != 0) {
        if (errno != EINTR) return FOR_MSG_OPEN_FAILURE;
        t = left;
    }
    return 0;
}

int file_status(Conn &c, struct stat *st) {
    lub *u = c.u;
    bool known = true;
    if (fstat(u->lub_l_fd, st) != 0) {
        // A descriptor that does not support fstat is still accepted. The cleared block gets a
        // link count of 1, since zero would rule out positioning below, and whether it is a
        // terminal is then asked directly.
        if (errno != EOPNOTSUPP) {
            u->lub_q_errno = errno;
            return FOR_MSG_CANNOT_STAT_FILE;
        }
        std::memset(st, 0, sizeof *st);
        st->st_nlink = 1;
        known = false;
    }
    // A new or empty file has nothing to cut after the first write.
    c.empty_file = known && S_ISREG(st->st_mode) && st->st_size == 0;
    if (S_ISFIFO(st->st_mode)) [[unlikely]] {
        if (int rc = fifo_pause()) return rc;
    }
    // Only a character device can be a terminal.
    const bool maybe_tty = !known || S_ISCHR(st->st_mode);
    // Pipes, sockets, terminals and files without a remaining link count as not seekable. connect
    // refuses direct access on those, and position skips its seeks to the end.
    const bool positionable = st->st_nlink != 0 && !S_ISFIFO(st->st_mode) && !S_ISSOCK(st->st_mode) &&
                              !(maybe_tty && isatty(u->lub_l_fd) == 1);
    lub_put(u, lub_v_seekable, positionable);
    return 0;
}

// A record left open by a non-advancing WRITE of another unit on the same
// file is written out before this connection completes.
int flush_pending(Conn &c) {
    lub *u = c.u;
    // Has to come first, as the file entry read on the next line is looked at only after the unit
    // has been entered in the table.
    if (int rc = for__add_to_lf_table(u)) return rc;
    file_info_entry *e = u->lub_a_file_info;
    // Nothing is written when no record is pending, when this unit is inside a child statement, or
    // when the pending record is its own.
    if (e == nullptr || !e->lf_b_pending || u->lub_w_child_depth != 0) return 0;
    lub *p = e->lf_pending_lub;
    if (p == nullptr || p == u) return 0;
    if (int rc = kst::records::write_pending(p, false)) return kst::diag::io_return(kst::io::Disposition::release, rc, p);
    return 0;
}

// ---- positioning ----

// POSITION='APPEND': to the end, then back over a trailing end-of-file
// record so that the next write replaces it.
[[gnu::cold, gnu::noinline]] int append_position(Conn &c) {
    lub *u = c.u;
    // The unit moves to the end first and stays there unless a whole end-of-file record is
    // recognised below. Any doubt, such as a short read, leaves the position at the end.
    const int64_t end = file::seek(u->lub_l_fd, 0, SEEK_END);
    if (end < 0) {
        u->lub_q_errno = errno;
        return FOR_MSG_OPERATION_REQUIRES_SEEK_ABILITY;
    }
    u->lub_q_file_pos = end;
    // position looks at this bit after the call. Left set, it would seek to the end again and undo
    // the step back.
    lub_clear(u, lub_v_append_pending);
    lub_clear(u, lub_v_recnum_unknown);
    u->lub_q_recnum = LUB_RECNUM_UNKNOWN;
    if (u->lub_q_org_code == LUB_ORGCODE_BIN_SEQ) return 0;

    const int rt = u->lub_b_rectype;
    int64_t back;
    switch (rt) {
    case LUB_RECTYPE_FIXED: back = u->lub_q_recl; break;
    case LUB_RECTYPE_VARIABLE:
    // An end-of-file record of a variable file is 9 bytes long: a four-byte length, the single
    // byte 0x1A, and the length again.
    case LUB_RECTYPE_VARIABLE4: back = 9; break;
    case LUB_RECTYPE_SEGMENTED: back = 4; break;
    case LUB_RECTYPE_STREAM:
    case LUB_RECTYPE_STREAM_LF:
    case LUB_RECTYPE_STREAM_CR:
    case LUB_RECTYPE_STREAM_CRLF:
        // This layout steps back a single byte instead of looking for a record, so that the next
        // write starts on the file's last byte. An empty file has no such byte and stays at its
        // end.
        if (rt == LUB_RECTYPE_STREAM && u->lub_b_carriage == LUB_CC_NONE && c.compat_layout() && c.opt_has(LUB_OPT_BYTE_BLOCKED)) {
            if (end < 1 || file::seek(u->lub_l_fd, end - 1, SEEK_SET) < 0) {
                if (file::seek(u->lub_l_fd, 0, SEEK_END) < 0) {
                    u->lub_q_errno = errno;
                    return FOR_MSG_OPERATION_REQUIRES_SEEK_ABILITY;
                }
            } else {
                u->lub_q_file_pos = end - 1;
            }
        }
        return 0;
    default:
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_open_proc", 3937);
        return FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
    }
    // A file shorter than one such record has none to replace.
    if (back <= 0 || end < back) return 0;

    int fd = u->lub_l_fd;
    int reader = fd;
    // A write-only descriptor cannot be read, so the tail is examined through a second one. If
    // that cannot be opened, the unit remains at the end without an error.
    if (c.writeonly() && !c.blk->user_open_proc) {
        reader = ::open(c.name, O_RDONLY);
        if (reader < 0) return 0;
    }
    int rc = 0;
    off_t where = end;
    char small[16];
    char *buf = small;
    void *mem = nullptr;
    // Only a fixed record can be longer than the 16 bytes on the stack; the other types need 9 or
    // 4.
    if (back > static_cast<int64_t>(sizeof small)) {
        if ((rc = for__get_vm(back, 0, &mem)) != 0) goto done;
        buf = static_cast<char *>(mem);
    }
    if (file::seek(reader, end - back, SEEK_SET) < 0) {
        u->lub_q_errno = errno;
        rc = 30;
        goto done;
    }
    if (file::read_full(reader, buf, back) == back) {
        bool eof_record = false;
        if (rt == LUB_RECTYPE_FIXED) {
            // A fixed end-of-file record is 0x1A followed by fill to its full length. In a
            // formatted file with records of 4 bytes that is 1A 20 20 20, and in an unformatted
            // one 1A 00 00 00.
            const char fill = (c.formatted() && !c.binary() && !c.compat_layout()) ? ' ' : '\0';
            eof_record = buf[0] == 0x1A;
            for (int64_t i = 1; eof_record && i < back; ++i) eof_record = buf[i] == fill;
        } else if (rt == LUB_RECTYPE_SEGMENTED) {
            eof_record = static_cast<uint8_t>(buf[0]) == 1 && buf[1] == 0 && buf[2] == 0x1A;
        } else {
            uint32_t len;
            // The trailing length starts at offset 5 and is not aligned, hence the copy. On a
            // little-endian machine the tail 01 00 00 00 1A 01 00 00 00 gives a length of 1 with
            // 0x1A at offset 4, and is recognised.
            std::memcpy(&len, buf + 5, 4);
            if (lub_test(u, lub_v_byteswap)) len = __builtin_bswap32(len);
            eof_record = len == 1 && buf[4] == 0x1A;
        }
        if (eof_record) where = end - back;
    }
    // The unit's descriptor has to be placed again in either case: reading through it has moved
    // it, and reading through a second one has left it at the old end.
    if (file::seek(fd, where, SEEK_SET) < 0) {
        u->lub_q_errno = errno;
        rc = 30;
        goto done;
    }
    u->lub_q_file_pos = where;
// Every exit after the second descriptor or the memory was obtained comes through here, so both
// are released exactly once.
done:
    if (mem) for__free_vm(mem);
    if (reader != fd) ::close(reader);
    return rc;
}

// STATUS='REPLACE': what the file held goes.
[[gnu::cold, gnu::noinline]] int replace_contents(Conn &c) {
    lub *u = c.u;
    // Only a refusal for lack of permission stops the replacement; other failures of this check
    // are left for the cut itself to show.
    if (access(c.name, W_OK) != 0 && errno == EACCES) {
        u->lub_q_errno = errno;
        return FOR_MSG_ERROR_DURING_WRITE;
    }
    // A file found empty at the open (a new one) has nothing to cut, unless
    // a formatted OPEN wrote another unit's pending record to it since.
    struct stat st;
    const bool empty = c.empty_file && c.unformatted();
    if (!empty && fstat(u->lub_l_fd, &st) == 0 && st.st_size > 0) {
        const int64_t cur = file::seek(u->lub_l_fd, 0, SEEK_CUR);
        // The cut is made at the current offset, which is 0 right after an open by name, so the
        // whole contents go.
        if (cur >= 0 && cur < st.st_size && !file::truncate(u->lub_l_fd, cur)) {
            u->lub_q_errno = errno;
            return FOR_MSG_ERROR_DURING_WRITE;
        }
    }
    lub_clear(u, lub_v_truncate_after_write);
    return 0;
}

// A formatted sequential unit OPENed at the end of a regular file writes
// in O_APPEND mode: units of other threads or processes appending to the
// same file then never write over each other's records.  The positioning
// statements leave the mode when they move the unit from the end.
void append_mode(Conn &c) {
    lub *u = c.u;
    // POSITION='APPEND' and ACCESS='APPEND' count alike. The bit lub_v_append_pending cannot be
    // used for this, because position may have cleared it by now.
    const bool asked = c.blk->position == FOR_POSITION_APPEND || c.blk->access == FOR_ACCESS_APPEND;
    if (!asked || !c.is_file || !c.formatted() || c.direct() || c.keyed() || c.stream() || c.readonly() ||
        !lub_test(u, lub_v_seekable))
        return;
    struct stat st;
    if (fstat(u->lub_l_fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Not when the position stepped back over an end-of-file record.
    const int64_t at = file::seek(u->lub_l_fd, 0, SEEK_CUR);
    if (at < 0 || at != st.st_size) return;
    const int fl = fcntl(u->lub_l_fd, F_GETFL);
    // A failure here is not an error: the unit simply goes on writing at its own offset, without
    // the appending mark.
    if (fl < 0 || fcntl(u->lub_l_fd, F_SETFL, fl | O_APPEND) != 0) return;
    lub_set(u, lub_v_appending);
    // Nothing lies after the end to cut off, and the cut would take
    // records other units appended meanwhile.
    lub_clear(u, lub_v_truncate_after_write);
}

int position(Conn &c) {
    lub *u = c.u;
    open_arg_block *b = c.blk;
    if (c.is_file) {
        if (b->status == FOR_STATUS_REPLACE) {
            if (int rc = replace_contents(c)) return rc;
        }
        switch (b->position) {
        case 0:
        case FOR_POSITION_ASIS: lub_set(u, lub_v_recnum_unknown); break;
        case FOR_POSITION_REWIND:
            // REWIND overrides ACCESS='APPEND', so the block after this switch no longer moves the
            // unit to the end.
            lub_clear(u, lub_v_append_pending);
            lub_clear(u, lub_v_recnum_unknown);
            u->lub_q_recnum = 1;
            break;
        case FOR_POSITION_APPEND:
            // The contents have just been cut, so there is no end-of-file record to look for and
            // the search is left out.
            if (b->status == FOR_STATUS_REPLACE) {
                u->lub_q_recnum = LUB_RECNUM_UNKNOWN;
                lub_clear(u, lub_v_recnum_unknown);
            } else if (lub_test(u, lub_v_seekable)) {
                if (int rc = append_position(c)) return rc;
            } else if (file::seek(u->lub_l_fd, 0, SEEK_CUR) != 0) {
                u->lub_q_errno = errno;
                return FOR_MSG_OPERATION_REQUIRES_SEEK_ABILITY;
            }
            break;
        }
    }
    // Reached with the bit still set by ACCESS='APPEND', for instance without POSITION=. This path
    // seeks to the end but does not look for an end-of-file record.
    if (lub_test(u, lub_v_append_pending)) {
        if (lub_test(u, lub_v_seekable)) {
            const int64_t end = file::seek(u->lub_l_fd, 0, SEEK_END);
            if (end < 0) {
                u->lub_q_errno = errno;
                return FOR_MSG_OPERATION_REQUIRES_SEEK_ABILITY;
            }
            u->lub_q_file_pos = end;
            // The same one-byte step back as in append_position, for a file with the compat
            // sequential layout that is not empty.
            if (u->lub_q_org_code == LUB_ORGCODE_UNF_SEQ_BB && end > 0) {
                errno = 0;
                if (file::seek(u->lub_l_fd, -1, SEEK_CUR) < 0 && errno != 0) {
                    u->lub_q_errno = errno;
                    return FOR_MSG_OPERATION_REQUIRES_SEEK_ABILITY;
                }
                u->lub_q_file_pos = end - 1;
            }
        }
        lub_clear(u, lub_v_recnum_unknown);
        u->lub_q_recnum = LUB_RECNUM_UNKNOWN;
    } else if (lub_test(u, lub_v_seekable) && !(c.opt_has(LUB_OPT_COMPAT2) && c.direct()) && !(c.stream() && !c.formatted()) &&
               !c.empty_file) {
        // The next write may end before the old contents do, and the rest has to go. After
        // POSITION='APPEND' this also covers an end-of-file record that was stepped over;
        // append_mode takes the mark away again when the unit is truly at the end.
        lub_set(u, lub_v_truncate_after_write);
    }
    return 0;
}

// ---- buffer sizes, state block, environment settings, the buffer ----

// The threshold FOR_CONTROL_VIRTUAL_RECL sets (0: no window).
[[gnu::cold, gnu::noinline]] int64_t virtual_threshold(const char *v) {
    long long n = 0;
    // Text after a leading number is ignored, so "4096x" gives 4096. Text without a number, or of
    // 100 characters and more, brings the message and the default of 20480.
    if (std::strlen(v) >= 100 || std::sscanf(v, "%lld", &n) != 1) {
        std::fputs("FOR_CONTROL_VIRTUAL_RECL must be defined as a number; zero turns off virtualization.\n", stderr);
        return kVirtualThreshold;
    }
    return n;
}

int buffer_setup(Conn &c, const struct stat &st) {
    lub *u = c.u;
    open_arg_block *b = c.blk;
    const bool recl_given = !lub_test(u, lub_v_growable_rec);
    if (recl_given) {
        u->lub_q_lis_width = u->lub_q_recl;
    } else {
        // Line widths without a given length: 85 with Fortran carriage control, 81 when the
        // records are also fixed, and 80 otherwise. LUB_OPT_COMPAT2 takes one off each.
        u->lub_q_lis_width = u->lub_b_carriage == LUB_CC_FORTRAN
                                 ? (u->lub_b_rectype == LUB_RECTYPE_FIXED ? 81 : 85)
                                 : 80;
        if (c.opt_has(LUB_OPT_COMPAT2)) u->lub_q_lis_width -= 1;
    }

    // A count below 1 means none was given. The environment's count is then used, or 1, and
    // written back to the caller's block.
    if (b->buffercount < 1) {
        if (for__l_buffercount == FOR_SIZE_ERRONEOUS) return FOR_MSG_FORT_BUFFERCOUNT_ENVIRONMENT_VARIABLE_HAS_ERRONEOUS_SYNTAX;
        b->buffercount = for__l_buffercount < 1 ? 1 : for__l_buffercount;
    }
    int64_t block, unit_size;
    if (!c.opt_has(LUB_OPT_COMPAT2)) {
        if (b->blocksize > 0) {
            if (b->blocksize > INT64_MAX - 511) return kInvalid;
            // Rounds up to a multiple of 512: 1000 becomes 1024, while 1024 stays. The test before
            // it keeps the addition from overflowing.
            block = (b->blocksize + 511) & ~int64_t{511};
            unit_size = block;
        } else if (for__l_blocksize == FOR_SIZE_ERRONEOUS) {
            return FOR_MSG_FORT_BLOCKSIZE_ENVIRONMENT_VARIABLE_HAS_ERRONEOUS_SYNTAX;
        } else if (for__l_blocksize > 0) {
            block = for__l_blocksize;
            unit_size = block;
        } else {
            block = st.st_blksize > kDefaultBlock ? static_cast<int64_t>(st.st_blksize) : kDefaultBlock;
            // Unformatted sequential and stream data is moved in bulk: a
            // buffer of a default block leaves in 64 KiB writes and fills in
            // reads of its size, a sixteenth of the system calls of a small
            // one.  Formatted units (terminals, lines) keep the small buffer.
            unit_size = c.unformatted() && !c.direct() ? kDefaultBlock : kSmallUnit;
        }
    } else {
        // The limit is the largest multiple of 512 below 2 to the power 31, so rounding up
        // afterwards cannot go past the 32-bit range.
        int64_t v = b->blocksize > 2147483136 ? 2147483136 : b->blocksize;
        if (v < 1) {
            block = 1024;
            unit_size = kSmallUnit;
        } else {
            block = (v + 511) & ~int64_t{511};
            unit_size = block;
        }
    }
    b->blocksize = block;

    // BUFFERCOUNT comes from the program: products are checked.
    auto times = [](int64_t a, int64_t n, int64_t *out) { return !__builtin_mul_overflow(a, n, out); };
    int64_t size;
    const int64_t recl = u->lub_q_recl;
    if (!c.direct()) {
        int64_t many;
        if (!times(b->buffercount, unit_size, &many)) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
        // At least one whole record and four bytes more must fit, even when BUFFERCOUNT= and
        // BLOCKSIZE= ask for less.
        size = many > recl + 4 ? many : recl + 4;
    } else {
        if (c.opt_has(LUB_OPT_COMPAT2)) {
            lub_clear(u, lub_v_buffered);
            lub_clear(u, lub_v_buffered_pos);
        }
        if (!lub_test(u, lub_v_buffered)) {
            // Unbuffered direct access moves one record at a time, so the buffer holds just that.
            size = recl;
        } else {
            // A buffered direct unit holds whole records. With a unit of 8192 and records of 100
            // bytes, 81 fit, which makes 8100 bytes for each buffer counted; a record longer than
            // the unit still gets room for one.
            int64_t per = recl > 0 ? unit_size / recl : 1;
            if (per < 1) per = 1;
            int64_t one;
            if (!times(per, recl, &one) || !times(one, b->buffercount, &size)) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
        }
    }
    if (c.unformatted() && u->lub_b_rectype == LUB_RECTYPE_SEGMENTED && size < recl + 8) size += 8;
    u->lub_q_buffer_size = size;
    u->lub_q_block_size = block;

    if (c.formatted()) {
        void *isb = nullptr;
        if (int rc = units::state_blocks.get(units::kStateBlockSize, &isb)) return rc;
        // The block comes from a pool, so it is cleared before its first word is set to point back
        // to the unit.
        std::memset(isb, 0, units::kStateBlockSize);
        *static_cast<lub **>(isb) = u;
        // Both fields name the same block, so it must be given back once, not once for each field.
        u->lub_a_fmt_isb = isb;
        u->lub_a_ldir_isb = isb;
    } else {
        if (int rc = for__set_foreign_bits(u, b)) return rc;
    }
    // An explicit RECORDTYPE= has already fixed the terminator, so the option is consulted only
    // without one.
    if (c.formatted() && u->lub_q_org_code != LUB_ORGCODE_TERMINAL && b->recordtype == 0) {
        if (int rc = for__set_terminator_option(u)) return rc;
    }

    // Very long records get a window of the threshold's length.
    int64_t threshold = c.env->virtual_recl ? virtual_threshold(c.env->virtual_recl) : kVirtualThreshold;
    if (threshold != 0) {
        // Only the default line width raises it: one taken from RECL would
        // keep every long record from ever getting the window.
        if (!recl_given && threshold < u->lub_q_lis_width) threshold = u->lub_q_lis_width;
        const int64_t unit = u->lub_q_unit;
        const int rt = u->lub_b_rectype;
        if (unit != FOR_UNIT_INTERNAL_TOP && unit != FOR_UNIT_INTERNAL && rt != LUB_RECTYPE_FIXED && rt != LUB_RECTYPE_SEGMENTED &&
            u->lub_q_recl > threshold) {
            lub_set(u, lub_v_bounded_growth);
            if (u->lub_q_recl_bytes == 0) u->lub_q_recl_bytes = INT64_C(0xFF0000000);
            // A variable unformatted record of 40000 bytes has lub_q_recl 40008. Under the default
            // threshold that becomes 8 + 20480 = 20488, and the buffer shrinks to the same size.
            // lub_q_recl_bytes keeps the full length.
            u->lub_q_recl = u->lub_b_rec_overhead + threshold;
            if (threshold < u->lub_q_buffer_size) u->lub_q_buffer_size = u->lub_q_recl;
        }
    }

    void *mem = nullptr;
    // The extra bytes behind the buffer are for the guard that lub_put_guard writes, so they must
    // stay in any change to this size.
    if (int rc = units::record_buffers.get(u->lub_q_buffer_size + LUB_GUARD_SIZE, &mem)) return rc;
    if (mem == nullptr) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
    u->lub_a_buffer = static_cast<char *>(mem);
    lub_put_guard(u);
    u->lub_a_rec_start = u->lub_a_buffer;
    u->lub_a_high_water = u->lub_a_buffer;
    // The buffer size is never less than lub_q_recl at this point, so the end of the data lies
    // inside the allocation.
    u->lub_a_data_end = u->lub_a_buffer + u->lub_q_recl;
    return 0;
}

char empty_name[1] = "";

int store_name(Conn &c) {
    lub *u = c.u;
    const size_t n = std::strlen(c.name);
    if (n == 0) {
        // Nothing to free at close: the close path frees only names of length > 0.
        u->lub_a_filename = empty_name;
        u->lub_w_filename_len = 0;
        return 0;
    }
    void *mem = nullptr;
    if (int rc = units::name_blocks.get(units::name_block_size(n), &mem)) return rc;
    std::memcpy(mem, c.name, n + 1);
    u->lub_a_filename = static_cast<char *>(mem);
    u->lub_w_filename_len = static_cast<int16_t>(n);
    return 0;
}

// Specifiers are checked before the file is opened, so a bad one does not create or change a named
// file. After the open the order matters as well: lock, record length, device status, positioning,
// and the buffer last, as its size needs the final length.
int connect(Conn &c) {
    lub *u = c.u;
    open_arg_block *b = c.blk;
    // Must come before the name is computed, since the request passes the status on and a scratch
    // status leads to a file made on the spot.
    if (c.opt_has(LUB_OPT_COMPAT2) && !b->default_connection && b->file == nullptr && b->status == 0)
        b->status = FOR_STATUS_SCRATCH;

    c.name[0] = '\0';
    if (!b->fd_given) {
        filename_request req{b->status, b->file, static_cast<int32_t>(b->file_len), b->default_file,
                             b->default_file_len};
        c.open_by_name = 1;
        c.is_file = 1;
        if (int rc = for__compute_filename(u, &req, c.name, &c.open_by_name, &c.is_file)) return rc;
        // A scratch file exists from here on: a failure below removes it.
        c.made_scratch = !c.open_by_name && c.is_file;
        c.own_fd = c.made_scratch;
    }
    if (int rc = store_name(c)) return rc;
    if (u->lub_q_recnum == 0) u->lub_q_recnum = 1;

    if (int rc = access_mode(c)) return rc;
    if (int rc = status_flags(c)) return rc;
    if (int rc = form(c)) return rc;
    if (int rc = record_layout(c)) return rc;
    if (int rc = blank_mode(c)) return rc;
    if (int rc = record_length(c)) return rc;
    if (int rc = stored_modes(c)) return rc;
    if (int rc = sharing(c)) return rc;
    device_kind(c);
    if (int rc = buffering(c)) return rc;
    if (int rc = open_file(c)) return rc;
    // The lock comes before position, so a file that another process holds is not cut by
    // STATUS='REPLACE'.
    if (int rc = place_lock(c)) return rc;
    carriage_after_open(c);
    struct stat st;
    if (int rc = file_status(c, &st)) return rc;
    if (c.formatted()) {
        if (int rc = flush_pending(c)) return rc;
    }
    if (c.direct() && !lub_test(u, lub_v_seekable)) return FOR_MSG_INCONSISTENT_FILE_ORGANIZATION;
    if (int rc = position(c)) return rc;
    append_mode(c);
    // No record of a direct-access file ends past the largest offset: the
    // record numbers beyond are outside the range, as past MAXREC=.
    if (c.direct() && u->lub_q_recl > 0) {
        // With records of 1000 bytes the limit is 9223372036854775 records. A stored limit of 0
        // means there was none, and a larger one is lowered to this.
        const int64_t most = INT64_MAX / u->lub_q_recl;
        if (lub_max_records(u) == 0 || lub_max_records(u) > most) lub_set_max_records(u, most);
    }
    u->lub_q_size_at_open =
        S_ISREG(st.st_mode) && c.blk->status != FOR_STATUS_REPLACE && !c.writeonly() ? static_cast<int64_t>(st.st_size) : 0;
    if (core::env_value_true(c.env->no_wrap_margin)) lub_set(u, lub_v_no_wrap_margin);
    if (int rc = buffer_setup(c, st)) return rc;
    if (c.is_file && u->lub_q_org_code == LUB_ORGCODE_UNF_SEQ_BB && file::seek(u->lub_l_fd, 0, SEEK_CUR) == 0)
        lub_set(u, lub_v_bb_at_start);
    // Set once nothing can fail any more, so a connection that broke off never looks open.
    lub_set(u, lub_v_opened);
    __atomic_store_n(&for__l_exit_hand_decl, 1, __ATOMIC_RELAXED);
    return 0;
}

}  // namespace

extern "C" KST_API uint32_t for__open_proc(open_arg_block *blk, lub *unit) {
    // Runs the whole connection and cleans up after a failure. The result is 0 or a message
    // number; the unit itself is not released here, and a descriptor opened by this connection
    // stays in it for the caller's discard.
    Conn c(blk, unit);
    const int rc = connect(c);
    if (rc != 0) {
        // The name is tested too, because a failure can come before a scratch file has been given
        // one.
        if (c.made_scratch && c.name[0] != '\0') ::unlink(c.name);
        // A descriptor the connection did not open (a standard stream, the
        // caller's own) must survive the discard of the unit.
        if (!c.own_fd) unit->lub_l_fd = -1;
    }
    return static_cast<uint32_t>(rc);
}
