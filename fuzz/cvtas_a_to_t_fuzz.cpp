// Real input scanners under random option words: never read outside the
// field, always store an end position inside it (or null) and a known status.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cvt_ieee.h"

namespace {

void check(const char *text, int32_t len, const char *end, int32_t st, uint32_t opt) {
    if (end && (end < text || end > text + (len > 0 ? len : 0))) abort();
    if (!end && !((opt & 0x40000) && len <= 0)) abort();
    // Codes merge by OR: 3, 6, 8, 9, 10, 11, 12, 15.
    switch (st) {
    case 0: case 3: case 6: case 8: case 9: case 10: case 11: case 12: case 15: break;
    default: abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 7) return 0;
    uint32_t opt;
    memcpy(&opt, data, 4);
    int32_t d = int8_t(data[4]);
    int32_t k = int8_t(data[5]);
    int dec = data[6];
    data += 7;
    size -= 7;
    // An exact-size copy, so that any read past the field is caught.
    char *text = static_cast<char *>(malloc(size ? size : 1));
    memcpy(text, data, size);
    int32_t len = int32_t(size);
    const char *end;
    int32_t st;
    cvtas_a_to_t(text, len, opt, d, k, &end, &st, dec);
    check(text, len, end, st, opt);
    cvtas_a_to_s(text, len, opt, d, k, &end, &st, dec);
    check(text, len, end, st, opt);
    cvtas_a_to_x(text, len, opt, d, k, &end, &st, dec);
    check(text, len, end, st, opt);
    double v;
    extended_options ext{4, opt >> 24};
    int r = cvt_text_to_ieee_t_ex(text, len, k, d, opt & 0x01C0FFFF, &v, ext);
    if (r != 0 && r != 1) abort();
    free(text);
    return 0;
}
