// The one-item formatted sequential READ: the format's one descriptor from
// a small per-thread memo, the next line straight from the buffer, the field
// converted into the variable, and the record taken only once all of that
// has succeeded, so that any other case can still go the general way.
#include "formatted/for_fmt_quick_read.h"

#include <cstddef>
#include <cstring>

#include "for_core.h"
#include "for_file_info.h"
#include "for_io.h"
#include "for_items.h"
#include "for_units.h"
#include "formatted/for_fmt.h"
#include "lub.h"
#include "records/for_get_line.h"
#include "records/for_stmt.h"

namespace {

using kst::lub_clear;
using kst::lub_test;

// What the one-item READ needs of a format of one data edit descriptor,
// kept with the bytes it was worked out from: a format text, or a compiled
// format through its end item's code.  Text that changes between
// statements, or another format at the same address, is told by the bytes.
// A format the READ cannot take is kept too, known by its first bytes (at
// worst a statement then goes the general way without need).
constexpr unsigned kMemoBytes = 40;
struct FormatMemo {
    const void *key;
    int64_t width;
    uint32_t len;    // of a text
    uint8_t size;    // bytes compared
    bool text;
    uint8_t code;    // 0: the format is not for the one-item READ
    uint8_t bytes[kMemoBytes];
};
static_assert(sizeof(FormatMemo) == 64);
constexpr unsigned kMemos = 4;

// Plain initial-exec words, in one block so one thread-pointer offset
// reaches them all; busy keeps a statement run by a signal handler from
// changing a memo while the interrupted statement reads it.
struct Memos {
    FormatMemo memo[kMemos];
    bool busy;
};
__thread Memos memos __attribute__((tls_model("initial-exec")));

inline unsigned memo_index(const void *key) {
    return static_cast<unsigned>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15u) >> 62) & (kMemos - 1);
}

// Every compiled format has at least this many bytes.
constexpr size_t kCompiledMin = 16;

// A format not met here lately: its descriptor as the format cache holds
// it (a text compiled into it first), kept in the memo.  False when the statement must go the general way;
// the state block is left as a starting READ leaves it.
__attribute__((noinline)) bool fill_memo(lub *b, uint64_t ctl, const void *format, bool is_text, FormatMemo &m) {
    const uint8_t *bytes;
    size_t len = 0;
    kst::fmt::single_descriptor d;
    d.ok = false;
    if (is_text) {
        const auto *t = static_cast<const fmt_text_desc *>(format);
        if (t->length <= 0 || t->length > UINT32_MAX || !t->text) return false;
        len = static_cast<size_t>(t->length);
        bytes = reinterpret_cast<const uint8_t *>(t->text);
    } else {
        bytes = static_cast<const uint8_t *>(format);
    }
    if (!is_text || len <= kMemoBytes) {
        // A long text is not one descriptor in the usual spelling.
        fmt_isb *s = kst::fmt::setup_read_state(b, ctl);
        // Compiled (and cached) as the general way would: a text in error
        // is reported there.
        if (kst::fmt::attach_format(s, format, is_text, false) != 0) return false;
        kst::fmt::decode_single_descriptor(s->fisb_a_fmt_cur, &d);
        for__format_free(s);
    }
    size_t size = is_text ? len : d.ok ? static_cast<size_t>(d.after - d.start) + 1 : kCompiledMin;
    // A width the format gives, which completing the descriptor leaves.
    const bool usable = d.ok && d.width > 0 && size <= kMemoBytes &&
                        (kst::fmt::explicit_width(d.code) || d.code == FC_AW || d.code == FC_LW);
    if (size > kMemoBytes) size = kMemoBytes;
    m.key = nullptr;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    std::memcpy(m.bytes, bytes, size);
    m.size = static_cast<uint8_t>(size);
    m.len = static_cast<uint32_t>(len);
    m.text = is_text;
    m.code = usable ? d.code : 0;
    m.width = usable ? d.width : 0;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    m.key = format;
    return usable;
}

// The descriptor's code and width for the format: false for a format of any
// other kind, or one the memo cannot settle.
[[gnu::always_inline]] inline bool format_field(lub *b, uint64_t ctl, const void *format, int &code, int64_t &width) {
    if (memos.busy || !format) return false;
    const bool is_text = (ctl & IO_CTL_FMT_TEXT) != 0;
    memos.busy = true;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    FormatMemo &m = memos.memo[memo_index(format)];
    bool hit = m.key == format && m.text == is_text;
    if (hit) {
        const uint8_t *bytes = static_cast<const uint8_t *>(format);
        if (is_text) {
            const auto *t = static_cast<const fmt_text_desc *>(format);
            bytes = reinterpret_cast<const uint8_t *>(t->text);
            hit = t->length == m.len && bytes;
        }
        hit = hit && kst::fmt::same_text(bytes, m.bytes, m.size);
    }
    const bool ok = hit ? m.code != 0 : fill_memo(b, ctl, format, is_text, m);
    code = m.code;
    width = m.width;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    memos.busy = false;
    return ok;
}

// The eight flag bytes from lub_b_flags_opt to lub_b_flags_rec read as one
// word, so the one-item READ tests its unit's modes in one compare.
constexpr uint8_t lub::*kFlagWord[] = {&lub::lub_b_flags_opt,    &lub::lub_b_flags_open,   &lub::lub_b_flags_form,
                                      &lub::lub_b_flags_access, &lub::lub_b_flags_return, &lub::lub_b_flags_convert,
                                      &lub::lub_b_flags_pad,    &lub::lub_b_flags_rec};
static_assert(offsetof(lub, lub_b_flags_rec) == offsetof(lub, lub_b_flags_opt) + 7 &&
              offsetof(lub, lub_b_flags_open) == offsetof(lub, lub_b_flags_opt) + 1 &&
              offsetof(lub, lub_b_flags_form) == offsetof(lub, lub_b_flags_opt) + 2 &&
              offsetof(lub, lub_b_flags_access) == offsetof(lub, lub_b_flags_opt) + 3 &&
              offsetof(lub, lub_b_flags_return) == offsetof(lub, lub_b_flags_opt) + 4 &&
              offsetof(lub, lub_b_flags_convert) == offsetof(lub, lub_b_flags_opt) + 5 &&
              offsetof(lub, lub_b_flags_pad) == offsetof(lub, lub_b_flags_opt) + 6);

constexpr uint64_t word_bits(kst::lub_flag f) {
    for (unsigned i = 0; i < 8; ++i)
        if (kFlagWord[i] == f.byte) return uint64_t{f.mask} << (8 * i);
    throw "flag outside the word";
}

// Plain, connected for formatted sequential input with its input read
// ahead; no stream or direct access, no EOR=, no continued record, no type
// coercion, no compatibility option.
constexpr uint64_t kPlainSet =
    word_bits(kst::lub_v_opened) | word_bits(kst::lub_v_formatted) | word_bits(kst::lub_v_readahead);
constexpr uint64_t kPlainMask = kPlainSet | word_bits(kst::lub_v_not_plain) | word_bits(kst::lub_v_direct) |
                                word_bits(kst::lub_v_stream) |
                                word_bits(kst::lub_v_eor_given) | word_bits(kst::lub_v_dt_skip) |
                                word_bits(kst::lub_v_coerce_types) | word_bits(kst::lub_v_compat_opt);

[[gnu::always_inline]] inline bool plain_modes(const lub *b) {
    uint64_t w;
    std::memcpy(&w, reinterpret_cast<const char *>(b) + offsetof(lub, lub_b_flags_opt), sizeof w);
    return (w & kPlainMask) == kPlainSet;
}

}  // namespace

namespace kst::fmt {

int quick_read_seq(lub *b, uint64_t ctl, const uint8_t *desc, const uint64_t *args, const void *format,
                   const units::Hold &how) {
    if (!desc || !args) return kGeneralRead;
    const uint32_t t = desc[0];
    void *addr;
    int64_t len = 0;
    if (t == IO_TYPE_INT4 || t == IO_TYPE_REAL4 || t == IO_TYPE_REAL8 || t == IO_TYPE_LOGICAL4) {
        if ((desc[1] != IO_FORM_ADDR && desc[1] != IO_FORM_ADDR2) || desc[2] != IO_TYPE_END) return kGeneralRead;
        addr = reinterpret_cast<void *>(args[0]);
    } else if (t == IO_TYPE_CHARACTER) {
        if (desc[1] != IO_FORM_LEN_ADDR || desc[2] != IO_TYPE_END) return kGeneralRead;
        len = static_cast<int64_t>(args[0]);
        addr = reinterpret_cast<void *>(args[1]);
    } else {
        return kGeneralRead;
    }
    // The unit: plain, connected for formatted sequential input, no EOR=,
    // and nothing the record or field would need the general way for; no
    // record another unit on the file left open.
    if (!plain_modes(b) || !b->lub_a_fmt_isb) return kGeneralRead;
    if (const file_info_entry *fe = b->lub_a_file_info; fe && (fe->lf_b_pending | fe->lf_b_readahead))
        return kGeneralRead;
    int code;
    int64_t w;
    if (!format_field(b, ctl, format, code, w)) return kGeneralRead;
    records::LineAhead line;
    if (!records::find_line_ahead(b, line) || line.end - line.start < w) return kGeneralRead;
    const uint8_t r = b->lub_b_round;
    const PlainModes m{!lub_test(b, lub_v_blank_null),
                       (t == IO_TYPE_REAL4 || t == IO_TYPE_REAL8) && (r == 0 || r == 4 || r == 6) &&
                           b->lub_b_decimal != LUB_DECIMAL_COMMA};
    if (!plain_field(b, code, m, line.start, w, t, len, addr)) return kGeneralRead;

    // Done: the unit is left as the general way leaves it.
    io::count_fast_case();
    lub_set_read_source(b, static_cast<int64_t>(ReadSource::sequential));
    lub_clear(b, lub_v_size_active);
    b->lub_a_size_var = nullptr;
    b->lub_q_size_count = w;
    records::take_line_ahead(b, line);
    ++b->lub_q_recnum;
    lub_clear(b, lub_v_recnum_unknown);
    b->lub_a_rec_base = line.start;
    b->lub_a_rec_start = line.start + w;
    return kst::fmt::release_read(b, &how);
}

}  // namespace kst::fmt
