// Namelist WRITE: the group walked straight off the item stream, one record
// per object on external units, the text flowing through the records of an
// internal file; values edited in the record with the list-directed widths.
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/for_hooks.h"
#include "for_msg.h"
#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "for_units.h"
#include "listdirected/for_ldir_out.h"
#include "listdirected/for_line_writer.h"
#include "lub.h"
#include "records/for_records.h"
#include "records/for_stmt.h"


namespace {

using namespace kst;

char kIntName[] = "Internal NML Write";
char kEncodeName[] = "NML ENCODE";
char kIntStartName[] = "Internal NML Write or ENCODE";

constexpr int64_t kPrefixQuantum = 5000;   // capacity units of 8 bytes

constexpr bool ctl_has(uint64_t ctl, uint64_t bit) { return (ctl >> std::countr_zero(bit)) & 1u; }

inline bool is_section(uint32_t form) { return form == IO_FORM_SECTION || form == IO_FORM_SECTION_ELEM; }
inline bool is_array_form(uint32_t form) { return form >= IO_FORM_CONTIG && form <= IO_FORM_SECTION_ELEM; }

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Element size by type for the repeat-count comparison; 0 for a type the
// comparison does not know.
int64_t condense_size(uint32_t t, int64_t elem) {
    return t == IO_TYPE_CHARACTER ? elem : kst::items::element_bytes(t);
}

// Decimal digits of v, '-' first when negative; NUL-terminated; the length.
int itoa64(int64_t v, char *text) {
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    int n = 0;
    do {
        text[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) text[n++] = '-';
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const char c = text[i];
        text[i] = text[j];
        text[j] = c;
    }
    text[n] = '\0';
    return n;
}

class NmlWriter {
public:
    NmlWriter(lub *b, uint64_t ctl, bool internal)
        : b_(b), line_(b), internal_(internal), standard_(lub_test(b, lub_v_not_f77rtl)),
          spelled_(ctl_has(ctl, IO_CTL_NML_SPELLED)), names_only_(ctl_has(ctl, IO_CTL_NML_QUERY_NAMES)),
          blank_sep_(lub_test(b, lub_v_nonadv_dollar)),
          sep_(line_.value_separator()),
          table_(ldir::field_table(b)), ctl44_((ctl & IO_CTL_HIGH_VALID) && ctl_has(ctl, IO_CTL_LDIO_OPT44)),
          // Compact numbers come from this statement's control word alone:
          // the unit's own setting is for its list-directed statements.
          compact_((ctl & IO_CTL_HIGH_VALID) && ctl_has(ctl, IO_CTL_ONE_BLANK)) {}

    // ---- records ----

    // Sets up an empty record (emit false) or ends the current one and sets
    // up the next.  0 or a message to deliver; a failed write of the ended
    // record is kept and the next record set up all the same.
    int reset(bool emit) {
        if (internal_) {
            if (!emit) {
                line_.move_to(line_.line_start());
                return 0;
            }
            if (lub_records_left(b_) < 2) return FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT;
            line_.next_adjacent_record();
            item_start_ = nullptr;
            return 0;
        }
        int kept = 0;
        if (emit) kept = line_.end_line();
        // A unit whose record type is none is reported, and the record goes on.
        const int rc = line_.next_line({"for_wseq_nml", emit ? 1423 : 1434});
        if (rc == FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE) line_.begin_here();
        else if (rc) return rc;
        line_.blank_rest();
        // Every namelist record starts with a blank column.
        int skip = 1;
        if (line_.cc_fortran() && !lub_test(b_, lub_v_ldio_char_col1)) ++skip;
        line_.skip(skip);
        return kept;
    }

    // Whether n more characters fit in the current record, after growing it
    // or moving to the next record of an internal file where that is allowed.
    bool room(int64_t n) {
        if (n <= line_.left()) return true;
        if (!internal_) {
            const int64_t need = n - line_.left();
            if (!line_.grow(need, need > 512 ? need : 512)) return false;
            return n <= line_.left();
        }
        if (lub_records_left(b_) < 2 || n > b_->lub_q_recl) return false;
        // The object written since its separator moves with it, when it and
        // what is asked for fit in one record; otherwise it stays where it is.
        char *from = item_start_;
        int64_t carry = from ? line_.at() - from : 0;
        if (carry < 0 || carry + n > b_->lub_q_recl) carry = 0;
        char *old_pos = line_.at();
        line_.next_adjacent_record();
        if (carry > 0) {
            line_.put(old_pos - carry, carry);
            std::memset(old_pos - carry, ' ', static_cast<size_t>(carry));
            item_start_ = line_.line_start();
        } else {
            item_start_ = nullptr;
        }
        return n <= line_.left();
    }

    // What a missing room is: an internal file out of records, or a record
    // too short.
    int no_room() const {
        return internal_ && lub_records_left(b_) < 2 ? FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT
                                                 : FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD;
    }

    // Room for n characters, or the record ended first; a failure is a
    // message to deliver.
    int ensure(int64_t n) {
        if (room(n)) return 0;
        return reset(true);
    }


    // ---- internal file ----

    // A child's group goes on a line of its own in the parent's record, the
    // terminal's prompt line aside.
    void begin_child() {
        if (b_->lub_q_unit != FOR_UNIT_INTERNAL_TOP) line_.put('\n');
        b_->lub_a_fmt_fill = nullptr;
    }

    void begin_internal(char *work, int64_t recl, int64_t records) { line_.begin_adjacent_records(work, recl, records); }
    // One past the last byte of the current internal record.
    char *work_end() const { return b_->lub_a_data_end; }

    // ---- the statement ----

    int group_line(const io_item_rec &name, bool child) {
        const char marker = standard_ ? '&' : '$';
        const int64_t n = name.elem > 0 ? name.elem : 0;
        if (!room(n + 1)) return no_room();
        line_.put(marker);
        put_name(static_cast<const char *>(name.addr), n);
        if (internal_) {
            if (!room(1)) return FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT;
            line_.put(' ');
            return 0;
        }
        if (child) {
            if (b_->lub_q_unit == FOR_UNIT_INTERNAL_TOP && !spelled_) {
                if (room(1)) line_.put(' ');
            }
            return 0;
        }
        return reset(true);
    }

    // Walks the objects; returns 0 or a message to deliver.
    int objects(const uint8_t *&desc, const uint64_t *&args, bool child) {
        while (*desc != IO_TYPE_END) {
            io_item_rec name{};
            io_item_shape shape;
            if (uint32_t rc = for__desc_ret_item(&desc, &args, &name, &shape)) return static_cast<int>(rc);
            bool nothing = false;
            if (int rc = element(desc, args, name, 0, 0, 0, nothing)) return rc;
            if (*desc == IO_TYPE_END) {
                if (!nothing) last_written_ = true;
                break;
            }
            if (nothing) continue;
            if (int rc = ensure(1)) return rc;
            if (blank_sep_) {
                line_.put(' ');
            } else {
                line_.put(sep_);
                if (internal_) item_start_ = line_.at();
            }
            if (!internal_ && b_->lub_q_unit != FOR_UNIT_INTERNAL_TOP && !child)
                if (int rc = reset(true)) return rc;
        }
        return 0;
    }

    int end_marker(bool child) {
        if (last_written_ && !internal_ && b_->lub_q_unit != FOR_UNIT_INTERNAL_TOP && !child)
            if (int rc = reset(true)) return rc;
        if (standard_) {
            if (!room(1)) return no_room();
            line_.put('/');
        } else {
            if (!room(4)) return no_room();
            line_.put(spelled_ ? "$end" : "$END", 4);
        }
        return 0;
    }

    int deferred() const { return deferred_; }
    // A child's failure was delivered: the statement is over.
    bool delivered() const { return delivered_; }

    void free_prefix() {
        if (b_->lub_a_prefix_buf) for__free_vm(b_->lub_a_prefix_buf);
        b_->lub_a_prefix_buf = nullptr;
        b_->lub_q_prefix_cap = 0;
    }

private:
    void put_name(const char *p, int64_t n) {
        char *d = line_.at();
        if (spelled_) std::memcpy(d, p, static_cast<size_t>(n));
        else
            for (int64_t i = 0; i < n; ++i) d[i] = upper(p[i]);
        line_.skip(n);
    }

    // ---- qualified-name prefix ----

    char *prefix() { return static_cast<char *>(b_->lub_a_prefix_buf); }

    // Room for the prefix to reach `need` bytes: 0 or a message.
    int prefix_room(int64_t need) {
        if (b_->lub_a_prefix_buf && b_->lub_q_prefix_cap > need) return 0;
        int64_t cap = b_->lub_q_prefix_cap;
        while (cap <= need) {
            if (__builtin_add_overflow(cap, kPrefixQuantum, &cap)) return FOR_MSG_INSUFFICIENT_VIRTUAL_MEMORY;
        }
        void *p = b_->lub_a_prefix_buf;
        int rc;
        if (!p) rc = for__get_vm(cap * 8, 0, &p);
        else rc = for__realloc_vm(cap * 8, &p, b_->lub_q_prefix_cap * 8);
        if (rc) {
            free_prefix();
            return rc;
        }
        b_->lub_a_prefix_buf = p;
        b_->lub_q_prefix_cap = cap;
        return 0;
    }

    // Writes the prefix of plen bytes so that the name that follows (n
    // bytes, written by the caller) and one more character stand on one
    // record.
    int qualified_name(const char *pfx, int64_t plen, int64_t n, char **name_col) {
        *name_col = line_.at();
        if (plen == 0 || room(plen + n + 1)) {
            line_.put(pfx, plen);
            return 0;
        }
        // In pieces, each ending after a '%' or ')'.
        int64_t done = 0;
        while (done < plen) {
            int64_t end = done;
            for (;;) {
                int64_t e = end;
                while (e < plen && pfx[e] != '%' && pfx[e] != ')') ++e;
                if (e < plen) ++e;
                if (e == end) break;
                if (!room(e - done + 1) && end > done) break;
                if (end == done && !room(e - done + 1)) {
                    // The first piece does not fit in what is left of this record.
                    if (line_.at() != line_.line_start() + (internal_ ? 0 : 1)) {
                        if (int rc = reset(true)) return rc;
                        *name_col = line_.at();
                        if (room(e - done + 1)) {
                            end = e;
                            continue;
                        }
                    }
                    return no_room();
                }
                end = e;
                if (end == plen) break;
            }
            line_.put(pfx + done, end - done);
            done = end;
            if (done < plen) {
                if (int rc = reset(true)) return rc;
                *name_col = line_.at();
            }
        }
        if (!room(n + 1)) {
            if (int rc = reset(true)) return rc;
            *name_col = line_.at();
            if (!room(n + 1)) return no_room();
        }
        return 0;
    }

    // ---- one object ----

    void keep(int rc) {
        if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR && !lub_test(b_, lub_v_ignore_cvt_err)) deferred_ = rc;
    }

    // The request for a value of type t, filled once per type.
    fmt_isb &request(uint32_t t, const wfs_entry &e) {
        if (rq_type_ != t) {
            ldir::fill_request(rq_, b_, e, t, ctl44_);
            rq_.fisb_b_modes &= static_cast<uint8_t>(~ldir::kModeFixedForm);
            rq_type_ = t;
            rq_modes_ = rq_.fisb_b_modes;
        }
        rq_.fisb_b_modes = rq_modes_;
        return rq_;
    }

    // Edits one numeric or logical value; trimmed (no blanks around it)
    // after a repeat prefix, for a complex part and in compact mode.
    int number(const io_item_rec &v, const wfs_entry &e, bool trimmed, bool fixed) {
        const int64_t w = e.width;
        fmt_isb &rq = request(v.type, e);
        if (fixed) rq.fisb_b_modes |= ldir::kModeFixedForm;
        if (!trimmed) {
            int rc = ldir::edit_value(v, rq, line_.at());
            if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
            else if (rc) return rc;
            line_.skip(w);
            return 0;
        }
        char field[256];
        if (w > static_cast<int64_t>(sizeof field)) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        std::memset(field, ' ', static_cast<size_t>(w));
        int rc = ldir::edit_value(v, rq, field);
        if (rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(rc);
        else if (rc) return rc;
        int64_t i = 0;
        while (i < w && field[i] == ' ') ++i;
        int64_t j = i;
        while (j < w && field[j] != ' ') ++j;
        line_.put(field + i, j - i);
        return 0;
    }

    // Edits one complex part, fixed form, into field (pw characters); the
    // text is field[*at] for *n characters.
    int part_text(const io_item_rec &v, const wfs_entry &e, int32_t pw, char *field, int64_t *at, int64_t *n) {
        fmt_isb &rq = request(v.type, e);
        rq.fisb_b_modes |= ldir::kModeFixedForm;
        rq.fisb_q_width = pw;
        std::memset(field, ' ', static_cast<size_t>(pw));
        const int rc = ldir::edit_value(v, rq, field);
        rq.fisb_q_width = e.width;
        int64_t i = 0;
        while (i < pw && field[i] == ' ') ++i;
        int64_t j = i;
        while (j < pw && field[j] != ' ') ++j;
        *at = i;
        *n = j - i;
        return rc;
    }

    // The parts are edited first: a negative part can be longer than the
    // entry's width, and the record must have room for the whole text.
    int complex_value(const io_item_rec &v, const wfs_entry &e, bool after_repeat) {
        const int32_t pw = ldir::complex_part_width(e);
        char re[64], im[64];
        int64_t re_at = 0, re_n = 0, im_at = 0, im_n = 0;
        io_item_rec part = v;
        const int re_rc = part_text(part, e, pw, re, &re_at, &re_n);
        int im_rc = 0;
        if (re_rc == 0 || re_rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) {
            part.addr = static_cast<char *>(v.addr) + v.elem;
            im_rc = part_text(part, e, pw, im, &im_at, &im_n);
        }
        const bool failed = (re_rc && re_rc != FOR_MSG_OUTPUT_CONVERSION_ERROR) ||
                            (im_rc && im_rc != FOR_MSG_OUTPUT_CONVERSION_ERROR);
        int64_t need = int64_t{e.width} * 2 + 4;
        if (!failed && re_n + im_n + 4 > need) need = re_n + im_n + 4;
        if (int rc = ensure(need)) return rc;
        if (!room(need)) return no_room();
        if (!after_repeat) line_.put(' ');
        line_.put('(');
        if (re_rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(re_rc);
        else if (re_rc) return re_rc;
        line_.put(re + re_at, re_n);
        line_.put(sep_);
        if (im_rc == FOR_MSG_OUTPUT_CONVERSION_ERROR) keep(im_rc);
        else if (im_rc) return im_rc;
        line_.put(im + im_at, im_n);
        line_.put(')');
        return 0;
    }

    int character(const char *p, int64_t n, bool after_repeat, bool &undelimited_seen) {
        const char d = standard_ ? static_cast<char>(b_->lub_b_delim) : '\'';
        if (d == 0) {
            if (!undelimited_seen) {
                if (int rc = ensure(1)) return rc;
                line_.put(' ');
                undelimited_seen = true;
            }
            for (int64_t i = 0; i < n; ++i) {
                if (int rc = char_room(1)) return rc;
                line_.put(p[i]);
            }
            return 0;
        }
        if (int rc = ensure(after_repeat ? 1 : 2)) return rc;
        if (!after_repeat) line_.put(' ');
        line_.put(d);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t k = p[i] == d ? 2 : 1;
            if (int rc = char_room(k)) return rc;
            line_.put(p[i]);
            if (k == 2) line_.put(d);
        }
        if (int rc = char_room(1)) return rc;
        line_.put(d);
        return 0;
    }

    // Room for k characters of a character value: a full record ends and the
    // value goes on; in the standard form from the record's first column.
    int char_room(int64_t k) {
        if (room(k)) return 0;
        if (int rc = reset(true)) return rc;
        if (standard_ && !internal_ && line_.at() > line_.line_start()) line_.move_to(line_.line_start());
        if (!room(k)) return no_room();
        return 0;
    }

    int repeat_prefix(int64_t r) {
        char digits[24];
        const int n = itoa64(r, digits);
        if (!room(n + 2)) return no_room();
        line_.put(' ');
        line_.put(digits, n);
        line_.put('*');
        return 0;
    }

public:
    // One object whose name item has just been decoded.  prefix length plen
    // (0 outside derived types); elem/base: the enclosing array element
    // being written and that array's first element (0 when none).
    int element(const uint8_t *&desc, const uint64_t *&args, const io_item_rec &name, int64_t plen,
                uintptr_t elem_addr, uintptr_t base_addr, bool &nothing) {
        nothing = false;
        if (desc[0] == IO_TYPE_CHARACTER && (desc[2] == IO_TYPE_NML_DT_OPEN || desc[2] == IO_TYPE_NML_DT_OPEN2))
            return derived(desc, args, name, plen, elem_addr, base_addr, nothing);
        io_item_rec item{};
        io_item_shape shape;
        if (uint32_t rc = for__desc_ret_item(&desc, &args, &item, &shape)) return static_cast<int>(rc);
        if (item.type == IO_TYPE_UDIO) return udio(item, name, plen, elem_addr);
        if (standard_ && (item.len == 0 || item.elem == 0) && (is_section(shape.form) || plen > 0)) {
            nothing = true;
            return 0;
        }
        const int64_t n = name.elem > 0 ? name.elem : 0;
        char *name_col = line_.at();
        if (plen > 0) {
            if (int rc = qualified_name(prefix(), plen, n, &name_col)) return rc;
        } else if (!room(n + 1)) {
            return no_room();
        } else {
            name_col = line_.at();
        }
        put_name(static_cast<const char *>(name.addr), n);
        if (names_only_) return 0;
        if (elem_addr) {
            const uintptr_t shift = elem_addr - base_addr;
            item.addr = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(item.addr) + shift);
            if (is_section(shape.form)) shape.origin += shift;
        }
        if (!internal_) {
            // The '=' stands at the next tab stop of 8 after the name.
            int64_t pad = 8 - ((line_.at() - name_col) % 8);
            const int64_t left = line_.left() - 1;
            if (pad > left) pad = left > 0 ? left : 0;
            line_.blanks(pad);
        }
        line_.put('=');
        return values(item, shape);
    }

private:
    int values(io_item_rec item, io_item_shape &shape) {
        const uint32_t t = item.type;
        if (t >= WFS_TABLE_SIZE || table_[t].code == 0 || table_[t].width == 0) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        const wfs_entry &e = table_[t];
        const bool cplx = ldir::is_complex(t);
        const bool chr = t == IO_TYPE_CHARACTER;
        int64_t count;
        if (is_array_form(shape.form)) {
            if (item.elem <= 0) return 0;
            count = item.len / item.elem;
            if (count <= 0) return 0;
        } else {
            count = 1;
        }
        // Complex items step by part; one element is both parts.
        const int64_t step = cplx ? 2 * item.elem : item.elem;
        if (cplx && is_array_form(shape.form)) count /= 2;
        const bool section = is_section(shape.form);
        int64_t index[IO_MAX_RANK];
        if (section) {
            for (int d = 0; d < shape.rank && d < IO_MAX_RANK; ++d) index[d] = shape.dim[d].lower;
            item.addr = for__next_array_element(&shape, index);
        }
        const bool repeats = section && !(chr && standard_ && b_->lub_b_delim == 0);
        const int64_t csize = repeats ? condense_size(t, item.elem) : 0;
        if (repeats && csize == 0) return FOR_MSG_ERROR_DURING_WRITE;
        const int8_t w9 = static_cast<int8_t>(table_[IO_TYPE_INT4].width);
        bool undelimited = false;
        for (int64_t i = 0; i < count;) {
            int64_t r = 1;
            if (repeats) {
                // Equal values, bit for bit, following this one.
                const char *first = static_cast<const char *>(item.addr);
                int64_t saved[IO_MAX_RANK];
                std::memcpy(saved, index, sizeof(int64_t) * (shape.rank > 0 ? shape.rank : 0));
                while (i + r < count) {
                    void *next = for__next_array_element(&shape, index);
                    if (std::memcmp(first, next, static_cast<size_t>(csize)) != 0) {
                        std::memcpy(index, saved, sizeof(int64_t) * (shape.rank > 0 ? shape.rank : 0));
                        break;
                    }
                    std::memcpy(saved, index, sizeof(int64_t) * (shape.rank > 0 ? shape.rank : 0));
                    ++r;
                }
            }
            const bool rep = r >= 2;
            if (rep) {
                const int64_t need = int64_t{static_cast<int8_t>(e.width)} + 1 + w9;
                if (!room(need > 0 ? need : 1))
                    if (int rc = reset(true)) return rc;
                if (int rc = repeat_prefix(r)) return rc;
            }
            int rc = 0;
            if (chr) {
                rc = character(static_cast<const char *>(item.addr), item.elem, rep, undelimited);
            } else if (cplx) {
                rc = complex_value(item, e, rep);
            } else {
                const bool num = ldir::is_real(t) || (t >= IO_TYPE_INT1 && t <= IO_TYPE_UINT8);
                const bool comp = compact_ && num && !rep;
                const int64_t w = int64_t{e.width} + (comp ? 1 : 0);
                if (!room(w))
                    if ((rc = reset(true))) return rc;
                if (!room(w)) return no_room();
                if (comp) line_.put(' ');
                rc = number(item, e, rep || comp, (rep || comp) && ldir::is_real(t));
            }
            if (rc) return rc;
            i += r;
            if (i >= count) break;
            if (!(undelimited && chr)) {
                if (int rc2 = ensure(1)) return rc2;
                line_.put(blank_sep_ ? ' ' : sep_);
            }
            if (section) item.addr = for__next_array_element(&shape, index);
            else item.addr = static_cast<char *>(item.addr) + step;
        }
        return 0;
    }

    int udio(const io_item_rec &item, const io_item_rec &name, int64_t plen, uintptr_t elem_addr) {
        if (plen > 0) {
            // The enclosing entry's name, without its final '%', upper-cased.
            char *pfx = prefix();
            const int64_t n = plen - 1;
            char *col = nullptr;
            if (int rc = qualified_name(pfx, 0, n, &col)) return rc;
            if (!room(n + 2)) return no_room();
            for (int64_t i = 0; i < n; ++i) line_.put(upper(pfx[i]));
        } else {
            // An object of the group: its own name.
            const int64_t n = name.elem > 0 ? name.elem : 0;
            if (!room(n + 2)) return no_room();
            put_name(static_cast<const char *>(name.addr), n);
        }
        line_.put('=');
        line_.put(' ');
        if (!hooks::table.udio_nml) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        io_item_rec v = item;
        if (elem_addr && item.desc) item.desc->base = reinterpret_cast<void *>(elem_addr);
        rq_type_ = 0;  // a child statement may change the unit's modes
        const int rc = hooks::table.udio_nml(b_, &v, 1);
        delivered_ = rc != 0;
        return rc;
    }

    int derived(const uint8_t *&desc, const uint64_t *&args, const io_item_rec &name, int64_t plen,
                uintptr_t elem_addr, uintptr_t base_addr, bool &nothing) {
        io_item_rec obj{}, opener{};
        io_item_shape shape, oshape;
        if (uint32_t rc = for__desc_ret_item(&desc, &args, &obj, &shape)) return static_cast<int>(rc);
        if (uint32_t rc = for__desc_ret_item(&desc, &args, &opener, &oshape)) return static_cast<int>(rc);
        const uint32_t closer = opener.type == IO_TYPE_NML_DT_OPEN ? IO_TYPE_NML_DT_CLOSE : IO_TYPE_NML_DT_CLOSE2;
        if (obj.len <= 0 || obj.elem <= 0) {
            nothing = true;
            // Pass over the rest of the entry by the opener's count.
            for (int64_t k = opener.elem - 1; k > 0; --k) {
                io_item_rec skip{};
                io_item_shape sshape;
                if (uint32_t rc = for__desc_ret_item(&desc, &args, &skip, &sshape)) return static_cast<int>(rc);
                if (skip.type == IO_TYPE_END) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
            }
            return 0;
        }
        int64_t count = is_array_form(shape.form) ? obj.len / obj.elem : 1;
        if (count < 1) count = 1;
        const bool section = is_section(shape.form);
        // This entry's prefix: the name, the subscripts when many, then '%'.
        const int64_t n = name.elem > 0 ? name.elem : 0;
        if (int rc = prefix_room(plen + n + 2)) return rc;
        char *pfx = prefix();
        const char *nm = static_cast<const char *>(name.addr);
        for (int64_t i = 0; i < n; ++i) pfx[plen + i] = spelled_ ? nm[i] : upper(nm[i]);
        const int64_t stem = plen + n;
        int64_t index[IO_MAX_RANK];
        const int rank = section ? (shape.rank > 0 ? shape.rank : 0) : 0;
        for (int d = 0; d < rank; ++d) index[d] = shape.dim[d].lower;
        uintptr_t first;
        if (elem_addr) first = elem_addr + (reinterpret_cast<uintptr_t>(obj.addr) - base_addr);
        else first = reinterpret_cast<uintptr_t>(obj.addr);
        // A section's first element is at its lower bounds.
        if (section && !elem_addr) first = static_cast<uintptr_t>(shape.origin);
        else if (section) first = elem_addr + (static_cast<uintptr_t>(shape.origin) - base_addr);
        const uintptr_t comp_base = reinterpret_cast<uintptr_t>(obj.addr);
        const uint8_t *start_desc = desc;
        const uint64_t *start_args = args;
        int64_t own = 0;
        for (int64_t k = 0; k < count; ++k) {
            // Subscripts of this element.
            own = stem;
            if (count > 1) {
                char text[IO_MAX_RANK * 24 + 4];
                int64_t s = 0;
                text[s++] = '(';
                if (rank == 0) {
                    s += itoa64(k + 1, text + s);
                } else {
                    for (int d = 0; d < rank; ++d) {
                        if (d) text[s++] = ',';
                        s += itoa64(index[d], text + s);
                    }
                }
                text[s++] = ')';
                if (int rc = prefix_room(stem + s + 3)) return rc;
                pfx = prefix();
                std::memcpy(pfx + stem, text, static_cast<size_t>(s));
                own = stem + s;
            }
            pfx[own] = '%';
            pfx[own + 1] = '\0';
            uintptr_t at = first;
            if (k > 0) {
                if (section) {
                    at = reinterpret_cast<uintptr_t>(obj.addr);
                    int64_t off = 0;
                    for (int d = 0; d < rank; ++d) off += (index[d] - shape.dim[d].lower) * shape.dim[d].stride;
                    at = (elem_addr ? elem_addr + (static_cast<uintptr_t>(shape.origin) - base_addr)
                                    : static_cast<uintptr_t>(shape.origin)) + off;
                } else {
                    at = first + static_cast<uintptr_t>(k * obj.elem);
                }
            }
            // Components of a scalar at the top are used where they are.
            const bool rebase = elem_addr || count > 1 || section;
            desc = start_desc;
            args = start_args;
            while (desc[0] != closer && desc[0] != IO_TYPE_END) {
                io_item_rec cname{};
                io_item_shape cshape;
                if (uint32_t rc = for__desc_ret_item(&desc, &args, &cname, &cshape)) return static_cast<int>(rc);
                bool none = false;
                if (int rc = element(desc, args, cname, own + 1, rebase ? at : 0, rebase ? comp_base : 0, none)) return rc;
                // element() may have grown the buffer.
                pfx = prefix();
                pfx[own] = '%';
                if (desc[0] == closer || desc[0] == IO_TYPE_END || none) continue;
                if (int rc = ensure(1)) return rc;
                line_.put(sep_);
                if (internal_) item_start_ = line_.at();
                else if (int rc = reset(true)) return rc;
            }
            if (k + 1 < count) {
                if (int rc = ensure(1)) return rc;
                line_.put(sep_);
                if (internal_) item_start_ = line_.at();
                else if (int rc = reset(true)) return rc;
                if (section) {
                    for (int d = 0; d < rank; ++d) {
                        if (index[d] < shape.dim[d].upper) {
                            ++index[d];
                            break;
                        }
                        index[d] = shape.dim[d].lower;
                    }
                }
            }
        }
        if (desc[0] != closer) return FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;
        io_item_rec close{};
        io_item_shape cl;
        if (uint32_t rc = for__desc_ret_item(&desc, &args, &close, &cl)) return static_cast<int>(rc);
        if (plen > 0) prefix()[plen - 1] = '%', prefix()[plen] = '\0';
        return 0;
    }

    lub *b_;
    ldir::LineWriter line_;
    bool internal_, standard_, spelled_, names_only_, blank_sep_;
    char sep_;
    const wfs_entry *table_;
    bool ctl44_, compact_;
    bool last_written_ = false;
    int deferred_ = 0;
    bool delivered_ = false;
    char *item_start_ = nullptr;
    fmt_isb rq_;
    uint32_t rq_type_ = 0;
    uint8_t rq_modes_ = 0;
};

// The address of record k of an internal file given as a section.
char *section_record(const io_item_shape &s, int64_t k) {
    uintptr_t at = static_cast<uintptr_t>(s.origin);
    for (int d = 0; d < s.rank && k > 0; ++d) {
        const int64_t ext = s.dim[d].upper - s.dim[d].lower + 1;
        if (ext <= 0) break;
        at += static_cast<uintptr_t>((k % ext) * s.dim[d].stride);
        k /= ext;
    }
    return reinterpret_cast<char *>(at);
}

}  // namespace

extern "C" int for_write_seq_nml(io_stmt_block *blk, int unit, uint64_t ctl, const uint8_t *desc,
                                 const uint64_t *args, ...) {
    using namespace kst;
    io::SpecList spec;
    KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
    const bool internal = unit == FOR_UNIT_INTERNAL;
    io::Prologue p = io::NamelistWrite::begin(blk, unit, ctl, spec, {"for_wseq_nml", 683});
    lub *b = p.unit;
    if (!b) return p.result;
    if (p.result) return p.result;
    const bool child = b->lub_w_child_depth > 0;

    // Internal file: its records are built in place when they lie one after
    // the other, else in a work copy stored back at the end.
    char *var = nullptr, *copy = nullptr;
    int64_t recl = 0, records = 0;
    io_item_shape var_shape;
    if (internal) {
        io::copy_internal_options(b, ctl);
        io::statement_copies(b, ctl, io::kCopyFormatted);
        lub_set(b, lub_v_formatted);
        b->lub_a_filename = kIntStartName;
        b->lub_w_filename_len = static_cast<int16_t>(sizeof kIntStartName - 1);
        io_item_rec v{};
        if (uint32_t rc = for__desc_ret_item(&desc, &args, &v, &var_shape))
            return io::error_exit(io::Disposition::release, static_cast<int>(rc), b);
        const int64_t t = v.len > 0 ? v.len : 0;
        const int64_t e = v.elem > 0 ? v.elem : 0;
        const bool encode = v.type == IO_TYPE_INT1;
        recl = encode ? t : e;
        const char *nm = encode ? kEncodeName : kIntName;
        b->lub_a_filename = const_cast<char *>(nm);
        b->lub_w_filename_len = static_cast<int16_t>(std::strlen(nm));
        const bool many = var_shape.form == IO_FORM_CONTIG_ELEM || var_shape.form == IO_FORM_SECTION_ELEM;
        records = many ? (e > 0 ? t / e : 0) : 1;
        if (recl <= 0) records = 0;
        var = static_cast<char *>(v.addr);
        if (is_section(var_shape.form) && records > 1) {
            void *mem = nullptr;
            if (int rc = for__get_vm(records * recl, 0, &mem)) return io::error_exit(io::Disposition::release, rc, b);
            copy = static_cast<char *>(mem);
        } else if (is_section(var_shape.form)) {
            var = reinterpret_cast<char *>(var_shape.origin);
        }
    } else if (unit != FOR_UNIT_INTERNAL_TOP && !lub_test(b, lub_v_opened)) {
        if (int rc = io::connect_implicitly(b, ctl, io::kSeqFormattedOut)) return rc;
    }
    auto fail = [&](int m) {
        if (copy) for__free_vm(copy);
        return io::error_exit(io::Disposition::release, m, b);
    };
    if (lub_test(b, lub_v_readonly)) return fail(FOR_MSG_WRITE_TO_READONLY_FILE);
    if (lub_test(b, lub_v_direct) && !internal) {
        if (copy) for__free_vm(copy);
        return io::error_exit(io::Disposition::release, FOR_MSG_SEQUENTIAL_ACCESS_I_O_TO_UNIT_OPEN, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    }
    if (!lub_test(b, lub_v_formatted) && !internal && !child) {
        return io::error_exit(io::Disposition::release, FOR_MSG_FORMATTED_I_O_TO_UNIT_OPEN_FOR, FOR_MSG_MIXED_FILE_ACCESS_MODES, b);
    }

    NmlWriter w(b, ctl, internal);
    if (internal) {
        w.begin_internal(copy ? copy : var, recl, records);
    } else if (lub_test(b, lub_v_stream) && b->lub_q_pos != b->lub_q_file_pos && !child) {
        if (int rc = records::position_stream(b, FOR_MSG_ERROR_DURING_WRITE)) return fail(rc);
    }
    if (!child && !internal) {
        if (int rc = w.reset(false)) return fail(rc);
    } else if (child) {
        w.begin_child();
    }

    io_item_rec group{};
    io_item_shape gshape;
    if (uint32_t rc = for__desc_ret_item(&desc, &args, &group, &gshape)) return fail(static_cast<int>(rc));
    // A failed record write is kept and reported once the group is out.
    int kept = 0;
    auto step = [&](int rc) -> bool {
        if (rc == 0) return true;
        if (rc == FOR_MSG_ERROR_DURING_WRITE && !internal && kept == 0) {
            kept = rc;
            return true;
        }
        return false;
    };
    if (internal && records == 0) return fail(FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT);
    int rc = w.group_line(group, child);
    if (!step(rc)) {
        w.free_prefix();
        return fail(rc);
    }
    rc = w.objects(desc, args, child);
    if (rc != 0 && w.delivered()) return rc;
    if (rc == 0) rc = w.end_marker(child);
    if (!step(rc)) {
        w.free_prefix();
        if (rc == FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT && copy) {
            for (int64_t k = 0; k < records; ++k) std::memcpy(section_record(var_shape, k), copy + k * recl, static_cast<size_t>(recl));
        }
        return fail(rc);
    }
    // The prefix work area goes with the statement in both forms: a unit
    // that keeps it would be taken for one in a namelist statement by the
    // error path of its later statements, and nothing frees it at CLOSE.
    if (!child) w.free_prefix();
    if (internal) {
        if (copy) {
            const int64_t used = (w.work_end() - copy) / recl;
            for (int64_t k = 0; k < used && k < records; ++k)
                std::memcpy(section_record(var_shape, k), copy + k * recl, static_cast<size_t>(recl));
            for__free_vm(copy);
            copy = nullptr;
        }
    } else if (!child) {
        int r = records::end_record(b);
        // The buffer is left with a fresh record, as every statement leaves it.
        if (r == 0) r = w.reset(false);
        if (kept == 0) kept = r;
    }
    if (kept) return io::error_exit(io::Disposition::release, kept, b);
    if (int d = w.deferred()) return io::error_exit(io::Disposition::release, d, b);
    return io::NamelistWrite::end(blk, b, unit);
}

extern "C" int for_write_int_nml(io_stmt_block *blk, uint64_t ctl, const uint8_t *desc, const uint64_t *args, ...) {
    if ((ctl & IO_CTL_HIGH_VALID) && (ctl & IO_CTL_SPEC_LIST)) {
        kst::io::SpecList spec;
        KST_IO_TAKE_SPEC_LIST(ctl, args, spec);
        return for_write_seq_nml(blk, -5, ctl, desc, args, spec.desc, spec.args);
    }
    return for_write_seq_nml(blk, -5, ctl, desc, args);
}
