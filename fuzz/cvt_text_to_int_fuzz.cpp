// Text-to-integer, unsigned, bit-pattern and logical input with arbitrary
// option words, radices and lengths.  The text is copied to a buffer of its
// exact size so that any read past the length is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cvt.h"

namespace {

uint32_t take32(const uint8_t *&p, size_t &n) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && n > 0; ++i, --n) v |= uint32_t{*p++} << (8 * i);
    return v;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *p = data;
    size_t n = size;
    uint32_t options = take32(p, n);
    // Mostly valid option words, sometimes anything.
    if (!(options & 0x80000000u)) options &= 0x2053;
    uint32_t sel = take32(p, n);
    int32_t radix = static_cast<int32_t>(sel & 0x1F);
    int32_t bytes = static_cast<int32_t>((sel >> 5) & 0x3F) - 2;  // -2 .. 61
    int32_t len = static_cast<int32_t>(n);
    if (sel & 0x80000000u) len = -len;  // negative lengths too

    auto text = std::make_unique<char[]>(n ? n : 1);
    std::memcpy(text.get(), p, n);
    const char *t = text.get();

    int64_t i64 = 0;
    int32_t i32 = 0;
    int s64 = cvt_text_to_integer64(t, len, options, &i64);
    int s32 = cvt_text_to_integer(t, len, options, &i32);
    check(s64 == 0 || i64 == 0);
    check(s32 == 0 || i32 == 0);
    if (s64 == 0)
        check(i64 >= INT32_MIN && i64 <= INT32_MAX ? (s32 == 0 && i32 == i64) : s32 == CVT_OVERFLOW);
    else
        check(s32 == s64);

    uint64_t u64 = 0;
    uint32_t u32 = 0;
    int su64 = cvt_text_to_unsigned64(t, len, radix, options, &u64);
    int su32 = cvt_text_to_unsigned(t, len, radix, options, &u32);
    check(su64 == 0 || u64 == 0);
    check(su32 == 0 || u32 == 0);
    if (su64 == 0) check(u64 <= UINT32_MAX ? (su32 == 0 && u32 == u64) : su32 == CVT_OVERFLOW);

    // The destination is exactly byte-count bytes (none when below 1).
    auto dst = std::make_unique<unsigned char[]>(bytes > 0 ? bytes : 1);
    unsigned char *d = bytes > 0 ? dst.get() : nullptr;
    int sd = cvt_text_to_data(t, len, bytes, radix, options, d);
    int sd64 = cvt_text_to_data64(t, len, bytes, radix, options, d);
    check(sd == sd64);
    if (sd == 0 && bytes == 8 && (radix == 2 || radix == 8 || radix == 16) && options <= 0x53 &&
        !(options & 0x40)) {
        // Same digits as unsigned input when nothing but digits and allowed
        // separators appear.
        uint64_t v;
        std::memcpy(&v, d, 8);
        if (su64 == 0) check(v == u64);
    }

    int32_t b32 = 0;
    int64_t b64 = 0;
    int32_t bopt = static_cast<int32_t>(sel & 0x40000000u ? options : (options & 1 ? 0x4000000 : 0));
    int sb = cvt_text_to_boolean(t, len, bopt, &b32);
    int sb64 = cvt_text_to_boolean64(t, len, bopt, &b64);
    check(sb == sb64 && b32 == b64);
    return 0;
}
