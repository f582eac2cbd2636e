// List-directed sequential READ: READ (u, *) and READ * on the default
// input unit, and the item loop both list-directed READs share.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/for_hooks.h"
#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "listdirected/for_lis_stmt.h"
#include "lub.h"
#include "records/for_next_item.h"
#include "records/for_records.h"
#include "records/for_stmt.h"

namespace kst::ldir {

// ---- records -----------------------------------------------------------------

int UnitSource::step(RecordSource *self, const char **begin, const char **end) {
    UnitSource &s = *static_cast<UnitSource *>(self);
    lub *b = s.unit;
    if (s.first) {
        s.first = false;
        if (records::internal_unit(b) && lub_records_left(b) == 0) return FOR_MSG_END_OF_FILE_DURING_READ;
    } else if (records::internal_unit(b)) {
        records::InRecord r;
        if (records::next_input_record(b, &r) != records::InResult::ok) return FOR_MSG_END_OF_FILE_DURING_READ;
    } else {
        if (int rc = for__get_s(b, nullptr, nullptr)) return rc;
        ++b->lub_q_recnum;
        lub_clear(b, lub_v_recnum_unknown);
    }
    const char *p = b->lub_a_rec_start, *e = b->lub_a_data_end;
    if (!p || !e || e < p) e = p;
    *begin = p;
    *end = e;
    return 0;
}

// ---- readers -----------------------------------------------------------------

struct StatementReader {
    lub *unit = nullptr;
    uint16_t depth = 0;               // the unit's child depth: a child reads with its own
    StatementReader *next = nullptr;  // the thread's further readers
    bool built = false;
    bool from_vm = false;
    UnitSource src;
    alignas(ListReader) unsigned char store[sizeof(ListReader)];

    ListReader &reader() { return *std::launder(reinterpret_cast<ListReader *>(store)); }
    ~StatementReader() {
        if (built) reader().~ListReader();
    }
};

namespace {

// Each thread keeps a few readers, their buffers with them, for the READ
// statements it has open at once (nested through functions of an I/O list
// or child statements); more come from library memory and go back to it.
struct ReaderPool {
    static constexpr int kKept = 4;
    StatementReader kept[kKept];
    StatementReader *more = nullptr;
    ~ReaderPool() {
        while (StatementReader *r = more) {
            more = r->next;
            r->~StatementReader();
            for__free_vm(r);
        }
    }
};
thread_local ReaderPool pool __attribute__((tls_model("initial-exec")));

constexpr uint32_t kRoundBits[8] = {0, 0x1000000u, 0x800000u, 0x400000u, 0, 0x1800000u, 0, 0};

}  // namespace

StatementReader *take_reader(lub *b, const InputModes &modes) {
    ReaderPool &p = pool;
    StatementReader *r = nullptr;
    // A reader left by a statement of this unit that never ended is taken again.
    const uint16_t depth = b->lub_w_child_depth;
    for (StatementReader &k : p.kept)
        if (k.unit == b && k.depth == depth) r = &k;
    for (int i = 0; !r && i < ReaderPool::kKept; ++i)
        if (!p.kept[i].unit) r = &p.kept[i];
    for (StatementReader *m = p.more; !r && m; m = m->next)
        if (!m->unit || (m->unit == b && m->depth == depth)) r = m;
    if (!r) {
        void *mem = nullptr;
        if (for__get_vm(sizeof(StatementReader), 0, &mem) != 0 || !mem) return nullptr;
        r = new (mem) StatementReader;
        r->from_vm = true;
        r->next = p.more;
        p.more = r;
    }
    r->unit = b;
    r->depth = depth;
    r->src.unit = b;
    r->src.first = true;
    if (!r->built) {
        new (r->store) ListReader(r->src, modes);
        r->built = true;
    } else {
        r->reader().reset(modes);
    }
    return r;
}

StatementReader *find_reader(const lub *b) {
    ReaderPool &p = pool;
    const uint16_t depth = b->lub_w_child_depth;
    for (StatementReader &k : p.kept)
        if (k.unit == b && k.depth == depth) return &k;
    for (StatementReader *m = p.more; m; m = m->next)
        if (m->unit == b && m->depth == depth) return m;
    return nullptr;
}

ListReader &reader_of(StatementReader *r) { return r->reader(); }

void give_back(StatementReader *r) {
    if (r) r->unit = nullptr;
}

InputModes input_modes(const lub *b, bool internal) {
    InputModes m;
    m.decimal_comma = b->lub_b_decimal == LUB_DECIMAL_COMMA;
    m.standard_rules = lub_test(b, lub_v_not_f77rtl);
    m.strict_typing = lub_test(b, lub_v_strict_typing);
    m.internal = internal;
    m.true_is_one = lub_test(b, lub_v_logical_one);
    m.round = b->lub_b_round < 8 ? kRoundBits[b->lub_b_round] : 0;
    return m;
}

// ---- the item loop -------------------------------------------------------------

namespace {

// IOSTAT= receives -1 at the end of the file, the message stays 24.
int iostat_of(int msg) { return msg == FOR_MSG_END_OF_FILE_DURING_READ ? -1 : msg; }

int part_size(uint32_t t) {
    switch (t) {
    case IO_TYPE_COMPLEX8: case IO_TYPE_COMPLEX8B: return 4;
    case IO_TYPE_COMPLEX32: return 16;
    default: return 8;
    }
}

int finish(io_stmt_block *blk, lub *b, StatementReader *r, bool internal) {
    ListReader &rd = r->reader();
    const bool child = b->lub_w_child_depth > 0;
    if (child && rd.position()) {
        // The parent reads on where the child stopped.
        b->lub_a_rec_start = const_cast<char *>(rd.position());
        b->lub_a_data_end = const_cast<char *>(rd.record_end());
    } else if (!internal && rd.position()) {
        // The next READ starts with the record after this one; what is left
        // of it is passed over.
        b->lub_a_rec_start = const_cast<char *>(rd.position());
        const char *after = b->lub_a_cur ? b->lub_a_cur : b->lub_a_data_end;
        if (after && b->lub_a_buffer && after >= b->lub_a_buffer)
            b->lub_q_file_pos = b->lub_q_buf_file_pos - b->lub_q_carry + (after - b->lub_a_buffer);
    }
    give_back(r);
    lub_clear(b, lub_v_lis_read);
    return io::ListRead::end(blk, b, static_cast<int>(b->lub_q_unit));
}

}  // namespace

namespace {

// The type's own procedure reads the item with child statements from the
// scan position on; the scan goes on where they stopped.  0, or the child's
// failure, already delivered.
int derived(lub *b, ListReader &rd, const io_item_rec &item, bool internal) {
    if (!hooks::table.udio_lis) return io::error_exit(io::Disposition::release, FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ, b);
    if (const char *p = rd.hand_over()) {
        if (rd.ended()) return 0;
        b->lub_a_rec_start = const_cast<char *>(p);
        b->lub_a_data_end = const_cast<char *>(rd.record_end());
    }
    if (int rc = hooks::table.udio_lis(b, &item, 0, internal ? 1 : 0)) return rc;
    rd.resume(b->lub_a_rec_start, b->lub_a_data_end);
    return 0;
}

}  // namespace

int read_failed(lub *b, StatementReader *r, int msg) {
    give_back(r);
    lub_clear(b, lub_v_lis_read);
    return io::error_exit(io::Disposition::release, msg, iostat_of(msg), b);
}

int read_items(io_stmt_block *blk, lub *b, StatementReader *r, const uint8_t *desc, const uint64_t *args,
               bool internal) {
    ListReader &rd = r->reader();
    const bool standard = lub_test(b, lub_v_not_f77rtl);
    for (;;) {
        io_item_rec item{};
        // The decoder writes the form always and the rest for sections only.
        io_item_shape shape;
        if (uint32_t rc = io::next_item(desc, args, item, shape)) return read_failed(b, r, static_cast<int>(rc));
        const uint32_t t = item.type;
        if (t == IO_TYPE_END_CALL) return 0;
        if (t == IO_TYPE_END) return finish(blk, b, r, internal);
        if (__builtin_expect(items::dt_marker(t), 0)) {
            // Component by component, as on output.
            if (t != IO_TYPE_DT_BEGIN_DT) continue;
            return read_failed(b, r, FOR_MSG_A_DERIVED_TYPE_VARIABLE_IN_THIS_STATEMENT);
        }
        // An internal file without a record has nothing for any item.
        if (internal && lub_records_left(b) == 0) return read_failed(b, r, FOR_MSG_END_OF_FILE_DURING_READ);
        if (t == IO_TYPE_UDIO) {
            // After a slash nothing changes: the procedure is not called.
            if (rd.ended()) continue;
            if (int rc = derived(b, rd, item, internal)) {
                give_back(r);
                return rc;
            }
            continue;
        }

        const bool section = shape.form == IO_FORM_SECTION || shape.form == IO_FORM_SECTION_ELEM;
        const bool contig = shape.form == IO_FORM_CONTIG || shape.form == IO_FORM_CONTIG_ELEM;
        const bool cplx = items::two_parts(t);
        const bool chars = t == IO_TYPE_CHARACTER;
        int64_t count = 1;
        int64_t index[IO_MAX_RANK];
        char *addr = static_cast<char *>(item.addr);
        if (section || contig) {
            if (item.elem > 0) count = item.len / item.elem;
            else count = standard ? item.len : 0;
            // Both parts of a complex element are read as one value.
            if (cplx) count /= 2;
            if (count <= 0) {
                // A zero-length variable still takes a value under the old
                // rules, on an external unit.
                if (section || standard || internal) continue;
                count = 1;
            }
            if (section) {
                for (int d = 0; d < shape.rank && d < IO_MAX_RANK; ++d) index[d] = shape.dim[d].lower;
                addr = static_cast<char *>(for__next_array_element(&shape, index));
            }
        } else if (chars && item.elem <= 0 && standard) {
            continue;
        }
        const int64_t len = chars ? (item.elem > 0 ? item.elem : 0) : 0;
        const int64_t step = cplx ? 2 * (item.elem > 0 ? item.elem : part_size(t)) : item.elem;
        for (int64_t i = 0;;) {
            if (int rc = rd.read(static_cast<uint8_t>(t), addr, len)) return read_failed(b, r, rc);
            if (++i == count) break;
            // After a slash nothing changes: the rest of the item is passed over.
            if (rd.ended()) break;
            if (section) addr = static_cast<char *>(for__next_array_element(&shape, index));
            else addr += step;
        }
    }
}

}  // namespace kst::ldir

namespace {

using namespace kst;

lub *started(io_stmt_block *blk) { return blk ? blk->io_a_lub : nullptr; }

}  // namespace

extern "C" int for_read_seq_lis_xmit(io_stmt_block *blk, const uint8_t *desc, const uint64_t *args) {
    lub *b = started(blk);
    if (!b) return 0;
    ldir::StatementReader *r = ldir::find_reader(b);
    if (!r) return io::error_exit(io::Disposition::release, FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, b);
    return ldir::read_items(blk, b, r, desc, args, false);
}

extern "C" int for_read_seq_lis(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                                const uint64_t *args, ...) {
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    const int acquire_as = unit == FOR_UNIT_INTERNAL ? FOR_UNIT_INTERNAL_TOP : unit;
    io::Prologue p = io::ListRead::begin(blk, acquire_as, ctl, spec, {"for_rseq_lis", 876}, unit);
    lub *b = p.unit;
    if (!b) return p.result;
    if (p.result) return p.result;
    const bool child = b->lub_w_child_depth > 0;
    if (!lub_test(b, lub_v_opened) && unit != FOR_UNIT_INTERNAL && !child) {
        if (int rc = io::connect_implicitly(b, ctl, io::kSeqFormattedIn)) return rc;
    }
    if (lub_test(b, lub_v_keyed)) return io::error_exit(io::Disposition::release, FOR_MSG_DIRECT_ACCESS_I_O_TO_UNIT_OPEN, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    if (!lub_test(b, lub_v_formatted) && unit != FOR_UNIT_INTERNAL && !child) return io::error_exit(io::Disposition::release, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    // A child of user-defined I/O goes on in its parent's record, a direct-access one included.
    if (lub_test(b, lub_v_direct) && !child && !lub_test(b, lub_v_nonadv_dollar)) return io::error_exit(io::Disposition::release, FOR_MSG_SEQUENTIAL_ACCESS_I_O_TO_UNIT_OPEN, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    // A child reads on in its parent's record, from where the parent's scan
    // stopped, with a reader of its own.
    const bool internal = child && records::internal_unit(b);
    if (!child) {
        list_directed_state_block *s = static_cast<list_directed_state_block *>(b->lub_a_ldir_isb);
        if (s) {
            s->lisb_a_lub = b;
            s->lisb_q_error = 0;
            ldir::clear_flags(s);
        }
        lub_set(b, lub_v_lis_read);

        if (int rc = records::position_stream_input(b)) {
            lub_clear(b, lub_v_lis_read);
            return io::error_exit(io::Disposition::release, rc, b);
        }

        if (int rc = for__get_s(b, nullptr, nullptr)) {
            lub_clear(b, lub_v_lis_read);
            return io::error_exit(io::Disposition::release, rc, rc == FOR_MSG_END_OF_FILE_DURING_READ ? -1 : rc, b);
        }
        ++b->lub_q_recnum;
        lub_clear(b, lub_v_recnum_unknown);
    }

    ldir::StatementReader *r = ldir::take_reader(b, ldir::input_modes(b, internal));
    if (!r) {
        lub_clear(b, lub_v_lis_read);
        return io::error_exit(io::Disposition::release, FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, b);
    }
    if (int rc = ldir::reader_of(r).begin()) return ldir::read_failed(b, r, rc);
    return ldir::read_items(blk, b, r, desc, args, internal);
}
