// Blank scans shared by the character intrinsics: sixteen bytes per step
// with SSE2, never a load that reaches past an operand's last byte.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kst::chars {

// Counts leading blanks, or the length left without trailing ones, by comparing whole blocks
// against blanks and halving down to single bytes. leading_blanks and trimmed_length choose the
// path: runs of kWideRun bytes or more on a processor with AVX2 go through the 128-byte loops
// first, and the SSE2 routines finish what is left. Each loop runs only while a full block
// remains, which keeps the loads inside the operand.
constexpr unsigned char kBlank = ' ';
constexpr uint64_t kBlanks8 = 0x2020202020202020ull;

// memcpy lets the eight bytes lie at any address; the scans rely on the first byte landing in the
// low bits, as on x86.
inline uint64_t load8(const unsigned char *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The number of leading blanks of p[0 .. n).
inline size_t leading_blanks_sse2(const char *text, size_t n) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const __m128i blanks = _mm_set1_epi8(' ');
    size_t i = 0;
    // i never passes n, so the unsigned n - i cannot wrap.
    while (n - i >= 64) {
        const auto *q = reinterpret_cast<const __m128i *>(p + i);
        __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(q), blanks);
        __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(q + 1), blanks);
        __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(q + 2), blanks);
        __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(q + 3), blanks);
        __m128i all = _mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d));
        // i still points at the start of the mixed block; the 16-byte loop below rescans it to
        // find the exact byte.
        if (_mm_movemask_epi8(all) != 0xFFFF) break;
        i += 64;
    }
    while (n - i >= 16) {
        unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), blanks)));
        // Bit k of m is set when byte k is a blank. With three blanks and then a letter, the
        // lowest clear bit of m is bit 3, so the result is i + 3. The test above guarantees a
        // clear bit among the low 16.
        if (m != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~m));
        i += 16;
    }
    while (n - i >= 8) {
        uint64_t x = load8(p + i) ^ kBlanks8;
        // XOR turns blanks into zero bytes, so the lowest set bit lies in the first nonblank byte;
        // a bit number from 24 to 31 gives byte 3.
        if (x) return i + static_cast<size_t>(__builtin_ctzll(x) / 8);
        i += 8;
    }
    while (i < n && p[i] == kBlank) ++i;
    // An operand of blanks alone gives n, an empty one 0.
    return i;
}

// The length of p[0 .. n) without its trailing blanks.
inline size_t trimmed_length_sse2(const char *text, size_t n) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const __m128i blanks = _mm_set1_epi8(' ');
    // n itself shrinks from the end, so the block under test is the last 64 bytes of what remains.
    while (n >= 64) {
        const auto *q = reinterpret_cast<const __m128i *>(p + n - 64);
        __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(q), blanks);
        __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(q + 1), blanks);
        __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(q + 2), blanks);
        __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(q + 3), blanks);
        __m128i all = _mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d));
        if (_mm_movemask_epi8(all) != 0xFFFF) break;
        n -= 64;
    }
    while (n >= 16) {
        unsigned m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 16)), blanks)));
        // The mask drops the upper 16 ones that ~m brings in, which would make the count 0. With n
        // = 16 and the last nonblank at byte 4, the value is 0x10, its leading zeros are 27, and
        // the length is 0 + 32 - 27 = 5.
        if (m != 0xFFFF) return n - 16 + 32 - static_cast<size_t>(__builtin_clz(~m & 0xFFFFu));
        n -= 16;
    }
    while (n >= 8) {
        uint64_t x = load8(p + n - 8) ^ kBlanks8;
        // The highest bytes come last in the text, so whole zero bytes at the top are trailing
        // blanks: two of them with n = 8 leave 6.
        if (x) return n - static_cast<size_t>(__builtin_clzll(x) / 8);
        n -= 8;
    }
    while (n > 0 && p[n - 1] == kBlank) --n;
    return n;
}

// Long blank runs 128 bytes a step where the processor has AVX2; the
// 16-byte steps find the exact place.
__attribute__((target("avx2"))) inline size_t leading_blank_blocks_avx2(const unsigned char *p, size_t n) {
    const __m256i blanks = _mm256_set1_epi8(' ');
    size_t i = 0;
    while (n - i >= 128) {
        const auto *q = reinterpret_cast<const __m256i *>(p + i);
        const __m256i x = _mm256_or_si256(
            _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(q), blanks), _mm256_xor_si256(_mm256_loadu_si256(q + 1), blanks)),
            _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(q + 2), blanks), _mm256_xor_si256(_mm256_loadu_si256(q + 3), blanks)));
        // testz is true only when no bit of x is set, that is, when all 128 bytes are blanks.
        if (!_mm256_testz_si256(x, x)) break;
        i += 128;
    }
    // A multiple of 128 and only a lower bound; leading_blanks scans on from here.
    return i;
}

// The length without trailing blanks, 128 bytes a step, the last block
// located within itself.
__attribute__((target("avx2"))) inline uint32_t blank_mask_avx2(const unsigned char *p) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), _mm256_set1_epi8(' '))));
}

__attribute__((target("avx2"))) inline size_t trimmed_length_avx2(const unsigned char *p, size_t n) {
    const __m256i blanks = _mm256_set1_epi8(' ');
    while (n >= 128) {
        const auto *q = reinterpret_cast<const __m256i *>(p + n - 128);
        const __m256i x = _mm256_or_si256(
            _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(q), blanks), _mm256_xor_si256(_mm256_loadu_si256(q + 1), blanks)),
            _mm256_or_si256(_mm256_xor_si256(_mm256_loadu_si256(q + 2), blanks), _mm256_xor_si256(_mm256_loadu_si256(q + 3), blanks)));
        if (!_mm256_testz_si256(x, x)) break;
        n -= 128;
    }
    while (n >= 32) {
        const uint32_t m = blank_mask_avx2(p + n - 32);
        // All 32 bits of m are in use, so no mask is needed before counting, unlike the 16-byte
        // form.
        if (m != 0xFFFFFFFFu) return n - static_cast<size_t>(__builtin_clz(~m));
        n -= 32;
    }
    // Fewer than 32 bytes remain here.
    return trimmed_length_sse2(reinterpret_cast<const char *>(p), n);
}

// The AVX2 routines must be called only after this returns true; elsewhere their instructions
// would fault.
inline bool has_avx2() { return __builtin_cpu_supports("avx2"); }

constexpr size_t kWideRun = 256;

inline size_t leading_blanks(const char *text, size_t n) {
    size_t skipped = 0;
    // The length is tested first, so short operands skip the processor query.
    if (n >= kWideRun && has_avx2()) skipped = leading_blank_blocks_avx2(reinterpret_cast<const unsigned char *>(text), n);
    return skipped + leading_blanks_sse2(text + skipped, n - skipped);
}

inline size_t trimmed_length(const char *text, size_t n) {
    if (n >= kWideRun && has_avx2()) return trimmed_length_avx2(reinterpret_cast<const unsigned char *>(text), n);
    return trimmed_length_sse2(text, n);
}

// A length passed by compiled code, negative taken as empty.
template <class T>
inline size_t length_of(T len) {
    // The sign is tested before the cast, since -1 would otherwise become the largest size_t.
    return len > 0 ? static_cast<size_t>(len) : 0;
}

}  // namespace kst::chars
