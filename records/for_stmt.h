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
#include "records/for_io_return.h"
#include "units/for_lub_hold.h"

// for__adjust_buffer (lengthens the current output record: 0, 41 (no
// memory) or 66), for_rewind, for_flush and for_unlock are in kestrin.h.

namespace kst::io {

// One-item statements this thread has done on their fast case: the
// differential tests read it to see that the case they aim at ran.
extern __thread uint64_t fast_cases_taken __attribute__((tls_model("initial-exec")));
[[gnu::always_inline]] inline void count_fast_case() { ++fast_cases_taken; }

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
[[gnu::always_inline]] inline void statement_head(lub *b, uint64_t ctl) {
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

[[gnu::always_inline]] inline void statement_copies(lub *b, uint64_t ctl, unsigned copies) {
    if (copies & kCopyIostat) {
        const uint64_t eff = (ctl & IO_CTL_HIGH_VALID) ? ctl : (ctl & IO_CTL_LOW_HALF);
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

// The prologue once the unit is held: the statement head, the specifier
// list, the copies.  0, or the error exit's result.
[[gnu::always_inline]] inline int open_statement(lub *b, uint64_t ctl, SpecList spec, StmtSource source,
                                                 unsigned copies) {
    statement_head(b, ctl);
    if ((ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_SPEC_LIST) && spec.present()) {
        if (int r = parse_specifiers(b, ctl, spec, source)) return r;
    }
    statement_copies(b, ctl, copies);
    return 0;
}

// The unit held for a statement; null, with *result what the entry
// returns, when it cannot be had.  With `how` the unit is held by the
// inline quick way and `how` tells its release how.
[[gnu::always_inline]] inline lub *hold_statement(io_stmt_block *blk, int unit, uint64_t ctl, int code, SpecList spec,
                                                  int *result, int named = kSameUnit, units::Hold *how = nullptr) {
    lub *b = nullptr;
    const int rc = how ? units::hold_unit(unit, &b, blk, code, how) : for__acquire_lun(unit, &b, blk, code);
    if (__builtin_expect(rc != 0 || !b, 0)) {
        *result = acquisition_failed(unit, ctl, rc, spec, named);
        return nullptr;
    }
    return b;
}

// Inline in every entry: the statement code, the copies and the source are
// constants there, and a call would pass them all.
[[gnu::always_inline]] inline Prologue begin_statement(io_stmt_block *blk, int unit, uint64_t ctl, int code,
                                                       SpecList spec, StmtSource source, unsigned copies,
                                                       int named = kSameUnit) {
    Prologue p;
    int failed = 0;
    lub *b = hold_statement(blk, unit, ctl, code, spec, &failed, named);
    if (__builtin_expect(!b, 0)) {
        p.result = failed;
        return p;
    }
    p.unit = b;
    if (int r = open_statement(b, ctl, spec, source, copies)) p.result = r;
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

// How a data-transfer statement connects a unit it finds unconnected.
struct DefaultConnection {
    int access;      // FOR_ACCESS_SEQUENTIAL or FOR_ACCESS_DIRECT
    int operation;   // FOR_DEFAULT_INPUT or FOR_DEFAULT_OUTPUT
    int form;        // FOR_FORM_FORMATTED or FOR_FORM_UNFORMATTED
};
inline constexpr DefaultConnection kSeqFormattedIn{FOR_ACCESS_SEQUENTIAL, FOR_DEFAULT_INPUT, FOR_FORM_FORMATTED};
inline constexpr DefaultConnection kSeqFormattedOut{FOR_ACCESS_SEQUENTIAL, FOR_DEFAULT_OUTPUT, FOR_FORM_FORMATTED};
inline constexpr DefaultConnection kDirFormattedIn{FOR_ACCESS_DIRECT, FOR_DEFAULT_INPUT, FOR_FORM_FORMATTED};
inline constexpr DefaultConnection kDirFormattedOut{FOR_ACCESS_DIRECT, FOR_DEFAULT_OUTPUT, FOR_FORM_FORMATTED};
inline constexpr DefaultConnection kSeqUnformattedOut{FOR_ACCESS_SEQUENTIAL, FOR_DEFAULT_OUTPUT,
                                                      FOR_FORM_UNFORMATTED};
inline constexpr DefaultConnection kDirUnformattedOut{FOR_ACCESS_DIRECT, FOR_DEFAULT_OUTPUT, FOR_FORM_UNFORMATTED};

// Copies the connection options of the control word into an unconnected
// unit and connects it by default (a failure leaves through the error exit
// with kind 2).  The fields go out of line one by one, as they always did.
int connect_by_default(lub *b, uint64_t ctl, int access, int operation, int form);
inline int connect_implicitly(lub *b, uint64_t ctl, DefaultConnection how) {
    return connect_by_default(b, ctl, how.access, how.operation, how.form);
}

// FLUSH's copy of the same options: the low option bits and CONVERT stay.
void copy_flush_options(lub *b, uint64_t ctl);

// What the end does with the unit's end-of-file condition: clears it with
// the statement's other flags, keeps it as it was (a query of it), or sets
// it (a cut file).
enum class EofMark { cleared, kept, set };

// The one end of every statement: the statement flags cleared, the
// statement block left without a unit, the unit given back (as it was
// held, when `how` says).  The release's status.
[[gnu::always_inline]] inline int release_statement(io_stmt_block *blk, lub *b, int unit,
                                                    EofMark eof = EofMark::cleared,
                                                    const units::Hold *how = nullptr) {
    const bool taken = eof == EofMark::set || (eof == EofMark::kept && lub_test(b, lub_v_eof_taken));
    b->lub_b_flags_return &= static_cast<uint8_t>(~(LUB_RET_ERR | LUB_RET_END | LUB_RET_EOF_TAKEN));
    lub_clear(b, lub_v_iostat_given);
    lub_clear(b, lub_v_pad_active);
    if (taken) lub_set(b, lub_v_eof_taken);
    const int rc = how ? units::release_held(unit, b, *how) : for__release_lun(unit);
    if (blk) blk->io_a_lub = nullptr;
    return rc;
}

// The same, a failing release leaving through the error exit (kind 0).
[[gnu::always_inline]] inline int end_statement(io_stmt_block *blk, lub *b, int unit,
                                                EofMark eof = EofMark::cleared, const units::Hold *how = nullptr) {
    if (int rc = release_statement(blk, b, unit, eof, how); __builtin_expect(rc != 0, 0))
        return error_exit(io::Disposition::keep, rc, b);
    return 0;
}

// The end of a statement without a statement block.
inline int end_statement(lub *b, int unit) { return end_statement(nullptr, b, unit); }

// The end of a data transfer at its end-of-statement item; the result is
// the release's.
inline int finish_transfer(io_stmt_block *blk, lub *b, int unit) { return release_statement(blk, b, unit); }

// A statement's scope, for the statement code and the copies it makes:
// its unit held, its head made (with or without a specifier list), its end.
// Every entry holds, opens and ends its statement through these, so the
// prologue and the end are the same code everywhere, inline.
template <int Code, unsigned Copies>
struct Statement {
    static constexpr int code = Code;
    static constexpr unsigned copies = Copies;

    [[gnu::always_inline]] static lub *hold(io_stmt_block *blk, int unit, uint64_t ctl, SpecList spec, int *result,
                                            int named = kSameUnit, units::Hold *how = nullptr) {
        return hold_statement(blk, unit, ctl, Code, spec, result, named, how);
    }
    [[gnu::always_inline]] static int open(lub *b, uint64_t ctl, SpecList spec, StmtSource source) {
        return open_statement(b, ctl, spec, source, Copies);
    }
    // The head of a statement that carries no specifier list.
    [[gnu::always_inline]] static void open(lub *b, uint64_t ctl) {
        statement_head(b, ctl);
        statement_copies(b, ctl, Copies);
    }
    [[gnu::always_inline]] static Prologue begin(io_stmt_block *blk, int unit, uint64_t ctl, SpecList spec,
                                                 StmtSource source, int named = kSameUnit) {
        return begin_statement(blk, unit, ctl, Code, spec, source, Copies, named);
    }
    [[gnu::always_inline]] static int end(io_stmt_block *blk, lub *b, int unit, EofMark eof = EofMark::cleared,
                                          const units::Hold *how = nullptr) {
        return end_statement(blk, b, unit, eof, how);
    }
};

// The statements of the text and unformatted transfers.
using FormattedWrite = Statement<FOR_STMT_WRITE_SEQ_FMT, kCopyFormatted | kCopyOutput>;
using FormattedRead = Statement<FOR_STMT_READ, kCopyFormatted | kCopyIostat>;
using InternalWrite = Statement<FOR_STMT_WRITE, kCopyFormatted | kCopyOutput>;
using ListWrite = Statement<FOR_STMT_WRITE, kCopyIostat | kCopyOutput>;
template <bool Output>
using PlainTransfer = Statement<Output ? FOR_STMT_WRITE : FOR_STMT_READ, Output ? kCopyOutput : kCopyIostat>;
using NamelistRead = Statement<FOR_STMT_READ_NML, kCopyIostat>;
using NamelistWrite = Statement<FOR_STMT_WRITE, kCopyIostat | kCopyOutput>;
using ListRead = Statement<FOR_STMT_READ_LIS, kCopyIostat>;
using InternalListWrite = Statement<FOR_STMT_WRITE, kCopyIostat | kCopyOutput>;
using DirectFormattedWrite = Statement<FOR_STMT_WRITE, kCopyFormatted | kCopyOutput | kCopyIostat>;
using DirectFormattedRead = Statement<FOR_STMT_READ, kCopyFormatted | kCopyIostat>;
// REWRITE keeps the one copy each form always made.
using FormattedRewrite = Statement<FOR_STMT_REWRITE, kCopyIostat>;
using UnformattedRewrite = Statement<FOR_STMT_REWRITE, kCopyOutput>;

// The statements that move or query a unit's position, and the others on a
// unit that transfer no data.
using Rewind = Statement<FOR_STMT_REWIND, 0>;
using Backspace = Statement<FOR_STMT_BACKSPACE, 0>;
using Endfile = Statement<FOR_STMT_ENDFILE, 0>;
using EndOfFile = Statement<FOR_STMT_EOF, 0>;
using Delete = Statement<FOR_STMT_DELETE, 0>;
using Find = Statement<FOR_STMT_FIND, 0>;
using Flush = Statement<FOR_STMT_FLUSH, kCopyOutput>;
using Unlock = Statement<FOR_STMT_UNLOCK, 0>;
using Wait = Statement<FOR_STMT_WAIT, 0>;
using Inquire = Statement<FOR_STMT_INQUIRE, 0>;
using DefineFile = Statement<FOR_STMT_DEFINE_FILE, 0>;

// The compile-option bits of the control word that an internal-file
// statement puts into its unit block (an external unit takes them when it is
// connected).
void copy_internal_options(lub *b, uint64_t ctl);

// The end of a data transfer at its end-of-statement item: statement flags
// cleared, unit released, the statement block unlinked; the result is the
// release's.
int finish_transfer(io_stmt_block *blk, lub *b, int unit);

}  // namespace kst::io
