// The walk that frees the allocatable components below an object (and the
// object), and the allocation of parameterized derived-type objects.
#include <cstring>
#include <initializer_list>

#include "memory/block_run.h"
#include "memory/memory_internal.h"

namespace kst::mem {

// Decodes the reference and frees what lies below it before the object itself, because component
// descriptors sit inside the object's own storage. Nested objects go through Component and a
// recursive call with top false; plain intrinsic arrays go straight to a BlockRun. An unallocated
// object returns 0, so callers that need an error for it must test beforehand. The first failure
// ends the walk with the object still in place.
int deallocate_all(dope_vector *tmpl, void *address, bool top, bool free_automatic, bool assignment,
                   uint32_t flags) {
    if (!sane(tmpl)) return fail_internal(flags, "for_dealloc_all.cpp", __LINE__);
    Ref r = decode(tmpl, address);
    if (!r.allocated) return 0;
    if (!sane(r.desc)) return fail_internal(flags, "for_dealloc_all.cpp", __LINE__);
    if (r.desc->rank == 0 && !r.base) return 0;
    if (assignment && r.desc->corank != 0 && (r.desc->flags & DV_ALLOCATABLE))
        return fail(FOR_MSG_AN_ALLOCATABLE_COARRAY_CANNOT_BE_ALLOCATED_BY, flags);
    int64_t n;
    if (!element_count(r.desc, &n)) return fail(FOR_MSG_CANNOT_ALLOCATE_ARRAY_OVERFLOW_ON_ARRAY_SIZE, flags);
    // The mark that forbids deallocation concerns this object alone; passed down, it would reach
    // the calls for its components too.
    const uint32_t below = flags & ~kCannotDeallocate;
    const bool pdt = (r.flags & DV_PDT_LIST) != 0;
    const int64_t len = static_cast<int64_t>(r.desc->elem_len);
    const bool a = (r.desc->flags & DV_ALLOCATABLE) != 0, p = (r.desc->flags & DV_PDT_AUTOMATIC) != 0;
    // The object goes if it is allocatable, automatic or the top of the walk, subject to three
    // vetoes: a not-deallocatable reference, an automatic object while free_automatic is false,
    // and assignment to something not allocatable. For example, a plain nested component (top, a
    // and p all false) stays, since it is part of its parent's storage, and just its components
    // are freed.
    const bool object_goes = !(r.flags & DV_NOT_DEALLOCATABLE) &&
                             ((!p || free_automatic) && (!assignment || a) && (a || top || p)) && r.base;
    int64_t arrays = 0;   // intrinsic-type array components per element
    for (const component_list *l : {r.params, static_cast<const component_list *>(r.ext->alloc_components)}) {
        int64_t count;
        const component_entry *list = entries(l, &count);
        for (int64_t k = 0; k < count; ++k) arrays += !pdt && list[k].kind == 0;
    }
    // Sized by an upper estimate: with 100 elements and two kind 0 entries it is told 100 and 2,
    // though some arrays may be unallocated or take the general path below.
    BlockRun blocks(below, n, arrays);
    for (const component_list *l : {r.params, static_cast<const component_list *>(r.ext->alloc_components)}) {
        int64_t count;
        const component_entry *list = entries(l, &count);
        if (count == 0 || !r.base) continue;
        // Elements are taken as contiguous, elem_len apart: with a length of 40, element 2 starts
        // at byte 80.
        for (int64_t i = 0; i < n; ++i) {
            char *element = r.base + i * len;
            for (int64_t k = 0; k < count; ++k) {
                if (!pdt && list[k].kind == 0) {
                    // An allocatable array of an intrinsic type: freed here.
                    auto *cd = reinterpret_cast<dope_vector *>(element + list[k].offset);
                    const dope_vector_extension *x = kst::dv_extension(cd);
                    constexpr uint64_t kSpecial = DV_POLYMORPHIC | DV_POINTER_WORD | DV_PDT_AUTOMATIC |
                                                  DV_NOT_DEALLOCATABLE | DV_PDT_LIST;
                    // The short path needs a descriptor with no coarray, special flag or component
                    // list of its own. Others fall through to the recursion. sane() is tested
                    // first, so the extension's fields are read only for a valid descriptor.
                    if (sane(cd) && cd->corank == 0 && !(cd->flags & kSpecial) && !x->alloc_components &&
                        !x->param_components) {
                        if ((cd->flags & DV_DEFINED) && (cd->flags & DV_ALLOCATABLE) && cd->base) {
                            // Cleared as it goes: a failure further on
                            // keeps the object, which must not point at
                            // freed blocks.
                            const int rc = blocks.give(cd->base);
                            cd->base = nullptr;
                            cd->flags &= ~DV_DEFINED;
                            if (rc) return rc;
                        }
                        // Reached for an unallocated array too, which has nothing to free.
                        continue;
                    }
                }
                Component c;
                if (!c.form(list[k], element, pdt)) {
                    // A corrupt descriptor stops the walk: freeing the
                    // object would lose whatever it holds.
                    if (c.tmpl && !sane(c.tmpl)) return fail_internal(flags, "for_dealloc_all.cpp", __LINE__);
                    continue;
                }
                if (int rc = deallocate_all(c.tmpl, c.address, false, free_automatic, false, below)) return rc;
            }
        }
    }
    // When the object stays, its own descriptor or pointer word is left as it was.
    if (!object_goes) return 0;
    int rc = deallocate(r.base, flags, nullptr);
    // A reference through a pointer word is reset in that word, and its descriptor is not touched;
    // otherwise the descriptor holds the state, so both base and the defined flag are cleared.
    if (r.through_word()) {
        *r.word = nullptr;
    } else {
        r.desc->base = nullptr;
        r.desc->flags &= ~DV_DEFINED;
    }
    return rc;
}

// Works from the outside in, the reverse of deallocate_all: storage for the object, default
// initialization, length parameters, then a recursive call per component, whose descriptor or data
// lies in the storage just obtained.
int alloc_pdtlen(dope_vector *tmpl, void *address, bool top, uint32_t flags) {
    if (!sane(tmpl)) return fail_internal(flags, "for_dealloc_all.cpp", __LINE__);
    Ref r = decode(tmpl, address);
    if (!sane(r.desc)) return fail_internal(flags, "for_dealloc_all.cpp", __LINE__);
    int64_t n, bytes;
    if (!element_count(r.desc, &n) || !byte_size(n, r.desc->elem_len, &bytes))
        return fail(FOR_MSG_CANNOT_ALLOCATE_ARRAY_OVERFLOW_ON_ARRAY_SIZE, flags);
    // A top object that is already defined and not deallocatable has its storage, so it is only
    // initialized.
    const bool fixed = (tmpl->flags & DV_DEFINED) && (tmpl->flags & DV_NOT_DEALLOCATABLE);
    if ((top && !fixed) || (!top && (tmpl->flags & DV_PDT_AUTOMATIC))) {
        void **word = r.through_word() ? r.word : &r.desc->base;
        if (int rc = allocate(bytes, word, flags, nullptr)) return rc;
        // decode() ran before the allocation, so its base is out of date here.
        r.base = static_cast<char *>(*word);
    }
    // A plain reference is its data address, which may have just changed.
    const bool by_reference = r.through_word() || (r.flags & DV_POLYMORPHIC);
    for_default_init(tmpl, by_reference ? address : static_cast<void *>(r.base));
    const int64_t len = static_cast<int64_t>(r.desc->elem_len);
    int64_t count;
    // Stored after default initialization, which therefore cannot overwrite them.
    const component_entry *params = entries(r.ext->type_params, &count);
    if (r.base) {
        for (int64_t i = 0; i < (r.desc->rank == 0 ? 1 : n); ++i) {
            char *element = r.base + i * len;
            for (int64_t k = 0; k < count; ++k) {
                const component_entry &e = params[k];
                // In a parameter entry the address field carries the value itself, and kind
                // selects its width. On little-endian x86 the copy takes the low bytes: a value of
                // 10 with kind 3 is stored as 0A 00 00 00.
                const uint64_t v = e.address;
                switch (e.kind) {
                case 1: std::memcpy(element + e.offset, &v, 1); break;
                case 2: std::memcpy(element + e.offset, &v, 2); break;
                case 3: std::memcpy(element + e.offset, &v, 4); break;
                case 4: std::memcpy(element + e.offset, &v, 8); break;
                default: break;
                }
            }
        }
    }
    if (!r.through_word()) r.desc->flags |= DV_DEFINED;
    const component_entry *comps = entries(r.params, &count);
    if (!r.base) return 0;
    for (int64_t i = 0; i < n; ++i) {
        char *element = r.base + i * len;
        for (int64_t k = 0; k < count; ++k) {
            const component_entry &e = comps[k];
            dope_vector *ct;
            void *ca;
            char *place = element + e.offset;
            // Here kind tells where the descriptor is, not a width. For kinds 1, 2 and 3 the entry
            // points to a template and the element holds the place it describes; for kind 0 the
            // descriptor itself is in the element, and its first word is the data address.
            if (e.kind == 3) {
                ct = reinterpret_cast<dope_vector *>(e.address);
                ca = place;
            } else if (e.kind == 0) {
                ct = reinterpret_cast<dope_vector *>(place);
                ca = *reinterpret_cast<void **>(place);
            } else if (e.kind == 1 || e.kind == 2) {
                ct = reinterpret_cast<dope_vector *>(e.address);
                ca = place;
            } else {
                continue;
            }
            if (!ct || !sane(ct)) return fail_internal(flags, "for_dealloc_all.cpp", __LINE__);
            // An automatic component gets its own copy of the descriptor, extension included, in
            // each element. The recursion then records the new block in that copy instead of in
            // the template the elements share. The copied flag is also what makes the nested call
            // allocate.
            if (ct->flags & DV_PDT_AUTOMATIC) {
                std::memcpy(place, ct, static_cast<size_t>(kst::dv_size(dims(ct), true)));
                ct = reinterpret_cast<dope_vector *>(place);
                ca = place;
            }
            if (int rc = alloc_pdtlen(ct, ca, false, flags)) return rc;
        }
    }
    return 0;
}

}  // namespace kst::mem

using namespace kst::mem;

extern "C" {

// The checked entry: what the walk would pass over with 0, an unallocated object or a null scalar
// pointer, is an error here, and the tests run before anything is freed.
KST_API int for_deallocate_all(dope_vector *tmpl, void *address, uint32_t flags) {
    if (!tmpl || !sane(tmpl)) return fail_internal(flags, "for_dealloc_all.cpp", __LINE__);
    Ref r = decode(tmpl, address);
    if (!r.allocated || ((r.flags & DV_POINTER_WORD) && r.desc->rank == 0 && !r.base))
        return fail(FOR_MSG_ALLOCATABLE_ARRAY_OR_POINTER_IS_NOT_ALLOCATED, flags);
    // A statement that must fail frees nothing.
    if ((r.eff & DV_NOT_DEALLOCATABLE) || (flags & kCannotDeallocate))
        return fail(FOR_MSG_A_POINTER_PASSED_TO_DEALLOCATE_POINTS_TO, flags);
    return deallocate_all(tmpl, address, true, true, false, flags);
}

// Leaves the checks to the walk, so a null template or an unallocated object is a success.
KST_API int for_dealloc_all_nocheck(dope_vector *tmpl, void *address, uint32_t flags) {
    if (!tmpl) return 0;
    return deallocate_all(tmpl, address, true, true, false, flags);
}

// Runs with free_automatic false, so automatic components met on the way keep their blocks while
// the allocatable components below them are still freed.
KST_API int for_dealloc_all_nopdtlen(dope_vector *tmpl, void *address, uint32_t flags) {
    if (!tmpl || !sane(tmpl)) return fail_internal(flags, "for_dealloc_all.cpp", __LINE__);
    Ref r = decode(tmpl, address);
    if (!r.allocated || !sane(r.desc)) return 0;
    // Components without their automatic parts; the object itself unless it
    // is an automatic component.
    if (r.desc->flags & DV_PDT_AUTOMATIC) {
        int64_t n;
        if (!element_count(r.desc, &n) || !r.base) return 0;
        int64_t count;
        const component_entry *list = entries(r.ext->alloc_components, &count);
        // Walks alloc_components alone; deallocate_all on the object would also go through its
        // parameterized list.
        for (int64_t i = 0; i < n; ++i)
            for (int64_t k = 0; k < count; ++k) {
                Component c;
                if (!c.form(list[k], r.base + i * static_cast<int64_t>(r.desc->elem_len), false)) continue;
                if (int rc = deallocate_all(c.tmpl, c.address, false, false, false, flags & ~kCannotDeallocate))
                    return rc;
            }
        return 0;
    }
    return deallocate_all(tmpl, address, true, false, false, flags);
}

// Enters with top true, so the object gets storage even without the automatic flag, unless it is
// already fixed in place.
KST_API int for_alloc_pdtlen(dope_vector *tmpl, void *address, uint32_t flags) {
    if (!tmpl) return fail_internal(flags, "for_dealloc_all.cpp", __LINE__);
    return alloc_pdtlen(tmpl, address, true, flags);
}

}  // extern "C"
