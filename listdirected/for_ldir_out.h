// List-directed output shared by the sequential and internal WRITE
// statements: the edit request, value editing and field compaction.
#pragma once
#include <cstddef>
#include <cstdint>

#include "for_items.h"
#include "for_ldir.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_next_item.h"

namespace kst::ldir {

// The edit request of a list-directed value: a format state block of its
// own, filled per value.
using EditRequest = fmt_isb;

inline constexpr uint8_t kModeSignProc = 0x10, kModeSignPlus = 0x04, kModeSignSuppress = 0x08;
inline constexpr uint8_t kModeFixedForm = 0x40;
inline constexpr uint8_t kFlagLdirEdit = 0x08;
inline constexpr uint16_t kEditMsf = 0x01, kEditCtl44 = 0x40;

inline bool is_int_or_logical(uint32_t t) { return t >= 5 && t <= 17; }
inline bool is_real(uint32_t t) { return t == 25 || t == 26 || t == 45 || t == 46 || t == 48 || t == 50; }
inline bool is_complex(uint32_t t) {
    return t == 28 || t == 29 || t == 31 || t == 40 || t == 42 || t == 43 || t == 44 || t == 52;
}
// Complex as the item counter sees it: two values per element.
inline bool counts_two(uint32_t t) { return (t >= 28 && t <= 44) || t == 52; }

inline const wfs_entry *field_table(const lub *b) {
    return lub_test(b, lub_v_msf_widths) ? for__wfs_msf_table : for__wfs_table;
}

// Fills the request for one value of the given entry.
inline void fill_request(EditRequest &rq, lub *b, const wfs_entry &e, uint32_t type, bool ctl44) {
    rq.fisb_a_lub = b;
    rq.fisb_a_dt_iotype = nullptr;
    rq.fisb_a_dt_vlist = nullptr;
    rq.fisb_b_state = 0;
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

// The item decoder with its short way for the common items.
using kst::io::next_item;

// Edits one value into rq.fisb_q_width characters at dest: 0, 61, 63 or
// another message number.
int edit_value(const io_item_rec &item, EditRequest &rq, char *dest);

// Makes the field start with exactly one blank; the caller leaves room for
// one more character after it.  Returns the new length.
int32_t ensure_one_leading_blank_before_data(char *text, int32_t length);

// Length of the text before the first blank (at most n).
inline int32_t text_length(const char *p, int32_t n) {
    int32_t i = 0;
    while (i < n && p[i] != ' ') ++i;
    return i;
}

}  // namespace kst::ldir
