// The first branch of the formatted WRITE's item step: one scalar value
// under a format of one data edit descriptor, on a record it begins on a
// unit in its plain state, edited straight into the record buffer and the
// statement ended.  It leaves the unit, its format state block and the file
// exactly as the item loop leaves them; whatever it does not expect it sees
// before changing anything, and leaves to that loop.
#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "formatted/for_fmt_one_value.h"
#include "lub.h"
#include "records/for_put_line.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

namespace kst::fmt {

namespace {

// The format state the item loop leaves for this descriptor once the
// statement has given its format back.
[[gnu::always_inline]] inline void apply(fmt_isb *s, const single_descriptor &d) {
    s->fisb_b_code = d.code;
    s->fisb_q_repeat = d.repeat;
    s->fisb_q_width = s->fisb_q_width_fmt = d.width;
    s->fisb_w_digits = d.digits;
    s->fisb_w_digits_fmt = d.digits_fmt;
    s->fisb_w_exp_digits = s->fisb_w_exp_fmt = d.exp_digits;
    s->fisb_b_state |= FISB_DATA_SEEN;
}

// The statement failed after its format was taken: given back, then the
// error exit.
__attribute__((noinline)) int fail(lub *b, void *hold, int err) {
    release_summary(hold);
    return io::error_exit(io::Disposition::release, err, b);
}

// A status other than 0 from editing the value: 0 or the statement's
// result.
__attribute__((noinline)) int value_status(lub *b, fmt_isb *s, void *hold, int rc) {
    if (int e = edit_status(b, s, rc)) return fail(b, hold, e);
    return 0;
}

}  // namespace

void attach_held(fmt_isb *s, const single_descriptor &d, void *hold) {
    // As attach_format attaches a cached format.
    s->fisb_a_fmt_cur = d.start;
    s->fisb_a_fmt_hold = hold;
    s->fisb_b_state |= FISB_FMT_CACHED;
}

bool write_value_first(lub *b, uint64_t ctl, fmt_isb *s, const single_descriptor &d, void *hold, const uint8_t *desc,
                       const uint64_t *args, const units::Hold &how, int *result) {
    io_item_rec val;
    // A width the format gives and no type coercion (the prologue's copy
    // of the control bit): nothing to complete.
    if (!d.width_kept || (ctl & IO_CTL_COERCE_TYPES) || !take_value(desc, args, val)) return false;
    const int64_t w = d.width;
    // A fresh record at the end of those kept, begun as the record seam
    // begins a text record.
    char *const at = b->lub_a_pending_end ? b->lub_a_pending_end : b->lub_a_buffer;
    char *limit = at + b->lub_q_recl - 1;
    if (limit < at) limit = at;
    // An item inside the unit's buffer is the item loop's to refuse.
    // The record ends as the common line of for__put_sf ends it (a stream
    // record kept in the buffer); nothing below changes what that looks at.
    const char *a = static_cast<const char *>(val.addr);
    if (w > limit - at || (a >= b->lub_a_buffer && a < b->lub_a_buffer + b->lub_q_buffer_size) ||
        !records::kept_line_fits(b, at, at + w))
        return false;

    // The state the item loop leaves once the format is given back: it is
    // never attached to the block.
    apply(s, d);
    // Begun as record_begun begins it; the tab limit is set once the value
    // is in.
    b->lub_a_rec_start = at;
    b->lub_a_data_end = limit;
    b->lub_a_rec_base = b->lub_a_high_water = at;
    // (The statement's start cleared the zero-size mark.)
    lub_set(b, lub_v_in_record);
    *result = one_value_tail(
        b, s, val, at, w, &how, [hold] { release_summary(hold); }, [b, hold](int err) { return fail(b, hold, err); },
        [b, s, hold](int rc) { return value_status(b, s, hold, rc); });
    return true;
}

}  // namespace kst::fmt
