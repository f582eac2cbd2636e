// Namelist READ: the values after '=' given to the elements of an object,
// its components and their components, and stored by type and kind.
#include "namelist/for_nml_read.h"

namespace kst::nml {

int Reader::element_address(const Obj &o, char *base, char **at) const {
    int64_t off = 0;
    for (int d = 0; d < o.rank; ++d) {
        int64_t t;
        if (__builtin_mul_overflow(o.index[d] - o.declared[d].lower, o.declared[d].stride, &t) ||
            __builtin_add_overflow(off, t, &off))
            return kBadRef;
    }
    *at = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(off));
    return 0;
}

bool Reader::bump(Obj &o) const {
    for (int d = 0; d < o.rank; ++d) {
        Sub &s = o.section[d];
        const int64_t t = s.step;
        // A step past the range of an int64_t leaves the section.
        int64_t last;
        if (t > 0) {
            if (f77_ub_) {
                s.lower = o.declared[d].lower;
                s.upper = o.declared[d].upper;
            }
            if (!__builtin_sub_overflow(s.upper, t, &last) && o.index[d] <= last) {
                o.index[d] += t;
                return false;
            }
        } else if (t < 0) {
            if (!__builtin_sub_overflow(s.upper, t, &last) && o.index[d] >= last) {
                o.index[d] += t;
                return false;
            }
        } else {
            return false;
        }
        o.index[d] = s.lower;
    }
    return true;
}

// Whether a section has no element.
static bool empty_section(const Obj &o) {
    for (int d = 0; d < o.rank; ++d) {
        const Sub &s = o.section[d];
        if (s.step > 0 ? s.upper < s.lower : s.upper > s.lower) return true;
    }
    return false;
}

// Assigns the values after '=' to path[level..top]; `base` is where the
// element at the lower bounds of path[level] is in this element of its parent.
int Reader::assign_level(Obj **path, int level, int top, char *base) {
    Obj &r = *path[level];
    if (level == top && !r.is_struct) return assign_leaf(r, base, false);
    if (r.rank > 0) {
        if (r.size == 0 || r.elem_len == 0) return kTooMany;
        if (!f77_ub_ && level < top && r.multi && path[top]->multi && !(r.is_struct && path[top]->is_struct))
            return kBadRef;
        for (int d = 0; d < r.rank; ++d) {
            r.index[d] = r.section[d].lower;
            if (r.declared[d].upper < r.declared[d].lower) return kTooMany;
        }
        if (empty_section(r)) return kTooMany;
    }
    for (;;) {
        char *at;
        if (int rc = element_address(r, base, &at)) return rc;
        if (level < top) {
            if (int rc = assign_level(path, level + 1, top, at + path[level + 1]->comp_offset)) return rc;
        } else if (int rc = walk_components(r, at)) {
            return rc;
        }
        if (have_tok_ && !(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
        if (r.rank == 0 || bump(r)) break;
        // The next element takes values only when some follow.
        if (!have_tok_) {
            if (int rc = advance(nullptr)) return rc;
            have_tok_ = true;
        }
        if (!(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
    }
    if (spill_ > 0 && level == 0) return kTooMany;
    return 0;
}

// The components of one element of the derived-type object r.
int Reader::walk_components(Obj &r, char *element) {
    if (depth_ >= kMaxDepth) return kBadArg;
    ++depth_;
    const int rc = walk_list(r, element);
    --depth_;
    return rc;
}

// The type of the first component that takes values in the list at d, up
// to the closer (through nested types); 0 when there is none or it has its
// own input procedure.
static uint32_t first_leaf_type(const uint8_t *d, const uint64_t *a, uint8_t closer, int depth) {
    while (*d != closer && *d != IO_TYPE_END) {
        io_item_rec n{}, it{};
        io_item_shape sh;
        if (for__desc_ret_item(&d, &a, &n, &sh)) return 0;
        if (n.type == IO_TYPE_NML_DT_OPEN2 || n.type == IO_TYPE_NML_DT_CLOSE2) continue;
        if (*d == IO_TYPE_END || for__desc_ret_item(&d, &a, &it, &sh)) return 0;
        if (it.type == IO_TYPE_UDIO) return 0;
        if (!is_opener(*d)) return it.type;
        Obj c;
        if (depth >= kMaxDepth || open_struct(c, d, a)) return 0;
        if (const uint32_t t = first_leaf_type(c.comp_desc, c.comp_args, c.closer, depth + 1)) return t;
        d = c.after_desc;
        a = c.after_args;
    }
    return 0;
}

int Reader::walk_list(Obj &r, char *element) {
    const uint8_t *d = r.comp_desc;
    const uint64_t *a = r.comp_args;
    // What follows the last component: the next element's first, or what
    // follows this object.
    const uint32_t after_list = r.rank > 0 ? first_leaf_type(d, a, r.closer, depth_) : next_target_;
    while (*d != r.closer) {
        if (*d == IO_TYPE_END) return kBadArg;
        io_item_rec n{}, it{};
        io_item_shape sh;
        if (uint32_t rc = for__desc_ret_item(&d, &a, &n, &sh)) return static_cast<int>(rc);
        if (n.type == IO_TYPE_NML_DT_OPEN2 || n.type == IO_TYPE_NML_DT_CLOSE2) continue;
        if (*d == IO_TYPE_END) return kBadArg;
        if (uint32_t rc = for__desc_ret_item(&d, &a, &it, &sh)) return static_cast<int>(rc);
        Obj c;
        if (int rc = fill(c, it, sh)) return rc;
        c.comp_offset = c.address - r.address;
        char *at = element + c.comp_offset;
        if (it.type == IO_TYPE_UDIO) {
            if (int rc = udio(c, static_cast<char *>(it.addr) - r.address + element)) return rc;
            continue;
        }
        const bool nested = is_opener(*d);
        if (nested) {
            if (int rc = open_struct(c, d, a)) return rc;
            d = c.after_desc;
            a = c.after_args;
        }
        // A value read ahead past this component is the next one's: it is
        // scanned for that one's type (a character value ends no number).
        const uint32_t next = first_leaf_type(d, a, r.closer, depth_);
        next_target_ = next ? next : after_list;
        if (nested) {
            Obj *one[1] = {&c};
            if (int rc = assign_level(one, 0, 0, at)) return rc;
        } else if (int rc = assign_leaf(c, at, false)) {
            return rc;
        }
        next_target_ = after_list;
        if (have_tok_ && !(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
    }
    return 0;
}

int Reader::udio(Obj &c, char *at) {
    if (!hooks::table.udio_nml) return kBadArg;
    // The procedure reads from the record: what was read ahead goes back,
    // never before the record's start.
    const char *back = p_ - ungot_;
    p_ = back < col1_ ? col1_ : back;
    ungot_ = count_ = 0;
    sync();
    // The object goes by its descriptor when it has one, else by its address.
    int rc;
    if (c.item.desc) {
        void *saved = c.item.desc->base;
        c.item.desc->base = at;
        rc = hooks::table.udio_nml(b_, &c.item, 0);
        c.item.desc->base = saved;
    } else {
        io_item_rec item = c.item;
        item.addr = at;
        rc = hooks::table.udio_nml(b_, &item, 0);
    }
    if (rc) {
        delivered_ = true;
        return rc;
    }
    p_ = b_->lub_a_rec_start;
    e_ = b_->lub_a_data_end;
    if (!p_ || !e_ || e_ < p_) e_ = p_;
    have_tok_ = false;
    state_ = ST_AFTER_EQUALS;
    tok_.kind = TK_EQUALS;
    return 0;
}

// The values of one object that is no derived type: an array element by
// element, a scalar once.  Returns with the token it could not use left
// unused (have_tok_), or with an error.  A member (member_level) takes no
// value beyond its last element; a component leaves it to the next one.
int Reader::assign_leaf(Obj &o, char *base, bool member_level) {
    bool used = false;   // scalar stored, or array past its last element
    if (o.rank > 0) {
        for (int d = 0; d < o.rank; ++d) o.index[d] = o.section[d].lower;
        used = empty_section(o) || o.size == 0;
    }
    // As if NAME = had just been read for this object.
    int pkind = TK_EQUALS;
    tok_.target = o.type;
    for (;;) {
        if (!have_tok_) {
            if (used && next_target_) tok_.target = next_target_;
            if (int rc = advance(&o)) return rc;
            have_tok_ = true;
        }
        if (!(state_ == ST_AFTER_EQUALS || state_ == ST_AFTER_VALUE)) return 0;
        const int k = tok_.kind;
        if (k == TK_EOR) {
            have_tok_ = false;
            continue;
        }
        if (k == TK_SEPARATOR) {
            if (pkind == TK_SEPARATOR || pkind == TK_EQUALS) {
                // A null value: its element is left as it is.
                if (used) {
                    if (member_level) return kTooMany;
                    return 0;
                }
                if (o.rank == 0 || bump(o)) used = true;
            }
            have_tok_ = false;
            pkind = last_sig_ = TK_SEPARATOR;
            continue;
        }
        if (!is_value(k)) return kSyntax;
        if (used && spill_ == 0) {
            if (member_level) return kTooMany;
            return 0;
        }
        if (!tok_.is_null && (k == TK_CHARACTER) != (o.type == IO_TYPE_CHARACTER)) return kConvert;
        if (member_level && o.rank == 0 && tok_.repeat > 0) return kTooMany;
        int64_t r = spill_ > 0 ? spill_ : (tok_.repeat > 0 ? tok_.repeat : 1);
        spill_ = 0;
        while (r > 0) {
            if (used) {
                if (member_level || (!f77_ub_ && o.multi)) return kTooMany;
                spill_ = r;
                return 0;   // the rest of the count goes on into the next object
            }
            if (!tok_.is_null) {
                char *at;
                if (int rc = element_address(o, base, &at)) return rc;
                if (int rc = store(o, at)) return rc;
            }
            if (o.rank == 0 || bump(o)) used = true;
            --r;
        }
        have_tok_ = false;
        pkind = last_sig_ = k;
    }
}

int Reader::store(const Obj &o, char *addr) {
    const uint32_t t = o.type;
    switch (t) {
    case IO_TYPE_CHARACTER: {
        int64_t from = 0, to = o.elem_len;
        if (o.has_substring) {
            from = o.ss_first > 0 ? o.ss_first - 1 : 0;
            to = o.ss_last;
        }
        if (to <= from) return 0;
        const int64_t room = to - from;
        const int64_t n = tok_.length < room ? tok_.length : room;
        if (n > 0) std::memcpy(addr + from, wb(), static_cast<size_t>(n));
        if (room > n) std::memset(addr + from + n, ' ', static_cast<size_t>(room - n));
        return 0;
    }
    case IO_TYPE_INT1: case IO_TYPE_UINT1: case IO_TYPE_LOGICAL1:
    case IO_TYPE_INT2: case IO_TYPE_UINT2: case IO_TYPE_LOGICAL2:
    case IO_TYPE_INT4: case IO_TYPE_UINT4: case IO_TYPE_LOGICAL4: case IO_TYPE_LOGICAL4B:
    case IO_TYPE_INT8: case IO_TYPE_UINT8: case IO_TYPE_LOGICAL8:
    case IO_TYPE_REAL4: case IO_TYPE_REAL8: case IO_TYPE_REAL16:
    case IO_TYPE_COMPLEX8: case IO_TYPE_COMPLEX8B: case IO_TYPE_COMPLEX16: case IO_TYPE_COMPLEX16B:
    case IO_TYPE_COMPLEX32:
        break;
    case IO_TYPE_REAL4_VAXF: case IO_TYPE_REAL8_VAXD: case IO_TYPE_REAL8_VAXG:
    case IO_TYPE_COMPLEX8_VAXF: case IO_TYPE_COMPLEX16_VAXD: case IO_TYPE_COMPLEX16_VAXG:
        return store_vax(t, addr);
    default:
        return kBadArg;
    }
    // A plain decimal number the scanner decoded, into REAL(8) or REAL(4)
    // under nearest rounding, converted here as the list-directed store
    // would; a value the short conversion cannot settle goes that way.
    if (tok_.decoded && modes_.round == 0) {
        if (t == IO_TYPE_REAL8) {
            double v;
            if (kst::cvt::fast::to_binary(tok_.dec, v)) {
                std::memcpy(addr, &v, sizeof v);
                return 0;
            }
        } else if (t == IO_TYPE_REAL4) {
            float v;
            if (kst::cvt::fast::to_binary(tok_.dec, v)) {
                std::memcpy(addr, &v, sizeof v);
                return 0;
            }
        }
    }
    return store_ieee(t, addr);
}

namespace {

// A VAX kind read as the IEEE kind that holds at least its precision, then
// converted part by part.
struct VaxForm {
    uint32_t vax, ieee;
    int parts;
    size_t ieee_part, vax_part;
    int (*convert)(const void *ieee, void *vax);
};
int to_vax_f(const void *x, void *v) { return cvt_ieee_single_to_vax_f(x, CVT_ROUND_NEAREST, v); }
int to_vax_g(const void *x, void *v) { return cvt_ieee_double_to_vax_g(x, CVT_ROUND_NEAREST, v); }
int to_vax_d(const void *x, void *v) { return cvt__ieee_quad_to_vax_d(x, v); }
constexpr VaxForm kVaxForms[] = {
    {IO_TYPE_REAL4_VAXF, IO_TYPE_REAL4, 1, 4, 4, to_vax_f},
    {IO_TYPE_COMPLEX8_VAXF, IO_TYPE_COMPLEX8, 2, 4, 4, to_vax_f},
    {IO_TYPE_REAL8_VAXG, IO_TYPE_REAL8, 1, 8, 8, to_vax_g},
    {IO_TYPE_COMPLEX16_VAXG, IO_TYPE_COMPLEX16, 2, 8, 8, to_vax_g},
    {IO_TYPE_REAL8_VAXD, IO_TYPE_REAL16, 1, 16, 8, to_vax_d},
    {IO_TYPE_COMPLEX16_VAXD, IO_TYPE_COMPLEX32, 2, 16, 8, to_vax_d},
};

}  // namespace

int Reader::store_vax(uint32_t t, char *addr) {
    const VaxForm *form = nullptr;
    for (const VaxForm &x : kVaxForms)
        if (x.vax == t) form = &x;
    if (!form) return kBadArg;
    alignas(16) unsigned char ieee[32] = {}, vax[16];
    if (int rc = store_ieee(form->ieee, reinterpret_cast<char *>(ieee))) return rc;
    for (int i = 0; i < form->parts; ++i)
        if (form->convert(ieee + i * form->ieee_part, vax + i * form->vax_part) != CVT_OK) return kConvert;
    std::memcpy(addr, vax, static_cast<size_t>(form->parts) * form->vax_part);
    return 0;
}

int Reader::store_ieee(uint32_t t, char *addr) {
    ldir::Field f;
    const char *w = wb();
    f.text = w;
    f.len = tok_.length;
    f.integer_text = tok_.integer_text;
    f.decoded = tok_.decoded;
    f.dec = tok_.dec;
    switch (tok_.kind) {
    case TK_LOGICAL:
        f.kind = ldir::FieldKind::Logical;
        f.truth = tok_.truth;
        break;
    case TK_COMPLEX:
        if (t == IO_TYPE_COMPLEX8 || t == IO_TYPE_COMPLEX8B || t == IO_TYPE_COMPLEX16 || t == IO_TYPE_COMPLEX16B ||
            t == IO_TYPE_COMPLEX32) {
            f.kind = ldir::FieldKind::Complex;
            f.im_text = w + tok_.im_at;
            f.im_len = tok_.im_len;
        } else {
            f.kind = ldir::FieldKind::Number;
        }
        break;
    default:
        f.kind = ldir::FieldKind::Number;
        break;
    }
    const int rc = ldir::store_value(modes_, f, static_cast<uint8_t>(t), addr, 0);
    if (rc == 0) return 0;
    // A number the item cannot hold is a conversion error, as in list-directed input.
    return rc == kConvert && f.kind == ldir::FieldKind::Number ? kConvert : kSyntax;
}

}  // namespace kst::nml
