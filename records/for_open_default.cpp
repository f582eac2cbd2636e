// The connection a unit gets from its first statement without an OPEN, and
// the device names that connect like a terminal.
#include <cstdlib>
#include <cstring>

#include "for_connect.h"
#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "lub.h"
#include "units/for_lub_mgt.h"

extern "C" {

// One row of the lookup done by for__is_special_device: the name is compared as upper-case text of
// its exact length, code becomes the function's result, and flag ends up in lub_v_device_flag.
struct special_device {
    char name[10];
    int8_t code;
    uint8_t flag;
};

// A code of -1 would read as "no such device" to the caller, so no row may use it. Names must also
// have three or four characters, or the length test in the lookup turns them away first.
const special_device for_special_device_table[15] = {
    {"CON", 1, 1},   {"USER", -6, 0}, {"PRN", -2, 0},  {"COM1", -4, 0}, {"COM2", -2, 0},
    {"COM3", -2, 0}, {"COM4", -2, 0}, {"LPT1", -2, 0}, {"LPT2", -2, 0}, {"LPT3", -2, 0},
    {"LPT4", -2, 0}, {"NUL", -3, 0},  {"AUX", -4, 0},  {"ERR", 2, 0},   {"LINE", -4, 0},
};

KST_API int for__open_default(lub *u, int access, int status, int form) {
    open_arg_block a{};
    const int64_t unit = u->lub_q_unit;
    uint8_t kind = kst::lub_preconn_kind(u);
    bool fixed = false;
    if (kind == LUB_PRECONN_STREAM || kind == LUB_PRECONN_BOTH) {
        // The environment names are left out when the unit takes its names from the command line,
        // unless lub_v_compat_opt is set as well.
        const bool env_names = !kst::lub_test(u, kst::lub_v_cmdline_names) || kst::lub_test(u, kst::lub_v_compat_opt);
        static constexpr const char *kVars[FOR_UNIT_PRINT - FOR_UNIT_READ + 1] = {"FOR_READ", "FOR_ACCEPT", "FOR_TYPE", "FOR_PRINT"};
        if (unit >= FOR_UNIT_READ && unit <= FOR_UNIT_PRINT && env_names && std::getenv(kVars[unit - FOR_UNIT_READ]) != nullptr) {
            kst::lub_set_preconn_kind(u, LUB_PRECONN_ENV);
            kind = LUB_PRECONN_ENV;
        } else {
            fixed = true;
            a.access = FOR_ACCESS_SEQUENTIAL;
            a.form = FOR_FORM_FORMATTED;
            switch (unit) {
            case FOR_UNIT_STDIN: case FOR_UNIT_READ: case FOR_UNIT_ACCEPT: a.action = FOR_ACTION_READ; a.status = FOR_STATUS_OLD; break;
            case FOR_UNIT_STDOUT: case FOR_UNIT_TYPE: case FOR_UNIT_PRINT: a.action = FOR_ACTION_WRITE; a.status = FOR_STATUS_UNKNOWN; break;
            case FOR_UNIT_STDERR: a.status = FOR_STATUS_UNKNOWN; break;
            default:
                for__issue_diagnostic(FOR_MSG_INTERNAL_CONSISTENCY_CHECK_FAILURE_FILE_LINE, 2, "for_open", 1316);
                fixed = false;
                break;
            }
        }
    }
    // Nothing is opened here in this case: a unit that an environment variable names is only
    // marked, and 0 is returned.
    if (kind == LUB_PRECONN_ENV && access == FOR_DEFAULT_PRECONNECTED) return 0;
    // A preconnected unit keeps the values chosen above and ignores the caller's access, status
    // and form.
    if (!fixed) {
        a.access = access;
        a.status = status;
        a.form = form;
    }
    // The same bit keeps record_length from multiplying an unformatted length by four, so the
    // stored length goes through as it stands.
    if (kst::lub_test(u, kst::lub_v_ret_bit4)) {
        a.recl = u->lub_q_recl_spec;
        a.maxrec = kst::lub_max_records(u);
        a.assoc_var = u->lub_a_assocvar;
        a.assoc_var_type = static_cast<int8_t>(u->lub_b_assocvar_kind);
    }
    if (a.form == FOR_FORM_FORMATTED) {
        switch (u->lub_b_delim) {
        case LUB_DELIM_APOSTROPHE: a.delim = FOR_DELIM_APOSTROPHE; break;
        case LUB_DELIM_QUOTE: a.delim = FOR_DELIM_QUOTE; break;
        default: a.delim = FOR_DELIM_NONE; break;
        }
        if (kst::lub_test(u, kst::lub_v_blank_null)) a.blank = FOR_BLANK_NULL;
        a.pad = (kst::lub_test(u, kst::lub_v_pad_yes) || kst::lub_test(u, kst::lub_v_not_f77rtl)) ? FOR_PAD_YES
                                                                                                  : FOR_PAD_NO;
        a.round = u->lub_b_round;
        a.decimal = u->lub_b_decimal;
        a.sign = u->lub_b_sign;
        a.encoding = u->lub_b_encoding;
    }
    // Without this mark, connect would turn a missing STATUS= with no file name into a scratch
    // file under LUB_OPT_COMPAT2.
    a.default_connection = 1;
    return static_cast<int>(for__open_proc(&a, u));
}

// The name is cut in place at its last dot on a match and left alone otherwise. "PRN.TXT" becomes
// "PRN" and gives -2, while "LPT1.TXT" gives -1 because names starting with E, L or U may not
// carry an extension.
KST_API int for__is_special_device(lub *u, char *name) {
    if (!kst::lub_test(u, kst::lub_v_nonadv_dollar)) return -1;
    const char *dot = std::strrchr(name, '.');
    const size_t base = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    const bool has_ext = dot != nullptr && dot[1] != '\0';
    if (base != 3 && base != 4) return -1;
    for (const special_device &d : for_special_device_table) {
        if (std::strlen(d.name) != base || std::memcmp(d.name, name, base) != 0) continue;
        if (has_ext && std::strchr("ELUelu", name[0]) != nullptr) return -1;
        name[base] = '\0';
        kst::lub_put(u, kst::lub_v_device_flag, d.flag != 0);
        return d.code;
    }
    return -1;
}

}  // extern "C"
