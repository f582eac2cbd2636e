// Reading the compiler's array descriptor: sizes, element counts,
// contiguity, object references, component lists, type lookup, a builder
// and the element walk.
#include <cstring>

#include "for_core.h"
#include "memory/memory_internal.h"

namespace kst::mem {

// Reads array descriptors and visits the elements they describe. decode() turns a template and an
// address into a Ref holding the data address, shape and flags, while the exported queries below
// read a descriptor or list directly. Walk and the exported index routines step through elements
// with the first dimension fastest; Walk keeps its state in itself, the routines in the caller's
// arrays. All of them share one convention: a negative extent marks a vector-subscripted
// dimension, whose length is the magnitude and whose lower field holds the address of a
// vector_subscript_record instead of a bound.
bool has_vector_subscripts(const dope_vector *dv) {
    for (int64_t i = 0; i < dv->rank; ++i)
        if (dv->dim[i].extent < 0) return true;
    return false;
}


// The template's flags decide what address points to: the object's own descriptor, a word holding
// the data address, or the data itself. The polymorphic test comes first, so that flag wins when a
// pointer-word flag is set too.
Ref decode(dope_vector *tmpl, void *address) {
    Ref r;
    r.tmpl = tmpl;
    r.flags = tmpl->flags;
    r.ext = kst::dv_extension(tmpl);
    if (r.flags & DV_POLYMORPHIC) {
        // The descriptor at address is read at once, so a polymorphic reference needs a real
        // descriptor there even when the object is unallocated.
        r.desc = static_cast<dope_vector *>(address);
        r.base = static_cast<char *>(r.desc->base);
        r.eff = r.desc->flags;
        r.word = &r.desc->base;
        r.allocated = (r.eff & DV_DEFINED) != 0;
    } else if ((r.flags & DV_POINTER_WORD) && !(r.flags & DV_NOT_DEALLOCATABLE)) {
        r.desc = tmpl;
        r.eff = r.flags;
        r.word = static_cast<void **>(address);
        r.base = address ? static_cast<char *>(*r.word) : nullptr;
        // Here the word itself tells whether storage exists; DV_DEFINED in the template is not
        // consulted.
        r.allocated = address && r.base;
    } else {
        r.desc = tmpl;
        r.eff = r.flags;
        r.base = static_cast<char *>(address);
        // With DV_POINTER_WORD still set, the template is also marked not deallocatable, so
        // address is the data and there is no word that could receive new storage.
        r.word = (r.flags & DV_POINTER_WORD) ? nullptr : &tmpl->base;
        r.allocated = (r.flags & DV_DEFINED) != 0;
    }
    // An allocated object whose parameterized list is not marked in force
    // does not use it; the template is left as compiled code built it.
    r.params = r.ext->param_components;
    if ((r.flags & DV_DEFINED) && !(r.flags & (DV_PDT_AUTOMATIC | DV_PDT_LIST))) r.params = nullptr;
    return r;
}

// A rank outside 0 to kMaxDims gives a walk that is done from the start, which keeps the loops
// inside the fixed counter arrays. Rank 0 is a scalar: no dimension is set up, address() gives the
// base, and the first next() ends the walk.
Walk::Walk(const dope_vector *dv, char *base) : dv_(dv), base_(base), rank_(dv->rank) {
    if (rank_ < 0 || rank_ > kMaxDims) {
        rank_ = 0;
        done_ = true;
    }
    for (int64_t i = 0; i < rank_; ++i) {
        const dv_dim &d = dv->dim[i];
        // One zero extent empties the whole array, whatever the other extents are, so done() must
        // be tested before the first address().
        if (d.extent == 0) done_ = true;
        if (d.extent < 0) {
            auto *rec = reinterpret_cast<const vector_subscript_record *>(d.lower);
            // For a vector dimension the counter holds the subscript value, not its place in the
            // index vector; position_ keeps the place.
            counter_[i] = rec->index->indices[0];
            position_[i] = 1;
        } else {
            counter_[i] = 1;
            position_[i] = 0;
        }
    }
}

// Computed afresh from the counters on each call. A plain dimension counts from 1, so counter 3
// with stride 8 adds 16 bytes. A vector dimension counts from the record's lower bound, so
// subscript 7 with lower 5 and stride 4 adds 8.
char *Walk::address() const {
    char *p = base_;
    for (int64_t i = 0; i < rank_; ++i) {
        const dv_dim &d = dv_->dim[i];
        if (d.extent < 0) {
            auto *rec = reinterpret_cast<const vector_subscript_record *>(d.lower);
            p += (counter_[i] - rec->lower) * d.stride;
        } else {
            p += (counter_[i] - 1) * d.stride;
        }
    }
    return p;
}

// Works like an odometer: the first dimension with room advances and the call returns, while each
// exhausted one resets and carries into the next. Extents 2 and 3 give (1,1), (2,1), (1,2) and so
// on to (2,3); the call after that carries out of the last dimension and sets done_.
void Walk::next() {
    for (int64_t i = 0; i < rank_; ++i) {
        const dv_dim &d = dv_->dim[i];
        if (d.extent < 0) {
            auto *rec = reinterpret_cast<const vector_subscript_record *>(d.lower);
            const char *v = reinterpret_cast<const char *>(rec->index->indices);
            if (position_[i] < -d.extent) {
                ++position_[i];
                int32_t idx;
                // The index vector has a byte stride of its own, so entries are found by offset:
                // position 3 with stride 4 reads at byte 8.
                std::memcpy(&idx, v + (position_[i] - 1) * rec->index->stride, sizeof idx);
                counter_[i] = idx;
                return;
            }
            // Resetting a vector dimension means reloading its first subscript, since the counter
            // must hold a value from the index vector and not 1.
            position_[i] = 1;
            int32_t first;
            std::memcpy(&first, v, sizeof first);
            counter_[i] = first;
        } else {
            if (counter_[i] < d.extent) {
                ++counter_[i];
                return;
            }
            counter_[i] = 1;
        }
    }
    done_ = true;
}

int fail(int number, uint32_t flags) {
    if (!(flags & kStat)) for__issue_diagnostic(number, 0);
    return number;
}

int fail_internal(uint32_t flags, const char *file, int line) {
    if (!(flags & kStat))
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, file, line);
    return FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE;
}

}  // namespace kst::mem

using namespace kst::mem;

namespace {

// The walk entries keep their state in the caller's arrays; the same steps
// as Walk, for compiled code and the other subsystems.
void init_indices(const dope_vector *dv, int64_t *counters, int64_t *positions) {
    // Nothing here reports an empty array, unlike Walk, so a caller must rule out zero extents
    // before using the first address.
    for (int64_t i = 0; i < dv->rank; ++i) {
        const dv_dim &d = dv->dim[i];
        if (d.extent < 0) {
            auto *rec = reinterpret_cast<const vector_subscript_record *>(d.lower);
            counters[i] = rec->index->indices[0];
            if (positions) positions[i] = 1;
        } else {
            counters[i] = 1;
            if (positions) positions[i] = 0;
        }
    }
}

// Returns 0 when the counters name another element and 1 once every dimension has wrapped. Without
// positions, each dimension simply counts from 1 to the magnitude of its extent.
int update_indices(const dope_vector *dv, int64_t *counters, int64_t *positions) {
    for (int64_t i = 0; i < dv->rank; ++i) {
        const dv_dim &d = dv->dim[i];
        if (d.extent < 0 && positions) {
            auto *rec = reinterpret_cast<const vector_subscript_record *>(d.lower);
            const char *v = reinterpret_cast<const char *>(rec->index->indices);
            int32_t idx;
            if (positions[i] < -d.extent) {
                ++positions[i];
                std::memcpy(&idx, v + (positions[i] - 1) * rec->index->stride, sizeof idx);
                counters[i] = idx;
                return 0;
            }
            positions[i] = 1;
            std::memcpy(&idx, v, sizeof idx);
            counters[i] = idx;
        } else {
            if (counters[i] < abs_extent(d.extent)) {
                ++counters[i];
                return 0;
            }
            counters[i] = 1;
        }
    }
    return 1;
}

void *current_addr(const dope_vector *dv, const int64_t *counters, bool vector) {
    char *p = static_cast<char *>(dv->base);
    for (int64_t i = 0; i < dv->rank; ++i) {
        const dv_dim &d = dv->dim[i];
        int64_t from = 1;
        // The lower field is an address only when the extent is negative, so it is followed only
        // then.
        if (vector && d.extent < 0) from = reinterpret_cast<const vector_subscript_record *>(d.lower)->lower;
        p += (counters[i] - from) * d.stride;
    }
    return p;
}

}  // namespace

extern "C" {

// The last dimension's extent times its stride covers the lower dimensions of a contiguous array:
// 4-byte elements in a 3 by 5 array have strides 4 and 12, giving 5 * 12 = 60. A scalar gives its
// element length; a null or malformed descriptor or an overflow gives -1.
KST_API int64_t _f90_dope_vector_size(const dope_vector *dv) {
    if (!dv) return -1;
    if (dv->rank <= 0) return static_cast<int64_t>(dv->elem_len);
    if (!sane(dv)) return -1;
    const dv_dim &last = dv->dim[dv->rank - 1];
    int64_t r;
    if (__builtin_mul_overflow(last.extent, last.stride, &r)) return -1;
    return r;
}

KST_API int64_t for__calc_num_elts(const dope_vector *a, const dope_vector *b) {
    // The second descriptor counts only when the first is a scalar and the second an array.
    const dope_vector *d = (a->rank == 0 && b && b->rank >= 1) ? b : a;
    if (d->rank <= 0) return 1;
    if (!sane(d)) return -1;
    int64_t n;
    return element_count(d, &n) ? n : -1;
}

KST_API int for_contig_array(const dope_vector *dv) {
    // The flag settles the answer without a look at the strides. Otherwise 4-byte elements in a 3
    // by 5 array must have strides of exactly 4 and 12.
    if ((dv->flags & DV_CONTIGUOUS) || dv->rank == 0) return 1;
    if (!sane(dv)) return 0;
    return strides_contiguous(dv) ? 1 : 0;
}

KST_API void for__get_descr_parts(dope_vector *tmpl, void *address, void **base, dope_vector_extension **extension,
                                  dope_vector **descriptor, uint64_t *flags, uint64_t *effective_flags) {
    Ref r = decode(tmpl, address);
    if (base) *base = r.base;
    if (extension) *extension = r.ext;
    if (descriptor) *descriptor = r.desc;
    if (flags) *flags = r.flags;
    if (effective_flags) *effective_flags = r.eff;
}

KST_API const component_entry *for__get_list_and_count(const component_list *list, int64_t *count) {
    if (!list) {
        *count = 0;
        return nullptr;
    }
    *count = list->count;
    return list->entry;
}

KST_API const component_entry *for__get_def_assign_list_and_count(const component_list *list, int64_t *count) {
    *count = 0;
    if (!list) return nullptr;
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->entry[i].kind == 5) {
            // In an entry of kind 5 the offset field holds the address of another list, not a byte
            // offset. The first such entry is used.
            auto *da = reinterpret_cast<const component_list *>(list->entry[i].offset);
            return for__get_list_and_count(da, count);
        }
    }
    return nullptr;
}

// Starts from 1, which is also the answer for a null list or an offset not found. The loop has no
// early exit, so the last usable match wins.
KST_API uint64_t for_get_len_param_val(const component_list *list, uint64_t offset) {
    uint64_t value = 1;
    if (!list) return value;
    for (int32_t i = 0; i < list->count; ++i) {
        const component_entry &e = list->entry[i];
        if (e.offset != offset) continue;
        switch (e.kind) {
        // The kind sets how many low bytes of the address field count, zero-extended: kind 1 with
        // 0x1FF gives 255.
        case 1: value = static_cast<uint8_t>(e.address); break;
        case 2: value = static_cast<uint16_t>(e.address); break;
        case 3: value = static_cast<uint32_t>(e.address); break;
        case 4: value = e.address; break;
        default: break;
        }
    }
    return value;
}

KST_API const void *for_get_dyntyp_no_pdt(const dyn_type_info *info) {
    if (!info || !info->parent) return info;
    const dyn_type_info *below = info;
    const dyn_type_info *root = info->parent;
    // The step limit ends the climb even if the parent links form a loop.
    for (int guard = 0; root->parent && guard < 1 << 20; ++guard) {
        below = root;
        root = root->parent;
    }
    // Only a root that shares its name with the type directly below it yields word2; otherwise the
    // type passed in comes back unchanged.
    if (root->name && below->name && std::strcmp(root->name, below->name) == 0)
        return reinterpret_cast<const void *>(root->word2);
    return info;
}

KST_API void for_descriptor_assign(dope_vector *dv, void *base, uint64_t elem_len, uint64_t flags, int32_t rank,
                                   const int32_t *triples) {
    // An unusable rank becomes 0, so the result describes a scalar and triples is not read.
    if (rank < 0 || rank > kMaxDims) rank = 0;
    dv->base = base;
    dv->elem_len = elem_len;
    dv->rank = rank;
    dv->corank = 0;
    dv->reserved = 0;
    dv->flags = flags & (DV_DEFINED | DV_NOT_DEALLOCATABLE | DV_CONTIGUOUS);
    int64_t m = static_cast<int64_t>(elem_len);
    for (int32_t i = 0; i < rank; ++i) {
        const int64_t lower = triples[3 * i], upper = triples[3 * i + 1];
        int64_t step = triples[3 * i + 2];
        if (step == 0) step = 1;  // outside the callers' contract: taken as 1
        // For 1:10:3 this is (10 - 1 + 3) / 3 = 4 elements. With 4-byte elements the stride is 12,
        // and m grows to 4 * 10 = 40 for the next dimension.
        int64_t extent = (upper - lower + step) / step;
        // An empty section can compute below zero, as 5:1:1 gives -3. It must be stored as 0,
        // because a negative extent would be read as a vector subscript.
        dv->dim[i].extent = extent > 0 ? extent : 0;
        dv->dim[i].stride = step * m;
        dv->dim[i].lower = lower;
        // A negative step spans |upper - lower| + 1 elements of the parent.
        int64_t span = upper - lower;
        span = (span < 0 ? -span : span) + 1;
        if (__builtin_mul_overflow(m, span, &m)) m = INT64_MAX;
    }
}

KST_API int for__qnca_dim_has_vector_subs(const dv_dim *dim) { return dim->extent < 0 ? 1 : 0; }

KST_API int for__qnca_has_vector_subs(const dope_vector *dv) {
    // sane() goes first because it bounds the rank that the scan then loops over.
    return sane(dv) && has_vector_subscripts(dv) ? 1 : 0;
}

KST_API void for__init_indices(const dope_vector *dv, int64_t *counters, int64_t *) {
    init_indices(dv, counters, nullptr);
}
KST_API int for__update_indices(const dope_vector *dv, int64_t *counters, int64_t *) {
    return update_indices(dv, counters, nullptr);
}
KST_API void *for__get_current_addr(const dope_vector *dv, const int64_t *counters, const int64_t *) {
    return current_addr(dv, counters, false);
}
KST_API void for__init_indices_vs(const dope_vector *dv, int64_t *counters, int64_t *positions) {
    init_indices(dv, counters, positions);
}
KST_API int for__update_indices_vs(const dope_vector *dv, int64_t *counters, int64_t *positions) {
    return update_indices(dv, counters, positions);
}
KST_API void *for__get_current_addr_vs(const dope_vector *dv, const int64_t *counters, const int64_t *) {
    return current_addr(dv, counters, true);
}

// The three routines must be used as a set on the same arrays: the vector versions maintain
// positions, which the plain ones ignore. Both sets share the same signatures, so the caller can
// loop without knowing which it got. A malformed descriptor gets the plain set.
KST_API void for__set_indices_routine(const dope_vector *dv, for_init_indices_fn **init, for_update_indices_fn **update,
                                      for_current_addr_fn **address) {
    if (for__qnca_has_vector_subs(dv)) {
        *init = for__init_indices_vs;
        *update = for__update_indices_vs;
        *address = for__get_current_addr_vs;
    } else {
        *init = for__init_indices;
        *update = for__update_indices;
        *address = for__get_current_addr;
    }
}

}  // extern "C"
