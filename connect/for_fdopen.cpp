// Connecting a unit to a descriptor the program already holds.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "for_connect.h"
#include "for_core.h"
#include "for_units.h"
#include "lub.h"
#include "records/for_io_return.h"
#include "records/for_stmt.h"

namespace {

// Attaches an already open descriptor to a unit, steered by a comma-separated option string. The
// string is copied in upper case without white space, apply_options turns its pairs into fields of
// an open_arg_block, and for__open_proc then opens the unit from that block and the descriptor.
// The result is 0 or an errno value; trouble with the unit or the open itself is reported as
// EBADF, just like a negative descriptor.
constexpr int kBadFd = EBADF;
constexpr int kNoMemory = ENOMEM;
constexpr int kBadOptions = EINVAL;
constexpr int kOpenStatement = FOR_STMT_OPEN;

// One accepted keyword/value pair, with the field of open_arg_block it sets and the code stored
// there.
struct Choice {
    const char *keyword;
    const char *value;
    int64_t open_arg_block::*field;
    int64_t code;
};

// A pair missing from this table is refused. STATUS=SCRATCH is accepted but stores the same code
// as UNKNOWN.
constexpr Choice kChoices[] = {
    {"NEWLINE", "YES", &open_arg_block::carriagecontrol, FOR_CARRIAGE_LIST},
    {"NEWLINE", "NO", &open_arg_block::carriagecontrol, FOR_CARRIAGE_NONE},
    {"BLANK", "ZERO", &open_arg_block::blank, FOR_BLANK_ZERO},
    {"BLANK", "NULL", &open_arg_block::blank, FOR_BLANK_NULL},
    {"STATUS", "OLD", &open_arg_block::status, FOR_STATUS_OLD},
    {"STATUS", "SCRATCH", &open_arg_block::status, FOR_STATUS_UNKNOWN},
    {"STATUS", "UNKNOWN", &open_arg_block::status, FOR_STATUS_UNKNOWN},
    {"FORM", "FORMATTED", &open_arg_block::form, FOR_FORM_FORMATTED},
    {"FORM", "UNFORMATTED", &open_arg_block::form, FOR_FORM_UNFORMATTED},
};

bool known_keyword(const char *k) {
    for (const Choice &c : kChoices)
        if (std::strcmp(c.keyword, k) == 0) return true;
    return false;
}

// Applies the keyword/value pairs of the copy (upper case, no white space).
bool apply_options(char *copy, open_arg_block *a) {
    char *save = nullptr;
    // Tokens alternate between keyword and value, as in "FORM,UNFORMATTED,BLANK,ZERO". strtok_r
    // skips empty tokens, so doubled commas count as one.
    for (char *k = strtok_r(copy, ",", &save); k != nullptr; k = strtok_r(nullptr, ",", &save)) {
        if (!known_keyword(k)) return false;
        char *v = strtok_r(nullptr, ",", &save);
        if (v == nullptr) return false;
        const Choice *hit = nullptr;
        // Both halves must match one entry: "FORM,OLD" fails although each word is known.
        for (const Choice &c : kChoices)
            if (std::strcmp(c.keyword, k) == 0 && std::strcmp(c.value, v) == 0) hit = &c;
        if (hit == nullptr) return false;
        // A repeated keyword takes its last value. Pairs before a bad one are already applied,
        // which does no harm because the caller then drops the block.
        a->*(hit->field) = hit->code;
    }
    return true;
}

}  // namespace

extern "C" KST_API int for_fdopen(int fd, int unit, const char *options, uint64_t options_len) {
    if (fd < 0) return kBadFd;
    open_arg_block a{};
    a.form = FOR_FORM_FORMATTED;
    a.status = FOR_STATUS_UNKNOWN;
    a.fd_given = 1;
    a.fd = fd;

    // Keeps the signed conversion and the added byte for the terminator below within int64_t.
    if (options_len >= static_cast<uint64_t>(INT64_MAX)) return kBadOptions;
    void *mem = nullptr;
    if (for__get_vm(static_cast<int64_t>(options_len) + 1, 0, &mem) != 0 || mem == nullptr) return kNoMemory;
    char *copy = static_cast<char *>(mem);
    size_t n = 0;
    // A null string yields an empty copy, and the defaults set above stand.
    for (uint64_t i = 0; i < options_len && options != nullptr; ++i) {
        const unsigned char ch = static_cast<unsigned char>(options[i]);
        if (std::isspace(ch)) continue;
        copy[n++] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : static_cast<char>(ch);
    }
    copy[n] = '\0';
    const bool ok = apply_options(copy, &a);
    for__free_vm(copy);
    if (!ok) return kBadOptions;
    // Done after all pairs are read, so NEWLINE has no effect on an unformatted unit wherever it
    // stands in the string.
    if (a.form == FOR_FORM_UNFORMATTED) a.carriagecontrol = 0;

    lub *u = nullptr;
    if (for__acquire_lun(unit, &u, nullptr, kOpenStatement) != 0 || u == nullptr) return kBadFd;
    // Of the old option bits only LUB_OPT_LOGICAL_ONE survives; LUB_OPT_STANDARD is set in any
    // case.
    u->lub_b_flags_opt = static_cast<uint8_t>((u->lub_b_flags_opt & (LUB_OPT_STANDARD | LUB_OPT_LOGICAL_ONE)) |
                                              LUB_OPT_STANDARD);
    kst::lub_clear(u, kst::lub_v_blank_ends_word);
    kst::lub_clear(u, kst::lub_v_nonnative);
    kst::lub_clear(u, kst::lub_v_byteswap);
    u->lub_b_convert = 0;
    kst::lub_clear(u, kst::lub_v_err_given);
    kst::lub_clear(u, kst::lub_v_cmdline_names);
    kst::lub_clear(u, kst::lub_v_buffered_default);
    kst::lub_set(u, kst::lub_v_cmdline_names2);
    u->lub_b_flags_open &= static_cast<uint8_t>(~LUB_OPEN_FROM_CTL);

    // A unit that is connected, or marked by DEFINE FILE, is handed back unopened.
    if (kst::lub_test(u, kst::lub_v_ret_bit4) || kst::lub_test(u, kst::lub_v_opened)) {
        for__release_lun(unit);
        return kBadFd;
    }
    if (int rc = static_cast<int>(for__open_proc(&a, u))) {
        // Discarded silently, as a failed OPEN; the descriptor stays the caller's.
        u->lub_l_fd = -1;
        u->lub_q_iomsg_len = 0;
        kst::lub_set(u, kst::lub_v_err_given);
        kst::io::error_exit(kst::io::Disposition::unconnect, rc, u);
        return kBadFd;
    }
    return kst::io::release_statement(nullptr, u, unit) == 0 ? 0 : kBadFd;
}
