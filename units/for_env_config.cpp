// Numeric representation of unformatted data and line terminators of
// formatted records, chosen per unit or per file-name extension from the
// environment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "for_connect.h"
#include "for_msg.h"
#include "units/for_env_config.h"
#include "for_core.h"
#include "lub.h"

namespace {

// Settles how a unit's data is converted and how its formatted records end, combining an explicit
// CONVERT= code with environment variables. The unit-list variables are parsed through the once
// blocks into two shared lists, which the Check functions search by unit number. Conversion
// sources are applied in rising priority: the OPEN code, the endian list, the variable for the
// file's extension, then the variable for the unit number, each overwriting the one before. A
// separate per-thread cache holds the OPEN-related variables and is rebuilt when the environment's
// signature changes.
struct ConvertRow {
    bool nonnative;
    bool swap;
    uint8_t column;
};

// By CONVERT= code 0..9 (0: leave the unit as it is).
constexpr ConvertRow kConvertRows[10] = {
    {false, false, 0},                 // none
    {true, true, 0},                   // BIG_ENDIAN
    {false, false, 0},                 // LITTLE_ENDIAN
    {true, false, LUB_CONVERT_VAXD},   // VAXD
    {true, false, LUB_CONVERT_VAXG},   // VAXG
    {true, true, LUB_CONVERT_IBM},     // IBM
    {true, true, LUB_CONVERT_CRAY},    // CRAY
    {true, false, LUB_CONVERT_FDX},    // FDX
    {true, false, LUB_CONVERT_FGX},    // FGX
    {false, false, 0},                 // NATIVE
};

// Writes all three conversion settings, so a later call replaces an earlier one entirely. The
// index is unchecked: callers must pass 0 to 9. Row 0 would clear the settings, so a caller that
// wants the unit left alone skips the call.
void apply_row(lub *u, int code) {
    const ConvertRow &r = kConvertRows[code];
    kst::lub_put(u, kst::lub_v_nonnative, r.nonnative);
    kst::lub_put(u, kst::lub_v_byteswap, r.swap);
    u->lub_b_convert = r.column;
}

// Values longer than this count as unset.
constexpr size_t kMaxValue = 260;

// Unset, empty and overlong values all come back as nullptr, so callers need one test. The result
// points into the environment itself and is not to be freed.
const char *env_value(const char *name) {
    const char *v = std::getenv(name);
    if (v == nullptr || *v == '\0' || std::strlen(v) > kMaxValue) return nullptr;
    return v;
}

// ---- unit lists: [word;][word:]range{,range} or a single word ----

using kst::units::kMaxRanges;
using kst::units::UnitList;

// A value of 0 is reserved for "no match", so no word in a table may carry it.
struct Word {
    const char *text;
    int32_t value;
};

// Exact, case-sensitive match of [s, e) against the grammar's words; 0 none.
int32_t match_word(const char *s, const char *e, const Word *words, int n) {
    // The word is a slice of a longer text with no terminator of its own, so lengths are compared
    // before the bytes.
    const size_t len = static_cast<size_t>(e - s);
    for (int i = 0; i < n; ++i)
        if (std::strlen(words[i].text) == len && std::memcmp(words[i].text, s, len) == 0)
            return words[i].value;
    return 0;
}

// Advances p past the digits. Signs and blanks are refused, so unit numbers in a list cannot be
// negative. On failure *out is unwritten.
bool parse_number(const char *&p, const char *e, int32_t *out) {
    if (p == e || *p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (p < e && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Checked after every digit, so v is at most INT32_MAX before the next multiplication and
        // the 64-bit arithmetic cannot overflow.
        if (v > INT32_MAX) return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// Fills `out` from the text; false on a syntax error.
bool parse_words(const char *v, const Word *words, int nwords, int32_t default_kind, UnitList *out) {
    const char *p = v;
    const char *e = v + std::strlen(v);
    if (int32_t w = match_word(p, e, words, nwords)) {
        out->mode = w;
        return true;
    }
    // The word before ';' is the mode for units outside the ranges. With the endian words,
    // "big;little:10-20,30" gives mode 1, kind -1 and the ranges 10-20 and 30-30. Without a ';'
    // the mode stays as the caller initialised it.
    if (const char *semi = static_cast<const char *>(std::memchr(p, ';', e - p))) {
        out->mode = match_word(p, semi, words, nwords);
        if (out->mode == 0) return false;
        p = semi + 1;
    }
    int32_t kind = default_kind;
    if (const char *colon = static_cast<const char *>(std::memchr(p, ':', e - p))) {
        kind = match_word(p, colon, words, nwords);
        if (kind == 0) return false;
        p = colon + 1;
    }
    int count = 0;
    for (;;) {
        // Tested before a further range is read, so one range too many rejects the whole list
        // instead of writing past the limit.
        if (count == kMaxRanges) return false;
        int32_t lo, hi;
        if (!parse_number(p, e, &lo)) return false;
        hi = lo;
        if (p < e && *p == '-') {
            ++p;
            if (!parse_number(p, e, &hi) || hi < lo) return false;
        }
        out->beg[count] = lo;
        out->end[count] = hi;
        ++count;
        if (p == e) break;
        if (*p != ',') return false;
        // After a comma another number is required, so "5," fails on the next pass.
        ++p;
    }
    // Ranges that name the same kind as the mode change nothing, as in "big;5", where the default
    // kind is also big. They are dropped, and lookup then goes straight to the mode.
    if (kind != out->mode) {
        out->exception = kind;
        out->count = count;
    }
    return true;
}

// Parses into a local and stores it at the end. A syntax error can leave a mode or some ranges
// behind, so the local is reset before reporting and a bad variable acts like an unset one.
void scan(UnitList *list, const char *var, kst::units::ListGrammar grammar, void (*report)()) {
    UnitList parsed;
    if (const char *v = env_value(var)) {
        if (!kst::units::parse_unit_list(v, grammar, &parsed)) {
            parsed = UnitList{};
            report();
        }
    }
    parsed.scanned = 1;
    *list = parsed;
}

// Range ends are inclusive. For "little;big:10-20", unit 20 gives 1 and unit 21 gives -1; a result
// of 0 means the variable has no say for this unit.
int32_t lookup(const UnitList &list, int unit) {
    if (list.exception != 0)
        for (int i = 0; i < list.count; ++i)
            if (unit >= list.beg[i] && unit <= list.end[i]) return list.exception;
    return list.mode;
}

// Both lists are filled by scans run through the once blocks below. Readers must pass through the
// matching block first, as CheckEndian and CheckStreamRecortType do.
UnitList endian_list;
UnitList rectype_list;
for_once_block endian_once = {0, 0};
for_once_block rectype_once = {0, 0};

// The sign carries the meaning: for__set_foreign_bits takes a positive result as big-endian and a
// negative one as little-endian.
constexpr Word kEndianWords[] = {{"big", 1}, {"little", -1}};
constexpr Word kTerminatorWords[] = {{"CR", LUB_RECTYPE_STREAM_CR}, {"LF", LUB_RECTYPE_STREAM_LF},
                                     {"CRLF", LUB_RECTYPE_STREAM_CRLF}};

void report_endian() { for__issue_diagnostic(FOR_MSG_F_UFMTENDIAN_ENVIRONMENT_VARIABLE_WAS_IGNORED_ERRONEOUS, 0); }
void report_terminator() {
    for__issue_diagnostic(FOR_MSG_TEXT_402, 1, "FOR_FMT_TERMINATOR environment variable was ignored:erroneous syntax");
}

void scan_endian() { scan(&endian_list, "F_UFMTENDIAN", kst::units::ListGrammar::endian, report_endian); }
void scan_rectype() {
    scan(&rectype_list, "FOR_FMT_TERMINATOR", kst::units::ListGrammar::terminator, report_terminator);
}

// The extension of a file name: after its last '.' that is not the final
// character, up to the next '/' or a final '.'.
bool name_extension(const char *name, size_t len, const char **ext, size_t *ext_len) {
    // Searches backwards, and a dot in the last position is passed over: "data.dat." yields "dat".
    // The result is a slice of the name, without a terminator, so its length must travel with it.
    for (size_t i = len; i-- > 0;) {
        if (name[i] != '.' || i + 1 == len) continue;
        const char *s = name + i + 1;
        const char *e = s;
        while (e < name + len && *e != '/' && !(*e == '.' && e + 1 == name + len)) ++e;
        *ext = s;
        *ext_len = static_cast<size_t>(e - s);
        return true;
    }
    return false;
}

// What identifies the environment's present state: the array, its length
// and the entries in it (setenv, putenv and unsetenv each change one of
// them; an entry keeps its address while its text stays the same).
struct EnvSignature {
    char **array;
    uint64_t count, sum, bits;
    bool operator==(const EnvSignature &) const = default;
};

// Adds and XORs the entry addresses without reading any text, which keeps the check cheap enough
// to repeat on every open_env call.
EnvSignature environment_signature() {
    EnvSignature s{environ, 0, 0, 0};
    if (s.array == nullptr) return s;
    char **e = s.array;
    for (; *e != nullptr; ++e) {
        const auto p = reinterpret_cast<uintptr_t>(*e);
        s.sum += p;
        s.bits ^= p;
    }
    s.count = static_cast<uint64_t>(e - s.array);
    return s;
}

bool has_prefix(const char *s, const char *prefix, size_t n) { return std::strncmp(s, prefix, n) == 0; }

// The first entry of each name wins, as with getenv.
void scan_open_env(kst::units::OpenEnv *out) {
    using kst::units::OpenEnv;
    static constexpr struct {
        const char *name;
        const char *OpenEnv::*field;
    } kNames[] = {{"FORT_BUFFERED", &OpenEnv::buffered},
                  {"FORT_BUFFER_STDOUT", &OpenEnv::buffer_stdout},
                  {"FORT_BUFFERING_THRESHOLD", &OpenEnv::buffering_threshold},
                  {"FOR_CONTROL_VIRTUAL_RECL", &OpenEnv::virtual_recl},
                  {"FORT_FMT_NO_WRAP_MARGIN", &OpenEnv::no_wrap_margin}};
    *out = OpenEnv{};
    if (environ == nullptr) return;
    for (char **e = environ; *e != nullptr; ++e) {
        const char *entry = *e;
        // Every name looked for below starts with these three letters; a new one that doesn't
        // would be skipped here. The match also makes reading entry[3] valid, and entry[4] is read
        // only once entry[3] is known to be 'T'.
        if (!has_prefix(entry, "FOR", 3)) continue;
        if (has_prefix(entry, "FORT_CONVERT", 12)) out->convert_names = true;
        if ((entry[3] == 'T' && ((entry[4] >= '0' && entry[4] <= '9') || entry[4] == '-'))) out->unit_names = true;
        const char *eq = std::strchr(entry, '=');
        if (eq == nullptr) continue;
        const size_t len = static_cast<size_t>(eq - entry);
        for (const auto &n : kNames) {
            // A field still null has not been seen yet, which is what makes the first entry win.
            // An empty value is stored as a pointer to an empty string, so it also blocks later
            // duplicates.
            if (out->*n.field == nullptr && std::strlen(n.name) == len && std::memcmp(n.name, entry, len) == 0) {
                out->*n.field = eq + 1;
                break;
            }
        }
    }
}

struct OpenEnvCache {
    bool valid;
    EnvSignature signature;
    kst::units::OpenEnv env;
};

// Per thread: two OPENs on two threads never write the same words.
thread_local OpenEnvCache open_env_cache __attribute__((tls_model("initial-exec")));

}  // namespace

namespace kst::units {

// The reference is to this thread's cache, and its strings point into the environment. A later
// call on the same thread may refill it, so callers should not hold on to it across environment
// changes.
const OpenEnv &open_env() noexcept {
    OpenEnvCache &c = open_env_cache;
    const EnvSignature sig = environment_signature();
    if (!c.valid || c.signature != sig) {
        scan_open_env(&c.env);
        c.signature = sig;
        c.valid = true;
    }
    return c.env;
}

bool parse_unit_list(const char *text, ListGrammar grammar, UnitList *out) {
    *out = UnitList{};
    return grammar == ListGrammar::endian ? parse_words(text, kEndianWords, 2, 1, out)
                                          : parse_words(text, kTerminatorWords, 3, LUB_RECTYPE_STREAM_CR, out);
}

}  // namespace kst::units

extern "C" {

void SetEndian(void) { for__once_private(endian_once, scan_endian); }

int CheckEndian(int unit) {
    SetEndian();
    return lookup(endian_list, unit);
}

int CheckStreamRecortType(int unit) {
    for__once_private(rectype_once, scan_rectype);
    return lookup(rectype_list, unit);
}

KST_API int for__set_terminator_option(lub *u) {
    // Zero means no terminator was chosen for this unit, and both its record type and carriage
    // control stay as they were.
    if (int rt = CheckStreamRecortType(static_cast<int32_t>(u->lub_q_unit))) {
        u->lub_b_rectype = static_cast<uint8_t>(rt);
        u->lub_b_carriage = LUB_CC_NONE;
    }
    return 0;
}

KST_API int for__set_conversion_option(lub *u, const char *value) {
    kst::lub_set(u, kst::lub_v_nonnative);
    kst::lub_clear(u, kst::lub_v_byteswap);
    u->lub_b_convert = 0;
    char word[21];
    size_t n = 0;
    // Copies at most 20 characters, leaving room for the terminator, and upper-cases ASCII
    // letters. Case is therefore ignored here, unlike in the unit lists.
    for (; n < 20 && value[n] != '\0'; ++n) {
        const char c = value[n];
        word[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    word[n] = '\0';
    // A longer value matches nothing.
    if (value[n] != '\0') return FOR_MSG_INCONSISTENT_OPEN_CLOSE_PARAMETERS;
    static constexpr struct {
        const char *text;
        int code;
    } kWords[] = {{"NATIVE", FOR_CONVERT_NATIVE}, {"BIG_ENDIAN", FOR_CONVERT_BIG_ENDIAN},
                  {"VAXD", FOR_CONVERT_VAXD},     {"VAXG", FOR_CONVERT_VAXG},
                  {"FDX", FOR_CONVERT_FDX},       {"FGX", FOR_CONVERT_FGX},
                  {"LITTLE_ENDIAN", FOR_CONVERT_LITTLE_ENDIAN}, {"IBM", FOR_CONVERT_IBM},
                  {"CRAY", FOR_CONVERT_CRAY}};
    for (const auto &w : kWords) {
        if (std::strcmp(word, w.text) == 0) {
            apply_row(u, w.code);
            return 0;
        }
    }
    return FOR_MSG_INCONSISTENT_OPEN_CLOSE_PARAMETERS;
}

KST_API int for__set_foreign_bits(lub *u, open_arg_block *args) {
    const int64_t code = args ? args->convert : 0;
    // Code 0 skips the table, so the unit keeps its present settings, whereas NATIVE (9) actively
    // clears them.
    if (code < 0 || code > 9) for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_open", 3105);
    else if (code != 0) apply_row(u, static_cast<int>(code));

    const int unit = static_cast<int32_t>(u->lub_q_unit);
    if (int e = CheckEndian(unit)) apply_row(u, e > 0 ? FOR_CONVERT_BIG_ENDIAN : FOR_CONVERT_LITTLE_ENDIAN);

    // Without any FORT_CONVERT variable there is no name to make and look up.
    if (!kst::units::open_env().convert_names) return 0;
    const size_t len = u->lub_w_filename_len > 0 ? static_cast<size_t>(u->lub_w_filename_len) : 0;
    const char *ext = nullptr;
    size_t ext_len = 0;
    if (u->lub_a_filename && name_extension(u->lub_a_filename, len, &ext, &ext_len)) {
        void *mem = nullptr;
        // The name needs 13 characters of prefix, the extension and a terminator. The extension is
        // at least one shorter than the file name because of its dot, so len + 13 suffices:
        // "x.dat" needs 17 bytes and gets 18.
        if (int rc = for__get_vm(static_cast<int64_t>(len) + 13, 0, &mem)) return rc;
        char *var = static_cast<char *>(mem);
        std::memcpy(var, "FORT_CONVERT.", 13);
        std::memcpy(var + 13, ext, ext_len);
        var[13 + ext_len] = '\0';
        const char *value = env_value(var);
        if (value == nullptr) {
            // Turns "FORT_CONVERT.dat" into "FORT_CONVERT_dat" in place; the underscore spelling
            // is tried only when the dotted one gives no value.
            var[12] = '_';
            value = env_value(var);
        }
        int rc = value ? for__set_conversion_option(u, value) : 0;
        // The value points into the environment, not into this buffer, and has already been used.
        // Freeing before the rc test covers the error return too.
        for__free_vm(var);
        if (rc) return rc;
    }

    char var[64];
    // Looked up last, so "FORT_CONVERT10" overrides for unit 10 whatever the code, the list or the
    // extension chose.
    std::snprintf(var, sizeof var, "FORT_CONVERT%d", unit);
    if (const char *value = env_value(var)) {
        if (int rc = for__set_conversion_option(u, value)) return rc;
    }
    return 0;
}

}  // extern "C"
