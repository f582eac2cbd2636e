// Namelist READ: object designators after the name: subscripts,
// substrings and component selectors, checked against the object.
#include "namelist/for_nml_read.h"

namespace kst::nml {

// Reads the characters of one bound of a subscript or substring into bd
// (comments and record ends between them); 0 with the first character that
// is none of them in *c, or a message.
int Reader::bound(Bound &bd, int *c) {
    for (;;) {
        const int ch = getc();
        if (ch == kErr) return err_;
        if (ch == '!') {
            reset_ring();
            continue;
        }
        const int r = bd.take(ch);
        if (r < 0) return kSyntax;
        if (r == 0) {
            *c = ch;
            // An empty bound is accepted here with bd.digits unset, and the caller picks the
            // default or refuses it; a sign with no number after it is an error.
            return bd.bare_sign() ? kSyntax : 0;
        }
    }
}

// Parses up to the closing parenthesis into t.subs. The colon count decides which part each number
// fills: (2:8:3) stores lower 2, then upper 8, then step 3 at the parenthesis, which bump() walks
// as 2, 5, 8. Only the syntax is settled here; check_subscripts() does the range checks.
int Reader::index_list(Token &t, const Obj *obj) {
    uint32_t k = 0;
    for (;;) {
        // One subscript: up to three numbers around two colons.
        int colons = 0;
        // Stands in when there is no object or more subscripts than its rank, so that parsing
        // never reads past the declared dimensions. The wrong count is refused later by
        // check_subscripts().
        const Dim none{1, 0, 0};
        const Dim &dd = obj && static_cast<int>(k) < obj->rank ? obj->declared[k] : none;
        Sub s{0, 0, 1};
        for (;;) {
            Bound bd;
            int c;
            if (int rc = bound(bd, &c)) return rc;
            if (c == ':') {
                if (colons == 0) s.lower = bd.digits ? bd.num : dd.lower;
                else if (colons == 1) s.upper = bd.digits ? bd.num : dd.upper;
                else return kSyntax;
                ++colons;
                // With f77_ub_ set, bump() widens the section to the declared bounds, so A(3) = 1
                // 2 on A(5) fills elements 3 and 4. A colon asks for an exact section and ends
                // that.
                if (!t.force) f77_ub_ = false;
                continue;
            }
            if (c != ',' && c != ')') return kSyntax;
            if (colons == 0) {
                if (!bd.digits) return kSyntax;
                s.lower = s.upper = bd.num;
            } else if (colons == 1) {
                s.upper = bd.digits ? bd.num : dd.upper;
            } else {
                // A second colon must be followed by a step, and a zero step would never leave its
                // element.
                if (!bd.digits || bd.num == 0) return kSyntax;
                s.step = bd.num;
            }
            if (k >= IO_MAX_RANK) return kSyntax;
            t.subs[k++] = s;
            if (c == ')') {
                t.nsub = k;
                t.kind = TK_SUBSCRIPTS;
                return 0;
            }
            break;
        }
    }
}

int Reader::substring(Token &t) {
    bool colon = false;
    for (;;) {
        Bound bd;
        int c;
        if (int rc = bound(bd, &c)) return rc;
        if (c != ':' && c != ')') return kSyntax;
        // An explicit 0 is refused because ss_last uses 0 to mean that no last position was given.
        if (bd.num < 0 || (bd.digits && bd.num == 0)) return kSyntax;
        if (c == ':') {
            if (colon) return kSyntax;
            colon = true;
            t.ss_first = bd.digits && bd.num >= 1 ? bd.num : 1;
            continue;
        }
        if (!colon) return kSyntax;
        t.ss_last = bd.digits ? bd.num : 0;
        t.kind = TK_SUBSTRING;
        return 0;
    }
}

// Turns the parsed subscripts into o.section. A dimension declared with no elements refuses every
// subscript, as no lower bound fits it.
int Reader::check_subscripts(Obj &o, bool strict) {
    if (static_cast<int>(tok_.nsub) != o.rank) return kBadRef;
    bool multi = false;
    for (int d = 0; d < o.rank; ++d) {
        const Sub &s = tok_.subs[d];
        const Dim &dc = o.declared[d];
        if (s.lower < dc.lower || s.lower > dc.upper) return kBadRef;
        if (s.upper < dc.lower) return kBadRef;
        if (s.upper < s.lower && s.step > 0) return kBadRef;
        if (s.upper > s.lower && s.step < 0) return kBadRef;
        int64_t u = s.upper;
        // Unless strict, an upper bound past the declared one is cut back: 2:9 on 1:5 becomes 2:5.
        if (u > dc.upper) {
            if (strict) return kBadRef;
            u = dc.upper;
        }
        int64_t bytes;
        // The product itself is not kept; this only refuses a step whose distance in bytes
        // overflows.
        if (__builtin_mul_overflow(dc.stride, s.step, &bytes)) return kBadRef;
        o.section[d] = {s.lower, u, s.step};
        // assign_level() and assign_leaf() consult multi when f77_ub_ is off, to refuse nested
        // sections and repeat counts that run past the end.
        if (s.lower != u) multi = true;
    }
    o.multi = multi;
    o.subscripted = true;
    return 0;
}

// Positions are 1-based and inclusive: (3:) on a length of 10 becomes 3 to 10, and store() then
// writes from offset 2. A first position beyond the last is refused, so no empty substring gets
// through.
int Reader::check_substring(Obj &o, bool component) {
    if (o.type != IO_TYPE_CHARACTER) return kBadRef;
    if (component && o.rank > 0 && !o.subscripted) return kBadRef;
    const int64_t last = tok_.ss_last == 0 ? o.elem_len : tok_.ss_last;
    if (tok_.ss_first < 0 || tok_.ss_first > last || last > o.elem_len) return kBadRef;
    o.ss_first = tok_.ss_first;
    o.ss_last = last;
    o.has_substring = true;
    return 0;
}

// The rest of a derived-type designator, from just after the name of
// path[depth]: subscripts, selectors and components, then '='.  Returns 0
// with the state of the token that follows the values (left unused).
int Reader::designate_struct(Obj **path, int depth) {
    Obj &o = *path[depth];
    if (o.is_struct) {
        if (int rc = advance_skipping_eor(&o, true)) return rc;
        if (state_ == ST_AFTER_SUBSCRIPTS) {
            if (int rc = check_subscripts(o, true)) return rc;
            if (int rc = advance_skipping_eor(&o)) return rc;
        }
        if (state_ == ST_AFTER_SELECTOR) {
            if (int rc = advance_skipping_eor(&o)) return rc;
            if (state_ == ST_END) return kEofMsg;
            if (tok_.kind != TK_NAME) return kSyntax;
            const uint8_t *d = o.comp_desc;
            const uint64_t *a = o.comp_args;
            for (;;) {
                if (*d == IO_TYPE_END) return kBadArg;
                io_item_rec n{}, it{};
                io_item_shape sh;
                if (uint32_t rc = for__desc_ret_item(&d, &a, &n, &sh)) return static_cast<int>(rc);
                if (n.type == IO_TYPE_NML_DT_OPEN2 || n.type == IO_TYPE_NML_DT_CLOSE2) continue;
                if (n.type == o.closer) return kBadRef;
                const bool match = same_name(n);
                if (*d == IO_TYPE_END) return kBadArg;
                if (uint32_t rc = for__desc_ret_item(&d, &a, &it, &sh)) return static_cast<int>(rc);
                if (!match) {
                    // The nested type is passed over whole, so that its component names are not
                    // matched as names at this level.
                    if (*d == IO_TYPE_NML_DT_OPEN)
                        if (int rc = skip_entry(d, a)) return rc;
                    continue;
                }
                // Guards the write to path[depth + 1], since member() gives path kMaxDepth
                // entries.
                if (depth + 1 >= kMaxDepth) return kBadArg;
                // c lives in this frame while path points to it. That holds because the assignment
                // runs inside the recursive call below, before this frame returns.
                Obj c;
                if (int rc = fill(c, it, sh)) return rc;
                // The offset is taken from the parent's element at its lower bounds, and
                // assign_level() adds it to each parent element. With the parent at 1000, a stride
                // of 40 and the component at 1008, the offset is 8, and the third element's
                // component is at 1088.
                c.comp_offset = static_cast<char *>(it.addr) - o.address;
                if (is_section(sh.form) && sh.rank > 0)
                    c.comp_offset = reinterpret_cast<char *>(sh.origin) - o.address;
                if (is_opener(*d))
                    if (int rc = open_struct(c, d, a)) return rc;
                tok_.target = c.type;
                path[depth + 1] = &c;
                return designate_struct(path, depth + 1);
            }
        }
        // The innermost name starts the assignment for the whole path, from path[0] down, so that
        // enclosing sections are walked too.
        if (state_ == ST_AFTER_EQUALS) return assign_level(path, 0, depth, path[0]->address);
        return kSyntax;
    }
    // A component that is no derived type: the end of the path.
    if (int rc = advance_skipping_eor(&o)) return rc;
    if (state_ == ST_AFTER_SUBSCRIPTS) {
        if (int rc = check_subscripts(o, true)) return rc;
        if (int rc = advance_skipping_eor(&o)) return rc;
    }
    // Subscripts have to be handled first: check_substring() refuses an array component whose
    // o.subscripted is not yet set.
    if (state_ == ST_AFTER_SUBSTRING) {
        if (int rc = check_substring(o, true)) return rc;
        if (int rc = advance_skipping_eor(&o)) return rc;
    }
    if (state_ == ST_AFTER_EQUALS) return assign_level(path, 0, depth, path[0]->address);
    if (state_ == ST_END) return kEofMsg;
    return kSyntax;
}

}  // namespace kst::nml
