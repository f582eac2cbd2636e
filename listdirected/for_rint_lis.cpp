// Internal list-directed READ: READ (c, *) from a CHARACTER variable, array
// element, array or array section, each element a record.
#include <cstdint>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "listdirected/for_lis_internal.h"
#include "listdirected/for_lis_stmt.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

namespace {

using namespace kst;

// Reads list items from a CHARACTER variable, each element taken as one record. The start call
// sets up the unit, lays the variable out as records, takes a reader and makes its first record
// current, then reads the items it was given. Later per-item calls pick the same reader up again,
// and the end item gives it back, so the start call has to come first.
char kFileName[] = "Internal List-Directed Read";

}  // namespace

extern "C" int for_read_int_lis_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    lub *b = blk ? blk->io_a_lub : nullptr;
    if (!b) return 0;
    // The lookup goes by unit and child depth in the calling thread's own pool, so a statement has
    // to continue on the thread that started it.
    ldir::StatementReader *r = ldir::find_reader(b);
    if (!r) return io::error_exit(io::Disposition::release, FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, b);
    return ldir::read_items(blk, b, r, desc, args, true);
}

extern "C" int for_read_int_lis(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args, ...) {
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    io::Prologue p = io::ListRead::begin(blk, FOR_UNIT_INTERNAL, ctl, spec, {"for_rint_lis", 618});
    lub *b = p.unit;
    if (!b) return p.result;
    if (p.result) return p.result;
    io::copy_internal_options(b, ctl);
    b->lub_a_filename = kFileName;
    b->lub_w_filename_len = static_cast<int16_t>(sizeof kFileName - 1);
    lub_set(b, lub_v_blank_null);
    if (list_directed_state_block *s = static_cast<list_directed_state_block *>(b->lub_a_ldir_isb)) {
        s->lisb_a_lub = b;
        s->lisb_q_error = 0;
        ldir::clear_flags(s);
    }

    io_item_shape shape;
    // desc and args go in by address: the variable's own entry is consumed here, and read_items
    // then starts at the first item of the list.
    const ldir::InternalRecords f = ldir::begin_internal_records(b, &desc, &args, shape, false);
    if (f.rc) return io::error_exit(io::Disposition::release, static_cast<int>(f.rc), b);

    ldir::StatementReader *r = ldir::take_reader(b, ldir::input_modes(b, true));
    if (!r) return io::error_exit(io::Disposition::release, FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, b);
    // Without a record the first item meets the end of the file.
    if (f.records > 0)
        if (int rc = ldir::reader_of(r).begin()) return ldir::read_failed(b, r, rc);
    return ldir::read_items(blk, b, r, desc, args, true);
}
