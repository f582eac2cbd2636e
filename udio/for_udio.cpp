// User-defined derived-type I/O: an item whose type has its own I/O
// procedure is handed to that procedure, whose child statements work on the
// parent's unit.  Around the call the parent's statement state is saved on
// the unit's stack, the child depth raised and fresh state blocks put in
// place; afterwards everything is put back and the procedure's IOSTAT and
// IOMSG judged.
#include <cstring>

#include "core/for_hooks.h"
#include "for_core.h"
#include "for_desc.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_stmt.h"
#include "udio/for_udio.h"

// The parent statement's state while one child runs.  Records live in the
// frame of the entry that pushed them, so a push never fails and no
// statement allocates for it.
struct udio_save_rec {
    struct udio_save_rec *next;
    char *iomsg;
    int64_t iomsg_len;
    io_stmt_block *stmt_block;
    void *size_var;
    int64_t size_count;
    void *prefix_buf;
    int64_t prefix_cap;
    void *nml_buf;
    int64_t nml_word1, nml_word2;
    void *item_dest;
    int64_t item_dest_len;
    char *fmt_fill;
    uint8_t rectype, organization, carriage, stmt_kind, size_type;
    uint8_t delim, delim_saved, sign, sign_saved, decimal, decimal_saved, round, round_saved;
    uint8_t overrides, flags_return, flags_iostat, flags_access, flags_pad, flags_rec, flags_subrec, flags_state;
    uint8_t child_io, readahead;
};

namespace kst::udio {
namespace {

using UfProc = void (*)(void *obj, int32_t *unit, int32_t *iostat, char *iomsg, int64_t iomsg_len);
using TextProc = void (*)(void *obj, int32_t *unit, const char *iotype, dope_vector *v_list, int32_t *iostat,
                          char *iomsg, int64_t iotype_len, int64_t iomsg_len);

// The default IOMSG length: the buffer a child gets when the parent has none.
constexpr int64_t kIomsgRoom = 200;

// The statement bits of each flag byte that a child's own statement sets.
constexpr uint8_t kReturnBits = LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR;
constexpr uint8_t kAccessBits = LUB_ACC_BLANK_NULL | LUB_ACC_BLANK_SAVED;
constexpr uint8_t kPadBits = LUB_PAD_YES | LUB_PAD_SAVED | LUB_PAD_STMT | LUB_PAD_CTL22 | LUB_PAD_CTL23 | LUB_PAD_CTL24;
constexpr uint8_t kRecBits = LUB_REC_RETURN_63 | LUB_REC_CONTINUED | LUB_REC_DIRECT_READ;
constexpr uint8_t kSubrecBits = LUB_SUB_MSG_POSITION | LUB_SUB_STRIP_CRS;
constexpr uint8_t kStateBits = LUB_ST_CTL45 | LUB_ST_CTL46;
// The child's release undoes the overrides in force, the parent's among
// them: they are the parent's again afterwards.
constexpr uint8_t kOverrideBits = LUB_OVR_MODES | LUB_OVR_CTL37;

inline uint8_t merge(uint8_t now, uint8_t saved, uint8_t mask) {
    return static_cast<uint8_t>((now & ~mask) | (saved & mask));
}

void backup_critical_fields(lub *b, udio_save_rec &r) {
    r.iomsg = b->lub_a_iomsg;
    r.iomsg_len = b->lub_q_iomsg_len;
    r.stmt_block = b->lub_a_stmt_block;
    r.size_var = b->lub_a_size_var;
    r.size_count = b->lub_q_size_count;
    r.prefix_buf = b->lub_a_prefix_buf;
    r.prefix_cap = b->lub_q_prefix_cap;
    r.nml_buf = b->lub_a_nml_buf;
    r.nml_word1 = b->lub_q_nml_word1;
    r.nml_word2 = b->lub_q_nml_word2;
    r.item_dest = b->lub_a_item_dest;
    r.item_dest_len = b->lub_q_item_dest_len;
    r.fmt_fill = b->lub_a_fmt_fill;
    r.rectype = b->lub_b_rectype;
    r.organization = b->lub_b_organization;
    r.carriage = b->lub_b_carriage;
    r.stmt_kind = b->lub_b_stmt_kind;
    r.size_type = b->lub_b_size_type;
    r.delim = b->lub_b_delim;
    r.delim_saved = b->lub_b_delim_saved;
    r.sign = b->lub_b_sign;
    r.sign_saved = b->lub_b_sign_saved;
    r.decimal = b->lub_b_decimal;
    r.decimal_saved = b->lub_b_decimal_saved;
    r.round = b->lub_b_round;
    r.round_saved = b->lub_b_round_saved;
    r.overrides = b->lub_b_overrides;
    r.flags_return = b->lub_b_flags_return;
    r.flags_iostat = b->lub_b_flags_iostat;
    r.flags_access = b->lub_b_flags_access;
    r.flags_pad = b->lub_b_flags_pad;
    r.flags_rec = b->lub_b_flags_rec;
    r.flags_subrec = b->lub_b_flags_subrec;
    r.flags_state = lub_state_load(b);
    file_info_entry *fi = b->lub_a_file_info;
    r.child_io = fi ? fi->lf_b_child_io : b->lub_w_child_depth > 0;
    r.readahead = fi ? fi->lf_b_readahead : 0;
    r.next = b->lub_a_udio_save;
    b->lub_a_udio_save = &r;
    // The child starts without the parent's SIZE= count and namelist work.
    b->lub_q_size_count = 0;
    b->lub_a_prefix_buf = nullptr;
    b->lub_q_prefix_cap = 0;
    b->lub_a_nml_buf = nullptr;
    b->lub_a_item_dest = nullptr;
    b->lub_q_item_dest_len = 0;
    if (fi) fi->lf_b_child_io = 1;
}

void restore_critical_fields(lub *b) {
    udio_save_rec *r = b->lub_a_udio_save;
    if (!r) return;
    // Namelist buffers a child left behind are its own.
    if (b->lub_a_prefix_buf && b->lub_a_prefix_buf != r->prefix_buf) for__free_vm(b->lub_a_prefix_buf);
    if (b->lub_a_nml_buf && b->lub_a_nml_buf != r->nml_buf) for__free_vm(b->lub_a_nml_buf);
    b->lub_a_iomsg = r->iomsg;
    b->lub_q_iomsg_len = r->iomsg_len;
    b->lub_a_stmt_block = r->stmt_block;
    b->lub_a_size_var = r->size_var;
    b->lub_q_size_count = r->size_count;
    b->lub_a_prefix_buf = r->prefix_buf;
    b->lub_q_prefix_cap = r->prefix_cap;
    b->lub_a_nml_buf = r->nml_buf;
    b->lub_q_nml_word1 = r->nml_word1;
    b->lub_q_nml_word2 = r->nml_word2;
    b->lub_a_item_dest = r->item_dest;
    b->lub_q_item_dest_len = r->item_dest_len;
    b->lub_b_rectype = r->rectype;
    b->lub_b_organization = r->organization;
    b->lub_b_carriage = r->carriage;
    b->lub_b_stmt_kind = r->stmt_kind;
    b->lub_b_size_type = r->size_type;
    b->lub_b_delim = r->delim;
    b->lub_b_delim_saved = r->delim_saved;
    b->lub_b_sign = r->sign;
    b->lub_b_sign_saved = r->sign_saved;
    b->lub_b_decimal = r->decimal;
    b->lub_b_decimal_saved = r->decimal_saved;
    b->lub_b_round = r->round;
    b->lub_b_round_saved = r->round_saved;
    b->lub_b_overrides = merge(b->lub_b_overrides, r->overrides, kOverrideBits);
    b->lub_b_flags_return = merge(b->lub_b_flags_return, r->flags_return, kReturnBits);
    b->lub_b_flags_iostat = merge(b->lub_b_flags_iostat, r->flags_iostat, LUB_IOS_IOSTAT);
    b->lub_b_flags_access = merge(b->lub_b_flags_access, r->flags_access, kAccessBits);
    b->lub_b_flags_pad = merge(b->lub_b_flags_pad, r->flags_pad, kPadBits);
    b->lub_b_flags_rec = merge(b->lub_b_flags_rec, r->flags_rec, kRecBits);
    b->lub_b_flags_subrec = merge(b->lub_b_flags_subrec, r->flags_subrec, kSubrecBits);
    lub_state_store(b, merge(lub_state_load(b), r->flags_state, kStateBits));
    if (file_info_entry *fi = b->lub_a_file_info) {
        fi->lf_b_child_io = r->child_io;
        fi->lf_b_readahead = r->readahead;
    }
    b->lub_a_udio_save = r->next;
}

// Zero-filled state blocks for the child, in the calling entry's frame.
// The formatted and list-directed views share one block, so both pointers
// change together.  An internal file's records lie past the views in its
// block: the child gets them and hands them back.
class TempBlocks {
public:
    static constexpr size_t kViews = sizeof(fmt_isb) > sizeof(list_directed_state_block)
                                         ? sizeof(fmt_isb) : sizeof(list_directed_state_block);

    TempBlocks(lub *b, bool install) : b_(b), fmt_(b->lub_a_fmt_isb), ldir_(b->lub_a_ldir_isb), on_(install) {
        if (!on_) return;
        const bool internal = records::internal_unit(b) && fmt_;
        std::memset(bytes_, 0, internal ? kViews : sizeof bytes_);
        if (internal) std::memcpy(bytes_ + kViews, static_cast<char *>(fmt_) + kViews, sizeof bytes_ - kViews);
        // Every view names its unit first.
        *reinterpret_cast<lub **>(bytes_) = b;
        b->lub_a_fmt_isb = bytes_;
        b->lub_a_ldir_isb = bytes_;
    }
    TempBlocks(const TempBlocks &) = delete;
    TempBlocks &operator=(const TempBlocks &) = delete;

    // The parent's blocks back; what the child's format left is released.
    void remove() {
        if (!on_) return;
        on_ = false;
        for__format_free(bytes_);
        if (records::internal_unit(b_) && fmt_)
            std::memcpy(static_cast<char *>(fmt_) + kViews, bytes_ + kViews, sizeof bytes_ - kViews);
        b_->lub_a_fmt_isb = fmt_;
        b_->lub_a_ldir_isb = ldir_;
    }
    ~TempBlocks() { remove(); }

    void *parent_fmt() const { return fmt_; }

private:
    lub *b_;
    void *fmt_;
    void *ldir_;
    bool on_;
    alignas(16) char bytes_[FOR_INTERNAL_STATE_SIZE];
};

// The descriptor flag the item decoder cleared is set again.
void mark_descriptor(const io_item_rec *item) {
    if (item->type == IO_TYPE_UDIO && item->desc) item->desc->flags |= DV_POINTER_WORD;
}

int32_t unit_number(const lub *b, bool internal) {
    const int32_t u = static_cast<int32_t>(b->lub_q_unit);
    return u == -5 && internal ? -6 : u;
}

// What the procedure's IOSTAT and IOMSG call for: nothing (number 0) or a
// message to deliver.  The parent's state is already back.  own is the
// buffer the procedure was given when it is not the parent's IOMSG
// variable; the parent's IOMSG area takes its text.
struct Verdict {
    int number = 0;
    int iostat = 0;
};

Verdict judge(lub *b, int32_t iostat, bool message, char *own) {
    const bool checks = lub_test(b, lub_v_udio_check);
    if (iostat == 0) {
        if (message && checks) return {FOR_MSG_IF_A_UDIO_CHILD_SETS_IOMSG_IT, FOR_MSG_IF_A_UDIO_CHILD_SETS_IOMSG_IT};
        return {};
    }
    if (checks) {
        if (iostat < -2) return {FOR_MSG_A_UDIO_CHILD_ROUTINE_MAY_NOT_SET, FOR_MSG_A_UDIO_CHILD_ROUTINE_MAY_NOT_SET};
        if (!message) return {FOR_MSG_IF_A_UDIO_CHILD_SETS_IOSTAT_IT, FOR_MSG_IF_A_UDIO_CHILD_SETS_IOSTAT_IT};
    }
    if (message && own) {
        const int64_t n = static_cast<int64_t>(::strnlen(own, kIomsgRoom));
        if (!b->lub_a_iomsg || b->lub_q_iomsg_len <= 0) {
            // A statement without IOMSG= shows the text in its message: the
            // own buffer is its area for the delivery, and goes with the frame.
            b->lub_a_iomsg = own;
            b->lub_q_iomsg_len = n;
        } else {
            const int64_t room = b->lub_q_iomsg_len;
            const int64_t c = n < room ? n : room;
            std::memcpy(b->lub_a_iomsg, own, static_cast<size_t>(c));
            if (c < room) std::memset(b->lub_a_iomsg + c, ' ', static_cast<size_t>(room - c));
        }
    }
    return {FOR_MSG_USER_DEFINED_I_O_PROCEDURE_RETURNED_ERROR, iostat};
}

// The delivery ends the parent statement: its unit may be gone after it.
int deliver(lub *b, Verdict v) { return v.number ? io::error_exit(io::Disposition::release, v.number, v.iostat, b) : 0; }

// Which parent the text-transfer body serves.
enum class Parent : uint8_t { dt, listdirected, namelist };

// A rank-1 descriptor, empty until the DT entry fills it.
struct VList {
    alignas(dope_vector) unsigned char bytes[sizeof(dope_vector) + sizeof(dv_dim)] = {};
    VList() { get()->rank = 1; }
    dope_vector *get() { return reinterpret_cast<dope_vector *>(bytes); }
};

// The common body of the list-directed, namelist and DT entries.
int udio_text(lub *b, const io_item_rec *item, const char *iotype, int64_t iotype_len, dope_vector *v_list,
              bool write, bool internal, Parent parent) {
    // A type edited by DT may come as the start of its component entries.
    const bool derived = item->type == IO_TYPE_UDIO || item->type == IO_TYPE_DT_BEGIN || item->type == IO_TYPE_DT_BEGIN_DT;
    if (!derived || !item->elem) {
        // No procedure came with the item.
        const int m = FOR_MSG_FORMAT_VARIABLE_TYPE_MISMATCH;
        return io::error_exit(io::Disposition::release, m, b);
    }
    udio_save_rec save;
    backup_critical_fields(b, save);
    int32_t unit = unit_number(b, internal || parent == Parent::namelist);
    int32_t iostat = 0;
    char own[kIomsgRoom + 1];
    own[0] = own[kIomsgRoom] = 0;
    TempBlocks temp(b, true);
    ++b->lub_w_child_depth;
    reinterpret_cast<TextProc>(item->elem)(item->addr, &unit, iotype, v_list, &iostat, own, iotype_len, kIomsgRoom);
    --b->lub_w_child_depth;
    const bool message = own[0] != 0;
    void *parent_fmt = temp.parent_fmt();
    temp.remove();
    if (parent != Parent::listdirected && parent_fmt)
        static_cast<fmt_isb *>(parent_fmt)->fisb_b_state |= FISB_DATA_SEEN;
    restore_critical_fields(b);
    mark_descriptor(item);
    if (write) b->lub_a_fmt_fill = parent == Parent::dt ? b->lub_a_rec_start : nullptr;
    const Verdict v = judge(b, iostat, message, own);
    if (v.number && parent == Parent::namelist && b->lub_a_prefix_buf) {
        // The namelist parent ends with the delivery and cannot free its
        // name prefix once the unit is released.
        for__free_vm(b->lub_a_prefix_buf);
        b->lub_a_prefix_buf = nullptr;
        b->lub_q_prefix_cap = 0;
    }
    return deliver(b, v);
}

// One value of a DT value list: blanks skipped, a sign, digits (blanks
// among them skipped) that saturate at the 32-bit range.
const char *vlist_value(const char *p, int64_t *out) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (blank(*p)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t v = 0;
    for (;; ++p) {
        if (blank(*p)) continue;
        if (*p < '0' || *p > '9') break;
        v = v * 10 + (*p - '0');
        if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;
    }
    v = negative ? -v : v;
    if (v > INT32_MAX) v = INT32_MAX;
    *out = v;
    if (*p == ',') ++p;
    return p;
}

// Delivered for internal parents too: the parent returns what it gets, and
// its unit is released only by a delivery.
int no_memory(lub *b, int rc) { return io::error_exit(io::Disposition::release, rc, b); }

// The unformatted exchange.  *delivered tells whether the result went
// through the error path already (always so for a non-zero result with
// report set).
int udio_uf(lub *b, const io_item_rec *item, bool report, bool *delivered) {
    *delivered = false;
    if (item->type != IO_TYPE_UDIO || !item->elem) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    udio_save_rec save;
    backup_critical_fields(b, save);
    int32_t unit = unit_number(b, false);
    int32_t iostat = 0;
    char own[kIomsgRoom + 1];
    own[0] = own[kIomsgRoom] = 0;
    // The parent's own IOMSG variable goes to the child; a copy tells
    // whether the child set it.
    char *var = b->lub_a_iomsg;
    const int64_t room = var && b->lub_q_iomsg_len > 0 ? b->lub_q_iomsg_len : 0;
    char small[kIomsgRoom];
    char *copy = room <= kIomsgRoom ? small : nullptr;
    if (room > kIomsgRoom) {
        void *mem = nullptr;
        if (int rc = for__get_vm(room, 0, &mem); rc != 0 || !mem) {
            restore_critical_fields(b);
            *delivered = true;
            return no_memory(b, rc ? rc : FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY);
        }
        copy = static_cast<char *>(mem);
    }
    if (room) std::memcpy(copy, var, static_cast<size_t>(room));
    TempBlocks temp(b, !b->lub_a_fmt_isb && !b->lub_a_ldir_isb);
    ++b->lub_w_child_depth;
    if (room) reinterpret_cast<UfProc>(item->elem)(item->addr, &unit, &iostat, var, room);
    else reinterpret_cast<UfProc>(item->elem)(item->addr, &unit, &iostat, own, kIomsgRoom);
    --b->lub_w_child_depth;
    const bool message = room ? std::strncmp(var, copy, static_cast<size_t>(room)) != 0 : own[0] != 0;
    if (copy != small) for__free_vm(copy);
    restore_critical_fields(b);
    mark_descriptor(item);
    temp.remove();
    if (!report) return iostat;
    *delivered = true;
    return deliver(b, judge(b, iostat, message, room ? nullptr : own));
}

}  // namespace

// A derived-type item of an unformatted statement; 0 or the failure, which
// has ended the statement.  A direct statement takes the child's IOSTAT
// without the conformance checks, and ends with it as the sequential
// statements do.
int derived_item(lub *b, const io_item_rec &item, bool sequential) {
    if (item.type != IO_TYPE_UDIO) return 0;
    bool delivered = false;
    const int rc = udio_uf(b, &item, sequential, &delivered);
    if (rc == 0 || delivered) return rc;
    return io::error_exit(io::Disposition::release, FOR_MSG_USER_DEFINED_I_O_PROCEDURE_RETURNED_ERROR, rc, b);
}

}  // namespace kst::udio

using namespace kst;
using namespace kst::udio;

extern "C" {

KST_API int for__udio_uf(lub *b, const io_item_rec *item, int report) {
    if (!b || !item) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    bool delivered = false;
    return udio_uf(b, item, report != 0, &delivered);
}

KST_API int for__udio_lis(lub *b, const io_item_rec *item, int write, int internal) {
    if (!b || !item) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    VList empty;
    static const char kIotype[] = "LISTDIRECTED";
    return udio_text(b, item, kIotype, sizeof kIotype - 1, empty.get(), write != 0, internal != 0,
                     Parent::listdirected);
}

KST_API int for__udio_nml(lub *b, const io_item_rec *item, int write) {
    if (!b || !item) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    VList empty;
    static const char kIotype[] = "NAMELIST";
    return udio_text(b, item, kIotype, sizeof kIotype - 1, empty.get(), write != 0, false, Parent::namelist);
}

KST_API int for__udio_fmt(lub *b, const io_item_rec *item, int write, int internal) {
    if (!b || !item) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
    const fmt_isb *s = static_cast<const fmt_isb *>(b->lub_a_fmt_isb);
    const char *text = s ? s->fisb_a_dt_iotype : nullptr;
    const char *values = s ? s->fisb_a_dt_vlist : nullptr;
    // "DT" and the descriptor's string; a long one in library memory.
    const int64_t tlen = text ? static_cast<int64_t>(std::strlen(text)) : 0;
    char small_type[128];
    char *iotype = small_type;
    if (tlen + 3 > static_cast<int64_t>(sizeof small_type)) {
        void *mem = nullptr;
        if (int rc = for__get_vm(tlen + 3, 0, &mem); rc != 0 || !mem)
            return no_memory(b, rc ? rc : FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY);
        iotype = static_cast<char *>(mem);
    }
    iotype[0] = 'D';
    iotype[1] = 'T';
    if (tlen) std::memcpy(iotype + 2, text, static_cast<size_t>(tlen));
    iotype[tlen + 2] = 0;
    // The value list: one more value than commas.
    int64_t n = 0;
    if (values && *values) {
        n = 1;
        for (const char *p = values; *p; ++p) n += *p == ',';
    }
    int64_t small_values[16];
    int64_t *v = small_values;
    if (n > 16) {
        void *mem = nullptr;
        int rc = for__get_vm(n * static_cast<int64_t>(sizeof(int64_t)), 0, &mem);
        if (rc != 0 || !mem) {
            if (iotype != small_type) for__free_vm(iotype);
            return no_memory(b, rc ? rc : FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY);
        }
        v = static_cast<int64_t *>(mem);
    }
    const char *p = values;
    for (int64_t i = 0; i < n; ++i) p = vlist_value(p, &v[i]);
    VList list;
    dope_vector *dv = list.get();
    if (n > 0) {
        dv->base = v;
        dv->elem_len = sizeof(int64_t);
        dv->rank = 1;
        dv->dim[0].extent = n;
        dv->dim[0].stride = sizeof(int64_t);
        dv->dim[0].lower = 1;
    }
    const int rc = udio_text(b, item, iotype, tlen + 2, dv, write != 0, internal != 0, Parent::dt);
    if (v != small_values) for__free_vm(v);
    if (iotype != small_type) for__free_vm(iotype);
    return rc;
}

}  // extern "C"

namespace {

// Only stores the entries (see core/for_hooks.h).
__attribute__((constructor)) void register_udio() {
    kst::hooks::table.udio_lis = &for__udio_lis;
    kst::hooks::table.udio_nml = &for__udio_nml;
    kst::hooks::table.udio_fmt = &for__udio_fmt;
}

}  // namespace
