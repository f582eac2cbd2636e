// Input editing of real values: the entry points that formatted, list-directed
// and namelist input call for each real field.
#include <cstring>

#include "convert/cvtas_atof.h"

namespace {

// Scanner flags every real input field gets: leading white space, blanks as
// zeros, INFINITY/NAN, hexadecimal significands, overflow reported, whole
// field used, a NUL in it no end of the field but an invalid character.
constexpr uint32_t kFieldFlags = 0x2400A1E0;
constexpr uint32_t kDecimalComma = 0x8000000;
constexpr uint32_t kSubnormalUnderflow = 0x10000000;

uint32_t field_flags(uint32_t options, extended_options ext, bool single) {
    uint32_t f = options | kFieldFlags;
    if (ext.flags & 0x4) f |= kDecimalComma;
    if (single && (ext.flags & 0x100)) f |= kSubnormalUnderflow;
    return f;
}

// One real input field read with the scanner `Atof` of its format; an
// empty field is zero.
template <auto Atof, bool Single>
int32_t read_field(const char *text, int32_t length, int32_t k, int32_t d, uint32_t options,
                   void *result, extended_options ext) {
    using T = decltype(Atof(kst::cvt::scan_request{}));
    if (length == 0) {
        std::memset(result, 0, sizeof(T));
        return 0;
    }
    const char *end;
    int32_t status = 0;
    T v = Atof({text, length, field_flags(options, ext, Single), d, k, &end, &status, 0});
    std::memcpy(result, &v, sizeof(T));
    return status ? CVT_INVALID_TEXT : CVT_OK;
}

}  // namespace

extern "C" {

KST_API int32_t cvt_text_to_ieee_s_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, extended_options ext) {
    return read_field<kst::cvt::atof_s, true>(text, length, k, d, options, result, ext);
}

KST_API int32_t cvt_text_to_ieee_t_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, extended_options ext) {
    return read_field<kst::cvt::atof_t, false>(text, length, k, d, options, result, ext);
}

KST_API int32_t cvt_text_to_ieee_x_ex(const char *text, int32_t length, int32_t k, int32_t d,
                                      uint32_t options, void *result, extended_options ext) {
    return read_field<kst::cvt::atof_x, false>(text, length, k, d, options, result, ext);
}

}  // extern "C"
