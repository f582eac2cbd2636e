// Real editing with arbitrary values, option words, widths and digit
// counts: the routines must never write outside the field nor crash.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "cvt_ieee.h"

namespace {

template <typename T>
T take(const uint8_t *&p, size_t &n) {
    T v{};
    size_t c = n < sizeof v ? n : sizeof v;
    memcpy(&v, p, c);
    p += c;
    n -= c;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *p = data;
    size_t n = size;
    uint8_t which = take<uint8_t>(p, n) % 3;
    uint64_t lo = take<uint64_t>(p, n), hi = take<uint64_t>(p, n);
    int32_t w = int32_t(take<uint16_t>(p, n) % 400) - 4;
    int32_t k = int32_t(take<uint8_t>(p, n)) - 128;
    int32_t d = int32_t(take<uint16_t>(p, n) % 300) - 4;
    int32_t pl = int32_t(take<uint8_t>(p, n) % 40) - 2;
    int32_t e = int32_t(take<uint8_t>(p, n) % 12) - 2;
    uint32_t options = take<uint32_t>(p, n);
    uint32_t xf = take<uint32_t>(p, n);

    // The field is exactly w bytes on the heap so that any overrun is seen.
    std::vector<char> field(w > 0 ? size_t(w) : 0);
    char *text = field.empty() ? nullptr : field.data();
    char dummy;
    if (!text) text = &dummy;
    int32_t width = 0;
    extended_options ext{4, xf};
    int st;
    if (which == 0) {
        float f;
        uint32_t b = uint32_t(lo);
        memcpy(&f, &b, 4);
        st = cvt_ieee_s_to_text_ex(&f, w, k, d, pl, e, options, text, ext, &width);
    } else if (which == 1) {
        double v;
        memcpy(&v, &lo, 8);
        st = cvt_ieee_t_to_text_ex(&v, w, k, d, pl, e, options, text, ext, &width);
    } else {
        uint64_t q[2] = {lo, hi};
        st = cvt_ieee_x_to_text_ex(q, w, k, d, pl, e, options, text, ext, &width);
    }
    if (st != 0 && st != 2 && st != 6 && st != 10 && st != 12 && st != 14) __builtin_trap();
    if (st == 0 && (width < 0 || (!(options & 0x100) && width > w))) __builtin_trap();
    return 0;
}
