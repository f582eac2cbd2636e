// Shared pieces of the memory folder: the decoded object reference, checked
// element counts, the element walk, the allocation flag word and the walks
// one file of the folder offers another.
#pragma once
#include <cstdint>
#include <cstring>

#include "for_desc.h"
#include "for_msg.h"

namespace kst::mem {

// ---- allocation flag word ------------------------------------------------------
inline constexpr uint32_t kStat = 0x1;
inline constexpr uint32_t kCannotDeallocate = 0x4;
inline constexpr uint32_t kPageAligned = 0x8;
inline constexpr uint32_t kSizeOverflow = 0x10;
inline constexpr uint32_t kSharable = 0x20;
inline constexpr uint32_t kFastmem = 0x80;
inline constexpr uint32_t kPreferKmpAligned = 0x100;
inline constexpr int kAlignShift = 16;
inline constexpr uint32_t kAlignMask = 0x1F;
inline constexpr int kOmpCodeShift = 21;
inline constexpr uint32_t kOmpCodeMask = 0xF;
inline constexpr uint32_t kOmpAllocator = 0x2000000;
inline constexpr uint32_t kOmpCodeFastmem = 1;
inline constexpr uint32_t kOmpCodeHandle = 15;

inline constexpr int64_t kMaxDims = 31;   // rank + corank

// Flags of a defined-assignment record (word 0).
inline constexpr uint32_t kDaElemental = 0x1, kDaLeftDesc = 0x2, kDaRightDesc = 0x4, kDaWhole = 0x8,
                          kDaAllocatable = 0x10, kDaPolymorphic = 0x20, kDaLeftWord = 0x40, kDaFresh = 0x100;

// ---- descriptor sanity ---------------------------------------------------------
// A descriptor compiled code could have built: rank and corank in range and
// an element length that fits a signed byte count.
inline bool sane(const dope_vector *dv) {
    return dv->rank >= 0 && dv->corank >= 0 && dv->rank + dv->corank <= kMaxDims &&
           dv->elem_len <= static_cast<uint64_t>(INT64_MAX);
}
inline int64_t dims(const dope_vector *dv) { return dv->rank + dv->corank; }
inline int64_t abs_extent(int64_t e) { return e < 0 ? (e == INT64_MIN ? INT64_MAX : -e) : e; }

// Product of |extents| over the rank, into n; false when it overflows 64 bits.
// Inline: every element walk and component copy asks.
inline bool element_count(const dope_vector *dv, int64_t *n) {
    int64_t r = 1;
    for (int64_t i = 0; i < dv->rank; ++i) {
        if (__builtin_mul_overflow(r, abs_extent(dv->dim[i].extent), &r)) return false;
    }
    *n = r;
    return true;
}
// Bytes of n elements of len; false on overflow.
inline bool byte_size(int64_t n, uint64_t len, int64_t *bytes) {
    int64_t r;
    if (n < 0 || len > static_cast<uint64_t>(INT64_MAX) ||
        __builtin_mul_overflow(n, static_cast<int64_t>(len), &r))
        return false;
    *bytes = r;
    return true;
}
// Contiguous in column-major order by its strides (64-bit, no vector subscripts).
inline bool strides_contiguous(const dope_vector *dv) {
    int64_t want = static_cast<int64_t>(dv->elem_len);
    for (int64_t i = 0; i < dv->rank; ++i) {
        if (dv->dim[i].extent < 0 || dv->dim[i].stride != want) return false;
        if (__builtin_mul_overflow(want, dv->dim[i].extent, &want)) return false;
    }
    return true;
}
// The bytes of a descriptor contiguous by its strides, in one pass over the
// dimensions; false when it is not contiguous or the size overflows.
inline bool contiguous_bytes(const dope_vector *dv, int64_t *bytes) {
    if (dv->elem_len > static_cast<uint64_t>(INT64_MAX)) return false;
    int64_t want = static_cast<int64_t>(dv->elem_len);
    for (int64_t i = 0; i < dv->rank; ++i) {
        if (dv->dim[i].extent < 0 || dv->dim[i].stride != want) return false;
        if (__builtin_mul_overflow(want, dv->dim[i].extent, &want)) return false;
    }
    *bytes = want;
    return true;
}
bool has_vector_subscripts(const dope_vector *dv);

// memcpy of n bytes without a library call for the few bytes a small
// component holds: two overlapping moves of 8, 16 or 32 bytes.
inline void copy_bytes(void *dst, const void *src, size_t n) {
    auto *d = static_cast<unsigned char *>(dst);
    auto *s = static_cast<const unsigned char *>(src);
    auto pair = [&](auto chunk) {
        decltype(chunk) head, tail;
        std::memcpy(&head, s, sizeof head);
        std::memcpy(&tail, s + n - sizeof tail, sizeof tail);
        std::memcpy(d, &head, sizeof head);
        std::memcpy(d + n - sizeof tail, &tail, sizeof tail);
    };
    struct Bytes16 {
        unsigned char b[16];
    };
    struct Bytes32 {
        unsigned char b[32];
    };
    if (n >= 8 && n <= 16) pair(uint64_t{});
    else if (n > 16 && n <= 32) pair(Bytes16{});
    else if (n > 32 && n <= 64) pair(Bytes32{});
    else std::memcpy(d, s, n);
}

// ---- object references -----------------------------------------------------------
struct Ref {
    dope_vector *tmpl = nullptr;           // the template
    dope_vector *desc = nullptr;           // describes the shape: template or own descriptor
    dope_vector_extension *ext = nullptr;  // the template's
    char *base = nullptr;                  // data
    uint64_t flags = 0;                    // template's
    uint64_t eff = 0;                      // effective
    void **word = nullptr;                 // receives new storage
    const component_list *params = nullptr;  // parameterized components in force
    bool allocated = false;
    bool through_word() const { return (flags & DV_POINTER_WORD) && !(flags & DV_POLYMORPHIC); }
};
// Decodes (template, address); never writes.
Ref decode(dope_vector *tmpl, void *address);

inline const component_entry *entries(const component_list *l, int64_t *count) {
    if (!l || l->count <= 0) {
        *count = 0;
        return nullptr;
    }
    *count = l->count;
    return l->entry;
}

// ---- element walk ------------------------------------------------------------------
// Column-major visit of every element of a descriptor, vector subscripts
// included.  Counters are 64-bit.
class Walk {
public:
    explicit Walk(const dope_vector *dv) : Walk(dv, static_cast<char *>(dv->base)) {}
    // The same shape at another base (the object's, when dv is a template).
    Walk(const dope_vector *dv, char *base);
    bool done() const { return done_; }
    char *address() const;
    void next();

private:
    const dope_vector *dv_;
    char *base_;
    int64_t rank_;
    bool done_ = false;
    int64_t counter_[kMaxDims];   // 1-based counter, or the current index of a vector dimension
    int64_t position_[kMaxDims];  // 1-based position in a vector dimension's index vector
};

// ---- reports ---------------------------------------------------------------------------
// With STAT= the number comes back; else it is reported (and a severe one ends
// the program; if a handler lets it go on, the number still comes back).
int fail(int number, uint32_t flags);
int fail_internal(uint32_t flags, const char *file, int line);

// ---- walks of one file used by another --------------------------------------------------
int deallocate_all(dope_vector *tmpl, void *address, bool top, bool free_automatic, bool assignment,
                   uint32_t flags);
int alloc_pdtlen(dope_vector *tmpl, void *address, bool top, uint32_t flags);
// Byte extent of a listed component in an element (for__copy_record's table).
int64_t component_extent(const component_entry &e, const char *element);
void copy_record(const char *src, char *dst, int64_t length, const component_entry *list, int64_t count);
int allocate(int64_t size, void **word, uint32_t flags, void *handle);
int deallocate(void *p, uint32_t flags, void *handle);

// Bytes of a descriptor with its extension, and a local copy of a template
// that may be written (compiled-code templates are read-only to us).
inline constexpr int64_t kMaxTemplateBytes = kst::dv_size(kMaxDims, true);
struct TemplateCopy {
    alignas(8) unsigned char bytes[kMaxTemplateBytes];
    dope_vector *dv() { return reinterpret_cast<dope_vector *>(bytes); }
    // with_extension: t is a template (its extension follows the triples).
    void from(const dope_vector *t, bool with_extension = true) {
        std::memcpy(bytes, t, static_cast<size_t>(kst::dv_size(sane(t) ? dims(t) : 0, with_extension)));
        if (!sane(t)) dv()->rank = 0;
    }
};

// The component of an element as an object reference.  A compiled-code
// template that must carry bit 10 is copied first.
struct Component {
    dope_vector *tmpl = nullptr;
    void *address = nullptr;
    TemplateCopy copy;
    bool form(const component_entry &e, char *element, bool pdt_list) {
        char *at = element + e.offset;
        bool in_data = false;
        switch (e.kind) {
        case 0:
        case 3:
            tmpl = reinterpret_cast<dope_vector *>(at);
            address = *reinterpret_cast<void **>(at);
            in_data = true;
            break;
        case 1:
        case 2:
            tmpl = reinterpret_cast<dope_vector *>(e.address);
            address = at;
            break;
        case 4: {
            auto *r = reinterpret_cast<const uint64_t *>(e.address);
            if (static_cast<uint32_t>(r[0]) & kDaPolymorphic) {
                tmpl = reinterpret_cast<dope_vector *>(at);
                address = *reinterpret_cast<void **>(at);
                in_data = true;
            } else {
                tmpl = reinterpret_cast<dope_vector *>(r[6]);
                address = at;
            }
            break;
        }
        default: return false;
        }
        if (!tmpl || !sane(tmpl)) return false;
        if (pdt_list) {
            if (!in_data) {
                copy.from(tmpl);
                tmpl = copy.dv();
            }
            tmpl->flags |= DV_PDT_LIST;
        }
        return true;
    }
};


}  // namespace kst::mem
