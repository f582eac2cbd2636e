// List-directed view of a unit's internal state block, and the field tables
// of list-directed output.  The view is the leading part of the block that
// lub_a_fmt_isb and lub_a_ldir_isb both point to.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "kestrin.h"

KST_EXTERN_C_BEGIN

typedef struct list_directed_state_block {
    struct lub *lisb_a_lub;
    char *lisb_a_field_buf;        // 2050 bytes while a list-directed READ runs
    char *lisb_a_rpt_re_text;
    char *lisb_a_rpt_im_text;
    int64_t lisb_q_repeat;
    int64_t lisb_q_error;          // kept-back message number, 0 when none
    int64_t lisb_q_rpt_re_len;
    int64_t lisb_q_rpt_im_len;
    int64_t lisb_q_field_len;
    char *lisb_a_field;
    uint8_t lisb_b_field;
    uint8_t lisb_b_scan;
    uint8_t lisb_b_sep;
    uint8_t lisb_b_mode;
    uint8_t lisb_b_spare[4];       // cleared with the four flag bytes
} list_directed_state_block;

// lisb_b_field
#define LISB_V_NULL           0x01u
#define LISB_V_LOGICAL        0x02u
#define LISB_V_INTEGER_TEXT   0x04u
#define LISB_V_NUMERIC        0x08u
#define LISB_V_IN_COMPLEX     0x10u
#define LISB_V_STRING         0x20u
// lisb_b_scan
#define LISB_V_SLASH          0x02u
#define LISB_V_STRING_OPEN    0x04u
#define LISB_V_PAREN_OPEN     0x10u
#define LISB_V_STRING_FIELD   0x40u
#define LISB_V_STRING_CLOSED  0x80u
#define LISB_V_RE_HELD        0x10u  // output
#define LISB_V_CPLX_DONE      0x20u  // output
// lisb_b_sep
#define LISB_V_SEP_SEEN       0x01u
#define LISB_V_SKIP           0x02u
#define LISB_V_RE_DONE        0x04u
#define LISB_V_IM_DONE        0x08u
#define LISB_V_NEW_RECORD     0x10u
#define LISB_V_RPT_VALUE      0x20u
#define LISB_V_QUOTE          0x80u
// lisb_b_mode
#define LISB_V_HAS_POINT      0x01u
#define LISB_V_UNDELIMITED    0x02u
#define LISB_V_EOR_CROSSED    0x04u
#define LISB_V_CHAR_RPT       0x08u
#define LISB_V_CTL44          0x10u

enum { WFS_TABLE_SIZE = 70, WFS_CODE_G = 35, WFS_CODE_I = 36, WFS_CODE_L = 38, WFS_CODE_A = 29 };

extern KST_API const wfs_entry for__wfs_table[WFS_TABLE_SIZE];
extern KST_API const wfs_entry for__wfs_msf_table[WFS_TABLE_SIZE];

struct io_stmt_block;

// List-directed WRITE: external (sequential and stream) and internal.
KST_API int for_write_seq_lis(struct io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, ...);
KST_API int for_write_seq_lis_xmit(struct io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);
KST_API int for_write_int_lis(struct io_stmt_block *blk, uint64_t ctl, const uint8_t *desc,
                              const uint64_t *args, ...);
KST_API int for_write_int_lis_xmit(struct io_stmt_block *blk, const uint8_t *desc, const uint64_t *args);

KST_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(wfs_entry) == 4);
static_assert(offsetof(list_directed_state_block, lisb_q_error) == 40);
static_assert(offsetof(list_directed_state_block, lisb_b_field) == 80);
static_assert(sizeof(list_directed_state_block) == 88);

#include <cstring>

namespace kst::ldir {

// The four flag bytes and the four after them, as one word.
inline void clear_flags(list_directed_state_block *s) {
    std::memset(&s->lisb_b_field, 0, 8);
}

// Sets the view up for a WRITE statement: what output uses is cleared; the
// fields of input are for the statements that read to set up.
inline void begin_output(list_directed_state_block *s, struct lub *b) {
    s->lisb_a_lub = b;
    s->lisb_q_error = 0;
    s->lisb_a_field = nullptr;
    clear_flags(s);
}

}  // namespace kst::ldir
#endif
