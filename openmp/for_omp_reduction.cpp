// Array reductions: the identity a private copy starts from, and the
// combination of a private copy's partial results into the shared array.
// One table of element types drives both; each (type, operator) pair has a
// loop of its own, so nothing is dispatched per element.
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "openmp/for_omp_array.h"

namespace {

using kst::omp::refuse;

// The family decides which operators a type accepts and which branch of identity and combine is
// compiled for it.
enum class Family { unsigned_int, signed_int, real, complex };

// The parts lie next to each other, real part first, so load and store move a complex element as
// one block.
template <class T>
struct Complex {
    T re, im;
};

//        code               element type           family
#define KST_OMP_REDUCTION_TYPES(X)                                   \
    X(OMP_RED_UINT1, uint8_t, Family::unsigned_int)                  \
    X(OMP_RED_INT1, int8_t, Family::signed_int)                      \
    X(OMP_RED_UINT2, uint16_t, Family::unsigned_int)                 \
    X(OMP_RED_INT2, int16_t, Family::signed_int)                     \
    X(OMP_RED_UINT4, uint32_t, Family::unsigned_int)                 \
    X(OMP_RED_INT4, int32_t, Family::signed_int)                     \
    X(OMP_RED_UINT8, uint64_t, Family::unsigned_int)                 \
    X(OMP_RED_INT8, int64_t, Family::signed_int)                     \
    X(OMP_RED_REAL4, float, Family::real)                            \
    X(OMP_RED_REAL8, double, Family::real)                           \
    X(OMP_RED_REAL16, __float128, Family::real)                      \
    X(OMP_RED_COMPLEX4, Complex<float>, Family::complex)             \
    X(OMP_RED_COMPLEX8, Complex<double>, Family::complex)            \
    X(OMP_RED_COMPLEX16, Complex<__float128>, Family::complex)

// Operators each family accepts: integers every one, reals the arithmetic
// ones with MAX and MIN, complex values the arithmetic ones.
constexpr bool accepts(Family f, int op) {
    // The range tests rely on the numeric order of the OMP_RED_ codes; renumbering them changes
    // what each family accepts. The function is constexpr because combine_type uses it to choose
    // what to instantiate, while row_of calls it at run time.
    switch (f) {
    case Family::unsigned_int:
    case Family::signed_int: return op >= OMP_RED_ADD && op <= OMP_RED_NEQV;
    case Family::real: return op >= OMP_RED_ADD && op <= OMP_RED_MIN;
    case Family::complex: return op >= OMP_RED_ADD && op <= OMP_RED_SUB;
    }
    return false;
}

// ---- identities ------------------------------------------------------------------

template <class T, Family F>
T identity(int op) {
    if constexpr (F == Family::complex) {
        using Part = decltype(T::re);
        // The identity of a product is 1 + 0i; every other operator accepted here starts from 0 +
        // 0i.
        return T{op == OMP_RED_MUL ? Part(1) : Part(0), Part(0)};
    } else if constexpr (F == Family::real) {
        // MAX starts from -Infinity and MIN from +Infinity, so that every
        // value, the largest finite ones included, wins against them.
        if (op == OMP_RED_MUL) return T(1);
        // An infinity converts exactly from double to float and to __float128, so one constant
        // serves all three real types.
        if (op == OMP_RED_MAX) return -std::numeric_limits<double>::infinity();
        if (op == OMP_RED_MIN) return std::numeric_limits<double>::infinity();
        return T(0);
    } else {
        // AND and EQV can start from 1 because only the lowest bit counts for logical values. IAND
        // works on whole words and needs every bit set: with 1 as its start, 6 would combine to 0
        // instead of 6.
        switch (op) {
        case OMP_RED_MUL:
        case OMP_RED_AND:
        case OMP_RED_EQV: return T(1);
        // For unsigned types this is 0.
        case OMP_RED_MAX: return std::numeric_limits<T>::min();
        case OMP_RED_MIN: return std::numeric_limits<T>::max();
        case OMP_RED_IAND: return static_cast<T>(~T(0));
        default: return T(0);
        }
    }
}

template <class T>
void fill(void *base, int64_t count, const T value) {
    // One-byte types take their bit pattern through memcpy so that memset can fill the area; wider
    // ones are copied element by element, which puts no alignment demand on base.
    if constexpr (sizeof(T) == 1) {
        uint8_t byte;
        std::memcpy(&byte, &value, 1);
        std::memset(base, byte, static_cast<size_t>(count));
    } else {
        char *p = static_cast<char *>(base);
        for (int64_t i = 0; i < count; ++i) std::memcpy(p + i * int64_t{sizeof(T)}, &value, sizeof(T));
    }
}

// ---- combination -------------------------------------------------------------------

template <class T>
T wrap_add(T s, T p) {
    using U = std::make_unsigned_t<T>;
    // Signed overflow is undefined in C++, so the sum is formed in the unsigned type and wraps:
    // for int8_t, 127 + 1 gives -128.
    return static_cast<T>(static_cast<U>(s) + static_cast<U>(p));
}
template <class T>
T wrap_mul(T s, T p) {
    using U = std::make_unsigned_t<T>;
    using W = std::conditional_t<(sizeof(U) < sizeof(unsigned)), unsigned, U>;   // no promotion to int
    // Two 16-bit operands would be promoted to int, where 65535 * 65535 overflows. Widened to
    // unsigned, the product is 4294836225, and the cast back to U keeps its low 16 bits, 1.
    return static_cast<T>(static_cast<U>(static_cast<W>(static_cast<U>(s)) * static_cast<W>(static_cast<U>(p))));
}

// Logical values are read by their lowest bit; true is stored with every bit set.
template <class T>
T logical(bool v) { return v ? static_cast<T>(~T(0)) : T(0); }

// s is the shared value and p the private one. The order matters for MAX and MIN on reals when a
// NaN is involved.
template <class T, Family F, int Op>
inline T combine(T s, T p) {
    if constexpr (F == Family::complex) {
        if constexpr (Op == OMP_RED_MUL) {
            // Each product rounded, then one addition per part.
            const auto ac = s.re * p.re, bd = -s.im * p.im, bc = s.im * p.re, ad = s.re * p.im;
            return T{ac + bd, bc + ad};
        } else {
            // The - reduction adds the partial results, as + does.
            return T{s.re + p.re, s.im + p.im};
        }
    } else if constexpr (F == Family::real) {
        if constexpr (Op == OMP_RED_MUL) return s * p;
        else if constexpr (Op == OMP_RED_MAX) {
            // The two forms treat NaN differently. The comparison is false when either operand is
            // NaN, so the __float128 form keeps s, while the float and double form returns p.
            if constexpr (std::is_same_v<T, __float128>) return s <= p ? p : s;
            else return s > p ? s : p;
        } else if constexpr (Op == OMP_RED_MIN) {
            if constexpr (std::is_same_v<T, __float128>) return s >= p ? p : s;
            else return s < p ? s : p;
        } else return s + p;
    } else {
        switch (Op) {
        case OMP_RED_ADD:
        case OMP_RED_SUB: return wrap_add(s, p);
        case OMP_RED_MUL: return wrap_mul(s, p);
        case OMP_RED_MAX: return s > p ? s : p;
        case OMP_RED_MIN: return s < p ? s : p;
        case OMP_RED_AND:
        // A bitwise AND also gives the right lowest bit for logical values; the other bits are not
        // normalized, unlike the results of EQV and NEQV.
        case OMP_RED_IAND: return static_cast<T>(s & p);
        case OMP_RED_OR:
        case OMP_RED_IOR: return static_cast<T>(s | p);
        // Only the lowest bits are compared: 3 and 1 are both true, so EQV stores all bits set.
        case OMP_RED_EQV: return logical<T>((s & 1) == (p & 1));
        case OMP_RED_NEQV: return logical<T>((s & 1) != (p & 1));
        // Both exclusive-or codes, OMP_RED_IEOR and OMP_RED_IEOR2, end up here.
        default: return static_cast<T>(s ^ p);
        }
    }
}

// Going through memcpy allows addresses that are not aligned for T, which byte strides can
// produce.
template <class T>
T load(const char *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void store(char *p, const T &v) { std::memcpy(p, &v, sizeof v); }

// The __restrict qualifiers promise that the areas do not overlap, and the typed pointers need
// proper alignment. combine_all checks both before it calls this.
template <class T, Family F, int Op>
__attribute__((noinline)) void combine_dense(T *__restrict s, const T *__restrict p, int64_t n) {
    for (int64_t i = 0; i < n; ++i) s[i] = combine<T, F, Op>(s[i], p[i]);
}

// Element i of the shared array, in column-major order, is combined with the private element at
// byte offset i * step. A lane_stride of 1 reads the private area densely.
template <class T, Family F, int Op>
void combine_all(const dope_vector *shared, const char *priv, int64_t n, int64_t lane_stride) {
    char *sh = static_cast<char *>(shared->base);
    const int64_t e = sizeof(T), step = lane_stride * e;
    if (kst::omp::contiguous(shared, e)) {
        // The vector loop only where the two areas do not overlap.
        const auto s0 = reinterpret_cast<uintptr_t>(sh), p0 = reinterpret_cast<uintptr_t>(priv);
        const auto bytes = static_cast<uintptr_t>(kst::omp::byte_size(n, static_cast<uint64_t>(e)));
        // The unsigned differences wrap, so one of them is huge and the other is the real
        // distance. With bytes = 64, addresses 1000 and 1064 pass because the distance is 64; 1000
        // and 1032 fail with 32, and equal addresses fail with 0.
        const bool apart = s0 - p0 >= bytes && p0 - s0 >= bytes;
        const bool aligned = s0 % alignof(T) == 0 && p0 % alignof(T) == 0;
        if (lane_stride == 1 && apart && aligned) {
            combine_dense<T, F, Op>(reinterpret_cast<T *>(sh), reinterpret_cast<const T *>(priv), n);
            return;
        }
        // Contiguous shared storage that fails one of the conditions is combined one element at a
        // time, in order, through load and store.
        for (int64_t i = 0; i < n; ++i) {
            store(sh + i * e, combine<T, F, Op>(load<T>(sh + i * e), load<T>(priv + i * step)));
        }
        return;
    }
    // The shared array has gaps or reordered strides, so the walk supplies its addresses while q
    // advances by the fixed private step.
    const char *q = priv;
    kst::omp::walk(shared, [&](char *element) {
        store(element, combine<T, F, Op>(load<T>(element), load<T>(q)));
        q += step;
    });
}

template <class T, Family F>
void combine_type(const dope_vector *shared, const char *priv, int op, int64_t n, int64_t lane_stride) {
// For an operator the family does not accept, if constexpr discards the combine_all call, so
// nothing like MAX on a complex type is ever instantiated; the case then breaks out to refuse().
#define KST_OMP_OP(code)                                                 \
    case code:                                                           \
        if constexpr (accepts(F, code)) return combine_all<T, F, code>(shared, priv, n, lane_stride); \
        break;
    switch (op) {
        KST_OMP_OP(OMP_RED_ADD)
        KST_OMP_OP(OMP_RED_MUL)
        KST_OMP_OP(OMP_RED_SUB)
        KST_OMP_OP(OMP_RED_MAX)
        KST_OMP_OP(OMP_RED_MIN)
        KST_OMP_OP(OMP_RED_AND)
        KST_OMP_OP(OMP_RED_OR)
        KST_OMP_OP(OMP_RED_IAND)
        KST_OMP_OP(OMP_RED_IOR)
        KST_OMP_OP(OMP_RED_IEOR)
        KST_OMP_OP(OMP_RED_IEOR2)
        KST_OMP_OP(OMP_RED_EQV)
        KST_OMP_OP(OMP_RED_NEQV)
    default: break;
    }
#undef KST_OMP_OP
    refuse();
}

// One row ties a type code to its element size and to the two functions instantiated for that
// type. The pointers hide the element type, so callers only pass untyped addresses and counts.
struct TypeRow {
    int code;
    Family family;
    int64_t bytes;
    void (*init)(void *base, int64_t count, int op);
    void (*final)(const dope_vector *shared, const char *priv, int op, int64_t n, int64_t lane_stride);
};

// The identity is computed once for the whole area and then replicated.
template <class T, Family F>
void init_type(void *base, int64_t count, int op) { fill<T>(base, count, identity<T, F>(op)); }

// A type added to KST_OMP_REDUCTION_TYPES gets its row, its init function and its combination
// loops from that single line.
constexpr TypeRow kTypes[] = {
#define KST_OMP_ROW(code, type, family) {code, family, sizeof(type), &init_type<type, family>, &combine_type<type, family>},
    KST_OMP_REDUCTION_TYPES(KST_OMP_ROW)
#undef KST_OMP_ROW
};

// The row of a type code, after the operator is checked against it.
const TypeRow &row_of(int32_t type, int32_t op) {
    for (const TypeRow &r : kTypes) {
        if (r.code == type) {
            if (!accepts(r.family, op)) refuse();
            return r;
        }
    }
    refuse();
}

// Looks up a type without checking an operator, for the entry that first needs only the element
// size; final_strided checks the pair later.
const TypeRow &row_of_type(int32_t type) {
    for (const TypeRow &r : kTypes) {
        if (r.code == type) return r;
    }
    refuse();
}

void final_strided(const dope_vector *shared, const dope_vector *priv, int32_t op, int32_t type,
                   int64_t lane_stride) {
    // The codes and the lane stride are checked before the early return, so a bad one ends the
    // process even when the array is empty or has no storage.
    const TypeRow &r = row_of(type, op);
    if (lane_stride < 1) refuse();
    const int64_t n = kst::omp::element_count(shared);
    // combine_all counts on n being nonzero: with 0 bytes its overlap test would always pass.
    if (n == 0 || shared->base == nullptr || priv->base == nullptr) return;
    r.final(shared, static_cast<const char *>(priv->base), op, n, lane_stride);
}

}  // namespace

extern "C" {

KST_API void _f90_reduction_init_array(void *base, int64_t count, int32_t op, int32_t type) {
    const TypeRow &r = row_of(type, op);
    // A count of zero or less, or a null base, leaves memory alone, but only after the codes have
    // been accepted.
    if (count <= 0 || base == nullptr) return;
    r.init(base, count, op);
}

KST_API void _f90_reduction_init(dope_vector *private_copy, int32_t op, int32_t type) {
    row_of(type, op);
    // The fill covers element_count consecutive elements from base and ignores the strides, so the
    // private copy must be contiguous.
    _f90_reduction_init_array(private_copy->base, kst::omp::element_count(private_copy), op, type);
}

KST_API void _f90_reduction_final(dope_vector *shared, const dope_vector *private_copy, int32_t op, int32_t type) {
    final_strided(shared, private_copy, op, type, 1);
}

KST_API void _f90_simd_reduction_final(dope_vector *shared, const dope_vector *private_copy, int32_t op,
                                       int32_t type, int32_t lanes, int32_t interleaved) {
    // With interleaved lanes, neighbouring elements of one lane lie lanes elements apart: for 4
    // lanes of 8-byte reals the step is 32 bytes. Otherwise a lane is dense and the step is one
    // element.
    final_strided(shared, private_copy, op, type, interleaved != 0 ? lanes : 1);
}

KST_API void _f90_simd_reduction_final_array(void *shared_base, void *private_base, uint64_t count, int32_t lanes,
                                             int32_t interleaved, int32_t op, int32_t type) {
    const int64_t e = row_of_type(type).bytes;
    if (count > static_cast<uint64_t>(INT64_MAX)) refuse();
    const int64_t n = static_cast<int64_t>(count);
    // The descriptors live on the stack in zeroed byte buffers sized for rank 1 and rank 2, so the
    // fields not set below stay 0. They are valid only during this call.
    alignas(dope_vector) unsigned char shared_bytes[kst::dv_size(1, false)] = {};
    alignas(dope_vector) unsigned char priv_bytes[kst::dv_size(2, false)] = {};
    auto *shared = reinterpret_cast<dope_vector *>(shared_bytes);
    auto *priv = reinterpret_cast<dope_vector *>(priv_bytes);
    shared->base = shared_base;
    shared->elem_len = static_cast<uint64_t>(e);
    shared->rank = 1;
    shared->dim[0] = dv_dim{n, e, 1};
    priv->base = private_base;
    priv->elem_len = static_cast<uint64_t>(e);
    priv->rank = 2;
    int64_t stride = 0;
    // The outer stride of the private area spans one group of lanes when interleaved, or one whole
    // lane otherwise. For 10 elements of 8 bytes and 4 lanes that is 32 or 80.
    if (__builtin_mul_overflow(e, interleaved != 0 ? int64_t{lanes} : n, &stride)) refuse();
    if (interleaved != 0) {
        priv->dim[0] = dv_dim{lanes, e, 1};
        priv->dim[1] = dv_dim{n, stride, 1};
    } else {
        priv->dim[0] = dv_dim{n, e, 1};
        priv->dim[1] = dv_dim{lanes, stride, 1};
    }
    // The combination takes its count and strides from the shared descriptor and only the base
    // from the private one; the step between private elements follows from lanes and interleaved.
    _f90_simd_reduction_final(shared, priv, op, type, lanes, interleaved);
}

}  // extern "C"
