// INUM, JNUM, KNUM, RNUM, DNUM and QNUM: one value converted by the input
// conversion of formatted READ, so the syntax is that of list-directed input.
#include <cstdint>
#include <cstring>

#include "for_core.h"
#include "for_items.h"
#include "for_ldir.h"
#include "for_msg.h"
#include "formatted/for_cvt_value.h"
#include "formatted/for_fmt.h"
#include "intrinsics/blank_scan.h"

namespace {

template <class T>
T text_to_number(const char *text, int64_t len, uint32_t type, uint8_t code, uint16_t exp_digits, int message) {
    T result{};
    if (len < 1 || !text) return result;
    const size_t n = kst::chars::trimmed_length(text, static_cast<size_t>(len));
    if (n == 0) return result;
    // A zero state record: BN blanks, no scale factor.
    fmt_isb request;
    std::memset(&request, 0, sizeof request);
    request.fisb_b_code = code;
    request.fisb_q_width = static_cast<int64_t>(n);
    request.fisb_w_exp_digits = exp_digits;
    io_item_rec item{&result, static_cast<int64_t>(sizeof(T)), type, static_cast<int64_t>(sizeof(T)), nullptr};
    if (for__cvt_value(&request, text, &item) != 0) for__issue_diagnostic(message, 0);
    return result;
}

}  // namespace

// (entry, result type, item type, edit code, exponent digits, message on invalid text)
#define KST_TEXT_NUMBERS(X)                                                              \
    X(for_inum, int16_t, IO_TYPE_INT2, WFS_CODE_I, 0, FOR_MSG_INVALID_INTEGER)          \
    X(for_jnum, int32_t, IO_TYPE_INT4, WFS_CODE_I, 0, FOR_MSG_INVALID_INTEGER)          \
    X(for_knum, int64_t, IO_TYPE_INT8, WFS_CODE_I, 0, FOR_MSG_INVALID_INTEGER)          \
    X(for_rnum, float, IO_TYPE_REAL4, WFS_CODE_G, 2, FOR_MSG_INVALID_REAL)              \
    X(for_dnum, double, IO_TYPE_REAL8, WFS_CODE_G, 3, FOR_MSG_INVALID_REAL)             \
    X(for_qnum, kst_real16, IO_TYPE_REAL16, WFS_CODE_G, 4, FOR_MSG_INVALID_REAL)
#define KST_TEXT_NUMBER_ENTRY(name, T, type, code, exp, message)                  \
    extern "C" KST_API T name(const char *text, int64_t len) {                    \
        return text_to_number<T>(text, len, type, code, exp, message);            \
    }
KST_TEXT_NUMBERS(KST_TEXT_NUMBER_ENTRY)
#undef KST_TEXT_NUMBER_ENTRY
