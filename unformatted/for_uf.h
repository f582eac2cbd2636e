// What the unformatted statements share: the walk over an item's elements
// with the byte order or foreign representation of the unit, and the
// statement set-up common to sequential, direct and stream transfers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "for_items.h"
#include "lub.h"
#include "records/for_desc_decode.h"
#include "records/for_stmt.h"
#include "udio/for_udio.h"
#include "units/for_lub_hold.h"

namespace kst::uf {

// How an item's numbers leave memory for the file and come back.
enum class Conv : uint8_t { copy, reverse, foreign };

Conv foreign_conversion(const lub *b, const io_item_rec &item);

// One element run of an item: `count` elements of `n` bytes starting at
// `addr`, consecutive when contiguous.
struct Piece {
    char *addr;
    int64_t n;       // element (complex: component) bytes
    int64_t count;   // elements in the run
};

// Calls fn(piece) for the runs of the item in array element order: one run
// for a scalar or contiguous item, one per element of a strided section.
// fn returns 0 to go on or a status that ends the walk.
template <class Fn>
int walk(const io_item_rec &item, const io_item_shape &shape, Fn &&fn) {
    const bool cplx = kst::items::two_parts(item.type);
    const bool section = shape.form == IO_FORM_SECTION || shape.form == IO_FORM_SECTION_ELEM;
    int64_t n = item.elem > 0 ? item.elem : item.len;
    if (item.len <= 0 || n <= 0) return 0;
    if (!section) {
        if (cplx && item.elem > 0) return fn(Piece{static_cast<char *>(item.addr), n, item.len / n});
        if (item.elem > 0 && item.elem < item.len) return fn(Piece{static_cast<char *>(item.addr), n, item.len / n});
        return fn(Piece{static_cast<char *>(item.addr), item.len, 1});
    }
    // The element size of a section: complex elements are two components.
    const int64_t esize = cplx ? 2 * n : n;
    int64_t elements = 1;
    bool contiguous = true;
    int64_t expect = esize;
    for (int32_t d = 0; d < shape.rank; ++d) {
        const int64_t ext = shape.dim[d].upper - shape.dim[d].lower + 1;
        if (ext <= 0) return 0;
        if (ext > 1 && shape.dim[d].stride != expect) contiguous = false;
        expect *= ext;
        elements *= ext;
    }
    const int64_t parts = cplx ? 2 : 1;
    if (contiguous) return fn(Piece{static_cast<char *>(item.addr), n, elements * parts});
    int64_t index[IO_MAX_RANK] = {};
    for (int32_t d = 0; d < shape.rank; ++d) index[d] = shape.dim[d].lower;
    for (int64_t e = 0; e < elements; ++e) {
        char *p = static_cast<char *>(for__next_array_element(&shape, index));
        if (int rc = fn(Piece{p, n, parts})) return rc;
    }
    return 0;
}

template <class T, T (*Swap)(T)>
inline void reverse_words(char *dst, const char *src, int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
        T v;
        std::memcpy(&v, src + k * sizeof(T), sizeof(T));
        v = Swap(v);
        std::memcpy(dst + k * sizeof(T), &v, sizeof(T));
    }
}
inline uint16_t swap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t swap64(uint64_t v) { return __builtin_bswap64(v); }

// A long run of 2-, 4- or 8-byte elements reversed with vector shuffles
// where the processor has them; dst may be src.
void reverse_run(char *dst, const char *src, int64_t n, int64_t count);

// Copies count elements of n bytes, each with its bytes reversed; dst may
// be src.
inline void reverse_copy(char *dst, const char *src, int64_t n, int64_t count) {
    if (count >= 64 && (n == 2 || n == 4 || n == 8)) return reverse_run(dst, src, n, count);
    switch (n) {
    case 2: return reverse_words<uint16_t, swap16>(dst, src, count);
    case 4: return reverse_words<uint32_t, swap32>(dst, src, count);
    case 8: return reverse_words<uint64_t, swap64>(dst, src, count);
    default: break;
    }
    for (int64_t k = 0; k < count; ++k, dst += n, src += n) {
        if (dst == src) {
            for (int64_t i = 0; i < n / 2; ++i) {
                const char t = dst[i];
                dst[i] = dst[n - 1 - i];
                dst[n - 1 - i] = t;
            }
        } else {
            for (int64_t i = 0; i < n; ++i) dst[i] = src[n - 1 - i];
        }
    }
}

// Reverses count elements of n bytes in place.
inline void reverse_in_place(char *p, int64_t n, int64_t count) {
    if (n == 2 || n == 4 || n == 8) return reverse_copy(p, p, n, count);
    for (int64_t k = 0; k < count; ++k, p += n)
        for (int64_t i = 0; i < n / 2; ++i) {
            const char t = p[i];
            p[i] = p[n - 1 - i];
            p[n - 1 - i] = t;
        }
}

// Converts `count` elements in place from the unit's foreign form.
void foreign_in_place(const lub *b, const io_item_rec &item, char *p, int64_t n, int64_t count);
// Converts one element at src into dst (64 bytes at most) for the file.
void foreign_out(const lub *b, const io_item_rec &item, const char *src, int64_t n, char *dst);

// The checks after the prologue: connected when it was not, a read-only
// file not written, the access and the specifiers the statement's.  b, or
// null with *result set when the statement is over.
lub *begin_checks(lub *b, uint64_t ctl, bool output, bool direct, int64_t rec, int *result);

// The usual unit passes every one of those checks: connected for
// unformatted access of the statement's kind, writable when written, no
// specifier the statement refuses.
template <bool Output, bool Direct>
[[gnu::always_inline]] inline bool usual_unit(const lub *b, int64_t rec) {
    constexpr uint8_t refused = Output ? (LUB_OVR_DECIMAL | LUB_OVR_DELIM | LUB_OVR_ROUND | LUB_OVR_SIGN)
                                       : (LUB_OVR_BLANK | LUB_OVR_DECIMAL | LUB_OVR_PAD | LUB_OVR_ROUND);
    constexpr uint8_t open_bits = LUB_OPEN_CONNECTED | (Output ? LUB_OPEN_READONLY : 0);
    const uint8_t access = b->lub_b_flags_access;
    if ((b->lub_b_flags_open & open_bits) != LUB_OPEN_CONNECTED || (b->lub_b_flags_form & LUB_FORM_FORMATTED) ||
        (b->lub_b_overrides & refused))
        return false;
    if (!Direct) return !(access & LUB_ACC_DIRECT);
    // A connection for direct access limits its record numbers to those
    // whose records end at a file offset that exists (lub_q_maxrec).
    return (access & (LUB_ACC_DIRECT | LUB_ACC_KEYED)) == LUB_ACC_DIRECT && b->lub_w_child_depth == 0 && rec >= 1 &&
           (lub_max_records(b) == 0 || rec <= lub_max_records(b));
}

// After the statement head: a usual unit as it is, any other through the
// checks.
template <bool Output, bool Direct>
[[gnu::always_inline]] inline lub *checked(lub *b, uint64_t ctl, int64_t rec, int *result) {
    if (usual_unit<Output, Direct>(b, rec)) return b;
    return begin_checks(b, ctl, Output, Direct, rec, result);
}

// The statement prologue for an unformatted transfer: unit acquired,
// specifiers taken, connected when it was not.  Null with *result set when
// the statement is over.  Inline in each entry, where the kind of
// statement is a constant.
template <bool Output, bool Direct>
[[gnu::always_inline]] inline lub *begin(io_stmt_block *blk, int unit, uint64_t ctl, const io_spec_entry *spec_desc,
                                         const uint64_t *spec_args, const char *source, int *result,
                                         int64_t rec = 0) {
    io::SpecList spec;
    spec.desc = spec_desc;
    spec.args = spec_args;
    // A malformed specifier list is reported at this line of the prologue.
    constexpr int kLine = 57;
    const io::Prologue p = io::PlainTransfer<Output>::begin(blk, unit, ctl, spec, {source, kLine});
    *result = p.result;
    if (!p.unit || p.result) return nullptr;
    return checked<Output, Direct>(p.unit, ctl, rec, result);
}

// ---- the one-item statement ----

// Control bits that only an implicit connection reads, and the ERR= and
// END= marks the error exit reads: a statement carrying no others needs no
// specifier list and no copy beyond the statement head.  The short path
// leaves an unconnected unit to the general one.
inline constexpr uint64_t kPlainControl =
    IO_CTL_ERR | IO_CTL_END | IO_CTL_COMPAT | IO_CTL_CONVERT_MASK | IO_CTL_BIG_ENDIAN | IO_CTL_STANDARD |
    IO_CTL_NO_CHAR_BLANK | IO_CTL_COMPAT2 | IO_CTL_CMDLINE_NAMES | IO_CTL_MSF_WIDTHS | IO_CTL_LOGICAL_ONE |
    IO_CTL_HIGH_VALID | IO_CTL_OPEN_BIT0 | IO_CTL_BUFFERED_DEFAULT | IO_CTL_OPEN_BIT1 | IO_CTL_OPEN_BIT2 |
    IO_CTL_ONE_BLANK | IO_CTL_BUFFER_STDOUT | IO_CTL_NO_WRAP_MARGIN | IO_CTL_OPT48 | IO_CTL_OPT49;
inline bool plain_control(uint64_t ctl) { return (ctl & ~kPlainControl) == 0; }

// The prologue of a plain statement after its unit is held: the statement
// head the general prologue makes, from the only bits of ctl it reads.
template <bool Output>
[[gnu::always_inline]] inline void plain_head(lub *b, uint64_t ctl) {
    io::PlainTransfer<Output>::open(b, ctl & (IO_CTL_ERR | IO_CTL_END | IO_CTL_HIGH_VALID));
}

// The unit of a plain statement held (*how says how, for finish_plain) and
// its head made; null with *result set when the unit could not be had.
template <bool Output>
[[gnu::always_inline]] inline lub *hold_plain(io_stmt_block *blk, int unit, uint64_t ctl, int *result,
                                              units::Hold *how) {
    lub *b = io::PlainTransfer<Output>::hold(blk, unit, ctl, {}, result, io::kSameUnit, how);
    if (b) plain_head<Output>(b, ctl);
    return b;
}

// A flag byte of the unit block with the bits it must have set and clear.
struct FlagNeed {
    uint8_t lub::*byte;
    uint8_t mask;
    uint8_t want;
};
// The same for the four connection bytes opt, open, form and access, which
// lie together and change only with the connection: one load for the four.
struct ConnectionNeed {
    uint32_t mask;
    uint32_t want;
};
constexpr ConnectionNeed connection_need(uint8_t open_mask, uint8_t open_want, uint8_t form_mask,
                                         uint8_t access_mask, uint8_t opt_mask = 0) {
    return {opt_mask | uint32_t{open_mask} << 8 | uint32_t{form_mask} << 16 | uint32_t{access_mask} << 24,
            uint32_t{open_want} << 8};
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "flag and code bytes are read together, first byte lowest");
static_assert(offsetof(lub, lub_b_flags_open) == offsetof(lub, lub_b_flags_opt) + 1 &&
              offsetof(lub, lub_b_flags_form) == offsetof(lub, lub_b_flags_opt) + 2 &&
              offsetof(lub, lub_b_flags_access) == offsetof(lub, lub_b_flags_opt) + 3);
[[gnu::always_inline]] inline unsigned flags_off(const lub *b, const FlagNeed &need) {
    return static_cast<unsigned>(b->*need.byte & need.mask) ^ need.want;
}
[[gnu::always_inline]] inline unsigned flags_off(const lub *b, const ConnectionNeed &need) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const char *>(b) + offsetof(lub, lub_b_flags_opt), 4);
    return (v & need.mask) ^ need.want;
}
// Whether every byte has its bits as needed, in one test.  The bytes a
// statement head stores are read on their own: a wider load over bytes just
// stored one at a time would wait for the stores to reach the cache.
template <class... Need>
[[gnu::always_inline]] inline bool flags_are(const lub *b, const Need &...need) {
    return (flags_off(b, need) | ...) == 0;
}

// Delivers a failure of the statement through its error path.
int fail(lub *b, int err);

// End of a transfer statement: flags cleared and the unit released.
inline int finish(io_stmt_block *blk, lub *b) {
    return io::end_statement(blk, b, static_cast<int>(b->lub_q_unit));
}

// The same for a plain statement, its unit released as it was held.
[[gnu::always_inline]] inline int finish_plain(io_stmt_block *blk, lub *b, const units::Hold &how) {
    return io::end_statement(blk, b, static_cast<int>(b->lub_q_unit), io::EofMark::cleared, &how);
}

// The current record of a sequential unit, for REWRITE: its data length,
// its bytes still in the buffer ending at the record's end (the subrecord
// header word is 0 when no whole record was transferred since the unit was
// positioned).
inline void set_current_record(lub *b, int64_t len) {
    b->lub_q_subrec_hdr_pos = 1;
    b->lub_q_subrec_written = len;
}
inline void no_current_record(lub *b) {
    b->lub_q_subrec_hdr_pos = 0;
    b->lub_q_subrec_written = 0;
}

// Direct access: the record area of record rec made current in the buffer
// (waiting records kept, overwritten or written first).  0 or 38.
int begin_direct_record(lub *b, int64_t rec);
// Stores a run of elements before limit, converted for the file; 66 when
// not all of them fit (those that fit are stored).
int put_bytes(lub *b, const char *limit, const io_item_rec &item, Conv conv, const Piece &p);
// The byte-blocked layout (see for_bb.cpp).
bool byte_blocked(const lub *b);
void bb_begin_write(lub *b);
int bb_put(lub *b, const char *p, int64_t n);
int bb_end_record(lub *b);
int bb_begin_read(lub *b);
int bb_take(lub *b, char *dst, int64_t n);
int bb_skip(lub *b);

using udio::derived_item;

// What the next item of a list asks of the statement's loop.
enum class Next : uint8_t {
    data,   // item and shape are a transfer
    end,    // the statement's end item
    stop,   // this call is over: the loop returns ret (0 at the end of the
            // call's items, else a failure already delivered)
};
struct Step {
    Next next;
    int ret;
};

// The item step of every unformatted statement: the next item decoded (of
// shape only the form and, for sections, the rest are written), a
// derived-type item handed to its procedure, a no-data item passed over.
// The decoder is inline in every loop, whatever the link-time inliner
// would make of for__desc_ret_item.
template <bool Sequential>
__attribute__((always_inline)) inline Step next_item(lub *b, const uint8_t *&desc, const uint64_t *&args,
                                                     io_item_rec &item, io_item_shape &shape) {
    shape.rank = 0;
    for (;;) {
        if (uint32_t rc = items::decode_item(&desc, &args, &item, &shape)) return {Next::stop, fail(b, static_cast<int>(rc))};
        const uint32_t t = item.type;
        if (__builtin_expect(t == IO_TYPE_END_CALL, 0)) return {Next::stop, 0};
        if (t == IO_TYPE_END) return {Next::end, 0};
        if (__builtin_expect(t < IO_TYPE_UDIO, 1)) return {Next::data, 0};
        // A derived type's markers pass over too: its components are the data.
        if (t != IO_TYPE_UDIO && t != IO_TYPE_NO_DATA && !items::dt_marker(t)) return {Next::data, 0};
        if (int rc = derived_item(b, item, Sequential)) return {Next::stop, rc};
    }
}

// A list of one data item and the end of the statement, the item a scalar
// or contiguous array of a fixed-size type or a character string: the
// bytes it names.  Such a statement on a native unit needs no item walk.
struct Lone {
    char *addr;
    int64_t len;
};
inline bool lone_item(const uint8_t *desc, const uint64_t *args, Lone *x) {
    // An empty list is its end entry alone: nothing follows it to look at.
    if (!desc || !args || desc[0] == IO_TYPE_END || desc[0] == IO_TYPE_END_CALL || desc[2] != IO_TYPE_END)
        return false;
    const uint32_t t = desc[0];
    const int64_t size = items::element_bytes(t);
    switch (desc[1]) {
    case IO_FORM_VALUE:
        if (size == 0) return false;
        *x = {reinterpret_cast<char *>(const_cast<uint64_t *>(args)), size};
        return true;
    case IO_FORM_ADDR:
    case IO_FORM_ADDR2:
        if (size == 0) return false;
        *x = {reinterpret_cast<char *>(args[0]), size};
        return true;
    case IO_FORM_CONTIG: {
        // A length that is not whole elements is the walk's to cut.
        const int64_t len = static_cast<int64_t>(args[0]);
        if (size == 0 || len < 0 || len % size != 0) return false;
        *x = {reinterpret_cast<char *>(args[1]), len};
        return true;
    }
    case IO_FORM_LEN_ADDR: {
        const int64_t len = static_cast<int64_t>(args[0]);
        if (t != IO_TYPE_CHARACTER || len < 0) return false;
        *x = {reinterpret_cast<char *>(args[1]), len};
        return true;
    }
    default:
        return false;
    }
}

// The element bytes of every type code a byte can hold: 0 for the list's
// end marks and for all codes but the fixed-size types.
struct LoneBytes {
    uint8_t of[256];
};
constexpr LoneBytes make_lone_bytes() {
    LoneBytes t{};
    for (int c = 0; c < 256; ++c) t.of[c] = static_cast<uint8_t>(items::element_bytes(static_cast<uint32_t>(c)));
    return t;
}
inline constexpr LoneBytes kLoneBytes = make_lone_bytes();
static_assert(kLoneBytes.of[IO_TYPE_END] == 0 && kLoneBytes.of[IO_TYPE_END_CALL] == 0);

// lone_item with its usual case first: a scalar by address.  A list whose
// first code is a data type has the form byte and the next code after it.
[[gnu::always_inline]] inline bool one_item(const uint8_t *desc, const uint64_t *args, Lone *x) {
    if (__builtin_expect(!desc || !args, 0)) return false;
    const int64_t size = kLoneBytes.of[desc[0]];
    uint16_t form_next;
    if (size != 0 && (std::memcpy(&form_next, desc + 1, 2), form_next == (IO_FORM_ADDR | IO_TYPE_END << 8))) {
        *x = {reinterpret_cast<char *>(args[0]), size};
        return true;
    }
    // Below the data types nothing follows to look at.
    if (desc[0] <= IO_TYPE_END_CALL) return false;
    return lone_item(desc, args, x);
}

// Copies the n bytes of a lone item: a scalar's few bytes without a call.
inline void copy_item(char *dst, const char *src, int64_t n) {
    if (n == 8) return static_cast<void>(std::memcpy(dst, src, 8));
    if (n == 4) return static_cast<void>(std::memcpy(dst, src, 4));
    std::memcpy(dst, src, static_cast<size_t>(n));
}

// Items leave and arrive as they are in memory: no byte order or foreign
// form to apply to any item of the statement.
inline bool native(const lub *b) { return (b->lub_b_flags_convert & (LUB_CVT_NONNATIVE | LUB_CVT_BYTESWAP)) == 0; }

// How the item's numbers are converted; a native unit asks no item.
inline Conv conversion(const lub *b, const io_item_rec &item) {
    return native(b) ? Conv::copy : foreign_conversion(b, item);
}

// The items of a direct WRITE or REWRITE; ends the statement at its end.
int write_direct_items(io_stmt_block *blk, lub *b, const uint8_t *desc, const uint64_t *args);

}  // namespace kst::uf
