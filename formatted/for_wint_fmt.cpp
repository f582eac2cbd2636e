// Internal formatted WRITE and ENCODE: the records are the elements of the
// character variable (or the ENCODE buffer), edited in place.
#include <cstring>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "platform/fast_mem.h"
#include "records/for_stmt.h"

namespace {

char kNameEither[] = "Internal Formatted Write or ENCODE";
char kNameEncode[] = "ENCODE";
char kNameWrite[] = "Internal Formatted Write";


}  // namespace

extern "C" {

KST_API int for_write_int_fmt_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    return kst::fmt::write_xmit(blk, desc, args, true);
}

KST_API int for_write_int_fmt(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args,
                              const void *format, ...) {
    kst::io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, format, spec);
    kst::io::Prologue p = kst::io::begin_statement(blk, -5, ctl, 4, spec, {"for_wint_fmt", 512},
                                                   kst::io::kCopyFormatted | kst::io::kCopyOutput);
    if (!p.unit) return p.result;
    if (p.result) return p.result;
    lub *b = p.unit;
    kst::io::copy_internal_options(b, ctl);
    b->lub_a_filename = kNameEither;
    b->lub_q_wr_state = 0;
    b->lub_q_fmt_word1 = 0;
    b->lub_q_fmt_word2 = 0;

    fmt_isb *s = kst::fmt::setup_write_state(b, ctl);
    const bool report = (b->lub_b_flags_return & (LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR)) == 0;
    if (int rc = kst::fmt::attach_format(s, format, ctl & IO_CTL_FMT_TEXT, report))
        return kst::io::error_exit(1, rc, rc, b);

    io_item_rec file{};
    io_item_shape shape;   // large: only the fields the decoder fills are read
    shape.form = 0;
    shape.rank = 0;
    if (uint32_t rc = for__desc_ret_item(&desc, &args, &file, &shape)) {
        for__format_free(s);
        return kst::io::error_exit(1, static_cast<int>(rc), static_cast<int>(rc), b);
    }
    const bool encode = file.type == IO_TYPE_INT1;
    b->lub_a_filename = encode ? kNameEncode : kNameWrite;
    const int64_t total = file.len > 0 ? file.len : 0;
    int64_t elem = file.elem > 0 ? file.elem : 0;
    if (shape.form == IO_FORM_CONTIG && !encode) elem = total;
    const bool array = shape.form == IO_FORM_CONTIG_ELEM || shape.form == IO_FORM_SECTION_ELEM;
    int64_t records = 1;
    if (array) records = elem > 0 ? total / elem : 0;
    if (!array) elem = total;
    const int64_t recl = encode ? total : elem;

    char *base = static_cast<char *>(file.addr);
    b->lub_a_buffer = base;
    b->lub_a_rec_start = base;
    b->lub_a_rec_base = base;
    b->lub_a_int_rec = base;
    b->lub_a_fmt_fill = base;
    b->lub_a_high_water = base;
    b->lub_q_buffer_size = total;
    b->lub_q_recl = recl;
    b->lub_q_int_rec_len = elem;
    b->lub_q_maxrec = records;
    b->lub_a_data_end = base + (recl < total ? recl : total);
    if (records > 0 && b->lub_a_data_end > base)
        kst::platform::fast_memset(base, ' ', static_cast<size_t>(b->lub_a_data_end - base));
    return kst::fmt::write_xmit(blk, desc, args, true);
}

}  // extern "C"
