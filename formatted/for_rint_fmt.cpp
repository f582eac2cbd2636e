// Internal formatted READ and DECODE: the records are the elements of the
// character variable (or the DECODE buffer), read where they lie.
#include "for_msg.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

namespace {

using kst::lub_clear;
using kst::lub_set;
using kst::lub_test;

char kNameEither[] = "Internal Formatted Read or DECODE";
char kNameDecode[] = "DECODE";
char kNameRead[] = "Internal Formatted Read";

}  // namespace

extern "C" {

KST_API int for_read_int_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::fmt::read_xmit(blk, desc, args);
}

KST_API int for_read_int_fmt(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                             const void *format, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, format, spec);
    kst::io::Prologue p = kst::io::begin_statement(blk, -5, ctl, FOR_STMT_READ, spec, {"for_rint_fmt", 420},
                                                   kst::io::kCopyFormatted | kst::io::kCopyIostat);
    if (!p.unit) return p.result;
    if (p.result) return p.result;
    lub *b = p.unit;
    kst::io::copy_internal_options(b, ctl);
    b->lub_a_filename = kNameEither;
    b->lub_q_fmt_word1 = static_cast<int64_t>(kst::fmt::ReadSource::internal);
    // An internal file reads BLANK='NULL' and PAD='YES' unless the
    // statement says otherwise.
    if (!lub_test(b, kst::lub_v_blank_override)) lub_set(b, kst::lub_v_blank_null);
    if (!lub_test(b, kst::lub_v_pad_override)) lub_set(b, kst::lub_v_pad_yes);
    if (lub_test(b, kst::lub_v_pad_yes)) lub_set(b, kst::lub_v_pad_active);
    else lub_clear(b, kst::lub_v_pad_active);

    fmt_isb *s = kst::fmt::setup_read_state(b, ctl);
    const bool report = (b->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR)) == 0;
    if (int rc = kst::fmt::attach_format(s, format, ctl & IO_CTL_FMT_TEXT, report))
        return kst::io::error_exit(1, rc, rc, b);

    io_item_rec file{};
    io_item_shape shape;   // large: only the fields the decoder fills are read
    shape.form = 0;
    shape.rank = 0;
    if (uint32_t rc = for__desc_ret_item(&desc, &args, &file, &shape)) return kst::fmt::read_fail(b, static_cast<int>(rc));
    const bool decode = file.type == IO_TYPE_INT1;
    b->lub_a_filename = decode ? kNameDecode : kNameRead;
    const int64_t total = file.len > 0 ? file.len : 0;
    int64_t elem = file.elem > 0 ? file.elem : 0;
    if (shape.form == IO_FORM_CONTIG && !decode) elem = total;
    const bool array = shape.form == IO_FORM_CONTIG_ELEM || shape.form == IO_FORM_SECTION_ELEM;
    int64_t records = 1;
    if (array) records = elem > 0 ? total / elem : 0;
    if (!array) elem = total;
    // A DECODE buffer is one record of its whole length.
    if (decode && records > 1) records = 1;
    const int64_t recl = decode ? total : elem;
    kst::records::begin_internal_input(b, static_cast<char *>(file.addr), total, recl, records,
                                       shape.form == IO_FORM_SECTION_ELEM ? &shape : nullptr, elem);
    if (records < 1) return kst::fmt::read_fail(b, FOR_MSG_END_OF_FILE_DURING_READ);
    b->lub_a_rec_base = b->lub_a_rec_start;
    b->lub_q_past_end = 0;
    return kst::fmt::read_items(b, desc, args);
}

}  // extern "C"
