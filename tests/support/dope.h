// Array descriptors as compiled code builds them: a whole array in
// column-major order, or a section of one (any step, negative and zero-size
// dimensions included).
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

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

}  // namespace kst::test
