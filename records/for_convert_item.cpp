// Foreign data conversion of one unformatted item: integers and logicals
// are byte-reversed, reals and complex parts go through the conversion
// routine tables, character data is never touched.
#include <cstring>

#include "cvt_foreign.h"
#include "for_items.h"
#include "lub.h"
#include "records/for_records.h"

namespace {

// In-memory float row for the data-type codes 25 to 52; -1: not convertible.
constexpr int32_t forfloat_to_cvtfloat[28] = {
    0,  4,  -1, 4,  4,  -1, 0,                       // 25-31
    -1, -1, -1, -1, -1, -1, -1, -1,                  // 32-39
    5,  -1, 1,  2,  5,  1,  2,  3,  5,  -1, 6,  3, 6,  // 40-52
};
static_assert(sizeof forfloat_to_cvtfloat / sizeof forfloat_to_cvtfloat[0] == 52 - 25 + 1);

constexpr uint32_t kConversionFailed = 95;

bool int_or_logical(uint32_t t) { return kst::items::int_or_logical(t); }
bool float_range(uint32_t t) { return kst::items::real_range(t); }
bool real_or_complex(uint32_t t) { return kst::items::convertible_real(t); }

bool reversed(const lub *b) { return kst::lub_test(b, kst::lub_v_byteswap); }

int column(const lub *b) {
    const int c = static_cast<int8_t>(b->lub_b_convert);
    return c >= 0 && c < CVT_UNIT_FORMATS ? c : -1;
}

void reverse(unsigned char *p, int64_t n) {
    for (int64_t i = 0; i < n / 2; ++i) {
        const unsigned char t = p[i];
        p[i] = p[n - 1 - i];
        p[n - 1 - i] = t;
    }
}

bool reverse_real(const lub *b, uint32_t type, int col) {
    if (!reversed(b)) return false;
    return col == 0 || ((type == 50 || type == 52) && (col == 3 || col == 4));
}

size_t value_size(int64_t len) { return len == 4 ? 4 : len == 8 ? 8 : 16; }

}  // namespace

extern "C" {

KST_API int32_t for__cvt_foreign_check(const io_item_rec *item, const lub *b) {
    const uint32_t t = item->type;
    const int64_t elem = item->elem > 0 ? item->elem : item->len;
    if (t == IO_TYPE_CHARACTER || elem < 2) return 0;
    // Only the types the tables cover are looked up.
    if (!int_or_logical(t) && !float_range(t)) return 0;
    const int32_t yes = kst::lub_test(b, kst::lub_v_logical_one) ? 1 : -1;
    if (reversed(b)) return yes;
    if (int_or_logical(t)) return 0;
    const int32_t row = forfloat_to_cvtfloat[t - 25];
    if (row < 0) return yes;
    const int col = column(b);
    if (col < 0) return yes;
    return cvt_write_routine[col][row] ? yes : 0;
}

KST_API uint32_t for__cvt_foreign_read(const io_item_rec *item, const lub *b, int64_t len) {
    const uint32_t t = item->type;
    auto *p = static_cast<unsigned char *>(item->addr);
    if (int_or_logical(t)) {
        if (reversed(b)) reverse(p, len);
        return 0;
    }
    if (t == IO_TYPE_CHARACTER) return 0;
    if (!real_or_complex(t)) return kConversionFailed;
    const int col = column(b);
    if (col < 0 || len <= 0 || len > 16) return kConversionFailed;
    if (reverse_real(b, t, col)) reverse(p, len);
    const int32_t row = forfloat_to_cvtfloat[t - 25];
    if (row < 0) return kConversionFailed;
    const cvt_foreign_routine r = cvt_read_routine[row][col];
    if (!r) return 0;
    alignas(16) unsigned char tmp[16] = {};
    if (r(p, 0, tmp) != 0) return kConversionFailed;
    std::memcpy(p, tmp, value_size(len));
    return 0;
}

KST_API uint32_t for__cvt_foreign_write(const io_item_rec *item, int64_t len, const lub *b, void *dst) {
    const uint32_t t = item->type;
    auto *d = static_cast<unsigned char *>(dst);
    if (int_or_logical(t)) {
        std::memcpy(d, item->addr, static_cast<size_t>(len));
        if (reversed(b)) reverse(d, len);
        return 0;
    }
    if (t == IO_TYPE_CHARACTER) return 0;
    if (!real_or_complex(t)) return kConversionFailed;
    const int col = column(b);
    if (col < 0 || len <= 0 || len > 16) return kConversionFailed;
    const int32_t row = forfloat_to_cvtfloat[t - 25];
    if (row < 0) return kConversionFailed;
    if (const cvt_foreign_routine r = cvt_write_routine[col][row]) {
        if (r(item->addr, 0, d) != 0) return kConversionFailed;
    } else {
        std::memcpy(d, item->addr, value_size(len));
    }
    if (reverse_real(b, t, col)) reverse(d, len);
    return 0;
}

}  // extern "C"
