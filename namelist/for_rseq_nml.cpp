// Namelist READ: READ (u, NML=g) and READ (c, NML=g), the statement: its
// set-up, the parser's walk from the group search to the end marker, and the
// per-thread contexts it reads with.
#include "namelist/for_nml_read.h"

namespace kst::nml {
namespace {

char kIntName[] = "Internal Formatted NML Read";
char kDecodeName[] = "NML DECODE";

// Each overflow Context was built with placement new in memory from for__get_vm, so its destructor
// is called by hand before the memory goes back. The next pointer is read first because it lies
// inside the block being freed.
void free_contexts(Context *c) {
    while (c) {
        Context *next = c->next;
        c->~Context();
        for__free_vm(c);
        c = next;
    }
}

// Four contexts live inside the pool itself. Further ones are allocated, linked on more and kept
// for reuse until the thread ends. A context is free exactly when its unit is null.
struct Pool {
    Context kept[4];
    Context *more = nullptr;
    ~Pool() { free_contexts(more); }
};
thread_local Pool pool __attribute__((tls_model("initial-exec")));

}  // namespace

// Claims a context for b by storing b in it. The caller gives it back by setting unit to null, on
// error paths too. Returns null when memory runs out.
Context *take_context(lub *b) {
    Pool &p = pool;
    for (Context &c : p.kept)
        if (!c.unit) {
            c.unit = b;
            return &c;
        }
    for (Context *c = p.more; c; c = c->next)
        if (!c->unit) {
            c->unit = b;
            return c;
        }
    void *mem = nullptr;
    if (for__get_vm(sizeof(Context), 0, &mem) != 0 || !mem) return nullptr;
    Context *c = new (mem) Context;
    c->next = p.more;
    p.more = c;
    c->unit = b;
    return c;
}

// ---- the statement -----------------------------------------------------------

int Reader::query(bool names_only) {
    // The write call below passes no specifier list, so the bit announcing one must not reach it.
    uint64_t ctl = ctl_ & ~IO_CTL_SPEC_LIST;
    ctl |= IO_CTL_NML_QUERY;
    if (names_only) ctl |= IO_CTL_NML_QUERY_NAMES;
    else ctl &= ~IO_CTL_NML_QUERY_NAMES;
    // Only the two query bits are carried back into ctl_; its specifier-list bit stays as it was.
    ctl_ = (ctl_ & ~(IO_CTL_NML_QUERY | IO_CTL_NML_QUERY_NAMES)) | (ctl & (IO_CTL_NML_QUERY | IO_CTL_NML_QUERY_NAMES));
    sync();
    // A statement block of its own: the READ's stays with the READ.
    io_stmt_block qblk{};
    return for_write_seq_nml(&qblk, -2, ctl, group_desc_, group_args_);
}

// Returns 0 at the end marker, otherwise a message number. group_desc still starts at the group's
// own item, which query() needs, while first_desc starts at the first object after it.
int Reader::run(const uint8_t *group_desc, const uint64_t *group_args, const io_item_rec &group,
                const uint8_t *first_desc, const uint64_t *first_args) {
    group_desc_ = group_desc;
    group_args_ = group_args;
    first_desc_ = first_desc;
    first_args_ = first_args;
    b_->lub_b_nml_byte = ' ';
    for (;;) {
        // after_designator() may have left a token it did not use. That token, with the state
        // already set for it, is handled before another is read.
        if (!have_tok_)
            if (int rc = advance(&member_)) return rc;
        have_tok_ = false;
        switch (state_) {
        case ST_SEEK_GROUP:
            break;
        case ST_QUERY:
        case ST_QUERY_VALUES: {
            // A query does not disturb the parse, so the state before it is restored. After a
            // finished value that means expecting a name.
            const int back = prev_state_ == ST_AFTER_VALUE ? ST_EXPECT_NAME : prev_state_;
            if (int rc = query(state_ == ST_QUERY)) return rc;
            state_ = back;
            break;
        }
        case ST_GROUP_NAME:
            b_->lub_b_nml_byte = static_cast<uint8_t>(tok_.length > 0 ? wb()[0] : '/');
            break;
        case ST_EXPECT_NAME:
            // Only the name directly after the group marker is compared with the wanted group. On
            // a mismatch the search goes on; later names are left to the other states.
            if (prev_state_ == ST_GROUP_NAME && tok_.kind == TK_NAME) {
                const int64_t n = group.elem > 0 ? group.elem : 0;
                if (!same_name(io_item_rec{group.addr, n, IO_TYPE_CHARACTER, n, nullptr})) state_ = ST_SEEK_GROUP;
            }
            break;
        case ST_AFTER_NAME:
            if (int rc = member(member_)) return rc;
            // A derived-type designator has read on past its values.
            if (member_.is_struct)
                if (int rc = after_designator()) return rc;
            break;
        case ST_AFTER_SUBSTRING:
            if (int rc = check_substring(member_, false)) return rc;
            break;
        case ST_AFTER_SUBSCRIPTS:
            if (int rc = check_subscripts(member_, false)) return rc;
            break;
        case ST_AFTER_EQUALS:
            last_sig_ = TK_EQUALS;
            if (member_.type == IO_TYPE_UDIO) {
                if (int rc = udio(member_, member_.address)) return rc;
            } else if (int rc = assign_leaf(member_, member_.address, true)) {
                return rc;
            }
            if (int rc = after_designator()) return rc;
            break;
        case ST_END:
            // Input that runs out before the end marker also arrives here, told apart by its token
            // kind.
            return tok_.kind == TK_EOF ? kEofMsg : 0;
        default:
            return kSyntax;
        }
    }
}

// After the values of a designator: the token left over must not be a value.
int Reader::after_designator() {
    spill_ = 0;
    for (;;) {
        if (!have_tok_) {
            if (int rc = advance(nullptr)) return rc;
            have_tok_ = true;
        }
        // The token now belongs to the next step of the parse. It stays pending, with have_tok_
        // set, for run() to pick up.
        if (!(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
        // Record ends are passed over, and so is one separator. With last_sig_ not yet a
        // separator, a comma followed by 3 passes the comma, then ends in kTooMany at the 3. A
        // second comma in a row ends there too.
        if (tok_.kind == TK_EOR || (tok_.kind == TK_SEPARATOR && last_sig_ != TK_SEPARATOR)) {
            if (tok_.kind == TK_SEPARATOR) last_sig_ = TK_SEPARATOR;
            have_tok_ = false;
            continue;
        }
        return kTooMany;
    }
}

}  // namespace kst::nml

using namespace kst;

extern "C" int for_read_seq_nml(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                                const uint64_t *args, ...) {
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    const bool internal = unit == FOR_UNIT_INTERNAL;
    io::Prologue p = io::NamelistRead::begin(blk, unit, ctl, spec, {"for_rseq_nml", 1884});
    lub *b = p.unit;
    if (!b) return p.result;
    if (p.result) return p.result;
    const bool child = b->lub_w_child_depth > 0;
    if (internal) {
        io::copy_internal_options(b, ctl);
        lub_set(b, lub_v_formatted);
        b->lub_a_filename = nml::kIntName;
        b->lub_w_filename_len = static_cast<int16_t>(sizeof nml::kIntName - 1);
        // An INT1 item is the DECODE form: the whole buffer is a single record. A buffer of 80
        // bytes gives one record of 80, an empty one gives no records.
        if (*desc == IO_TYPE_INT1) {
            io_item_rec v{};
            io_item_shape sh;
            if (uint32_t rc = for__desc_ret_item(&desc, &args, &v, &sh))
                return io::error_exit(io::Disposition::release, static_cast<int>(rc), b);
            b->lub_a_filename = nml::kDecodeName;
            b->lub_w_filename_len = static_cast<int16_t>(sizeof nml::kDecodeName - 1);
            const int64_t total = v.len > 0 ? v.len : 0;
            records::begin_internal_input(b, static_cast<char *>(v.addr), total, total, total > 0 ? 1 : 0, nullptr,
                                          total);
        } else {
            io_item_shape sh;
            const ldir::InternalRecords f = ldir::begin_internal_records(b, &desc, &args, sh, false);
            if (f.rc) return io::error_exit(io::Disposition::release, static_cast<int>(f.rc), b);
        }
        b->lub_q_recnum = 2;
    } else if (unit != FOR_UNIT_INTERNAL_TOP && !lub_test(b, lub_v_opened)) {
        if (int rc = io::connect_implicitly(b, ctl, io::kSeqFormattedIn)) return rc;
    }
    if (!internal && lub_test(b, lub_v_direct))
        return io::error_exit(io::Disposition::release, FOR_MSG_SEQUENTIAL_ACCESS_I_O_TO_UNIT_OPEN, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    if (!internal && !child && !lub_test(b, lub_v_formatted))
        return io::error_exit(io::Disposition::release, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);

    if (!internal && !child)
        if (int rc = records::position_stream_input(b)) return io::error_exit(io::Disposition::release, rc, b);

    // Decoding the group item below moves desc and args on to the first object, so the start is
    // saved here for queries, which write the group from its name.
    const uint8_t *group_desc = desc;
    const uint64_t *group_args = args;
    io_item_rec group{};
    io_item_shape gshape;
    if (uint32_t rc = for__desc_ret_item(&desc, &args, &group, &gshape))
        return io::error_exit(io::Disposition::release, static_cast<int>(rc), b);

    // External units fetch their first record here. A child statement goes on in its parent's
    // record, and an internal file's records were set up above.
    if (!internal && !child && unit != FOR_UNIT_INTERNAL_TOP) {
        if (int rc = for__get_s(b, nullptr, nullptr))
            return io::error_exit(io::Disposition::release, rc, rc == FOR_MSG_END_OF_FILE_DURING_READ ? -1 : rc, b);
        ++b->lub_q_recnum;
        lub_clear(b, lub_v_recnum_unknown);
    }
    nml::Context *cx = nml::take_context(b);
    if (!cx) return io::error_exit(io::Disposition::release, FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, b);
    if (cx->work.reserve(2000)) {
        // Without this the context would stay taken for the life of the thread.
        cx->unit = nullptr;
        return io::error_exit(io::Disposition::release, FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, b);
    }
    lub_set(b, lub_v_nml_read);
    int rc;
    const char *at;
    {
        // The inner block ends the reader's life before its context is released below for another
        // statement to claim.
        nml::Reader rd(b, cx, ctl, internal);
        rc = rd.run(group_desc, group_args, group, desc, args);
        // The error has already been reported, so error_exit must not run for it again.
        if (rc != 0 && rd.delivered()) {
            cx->unit = nullptr;
            return rc;
        }
        rd.sync();
        at = rd.position();
    }
    cx->unit = nullptr;
    if (rc) return io::error_exit(io::Disposition::release, rc, rc == FOR_MSG_END_OF_FILE_DURING_READ ? -1 : rc, b);
    lub_clear(b, lub_v_nml_read);
    if (!internal && at) {
        const char *after = b->lub_a_cur ? b->lub_a_cur : b->lub_a_data_end;
        // Turns the buffer position into a file position. With lub_q_buf_file_pos 1000, a carry of
        // 20 and 81 bytes used, the result is 1061.
        if (after && b->lub_a_buffer && after >= b->lub_a_buffer)
            b->lub_q_file_pos = b->lub_q_buf_file_pos - b->lub_q_carry + (after - b->lub_a_buffer);
    }
    return io::NamelistRead::end(blk, b, unit);
}

extern "C" int for_read_int_nml(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args, ...) {
    if ((ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_SPEC_LIST)) {
        io::SpecList spec;
        // Variable arguments cannot be passed on as they stand, so the list is unpacked and handed
        // over again as its two pointers.
        KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
        return for_read_seq_nml(blk, -5, ctl, desc, args, spec.desc, spec.args);
    }
    return for_read_seq_nml(blk, -5, ctl, desc, args);
}
