// Deep copy: ALLOCATE with SOURCE= or MOLD=, intrinsic assignment of derived
// types with allocatable components, and OpenMP private copies.
#include <cstring>

#include "for_core.h"
#include "memory/block_run.h"
#include "memory/memory_internal.h"

using namespace kst::mem;

namespace {

// Values copies the data and then follows the listed components. Shape gives storage, bounds and
// default initialisation, and leaves the listed components unallocated. Private does the same for
// the object itself but then goes down into the components, which get storage in the source's
// shape without its values.
enum class Mode { Values, Shape, Private };

struct Params {
    Mode mode;
    bool assign;
    // When true, DV_NOT_DEALLOCATABLE alone makes copy() keep the destination's storage; when
    // false, that flag counts only together with DV_POINTER_WORD.
    bool fixed_rule;
    uint32_t flags;
};

// Flag bits that copy_shape takes from the source: 0, 2 to 4 and 28 to 35. The destination keeps
// its others, bit 1 among them.
constexpr uint64_t kShapeMask = UINT64_C(0xFF000001D);

// Contiguous in the sense of the block copy.
bool block_contiguous(const dope_vector *d) {
    if (d->rank == 0) return true;
    return strides_contiguous(d);
}

// Makes dd describe storage just given to it. A scalar source spread over an array leaves dd its
// own bounds, with strides computed afresh. clear_fixed drops DV_NOT_DEALLOCATABLE; copy() passes
// !fixed for it.
void copy_shape(dope_vector_extension *se, const dope_vector *sd, dope_vector_extension *de, dope_vector *dd,
                bool clear_fixed, bool assign) {
    if (se != de) {
        de->type_info = se->type_info;
        de->shape_word = se->shape_word;
        de->alloc_components = se->alloc_components;
        de->final_proc = se->final_proc;
        de->parent_final = se->parent_final;
        de->final_components = se->final_components;
        de->type_params = se->type_params;
        de->param_components = se->param_components;
    }
    dd->flags = (dd->flags & ~kShapeMask) | (sd->flags & kShapeMask);
    if (dd->rank == 0) {
        dd->elem_len = sd->elem_len;
        if (clear_fixed) dd->flags &= ~DV_NOT_DEALLOCATABLE;
        return;
    }
    const bool contiguous = block_contiguous(sd) && !has_vector_subscripts(sd);
    if (sd->rank == dd->rank) {
        for (int64_t i = 0; i < dd->rank; ++i) {
            if (contiguous) {
                dd->dim[i] = sd->dim[i];
            } else {
                // A section with gaps is packed into the new storage, so its bounds and strides do
                // not carry over: each dimension keeps its length and counts from 1.
                dd->dim[i].extent = abs_extent(sd->dim[i].extent);
                dd->dim[i].lower = 1;
            }
        }
    }
    // This test has to come before elem_len is overwritten. Strides are computed anew when the
    // source's have gaps, when a scalar source has none to give, or when an assignment changes the
    // element length.
    const bool recompute = !contiguous || sd->rank == 0 || (assign && dd->elem_len != sd->elem_len);
    dd->elem_len = sd->elem_len;
    if (recompute) {
        // Each stride is the byte size of everything in the dimensions before it: with 8-byte
        // elements and extents 3 and 4 the strides are 8 and 24, and m ends at 96. A product past
        // the range becomes INT64_MAX instead of wrapping to a small or negative stride.
        int64_t m = static_cast<int64_t>(dd->elem_len);
        for (int64_t i = 0; i < dd->rank; ++i) {
            dd->dim[i].stride = m;
            if (__builtin_mul_overflow(m, abs_extent(dd->dim[i].extent), &m)) m = INT64_MAX;
        }
    }
    // The new storage is contiguous whatever the source was.
    if (strides_contiguous(dd)) dd->flags |= DV_CONTIGUOUS;
    if (clear_fixed) dd->flags &= ~DV_NOT_DEALLOCATABLE;
}

// Merged list of the components the copy must follow, by offset.
struct Merged {
    // Up to 16 entries need no heap call. list at first points into the object itself, so a Merged
    // must not be copied or moved.
    component_entry small[16];
    component_entry *list = small;
    int64_t count = 0;
    int64_t defassign = 0;
    ~Merged() {
        if (list != small) for__free_vm(list);
    }
    // Three-way merge that relies on each input list ascending by offset; call it once per object,
    // since count is not reset. With alloc offsets 0, 16 and 48, params 16 and da 48, the result
    // is alloc 0, alloc 16, params 16, da 48: four entries out of five. Returns false only when
    // the block for a long list cannot be had.
    bool build(const component_list *alloc, const component_list *params, const component_list *da) {
        int64_t na, np, nd;
        const component_entry *a = entries(alloc, &na);
        const component_entry *p = entries(params, &np);
        const component_entry *d = entries(da, &nd);
        defassign = nd;
        const int64_t total = na + np + nd;
        // total is an upper bound, since a defined assignment can only displace entries. The merge
        // loop therefore writes to list without a bounds check.
        if (total > static_cast<int64_t>(sizeof small / sizeof small[0])) {
            void *block = nullptr;
            if (for__get_vm(total * static_cast<int64_t>(sizeof(component_entry)), 0, &block) != 0 || !block)
                return false;
            list = static_cast<component_entry *>(block);
        }
        int64_t i = 0, j = 0, k = 0;
        while (i < na || j < np || k < nd) {
            uint64_t low = UINT64_MAX;
            if (i < na) low = a[i].offset;
            if (j < np && p[j].offset < low) low = p[j].offset;
            if (k < nd && d[k].offset < low) low = d[k].offset;
            if (k < nd && d[k].offset == low) {
                // A defined assignment of a component stands for its other entries.
                list[count++] = d[k++];
                while (i < na && a[i].offset == low) ++i;
                while (j < np && p[j].offset == low) ++j;
                continue;
            }
            if (i < na && a[i].offset == low) list[count++] = a[i++];
            else list[count++] = p[j++];
        }
        return true;
    }
};

int copy(dope_vector *st, void *sa, dope_vector *dt, void *da, bool fresh, const Params &p);

// A destination component in new storage starts unallocated, described as
// the source's component is: its bytes are never read as a descriptor.
// With whole clear the element's bytes are already the source's.
void start_unallocated(const component_entry &e, const char *src_el, char *dst_el, bool whole) {
    const char *s = src_el + e.offset;
    char *d = dst_el + e.offset;
    // Leaves a descriptor that reads as unallocated: null base, DV_DEFINED off. With whole it
    // first brings over the source's descriptor, including its dimensions and, if ext is set, its
    // extension. A source that fails sane() gives only a header, with rank and corank set to 0, so
    // that its dimension count is never used.
    auto reset = [&](bool ext) {
        auto *sd = reinterpret_cast<const dope_vector *>(s);
        if (whole) std::memcpy(d, s, static_cast<size_t>(kst::dv_size(sane(sd) ? dims(sd) : 0, ext)));
        auto *dd = reinterpret_cast<dope_vector *>(d);
        if (!sane(sd)) dd->rank = dd->corank = 0;
        dd->base = nullptr;
        dd->flags &= ~(DV_DEFINED | DV_CONTIGUOUS);
    };
    switch (e.kind) {
    case 0:
    case 3: reset(true); break;
    case 2: {
        auto *t = reinterpret_cast<const dope_vector *>(e.address);
        if (t->flags & DV_POLYMORPHIC) reset(false);
        else std::memset(d, 0, sizeof(void *));
        break;
    }
    case 4: {
        // The entry's address leads to a record whose first word holds the kDa flags. They tell
        // whether the element holds a descriptor with extension, one without, or a bare pointer. A
        // component that is neither polymorphic nor allocatable has nothing to reset.
        auto *r = reinterpret_cast<const uint64_t *>(e.address);
        const uint32_t f = static_cast<uint32_t>(r[0]);
        if (f & kDaPolymorphic) reset(true);
        else if ((f & kDaAllocatable) && (f & kDaWhole)) std::memset(d, 0, sizeof(void *));
        else if (f & kDaAllocatable) reset(false);
        break;
    }
    default: break;
    }
}

// Every listed component of a new element unallocated, embedded
// derived-type components followed down (MOLD, and new storage before any
// component is copied, so that a failure half-way leaves nothing aliased).
void reset_components(const component_entry *list, int64_t count, const char *src_el, char *dst_el,
                      bool whole = true) {
    for (int64_t k = 0; k < count; ++k) {
        const component_entry &e = list[k];
        if (e.kind == 1) {
            // Offsets add up on the way down: an inner component at offset 8 of one embedded at 16
            // lies at byte 24 of the element. A null, malformed or DV_POINTER_WORD template is not
            // followed.
            auto *t = reinterpret_cast<dope_vector *>(e.address);
            if (t && sane(t) && !(t->flags & DV_POINTER_WORD)) {
                int64_t inner;
                const component_entry *l = entries(kst::dv_extension(t)->alloc_components, &inner);
                reset_components(l, inner, src_el + e.offset, dst_el + e.offset, whole);
            }
            continue;
        }
        start_unallocated(e, src_el, dst_el, whole);
    }
}

using DefAssign = void (*)(void *, void *);

// Calls a component's defined assignment.  Scalar descriptors built for a
// polymorphic argument have room for the extension after a rank-0 header.
int call_defined_assignment(const uint64_t *r, int64_t count, const dope_vector_extension *sext,
                            const dope_vector_extension *dext, void *src_arg, void *dst_arg) {
    // The record holds the flags in word 0, the step between elements in word 1, the procedure in
    // word 3 and optional templates for left and right in words 4 and 5. Without a procedure
    // nothing is assigned and the call counts as a success.
    const uint32_t f = static_cast<uint32_t>(r[0]);
    auto proc = reinterpret_cast<DefAssign>(r[3]);
    if (!proc) return 0;
    TemplateCopy left_d, right_d;
    void *left, *right;
    if (f & kDaPolymorphic) {
        auto scalar = [](TemplateCopy &c, void *desc, const dope_vector_extension *ext) {
            auto *d = static_cast<dope_vector *>(desc);
            std::memcpy(c.bytes, d, 48);
            c.dv()->rank = 0;
            c.dv()->corank = 0;
            std::memcpy(c.bytes + 48, ext, sizeof *ext);
            return static_cast<void *>(c.dv());
        };
        left = (f & kDaLeftDesc) ? scalar(left_d, dst_arg, dext) : static_cast<dope_vector *>(dst_arg)->base;
        right = (f & kDaRightDesc) ? scalar(right_d, src_arg, sext) : static_cast<dope_vector *>(src_arg)->base;
    } else {
        right = (f & kDaAllocatable) ? *static_cast<void **>(src_arg) : src_arg;
        // An allocatable component holds the address of its data, so one load is needed. With
        // kDaLeftWord the procedure gets the address of that word itself instead.
        left = ((f & kDaAllocatable) && !(f & kDaLeftWord)) ? *static_cast<void **>(dst_arg) : dst_arg;
        if ((f & kDaLeftDesc) && r[4]) {
            // The address goes into a private copy, so the template in the record stays as it was.
            // DV_POINTER_WORD is cleared because base now is the data address itself and not that
            // of a word holding it.
            left_d.from(reinterpret_cast<const dope_vector *>(r[4]));
            left_d.dv()->base = left;
            left_d.dv()->flags &= ~DV_POINTER_WORD;
            left = left_d.dv();
        }
        if ((f & kDaRightDesc) && r[5]) {
            right_d.from(reinterpret_cast<const dope_vector *>(r[5]));
            right_d.dv()->base = right;
            right_d.dv()->flags &= ~DV_POINTER_WORD;
            right = right_d.dv();
        }
    }
    if ((f & kDaElemental) && !(f & kDaWhole)) {
        const int64_t step = static_cast<int64_t>(r[1]);
        for (int64_t i = 0; i < count; ++i) {
            proc(left, right);
            auto advance = [&](void *&arg, bool by_desc, TemplateCopy &c) {
                // An argument passed by descriptor moves by changing base inside the descriptor;
                // one passed by address moves itself. The comparison with c.dv() is needed because
                // the flag can be set while a plain address was passed, as when the record has no
                // template. With a step of 24, three elements are reached at 0, 24 and 48.
                if (by_desc && arg == c.dv()) c.dv()->base = static_cast<char *>(c.dv()->base) + step;
                else arg = static_cast<char *>(arg) + step;
            };
            advance(left, f & (kDaLeftDesc | kDaPolymorphic), left_d);
            advance(right, f & (kDaRightDesc | kDaPolymorphic), right_d);
        }
        return 0;
    }
    proc(left, right);
    return 0;
}

// The common component: an allocatable array of an intrinsic type, whose
// destination descriptor is a byte copy of the source's.  Gives it storage
// of its own and the values; -1 when the general copy must do it.
int copy_plain_array(const component_entry &e, const char *se, char *de, BlockRun &blocks) {
    // Each return of -1 comes before dd is written, so the caller can still reset the component
    // and hand it to copy_component. Any other non-zero result is the allocation's error.
    if (e.kind != 0) return -1;
    auto *sd = reinterpret_cast<const dope_vector *>(se + e.offset);
    auto *dd = reinterpret_cast<dope_vector *>(de + e.offset);
    // The checks of sane() for a descriptor without codimensions.
    if (sd->corank != 0 || static_cast<uint64_t>(sd->rank) > static_cast<uint64_t>(kMaxDims) ||
        sd->elem_len > static_cast<uint64_t>(INT64_MAX))
        return -1;
    constexpr uint64_t kSpecial = DV_POLYMORPHIC | DV_POINTER_WORD | DV_PDT_AUTOMATIC | DV_NOT_DEALLOCATABLE |
                                  DV_PDT_LIST;
    const uint64_t f = sd->flags;
    if (f & kSpecial) return -1;
    // With corank 0 the extension stands directly behind the rank dimensions. Elements with
    // components or type parameters of their own need the recursive copy.
    const auto *x = reinterpret_cast<const dope_vector_extension *>(sd->dim + sd->rank);
    if (x->alloc_components || x->param_components || x->type_params) return -1;
    if (!(f & DV_DEFINED)) {
        dd->base = nullptr;
        return 0;
    }
    int64_t bytes;
    if (!sd->base || !contiguous_bytes(sd, &bytes)) return -1;
    // Until now dd->base still held the source's address from the byte copy. It is cleared so that
    // a failed allocation cannot leave two descriptors owning one block; the flags are then
    // cleared too, and the component reads as unallocated.
    dd->base = nullptr;
    if (int rc = blocks.take(bytes, &dd->base)) {
        dd->base = nullptr;
        dd->flags &= ~(DV_DEFINED | DV_CONTIGUOUS);
        return rc;
    }
    copy_bytes(dd->base, sd->base, static_cast<size_t>(bytes));
    dd->flags |= DV_CONTIGUOUS;
    return 0;
}

// One component of one element pair.
int copy_component(const component_entry &e, char *src_el, char *dst_el, bool parent_new, bool pdt,
                   const Params &p) {
    if (e.kind <= 3) {
        Component s, d;
        if (!s.form(e, src_el, pdt) || !d.form(e, dst_el, pdt)) return 0;
        // The destination template may be changed by the copy (its shape,
        // bit 1): a compiled-code template is copied first.
        if (e.kind == 1 || e.kind == 2) {
            if (d.tmpl != d.copy.dv()) {
                d.copy.from(d.tmpl);
                d.tmpl = d.copy.dv();
            }
        }
        // Left on, this flag would make copy() under fixed_rule treat the component as fixed and
        // give it no storage.
        if ((d.tmpl->flags & (DV_ALLOCATABLE | DV_PDT_AUTOMATIC)) && (d.tmpl->flags & DV_NOT_DEALLOCATABLE))
            d.tmpl->flags &= ~DV_NOT_DEALLOCATABLE;
        return copy(s.tmpl, s.address, d.tmpl, d.address, parent_new, p);
    }
    if (e.kind != 4) return 0;
    auto *r = reinterpret_cast<const uint64_t *>(e.address);
    const uint32_t f = static_cast<uint32_t>(r[0]);
    Component s, d;
    if (!s.form(e, src_el, pdt) || !d.form(e, dst_el, pdt)) return 0;
    if (!(f & kDaPolymorphic) && d.tmpl != d.copy.dv()) {
        d.copy.from(d.tmpl);
        d.tmpl = d.copy.dv();
    }
    char *sarg = src_el + e.offset;
    char *darg = dst_el + e.offset;
    // The defined assignment supplies the values, so the general copy only prepares the
    // destination: storage, bounds and default initialisation.
    Params shape = p;
    shape.mode = Mode::Shape;
    if (f & kDaAllocatable) {
        Ref sr = decode(s.tmpl, s.address), dr = decode(d.tmpl, d.address);
        // An unallocated source never reaches the procedure. Old destination storage is released;
        // in a new parent there is none to release, since the component was reset beforehand.
        if (!sr.allocated) {
            if (dr.allocated && !parent_new) return deallocate_all(d.tmpl, d.address, false, true, true, p.flags);
            return 0;
        }
        if (!dr.allocated || (f & kDaFresh) || parent_new)
            if (int rc = copy(s.tmpl, s.address, d.tmpl, d.address, true, shape)) return rc;
        int64_t n = 1;
        if (!(f & kDaWhole)) element_count(sr.desc, &n);
        return call_defined_assignment(r, n, kst::dv_extension(s.tmpl), kst::dv_extension(d.tmpl), sarg, darg);
    }
    if ((f & kDaFresh) || parent_new)
        if (int rc = copy(s.tmpl, s.address, d.tmpl, d.address, true, shape)) return rc;
    return call_defined_assignment(r, static_cast<int64_t>(r[2]), kst::dv_extension(s.tmpl),
                                   kst::dv_extension(d.tmpl), sarg, darg);
}

// The common path behind all entry points. It settles the element count, decides whether the
// destination gets new storage, moves the elements and last follows their components through
// copy_component, which comes back here. fresh says that the destination counts as new, so even an
// assignment with matching sizes allocates. The result is 0 or the error from fail() or a callee.
int copy(dope_vector *st, void *sa, dope_vector *dt, void *da, bool fresh, const Params &p) {
    const uint32_t flags = p.flags;
    if (!sane(st) || !sane(dt)) return fail_internal(flags, "for_alloc_copy.cpp", __LINE__);
    Ref S = decode(st, sa);
    Ref D = decode(dt, da);
    if (!sane(S.desc) || !sane(D.desc)) return fail_internal(flags, "for_alloc_copy.cpp", __LINE__);
    // An array counts as present even with a null base, but a scalar needs an address.
    const bool present = S.allocated && (S.desc->rank >= 1 || S.base);
    int64_t n = 0;
    if (present) {
        // A scalar source fills an array destination, so the count comes from the destination: a
        // scalar into an array of extent 5 gives n = 5.
        const dope_vector *cd = (S.desc->rank == 0 && D.desc->rank >= 1) ? D.desc : S.desc;
        if (!element_count(cd, &n)) return fail(FOR_MSG_CANNOT_ALLOCATE_ARRAY_OVERFLOW_ON_ARRAY_SIZE, flags);
    }

    // Whether the destination gets new storage.
    bool fixed = false, allocated_here = false;
    const uint64_t dflags = D.desc->flags;
    // A fixed destination keeps its storage: it is neither freed nor allocated here, whatever the
    // source's size.
    if ((p.fixed_rule || (D.flags & DV_POINTER_WORD)) && (D.flags & DV_NOT_DEALLOCATABLE)) {
        fixed = true;
    } else if (p.assign && !fresh && (dflags & DV_PDT_AUTOMATIC) && (dflags & DV_DEFINED)) {
        fixed = true;
    } else {
        bool allocate_now;
        // n stays 0 when the source is not present, so the second half means an absent source. A
        // present array of size zero still gets storage.
        if ((p.assign && !(dflags & DV_ALLOCATABLE) && !(dflags & DV_PDT_AUTOMATIC)) || (n <= 0 && !present)) {
            allocate_now = false;
        } else if (!p.assign || !D.allocated) {
            allocate_now = true;
        } else {
            int64_t dn;
            if (!element_count(D.desc, &dn)) return fail(FOR_MSG_CANNOT_ALLOCATE_ARRAY_OVERFLOW_ON_ARRAY_SIZE, flags);
            // Ten elements of 8 bytes assigned from twelve of 8 are freed and allocated again. D
            // must be decoded anew after the release, or it would still carry the old address and
            // state.
            if (dn != n || D.desc->elem_len != S.desc->elem_len) {
                if (int rc = deallocate_all(dt, da, false, true, true, flags)) return rc;
                D = decode(dt, da);
                allocate_now = true;
            } else {
                allocate_now = fresh;
            }
        }
        if (allocate_now) {
            if (p.assign && D.desc->corank != 0)
                return fail(FOR_MSG_AN_ALLOCATABLE_COARRAY_CANNOT_BE_ALLOCATED_BY, flags);
            int64_t bytes;
            if (!byte_size(n, S.desc->elem_len, &bytes))
                return fail(FOR_MSG_CANNOT_ALLOCATE_ARRAY_OVERFLOW_ON_ARRAY_SIZE, flags);
            void *scratch = nullptr;
            void **word = D.word ? D.word : &scratch;
            *word = nullptr;
            if (int rc = allocate(bytes, word, flags, nullptr)) return rc;
            D.base = static_cast<char *>(*word);
            allocated_here = true;
        }
    }
    const bool storage_new = fresh || allocated_here;
    // The reference after a new allocation: a plain one is its data address.
    auto address_now = [&]() -> void * {
        return (D.through_word() || (D.flags & DV_POLYMORPHIC)) ? da : static_cast<void *>(D.base);
    };

    // The shape goes to the destination only with new storage; an allocated
    // or pointer destination keeps its own bounds.
    auto finish_shape = [&] {
        if (fixed && (D.flags & DV_NOT_DEALLOCATABLE)) return;
        if (p.assign && !storage_new) return;
        copy_shape(S.ext, S.desc, D.ext, D.desc, !fixed, p.assign);
        if (allocated_here) D.desc->flags |= DV_DEFINED;
    };

    const int64_t slen = static_cast<int64_t>(S.desc->elem_len);
    int64_t len = slen;
    const component_list *alloc_list = S.ext->alloc_components;
    const component_list *param_list = S.params;
    // A shorter fixed destination takes only the leading part of each source element: 40-byte
    // elements into 24-byte ones copy 24. The component lists then come from the destination too,
    // since the source's may name offsets past byte 24.
    if (fixed && (D.flags & DV_NOT_DEALLOCATABLE) && static_cast<int64_t>(D.desc->elem_len) < slen) {
        len = static_cast<int64_t>(D.desc->elem_len);
        alloc_list = D.ext->alloc_components;
        param_list = D.params;
    }

    if (p.mode == Mode::Shape) {
        finish_shape();
        if (!(D.through_word())) D.desc->flags |= DV_DEFINED;
        for_default_init(dt, address_now());
        if (D.base && S.base && n > 0) {
            const int64_t dlen = static_cast<int64_t>(D.desc->elem_len);
            int64_t count;
            const component_entry *list = entries(S.ext->alloc_components, &count);
            for (int64_t i = 0; i < n; ++i)
                reset_components(list, count, S.desc->rank == 0 ? S.base : S.base + i * slen, D.base + i * dlen);
        }
        return 0;
    }

    Merged merged;
    const component_list *da_list = nullptr;
    // Only assignments look for defined assignments of components. The entry of kind 5 keeps the
    // address of their list in its offset field.
    if (p.assign && S.ext->type_params) {
        for (int32_t i = 0; i < S.ext->type_params->count; ++i)
            if (S.ext->type_params->entry[i].kind == 5) {
                da_list = reinterpret_cast<const component_list *>(S.ext->type_params->entry[i].offset);
                break;
            }
    }
    if (!merged.build(alloc_list, param_list, da_list)) return fail(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, flags);
    int64_t na, np;
    entries(alloc_list, &na);
    entries(param_list, &np);
    // Copying whole elements onto old storage would overwrite the destination's component
    // descriptors and lose the blocks they own. Such elements, and those with defined assignments,
    // go through copy_record with the component list instead.
    const bool elementwise = (p.assign && merged.defassign > 0) || (!allocated_here && (na > 0 || np > 0));

    const bool scalar_src = S.desc->rank == 0;
    // The destination is walked when its storage is old and not contiguous.
    const bool walk_dest = !storage_new && !block_contiguous(D.desc);

    // Visits the n element pairs in order.
    auto each_pair = [&](auto &&body) -> int {
        if (n <= 0 || !S.base || !D.base) return 0;
        Walk sw(S.desc, S.base), dw(D.desc, D.base);
        for (int64_t i = 0; i < n; ++i) {
            char *se = scalar_src ? S.base : sw.address();
            char *de = walk_dest ? dw.address() : D.base + i * len;
            if (int rc = body(se, de)) return rc;
            if (!scalar_src) sw.next();
            if (walk_dest) dw.next();
        }
        return 0;
    };

    bool copied_whole = false;   // every destination element is a byte copy of its source
    // New storage filled by whole elements: each element is copied with its
    // components in one pass, while it is in the cache.
    const bool whole_branch = (scalar_src && n >= 2 && !(elementwise && p.assign)) ||
                              !((p.assign && fixed) || elementwise);
    const bool one_pass = p.mode == Mode::Values && storage_new && merged.count > 0 && n > 0 && S.base &&
                          D.base && whole_branch;
    if (one_pass) {
        copied_whole = true;
    } else if (p.mode == Mode::Private) {
        finish_shape();
        for_default_init(dt, address_now());
        if (!D.through_word()) D.desc->flags |= DV_DEFINED;
    } else if (n > 0 && S.base && D.base) {
        copied_whole = true;
        if (scalar_src && n >= 2 && !(elementwise && p.assign)) {
            each_pair([&](char *se, char *de) {
                std::memcpy(de, se, static_cast<size_t>(len));
                return 0;
            });
        } else if (block_contiguous(S.desc) && !has_vector_subscripts(S.desc) && (!p.assign || !fixed) &&
                   !elementwise) {
            std::memcpy(D.base, S.base, static_cast<size_t>(n * len));
        } else if ((p.assign && fixed) || elementwise) {
            copied_whole = false;
            each_pair([&](char *se, char *de) {
                copy_record(se, de, len, merged.list, merged.count);
                return 0;
            });
        } else {
            each_pair([&](char *se, char *de) {
                std::memcpy(de, se, static_cast<size_t>(len));
                return 0;
            });
        }
    }

    if (!present && p.assign && D.allocated &&
        (!storage_new || ((D.flags & DV_POINTER_WORD) && (D.flags & DV_NOT_DEALLOCATABLE)))) {
        // An unallocated source leaves the destination unallocated.
        return deallocate_all(dt, da, false, true, true, flags);
    }
    // The destination is complete (allocated, shaped) before its components
    // are copied: a failure below leaves it allocated, its components unallocated.
    if (p.mode == Mode::Values) finish_shape();

    if (one_pass) {
        const bool pdt = (S.flags & DV_PDT_LIST) != 0;
        // A contiguous source is stepped through directly, without the walk.
        const bool src_step = !scalar_src && block_contiguous(S.desc) && !has_vector_subscripts(S.desc);
        int64_t per_element = 0;
        // Counts only kind 0, the one kind copy_plain_array serves from blocks. With n = 1000 and
        // two such components per element, kept blocks are used only if 1000 <= kShortRun / 2.
        for (int64_t k = 0; k < merged.count; ++k) per_element += merged.list[k].kind == 0;
        BlockRun blocks(flags, n, per_element);
        Walk sw(S.desc, S.base);
        int rc = 0;
        for (int64_t i = 0; i < n; ++i) {
            char *se = scalar_src ? S.base : src_step ? S.base + i * slen : sw.address();
            char *de = D.base + i * len;
            // For a moment the new element's descriptors point at the source's storage. Each
            // listed component must be replaced or reset in the loop below, even after a failure,
            // or freeing the copy would free the source's blocks.
            std::memcpy(de, se, static_cast<size_t>(len));
            for (int64_t k = 0; k < merged.count; ++k) {
                const component_entry &e = merged.list[k];
                if (rc) {
                    // After a failure the rest only lose the source's storage.
                    reset_components(&e, 1, se, de, false);
                    continue;
                }
                int r = copy_plain_array(e, se, de, blocks);
                if (r < 0) {
                    reset_components(&e, 1, se, de, false);
                    r = copy_component(e, se, de, true, pdt, p);
                }
                rc = r;
            }
            if (!scalar_src && !src_step) sw.next();
        }
        return rc;
    }
    if (merged.count > 0 && n > 0) {
        if (storage_new) {
            // After a copy of whole elements the descriptors are the source's
            // and need only their storage taken away.
            const bool whole = !copied_whole;
            each_pair([&](char *se, char *de) {
                reset_components(merged.list, merged.count, se, de, whole);
                return 0;
            });
        }
        const bool pdt = (S.flags & DV_PDT_LIST) != 0;
        return each_pair([&](char *se, char *de) -> int {
            for (int64_t k = 0; k < merged.count; ++k)
                if (int r = copy_component(merged.list[k], se, de, storage_new, pdt, p)) return r;
            return 0;
        });
    }
    return 0;
}

// Both chains are climbed to the root type and only the root names are compared, so two extensions
// of one base type pass. The limit of 2^20 steps ends the climb if a chain loops. A missing
// type_info counts as a mismatch.
int type_check(const Ref &S, const Ref &D) {
    if ((D.flags & DV_NO_TYPE_CHECK) && !(D.flags & DV_NOT_DEALLOCATABLE)) return 0;
    const dyn_type_info *a = S.ext->type_info, *b = D.ext->type_info;
    if (!a || !b) return FOR_MSG_LHS_AND_RHS_OF_AN_ASSIGNMENT_STATEMENT;
    for (int g = 0; a->parent && g < 1 << 20; ++g) a = a->parent;
    for (int g = 0; b->parent && g < 1 << 20; ++g) b = b->parent;
    if (!a->name || !b->name || std::strcmp(a->name, b->name) != 0)
        return FOR_MSG_LHS_AND_RHS_OF_AN_ASSIGNMENT_STATEMENT;
    return 0;
}

// For a polymorphic side the address is itself that of a descriptor, so it is checked as well. The
// entry points rely on this before decode() reads either side.
bool sane_pair(dope_vector *st, void *sa, dope_vector *dt, void *da) {
    if (!st || !dt || !sane(st) || !sane(dt)) return false;
    if ((st->flags & DV_POLYMORPHIC) && (!sa || !sane(static_cast<dope_vector *>(sa)))) return false;
    if ((dt->flags & DV_POLYMORPHIC) && (!da || !sane(static_cast<dope_vector *>(da)))) return false;
    return true;
}

// A destination marked DV_NOT_DEALLOCATABLE passes even when it has storage: copy() then fills
// what is there.
bool already_allocated(const Ref &D) {
    return (D.flags & DV_ALLOCATABLE) && !(D.flags & DV_NOT_DEALLOCATABLE) && D.allocated;
}

int assign(dope_vector *st, void *sa, dope_vector *dt, void *da, uint32_t flags, bool fixed_rule) {
    if (!sane_pair(st, sa, dt, da)) return fail_internal(flags, "for_alloc_copy.cpp", __LINE__);
    Ref S = decode(st, sa), D = decode(dt, da);
    // Neither allocatable nor fixed means a pointer, and one without a target gives nowhere to put
    // the values.
    if (!(D.eff & DV_ALLOCATABLE) && !(D.eff & DV_NOT_DEALLOCATABLE) && !D.allocated)
        return fail(FOR_MSG_INVALID_ATTEMPT_TO_ASSIGN_INTO_A_POINTER, flags);
    if (S.desc->rank == 0 && D.desc->rank >= 1 && !D.allocated &&
        !((D.flags & DV_POINTER_WORD) && (D.flags & DV_NOT_DEALLOCATABLE)))
        return fail(FOR_MSG_ATTEMPT_TO_ASSIGN_A_SCALAR_TO_AN, flags);
    if (int m = type_check(S, D)) return fail(m, flags);
    return copy(st, sa, dt, da, false, Params{Mode::Values, true, fixed_rule, flags});
}

}  // namespace

extern "C" {

KST_API int for_alloc_copy(dope_vector *source_tmpl, void *source, dope_vector *dest_tmpl, void *dest,
                           uint32_t flags) {
    if (!sane_pair(source_tmpl, source, dest_tmpl, dest)) return fail_internal(flags, "for_alloc_copy.cpp", __LINE__);
    Ref S = decode(source_tmpl, source), D = decode(dest_tmpl, dest);
    if (already_allocated(D)) return fail(FOR_MSG_ALLOCATABLE_ARRAY_IS_ALREADY_ALLOCATED, flags);
    if (!(S.eff & DV_DEFINED)) return fail(FOR_MSG_FOR_ALLOCATE_SOURCE_SOURCE_NEEDS_TO_BE, flags);
    return copy(source_tmpl, source, dest_tmpl, dest, true, Params{Mode::Values, false, true, flags});
}

KST_API int for_alloc_mold(dope_vector *source_tmpl, void *source, dope_vector *dest_tmpl, void *dest,
                           uint32_t flags) {
    if (!sane_pair(source_tmpl, source, dest_tmpl, dest)) return fail_internal(flags, "for_alloc_copy.cpp", __LINE__);
    // Unlike for_alloc_copy, this does not ask for a defined source. A source that is not present
    // leaves the destination without storage.
    Ref D = decode(dest_tmpl, dest);
    if (already_allocated(D)) return fail(FOR_MSG_ALLOCATABLE_ARRAY_IS_ALREADY_ALLOCATED, flags);
    return copy(source_tmpl, source, dest_tmpl, dest, true, Params{Mode::Shape, false, true, flags});
}

KST_API int for_alloc_private(dope_vector *source_tmpl, void *source, dope_vector *dest_tmpl, void *dest,
                              uint32_t flags) {
    if (!sane_pair(source_tmpl, source, dest_tmpl, dest)) return fail_internal(flags, "for_alloc_copy.cpp", __LINE__);
    Ref D = decode(dest_tmpl, dest);
    if (already_allocated(D)) return fail_internal(flags, "for_alloc_copy.cpp", 3242);
    return copy(source_tmpl, source, dest_tmpl, dest, true, Params{Mode::Private, false, true, flags});
}

KST_API int for_alloc_assign(dope_vector *source_tmpl, void *source, dope_vector *dest_tmpl, void *dest,
                             uint32_t flags) {
    return assign(source_tmpl, source, dest_tmpl, dest, flags, false);
}

KST_API int for_alloc_assign_v2(dope_vector *source_tmpl, void *source, dope_vector *dest_tmpl, void *dest,
                                uint32_t flags) {
    // Differs from for_alloc_assign only in fixed_rule: a destination with DV_NOT_DEALLOCATABLE
    // but no DV_POINTER_WORD keeps its storage here, whereas there it can be reallocated.
    return assign(source_tmpl, source, dest_tmpl, dest, flags, true);
}

}  // extern "C"
