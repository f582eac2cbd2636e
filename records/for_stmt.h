// The protocol every I/O statement entry follows: the prologue (unit
// acquisition, return flags, control-word high half, specifier list), the
// implicit connection, the end of the statement and the three-way error
// exit.  The statement entries of every folder build on these.
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "for_io.h"
#include "for_msg.h"
#include "for_units.h"
#include "kestrin.h"
#include "lub.h"

// for__adjust_buffer (lengthens the current output record: 0, 41 (no
// memory) or 66), for_rewind, for_flush and for_unlock are in kestrin.h.

namespace kst::io {

// The specifier list that follows a start call's fixed arguments.
struct SpecList {
    const io_spec_entry *desc = nullptr;
    const uint64_t *args = nullptr;
    bool present() const { return desc != nullptr; }
};

// Reads the two list pointers from the variadic part when the control word
// announces them (bits 31 and 36).
#define KST_IO_TAKE_SPEC_LIST(ctl, last_fixed, spec)                                       \
    do {                                                                               \
        if (((ctl) & IO_CTL_HIGH_VALID) && ((ctl) & IO_CTL_SPEC_LIST)) {               \
            va_list kst_ap_;                                                           \
            va_start(kst_ap_, last_fixed);                                             \
            (spec).desc = va_arg(kst_ap_, const io_spec_entry *);                      \
            (spec).args = va_arg(kst_ap_, const uint64_t *);                           \
            va_end(kst_ap_);                                                           \
        }                                                                              \
    } while (0)

// Where a malformed specifier list is reported (message 8).
struct StmtSource {
    const char *file;
    int line;
};

// Which of the prologue's optional copies a statement makes.
enum StmtCopies : unsigned {
    kCopyIostat = 1u,       // control bit 47 -> lub_b_flags_iostat bit 4 (data transfers)
    kCopyFormatted = 2u,    // bits 22-24 -> lub_b_flags_pad bits 5-7
    kCopyOutput = 4u,       // bit 25 -> lub_b_flags_rec bit 3
};

// Outcome of the prologue.  With unit null the statement is over and result
// is what the entry returns (acquisition failure); with unit set and result
// non-zero the error exit has already run.
struct Prologue {
    lub *unit = nullptr;
    int result = 0;
};

// The prologue's settings from the control word, before and after the
// specifier list; a statement that takes no unit from the table applies
// them to its own block.  Every statement runs the first: inline.
inline void statement_head(lub *b, uint64_t ctl) {
    constexpr uint8_t kRet = LUB_RET_ERR | LUB_RET_END | LUB_RET_EOR;
    b->lub_b_flags_return = static_cast<uint8_t>((b->lub_b_flags_return & ~kRet) | (ctl & (LUB_RET_ERR | LUB_RET_END)) |
                                                 ((ctl >> 19) & LUB_RET_EOR));
    kst::lub_clear(b, kst::lub_v_stmt_fresh);
    b->lub_a_iomsg = nullptr;
    b->lub_q_iomsg_len = 0;
    b->lub_q_pos = b->lub_q_file_pos;
    if (ctl & IO_CTL_HIGH_VALID) {
        if (ctl & IO_CTL_STRICT_TYPING) kst::lub_set(b, kst::lub_v_strict_typing);
        kst::lub_put(b, kst::lub_v_udio_check, ctl & IO_CTL_UDIO_CHECK);
        kst::lub_put(b, kst::lub_v_blank_ends_word, ctl & IO_CTL_BLANK_ENDS_WORD);
    }
}

// Control bits copied by a shift: every statement makes these copies.
static_assert(IO_CTL_ERR == LUB_RET_ERR && IO_CTL_END == LUB_RET_END && (IO_CTL_EOR >> 19) == LUB_RET_EOR);
static_assert((IO_CTL_FMT_OPT22 >> 17) == LUB_PAD_CTL22 && (IO_CTL_FMT_OPT23 >> 17) == LUB_PAD_CTL23 &&
              (IO_CTL_COERCE_TYPES >> 17) == LUB_PAD_CTL24);
static_assert((IO_CTL_RETURN_CVT_ERR >> 22) == LUB_REC_RETURN_63 && (IO_CTL_IOSTAT >> 43) == LUB_IOS_IOSTAT);

inline void statement_copies(lub *b, uint64_t ctl, unsigned copies) {
    if (copies & kCopyIostat) {
        const uint64_t eff = (ctl & IO_CTL_HIGH_VALID) ? ctl : (ctl & 0xFFFFFFFFu);
        b->lub_b_flags_iostat = static_cast<uint8_t>((b->lub_b_flags_iostat & ~LUB_IOS_IOSTAT) |
                                                     ((eff >> 43) & LUB_IOS_IOSTAT));
    }
    if (copies & kCopyFormatted) {
        constexpr uint8_t kPad = LUB_PAD_CTL22 | LUB_PAD_CTL23 | LUB_PAD_CTL24;
        b->lub_b_flags_pad = static_cast<uint8_t>((b->lub_b_flags_pad & ~kPad) | ((ctl >> 17) & kPad));
    }
    if (copies & kCopyOutput)
        b->lub_b_flags_rec = static_cast<uint8_t>((b->lub_b_flags_rec & ~LUB_REC_RETURN_63) |
                                                  ((ctl >> 22) & LUB_REC_RETURN_63));
}

// `named` is the unit as the program wrote it, for the message when the
// unit cannot be had, where the statement takes another one in its place.
constexpr int kSameUnit = INT32_MIN;

// The prologue's rare paths, out of line: the unit could not be had (the
// result the entry returns), and the specifier list (0 or the error
// exit's result).
int acquisition_failed(int unit, uint64_t ctl, int err, SpecList spec, int named);
int parse_specifiers(lub *b, uint64_t ctl, SpecList spec, StmtSource source);

// Inline in every entry: the statement code, the copies and the source are
// constants there, and a call would pass them all.
[[gnu::always_inline]] inline Prologue begin_statement(io_stmt_block *blk, int unit, uint64_t ctl, int code,
                                                       SpecList spec, StmtSource source, unsigned copies,
                                                       int named = kSameUnit) {
    Prologue p;
    lub *b = nullptr;
    const int rc = for__acquire_lun(unit, &b, blk, code);
    if (__builtin_expect(rc != 0 || !b, 0)) {
        p.result = acquisition_failed(unit, ctl, rc, spec, named);
        return p;
    }
    p.unit = b;
    statement_head(b, ctl);
    if ((ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_SPEC_LIST) && spec.present()) {
        if (int r = parse_specifiers(b, ctl, spec, source)) {
            p.result = r;
            return p;
        }
    }
    statement_copies(b, ctl, copies);
    return p;
}

// What a data-transfer statement is, for the checks every one of them makes
// after the specifier list.
struct Transfer {
    bool formatted;   // formatted, list-directed or namelist
    bool direct;      // REC= form
    bool output;      // WRITE or REWRITE
};

// The shared statement-level checks (mixed access modes 256-259 with IOSTAT
// 31, 114, 554, 271, 25); a failure leaves through the error exit, kind 1.
// rec is the record number of a direct statement.
int check_transfer(lub *b, Transfer t, int64_t rec = 0);

// The statement error exit: for__io_return, the deferred asynchronous
// words, or the asynchronous error handling.
int error_exit(int kind, int err, int iostat, lub *b);

// Copies the connection options of the control word into an unconnected
// unit and connects it by default (a failure leaves through the error exit
// with kind 2).  access 1/2, direction 1 (input) or 4 (output), form 1/2.
int connect_implicitly(lub *b, uint64_t ctl, int access, int direction, int form);

// FLUSH's copy of the same options: the low option bits and CONVERT stay.
void copy_flush_options(lub *b, uint64_t ctl);

// Clears the statement flags that end with every statement.
void clear_statement_flags(lub *b);

// Ends a statement normally: statement flags cleared, unit released (a
// failing release leaves through the error exit with kind 0).
int end_statement(lub *b, int unit);

// The compile-option bits of the control word that an internal-file
// statement puts into its unit block (an external unit takes them when it is
// connected).
void copy_internal_options(lub *b, uint64_t ctl);

// The end of a data transfer at its end-of-statement item: statement flags
// cleared, unit released, the statement block unlinked; the result is the
// release's.
int finish_transfer(io_stmt_block *blk, lub *b, int unit);

}  // namespace kst::io
