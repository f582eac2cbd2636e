// What the bit intrinsics of every integer kind share.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kst::bits {

template <class T>
constexpr int bit_size = int(sizeof(T) * 8);

// Entry n is 2**n - 1, n = 0 .. 64.
constexpr uint64_t make_mask(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }
struct mask_table {
    uint64_t v[65];
    constexpr mask_table() : v{} {
        for (int n = 0; n <= 64; ++n) v[n] = make_mask(n);
    }
};
inline constexpr mask_table for_bit_mask{};

template <class T>
constexpr auto unsigned_of(T v) {
    // Narrow kinds widen to unsigned int, so their shifts are of int width.
    using U = std::make_unsigned_t<T>;
    if constexpr (sizeof(T) < 4) return static_cast<uint32_t>(static_cast<U>(v));
    else return static_cast<U>(v);
}

// The low n bits (0 <= n <= the kind's width), in the width unsigned_of gives.
template <class T>
constexpr auto mask(int n) {
    using W = decltype(unsigned_of(T{}));
    return static_cast<W>(for_bit_mask.v[n]);
}

template <class T>
inline T load(const T *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace kst::bits
