// The INQUIRE statement: by unit, by file and by directory path, and the
// answers that depend on which unit (if any) is in play.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "for_connect.h"
#include "for_core.h"
#include "for_items.h"
#include "for_msg.h"
#include "for_units.h"
#include "async/for_aio_request.h"
#include "connect/for_connect_stmt.h"
#include "units/for_request_ids.h"
#include "records/for_statements.h"
#include "records/for_stmt.h"
#include "records/for_io_return.h"

namespace {

using namespace kst;
using kst::connect::present;
using kst::connect::put_number;
using kst::connect::put_text;

// Answers INQUIRE from a unit block, from the file system, or from neither. for_inquire decodes
// the specifiers, finds the unit by number or by comparing file names with the connected units,
// and sums up what it learned in an Inquiry. The common answers are delivered first, then answer
// runs the layout, access, edit mode and size groups in turn and stops at the first error. A unit
// found on the way stays acquired while its fields are read and must be given back on each way
// out.
constexpr int kInvalid = FOR_MSG_INVALID_ARGUMENT_TO_VUDAVOZ_IDI_DUZO_VEDOZUZ;

// What the answers are made from.
struct Inquiry {
    lub *b = nullptr;             // unit in play, or none
    // True only when b is set, so code that has tested it may dereference b without another check.
    bool connected = false;
    bool undefined_unknown = false;  // control bit 18
    bool alternative = false;        // control bit 27
    // With a unit in play, true_value(b) takes its place, following the unit's own option.
    int32_t truth = -1;              // true without a unit
    const char *full = "";           // full file name ("" by unit)
    // Holds 0 or a logical true, and also decides whether FULLNAME= is written.
    int32_t exist = 0;
};

// The range runs downwards from FOR_UNIT_NEWUNIT_FIRST to INT16_MIN, both ends included.
bool newunit_number(int64_t u) { return u <= FOR_UNIT_NEWUNIT_FIRST && u >= INT16_MIN; }

// A negative unit counts as unnamed even with a name stored, unless the name came from the
// environment or the number lies in the NEWUNIT= range.
bool unnamed(const lub *b) {
    if (b->lub_a_filename == nullptr) return true;
    const int64_t u = b->lub_q_unit;
    return u < 0 && lub_preconn_kind(b) != LUB_PRECONN_ENV && !newunit_number(u);
}

bool formatted(const lub *b) { return lub_test(b, lub_v_formatted); }
bool unformatted(const lub *b) { return lub_test(b, lub_v_unformatted) || lub_test(b, lub_v_binary_layout); }

// The 0 lets the inquiry carry on with its remaining answers after the diagnostic.
int numbers_failed() {
    for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_inquire", __LINE__);
    return 0;
}

// An answer written when its specifier is present; a number that does not
// fit its variable's type is an internal failure.
void text_answer(const inquire_slot &s, const char *t) {
    if (present(s)) put_text(s, t);
}
void number_answer(const inquire_slot &s, int64_t v) {
    if (!put_number(s, v)) numbers_failed();
}

// The answers on the file's form, layout and name (CARRIAGECONTROL= to
// UNFORMATTED=).
int answer_layout(const Inquiry &q, inquire_arg_block &a) {
    // The unit may exist without being connected, so the answers below test b and conn separately.
    lub *const b = q.b;
    const bool conn = q.connected;
    if (present(a.carriagecontrol)) {
        const char *t;
        if (!b) {
            t = q.alternative ? "UNDEFINED" : "UNKNOWN";
        } else {
            switch (b->lub_b_carriage) {
            case LUB_CC_FORTRAN: t = "FORTRAN"; break;
            case LUB_CC_LIST: t = "LIST"; break;
            case LUB_CC_NONE: t = "NONE"; break;
            case LUB_CC_UNKNOWN: t = lub_test(b, lub_v_nonadv_dollar) ? "UNDEFINED" : "UNKNOWN"; break;
            default: return kInvalid;
            }
        }
        put_text(a.carriagecontrol, t);
    }
    // The direct bit is believed before the connection is looked at: a unit that DEFINE FILE has
    // only described already answers YES, while without the bit an unconnected unit answers
    // UNKNOWN.
    text_answer(a.direct, !b ? "UNKNOWN" : lub_test(b, lub_v_direct) ? "YES" : !conn ? "UNKNOWN" : "NO");
    // Binary counts as a definite NO; UNKNOWN remains for a unit on which no form has been
    // recorded.
    text_answer(a.formatted, !b                                                ? "UNKNOWN"
                      : formatted(b)                                    ? "YES"
                      : (unformatted(b) || lub_test(b, lub_v_binary)) ? "NO"
                                                                        : "UNKNOWN");
    // An unconnected unit answers NO only if DEFINE FILE has marked it, since its access is then
    // settled.
    text_answer(a.keyed, !b                                                 ? "UNKNOWN"
                  : lub_test(b, lub_v_keyed)                         ? "YES"
                  : (!conn && !lub_test(b, lub_v_ret_bit4))          ? "UNKNOWN"
                                                                     : "NO");
    if (present(a.name)) {
        if (!b) {
            // Without a unit, full is the name worked out for the file, or "" for an inquiry by
            // unit, which fills the variable with blanks.
            if (q.alternative) put_text(a.name, "UNKNOWN");
            else put_text(a.name, q.full);
        } else if (lub_test(b, lub_v_ret_bit4)) {
            put_text(a.name, "", 0);
        } else if (unnamed(b)) {
            put_text(a.name, (!q.alternative || conn) ? "" : "UNKNOWN");
        } else {
            // The stored name is copied by its recorded length, and a negative length is treated
            // as empty.
            const int64_t n = b->lub_w_filename_len > 0 ? b->lub_w_filename_len : 0;
            put_text(a.name, b->lub_a_filename, static_cast<size_t>(n));
        }
    }
    if (present(a.named)) {
        // Without a unit, having formed a name is enough for true; the file need not exist.
        if (!b) number_answer(a.named, q.full[0] ? q.truth : 0);
        else number_answer(a.named, (!unnamed(b) && !lub_test(b, lub_v_scratch)) ? connect::true_value(b) : 0);
    }
    if (present(a.organization)) {
        const char *t = "UNKNOWN";
        if (b) {
            switch (b->lub_b_organization) {
            case LUB_ORG_UNKNOWN: break;
            case LUB_ORG_SEQUENTIAL: t = "SEQUENTIAL"; break;
            case LUB_ORG_RELATIVE: t = "RELATIVE"; break;
            case LUB_ORG_INDEXED: t = "INDEXED"; break;
            default: return kInvalid;
            }
        }
        put_text(a.organization, t);
    }
    // The two forms of RECL= differ for no connection and stream access;
    // a statement may ask both.
    for (const bool second : {false, true}) {
        const inquire_slot &slot = second ? a.recl2 : a.recl;
        if (!present(slot)) continue;
        int64_t v;
        // RECL= and its second form give 0 and -1 without a unit, and INT64_MAX and -2 for a
        // stream. Until a length in bytes is known, the specified one is reported, as after DEFINE
        // FILE. Lengths counted in words are rounded up: 10 bytes give (10 + 3) / 4 = 3.
        if (!b) v = second ? -1 : 0;
        else if (second && !conn) v = -1;
        else if (lub_test(b, lub_v_stream)) v = second ? -2 : INT64_MAX;
        else if (b->lub_q_recl_bytes == 0) v = b->lub_q_recl_spec;
        else if (lub_test(b, lub_v_recl_words)) v = (b->lub_q_recl_bytes + 3) / 4;
        else v = b->lub_q_recl_bytes;
        number_answer(slot, v);
    }
    if (present(a.recordtype)) {
        const char *t = "UNKNOWN";
        if (b) {
            switch (b->lub_b_rectype) {
            case LUB_RECTYPE_UNKNOWN: break;
            case LUB_RECTYPE_FIXED: t = "FIXED"; break;
            case LUB_RECTYPE_VARIABLE: case LUB_RECTYPE_VARIABLE4: t = "VARIABLE"; break;
            case LUB_RECTYPE_SEGMENTED: t = "SEGMENTED"; break;
            case LUB_RECTYPE_STREAM: t = "STREAM"; break;
            case LUB_RECTYPE_STREAM_LF: t = "STREAM_LF"; break;
            case LUB_RECTYPE_STREAM_CR: t = "STREAM_CR"; break;
            case LUB_RECTYPE_STREAM_CRLF: t = "STREAM_CRLF"; break;
            default: return kInvalid;
            }
        }
        put_text(a.recordtype, t);
    }
    // Direct access does not rule out YES: a formatted direct unit with lub_v_nonadv_dollar set
    // gives it as well.
    text_answer(a.sequential, !conn                                                                   ? "UNKNOWN"
                       : lub_test(b, lub_v_seq_access)                                         ? "YES"
                       : (lub_test(b, lub_v_nonadv_dollar) && lub_test(b, lub_v_direct) && formatted(b)) ? "YES"
                                                                                               : "NO");
    text_answer(a.stream, !conn ? "UNKNOWN" : lub_test(b, lub_v_stream) ? "YES" : "NO");
    // The formatted and binary bits are tested first and win over an unformatted bit set beside
    // them.
    text_answer(a.unformatted, !b                                                ? "UNKNOWN"
                        : (formatted(b) || lub_test(b, lub_v_binary))     ? "NO"
                        : unformatted(b)                                  ? "YES"
                        : lub_test(b, lub_v_nonadv_dollar)                ? "NO"
                                                                          : "UNKNOWN");
    return 0;
}

// The answers on access, actions, position and transfer modes (ACTION= to
// PENDING=).
int answer_access(const Inquiry &q, inquire_arg_block &a) {
    lub *const b = q.b;
    const bool conn = q.connected;
    const char *unknown_or_undefined = q.undefined_unknown ? "UNDEFINED" : "UNKNOWN";
    // No connection gives UNDEFINED here, whereas READ=, WRITE= and READWRITE= below give UNKNOWN.
    text_answer(a.action, !conn                           ? "UNDEFINED"
                   : lub_test(b, lub_v_readonly)   ? "READ"
                   : lub_test(b, lub_v_writeonly)  ? "WRITE"
                                                   : "READWRITE");
    if (present(a.delim)) {
        const char *t = "UNDEFINED";
        // A delimiter has a meaning only on a formatted connection, so the stored code is not even
        // checked on others.
        if (conn && formatted(b)) {
            switch (b->lub_b_delim) {
            case LUB_DELIM_NONE: t = "NONE"; break;
            case LUB_DELIM_APOSTROPHE: t = "APOSTROPHE"; break;
            case LUB_DELIM_QUOTE: t = "QUOTE"; break;
            default: return kInvalid;
            }
        }
        put_text(a.delim, t);
    }
    // Padding is the answer without a connection too; NO needs a connected unit with the bit
    // clear.
    text_answer(a.pad, (!conn || lub_test(b, lub_v_pad_yes)) ? "YES" : "NO");
    if (present(a.position)) {
        const char *t = "UNDEFINED";
        if (conn) {
            if (!lub_test(b, lub_v_seq_access)) {
                // Without sequential access only a rewound direct unit has a position to report.
                if (lub_test(b, lub_v_direct) && lub_test(b, lub_v_rewound)) t = "REWIND";
            } else if (lub_test(b, lub_v_recnum_unknown)) {
                t = "ASIS";
            } else if (b->lub_q_recnum == LUB_RECNUM_UNKNOWN) {
                t = "APPEND";
            } else if (b->lub_q_recnum == 0 || b->lub_q_recnum == 1) {
                t = "REWIND";
            }
        }
        put_text(a.position, t);
    }
    text_answer(a.read, !conn ? "UNKNOWN" : lub_test(b, lub_v_writeonly) ? "NO" : "YES");
    text_answer(a.readwrite, !conn ? "UNKNOWN"
                      : (!lub_test(b, lub_v_readonly) && !lub_test(b, lub_v_writeonly)) ? "YES"
                                                                                         : "NO");
    text_answer(a.write, !conn ? "UNKNOWN" : lub_test(b, lub_v_readonly) ? "NO" : "YES");
    if (present(a.number)) {
        // A unit that is not connected still reports its own number unless control bit 18 asks for
        // -1.
        if (!b) number_answer(a.number, q.undefined_unknown ? -1 : 0);
        else number_answer(a.number, (q.undefined_unknown && !conn) ? -1 : static_cast<int32_t>(b->lub_q_unit));
    }
    if (present(a.access)) {
        const char *t;
        if (!conn) t = unknown_or_undefined;
        else if (lub_test(b, lub_v_stream)) t = "STREAM";
        else if (lub_test(b, lub_v_seq_access)) t = "SEQUENTIAL";
        else if (lub_test(b, lub_v_direct)) t = "DIRECT";
        else if (lub_test(b, lub_v_keyed)) t = "KEYED";
        else t = lub_test(b, lub_v_not_f77rtl) ? "UNDEFINED" : "UNKNOWN";
        put_text(a.access, t);
    }
    // Depends on the formatted bit and not on a connection, so a formatted unit not yet connected
    // answers NULL or ZERO.
    text_answer(a.blank, (!b || !formatted(b)) ? unknown_or_undefined : lub_test(b, lub_v_blank_null) ? "NULL" : "ZERO");
    if (present(a.form)) {
        const char *t;
        if (!conn) t = unknown_or_undefined;
        else if (formatted(b)) t = "FORMATTED";
        else if (lub_test(b, lub_v_binary)) t = "BINARY";
        else if (unformatted(b)) t = "UNFORMATTED";
        else t = lub_test(b, lub_v_not_f77rtl) ? "UNDEFINED" : "UNKNOWN";
        put_text(a.form, t);
    }
    // The one answer here that is a definite NO without a unit; a unit that is not connected gives
    // UNKNOWN.
    text_answer(a.buffered, !b                                                              ? "NO"
                     : !conn                                                         ? "UNKNOWN"
                     : (lub_test(b, lub_v_buffered) || lub_test(b, lub_v_buffered_pos)) ? "YES"
                                                                                     : "NO");
    // The variable is left untouched when nothing exists, where other text answers would write
    // UNKNOWN or blanks.
    if (present(a.fullname) && q.exist != 0) put_text(a.fullname, q.full);
    text_answer(a.asynchronous, !conn ? "UNDEFINED"
                         : lub_test(b, lub_v_async_open) ? "YES"
                                                         : "NO");
    if (present(a.pending)) {
        // The inquiry came after every earlier transfer on the unit; an ID=
        // still has to name a request.
        int pending = 0;
        // Without ID=, or without asynchronous state on the unit, the answer is 0. A negative
        // result means the ID names no request and fails the statement.
        if (conn && b->lub_a_aio && (a.flags & FOR_INQ_ID_GIVEN)) {
            pending = kst::aio::pending(b, a.id);
            if (pending < 0) return FOR_MSG_ID_VALUE_IS_OUT_OF_RANGE;
        }
        number_answer(a.pending, pending);
    }
    return 0;
}

// The answers on the edit modes (ROUND=, DECIMAL=, SIGN=, ENCODING=).
int answer_edit_modes(const Inquiry &q, inquire_arg_block &a) {
    lub *const b = q.b;
    const bool conn = q.connected;
    // The modes apply to formatted transfers only; ROUND=, DECIMAL= and SIGN= stay UNDEFINED on
    // any other connection.
    const bool fmt_conn = conn && formatted(b);
    if (present(a.round)) {
        const char *t = "UNDEFINED";
        if (fmt_conn) {
            switch (b->lub_b_round) {
            // An unset mode reports its default by name. Unlike the layout codes, an unexpected
            // value here is no error and leaves UNDEFINED.
            case LUB_ROUND_UNSET: case LUB_ROUND_NEAREST: t = "NEAREST"; break;
            case LUB_ROUND_UP: t = "UP"; break;
            case LUB_ROUND_DOWN: t = "DOWN"; break;
            case LUB_ROUND_ZERO: t = "ZERO"; break;
            case LUB_ROUND_COMPATIBLE: t = "COMPATIBLE"; break;
            case LUB_ROUND_PROCESSOR_DEFINED: t = "PROCESSOR_DEFINED"; break;
            default: break;
            }
        }
        put_text(a.round, t);
    }
    if (present(a.decimal)) {
        const char *t = "UNDEFINED";
        if (fmt_conn && (b->lub_b_decimal == LUB_DECIMAL_UNSET || b->lub_b_decimal == LUB_DECIMAL_POINT)) t = "POINT";
        else if (fmt_conn && b->lub_b_decimal == LUB_DECIMAL_COMMA) t = "COMMA";
        put_text(a.decimal, t);
    }
    if (present(a.sign)) {
        const char *t = "UNDEFINED";
        if (fmt_conn) {
            switch (b->lub_b_sign) {
            case LUB_SIGN_UNSET: case LUB_SIGN_PROCESSOR_DEFINED: t = "PROCESSOR_DEFINED"; break;
            case LUB_SIGN_PLUS: t = "PLUS"; break;
            case LUB_SIGN_SUPPRESS: t = "SUPPRESS"; break;
            default: break;
            }
        }
        put_text(a.sign, t);
    }
    // A unit that is not connected still reports UTF-8 if that encoding is recorded in its block.
    text_answer(a.encoding, !b                                    ? "UNKNOWN"
                     : (conn && !formatted(b))             ? "UNDEFINED"
                     : b->lub_b_encoding == LUB_ENCODING_UTF8 ? "UTF-8"
                                                           : "UNKNOWN");
    return 0;
}

// SIZE=, after what the unit still holds goes out.
int answer_size(const Inquiry &q, inquire_arg_block &a) {
    lub *const b = q.b;
    const bool conn = q.connected;
    if (present(a.size)) {
        // Stays -1 when no size can be had: a unit without a connection, a missing file or a
        // failed stat.
        int64_t size = -1;
        struct stat st;
        if (conn) {
            // What the unit still holds counts: it goes out first, and a
            // failure is the statement's, never a short answer.
            if (for__write_output(b, nullptr, 0) == -1) {
                // Saved before any other call can change errno.
                b->lub_q_errno = errno;
                return FOR_MSG_ERROR_DURING_WRITE;
            }
            // Asks the descriptor rather than the name, so the size belongs to the connected file
            // even if the name now leads elsewhere.
            if (fstat(b->lub_l_fd, &st) == 0) size = st.st_size;
        } else if (q.full[0] != '\0' && stat(q.full, &st) == 0) {
            size = st.st_size;
        }
        number_answer(a.size, size);
    }
    return 0;
}

// The answers of every specifier not common to all inquiries, in order;
// 0 or 48/102 (the answers before it stay written).
int answer(const Inquiry &q, inquire_arg_block &a) {
    // The order matters on failure, because answers from the groups that ran earlier have already
    // reached the program.
    if (int rc = answer_layout(q, a)) return rc;
    if (int rc = answer_access(q, a)) return rc;
    if (int rc = answer_edit_modes(q, a)) return rc;
    return answer_size(q, a);
}

// Leading blanks skipped, trailing blanks and NULs dropped.
bool trimmed_name(const inquire_slot &s, char *out) {
    // For a 9-character "  a.dat  " two blanks go at each end and 5 characters are copied. A blank
    // or overlong name returns false and leaves out unwritten, which must have room for
    // FOR_NAME_MAX + 1 bytes.
    const char *t = static_cast<const char *>(s.addr);
    int64_t n = s.word;
    while (n > 0 && *t == ' ') ++t, --n;
    while (n > 0 && (t[n - 1] == ' ' || t[n - 1] == '\0')) --n;
    if (n <= 0 || n > FOR_NAME_MAX) return false;
    std::memcpy(out, t, static_cast<size_t>(n));
    out[n] = '\0';
    return true;
}

// Resolved paths are compared, so links and relative names meet. If either path cannot be
// resolved, for instance because the file is gone, the plain strings decide. Both buffers belong
// to the caller and are overwritten.
bool same_file(const char *a, const char *b, char *ra, char *rb) {
    if (realpath(a, ra) && realpath(b, rb)) return std::strcmp(ra, rb) == 0;
    return std::strcmp(a, b) == 0;
}

}  // namespace

// Three outcomes are possible for the unit: none in play, one found by file name, or one acquired
// by number. Only the last two leave something to release, and errors follow the same split:
// early_failure without a unit, error_exit with one.
extern "C" KST_API int for_inquire(io_stmt_block *blk, int32_t unit, uint64_t ctl, const void *kw_desc,
                                   const void *kw_args) {
    using namespace kst::units;
    using namespace kst::connect;
    inquire_arg_block a{};
    uint32_t name_only = 1;
    // Reads the slot at the time of the call, so a list that fails after its IOMSG= still reports
    // through that variable.
    auto iomsg = [&a] { return static_cast<char *>(a.iomsg.addr); };
    if (uint32_t rc = for__inquire_args(kw_desc, kw_args, &a, &name_only))
        return early_failure(unit, ctl, static_cast<int>(rc), iomsg(), a.iomsg.word);

    const uint64_t eff = effective_ctl(ctl);
    Inquiry q;
    q.undefined_unknown = ctl_has(eff, IO_CTL_STANDARD);
    q.alternative = ctl_has(eff, IO_CTL_COMPAT2);
    q.truth = ctl_has(eff, IO_CTL_LOGICAL_ONE) ? 1 : -1;
    char full[FOR_NAME_MAX + 1];
    full[0] = '\0';
    int name_status = 0;
    // Set exactly where a unit is kept, and tested at the end to give it back.
    bool held = false;

    // FILE= wins over DIRECTORY= when both have text. If only empty names are given, neither a
    // unit nor a file is consulted, and the answers come out as for nothing found.
    const bool by_file = present(a.file) && a.file.word > 0;
    const bool by_dir = !by_file && present(a.directory) && a.directory.word > 0;
    const bool empty_name = !by_file && !by_dir && (present(a.file) || present(a.directory));

    if (by_file || by_dir) {
        const inquire_slot &text = by_file ? a.file : a.directory;
        // Carries the options of this statement into the name computation. It never becomes q.b,
        // so nothing read later can mistake it for a real unit.
        lub temp{};
        apply_connect_options(&temp, ctl);
        struct stat st;
        bool found_file = false;
        // The short path needs a plain name: a default name, FULLNAME=, a leading '~' or a name
        // that cannot be trimmed all go through for__compute_filename. It does not look at
        // connected units, which is harmless because no answer about one was asked for.
        if (name_only && !present(a.fullname) && !present(a.default_file) && by_file &&
            trimmed_name(text, full) && full[0] != '~') {
            // EXIST= alone: the name as given, one stat and nothing else.
            found_file = stat(full, &st) == 0 && !S_ISDIR(st.st_mode);
        } else {
            filename_request req{0, static_cast<const char *>(text.addr), static_cast<int32_t>(text.word),
                                 static_cast<const char *>(a.default_file.addr), a.default_file.word};
            int by_name = 1, is_file = 1;
            name_status = for__compute_filename(&temp, &req, full, &by_name, &is_file);
            // An emptied name keeps the later answers from using a half-built path.
            if (name_status != 0) full[0] = '\0';
            // The search can be skipped when only existence or the name is wanted. A directory is
            // never matched against units.
            if (name_status == 0 && !name_only && by_file) {
                char ra[PATH_MAX + 1], rb[PATH_MAX + 1];
                lub *c = nullptr;
                int cursor = -1;
                for (;;) {
                    // Each unit comes back acquired. A match is kept for the answers, and any
                    // other is released before the next step, so the walk holds one unit at a
                    // time.
                    const int rc = for__get_next_lub(&c, &cursor, FOR_STMT_INQUIRE);
                    if (rc != 0) return early_failure(0, ctl, rc, iomsg(), a.iomsg.word);
                    if (cursor == -1 || c == nullptr) break;
                    if (lub_test(c, lub_v_opened) && c->lub_a_filename && c->lub_w_filename_len > 0 &&
                        same_file(c->lub_a_filename, full, ra, rb)) {
                        q.b = c;
                        held = true;
                        break;
                    }
                    if (int r = for__release_lun(static_cast<int>(c->lub_q_unit)))
                        return early_failure(0, ctl, r, iomsg(), a.iomsg.word);
                }
            }
            // A unit already found proves existence, so the file system is asked only without one.
            // The kind must fit too: DIRECTORY= does not accept a plain file, nor FILE= a
            // directory.
            if (name_status == 0 && !q.b && stat(full, &st) == 0)
                found_file = by_dir ? S_ISDIR(st.st_mode) : !S_ISDIR(st.st_mode);
        }
        if (q.b) q.exist = true_value(q.b);
        else if (found_file) q.exist = q.truth;
        q.full = full;
    } else if (!empty_name) {
        lub *b = nullptr;
        const int rc = for__acquire_lun(unit, &b, blk, FOR_STMT_INQUIRE);
        // A number that cannot be a unit is not an error for INQUIRE: EXIST= answers 0 and the
        // rest answer as without a unit.
        if (rc == FOR_MSG_INVALID_LOGICAL_UNIT_NUMBER) {
            b = nullptr;
        } else if (rc != 0 || !b) {
            return early_failure(unit, ctl, rc ? rc : FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, iomsg(),
                                 a.iomsg.word);
        } else {
            held = true;
            // Done before any answer is formed, so PENDING= does not see requests that have
            // already ended.
            kst::units::forget_ended_requests(b);
            q.b = b;
            q.exist = true_value(b);
            b->lub_b_flags_return = static_cast<uint8_t>((b->lub_b_flags_return & ~LUB_RET_ERR) | (ctl & IO_CTL_ERR));
            // Recorded before the checks below, whose error_exit calls need the message variable.
            b->lub_a_iomsg = iomsg();
            b->lub_q_iomsg_len = a.iomsg.word;
            if (unit == FOR_UNIT_INTERNAL || unit == FOR_UNIT_INTERNAL_TOP) {
                const int m = b->lub_w_child_depth > 0 ? FOR_MSG_INQUIRE_OF_INTERNAL_UNIT_NUMBER_IS_ALWAYS_90
                              : b->lub_q_unit == unit ? FOR_MSG_INQUIRE_OF_INTERNAL_UNIT_NUMBER_IS_ALWAYS_91
                                                      : FOR_MSG_INQUIRE_OF_INTERNAL_UNIT_NUMBER_IS_ALWAYS_90;
                return io::error_exit(io::Disposition::release, m, b);
            }
            // A preconnected unit that was never used is opened now, so the answers describe a
            // real connection. One already closed by the program is left alone. If the open fails,
            // the unit is simply reported as not connected.
            if (!lub_test(b, lub_v_opened) && lub_preconn_kind(b) != LUB_PRECONN_NONE &&
                !lub_test(b, lub_v_preconn_closed)) {
                apply_connect_options(b, ctl);
                (void)for__open_default(b, FOR_DEFAULT_PRECONNECTED, FOR_DEFAULT_PRECONNECTED, FOR_DEFAULT_PRECONNECTED);
            }
        }
    }
    // Taken only now, because the default open above may have changed it.
    q.connected = q.b && lub_test(q.b, lub_v_opened);

    // Runs ahead of the name check, so EXIST=, OPENED= and the other common answers are set even
    // if the statement then fails.
    for__common_inquire(q.b, &a, q.exist);
    // A name that cannot be formed fails the statement like any other error.
    if (name_status != 0) return early_failure(0, ctl, name_status, iomsg(), a.iomsg.word);
    if (int rc = answer(q, a)) {
        // Releasing through error_exit also gives back a unit found by name, so held needs no test
        // on this path.
        if (q.b) return io::error_exit(io::Disposition::release, rc, q.b);
        return early_failure(unit, ctl, rc, iomsg(), a.iomsg.word);
    }
    if (held) {
        // The message variable belongs to this statement, so the unit must not keep its address
        // for the next one.
        q.b->lub_a_iomsg = nullptr;
        q.b->lub_q_iomsg_len = 0;
        // Uses the number from the block, because in an inquiry by file the unit argument does not
        // name the unit that was found.
        if (int rc = io::Inquire::end(blk, q.b, static_cast<int>(q.b->lub_q_unit))) return rc;
    }
    return 0;
}
