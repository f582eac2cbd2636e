// The end of the formatted WRITE's first item branch: one value edited
// straight into the record it begins, the record ended and the statement
// ended.  The branch is taken before the format is attached (its summary
// held) or after; the two differ only in how the format is given back.
#pragma once

#include <cstdint>

#include "for_io.h"
#include "for_msg.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_put_line.h"
#include "records/for_stmt.h"

namespace kst::fmt {

// A status other than 0 from editing the value, as the item loop takes it:
// a conversion error is reported at the statement's end (0), any other ends
// the statement now (returned).
[[gnu::noinline]] inline int edit_status(const lub *b, fmt_isb *s, int rc) {
    if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) {
        if (!lub_test(b, lub_v_ignore_cvt_err)) s->fisb_q_deferred_err = FOR_MSG_OUTPUT_CONVERSION_ERROR;
        return 0;
    }
    return rc;
}

[[gnu::noinline]] inline int deferred_exit(lub *b, fmt_isb *s) {
    const int e = static_cast<int>(s->fisb_q_deferred_err);
    s->fisb_q_deferred_err = 0;
    return io::error_exit(io::Disposition::release, e, b);
}

// The value into the w columns at `at`, which the caller has checked fit
// the record and the kept line; the record and the statement ended, the
// unit given back as `how` says it was held.  give_back() returns the
// format on success; fail(err) returns it and takes the error exit, and
// status(rc) takes edit_status's way with a status of the edit (both kept
// out of line by the caller).
template <class GiveBack, class Fail, class Status>
[[gnu::always_inline]] inline int one_value_tail(lub *b, fmt_isb *s, const io_item_rec &val, char *at, int64_t w,
                                                 const units::Hold *how, GiveBack give_back, Fail fail,
                                                 Status status) {
    io::count_fast_case();
    const int rc = edit_field(val, s, at);
    b->lub_a_rec_start = b->lub_a_fmt_fill = at + w;
    if (__builtin_expect(rc != 0, 0)) {
        if (int e = status(rc)) return e;
    }
    // The record ends as the common line of for__put_sf ends it.
    if (const int put = records::end_kept_line(b, at, at + w); __builtin_expect(put != 0, 0)) return fail(put);
    give_back();
    if (__builtin_expect(s->fisb_q_deferred_err != 0, 0)) return deferred_exit(b, s);
    return io::end_statement(b->lub_a_stmt_block, b, static_cast<int>(b->lub_q_unit), io::EofMark::cleared, how);
}

}  // namespace kst::fmt
