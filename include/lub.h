// The unit block: the one record every I/O statement works on.
//
// Field names carry their width: lub_a_ pointer, lub_q_ 64-bit, lub_l_ 32-bit,
// lub_w_ 16-bit, lub_b_ byte.  The field order is part of the library's
// layout; append nothing in the middle.
//
// Flag bits are named lub_v_* and are {flag byte, mask} pairs (C++ below);
// the LUB_* masks give the same bits for C and for switch-like code.
//
// Other names the text-transfer code knows these fields by:
//   rec_buf -> lub_a_buffer          rec_col1 -> lub_a_rec_base
//   rec_high -> lub_a_fmt_fill       next_rec -> lub_a_cur
//   rec_pos (the cursor) -> lub_a_rec_start
//   rec_start (start of a record behind kept records) -> lub_a_pending_end
//   rec_limit (end of record data / room) -> lub_a_data_end
//   data_end (end of valid input in the buffer) -> lub_a_high_water
//   rec_left -> lub_q_rec_len        buf_size -> lub_q_buffer_size
//   io_chunk -> lub_q_block_size     pad_skip -> lub_q_past_end
//   ldir_width -> lub_q_lis_width    last_item_type -> lub_q_lis_prev_type
//   rec_num -> lub_q_recnum          max_rec, internal_recs -> lub_q_maxrec
//   pos_target -> lub_q_pos          saved_errno -> lub_q_errno
//   elem_len -> lub_q_int_rec_len    assoc_var -> lub_a_assocvar
//   assoc_kind -> lub_b_assocvar_kind
//   file_name -> lub_a_filename      file_entry -> lub_a_file_info
//   aio_block -> lub_a_aio           udio_depth -> lub_w_child_depth
//   rec_type -> lub_b_rectype        carriage_ctl -> lub_b_carriage
//   size_kind -> lub_b_size_type     stmt_overrides -> lub_b_overrides
//   err_flags -> lub_b_flags_return  open_opts -> lub_b_flags_opt
//   nml_prefix -> lub_a_prefix_buf   nml_prefix_cap -> lub_q_prefix_cap
// The reserved working words of the transfer statements hold:
//   lub_a_nml_buf      namelist READ component stack (array of pointers)
//   lub_q_nml_word1    its capacity in entries
//   lub_q_nml_word2    index of its top entry, -1 when empty
//   lub_b_nml_byte     group-marker character of namelist input
//   lub_q_wr_state     a zero-size string-like item was the last one met
//   lub_q_fmt_word1    WRITE: format reversion already ended a record;
//                      READ: where the records come from
//   lub_q_fmt_word2    reversion ended the record where the list ended
// (the C++ accessors below name each meaning)
// lub_q_recl is always the capacity including lub_b_rec_overhead.
#pragma once
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "for_core.h"

KST_EXTERN_C_BEGIN

struct aio_block;
struct io_stmt_block;
struct file_info_entry;
struct udio_save_rec;

typedef struct lub {
    // ---- lock and links ----
    global_resource lub_lock;          // mutex initialised only outside -6..99
    struct aio_block *lub_a_aio;       // asynchronous state, null when none
    struct lub *lub_a_aio_next;        // for__aio_lub_table bucket chain
    int64_t lub_q_aio_unit;
    pthread_t lub_q_owner_thread;      // 0 while no statement holds the unit
    struct lub *lub_a_int_next;        // internal files: next older block
    struct lub *lub_a_next;            // unit-table bucket chain

    // ---- record buffer and cursors ----
    char *lub_a_buffer;                // lub_q_buffer_size bytes + guard
    char *lub_a_rec_start;             // record cursor / output fill pointer
    char *lub_a_pending_end;           // output: current record behind kept ones
    char *lub_a_data_end;              // input: record data end; output: record limit
    char *lub_a_rec_base;              // base of the current record
    char *lub_a_fmt_fill;              // end of formatted text; null = rec_start
    char *lub_a_cur;                   // input: next record in the buffer
    char *lub_a_high_water;            // input: end of valid data in the buffer
    void *lub_a_assocvar;
    void *lub_a_fmt_isb;
    void *lub_a_ldir_isb;
    char *lub_a_filename;              // NUL-terminated
    struct io_stmt_block *lub_a_stmt_block;
    const char *lub_a_msg_keyword;     // %s insert of the next message
    void *lub_a_size_var;
    char *lub_a_int_rec;               // internal files: current record
    void *lub_a_nml_buf;
    void *lub_a_prefix_buf;
    struct file_info_entry *lub_a_file_info;
    void *lub_a_item_dest;             // variable a whole record is read into
    char *lub_a_iomsg;
    char *lub_a_mark;                  // moves with the buffer when it grows
    struct udio_save_rec *lub_a_udio_save;
    int64_t lub_q_int_rec_len;
    int64_t lub_q_rec_len;
    int64_t lub_q_recnum;              // LUB_RECNUM_UNKNOWN when unknown
    int64_t lub_q_cache_first;
    int64_t lub_q_cache_end;
    int64_t lub_q_pos;                 // POS= minus one
    int64_t lub_q_file_pos;
    int64_t lub_q_buf_file_pos;
    int64_t lub_q_buf_read;
    int64_t lub_q_carry;
    int64_t lub_q_maxrec;              // 0 = no limit; internal files: records left
    int32_t lub_l_fd;
    int64_t lub_q_errno;
    int64_t lub_q_buffer_size;         // without the guard pattern
    int64_t lub_q_rec_read;
    int64_t lub_q_iomsg_len;
    int64_t lub_q_recl;                // record length + lub_b_rec_overhead
    int64_t lub_q_recl_spec;
    int64_t lub_q_recl_bytes;
    int64_t lub_q_unit;
    int64_t lub_q_msg_keyword_len;
    int64_t lub_q_past_end;
    int64_t lub_q_size_count;
    int64_t lub_q_subrec_hdr_pos;
    int64_t lub_q_subrec_written;
    int64_t lub_q_nml_word1;
    int64_t lub_q_nml_word2;
    int64_t lub_q_prefix_cap;
    int64_t lub_q_wr_state;
    int64_t lub_q_lis_prev_type;
    int64_t lub_q_fmt_word1;
    int64_t lub_q_fmt_word2;
    int64_t lub_q_item_dest_len;
    int64_t lub_q_org_code;
    int64_t lub_q_block_size;          // 0 means LUB_DEFAULT_BLOCK_SIZE
    int64_t lub_q_subrec_room;         // -1 when no subrecord is open
    int64_t lub_q_block_piece;
    int64_t lub_q_subrec_count;
    int64_t lub_q_subrec_left;
    int64_t lub_q_buf_threshold;
    int64_t lub_q_lis_width;

    // ---- attribute and mode bytes ----
    int16_t lub_w_filename_len;
    uint16_t lub_w_child_depth;
    uint8_t lub_b_rectype;
    uint8_t lub_b_organization;
    uint8_t lub_b_carriage;
    uint8_t lub_b_assocvar_kind;
    uint8_t lub_b_convert;
    uint8_t lub_b_delim;
    uint8_t lub_b_delim_saved;
    uint8_t lub_b_size_type;
    uint8_t lub_b_stmt_kind;
    uint8_t lub_b_nml_byte;
    uint8_t lub_b_bb_mark;
    uint8_t lub_b_round;
    uint8_t lub_b_round_saved;
    uint8_t lub_b_decimal;
    uint8_t lub_b_decimal_saved;
    uint8_t lub_b_sign;
    uint8_t lub_b_sign_saved;
    uint8_t lub_b_encoding;
    uint8_t lub_b_rec_overhead;
    uint8_t lub_b_flags_opt;
    uint8_t lub_b_flags_open;
    uint8_t lub_b_flags_form;
    uint8_t lub_b_flags_access;
    uint8_t lub_b_flags_return;
    uint8_t lub_b_flags_convert;
    uint8_t lub_b_flags_pad;
    uint8_t lub_b_flags_rec;
    uint8_t lub_b_flags_form2;
    uint8_t lub_b_flags_buf;
    uint8_t lub_b_flags_subrec;
    uint8_t lub_b_overrides;
    uint8_t lub_b_flags_rec2;
    uint8_t lub_b_flags_state;
    uint8_t lub_b_flags_iostat;
    // Extra holds of the unit by the statement's own thread (an inner
    // statement such as the error path's INQUIRE); kept by a reset.
    uint16_t lub_w_hold_depth;
    // errno of a failed write-out of a buffered unit, 0 while none failed:
    // its kept records are lost, so its later output fails too.
    int32_t lub_l_write_errno;
    // Size of the regular file when it was connected, 0 when unknown or
    // since the unit cut the file itself: a text file found shorter at its
    // end was cut by another writer while it was read.
    int64_t lub_q_size_at_open;
    // The file layer's move count when a formatted stream WRITE found the
    // offset at the file's end (0: not known): while it holds, the records
    // it writes end the file and need no cut.
    uint64_t lub_q_end_moves;

    // Set once a statement has returned that failure to the program
    // (IOSTAT=, ERR=): the exit walk's close does not report it again.
    uint8_t lub_b_write_fail_taken;
} lub;

// 15 characters and a NUL after every record buffer of a connected file.
#define LUB_GUARD_SIZE 16

#define LUB_RECNUM_UNKNOWN ((int64_t)-2147483648LL)
#define LUB_DEFAULT_BLOCK_SIZE 131072
#define LUB_PREFIX_ENTRIES 5000

// ---- codes of the attribute bytes ----
enum {
    LUB_RECTYPE_UNKNOWN = 0, LUB_RECTYPE_FIXED = 1, LUB_RECTYPE_VARIABLE = 2,
    LUB_RECTYPE_SEGMENTED = 3, LUB_RECTYPE_VARIABLE4 = 4, LUB_RECTYPE_STREAM = 5,
    LUB_RECTYPE_STREAM_LF = 6, LUB_RECTYPE_STREAM_CR = 7, LUB_RECTYPE_STREAM_CRLF = 8,
};
enum { LUB_ORG_UNKNOWN = 0, LUB_ORG_SEQUENTIAL = 1, LUB_ORG_RELATIVE = 2, LUB_ORG_INDEXED = 3 };
enum { LUB_CC_UNKNOWN = 0, LUB_CC_FORTRAN = 1, LUB_CC_LIST = 2, LUB_CC_NONE = 3 };
enum {
    LUB_CONVERT_NONE = 0, LUB_CONVERT_VAXG = 1, LUB_CONVERT_VAXD = 2, LUB_CONVERT_IBM = 3,
    LUB_CONVERT_CRAY = 4, LUB_CONVERT_FDX = 5, LUB_CONVERT_FGX = 6,
};
enum { LUB_DELIM_NONE = 0, LUB_DELIM_QUOTE = 0x22, LUB_DELIM_APOSTROPHE = 0x27 };
enum {
    LUB_ROUND_UNSET = 0 /* as NEAREST */, LUB_ROUND_UP = 1, LUB_ROUND_DOWN = 2, LUB_ROUND_ZERO = 3,
    LUB_ROUND_NEAREST = 4, LUB_ROUND_COMPATIBLE = 5, LUB_ROUND_PROCESSOR_DEFINED = 6,
};
enum { LUB_DECIMAL_UNSET = 0 /* as POINT */, LUB_DECIMAL_POINT = 1, LUB_DECIMAL_COMMA = 2 };
enum { LUB_SIGN_UNSET = 0 /* as PROCESSOR_DEFINED */, LUB_SIGN_PROCESSOR_DEFINED = 1, LUB_SIGN_PLUS = 2, LUB_SIGN_SUPPRESS = 3 };
enum { LUB_ENCODING_NONE = 0, LUB_ENCODING_DEFAULT = 1, LUB_ENCODING_UTF8 = 2 };
enum { LUB_BB_MARK_1 = 0x81, LUB_BB_MARK_2 = 0x82, LUB_BB_MARK_3 = 0x83 };
// lub_q_org_code
enum {
    LUB_ORGCODE_TERMINAL = 1, LUB_ORGCODE_FMT_DIRECT = 2, LUB_ORGCODE_FMT_SEQ = 3,
    LUB_ORGCODE_BIN_DIRECT = 4, LUB_ORGCODE_BIN_SEQ = 5, LUB_ORGCODE_UNF_DIRECT = 6,
    LUB_ORGCODE_UNF_SEQ_BB = 7, LUB_ORGCODE_FMT_KEYED = 8, LUB_ORGCODE_UNF_KEYED = 9,
    LUB_ORGCODE_BIN_KEYED = 10, LUB_ORGCODE_UNF_SEQ = 11,
};

// ---- flag masks, by byte ----
// lub_b_flags_opt (option bits copied from a control word at connection)
#define LUB_OPT_COMPAT        0x01u  // control bit 7
#define LUB_OPT_STANDARD      0x02u  // control bit 18
#define LUB_OPT_COMPAT2       0x04u  // control bit 27
#define LUB_OPT_NO_CHAR_BLANK 0x08u  // control bit 26
#define LUB_OPT_LOGICAL_ONE   0x10u  // control bit 30
#define LUB_OPT_STD_ERRORS    0x20u  // control bit 27 (second copy)
#define LUB_OPT_MSF_WIDTHS    0x40u  // control bit 29
#define LUB_OPT_BYTE_BLOCKED  0x80u  // control bit 29 (second copy)
// lub_b_flags_open
#define LUB_OPEN_CTL32        0x01u  // control bit 32 of the implicit connection
#define LUB_OPEN_CC_LOW       0x02u  // control bit 34: low bit of the preset below
#define LUB_OPEN_CC_HIGH      0x04u  // control bit 35: its high bit
#define LUB_OPEN_FROM_CTL     0x07u  // the three bits copied from the control word
#define LUB_OPEN_CC_PRESET    0x06u  // 2-bit field: LUB_CC_* of a preconnected unit
#define LUB_OPEN_CC_SHIFT     1
#define LUB_OPEN_PRECONN      0x18u  // 2-bit field: LUB_PRECONN_*
#define LUB_OPEN_PRECONN_SHIFT 3
#define LUB_OPEN_CONNECTED    0x20u
#define LUB_OPEN_READONLY     0x40u
#define LUB_OPEN_SHARE_LOCK   0x80u
// Both bits set (no preconnection sets them) reads as a stream preconnection.
enum { LUB_PRECONN_NONE = 0, LUB_PRECONN_STREAM = 1, LUB_PRECONN_ENV = 2, LUB_PRECONN_BOTH = 3 };
// lub_b_flags_form
#define LUB_FORM_SHARED       0x01u  // SHARED (or SHARE='DENYNONE') at connection
#define LUB_FORM_OLD          0x02u
#define LUB_FORM_SCRATCH      0x04u
#define LUB_FORM_DELETE       0x08u
#define LUB_FORM_PRINT        0x10u
#define LUB_FORM_SUBMIT       0x20u
#define LUB_FORM_FORMATTED    0x40u
#define LUB_FORM_UNFORMATTED  0x80u
// lub_b_flags_access
#define LUB_ACC_APPEND_PENDING 0x01u
#define LUB_ACC_SEQUENTIAL    0x02u
#define LUB_ACC_STREAM        0x04u
#define LUB_ACC_DIRECT        0x08u
#define LUB_ACC_KEYED         0x10u
#define LUB_ACC_BLANK_NULL    0x20u
#define LUB_ACC_BLANK_SAVED   0x40u
#define LUB_ACC_UNBOUNDED     0x80u
// lub_b_flags_return
#define LUB_RET_ERR           0x01u
#define LUB_RET_END           0x02u
#define LUB_RET_EOR           0x04u
#define LUB_RET_POSITIONABLE  0x08u
#define LUB_RET_BIT4          0x10u
#define LUB_RET_EOF_TAKEN     0x20u
#define LUB_RET_IN_RECORD     0x40u
// lub_b_flags_convert
#define LUB_CVT_NOT_PLAIN     0x01u  // kept by lub_keep_plain
#define LUB_CVT_READAHEAD     0x02u
#define LUB_CVT_KEPT_RECORDS  0x04u
#define LUB_CVT_TRUNCATE      0x08u
#define LUB_CVT_NONNATIVE     0x10u
#define LUB_CVT_BYTESWAP      0x20u
#define LUB_CVT_NO_TERMINATOR 0x40u
#define LUB_CVT_DISPOSE       0x80u
// lub_b_flags_pad
#define LUB_PAD_WRITEONLY     0x01u
#define LUB_PAD_YES           0x02u
#define LUB_PAD_SAVED         0x04u
#define LUB_PAD_STMT          0x08u
#define LUB_PAD_SIZE          0x10u
#define LUB_PAD_CTL22         0x20u  // control bits 22, 23, 24 of formatted statements
#define LUB_PAD_CTL23         0x40u
#define LUB_PAD_CTL24         0x80u
// lub_b_flags_rec
#define LUB_REC_SUBRECORDS    0x01u
#define LUB_REC_NO_BACKPATCH  0x02u
#define LUB_REC_ASIS          0x04u
#define LUB_REC_RETURN_63     0x08u
#define LUB_REC_FELL_READONLY 0x10u
#define LUB_REC_CONTINUED     0x20u
#define LUB_REC_DIRECT_READ   0x40u
#define LUB_REC_APPENDING     0x80u  // descriptor in O_APPEND mode while the unit stays at the end
// lub_b_flags_form2
#define LUB_F2_BINARY_LAYOUT  0x01u
#define LUB_F2_BINARY         0x02u
#define LUB_F2_SHARE_READ     0x04u
#define LUB_F2_DENYRD         0x08u
#define LUB_F2_SHARE_WRITE    0x10u
#define LUB_F2_DENYWR         0x20u
#define LUB_F2_BB_AT_START    0x40u
#define LUB_F2_ASYNC          0x80u  // ASYNCHRONOUS='YES' at connection
// lub_b_flags_buf
#define LUB_BUF_CMDLINE_NAMES 0x04u
#define LUB_BUF_CMDLINE2      0x08u
#define LUB_BUF_UNF_PENDING   0x10u
#define LUB_BUF_DEFAULT       0x20u
#define LUB_BUF_BUFFERED      0x40u
#define LUB_BUF_WORK          0x80u
// lub_b_flags_subrec
#define LUB_SUB_DEVICE_FLAG   0x01u
#define LUB_SUB_REWOUND       0x02u
#define LUB_SUB_PRECONN_CLOSED 0x04u
#define LUB_SUB_MSG_POSITION  0x08u
#define LUB_SUB_STRIP_CRS     0x10u
#define LUB_SUB_SIGN          0x20u
#define LUB_SUB_NEG_TRAILER   0x40u
// lub_b_overrides
#define LUB_OVR_BLANK         0x01u
#define LUB_OVR_DECIMAL       0x02u
#define LUB_OVR_DELIM         0x04u
#define LUB_OVR_PAD           0x08u
#define LUB_OVR_ROUND         0x10u
#define LUB_OVR_SIGN          0x20u
#define LUB_OVR_MODES         0x3Fu
#define LUB_OVR_CTL37         0x40u
#define LUB_OVR_CTL39         0x80u
// lub_b_flags_rec2
#define LUB_R2_PIECES         0x01u
#define LUB_R2_BUFFERED_POS   0x04u
#define LUB_R2_BUFFER_STDOUT  0x08u
#define LUB_R2_NO_WRAP_MARGIN 0x10u
#define LUB_R2_THRESHOLD      0x40u
// lub_b_flags_state
#define LUB_ST_SUBREC_READ    0x01u
#define LUB_ST_LOCKED         0x02u
#define LUB_ST_EVAPORATED     0x04u
#define LUB_ST_STMT           0x08u
#define LUB_ST_CONNECTING     0x10u   // an OPEN connects the unit afresh: its end attaches the ownership block
#define LUB_ST_CTL45          0x40u
#define LUB_ST_CTL46          0x80u
// lub_b_flags_iostat
#define LUB_IOS_BOUNDED       0x01u
#define LUB_IOS_UNBUFFERED    0x02u
#define LUB_IOS_RECL_WORDS    0x04u
#define LUB_IOS_IOSTAT        0x10u
#define LUB_IOS_CTL48         0x20u
#define LUB_IOS_CTL49         0x40u

KST_EXTERN_C_END

#ifndef __cplusplus
static const char buffer_guard_pattern[LUB_GUARD_SIZE] __attribute__((unused)) = "@#3#5#7#9#0#3#5";
#else
#include <cstring>

#include "for_file_info.h"

inline constexpr char buffer_guard_pattern[LUB_GUARD_SIZE] = "@#3#5#7#9#0#3#5";

static_assert(offsetof(lub, lub_lock) == 0, "the lock record begins the block");
static_assert(sizeof(void *) == 8 && sizeof(pthread_t) == 8, "pointers and thread ids are 8 bytes");
static_assert(sizeof(buffer_guard_pattern) == 16 && buffer_guard_pattern[15] == '\0');
static_assert(LUB_OPEN_CC_PRESET == (LUB_OPEN_CC_LOW | LUB_OPEN_CC_HIGH) &&
              LUB_OPEN_FROM_CTL == (LUB_OPEN_CTL32 | LUB_OPEN_CC_PRESET) &&
              LUB_OPEN_CC_PRESET >> LUB_OPEN_CC_SHIFT == LUB_CC_NONE &&
              LUB_OPEN_PRECONN >> LUB_OPEN_PRECONN_SHIFT == LUB_PRECONN_BOTH);

namespace kst {

// One flag bit of the unit block: which byte, which mask.
struct lub_flag {
    uint8_t lub::*byte;
    uint8_t mask;
};

// The state byte is read by threads waiting for the unit while its holder
// changes it: every access to it is atomic.  Only the holder writes it, so
// a load and a store (no locked instruction) make each change.
inline uint8_t lub_state_load(const lub *b) { return __atomic_load_n(&b->lub_b_flags_state, __ATOMIC_ACQUIRE); }
inline void lub_state_set(lub *b, uint8_t m) {
    __atomic_store_n(&b->lub_b_flags_state, static_cast<uint8_t>(lub_state_load(b) | m), __ATOMIC_RELEASE);
}
inline void lub_state_clear(lub *b, uint8_t m) {
    __atomic_store_n(&b->lub_b_flags_state, static_cast<uint8_t>(lub_state_load(b) & ~m), __ATOMIC_RELEASE);
}
inline void lub_state_put(lub *b, uint8_t m, bool on) { on ? lub_state_set(b, m) : lub_state_clear(b, m); }
inline void lub_state_store(lub *b, uint8_t v) { __atomic_store_n(&b->lub_b_flags_state, v, __ATOMIC_RELEASE); }

// Zeroes the block after lub_a_aio to its end except the owner word and the
// state byte, which waiting threads read while the holder resets the block.
// The ownership block belongs to the unit, not to its connection: it goes
// only when the unit leaves the table.
inline void lub_zero_body(lub *b) {
    char *p = reinterpret_cast<char *>(b);
    constexpr size_t from = offsetof(lub, lub_a_aio) + sizeof(b->lub_a_aio);
    constexpr size_t owner = offsetof(lub, lub_q_owner_thread), owner_end = owner + sizeof(pthread_t);
    constexpr size_t state = offsetof(lub, lub_b_flags_state);
    static_assert(from <= owner && owner_end <= state);
    std::memset(p + from, 0, owner - from);
    std::memset(p + owner_end, 0, state - owner_end);
    std::memset(p + state + 1, 0, sizeof(lub) - state - 1);
}

// Always inlined: with a constant flag each is one byte operation, and the
// connection code asks dozens of them.
[[gnu::always_inline]] inline bool lub_test(const lub *b, lub_flag f) {
    if (f.byte == &lub::lub_b_flags_state) return (lub_state_load(b) & f.mask) != 0;
    return (b->*f.byte & f.mask) != 0;
}
[[gnu::always_inline]] inline void lub_set(lub *b, lub_flag f) {
    if (f.byte == &lub::lub_b_flags_state) return lub_state_set(b, f.mask);
    b->*f.byte |= f.mask;
}
[[gnu::always_inline]] inline void lub_clear(lub *b, lub_flag f) {
    if (f.byte == &lub::lub_b_flags_state) return lub_state_clear(b, f.mask);
    b->*f.byte &= static_cast<uint8_t>(~f.mask);
}
[[gnu::always_inline]] inline void lub_put(lub *b, lub_flag f, bool on) { on ? lub_set(b, f) : lub_clear(b, f); }

inline uint8_t lub_cc_preset(const lub *b) {
    return (b->lub_b_flags_open & LUB_OPEN_CC_PRESET) >> LUB_OPEN_CC_SHIFT;
}
inline uint8_t lub_preconn_kind(const lub *b) {
    return (b->lub_b_flags_open & LUB_OPEN_PRECONN) >> LUB_OPEN_PRECONN_SHIFT;
}
inline void lub_set_preconn_kind(lub *b, uint8_t kind) {
    b->lub_b_flags_open = static_cast<uint8_t>((b->lub_b_flags_open & ~LUB_OPEN_PRECONN) |
                                               ((kind << LUB_OPEN_PRECONN_SHIFT) & LUB_OPEN_PRECONN));
}

// ---- words that mean one thing in one mode and another in the next ----
// lub_q_maxrec: an external unit's MAXREC= limit (0: none); an internal
// file's records left, the current one included.
inline int64_t lub_max_records(const lub *b) { return b->lub_q_maxrec; }
inline void lub_set_max_records(lub *b, int64_t n) { b->lub_q_maxrec = n; }
inline int64_t lub_records_left(const lub *b) { return b->lub_q_maxrec; }
inline void lub_set_records_left(lub *b, int64_t n) { b->lub_q_maxrec = n; }
// A record of an internal file is used up by moving to the next.
inline bool lub_take_record(lub *b) {
    if (b->lub_q_maxrec < 2) return false;
    --b->lub_q_maxrec;
    return true;
}
// lub_q_fmt_word1: in a formatted WRITE, format reversion has already
// ended a record; in a formatted READ, where its records come from.
inline bool lub_reversion_ended(const lub *b) { return b->lub_q_fmt_word1 != 0; }
inline void lub_set_reversion_ended(lub *b, bool on) { b->lub_q_fmt_word1 = on ? 1 : 0; }
inline int64_t lub_read_source(const lub *b) { return b->lub_q_fmt_word1; }
inline void lub_set_read_source(lub *b, int64_t source) { b->lub_q_fmt_word1 = source; }
// lub_q_fmt_word2 (formatted WRITE): reversion ended the record where the
// list ended.
inline bool lub_reversion_at_list_end(const lub *b) { return b->lub_q_fmt_word2 != 0; }
inline void lub_set_reversion_at_list_end(lub *b, bool on) { b->lub_q_fmt_word2 = on ? 1 : 0; }
// lub_q_wr_state (WRITE): a zero-size item was the last one met.
inline bool lub_zero_size_last(const lub *b) { return b->lub_q_wr_state != 0; }
inline void lub_set_zero_size_last(lub *b, bool on) { b->lub_q_wr_state = on ? 1 : 0; }

// Writes the guard after the buffer (allocated with LUB_GUARD_SIZE extra bytes).
inline void lub_put_guard(lub *b) {
    std::memcpy(b->lub_a_buffer + b->lub_q_buffer_size, buffer_guard_pattern, LUB_GUARD_SIZE);
}
inline bool lub_guard_intact(const lub *b) {
    return std::memcmp(b->lub_a_buffer + b->lub_q_buffer_size, buffer_guard_pattern,
                       LUB_GUARD_SIZE) == 0;
}

// ---- the flag bits by name ----
// lub_b_flags_opt
inline constexpr lub_flag lub_v_ldio_char_col1{&lub::lub_b_flags_opt, LUB_OPT_COMPAT};
inline constexpr lub_flag lub_v_compat_opt{&lub::lub_b_flags_opt, LUB_OPT_COMPAT};
inline constexpr lub_flag lub_v_not_f77rtl{&lub::lub_b_flags_opt, LUB_OPT_STANDARD};
inline constexpr lub_flag lub_v_nonadv_dollar{&lub::lub_b_flags_opt, LUB_OPT_COMPAT2};
inline constexpr lub_flag lub_v_ldio_no_char_blank{&lub::lub_b_flags_opt, LUB_OPT_NO_CHAR_BLANK};
inline constexpr lub_flag lub_v_logical_one{&lub::lub_b_flags_opt, LUB_OPT_LOGICAL_ONE};
inline constexpr lub_flag lub_v_std_errors{&lub::lub_b_flags_opt, LUB_OPT_STD_ERRORS};
inline constexpr lub_flag lub_v_msf_widths{&lub::lub_b_flags_opt, LUB_OPT_MSF_WIDTHS};
inline constexpr lub_flag lub_v_byte_blocked{&lub::lub_b_flags_opt, LUB_OPT_BYTE_BLOCKED};
// lub_b_flags_open
inline constexpr lub_flag lub_v_opened{&lub::lub_b_flags_open, LUB_OPEN_CONNECTED};
inline constexpr lub_flag lub_v_readonly{&lub::lub_b_flags_open, LUB_OPEN_READONLY};
inline constexpr lub_flag lub_v_share_lock{&lub::lub_b_flags_open, LUB_OPEN_SHARE_LOCK};
// lub_b_flags_form
inline constexpr lub_flag lub_v_shared{&lub::lub_b_flags_form, LUB_FORM_SHARED};
inline constexpr lub_flag lub_v_status_old{&lub::lub_b_flags_form, LUB_FORM_OLD};
inline constexpr lub_flag lub_v_scratch{&lub::lub_b_flags_form, LUB_FORM_SCRATCH};
inline constexpr lub_flag lub_v_delete_at_close{&lub::lub_b_flags_form, LUB_FORM_DELETE};
inline constexpr lub_flag lub_v_print_at_close{&lub::lub_b_flags_form, LUB_FORM_PRINT};
inline constexpr lub_flag lub_v_submit_at_close{&lub::lub_b_flags_form, LUB_FORM_SUBMIT};
inline constexpr lub_flag lub_v_formatted{&lub::lub_b_flags_form, LUB_FORM_FORMATTED};
inline constexpr lub_flag lub_v_unformatted{&lub::lub_b_flags_form, LUB_FORM_UNFORMATTED};
// lub_b_flags_access
inline constexpr lub_flag lub_v_append_pending{&lub::lub_b_flags_access, LUB_ACC_APPEND_PENDING};
inline constexpr lub_flag lub_v_seq_access{&lub::lub_b_flags_access, LUB_ACC_SEQUENTIAL};
inline constexpr lub_flag lub_v_stream{&lub::lub_b_flags_access, LUB_ACC_STREAM};
inline constexpr lub_flag lub_v_direct{&lub::lub_b_flags_access, LUB_ACC_DIRECT};
inline constexpr lub_flag lub_v_keyed{&lub::lub_b_flags_access, LUB_ACC_KEYED};
inline constexpr lub_flag lub_v_blank_null{&lub::lub_b_flags_access, LUB_ACC_BLANK_NULL};
inline constexpr lub_flag lub_v_blank_null_saved{&lub::lub_b_flags_access, LUB_ACC_BLANK_SAVED};
inline constexpr lub_flag lub_v_growable_rec{&lub::lub_b_flags_access, LUB_ACC_UNBOUNDED};
// lub_b_flags_return
inline constexpr lub_flag lub_v_err_given{&lub::lub_b_flags_return, LUB_RET_ERR};
inline constexpr lub_flag lub_v_end_given{&lub::lub_b_flags_return, LUB_RET_END};
inline constexpr lub_flag lub_v_eor_given{&lub::lub_b_flags_return, LUB_RET_EOR};
inline constexpr lub_flag lub_v_seekable{&lub::lub_b_flags_return, LUB_RET_POSITIONABLE};
inline constexpr lub_flag lub_v_ret_bit4{&lub::lub_b_flags_return, LUB_RET_BIT4};
inline constexpr lub_flag lub_v_eof_taken{&lub::lub_b_flags_return, LUB_RET_EOF_TAKEN};
inline constexpr lub_flag lub_v_in_record{&lub::lub_b_flags_return, LUB_RET_IN_RECORD};
// lub_b_flags_convert
inline constexpr lub_flag lub_v_not_plain{&lub::lub_b_flags_convert, LUB_CVT_NOT_PLAIN};
inline constexpr lub_flag lub_v_readahead{&lub::lub_b_flags_convert, LUB_CVT_READAHEAD};
inline constexpr lub_flag lub_v_out_pending{&lub::lub_b_flags_convert, LUB_CVT_KEPT_RECORDS};
inline constexpr lub_flag lub_v_truncate_after_write{&lub::lub_b_flags_convert, LUB_CVT_TRUNCATE};
inline constexpr lub_flag lub_v_nonnative{&lub::lub_b_flags_convert, LUB_CVT_NONNATIVE};
inline constexpr lub_flag lub_v_byteswap{&lub::lub_b_flags_convert, LUB_CVT_BYTESWAP};
inline constexpr lub_flag lub_v_dollar_cc{&lub::lub_b_flags_convert, LUB_CVT_NO_TERMINATOR};
inline constexpr lub_flag lub_v_dispose{&lub::lub_b_flags_convert, LUB_CVT_DISPOSE};
// lub_b_flags_pad
inline constexpr lub_flag lub_v_writeonly{&lub::lub_b_flags_pad, LUB_PAD_WRITEONLY};
inline constexpr lub_flag lub_v_pad_yes{&lub::lub_b_flags_pad, LUB_PAD_YES};
inline constexpr lub_flag lub_v_pad_yes_saved{&lub::lub_b_flags_pad, LUB_PAD_SAVED};
inline constexpr lub_flag lub_v_pad_active{&lub::lub_b_flags_pad, LUB_PAD_STMT};
inline constexpr lub_flag lub_v_size_active{&lub::lub_b_flags_pad, LUB_PAD_SIZE};
inline constexpr lub_flag lub_v_ctl22{&lub::lub_b_flags_pad, LUB_PAD_CTL22};
inline constexpr lub_flag lub_v_ctl23{&lub::lub_b_flags_pad, LUB_PAD_CTL23};
inline constexpr lub_flag lub_v_coerce_types{&lub::lub_b_flags_pad, LUB_PAD_CTL24};
// lub_b_flags_rec
inline constexpr lub_flag lub_v_subrecords{&lub::lub_b_flags_rec, LUB_REC_SUBRECORDS};
inline constexpr lub_flag lub_v_no_backpatch{&lub::lub_b_flags_rec, LUB_REC_NO_BACKPATCH};
inline constexpr lub_flag lub_v_recnum_unknown{&lub::lub_b_flags_rec, LUB_REC_ASIS};
inline constexpr lub_flag lub_v_ignore_cvt_err{&lub::lub_b_flags_rec, LUB_REC_RETURN_63};
inline constexpr lub_flag lub_v_fell_readonly{&lub::lub_b_flags_rec, LUB_REC_FELL_READONLY};
inline constexpr lub_flag lub_v_dt_skip{&lub::lub_b_flags_rec, LUB_REC_CONTINUED};
inline constexpr lub_flag lub_v_read_direct{&lub::lub_b_flags_rec, LUB_REC_DIRECT_READ};
inline constexpr lub_flag lub_v_appending{&lub::lub_b_flags_rec, LUB_REC_APPENDING};
// lub_b_flags_form2
inline constexpr lub_flag lub_v_binary_layout{&lub::lub_b_flags_form2, LUB_F2_BINARY_LAYOUT};
inline constexpr lub_flag lub_v_binary{&lub::lub_b_flags_form2, LUB_F2_BINARY};
inline constexpr lub_flag lub_v_share_read{&lub::lub_b_flags_form2, LUB_F2_SHARE_READ};
inline constexpr lub_flag lub_v_share_denyrd{&lub::lub_b_flags_form2, LUB_F2_DENYRD};
inline constexpr lub_flag lub_v_share_write{&lub::lub_b_flags_form2, LUB_F2_SHARE_WRITE};
inline constexpr lub_flag lub_v_share_denywr{&lub::lub_b_flags_form2, LUB_F2_DENYWR};
inline constexpr lub_flag lub_v_bb_at_start{&lub::lub_b_flags_form2, LUB_F2_BB_AT_START};
inline constexpr lub_flag lub_v_async_open{&lub::lub_b_flags_form2, LUB_F2_ASYNC};
// lub_b_flags_buf
inline constexpr lub_flag lub_v_cmdline_names{&lub::lub_b_flags_buf, LUB_BUF_CMDLINE_NAMES};
inline constexpr lub_flag lub_v_cmdline_names2{&lub::lub_b_flags_buf, LUB_BUF_CMDLINE2};
inline constexpr lub_flag lub_v_unf_rec_pending{&lub::lub_b_flags_buf, LUB_BUF_UNF_PENDING};
inline constexpr lub_flag lub_v_buffered_default{&lub::lub_b_flags_buf, LUB_BUF_DEFAULT};
inline constexpr lub_flag lub_v_buffered{&lub::lub_b_flags_buf, LUB_BUF_BUFFERED};
inline constexpr lub_flag lub_v_xfer_work{&lub::lub_b_flags_buf, LUB_BUF_WORK};
// lub_b_flags_subrec
inline constexpr lub_flag lub_v_device_flag{&lub::lub_b_flags_subrec, LUB_SUB_DEVICE_FLAG};
inline constexpr lub_flag lub_v_rewound{&lub::lub_b_flags_subrec, LUB_SUB_REWOUND};
inline constexpr lub_flag lub_v_preconn_closed{&lub::lub_b_flags_subrec, LUB_SUB_PRECONN_CLOSED};
inline constexpr lub_flag lub_v_nml_read{&lub::lub_b_flags_subrec, LUB_SUB_MSG_POSITION};
inline constexpr lub_flag lub_v_lis_read{&lub::lub_b_flags_subrec, LUB_SUB_STRIP_CRS};
inline constexpr lub_flag lub_v_subrec_sign{&lub::lub_b_flags_subrec, LUB_SUB_SIGN};
inline constexpr lub_flag lub_v_neg_trailer{&lub::lub_b_flags_subrec, LUB_SUB_NEG_TRAILER};
// lub_b_overrides
inline constexpr lub_flag lub_v_blank_override{&lub::lub_b_overrides, LUB_OVR_BLANK};
inline constexpr lub_flag lub_v_decimal_override{&lub::lub_b_overrides, LUB_OVR_DECIMAL};
inline constexpr lub_flag lub_v_delim_override{&lub::lub_b_overrides, LUB_OVR_DELIM};
inline constexpr lub_flag lub_v_pad_override{&lub::lub_b_overrides, LUB_OVR_PAD};
inline constexpr lub_flag lub_v_round_override{&lub::lub_b_overrides, LUB_OVR_ROUND};
inline constexpr lub_flag lub_v_sign_override{&lub::lub_b_overrides, LUB_OVR_SIGN};
inline constexpr lub_flag lub_v_strict_typing{&lub::lub_b_overrides, LUB_OVR_CTL37};
inline constexpr lub_flag lub_v_ldio_one_blank{&lub::lub_b_overrides, LUB_OVR_CTL39};
// lub_b_flags_rec2
inline constexpr lub_flag lub_v_read_in_pieces{&lub::lub_b_flags_rec2, LUB_R2_PIECES};
inline constexpr lub_flag lub_v_buffered_pos{&lub::lub_b_flags_rec2, LUB_R2_BUFFERED_POS};
inline constexpr lub_flag lub_v_buffer_stdout{&lub::lub_b_flags_rec2, LUB_R2_BUFFER_STDOUT};
inline constexpr lub_flag lub_v_no_wrap_margin{&lub::lub_b_flags_rec2, LUB_R2_NO_WRAP_MARGIN};
inline constexpr lub_flag lub_v_threshold_valid{&lub::lub_b_flags_rec2, LUB_R2_THRESHOLD};
// lub_b_flags_state
inline constexpr lub_flag lub_v_subrec_reading{&lub::lub_b_flags_state, LUB_ST_SUBREC_READ};
inline constexpr lub_flag lub_v_locked{&lub::lub_b_flags_state, LUB_ST_LOCKED};
inline constexpr lub_flag lub_v_evaporated{&lub::lub_b_flags_state, LUB_ST_EVAPORATED};
inline constexpr lub_flag lub_v_stmt_fresh{&lub::lub_b_flags_state, LUB_ST_STMT};
inline constexpr lub_flag lub_v_udio_check{&lub::lub_b_flags_state, LUB_ST_CTL45};
inline constexpr lub_flag lub_v_blank_ends_word{&lub::lub_b_flags_state, LUB_ST_CTL46};
// lub_b_flags_iostat
inline constexpr lub_flag lub_v_bounded_growth{&lub::lub_b_flags_iostat, LUB_IOS_BOUNDED};
inline constexpr lub_flag lub_v_unbuffered{&lub::lub_b_flags_iostat, LUB_IOS_UNBUFFERED};
inline constexpr lub_flag lub_v_recl_words{&lub::lub_b_flags_iostat, LUB_IOS_RECL_WORDS};
inline constexpr lub_flag lub_v_iostat_given{&lub::lub_b_flags_iostat, LUB_IOS_IOSTAT};
inline constexpr lub_flag lub_v_ctl48{&lub::lub_b_flags_iostat, LUB_IOS_CTL48};
inline constexpr lub_flag lub_v_ctl49{&lub::lub_b_flags_iostat, LUB_IOS_CTL49};

// The unit is plain (lub_v_not_plain clear) while none of its own states
// asks a one-item statement to take the item loop: no child statement runs
// on it, no non-advancing record is open on its file (output kept or input
// left), no asynchronous connection.  Whatever changes one of those calls
// this; the one-item paths test the bit among their other flag bits.
inline void lub_keep_plain(lub *b) {
    const file_info_entry *f = b->lub_a_file_info;
    const bool busy = b->lub_w_child_depth != 0 || (b->lub_b_flags_form2 & LUB_F2_ASYNC) != 0 ||
                      (f && (f->lf_b_pending || f->lf_b_readahead));
    lub_put(b, lub_v_not_plain, busy);
}

}  // namespace kst
#endif
