// Formatted sequential WRITE and PRINT: the start and per-item entries,
// with non-advancing output and POS= on stream units; the items go through
// the shared formatted item loop, whose first branch edits one value on a
// unit in its plain state straight into its record.
#include <unistd.h>

#include <cerrno>

#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

namespace {

using kst::lub_clear;
using kst::lub_test;

void set_nonadv(lub *b, bool on) { kst::records::mark_pending(b, on); }

// What a unit not in its plain state is checked for before its format is
// attached: the implicit connection and the access modes.  Out of line: a
// plain unit passes them all.  0 or the error exit's result.
__attribute__((noinline)) int check_unit(lub *b, uint64_t ctl) {
    if (!lub_test(b, kst::lub_v_opened) && b->lub_q_unit != FOR_UNIT_INTERNAL && b->lub_q_unit != FOR_UNIT_INTERNAL_TOP) {
        if (int rc = kst::io::connect_implicitly(b, ctl, kst::io::kSeqFormattedOut)) return rc;
    }
    const bool child = b->lub_w_child_depth > 0;
    if (lub_test(b, kst::lub_v_readonly)) return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_WRITE_TO_READONLY_FILE, b);
    if (!lub_test(b, kst::lub_v_formatted) && b->lub_q_unit != FOR_UNIT_INTERNAL && b->lub_q_unit != FOR_UNIT_INTERNAL_TOP && !child)
        return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    if (lub_test(b, kst::lub_v_direct) && !child &&
        !(lub_test(b, kst::lub_v_nonadv_dollar) && b->lub_b_carriage != LUB_CC_FORTRAN))
        return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_SEQUENTIAL_ACCESS_I_O_TO_UNIT_OPEN, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    if (!b->lub_a_fmt_isb) return kst::io::error_exit(kst::io::Disposition::release, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    return 0;
}

// The record set-up of a unit not in its plain state, after its format is
// attached: POS=, a continued non-advancing record, read-ahead, ADVANCE=.
// 0 or the delivered error (the format given back).
__attribute__((noinline)) int begin_other_record(lub *b, fmt_isb *s, uint64_t ctl, const uint8_t *&desc,
                                                 const uint64_t *&args) {
    // A failure after the format is attached gives it back first.
    auto fail = [&](int err) {
        for__format_free(s);
        return kst::io::error_exit(kst::io::Disposition::release, err, b);
    };
    const bool child = b->lub_w_child_depth > 0;
    // POS= on a stream unit: buffered output goes out first, then the seek.
    if (lub_test(b, kst::lub_v_stream) && b->lub_q_pos != b->lub_q_file_pos) {
        if (int rc = kst::records::position_stream(b, FOR_MSG_ERROR_DURING_WRITE)) return fail(rc);
        set_nonadv(b, false);
    }

    const bool continued = kst::fmt::nonadv_pending(b);
    if (!child) {
        if (!continued) {
            if (int rc = kst::records::advance_record(b)) {
                return fail(kst::fmt::record_error(rc));
            }
            kst::fmt::record_begun(b);
        } else {
            // T positions of this statement count from where the last one
            // stopped.
            b->lub_a_rec_base = b->lub_a_rec_start;
        }
    }
    if (child || !continued) {
        b->lub_a_high_water = b->lub_a_rec_start;
        if (!b->lub_a_fmt_fill || child) b->lub_a_fmt_fill = b->lub_a_rec_start;
    }
    if (!child && lub_test(b, kst::lub_v_readahead) && !::isatty(b->lub_l_fd)) {
        if (for__flush_readahead(b, 0) != 0) return fail(FOR_MSG_ERROR_DURING_WRITE);
        lub_clear(b, kst::lub_v_readahead);
    }
    if (ctl & IO_CTL_ADVANCE) {
        int32_t advance = 1;
        if (int rc = for__write_args(&desc, &args, &advance)) return fail(rc);
        if (!child) set_nonadv(b, advance == 0);
    } else if (!child) {
        set_nonadv(b, false);
    }
    return 0;
}

// The statement on the unit it holds, any list and specifiers.  A unit in
// its plain state (and no ADVANCE=) needs none of the checks, no POS= or
// read-ahead and no continued record: one value goes straight into a new
// record, any other list begins its record at once.
[[gnu::always_inline]] inline int write_statement(lub *b, uint64_t ctl, kst::io::SpecList spec, const uint8_t *desc,
                                                  const uint64_t *args, const void *format,
                                                  const kst::units::Hold &how) {
    int result = 0;
    // One value and no specifier list or ADVANCE=: the value may go
    // straight into its record.
    const bool one_call = kst::fmt::one_value_call(ctl, desc, args);
    if (one_call) kst::io::FormattedWrite::open(b, ctl);
    else if (int r = kst::io::FormattedWrite::open(b, ctl, spec, {"for_wseq_fmt", 654})) return r;
    const bool plain = !(ctl & IO_CTL_ADVANCE) && kst::fmt::plain_unit(b);
    kst::fmt::clear_write_words(b);
    if (!plain) {
        if (int r = check_unit(b, ctl)) return r;
    }
    fmt_isb *s = kst::fmt::setup_write_state(b, ctl);
    // The summary of a one-descriptor format first, for the one value the
    // call passes.
    const bool is_text = ctl & IO_CTL_FMT_TEXT;
    void *hold = nullptr;
    const kst::fmt::single_descriptor *one = plain && one_call ? kst::fmt::hold_summary(format, is_text, &hold) : nullptr;
    if (one) {
        if (kst::fmt::write_value_first(b, ctl, s, *one, hold, desc, args, how, &result)) return result;
        kst::fmt::attach_held(s, *one, hold);
    } else if (int rc = kst::fmt::attach_format(s, format, is_text, kst::fmt::format_errors_shown(b))) {
        return kst::io::error_exit(kst::io::Disposition::release, rc, b);
    }
    if (plain) {
        // Neither placed nor read ahead: a text record begins at once.
        if (kst::records::internal_unit(b) || !kst::records::begin_text_record(b))
            if (int rc = kst::records::advance_record(b); __builtin_expect(rc != 0, 0)) {
                for__format_free(s);
                return kst::io::error_exit(kst::io::Disposition::release, kst::fmt::record_error(rc), b);
            }
        kst::fmt::record_begun(b);
    } else if (int r = begin_other_record(b, s, ctl, desc, args)) {
        return r;
    }
    // The start call's items go to the unit it holds, whether or not a
    // statement block came with it.  A unit that was not plain (connected
    // here, say) is given back the full way.
    return kst::fmt::write_items(b, desc, args, false, true, plain ? &how : nullptr, plain);
}

}  // namespace

extern "C" {

KST_API int for__write_args(const uint8_t **desc, const uint64_t **args, int32_t *advance) {
    io_item_rec item{};
    io_item_shape shape{};
    if (uint32_t rc = for__desc_ret_item(desc, args, &item, &shape)) return static_cast<int>(rc);
    const char *p = static_cast<const char *>(item.addr);
    int64_t n = item.len;
    if (!p || n <= 0) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    while (n > 1 && p[n - 1] == ' ') --n;
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (n == 2 && up(p[0]) == 'N' && up(p[1]) == 'O') {
        *advance = 0;
        return 0;
    }
    if (n == 3 && up(p[0]) == 'Y' && up(p[1]) == 'E' && up(p[2]) == 'S') {
        *advance = 1;
        return 0;
    }
    return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
}

KST_API int for_write_seq_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::fmt::write_xmit(blk, desc, args, false);
}

KST_API int for_write_seq_fmt(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, const void *format, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, format, spec);
    const int acquire = unit == FOR_UNIT_INTERNAL ? FOR_UNIT_INTERNAL_TOP : unit;
    int result = 0;
    // Held the inline way; a statement on a plain unit gives it back the
    // same way, any other through the full release, which takes either.
    kst::units::Hold how;
    lub *b = kst::io::FormattedWrite::hold(blk, acquire, ctl, spec, &result, unit, &how);
    if (!b) return result;
    return write_statement(b, ctl, spec, desc, args, format, how);
}

}  // extern "C"
