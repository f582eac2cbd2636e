// Keyword value tables and their lookup.
#include <cstring>
#include <string_view>

#include "for_core.h"
#include "for_msg.h"
#include "for_open_keys.h"

namespace {

// Turns the text of a keyword value into its numeric code. A keyword number selects one table, and
// the given text is then compared with that table's entries in order until one matches or the end
// entry is reached. The tables are constant and a lookup keeps no state between calls, so calls
// may come in any order. An unknown value is reported through the return value, with a number that
// depends on the calling statement.
constexpr key_entry K(uint64_t code, const char *text) {
    return {code, text, std::string_view(text).size()};
}
// The search stops at code 0, so no real entry may use that code and each table must end with this
// one.
constexpr key_entry kEnd{0, nullptr, 0};

}  // namespace

extern "C" {

const key_entry key_access[] = {K(1, "SEQUENTIAL"), K(2, "DIRECT"), K(3, "APPEND"), K(4, "KEYED"),
                                K(5, "STREAM"), kEnd};
const key_entry key_blank[] = {K(1, "ZERO"), K(2, "NULL"), kEnd};
const key_entry key_carriage[] = {K(1, "FORTRAN"), K(2, "LIST"), K(3, "NONE"), kEnd};
// SAVE and KEEP share code 1, so a caller can't tell which was written.
const key_entry key_dispose[] = {K(1, "SAVE"),   K(1, "KEEP"),         K(2, "DELETE"),
                                 K(3, "PRINT"),  K(4, "SUBMIT"),       K(5, "PRINT/DELETE"),
                                 K(6, "SUBMIT/DELETE"), kEnd};
const key_entry key_form[] = {K(1, "FORMATTED"), K(2, "UNFORMATTED"), K(4, "BINARY"), kEnd};
const key_entry key_organization[] = {K(1, "SEQUENTIAL"), K(2, "RELATIVE"), K(3, "INDEXED"), kEnd};
// Codes are stored in the entries, not derived from position, so STREAM_CR (7) may stand before
// STREAM_LF (6).
const key_entry key_recordtype[] = {K(1, "FIXED"),     K(2, "VARIABLE"),  K(3, "SEGMENTED"),
                                    K(5, "STREAM"),    K(7, "STREAM_CR"), K(6, "STREAM_LF"),
                                    K(8, "STREAM_CRLF"), kEnd};
const key_entry key_status[] = {K(1, "OLD"), K(2, "NEW"), K(3, "SCRATCH"), K(4, "UNKNOWN"),
                                K(5, "REPLACE"), kEnd};
const key_entry key_convert[] = {K(1, "BIG_ENDIAN"), K(2, "LITTLE_ENDIAN"), K(3, "VAXD"),
                                 K(4, "VAXG"),       K(6, "CRAY"),          K(5, "IBM"),
                                 K(7, "FDX"),        K(8, "FGX"),           K(9, "NATIVE"), kEnd};
const key_entry key_action[] = {K(1, "READ"), K(2, "READWRITE"), K(3, "WRITE"), kEnd};
const key_entry key_delim[] = {K(1, "APOSTROPHE"), K(2, "NONE"), K(3, "QUOTE"), kEnd};
const key_entry key_pad[] = {K(1, "NO"), K(2, "YES"), kEnd};
// Codes have meaning only within their own table: APPEND is 1 here but 3 in key_access.
const key_entry key_position[] = {K(1, "APPEND"), K(2, "ASIS"), K(3, "REWIND"), kEnd};
const key_entry key_mode[] = {K(1, "READ"), K(2, "READWRITE"), K(3, "WRITE"), kEnd};
const key_entry key_share[] = {K(1, "COMPAT"), K(2, "DENYNONE"), K(3, "DENYRD"), K(4, "DENYRW"),
                               K(5, "DENYWR"), kEnd};
const key_entry key_buffered[] = {K(1, "NO"), K(2, "YES"), kEnd};
const key_entry key_asynch[] = {K(1, "NO"), K(2, "YES"), kEnd};
const key_entry key_round[] = {K(1, "UP"),         K(2, "DOWN"),       K(3, "ZERO"),
                               K(4, "NEAREST"),    K(5, "COMPATIBLE"), K(6, "PROCESSOR_DEFINED"),
                               kEnd};
const key_entry key_decimal[] = {K(2, "COMMA"), K(1, "POINT"), kEnd};
const key_entry key_sign[] = {K(2, "PLUS"), K(3, "SUPPRESS"), K(1, "PROCESSOR_DEFINED"), kEnd};
const key_entry key_encoding[] = {K(1, "DEFAULT"), K(2, "UTF-8"), kEnd};

const key_entry *for__key_table(int32_t keyword) {
    switch (keyword) {
    case FOR_KW_ACCESS: return key_access;
    case FOR_KW_BLANK: return key_blank;
    case FOR_KW_CARRIAGECONTROL: return key_carriage;
    case FOR_KW_DISPOSE: return key_dispose;
    case FOR_KW_FORM: return key_form;
    case FOR_KW_ORGANIZATION: return key_organization;
    case FOR_KW_RECORDTYPE: return key_recordtype;
    case FOR_KW_STATUS: return key_status;
    case FOR_KW_CONVERT: return key_convert;
    case FOR_KW_ACTION: return key_action;
    case FOR_KW_DELIM: return key_delim;
    case FOR_KW_PAD: return key_pad;
    case FOR_KW_POSITION: return key_position;
    case FOR_KW_MODE: return key_mode;
    case FOR_KW_SHARE: return key_share;
    case FOR_KW_BUFFERED: return key_buffered;
    case FOR_KW_ASYNCHRONOUS: return key_asynch;
    case FOR_KW_ROUND: return key_round;
    case FOR_KW_DECIMAL: return key_decimal;
    case FOR_KW_SIGN: return key_sign;
    case FOR_KW_ENCODING: return key_encoding;
    default: return nullptr;
    }
}

// The value is compared in place (upper-casing on the fly) instead of in a
// work copy: the result is the same and a statement allocates nothing.
KST_API uint32_t for__open_key(const char *text, int32_t length, int32_t keyword, int64_t *code_out,
                               uint32_t mode) {
    // Chosen before the table is looked up because an unknown keyword returns it too.
    const uint32_t no_match = mode == FOR_KEY_MODE_OPEN ? 45u : mode == FOR_KEY_MODE_CLOSE ? 115u : 116u;
    const key_entry *table = for__key_table(keyword);
    if (!table) {
        for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_open", 1788);
        return no_match;
    }
    // A null text or a length of zero or less becomes an empty value, which matches nothing since
    // no entry has an empty text.
    int64_t n = length > 0 && text ? length : 0;
    // Trailing blanks go, but a value of blanks only keeps its first one.
    while (n > 1 && text[n - 1] == ' ') --n;
    for (const key_entry *e = table; e->code != 0; ++e) {
        // Lengths must be equal, so abbreviations fail and READ can't match READWRITE. This also
        // keeps the index below within the entry's text.
        if (static_cast<int32_t>(e->length) != n) continue;
        int64_t i = 0;
        for (; i < n; ++i) {
            char c = text[i];
            // Only the caller's character is folded, and only a to z, so table texts must be in
            // upper case.
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != e->text[i]) break;
        }
        if (i == n) {
            // Only the low byte is kept, sign-extended: codes up to 127 arrive unchanged, while
            // 128 would arrive as -128.
            if (code_out) *code_out = static_cast<int8_t>(e->code & 0xFF);
            return 0;
        }
    }
    // The caller's code variable is left untouched here, so it must not be read after a nonzero
    // return.
    return no_match;
}

}  // extern "C"
