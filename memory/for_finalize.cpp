// Finalization and default initialization of derived-type objects, and the
// element copy that leaves listed components alone.
#include <cstring>

#include "memory/memory_internal.h"

namespace kst::mem {

// Finalizes objects, gives them their default values, and copies elements around listed
// components. for_finalize() runs the type's own procedure, then the listed components, then the
// parent entry, and recurses through finalize_component(). for_default_init() copies an initial
// image into each element by way of copy_record(), which asks component_extent() how many bytes
// each listed component takes and leaves those bytes of the destination untouched.
int64_t component_extent(const component_entry &e, const char *element) {
    auto dv_at = [&](bool ext) -> int64_t {
        auto *d = reinterpret_cast<const dope_vector *>(element + e.offset);
        // A malformed descriptor is measured as one without dimensions.
        return kst::dv_size(sane(d) ? dims(d) : 0, ext);
    };
    switch (e.kind) {
    case 0:
    case 3: return dv_at(true);
    case 1: {
        auto *t = reinterpret_cast<const dope_vector *>(e.address);
        if (!(t->flags & DV_POINTER_WORD)) return 8;
        int64_t n, bytes;
        if (!sane(t) || !element_count(t, &n) || !byte_size(n, t->elem_len, &bytes)) return 8;
        return bytes;
    }
    case 2: {
        auto *t = reinterpret_cast<const dope_vector *>(e.address);
        return (t->flags & DV_POLYMORPHIC) ? dv_at(false) : 8;
    }
    case 4: {
        auto *r = reinterpret_cast<const uint64_t *>(e.address);
        const uint32_t f = static_cast<uint32_t>(r[0]);
        const bool poly = f & kDaPolymorphic, whole = f & kDaWhole, alloc = f & kDaAllocatable;
        if (poly) return dv_at(true);
        if (whole && alloc) return 8;
        if (alloc) return dv_at(false);
        int64_t bytes;
        // A component stored inline takes r[1] times r[2] bytes, for example 3 * 16 = 48.
        if (__builtin_mul_overflow(static_cast<int64_t>(r[1]), static_cast<int64_t>(r[2]), &bytes)) return 0;
        return bytes;
    }
    default: return 0;
    }
}

void copy_record(const char *src, char *dst, int64_t length, const component_entry *list, int64_t count) {
    if (length <= 0) return;
    if (count <= 0) {
        std::memcpy(dst, src, static_cast<size_t>(length));
        return;
    }
    // pos is the first byte not yet dealt with. The list must be in ascending offset order, as
    // each step copies the gap up to the next component. With length 40 and a component of 16
    // bytes at offset 8, bytes 0 to 7 and 24 to 39 are copied.
    int64_t pos = 0;
    for (int64_t i = 0; i < count; ++i) {
        // Of neighbouring entries with the same offset, the first decides the extent.
        if (i > 0 && list[i].offset == list[i - 1].offset) continue;
        const int64_t at = static_cast<int64_t>(list[i].offset) < length ? static_cast<int64_t>(list[i].offset) : length;
        if (at > pos) std::memcpy(dst + pos, src + pos, static_cast<size_t>(at - pos));
        // Descriptors inside the element are measured in the source, so the destination may still
        // be uninitialized.
        int64_t end = at + component_extent(list[i], src);
        // pos only moves forward, so overlapping components do not cause bytes to be copied after
        // all, and it stops at the record's end.
        if (end > pos) pos = end < length ? end : length;
    }
    if (pos < length) std::memcpy(dst + pos, src + pos, static_cast<size_t>(length - pos));
}

}  // namespace kst::mem

using namespace kst::mem;

namespace {

using FinalProc = void (*)(void *);

// A descriptor of the object's shape with the object's base, for handing to
// a final procedure: the shared template is never written.
struct ShapeCopy {
    TemplateCopy t;
    dope_vector *make(const dope_vector *shape, char *base, bool with_extension = false) {
        t.from(shape, with_extension);
        t.dv()->base = base;
        return t.dv();
    }
};

// The kind tells where the component's descriptor is: inside the element for kind 0, in the
// entry's address field for kinds 1 and 2. Other kinds are left alone.
void finalize_component(const component_entry &e, char *element) {
    char *at = element + e.offset;
    switch (e.kind) {
    case 0: {
        auto *d = reinterpret_cast<dope_vector *>(at);
        for_finalize(d, d->base);
        break;
    }
    case 1: for_finalize(reinterpret_cast<dope_vector *>(e.address), at); break;
    case 2: {
        auto *t = reinterpret_cast<dope_vector *>(e.address);
        // for_finalize() wants the address of the object's descriptor when the template is
        // polymorphic, and the data address otherwise, so only then is the word loaded.
        for_finalize(t, (t->flags & DV_POLYMORPHIC) ? static_cast<void *>(at) : *reinterpret_cast<void **>(at));
        break;
    }
    default: break;
    }
}

}  // namespace

extern "C" {

KST_API void for_finalize(dope_vector *tmpl, void *address) {
    if (!tmpl || !sane(tmpl)) return;
    dope_vector *desc = tmpl;
    char *base = static_cast<char *>(address);
    if (tmpl->flags & DV_POLYMORPHIC) {
        if (!address) return;
        // Shape, base and state now come from the object's own descriptor, while the procedures
        // still come from the template's extension.
        desc = static_cast<dope_vector *>(address);
        if (!sane(desc)) return;
        base = static_cast<char *>(desc->base);
    }
    const uint64_t eff = desc->flags;
    const dope_vector_extension *ext = kst::dv_extension(tmpl);
    // An undefined object, or a scalar without data, has nothing to finalize.
    if (!(eff & DV_DEFINED) || (desc->rank == 0 && !base)) return;
    int64_t n;
    if (!element_count(desc, &n)) return;

    // The type's own procedure runs before its components are finalized, as Fortran requires, so
    // it still finds them intact.
    if (ext->final_proc) {
        auto proc = reinterpret_cast<FinalProc>(ext->final_proc);
        if (desc->rank >= 1 && (tmpl->flags & DV_FINAL_ELEMENTAL)) {
            for (Walk w(desc, base); !w.done(); w.next()) proc(w.address());
        } else if (tmpl->flags & DV_FINAL_WHOLE) {
            ShapeCopy whole;
            // The extension is copied along only when the shape is the template itself. For a
            // polymorphic object the next line fills it in from the template, at the place the
            // copy's own rank determines.
            dope_vector *d = whole.make(desc, base, desc == tmpl);
            if (tmpl->flags & DV_POLYMORPHIC) *kst::dv_extension(d) = *ext;
            proc(d);
        } else {
            proc(base);
        }
    }
    int64_t count;
    // An empty array can still reach the whole-object call above; only the work per element stops
    // at n = 0.
    if (n > 0 && ext->final_components) {
        const component_entry *list = entries(ext->final_components, &count);
        for (Walk w(desc, base); !w.done(); w.next())
            for (int64_t i = 0; i < count; ++i) finalize_component(list[i], w.address());
    }
    if (n > 0 && ext->parent_final) {
        const component_entry *list = entries(ext->parent_final, &count);
        // Only the first entry of the parent list is used, and it comes last, after the object's
        // own components.
        if (count > 0)
            for (Walk w(desc, base); !w.done(); w.next()) finalize_component(list[0], w.address());
    }
}

KST_API void for_default_init(dope_vector *tmpl, void *address) {
    if (!tmpl || !sane(tmpl)) return;
    Ref r = decode(tmpl, address);
    if (!sane(r.desc)) return;
    int64_t count;
    const component_entry *params = entries(r.ext->type_params, &count);
    const char *image = nullptr;
    for (int64_t i = 0; i < count; ++i) {
        if (params[i].kind == 0) {
            // In the entry of kind 0 the offset field holds the address of the initial image, not
            // an offset.
            image = reinterpret_cast<const char *>(params[i].offset);
            break;
        }
    }
    if (!image || !r.base) return;
    int64_t n;
    if (!element_count(r.desc, &n) || n == 0) return;
    int64_t skip_count;
    // Parameterized components in force are passed as the list to skip, so the image does not
    // overwrite them.
    const component_entry *skip = entries(r.params, &skip_count);
    const int64_t len = static_cast<int64_t>(r.desc->elem_len);
    // The image holds one element and is repeated for each element of the array.
    for (Walk w(r.desc, r.base); !w.done(); w.next()) copy_record(image, w.address(), len, skip, skip_count);
}

KST_API void for__copy_record(const void *source, void *dest, int64_t length, const component_entry *list,
                              int64_t count) {
    copy_record(static_cast<const char *>(source), static_cast<char *>(dest), length, list, count);
}

}  // extern "C"
