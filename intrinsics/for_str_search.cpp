// INDEX, SCAN and VERIFY both ways, LEN_TRIM, TRIM, ADJUSTL, ADJUSTR, and
// trimming to a NUL-terminated string.  Only the blank (32) is a blank here.
#include <cstdint>
#include <cstring>

#include "for_core.h"
#include "intrinsics/blank_scan.h"

using kst::chars::kBlank;
using kst::chars::leading_blanks;
using kst::chars::length_of;
using kst::chars::trimmed_length;

namespace {

using byte = unsigned char;

// Forward search: the C library's memchr and memmem are linear and as fast
// as this machine allows; they give the leftmost match the direct scan gives.
int64_t index_forward(const char *s, int32_t len, const char *sub, int32_t sublen) {
    const size_t n = length_of(len), m = length_of(sublen);
    if (m == 0) return 0;
    if (n == 0 || m > n) return -1;
    const void *hit = m == 1 ? std::memchr(s, sub[0], n) : memmem(s, n, sub, m);
    return hit ? static_cast<const char *>(hit) - s : -1;
}

// The string read from its end: rx(i) is s[n - 1 - i].
struct reversed {
    const byte *p;
    size_t n;
    byte operator[](size_t i) const { return p[n - 1 - i]; }
};

// Maximal suffix of x under the byte order (greater = false) or its reverse;
// returns the index before its start (-1 based) and its period.
long maximal_suffix(const reversed &x, long m, long &period, bool reverse_order) {
    long ms = -1, j = 0, k = 1;
    period = 1;
    while (j + k < m) {
        byte a = x[static_cast<size_t>(j + k)], b = x[static_cast<size_t>(ms + k)];
        if (reverse_order ? a > b : a < b) {
            j += k;
            k = 1;
            period = j - ms;
        } else if (a == b) {
            if (k != period) {
                ++k;
            } else {
                j += period;
                k = 1;
            }
        } else {
            ms = j;
            j = ms + 1;
            k = period = 1;
        }
    }
    return ms;
}

// Two-Way (Crochemore and Perrin) over the reversed text and substring: the
// first match from the right in linear time and constant space.  Returns
// the offset of the match in the reversed text, or -1.
long two_way_reversed(const reversed &y, long n, const reversed &x, long m) {
    long p, q;
    const long i1 = maximal_suffix(x, m, p, false);
    const long i2 = maximal_suffix(x, m, q, true);
    long ell, per;
    if (i1 > i2) {
        ell = i1;
        per = p;
    } else {
        ell = i2;
        per = q;
    }
    bool periodic = per + ell + 1 <= m;
    for (long t = 0; periodic && t <= ell; ++t)
        if (x[static_cast<size_t>(t)] != x[static_cast<size_t>(t + per)]) periodic = false;
    long j = 0;
    if (periodic) {
        long memory = -1;
        while (j <= n - m) {
            long i = (ell > memory ? ell : memory) + 1;
            while (i < m && x[static_cast<size_t>(i)] == y[static_cast<size_t>(i + j)]) ++i;
            if (i >= m) {
                i = ell;
                while (i > memory && x[static_cast<size_t>(i)] == y[static_cast<size_t>(i + j)]) --i;
                if (i <= memory) return j;
                j += per;
                memory = m - per - 1;
            } else {
                j += i - ell;
                memory = -1;
            }
        }
    } else {
        per = (ell + 1 > m - ell - 1 ? ell + 1 : m - ell - 1) + 1;
        while (j <= n - m) {
            long i = ell + 1;
            while (i < m && x[static_cast<size_t>(i)] == y[static_cast<size_t>(i + j)]) ++i;
            if (i >= m) {
                i = ell;
                while (i >= 0 && x[static_cast<size_t>(i)] == y[static_cast<size_t>(i + j)]) --i;
                if (i < 0) return j;
                j += per;
            } else {
                j += i - ell;
            }
        }
    }
    return -1;
}

int32_t index_backward(const char *s, int32_t len, const char *sub, int32_t sublen) {
    const size_t n = length_of(len), m = length_of(sublen);
    if (m == 0) return static_cast<int32_t>(n + 1);
    if (n < m) return 0;
    if (m == 1) {
        const void *hit = memrchr(s, sub[0], n);
        return hit ? static_cast<int32_t>(static_cast<const char *>(hit) - s + 1) : 0;
    }
    reversed y{reinterpret_cast<const byte *>(s), n}, x{reinterpret_cast<const byte *>(sub), m};
    long j = two_way_reversed(y, static_cast<long>(n), x, static_cast<long>(m));
    return j < 0 ? 0 : static_cast<int32_t>(static_cast<long>(n) - j - static_cast<long>(m) + 1);
}

// Membership of every byte value in a set.
struct byte_set {
    uint32_t words[8] = {};
    byte_set(const char *set, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            byte b = static_cast<byte>(set[i]);
            words[b / 32] |= 1u << (b % 32);
        }
    }
    bool has(byte b) const { return (words[b / 32] >> (b % 32)) & 1u; }
};

// Offset of the first byte that is (want = true) or is not in the set; -1.
int64_t search_forward(const char *s, int32_t len, const char *set, int32_t setlen, bool want) {
    const size_t n = length_of(len), m = length_of(setlen);
    if (n == 0) return -1;
    if (m == 0) return want ? -1 : 0;
    const auto *p = reinterpret_cast<const byte *>(s);
    if (m == 1 && want) {
        const void *hit = std::memchr(s, set[0], n);
        return hit ? static_cast<const char *>(hit) - s : -1;
    }
    const byte_set b(set, m);
    for (size_t i = 0; i < n; ++i)
        if (b.has(p[i]) == want) return static_cast<int64_t>(i);
    return -1;
}

// 1-based position of the last byte that is (want) or is not in the set; 0.
int64_t search_backward(const char *s, int32_t len, const char *set, int32_t setlen, bool want) {
    const size_t n = length_of(len), m = length_of(setlen);
    if (n == 0) return 0;
    if (m == 0) return want ? 0 : static_cast<int64_t>(n);
    const auto *p = reinterpret_cast<const byte *>(s);
    if (m == 1 && want) {
        const void *hit = memrchr(s, set[0], n);
        return hit ? static_cast<const char *>(hit) - s + 1 : 0;
    }
    const byte_set b(set, m);
    for (size_t i = n; i > 0; --i)
        if (b.has(p[i - 1]) == want) return static_cast<int64_t>(i);
    return 0;
}

}  // namespace

extern "C" KST_API int32_t for_string_index(const char *s, int32_t len, const char *sub, int32_t sublen) {
    return static_cast<int32_t>(index_forward(s, len, sub, sublen));
}

extern "C" KST_API int32_t for_index(const char *s, int32_t len, const char *sub, int32_t sublen) {
    return static_cast<int32_t>(index_forward(s, len, sub, sublen) + 1);
}

extern "C" KST_API int32_t for_index_ssll(const char *s, const char *sub, int32_t len, int32_t sublen) {
    return static_cast<int32_t>(index_forward(s, len, sub, sublen) + 1);
}

extern "C" KST_API int32_t for_index_back(const char *s, int32_t len, const char *sub, int32_t sublen) {
    return index_backward(s, len, sub, sublen);
}

extern "C" KST_API int64_t for_f90_index(const char *s, int32_t len, const char *sub, int32_t sublen, int32_t back) {
    return back ? index_backward(s, len, sub, sublen) : index_forward(s, len, sub, sublen) + 1;
}

extern "C" KST_API int32_t for_string_search(const char *s, int32_t len, const char *set, int32_t setlen) {
    return static_cast<int32_t>(search_forward(s, len, set, setlen, true));
}

extern "C" KST_API int32_t for_scan_back(const char *s, int32_t len, const char *set, int32_t setlen) {
    // A length below 1 comes back unchanged.
    if (len < 1) return len;
    return static_cast<int32_t>(search_backward(s, len, set, setlen, true));
}

extern "C" KST_API int64_t for_f90_scan(const char *s, int32_t len, const char *set, int32_t setlen, int32_t back) {
    if (back) return len < 1 ? 0 : search_backward(s, len, set, setlen, true);
    return search_forward(s, len, set, setlen, true) + 1;
}

extern "C" KST_API int32_t for_string_verify(const char *s, int32_t len, const char *set, int32_t setlen) {
    return static_cast<int32_t>(search_forward(s, len, set, setlen, false));
}

extern "C" KST_API int32_t for_verify_back(const char *s, int32_t len, const char *set, int32_t setlen) {
    return static_cast<int32_t>(search_backward(s, len, set, setlen, false));
}

extern "C" KST_API int64_t for_f90_verify(const char *s, int32_t len, const char *set, int32_t setlen, int32_t back) {
    if (back) return search_backward(s, len, set, setlen, false);
    if (len < 1) return 0;
    return search_forward(s, len, set, setlen, false) + 1;
}

extern "C" KST_API int32_t for_len_trim(const char *s, int32_t len) {
    if (len < 1) return len;
    return static_cast<int32_t>(trimmed_length(s, static_cast<size_t>(len)));
}

extern "C" KST_API int32_t for_trim(char *dst, int32_t, const char *src, int32_t len) {
    if (len < 1) return 0;
    const size_t n = trimmed_length(src, static_cast<size_t>(len));
    if (n) std::memmove(dst, src, n);
    return static_cast<int32_t>(n);
}

extern "C" KST_API void for_adjustl(char *dst, int32_t, const char *src, int32_t len) {
    if (len < 1) return;
    const size_t n = static_cast<size_t>(len);
    const size_t k = leading_blanks(src, n);
    if (k < n) std::memmove(dst, src + k, n - k);
    std::memset(dst + (n - k), kBlank, k);
}

extern "C" KST_API void for_adjustr(char *dst, int32_t, const char *src, int32_t len) {
    if (len < 1) return;
    const size_t n = static_cast<size_t>(len);
    const size_t t = trimmed_length(src, n);
    if (t) std::memmove(dst + (n - t), src, t);
    std::memset(dst, kBlank, n - t);
}

extern "C" KST_API void for__trim(const char *src, int32_t len, char *dst) {
    if (len < 1) {
        dst[0] = '\0';
        return;
    }
    const size_t n = trimmed_length(src, static_cast<size_t>(len));
    const size_t k = leading_blanks(src, n);
    if (n > k) std::memmove(dst, src + k, n - k);
    dst[n - k] = '\0';
}
