// Formatted sequential READ: the start and per-item entries, ADVANCE= and
// SIZE=, the first record (or the rest of one a non-advancing READ left);
// the items go through the shared formatted READ loop.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "for_msg.h"
#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "formatted/for_fmt_quick_read.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

namespace {

using kst::lub_clear;
using kst::lub_set;
using kst::lub_test;

struct ReadArgs {
    bool advancing = true;
    void *size_var = nullptr;
    uint8_t size_type = 0;
};

bool int_type(uint8_t t) { return t >= IO_TYPE_INT1 && t <= IO_TYPE_LOGICAL8; }

// ADVANCE= and SIZE= at the head of the list.  0 or a message number.
int read_args(const uint8_t **desc, const uint64_t **args, uint64_t ctl, ReadArgs *out) {
    out->advancing = true;
    out->size_var = nullptr;
    out->size_type = 0;
    if (ctl & IO_CTL_ADVANCE) {
        int32_t advance = 1;
        if (int rc = for__write_args(desc, args, &advance)) return rc;
        out->advancing = advance != 0;
    }
    if (ctl & IO_CTL_SIZE) {
        io_item_rec item{};
        io_item_shape shape{};
        if (uint32_t rc = for__desc_ret_item(desc, args, &item, &shape)) return static_cast<int>(rc);
        out->size_var = item.addr;
        out->size_type = static_cast<uint8_t>(item.type);
    }
    return 0;
}

// A unit not yet connected, or not open for formatted sequential input.
// False when the statement ends here with *result.
__attribute__((noinline)) bool check_connection(lub *b, uint64_t ctl, file_info_entry *&fe, int *result) {
    if (!lub_test(b, kst::lub_v_opened) && b->lub_q_unit != FOR_UNIT_INTERNAL && b->lub_q_unit != FOR_UNIT_INTERNAL_TOP) {
        if (int rc = kst::io::connect_implicitly(b, ctl, kst::io::kSeqFormattedIn)) {
            *result = rc;
            return false;
        }
        fe = b->lub_a_file_info;
    }
    int err = 0, alt = FOR_MSG_MIXED_FILE_ACCESS_MODES;
    // A child statement of user-defined I/O reads in its parent's record,
    // a direct-access one included, as the WRITE side writes in it.
    const bool child = b->lub_w_child_depth > 0;
    if (!lub_test(b, kst::lub_v_formatted) && b->lub_q_unit != FOR_UNIT_INTERNAL && b->lub_q_unit != FOR_UNIT_INTERNAL_TOP && !child)
        err = FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR;
    else if (lub_test(b, kst::lub_v_direct) && !child && !lub_test(b, kst::lub_v_nonadv_dollar))
        err = FOR_MSG_SEQUENTIAL_ACCESS_I_O_TO_UNIT_OPEN;
    else if (!b->lub_a_fmt_isb)
        err = FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR;
    if (!err) return true;
    *result = kst::io::error_exit(kst::io::Disposition::release, err, alt, b);
    return false;
}

// ADVANCE=, SIZE= and EOR= taken and checked, and POS= on a stream unit.
// 0 or a message number.
__attribute__((noinline)) int statement_args(lub *b, int unit, uint64_t ctl, bool write_pending,
                                             const uint8_t **desc, const uint64_t **args, ReadArgs *ra) {
    if (ctl & (IO_CTL_ADVANCE | IO_CTL_SIZE)) {
        if (int rc = read_args(desc, args, ctl, ra)) return rc;
    }
    constexpr uint8_t kAllReturns = LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR;
    if (ra->advancing && lub_test(b, kst::lub_v_eor_given) && (b->lub_b_flags_return & kAllReturns) != kAllReturns)
        return FOR_MSG_EOR_MUST_NOT_BE_SPECIFIED_WHEN_THE;
    if (!ra->advancing && write_pending && unit != FOR_UNIT_STDIN && unit != FOR_UNIT_READ && unit != FOR_UNIT_ACCEPT)
        return FOR_MSG_A_NON_ADVANCING_READ_IMMEDIATELY_FOLLOWING_A;
    if (ra->size_var) {
        const uint8_t st = ra->size_type;
        if (!int_type(st)) return FOR_MSG_SIZE_SPECIFIER_MUST_BE_INTEGER_TYPE;
        b->lub_a_size_var = ra->size_var;
        b->lub_b_size_type = st;
        lub_set(b, kst::lub_v_size_active);
        std::memset(ra->size_var, 0, 8 >> (st <= IO_TYPE_UINT1 || st == IO_TYPE_LOGICAL1 ? 3
                                           : st <= IO_TYPE_UINT2 || st == IO_TYPE_LOGICAL2 ? 2
                                           : st <= IO_TYPE_UINT4 || st == IO_TYPE_LOGICAL4 || st == IO_TYPE_LOGICAL4B ? 1
                                                                                                                   : 0));
    }

    // POS= on a stream unit: output still held goes out first, then the
    // buffered input is given up and the file positioned.
    if (lub_test(b, kst::lub_v_stream) && b->lub_q_pos != b->lub_q_file_pos) {
        if (int rc = kst::records::position_stream(b, FOR_MSG_ERROR_DURING_READ)) return rc;
        kst::records::mark_pending(b, false);
        b->lub_a_high_water = b->lub_a_buffer;
    }
    return 0;
}

// The statement past its prologue, when the one-item READ cannot take it:
// out of line, so the quick case keeps its values in registers.
__attribute__((noinline)) int read_general(lub *b, int unit, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                                           const void *format, const kst::units::Hold &how) {
    // A unit connected and plain as the statement starts is given back the
    // way it was held; any other (connected here, say) the full way.
    const bool plain = lub_test(b, kst::lub_v_opened) && !lub_test(b, kst::lub_v_not_plain);
    kst::lub_set_read_source(b, static_cast<int64_t>(kst::fmt::ReadSource::sequential));
    file_info_entry *fe = b->lub_a_file_info;
    // A non-advancing WRITE's record still open on the file.
    const bool write_pending = fe && fe->lf_b_pending;
    // Stored only when set: units of other threads read the shared entry.
    if (write_pending) fe->lf_b_pending = 0;
    // A unit not yet connected, or not open for formatted sequential input:
    // rare, and checked behind one test.
    if (!lub_test(b, kst::lub_v_opened) || !lub_test(b, kst::lub_v_formatted) || lub_test(b, kst::lub_v_direct) ||
        !b->lub_a_fmt_isb) {
        int result = 0;
        if (!check_connection(b, ctl, fe, &result)) return result;
    }

    fmt_isb *s = kst::fmt::setup_read_state(b, ctl);
    const bool report = (b->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR)) == 0;
    if (int rc = kst::fmt::attach_format(s, format, ctl & IO_CTL_FMT_TEXT, report))
        return kst::io::error_exit(kst::io::Disposition::release, rc, b);

    lub_clear(b, kst::lub_v_size_active);
    b->lub_a_size_var = nullptr;
    b->lub_q_size_count = 0;
    // So are ADVANCE=, SIZE=, EOR= and a stream unit.
    bool advancing = true;
    if ((ctl & (IO_CTL_ADVANCE | IO_CTL_SIZE)) || lub_test(b, kst::lub_v_eor_given) || lub_test(b, kst::lub_v_stream)) {
        ReadArgs ra;
        if (int rc = statement_args(b, unit, ctl, write_pending, &desc, &args, &ra)) return kst::fmt::read_fail(b, rc);
        advancing = ra.advancing;
    }

    // The first record, or the rest of the one a non-advancing READ left.
    // REWIND, BACKSPACE and output give up the buffered input, and with it
    // the rest of such a record.
    // A child statement reads on in its parent's record.
    if ((fe && fe->lf_b_readahead && lub_test(b, kst::lub_v_readahead)) || b->lub_w_child_depth > 0) {
        b->lub_a_rec_base = b->lub_a_rec_start;
    } else if (int rc = kst::fmt::read_record(b)) {
        return kst::fmt::read_fail(b, rc);
    }
    if (lub_test(b, kst::lub_v_pad_yes)) lub_set(b, kst::lub_v_pad_active);
    else lub_clear(b, kst::lub_v_pad_active);
    if (fe) {
        const uint8_t kept = advancing ? 0 : 1;
        if (fe->lf_b_readahead != kept) fe->lf_b_readahead = kept;
    }
    kst::lub_keep_plain(b);
    return kst::fmt::read_items(b, desc, args, plain ? &how : nullptr);
}

}  // namespace

extern "C" {

KST_API int for_read_seq_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::fmt::read_xmit(blk, desc, args);
}

KST_API int for_read_seq_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                             const uint64_t *args, const void *format, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, format, spec);
    const int acquire = unit == FOR_UNIT_INTERNAL ? FOR_UNIT_INTERNAL_TOP : unit;
    // Held the inline way, and given back the same way by a statement that
    // found its unit plain.
    int result = 0;
    kst::units::Hold how;
    lub *b = kst::io::FormattedRead::hold(blk, acquire, ctl, spec, &result, unit, &how);
    if (!b) return result;
    if (int r = kst::io::FormattedRead::open(b, ctl, spec, {"for_rseq_fmt", 742})) return r;
    if (!spec.present() && !(ctl & (IO_CTL_ADVANCE | IO_CTL_SIZE | IO_CTL_EOR))) {
        const int rc = kst::fmt::quick_read_seq(b, ctl, desc, args, format, how);
        if (rc != kst::fmt::kGeneralRead) return rc;
    }
    return read_general(b, unit, ctl, desc, args, format, how);
}

}  // extern "C"
