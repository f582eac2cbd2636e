// Namelist READ: finding an object of the group by name in the group's
// item stream, and opening a derived-type object's component list.
#include "namelist/for_nml_read.h"

namespace kst::nml {

int Reader::fill(Obj &o, const io_item_rec &it, const io_item_shape &sh) {
    o.address = static_cast<char *>(it.addr);
    o.type = it.type;
    o.size = it.len;
    o.elem_len = it.elem;
    o.item = it;
    o.rank = 0;
    o.multi = o.subscripted = o.has_substring = o.is_struct = false;
    o.ss_first = o.ss_last = 0;
    o.comp_offset = 0;
    if (is_section(sh.form) && sh.rank > 0) {
        if (sh.rank > IO_MAX_RANK) return kBadArg;
        o.rank = sh.rank;
        o.address = reinterpret_cast<char *>(sh.origin);
        for (int d = 0; d < o.rank; ++d) {
            o.declared[d] = {sh.dim[d].lower, sh.dim[d].upper, sh.dim[d].stride};
            o.section[d] = {sh.dim[d].lower, sh.dim[d].upper, 1};
            if (sh.dim[d].lower != sh.dim[d].upper) o.multi = true;
        }
    }
    return 0;
}

// Passes over a derived-type entry whose object item was decoded: its
// opener and the opener's count of items.
int Reader::skip_entry(const uint8_t *&d, const uint64_t *&a) {
    io_item_rec op{};
    io_item_shape sh;
    if (uint32_t rc = for__desc_ret_item(&d, &a, &op, &sh)) return static_cast<int>(rc);
    for (int64_t k = op.elem - 1; k > 0; --k) {
        if (*d == IO_TYPE_END) return kBadArg;
        io_item_rec x{};
        if (uint32_t rc = for__desc_ret_item(&d, &a, &x, &sh)) return static_cast<int>(rc);
    }
    return 0;
}

// Opens a derived type whose opener is next: the component list, and the
// place past its closer.
int open_struct(Obj &o, const uint8_t *&d, const uint64_t *&a) {
    io_item_rec op{};
    io_item_shape sh;
    if (uint32_t rc = for__desc_ret_item(&d, &a, &op, &sh)) return static_cast<int>(rc);
    o.is_struct = true;
    o.closer = op.type == IO_TYPE_NML_DT_OPEN ? IO_TYPE_NML_DT_CLOSE : IO_TYPE_NML_DT_CLOSE2;
    o.comp_desc = d;
    o.comp_args = a;
    const uint8_t *dd = d;
    const uint64_t *aa = a;
    for (int64_t k = op.elem - 1; k > 0; --k) {
        if (*dd == IO_TYPE_END) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        io_item_rec x{};
        if (uint32_t rc = for__desc_ret_item(&dd, &aa, &x, &sh)) return static_cast<int>(rc);
    }
    o.after_desc = dd;
    o.after_args = aa;
    return 0;
}

int Reader::member(Obj &o) {
    f77_ub_ = true;
    period_ = percent_ = false;
    const uint8_t *d = first_desc_;
    const uint64_t *a = first_args_;
    for (;;) {
        if (*d == IO_TYPE_END) return kBadRef;
        io_item_rec n{}, it{};
        io_item_shape sh;
        if (uint32_t rc = for__desc_ret_item(&d, &a, &n, &sh)) return static_cast<int>(rc);
        const bool match = same_name(n);
        if (*d == IO_TYPE_END) return kBadArg;
        if (uint32_t rc = for__desc_ret_item(&d, &a, &it, &sh)) return static_cast<int>(rc);
        if (!match) {
            // A derived-type entry is passed over whole: its component
            // names are no members.
            if (is_opener(*d))
                if (int rc = skip_entry(d, a)) return rc;
            continue;
        }
        if (int rc = fill(o, it, sh)) return rc;
        tok_.target = o.type;
        // Under either rules: the groups WRITE gives name components.
        if (is_opener(*d)) {
            if (int rc = open_struct(o, d, a)) return rc;
            Obj *path[kMaxDepth];
            path[0] = &o;
            return designate_struct(path, 0);
        }
        return 0;
    }
}

}  // namespace kst::nml
