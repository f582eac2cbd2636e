// The bit intrinsics, one entry per intrinsic and kind.  Arguments passed by
// address may lie at any byte address.  Out-of-range positions, lengths and
// shift counts give the documented result; no shift here is ever as wide as
// its operand.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "intrinsics/bit_kinds.h"

using kst::bits::bit_size;
using kst::bits::load;
using kst::bits::mask;
using kst::bits::unsigned_of;

namespace {

// Implements each bit intrinsic once as a template over the integer kind, and macros at the end
// stamp out the exported entries. The templates first settle out-of-range arguments, then work on
// the unsigned form from unsigned_of, so right shifts bring in zeros, and cast back to the kind,
// which drops surplus high bits of the narrow ones. By-address entries fetch their operands with
// load before calling the template; the counting entries take theirs by value.
template <class T>
T ibits(T i, T pos, T len) {
    constexpr int B = bit_size<T>;
    // An empty field is 0 wherever it starts, up to just past the top bit.
    if (len == 0 && pos >= 0 && pos <= B) return 0;
    // A field that does not fit returns i unchanged. pos and len are bounded before they are
    // added, so the sum cannot overflow.
    if (pos < 0 || len < 0 || pos >= B || len > B || int64_t(pos) + int64_t(len) > B) return i;
    // For 0xABCD with pos 4 and len 8, the shift gives 0xABC and the mask leaves 0xBC.
    return static_cast<T>((unsigned_of(i) >> pos) & mask<T>(int(len)));
}

// A position outside the kind gives 0, not i. The single bit is built in the unsigned width, so
// the sign bit can be set too.
template <class T>
T ibset(T i, T pos) {
    constexpr int B = bit_size<T>;
    if (pos < 0 || pos >= B) return 0;
    return static_cast<T>(unsigned_of(i) | (mask<T>(1) << pos));
}

template <class T>
T ibclr(T i, T pos) {
    constexpr int B = bit_size<T>;
    if (pos < 0 || pos >= B) return 0;
    return static_cast<T>(unsigned_of(i) & ~(mask<T>(1) << pos));
}

template <class T>
T btest(T i, T pos) {
    constexpr int B = bit_size<T>;
    if (pos < 0 || pos >= B) return 0;
    // True is -1, all bits set, in the operand's own kind.
    return ((unsigned_of(i) >> pos) & 1u) ? T(-1) : T(0);
}

template <class T>
T ishft(T i, T shift) {
    constexpr int B = bit_size<T>;
    if (shift == 0) return i;
    // Besides giving 0 for a full shift-out, this bounds shift so that -shift below cannot
    // overflow.
    if (shift <= -B || shift >= B) return 0;
    auto u = unsigned_of(i);
    // Positive shifts go left. The right shift is logical: the 16-bit 0x8000 shifted by -1 gives
    // 0x4000.
    return static_cast<T>(shift > 0 ? static_cast<decltype(u)>(u << shift) : static_cast<decltype(u)>(u >> -shift));
}

// Rotates the low size bits and keeps the bits above them. A size outside 1 to the kind's width
// returns i unchanged.
template <class T>
T ishftc(T i, T shift, T size) {
    constexpr int B = bit_size<T>;
    if (shift == 0 || size < 1 || size > B || shift == size) return i;
    const int64_t magnitude = shift < 0 ? -int64_t(shift) : int64_t(shift);
    const int r = int(magnitude % size);
    // From here r lies in 1 .. size - 1. With r = 0 the shift by size - r could be as wide as the
    // operand.
    if (r == 0) return i;
    const auto u = unsigned_of(i);
    const auto m = mask<T>(int(size));
    const auto k = u & m;
    // With i = 0xB9, size 4 and shift 1, the low field 1001 becomes 0010 | 0001 = 0011 and the
    // result is 0xB3; shift -1 gives 1100 and 0xBC.
    decltype(+u) v = shift > 0 ? ((u & mask<T>(int(size) - r)) << r) | (k >> (int(size) - r))
                               : ((u & mask<T>(r)) << (int(size) - r)) | (k >> r);
    return static_cast<T>((v & m) | (u & ~m));
}

// Negative positions lie outside MVBITS's domain: TO stays as it is.
template <class T>
void mvbits(const T *from, const T *frompos, const T *len, T *to, const T *topos) {
    constexpr int B = bit_size<T>;
    // Everything is read before anything is written, so TO may be the same variable as FROM.
    const T f = load(from), fp = load(frompos), n = load(len), tp = load(topos);
    if (n < 1 || fp < 0 || tp < 0 || int64_t(fp) + n > B || int64_t(tp) + n > B) return;
    const auto t = unsigned_of(load(to));
    // Ones exactly over the target field: tp = 4 and n = 3 give 0x7F ^ 0x0F = 0x70.
    const auto field = (mask<T>(int(tp) + int(n)) ^ mask<T>(int(tp)));
    // Clears the field in TO and drops the source bits into it. With that field, TO = 0xFF and
    // source bits 101, it is 0x8F | 0x50 = 0xDF.
    const auto v = (t & ~field) | (((unsigned_of(f) >> fp) & mask<T>(int(n))) << tp);
    const T out = static_cast<T>(v);
    std::memcpy(to, &out, sizeof out);
}

template <class T>
int trailz(T i) {
    // Zero is handled apart because the builtin is undefined for it; leadz and ilen do the same.
    return i == 0 ? bit_size<T> : __builtin_ctzll(static_cast<unsigned long long>(unsigned_of(i)));
}

template <class T>
int leadz(T i) {
    // The count is taken in 64 bits, so the extra width comes off: a 16-bit 1 gives 63 - 48 = 15.
    return i == 0 ? bit_size<T> : __builtin_clzll(static_cast<unsigned long long>(unsigned_of(i))) - (64 - bit_size<T>);
}

template <class T>
int ilen(T i) {
    // The bits needed apart from the sign: a negative value is complemented first, so -5 becomes 4
    // and gives 3, while 0 and -1 give 0.
    const auto j = unsigned_of(i < 0 ? T(~i) : i);
    return j == 0 ? 0 : 64 - __builtin_clzll(static_cast<unsigned long long>(j));
}

template <class T>
int popcnt(T i) {
    // unsigned_of widens with zeros, so an 8-bit -1 counts 8 ones, not 64.
    return __builtin_popcountll(static_cast<unsigned long long>(unsigned_of(i)));
}

template <class T>
int poppar(T i) {
    return popcnt(i) & 1;
}

}  // namespace

// The entries by kind: (kind letter of the by-address names, of ISHFTC and
// MVBITS, of the by-value names, the type, the by-value result type).
#define KST_BIT_ADDRESS_KINDS(X) X(i, int16_t) X(j, int32_t) X(k, int64_t)
#define KST_BIT_ADDRESS_ENTRIES(letter, T)                                                                    \
    extern "C" KST_API T for_##letter##ibits(const T *i, const T *pos, const T *len) {                        \
        return ibits<T>(load(i), load(pos), load(len));                                                       \
    }                                                                                                         \
    extern "C" KST_API T for_##letter##ibset(const T *i, const T *pos) { return ibset<T>(load(i), load(pos)); } \
    extern "C" KST_API T for_##letter##ibclr(const T *i, const T *pos) { return ibclr<T>(load(i), load(pos)); } \
    extern "C" KST_API T for_##letter##ishft(const T *i, const T *shift) { return ishft<T>(load(i), load(shift)); }
KST_BIT_ADDRESS_KINDS(KST_BIT_ADDRESS_ENTRIES)
#undef KST_BIT_ADDRESS_ENTRIES

#define KST_BTEST_KINDS(X) X(bitest, int16_t) X(bjtest, int32_t) X(bktest, int64_t)
#define KST_BTEST_ENTRY(name, T) \
    extern "C" KST_API T for_##name(const T *i, const T *pos) { return btest<T>(load(i), load(pos)); }
KST_BTEST_KINDS(KST_BTEST_ENTRY)
#undef KST_BTEST_ENTRY

#define KST_ALL_KINDS(X) X(i1, b, int8_t, int32_t) X(ii, i, int16_t, int32_t) X(ji, j, int32_t, int32_t) \
    X(ki, k, int64_t, int64_t)
#define KST_ALL_KIND_ENTRIES(v, m, T, R)                                                                    \
    extern "C" KST_API void for_##m##mvbits(const T *from, const T *frompos, const T *len, T *to,           \
                                             const T *topos) {                                              \
        mvbits<T>(from, frompos, len, to, topos);                                                           \
    }                                                                                                       \
    extern "C" KST_API R for_##v##trailz(T i) { return trailz<T>(i); }                                      \
    extern "C" KST_API R for_##v##leadz(T i) { return leadz<T>(i); }                                        \
    extern "C" KST_API R for_##v##ilen(T i) { return ilen<T>(i); }                                          \
    extern "C" KST_API R for_##v##popcnt(T i) { return popcnt<T>(i); }                                      \
    extern "C" KST_API R for_##v##poppar(T i) { return poppar<T>(i); }
KST_ALL_KINDS(KST_ALL_KIND_ENTRIES)
#undef KST_ALL_KIND_ENTRIES

#define KST_ISHFTC_KINDS(X) X(i1, int8_t) X(ii, int16_t) X(ji, int32_t) X(ki, int64_t)
#define KST_ISHFTC_ENTRY(v, T)                                                    \
    extern "C" KST_API T for_##v##shftc(const T *i, const T *shift, const T *size) { \
        return ishftc<T>(load(i), load(shift), load(size));                       \
    }
KST_ISHFTC_KINDS(KST_ISHFTC_ENTRY)
#undef KST_ISHFTC_ENTRY
