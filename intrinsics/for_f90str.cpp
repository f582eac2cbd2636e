// Character relations, the lexical intrinsics, assignment with padding,
// concatenation into a destination that may overlap its pieces, and LEN,
// CHAR, ICHAR and SELECTED_CHAR_KIND.
#include <cstdint>
#include <cstring>

#include "for_core.h"
#include "for_msg.h"
#include "intrinsics/blank_scan.h"

using kst::chars::kBlank;
using kst::chars::leading_blanks;
using kst::chars::length_of;

namespace {

// Sign of a against b, the shorter taken as extended with blanks; bytes
// compare unsigned.  memcmp over the common part, then the longer one's tail
// against blanks; nothing past either operand's end is read.
int compare_padded(const char *a, int64_t la, const char *b, int64_t lb) {
    const size_t na = length_of(la), nb = length_of(lb);
    const size_t n = na < nb ? na : nb;
    if (n != 0) {
        int r = std::memcmp(a, b, n);
        if (r != 0) return r;
    }
    if (na == nb) return 0;
    if (na > nb) {
        size_t k = leading_blanks(a + n, na - n);
        if (k == na - n) return 0;
        return static_cast<unsigned char>(a[n + k]) > kBlank ? 1 : -1;
    }
    size_t k = leading_blanks(b + n, nb - n);
    if (k == nb - n) return 0;
    return static_cast<unsigned char>(b[n + k]) > kBlank ? -1 : 1;
}

enum relation : int32_t { rel_gt = 0, rel_lt, rel_eq, rel_ne, rel_ge, rel_le, rel_count };

constexpr bool holds(int32_t code, int r) {
    switch (code) {
    case rel_gt: return r > 0;
    case rel_lt: return r < 0;
    case rel_eq: return r == 0;
    case rel_ne: return r != 0;
    case rel_ge: return r >= 0;
    default: return r <= 0;
    }
}

// LLT and its kin: bytes as signed 8-bit values, the shorter padded with
// blanks.
int lexical(const char *a, int32_t la, const char *b, int32_t lb) {
    const size_t na = length_of(la), nb = length_of(lb);
    const size_t n = na < nb ? na : nb;
    const auto *sa = reinterpret_cast<const signed char *>(a);
    const auto *sb = reinterpret_cast<const signed char *>(b);
    for (size_t i = 0; i < n; ++i)
        if (sa[i] != sb[i]) return sa[i] - sb[i];
    for (size_t i = n; i < nb; ++i)
        if (sb[i] != ' ') return ' ' - sb[i];
    for (size_t i = n; i < na; ++i)
        if (sa[i] != ' ') return sa[i] - ' ';
    return 0;
}

constexpr int32_t kTrue = -1;

// Source and destination overlap when either starts inside the other.
bool overlaps(const char *piece, size_t plen, const char *dst, size_t dlen) {
    auto p = reinterpret_cast<uintptr_t>(piece), d = reinterpret_cast<uintptr_t>(dst);
    return (p >= d && p - d < dlen) || (d >= p && d - p < plen);
}

void assign(char *dst, size_t dlen, const char *src, size_t slen, int fill) {
    if (dlen > slen) {
        if (slen) std::memmove(dst, src, slen);
        std::memset(dst + slen, fill, dlen - slen);
    } else if (dlen) {
        std::memmove(dst, src, dlen);
    }
}

constexpr size_t kLocalConcat = 256;

}  // namespace

#define KST_RELATIONS(X) X(gt, rel_gt) X(lt, rel_lt) X(eq, rel_eq) X(ne, rel_ne) X(ge, rel_ge) X(le, rel_le)
#define KST_DEFINE_RELATION(name, code)                                                        \
    extern "C" KST_API int32_t for_cpstr_##name(const char *a, int64_t la, const char *b, int64_t lb) { \
        return holds(code, compare_padded(a, la, b, lb)) ? 1 : 0;                              \
    }
KST_RELATIONS(KST_DEFINE_RELATION)
#undef KST_DEFINE_RELATION

extern "C" KST_API int32_t for_cpstr(const char *a, int64_t la, const char *b, int64_t lb, int32_t code) {
    if (code < 0 || code >= rel_count) {
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_f90str", 647);
        return 0;
    }
    return holds(code, compare_padded(a, la, b, lb)) ? 1 : 0;
}

extern "C" KST_API int32_t for__strncmp(const char *a, const char *b, int32_t la, int32_t lb) {
    return lexical(a, la, b, lb);
}

#define KST_LEXICALS(X) X(llt, r < 0) X(lle, r <= 0) X(lgt, r > 0) X(lge, r >= 0)
#define KST_DEFINE_LEXICAL(name, test)                                                      \
    extern "C" KST_API int32_t for_##name(const char *a, int32_t la, const char *b, int32_t lb) { \
        const int r = lexical(a, la, b, lb);                                                \
        return (test) ? kTrue : 0;                                                          \
    }
KST_LEXICALS(KST_DEFINE_LEXICAL)
#undef KST_DEFINE_LEXICAL

extern "C" KST_API void for_cpystr(char *dst, int64_t dlen, const char *src, int64_t slen, int32_t nul_pad) {
    assign(dst, length_of(dlen), src, length_of(slen), nul_pad ? 0 : kBlank);
}

extern "C" KST_API void for_concat(const for_concat_piece *pieces, int64_t count, char *dst, int64_t dlen) {
    if (count < 1 || !pieces) return;
    const size_t total = length_of(dlen);
    bool overlap = false;
    for (int64_t i = 0; i < count && !overlap; ++i)
        overlap = overlaps(pieces[i].address, length_of(pieces[i].length), dst, total);
    char local[kLocalConcat];
    char *out = dst;
    void *heap = nullptr;
    if (overlap && total > kLocalConcat) {
        if (for__get_vm(static_cast<int64_t>(total), 0, &heap) != 0 || !heap) {
            for__issue_diagnostic(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, 0);
            return;
        }
        out = static_cast<char *>(heap);
    } else if (overlap) {
        out = local;
    }
    size_t r = total;
    for (int64_t i = 0; i < count; ++i) {
        const size_t plen = length_of(pieces[i].length);
        char *at = out + (total - r);
        if (i == count - 1) {
            const size_t n = plen < r ? plen : r;
            if (n) std::memcpy(at, pieces[i].address, n);
            if (r > n) std::memset(at + n, kBlank, r - n);
            r = 0;
            break;
        }
        if (r < 1) break;
        const size_t n = plen < r ? plen : r;
        // Pieces never overlap the area written here: the temporary is
        // used whenever one overlaps the destination.
        if (n) std::memcpy(at, pieces[i].address, n);
        r -= n;
    }
    // The last piece may not be reached when earlier ones fill the result.
    if (r) std::memset(out + (total - r), kBlank, r);
    if (out != dst) {
        std::memcpy(dst, out, total);
        if (heap && for__free_vm(heap) != 0) for__issue_diagnostic(FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY, 0);
    }
}

extern "C" KST_API int32_t for_length(const char *, int32_t len) { return len; }

extern "C" KST_API int32_t for_char(char *dst, int64_t, const int32_t *code) {
    const int32_t c = *code;
    dst[0] = static_cast<char>(c & 0xFF);
    return c;
}

// Zero-extended, as the relations order bytes.
extern "C" KST_API int32_t for_ichar(const char *c) { return static_cast<unsigned char>(*c); }

extern "C" KST_API int32_t for__selected_char_kind(const char *name, int32_t len) {
    constexpr int32_t kDefaultKind = 1, kNoKind = -1;
    if (!name || len < 5) return kNoKind;
    char up[9];
    const int32_t n = len < 9 ? len : 9;
    for (int32_t i = 0; i < n; ++i) {
        char c = name[i];
        up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    int32_t matched = 0;
    if (n >= 7 && std::memcmp(up, "DEFAULT", 7) == 0) matched = 7;
    else if (std::memcmp(up, "ASCII", 5) == 0) matched = 5;
    if (!matched) return kNoKind;
    for (int32_t i = matched; i < len; ++i)
        if ((i < n ? up[i] : name[i]) != ' ') return kNoKind;
    return kDefaultKind;
}
