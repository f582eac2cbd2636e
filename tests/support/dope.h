// Array descriptors as compiled code builds them: a whole array in
// column-major order, or a section of one (any step, negative and zero-size
// dimensions included).
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "for_desc.h"

namespace kst::test {

// One subscript triplet first:last:step in the parent's subscripts.
struct Triplet {
    int64_t first, last, step = 1;
};

template <int Rank, int Corank = 0>
class DopeVector {
    static_assert(Rank >= 0 && Corank >= 0 && Rank + Corank <= 31);

public:
    using Subscripts = std::array<int64_t, Rank>;

    DopeVector() {
        std::memset(bytes_, 0, sizeof bytes_);
        get()->rank = Rank;
        get()->corank = Corank;
    }
    DopeVector(const void *base, uint64_t elem_len, uint64_t flags = DV_DEFINED) : DopeVector() {
        get()->base = const_cast<void *>(base);
        get()->elem_len = elem_len;
        get()->flags = flags;
    }

    // Whole array of the given extents at data, column-major, contiguous.
    static DopeVector whole(const void *data, uint64_t elem_len, const Subscripts &extents,
                            const Subscripts &lower = ones()) {
        DopeVector d(data, elem_len, DV_DEFINED | DV_CONTIGUOUS);
        int64_t stride = static_cast<int64_t>(elem_len);
        for (int i = 0; i < Rank; ++i) {
            d.dim(i, extents[i], stride, lower[i]);
            stride *= extents[i] > 0 ? extents[i] : 0;
        }
        return d;
    }
    template <class T, size_t N>
    static DopeVector of(T (&array)[N]) {
        static_assert(Rank == 1);
        return whole(array, sizeof(T), {static_cast<int64_t>(N)});
    }

    // The section parent(t[0], t[1], ...): lower bounds 1, base at the first
    // element named (also when the section is empty).
    DopeVector section(const std::array<Triplet, Rank> &t) const {
        DopeVector s(get()->base, get()->elem_len, get()->flags & ~DV_CONTIGUOUS);
        Subscripts first{};
        for (int i = 0; i < Rank; ++i) {
            first[i] = t[i].first;
            int64_t n = (t[i].last - t[i].first + t[i].step) / t[i].step;
            s.dim(i, n > 0 ? n : 0, t[i].step * get()->dim[i].stride, 1);
        }
        s.get()->base = element(first);
        if (s.contiguous()) s.get()->flags |= DV_CONTIGUOUS;
        return s;
    }

    DopeVector &dim(int i, int64_t extent, int64_t stride, int64_t lower = 1) {
        get()->dim[i] = dv_dim{extent, stride, lower};
        return *this;
    }
    DopeVector &flags(uint64_t f) { get()->flags = f; return *this; }
    DopeVector &base(const void *p) { get()->base = const_cast<void *>(p); return *this; }
    DopeVector &elem_len(uint64_t n) { get()->elem_len = n; return *this; }
    DopeVector &reserved(int64_t v) { get()->reserved = v; return *this; }
    // A vector-subscripted dimension of |extent| elements.
    DopeVector &vector_dim(int i, const vector_subscript_record &rec, int64_t count, int64_t stride) {
        get()->dim[i] = dv_dim{-count, stride, reinterpret_cast<int64_t>(&rec)};
        return *this;
    }

    // The extension of a derived-type template, word by word.
    DopeVector &type(const dyn_type_info *t) { extension()->type_info = t; return *this; }
    DopeVector &shape_word(uint64_t w) { extension()->shape_word = w; return *this; }
    DopeVector &alloc_components(const component_list *l) { extension()->alloc_components = l; return *this; }
    DopeVector &final_proc(void (*f)(void *)) { extension()->final_proc = reinterpret_cast<void *>(f); return *this; }
    DopeVector &parent_final(const component_list *l) { extension()->parent_final = l; return *this; }
    DopeVector &final_components(const component_list *l) { extension()->final_components = l; return *this; }
    DopeVector &type_params(const component_list *l) { extension()->type_params = l; return *this; }
    DopeVector &param_components(component_list *l) { extension()->param_components = l; return *this; }

    // Bytes of the descriptor with its extension, as it lies inside an
    // element of a parent type; store() puts it there.
    static constexpr size_t bytes() { return sizeof bytes_; }
    void store(void *at) const { std::memcpy(at, bytes_, sizeof bytes_); }

    dope_vector *get() { return reinterpret_cast<dope_vector *>(bytes_); }
    const dope_vector *get() const { return reinterpret_cast<const dope_vector *>(bytes_); }
    operator dope_vector *() { return get(); }
    dope_vector_extension *extension() { return kst::dv_extension(get()); }

    // Address of the element with these subscripts.
    void *element(const Subscripts &subs) const {
        char *p = static_cast<char *>(get()->base);
        for (int i = 0; i < Rank; ++i) p += (subs[i] - get()->dim[i].lower) * get()->dim[i].stride;
        return p;
    }
    int64_t count() const {
        int64_t n = 1;
        for (int i = 0; i < Rank; ++i) n *= get()->dim[i].extent > 0 ? get()->dim[i].extent : 0;
        return n;
    }
    bool contiguous() const {
        int64_t want = static_cast<int64_t>(get()->elem_len);
        for (int i = 0; i < Rank; ++i) {
            if (get()->dim[i].stride != want) return false;
            want *= get()->dim[i].extent;
        }
        return true;
    }

private:
    static Subscripts ones() {
        Subscripts s{};
        s.fill(1);
        return s;
    }

    // Room for the triples and an extension.
    alignas(8) unsigned char bytes_[48 + 24 * (Rank + Corank) + 80];
};

// A component list as compiled code lays it out: a count, then 24-byte
// entries {kind, offset, address}.
class Components {
public:
    Components(std::initializer_list<component_entry> entries) : words_(1 + 3 * entries.size()) {
        auto *l = reinterpret_cast<component_list *>(words_.data());
        l->count = static_cast<int32_t>(entries.size());
        int i = 0;
        for (const component_entry &e : entries) l->entry[i++] = e;
    }
    component_list *get() { return reinterpret_cast<component_list *>(words_.data()); }
    operator const component_list *() { return get(); }

    static component_entry entry(uint32_t kind, uint64_t offset, const void *address = nullptr) {
        return component_entry{kind, 0, offset, reinterpret_cast<uint64_t>(address)};
    }
    static component_entry value(uint32_t kind, uint64_t offset, uint64_t value) {
        return component_entry{kind, 0, offset, value};
    }

private:
    std::vector<uint64_t> words_;
};

// The record of a vector subscript: the index vector and the base array's
// index at the descriptor's base address.
struct VectorSubscript {
    vector_subscript_index index;
    vector_subscript_record record;
    VectorSubscript(const int32_t *indices, int32_t lower, int64_t stride = sizeof(int32_t))
        : index{indices, stride}, record{0, lower, 0, &index} {}
};

}  // namespace kst::test
