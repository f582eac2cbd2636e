// Internal formatted WRITE and ENCODE: the records are the elements of the
// character variable (or the ENCODE buffer), edited in place.
#include <cstring>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "formatted/for_fmt_internal.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_next_item.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

namespace {

char kNameEither[] = "Internal Formatted Write or ENCODE";
char kNameEncode[] = "ENCODE";
char kNameWrite[] = "Internal Formatted Write";

constexpr int kGeneral = -1;

// Edits the value; 0 when done, kGeneral when the general way must run.
__attribute__((always_inline)) inline int quick_edit(lub *b, fmt_isb *s, const uint8_t *desc, const uint64_t *args) {
    if (!kst::fmt::single_data_descriptor(s, INT64_MAX)) return kGeneral;
    const uint8_t *d = desc;
    const uint64_t *a = args;
    if (d[0] != IO_TYPE_CHARACTER || (d[1] != IO_FORM_LEN_ADDR && d[1] != IO_FORM_CONTIG)) return kGeneral;
    io_item_rec val{};
    io_item_shape shape;   // large: only the fields the decoder fills are read
    char *base;
    int64_t total;
    if (d[1] == IO_FORM_LEN_ADDR) {
        // The variable's length and address, as the decoder takes them.
        total = static_cast<int64_t>(a[0]);
        base = reinterpret_cast<char *>(a[1]);
        d += 2;
        a += 2;
    } else {
        io_item_rec file{};
        if (for__desc_ret_item(&d, &a, &file, &shape) != 0) return kGeneral;
        base = static_cast<char *>(file.addr);
        total = file.len;
    }
    if (!kst::fmt::one_value_type(d[0]) || !kst::fmt::one_value_form(d[1])) return kGeneral;
    if (kst::io::next_item(d, a, val, shape) != 0 || d[0] != IO_TYPE_END) return kGeneral;
    if (!base || total <= 0 || val.elem <= 0 || !val.addr) return kGeneral;
    const char *va = static_cast<const char *>(val.addr);
    if (va >= base && va < base + total) return kGeneral;   // writes to itself: 768
    val.len = val.elem;
    uint32_t t = val.type;
    // A width the format gives stands as it is, unless types are coerced.
    const bool coerce = kst::lub_test(b, kst::lub_v_coerce_types);
    if ((coerce || s->fisb_q_width <= 0 || !kst::fmt::explicit_width(s->fisb_b_code)) &&
        kst::fmt::complete_output(s, t, val.elem, coerce) != 0)
        return kGeneral;
    val.type = t;
    const int64_t w = s->fisb_q_width;
    if (s->fisb_w_edit & FISB_E_MINIMAL) {
        char scratch[64];
        if (w > static_cast<int64_t>(sizeof scratch)) return kGeneral;
        kst::platform::fast_memset(scratch, ' ', static_cast<size_t>(w));
        if (for__format_value(&val, s, scratch) != 0) return kGeneral;
        const char *text;
        const int64_t n = kst::fmt::minimal_text(scratch, w, s->fisb_w_digits, &text);
        if (n > total) return kGeneral;
        kst::platform::fast_memcpy(base, text, static_cast<size_t>(n));
        kst::platform::fast_memset(base + n, ' ', static_cast<size_t>(total - n));
        return 0;
    }
    if (w > total) return kGeneral;
    // Edited in place into the blanked record: the general way blanks and
    // edits it again should this fail.
    kst::platform::fast_memset(base, ' ', static_cast<size_t>(total));
    if (w > 0 && kst::fmt::edit_field(val, s, base) != 0) return kGeneral;
    return 0;
}

// The common internal WRITE -- one scalar value under a format of one data
// edit descriptor into one character variable, no specifiers, the format
// compiled already -- is done on the thread's own block, without the
// internal-file stack.  It commits nothing until the value is edited without
// error; anything else goes the general way, which then does the whole
// statement itself.
__attribute__((always_inline)) inline int quick_write(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                                                     const void *format) {
    if (!desc || !args) return kGeneral;
    lub *b = kst::fmt::take_quick_block(kst::fmt::kQuickWrite);
    if (!b) return kGeneral;
    kst::io::InternalWrite::open(b, ctl);
    kst::io::copy_internal_options(b, ctl);
    fmt_isb *s = kst::fmt::setup_write_state(b, ctl);
    int rc = kGeneral;
    if (kst::fmt::attach_cached_format(s, format, ctl & IO_CTL_FMT_TEXT)) {
        rc = quick_edit(b, s, desc, args);
        for__format_free(s);
    }
    return kst::fmt::give_quick_block(kst::fmt::kQuickWrite, blk, rc);
}

// The whole statement on a unit of the internal-file stack; apart from the
// short way, which it would only crowd.
__attribute__((noinline)) int write_general(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc,
                                            const uint64_t *args, const void *format, kst::io::SpecList spec) {
    kst::io::Prologue p = kst::io::InternalWrite::begin(blk, -5, ctl, spec, {"for_wint_fmt", 512});
    if (!p.unit) return p.result;
    if (p.result) return p.result;
    lub *b = p.unit;
    kst::io::copy_internal_options(b, ctl);
    b->lub_a_filename = kNameEither;
    kst::fmt::clear_write_words(b);

    fmt_isb *s = kst::fmt::setup_write_state(b, ctl);
    const bool report = kst::fmt::format_errors_shown(b);
    if (int rc = kst::fmt::attach_format(s, format, ctl & IO_CTL_FMT_TEXT, report))
        return kst::io::error_exit(kst::io::Disposition::release, rc, b);

    io_item_shape shape;   // large: only the fields the decoder fills are read
    kst::fmt::InternalFile f;
    if (uint32_t rc = kst::fmt::take_internal_file(&desc, &args, shape, f)) {
        for__format_free(s);
        return kst::io::error_exit(kst::io::Disposition::release, static_cast<int>(rc), b);
    }
    b->lub_a_filename = f.coded ? kNameEncode : kNameWrite;
    kst::records::begin_internal_file(b, f.base, f.total, f.recl, f.recl, f.records, f.section, f.elem, true);
    kst::fmt::record_begun(b);
    return kst::fmt::write_items(b, desc, args, true, true);
}

}  // namespace

extern "C" {

KST_API int for_write_int_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::fmt::write_xmit(blk, desc, args, true);
}

KST_API int for_write_int_fmt(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                              const void *format, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, format, spec);
    if (!spec.present()) {
        const int rc = quick_write(blk, ctl, desc, args, format);
        if (rc != kGeneral) return rc;
    }
    return write_general(blk, ctl, desc, args, format, spec);
}

}  // extern "C"
