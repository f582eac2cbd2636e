// Field tables of list-directed output, the edit request, value editing and
// the compaction of a field to one leading blank.
#include <cstring>

#include "cvt.h"
#include "cvt_ieee.h"
#include "for_ldir.h"
#include "listdirected/for_ldir_out.h"
#include "lub.h"

// Output editing of every type; list-directed values go through it when it
// is part of the library.
extern "C" int for__format_value(const io_item_rec *item, void *request, char *dest) __attribute__((weak, visibility("hidden")));

namespace {

struct Row {
    int first, last;
    wfs_entry std, msf;
};

constexpr wfs_entry G(int w, int d, int e) {
    return {static_cast<uint8_t>(w), static_cast<uint8_t>(d), static_cast<uint8_t>(e), WFS_CODE_G};
}

constexpr Row kRows[] = {
    {5, 6, {5, 0, 0, WFS_CODE_I}, {12, 0, 0, WFS_CODE_I}},
    {7, 8, {7, 0, 0, WFS_CODE_I}, {12, 0, 0, WFS_CODE_I}},
    {9, 10, {12, 0, 0, WFS_CODE_I}, {12, 0, 0, WFS_CODE_I}},
    {11, 12, {22, 0, 0, WFS_CODE_I}, {22, 0, 0, WFS_CODE_I}},
    {13, 17, {2, 0, 0, WFS_CODE_L}, {2, 0, 0, WFS_CODE_L}},
    {25, 25, G(15, 7, 2), G(15, 7, 2)},
    {26, 26, G(15, 7, 2), G(16, 6, 2)},
    {27, 27, G(15, 7, 2), G(15, 7, 2)},
    {28, 28, G(14, 7, 2), G(14, 7, 2)},
    {29, 29, G(14, 7, 2), G(16, 6, 2)},
    {30, 31, G(14, 7, 2), G(14, 7, 2)},
    {40, 40, G(23, 15, 3), G(25, 15, 3)},
    {41, 41, G(42, 33, 4), G(42, 33, 4)},
    {42, 42, G(23, 16, 2), G(23, 16, 2)},
    {43, 43, G(23, 15, 3), G(23, 15, 3)},
    {44, 44, G(23, 16, 3), G(23, 16, 3)},
    {45, 45, G(24, 16, 2), G(24, 16, 2)},
    {46, 46, G(24, 15, 3), G(24, 15, 3)},
    {47, 47, G(43, 33, 4), G(43, 33, 4)},
    {48, 48, G(24, 15, 3), G(25, 15, 3)},
    {49, 51, G(43, 33, 4), G(43, 33, 4)},
    {52, 52, G(42, 33, 4), G(42, 33, 4)},
    {56, 56, {255, 0, 0, WFS_CODE_A}, {255, 0, 0, WFS_CODE_A}},
    {57, 57, {255, 0, 0, 0}, {255, 0, 0, 0}},
};

struct Tables {
    wfs_entry std[WFS_TABLE_SIZE];
    wfs_entry msf[WFS_TABLE_SIZE];
};

constexpr Tables make_tables() {
    Tables t{};
    for (const Row &r : kRows)
        for (int c = r.first; c <= r.last; ++c) {
            t.std[c] = r.std;
            t.msf[c] = r.msf;
        }
    return t;
}

constexpr Tables kTables = make_tables();
static_assert(kTables.std[9].width == 12 && kTables.msf[5].width == 12 && kTables.std[26].digits == 7);

// Fallback editing of I, L and G for list-directed values while the
// library has no general output editor.
int status_to_message(int s) {
    if (s == CVT_OK || s == CVT_NAN || s == CVT_INFINITY) return 0;
    if (s == CVT_INVALID_TEXT) return 64;
    if (s == CVT_SPECIAL_DOES_NOT_FIT) return 66;
    return 63;
}

int64_t read_int(const void *p, uint32_t type) {
    switch (type) {
    case 5: case 6: { int8_t v; std::memcpy(&v, p, 1); return v; }
    case 7: case 8: { int16_t v; std::memcpy(&v, p, 2); return v; }
    case 9: case 10: { int32_t v; std::memcpy(&v, p, 4); return v; }
    default: { int64_t v; std::memcpy(&v, p, 8); return v; }
    }
}

uint64_t read_logical(const void *p, uint32_t type) {
    switch (type) {
    case 14: { uint8_t v; std::memcpy(&v, p, 1); return v; }
    case 15: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 17: { uint64_t v; std::memcpy(&v, p, 8); return v; }
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

int fallback_edit(const io_item_rec &item, kst::ldir::EditRequest &rq, char *dest) {
    const lub *b = rq.fisb_a_lub;
    const int32_t w = static_cast<int32_t>(rq.fisb_q_width);
    if (w <= 0) return 0;
    switch (rq.fisb_b_code) {
    case WFS_CODE_I: {
        const int64_t v = read_int(item.addr, item.type);
        char tmp[32];
        char *e = tmp + sizeof tmp;
        char *p = e;
        uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do { *--p = static_cast<char>('0' + m % 10); m /= 10; } while (m);
        if (v < 0) *--p = '-';
        else if (rq.fisb_b_modes & kst::ldir::kModeSignPlus) *--p = '+';
        const int32_t n = static_cast<int32_t>(e - p);
        if (n > w) { std::memset(dest, '*', static_cast<size_t>(w)); return 63; }
        std::memset(dest, ' ', static_cast<size_t>(w - n));
        std::memcpy(dest + (w - n), p, static_cast<size_t>(n));
        return 0;
    }
    case WFS_CODE_L: {
        const uint64_t v = read_logical(item.addr, item.type);
        const bool t = kst::lub_test(b, kst::lub_v_logical_one) ? v != 0 : (v & 1) != 0;
        std::memset(dest, ' ', static_cast<size_t>(w - 1));
        dest[w - 1] = t ? 'T' : 'F';
        return 0;
    }
    case WFS_CODE_G: {
        uint32_t opt = 0x80000000u | 0x40u;
        if (rq.fisb_b_modes & kst::ldir::kModeFixedForm) opt |= 0x100u;
        if (rq.fisb_b_modes & kst::ldir::kModeSignPlus) opt |= 0x10u;
        if (kst::lub_test(b, kst::lub_v_ldio_one_blank)) opt |= 0x4000u;
        if (rq.fisb_w_edit & kst::ldir::kEditCtl44) opt |= 0x100000u;
        switch (rq.fisb_b_round) {
        case 1: opt |= 0x1000000u; break;
        case 2: opt |= 0x800000u; break;
        case 3: opt |= 0x400000u; break;
        case 5: opt |= 0x1800000u; break;
        default: break;
        }
        extended_options ext{4, 0x20u};
        if (kst::lub_test(b, kst::lub_v_msf_widths)) ext.flags |= 0x01u;
        if (b->lub_b_decimal == LUB_DECIMAL_COMMA) ext.flags |= 0x04u;
        if (rq.fisb_w_edit & kst::ldir::kEditCtl44) ext.flags |= 0x80u;
        const int32_t k = rq.fisb_b_scale, d = rq.fisb_w_digits, e = rq.fisb_w_exp_digits;
        int32_t used = 0;
        int s;
        switch (item.type) {
        case 26: case 28: case 29: {
            float v; std::memcpy(&v, item.addr, 4);
            s = cvt_ieee_s_to_text_ex(&v, w, k, d, 0, e, opt, dest, ext, &used);
            break;
        }
        case 48: case 40: case 44: {
            double v; std::memcpy(&v, item.addr, 8);
            s = cvt_ieee_t_to_text_ex(&v, w, k, d, 0, e, opt, dest, ext, &used);
            break;
        }
        case 50: case 52:
            s = cvt_ieee_x_to_text_ex(item.addr, w, k, d, 0, e, opt, dest, ext, &used);
            break;
        default:
            return 61;
        }
        return status_to_message(s);
    }
    default:
        return 61;
    }
}

}  // namespace

extern "C" {
const wfs_entry for__wfs_table[WFS_TABLE_SIZE] = {
#define KST_ROW(i) kTables.std[i]
    KST_ROW(0), KST_ROW(1), KST_ROW(2), KST_ROW(3), KST_ROW(4), KST_ROW(5), KST_ROW(6), KST_ROW(7),
    KST_ROW(8), KST_ROW(9), KST_ROW(10), KST_ROW(11), KST_ROW(12), KST_ROW(13), KST_ROW(14),
    KST_ROW(15), KST_ROW(16), KST_ROW(17), KST_ROW(18), KST_ROW(19), KST_ROW(20), KST_ROW(21),
    KST_ROW(22), KST_ROW(23), KST_ROW(24), KST_ROW(25), KST_ROW(26), KST_ROW(27), KST_ROW(28),
    KST_ROW(29), KST_ROW(30), KST_ROW(31), KST_ROW(32), KST_ROW(33), KST_ROW(34), KST_ROW(35),
    KST_ROW(36), KST_ROW(37), KST_ROW(38), KST_ROW(39), KST_ROW(40), KST_ROW(41), KST_ROW(42),
    KST_ROW(43), KST_ROW(44), KST_ROW(45), KST_ROW(46), KST_ROW(47), KST_ROW(48), KST_ROW(49),
    KST_ROW(50), KST_ROW(51), KST_ROW(52), KST_ROW(53), KST_ROW(54), KST_ROW(55), KST_ROW(56),
    KST_ROW(57), KST_ROW(58), KST_ROW(59), KST_ROW(60), KST_ROW(61), KST_ROW(62), KST_ROW(63),
    KST_ROW(64), KST_ROW(65), KST_ROW(66), KST_ROW(67), KST_ROW(68), KST_ROW(69),
#undef KST_ROW
};
const wfs_entry for__wfs_msf_table[WFS_TABLE_SIZE] = {
#define KST_ROW(i) kTables.msf[i]
    KST_ROW(0), KST_ROW(1), KST_ROW(2), KST_ROW(3), KST_ROW(4), KST_ROW(5), KST_ROW(6), KST_ROW(7),
    KST_ROW(8), KST_ROW(9), KST_ROW(10), KST_ROW(11), KST_ROW(12), KST_ROW(13), KST_ROW(14),
    KST_ROW(15), KST_ROW(16), KST_ROW(17), KST_ROW(18), KST_ROW(19), KST_ROW(20), KST_ROW(21),
    KST_ROW(22), KST_ROW(23), KST_ROW(24), KST_ROW(25), KST_ROW(26), KST_ROW(27), KST_ROW(28),
    KST_ROW(29), KST_ROW(30), KST_ROW(31), KST_ROW(32), KST_ROW(33), KST_ROW(34), KST_ROW(35),
    KST_ROW(36), KST_ROW(37), KST_ROW(38), KST_ROW(39), KST_ROW(40), KST_ROW(41), KST_ROW(42),
    KST_ROW(43), KST_ROW(44), KST_ROW(45), KST_ROW(46), KST_ROW(47), KST_ROW(48), KST_ROW(49),
    KST_ROW(50), KST_ROW(51), KST_ROW(52), KST_ROW(53), KST_ROW(54), KST_ROW(55), KST_ROW(56),
    KST_ROW(57), KST_ROW(58), KST_ROW(59), KST_ROW(60), KST_ROW(61), KST_ROW(62), KST_ROW(63),
    KST_ROW(64), KST_ROW(65), KST_ROW(66), KST_ROW(67), KST_ROW(68), KST_ROW(69),
#undef KST_ROW
};
}

namespace kst::ldir {

void fill_request(EditRequest &rq, lub *b, const wfs_entry &e, uint32_t type, bool ctl44) {
    rq.fisb_a_lub = b;
    rq.fisb_q_width = e.width;
    rq.fisb_w_digits = is_int_or_logical(type) ? 1 : e.digits;
    rq.fisb_w_exp_digits = e.exp_digits;
    rq.fisb_b_code = e.code;
    rq.fisb_b_scale = 1;
    rq.fisb_b_flags = kFlagLdirEdit;
    rq.fisb_b_round = b->lub_b_round;
    uint8_t modes = 0;
    switch (b->lub_b_sign) {
    case 1: modes = kModeSignProc; break;
    case 2: modes = kModeSignPlus; break;
    case 3: modes = kModeSignSuppress; break;
    default: break;
    }
    if ((is_real(type) && lub_test(b, lub_v_ldio_one_blank)) || is_complex(type)) modes |= kModeFixedForm;
    rq.fisb_b_modes = modes;
    rq.fisb_b_opt_bits = 0;
    uint16_t edit = 0;
    if (lub_test(b, lub_v_msf_widths)) edit |= kEditMsf;
    if (ctl44) edit |= kEditCtl44;
    rq.fisb_w_edit = edit;
}

int edit_value(const io_item_rec &item, EditRequest &rq, char *dest) {
    if (for__format_value) return for__format_value(&item, &rq, dest);
    return fallback_edit(item, rq, dest);
}

int32_t ensure_one_leading_blank_before_data(char *text, int32_t length) {
    int32_t b = 0;
    while (b < length && text[b] == ' ') ++b;
    if (b == length || b == 1) return length;
    if (b >= 2) {
        std::memmove(text + 1, text + b, static_cast<size_t>(length - b));
        std::memset(text + length - b + 1, ' ', static_cast<size_t>(b - 1));
        return length - b + 1;
    }
    const bool no_blank = std::memchr(text, ' ', static_cast<size_t>(length)) == nullptr;
    std::memmove(text + 1, text, static_cast<size_t>(length));
    text[0] = ' ';
    return no_blank ? length + 1 : length;
}

}  // namespace kst::ldir
