// Input editing of real values: the entry points that formatted, list-directed
// and namelist input call for each real field.
#include <cstring>

#include "convert/cvtas_atof.h"

namespace {

// Scanner flags every real input field gets: leading white space, blanks as
// zeros, INFINITY/NAN, hexadecimal significands, overflow reported, whole
// field used.
constexpr uint32_t kFieldFlags = 0x0400A1E0;
constexpr uint32_t kDecimalComma = 0x8000000;
constexpr uint32_t kSubnormalUnderflow = 0x10000000;

uint32_t field_flags(uint32_t options, extended_options ext, bool single) {
    uint32_t f = options | kFieldFlags;
    if (ext.flags & 0x4) f |= kDecimalComma;
    if (single && (ext.flags & 0x100)) f |= kSubnormalUnderflow;
    return f;
}

}  // namespace

extern "C" {

KST_API int32_t cvt_text_to_ieee_s_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, extended_options ext) {
    if (length == 0) {
        std::memset(result, 0, 4);
        return 0;
    }
    const char *end;
    int32_t status = 0;
    float v = kst::cvt::atof_s(text, length, field_flags(options, ext, true), d, k, &end, &status, 0);
    std::memcpy(result, &v, 4);
    return status ? CVT_INVALID_TEXT : CVT_OK;
}

KST_API int32_t cvt_text_to_ieee_t_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, extended_options ext) {
    if (length == 0) {
        std::memset(result, 0, 8);
        return 0;
    }
    const char *end;
    int32_t status = 0;
    double v = kst::cvt::atof_t(text, length, field_flags(options, ext, false), d, k, &end, &status, 0);
    std::memcpy(result, &v, 8);
    return status ? CVT_INVALID_TEXT : CVT_OK;
}

KST_API int32_t cvt_text_to_ieee_x_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, extended_options ext) {
    if (length == 0) {
        std::memset(result, 0, 16);
        return 0;
    }
    const char *end;
    int32_t status = 0;
    cvtas_quad v = kst::cvt::atof_x(text, length, field_flags(options, ext, false), d, k, &end, &status, 0);
    std::memcpy(result, &v, 16);
    return status ? CVT_INVALID_TEXT : CVT_OK;
}

}  // extern "C"
