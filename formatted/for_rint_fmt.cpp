// Internal formatted READ and DECODE: the records are the elements of the
// character variable (or the DECODE buffer), read where they lie.
#include <cstring>

#include "for_msg.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "formatted/for_cvt_value.h"
#include "formatted/for_fmt.h"
#include "formatted/for_fmt_internal.h"
#include "lub.h"
#include "records/for_next_item.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

namespace {

using kst::lub_clear;
using kst::lub_set;
using kst::lub_test;

char kNameEither[] = "Internal Formatted Read or DECODE";
char kNameDecode[] = "DECODE";
char kNameRead[] = "Internal Formatted Read";

constexpr int kGeneral = -1;

// Reads the value; 0 when done, kGeneral when the general way must run.
int quick_field(lub *b, fmt_isb *s, const uint8_t *desc, const uint64_t *args) {
    if (!kst::fmt::single_data_descriptor(s, INT64_MAX)) return kGeneral;
    const uint8_t *d = desc;
    const uint64_t *a = args;
    io_item_rec val{};
    io_item_shape shape;   // large: only the fields the decoder fills are read
    char *base;
    int64_t total;
    if (!kst::fmt::take_one_record(d, a, shape, base, total)) return kGeneral;
    if (!kst::fmt::one_value_type(d[0]) || !kst::fmt::one_value_form(d[1]) || d[1] == IO_FORM_VALUE) return kGeneral;
    if (kst::io::next_item(d, a, val, shape) != 0 || d[0] != IO_TYPE_END) return kGeneral;
    if (!base || total <= 0 || val.elem <= 0 || !val.addr) return kGeneral;
    val.len = val.elem;
    uint32_t t = val.type;
    if (kst::fmt::complete_input(s, t, val.elem, kst::lub_test(b, kst::lub_v_coerce_types)) != 0) return kGeneral;
    val.type = t;
    const int64_t w = s->fisb_q_width;
    // A short record, a separator or a minimal width: the general way.
    if ((s->fisb_w_edit & FISB_E_MINIMAL) || w <= 0 || w > total) return kGeneral;
    // The short conversion takes no field with a separator in it.
    if (kst::fmt::quick_convert(b, s, base, w, val)) return 0;
    const int code = s->fisb_b_code;
    if (code != FC_A && code != FC_AW && (std::memchr(base, ',', static_cast<size_t>(w)) ||
                                          std::memchr(base, ';', static_cast<size_t>(w))))
        return kGeneral;
    return for__cvt_value(s, base, &val) == 0 ? 0 : kGeneral;
}

// The common internal READ -- one scalar value under a format of one data
// edit descriptor from one character variable, no specifiers, the format
// compiled already -- is done on the thread's own block, without the
// internal-file stack.  Anything else, and any failure, goes the general
// way, which then does the whole statement itself.
int quick_read(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args, const void *format) {
    if (!desc || !args) return kGeneral;
    lub *b = kst::fmt::take_quick_block(kst::fmt::kQuickRead);
    if (!b) return kGeneral;
    b->lub_b_decimal = 0;
    kst::io::FormattedRead::open(b, ctl);
    kst::io::copy_internal_options(b, ctl);
    b->lub_b_stmt_kind = FOR_STMT_READ;
    lub_set(b, kst::lub_v_blank_null);
    lub_set(b, kst::lub_v_pad_yes);
    fmt_isb *s = kst::fmt::setup_read_state(b, ctl);
    int rc = kGeneral;
    if (kst::fmt::attach_cached_format(s, format, ctl & IO_CTL_FMT_TEXT)) {
        rc = quick_field(b, s, desc, args);
        if (rc == 0) kst::io::count_fast_case();
        for__format_free(s);
    }
    return kst::fmt::give_quick_block(kst::fmt::kQuickRead, blk, rc);
}

}  // namespace

extern "C" {

KST_API int for_read_int_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::fmt::read_xmit(blk, desc, args);
}

KST_API int for_read_int_fmt(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                             const void *format, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, format, spec);
    if (!spec.present()) {
        const int rc = quick_read(blk, ctl, desc, args, format);
        if (rc != kGeneral) return rc;
    }
    kst::io::Prologue p = kst::io::FormattedRead::begin(blk, -5, ctl, spec, {"for_rint_fmt", 420});
    if (!p.unit) return p.result;
    if (p.result) return p.result;
    lub *b = p.unit;
    kst::io::copy_internal_options(b, ctl);
    b->lub_a_filename = kNameEither;
    kst::lub_set_read_source(b, static_cast<int64_t>(kst::fmt::ReadSource::internal));
    // An internal file reads BLANK='NULL' and PAD='YES' unless the
    // statement says otherwise.
    if (!lub_test(b, kst::lub_v_blank_override)) lub_set(b, kst::lub_v_blank_null);
    if (!lub_test(b, kst::lub_v_pad_override)) lub_set(b, kst::lub_v_pad_yes);
    if (lub_test(b, kst::lub_v_pad_yes)) lub_set(b, kst::lub_v_pad_active);
    else lub_clear(b, kst::lub_v_pad_active);

    fmt_isb *s = kst::fmt::setup_read_state(b, ctl);
    const bool report = (b->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR)) == 0;
    if (int rc = kst::fmt::attach_format(s, format, ctl & IO_CTL_FMT_TEXT, report))
        return kst::io::error_exit(kst::io::Disposition::release, rc, b);

    io_item_shape shape;   // large: only the fields the decoder fills are read
    kst::fmt::InternalFile f;
    if (uint32_t rc = kst::fmt::take_internal_file(&desc, &args, shape, f))
        return kst::fmt::read_fail(b, static_cast<int>(rc));
    b->lub_a_filename = f.coded ? kNameDecode : kNameRead;
    kst::records::begin_internal_input(b, f.base, f.total, f.recl, f.records, f.section, f.elem);
    if (f.records < 1) return kst::fmt::read_fail(b, FOR_MSG_END_OF_FILE_DURING_READ);
    b->lub_a_rec_base = b->lub_a_rec_start;
    b->lub_q_past_end = 0;
    return kst::fmt::read_items(b, desc, args);
}

}  // extern "C"
