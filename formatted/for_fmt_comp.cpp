// The format compiler: format text to the compiled form the interpreter
// walks, in one left-to-right pass.  Also the per-thread cache that lets a
// statement executed again with the same format text skip the compilation.
#include <emmintrin.h>
#include <pthread.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <utility>

#include "for_core.h"
#include "for_msg.h"
#include "formatted/for_fmt.h"
#include "platform/fast_mem.h"
#include "units/for_state_hold.h"

namespace {

// {operand count, code used when more operands were collected}
constexpr fmt_check_row make_check(int code) {
    switch (code) {
    case FC_GROUP: case FC_X: return {1, 0};
    case FC_P: case FC_T: case FC_TL: case FC_TR: case FC_LIT: case FC_AW: case FC_LW: return {2, 0};
    case FC_A: return {1, FC_AW};
    case FC_D: return {1, FC_DWD};
    case FC_E: return {1, FC_EWD};
    case FC_F: return {1, FC_FWD};
    case FC_G: return {1, FC_GWD};
    case FC_I: return {1, FC_IWM};
    case FC_L: return {1, FC_LW};
    case FC_O: return {1, FC_OWM};
    case FC_Z: return {1, FC_ZWM};
    case FC_B: return {1, FC_BWM};
    case FC_EN: return {1, FC_ENWD};
    case FC_ES: return {1, FC_ESWD};
    case FC_DWD: case FC_FWD: case FC_IWM: case FC_OWM: case FC_ZWM: case FC_BWM: return {3, 0};
    case FC_EWD: return {3, FC_EWDE};
    case FC_GWD: return {3, FC_GWDE};
    case FC_ENWD: return {3, FC_ENWDE};
    case FC_ESWD: return {3, FC_ESWDE};
    case FC_EWDE: case FC_GWDE: case FC_ENWDE: case FC_ESWDE: case FC_EX: return {4, 0};
    default: return {0, 0};
    }
}

template <size_t... I>
constexpr auto make_check_table(std::index_sequence<I...>) {
    struct T { fmt_check_row r[sizeof...(I)]; };
    return T{{make_check(static_cast<int>(I))...}};
}
constexpr auto kCheck = make_check_table(std::make_index_sequence<FC_MAX + 1>{});

}  // namespace

const fmt_check_row fmt_check[FC_MAX + 1] = {
    KST_FC_ROWS(kCheck.r),
};

namespace {

constexpr fmt_cat_row make_cat(int code) {
    // Standard categories by operand count, short forms by their ranges.
    if (code == FC_UNUSED_52 || code == FC_UNUSED_117 || code == FC_UNUSED_118) return {FCAT_NONE, 0};
    if (code <= FC_ESWDE || (code >= FC_RU && code <= FC_DP) || code == FC_EX) {
        int cat = FCAT_STD0;
        switch (code) {
        case FC_GROUP: case FC_X: case FC_SLASH: case FC_A: case FC_D: case FC_E: case FC_F: case FC_G:
        case FC_I: case FC_L: case FC_O: case FC_Z: case FC_B: case FC_EN: case FC_ES:
            cat = FCAT_STD1; break;
        case FC_P: case FC_T: case FC_TL: case FC_TR: case FC_AW: case FC_IW: case FC_LW: case FC_OW:
        case FC_ZW: case FC_BW:
            cat = FCAT_STD2; break;
        case FC_DWD: case FC_EWD: case FC_FWD: case FC_GWD: case FC_IWM: case FC_OWM: case FC_ZWM:
        case FC_BWM: case FC_ENWD: case FC_ESWD:
            cat = FCAT_STD3; break;
        case FC_EWDE: case FC_GWDE: case FC_ENWDE: case FC_ESWDE: case FC_EX:
            cat = FCAT_STD4; break;
        case FC_LIT:
            cat = FCAT_SHORT_W; break;
        default: break;
        }
        return {static_cast<int8_t>(cat), static_cast<uint8_t>(code)};
    }
    if (code == FC_DT) return {FCAT_DT, FC_DT};
    if (code == FC_DT_RT) return {FCAT_DT_RT, FC_DT};
    if (code >= FC_SHORT_BASE && code <= FC_SHORT_LAST) {
        const int base = code - FC_SHORT_BASE;
        int cat = FCAT_SHORT;
        if (code == fc_short(FC_GROUP) || code == fc_short(FC_X) || code == fc_short(FC_SLASH) ||
            (code >= fc_short(FC_A) && code <= fc_short(FC_Z)))
            cat = FCAT_SHORT_R;
        if (code == fc_short(FC_P) || code == fc_short(FC_T) || code == fc_short(FC_TL) || code == fc_short(FC_TR))
            cat = FCAT_SHORT_W;
        return {static_cast<int8_t>(cat), static_cast<uint8_t>(base)};
    }
    if (code >= FCS_AW && code <= FCS_ESWD) {
        constexpr uint8_t base[] = {FC_AW,  FC_DWD, FC_EWD, FC_FWD, FC_GWD, FC_IW, FC_IWM,
                                    FC_LW,  FC_OW,  FC_OWM, FC_ZW,  FC_ZWM, FC_B,  FC_BW,
                                    FC_BWM, FC_EN,  FC_ENWD, FC_ES, FC_ESWD};
        static_assert(sizeof base == FCS_ESWD - FCS_AW + 1);
        int cat = FCAT_SHORT_RWD;
        if (code == FCS_AW || code == FCS_IW || code == FCS_LW || code == FCS_OW || code == FCS_ZW || code == FCS_BW)
            cat = FCAT_SHORT_RW;
        if (code == FCS_B || code == FCS_EN || code == FCS_ES) cat = FCAT_SHORT_R;
        return {static_cast<int8_t>(cat), base[code - FCS_AW]};
    }
    if (code >= FC_SHORT_ROUND_FIRST && code <= FC_SHORT_ROUND_LAST)
        return {FCAT_SHORT, static_cast<uint8_t>(code - FC_SHORT_ROUND_FIRST + FC_RU)};
    return {FCAT_NONE, 0};
}

template <size_t... I>
constexpr auto make_cat_table(std::index_sequence<I...>) {
    struct T { fmt_cat_row r[sizeof...(I)]; };
    return T{{make_cat(static_cast<int>(I))...}};
}
constexpr auto kCat = make_cat_table(std::make_index_sequence<FC_MAX + 1>{});

}  // namespace

const fmt_cat_row fmt_cat[FC_MAX + 1] = {
    KST_FC_ROWS(kCat.r),
};

namespace {

constexpr int kSyntax = FOR_MSG_SYNTAX_ERROR_IN_FORMAT;
constexpr int kEmptyUnlimited = FOR_MSG_UNLIMITED_FORMAT_ITEM_IS_FORMAT_ITEM_LIST;
constexpr int kMaxLevels = 8;
constexpr int64_t kNearTextMax = 80;  // format text quoted by the syntax message

bool is_data_code(int c) { return (c >= FC_A && c <= FC_Z) || (c >= FC_AW && c <= FC_ESWDE) || c == FC_EX; }

struct fmt_compile_state {
    uint8_t *buf = nullptr;
    int64_t used = 0;
    int code = 0;
    int nops = 0;
    uint64_t op1 = 0, op2 = 0;
    uint64_t op3 = 0, op4 = 0;
    uint64_t num = 0;
    bool digits = false;
    bool num_overflow = false;
    int sign = 0;
    int depth = 0;
    bool empty[kMaxLevels + 1] = {};
    bool star_seen = false;
    bool star_next = false;   // the next left parenthesis opens the unlimited group
    int star_level = 0;       // level of the open unlimited group, 0 when none
    bool star_data = false;   // it holds a data edit descriptor
};

int grow(fmt_compile_state &st, int64_t size) {
    const int64_t room = (st.used + 511) / 512 * 512;
    if (st.buf && st.used + size <= room) return 0;
    const int64_t want = (st.used + size + 511) / 512 * 512;
    void *p = st.buf;
    if (int rc = for__realloc_vm(want, &p, st.used)) return rc;
    st.buf = static_cast<uint8_t *>(p);
    return 0;
}

// A standard item of categories 1 to 5.
int put_item(fmt_compile_state &st, int code, uint64_t op1, uint64_t op2, uint64_t op3, uint64_t op4) {
    const bool wide = (op1 >> 32) != 0 || (op2 >> 32) != 0;
    const int64_t size = wide ? FMT_WIDE_ITEM_SIZE : FMT_ITEM_SIZE;
    if (int rc = grow(st, size)) return rc;
    uint8_t *p = st.buf + st.used;
    p[0] = static_cast<uint8_t>(code);
    p[1] = wide ? FMT_WIDE : 0;
    p[2] = static_cast<uint8_t>(op4);
    p[3] = static_cast<uint8_t>(op3);
    if (wide) {
        std::memset(p + 4, 0, 4);
        std::memcpy(p + 8, &op1, 8);
        std::memcpy(p + 16, &op2, 8);
    } else {
        const uint32_t a = static_cast<uint32_t>(op1), b = static_cast<uint32_t>(op2);
        std::memcpy(p + 4, &a, 4);
        std::memcpy(p + 8, &b, 4);
    }
    st.used += size;
    if (is_data_code(code) || code == FC_T || code == FC_SLASH) st.empty[st.depth] = false;
    if (is_data_code(code) && st.star_level) st.star_data = true;
    return 0;
}

void clear_pending(fmt_compile_state &st) {
    st.code = 0;
    st.nops = 0;
    st.op1 = st.op2 = st.op3 = st.op4 = 0;
    st.num = 0;
    st.digits = false;
    st.num_overflow = false;
}

}  // namespace

namespace kst::fmt {

// Emits the pending descriptor.  Returns 0, 62 or the allocation error.
int emit_comp_fmt(fmt_compile_state &st) {
    int c = st.code;
    int n = st.nops;
    if (c < 0 || c > FC_MAX) return kSyntax;
    if (n > fmt_check[c].operands && fmt_check[c].wider_code) c = fmt_check[c].wider_code;
    if (n == 2 && st.op3 == 1) n = 3;
    if (c == FC_GWD && st.op2 == 0) {
        c = FC_GWDE;
    } else if (c == FC_EX) {
        if (n < 3) return kSyntax;
    } else if (c == FC_NONE || n != fmt_check[c].operands) {
        return kSyntax;
    }
    // Values that the compiled form or the editing cannot hold are refused
    // instead of being stored cut.
    if (st.op3 > UINT8_MAX || st.op4 > UINT8_MAX) return kSyntax;
    if (is_data_code(c) && st.op2 > static_cast<uint64_t>(INT32_MAX)) return kSyntax;
    const int rc = put_item(st, c, st.op1, st.op2, st.op3, st.op4);
    clear_pending(st);
    return rc;
}

int emit_hollerith(fmt_compile_state &st, const char *text, int64_t length) {
    // Literals longer than the item's 16-bit length go out as several items.
    while (length > 0) {
        const int64_t n = length > UINT16_MAX ? UINT16_MAX : length;
        const int64_t size = 4 + (n + 3) / 4 * 4;
        if (int rc = grow(st, size)) return rc;
        uint8_t *p = st.buf + st.used;
        p[0] = FC_LIT;
        p[1] = 0;
        const uint16_t len16 = static_cast<uint16_t>(n);
        std::memcpy(p + 2, &len16, 2);
        std::memcpy(p + 4, text, static_cast<size_t>(n));
        st.used += size;
        text += n;
        length -= n;
        st.empty[st.depth] = false;
    }
    return 0;
}

}  // namespace kst::fmt

namespace {

using kst::fmt::emit_comp_fmt;
using kst::fmt::emit_hollerith;

bool is_white(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Stores a pending number as the next operand of the pending descriptor.
int finish_number(fmt_compile_state &st) {
    if (!st.digits) return 0;
    if (st.num_overflow || st.num > static_cast<uint64_t>(INT64_MAX)) return kSyntax;
    ++st.nops;
    switch (st.nops) {
    case 2: st.op2 = st.num; break;
    case 3: st.op3 = st.num; break;
    case 4: st.op4 = st.num; break;
    default: return kSyntax;
    }
    st.num = 0;
    st.digits = false;
    return 0;
}

int complete_pending(fmt_compile_state &st) {
    if (!st.code) return 0;
    if (int rc = finish_number(st)) return rc;
    return emit_comp_fmt(st);
}

// The repeat count in front of a descriptor: 1 when absent, 0 refused.
bool take_repeat(fmt_compile_state &st, uint64_t &r) {
    if (!st.digits) {
        r = 1;
        return true;
    }
    if (st.num_overflow || st.num == 0 || st.num > static_cast<uint64_t>(INT64_MAX)) return false;
    r = st.num;
    st.num = 0;
    st.digits = false;
    return true;
}

class Compiler {
public:
    Compiler(const char *text, int64_t len) : t_(text), n_(len) {}

    int run(uint8_t **result, int report) {
        int rc = body();
        if (rc == 0) {
            *result = st_.buf;
            return 0;
        }
        if (rc == kSyntax && report) {
            int64_t count = n_ - at_;
            if (count > kNearTextMax) count = kNearTextMax;
            if (count < 0) count = 0;
            for__issue_diagnostic(FOR_MSG_FORMAT_SYNTAX_ERROR_AT_OR_NEAR, 2, static_cast<int>(count), t_ + (at_ < n_ ? at_ : n_));
        }
        if (st_.buf) for__free_vm(st_.buf);
        return rc;
    }

private:
    // Next character that is not white space, from i on; n_ when none.
    int64_t skip_white(int64_t i) const {
        while (i < n_ && is_white(t_[i])) ++i;
        return i;
    }
    char peek_upper(int64_t &j) const {
        j = skip_white(i_);
        return j < n_ ? upper(t_[j]) : '\0';
    }

    int body();
    // The steps of body, one for each character that starts an item.
    int open_group();
    int close_group(bool *last);
    int decimal_point();
    int record_control(char c);
    int sign_mode();
    int round_mode();
    int scale_factor();
    int tab();
    int hollerith();
    int e_letter();
    int d_letter();
    int b_letter();
    int data_descriptor(int code);
    int dt_descriptor();
    int literal(char delim);

    const char *t_;
    int64_t n_;
    int64_t i_ = 0;
    int64_t at_ = 0;   // where the error was found
    fmt_compile_state st_;
};

int Compiler::data_descriptor(int code) {
    uint64_t r;
    if (st_.sign || st_.code || !take_repeat(st_, r)) return kSyntax;
    st_.code = code;
    st_.nops = 1;
    st_.op1 = r;
    st_.op2 = 0;
    st_.op3 = (code == FC_I || code == FC_B || code == FC_O || code == FC_Z) ? 1 : 0;
    st_.op4 = 0;
    return 0;
}

int Compiler::literal(char delim) {
    if ((st_.digits && !st_.code) || st_.sign) return kSyntax;
    if (int rc = complete_pending(st_)) return rc;
    for (;;) {
        const int64_t start = i_;
        while (i_ < n_ && t_[i_] != delim) ++i_;
        if (i_ >= n_) return kSyntax;
        if (i_ + 1 < n_ && t_[i_ + 1] == delim) {
            // A doubled delimiter: the text through the first one is a
            // literal, the second starts the next.
            if (int rc = emit_hollerith(st_, t_ + start, i_ + 1 - start)) return rc;
            i_ += 2;
            continue;
        }
        if (int rc = emit_hollerith(st_, t_ + start, i_ - start)) return rc;
        ++i_;
        return 0;
    }
}

int Compiler::dt_descriptor() {
    uint64_t r;
    if (st_.sign || st_.code || !take_repeat(st_, r)) return kSyntax;
    int64_t j = skip_white(i_);
    const char *name = "";
    int64_t name_len = 0;
    if (j < n_ && (t_[j] == '\'' || t_[j] == '"')) {
        const char d = t_[j++];
        const int64_t s = j;
        while (j < n_ && t_[j] != d) {
            if (t_[j] == '\0') return kSyntax;
            ++j;
        }
        if (j >= n_) return kSyntax;
        name = t_ + s;
        name_len = j - s;
        j = skip_white(j + 1);
    }
    const char *vlist = "";
    int64_t vlist_len = 0;
    if (j < n_ && t_[j] == '(') {
        const int64_t s = ++j;
        bool first = true;
        for (;;) {
            j = skip_white(j);
            if (j >= n_) return kSyntax;
            if (t_[j] == ')' && first) break;
            if (t_[j] == '+' || t_[j] == '-') j = skip_white(j + 1);
            if (j >= n_ || !(t_[j] >= '0' && t_[j] <= '9')) return kSyntax;
            while (j < n_ && t_[j] >= '0' && t_[j] <= '9') ++j;
            j = skip_white(j);
            if (j >= n_) return kSyntax;
            first = false;
            if (t_[j] == ',') { ++j; continue; }
            if (t_[j] == ')') break;
            return kSyntax;
        }
        vlist = t_ + s;
        vlist_len = j - s;
        j = skip_white(j + 1);
    }
    if (j >= n_ || (t_[j] != ',' && t_[j] != ')')) {
        i_ = j;
        return kSyntax;
    }
    i_ = j;
    const int64_t size = 16 + ((name_len + vlist_len + 5) & ~int64_t{3});
    if (int rc = grow(st_, size)) return rc;
    uint8_t *p = st_.buf + st_.used;
    std::memset(p, 0, static_cast<size_t>(size));
    p[0] = FC_DT_RT;
    std::memcpy(p + 8, &r, 8);
    std::memcpy(p + 16, name, static_cast<size_t>(name_len));
    std::memcpy(p + 16 + name_len + 1, vlist, static_cast<size_t>(vlist_len));
    st_.used += size;
    if (st_.star_level) st_.star_data = true;
    return 0;
}

// A group opens: the format's own parenthesis, or a group with its repeat
// count (unlimited after '*').
int Compiler::open_group() {
    int rc;
    if (st_.depth == 0) {
        rc = put_item(st_, FC_START, 0, 0, 0, 0);
    } else {
        if (st_.code || st_.sign == -1 || st_.sign) return kSyntax;
        uint64_t r = 1;
        if (st_.digits) {
            if (st_.num_overflow || st_.num > static_cast<uint64_t>(INT64_MAX)) return kSyntax;
            if (st_.num != 0) r = st_.num;
        }
        if (st_.star_next) {
            if (st_.digits) return kSyntax;
            r = static_cast<uint64_t>(INT64_MAX);
        }
        st_.num = 0;
        st_.digits = false;
        if (st_.used + (r >> 32 ? FMT_WIDE_ITEM_SIZE : FMT_ITEM_SIZE) > kst::fmt::kMaxGroupOffset) return kSyntax;
        rc = put_item(st_, FC_GROUP, r, 0, 0, 0);
    }
    if (rc) return rc;
    ++st_.depth;
    if (st_.depth > kMaxLevels) return kSyntax;
    st_.empty[st_.depth] = true;
    if (st_.star_next) {
        st_.star_next = false;
        st_.star_level = st_.depth;
        st_.star_data = false;
    }
    return 0;
}

// A group closes; *last tells that it was the format's own.
int Compiler::close_group(bool *last) {
    int rc;
    if (st_.sign) return kSyntax;
    if (st_.code) {
        if ((rc = complete_pending(st_))) return rc;
    } else if (st_.digits) {
        return kSyntax;
    }
    if (st_.star_level == st_.depth) {
        // An unlimited group must hold a data edit descriptor, or
        // the interpreter would run through it without end.
        if (!st_.star_data) return kEmptyUnlimited;
        st_.star_level = 0;
    }
    if (!st_.empty[st_.depth] && st_.depth > 1) st_.empty[st_.depth - 1] = false;
    if (st_.depth == 1) {
        *last = true;
        return put_item(st_, FC_END, 0, 0, 0, 0);
    }
    if ((rc = put_item(st_, FC_GROUP_END, 0, 0, 0, 0))) return rc;
    --st_.depth;
    return 0;
}

// The '.' between a descriptor's width and its digits.
int Compiler::decimal_point() {
    if (!st_.code || !st_.digits || st_.nops != 1 || st_.sign) return kSyntax;
    if (st_.num_overflow || st_.num > static_cast<uint64_t>(INT64_MAX)) return kSyntax;
    st_.op2 = st_.num;
    st_.nops = 2;
    st_.num = 0;
    st_.digits = false;
    st_.empty[st_.depth] = false;
    const int64_t j = skip_white(i_);
    if (j >= n_ || !(t_[j] >= '0' && t_[j] <= '9')) {
        at_ = j;
        return kSyntax;
    }
    return 0;
}

// ':', '/' (with its repeat count), '$' and '\'.
int Compiler::record_control(char c) {
    int rc;
    uint64_t r = 0;
    if (st_.code) {
        if ((rc = complete_pending(st_))) return rc;
    } else if (st_.sign) {
        return kSyntax;
    } else if (st_.digits) {
        if (c != '/' || st_.num_overflow || st_.num > static_cast<uint64_t>(INT64_MAX))
            return kSyntax;
        r = st_.num;
        st_.num = 0;
        st_.digits = false;
    }
    const int code = c == ':' ? FC_COLON : c == '/' ? FC_SLASH : FC_DOLLAR;
    return put_item(st_, code, r, 0, 0, 0);
}

// S, SP and SS.
int Compiler::sign_mode() {
    if (st_.code || st_.digits || st_.sign) return kSyntax;
    int64_t j;
    const char n = peek_upper(j);
    int code = FC_S;
    if (n == 'P') code = FC_SP, i_ = j + 1;
    else if (n == 'S') code = FC_SS, i_ = j + 1;
    return put_item(st_, code, 0, 0, 0, 0);
}

// RU, RD, RZ, RN, RC and RP.
int Compiler::round_mode() {
    if (st_.code || st_.digits || st_.sign) return kSyntax;
    int64_t j;
    const char n = peek_upper(j);
    const char *modes = "UDZNCP";
    const char *m = n ? std::strchr(modes, n) : nullptr;
    if (!m) return kSyntax;
    i_ = j + 1;
    return put_item(st_, FC_RU + static_cast<int>(m - modes), 0, 0, 0, 0);
}

// kP, its signed count in front.
int Compiler::scale_factor() {
    if (st_.code) return kSyntax;
    if (st_.sign && !st_.digits) return kSyntax;
    if (st_.num_overflow || st_.num > -INT8_MIN) return kSyntax;
    const int64_t k = (st_.sign == -1 ? -1 : 1) * static_cast<int64_t>(st_.num);
    if (k < INT8_MIN || k > INT8_MAX) return kSyntax;
    st_.num = 0;
    st_.digits = false;
    st_.sign = 0;
    return put_item(st_, FC_P, 0, static_cast<uint64_t>(k), 0, 0);
}

// T, TL and TR, their position to follow.
int Compiler::tab() {
    if (st_.code || st_.digits || st_.sign) return kSyntax;
    int64_t j;
    const char n = peek_upper(j);
    int code = FC_T;
    if (n == 'L') code = FC_TL, i_ = j + 1;
    else if (n == 'R') code = FC_TR, i_ = j + 1;
    st_.code = code;
    st_.nops = 1;
    return 0;
}

// nH and the n characters after it.
int Compiler::hollerith() {
    uint64_t r = 1;
    if (st_.sign || st_.code) return kSyntax;
    if (st_.digits) {
        if (st_.num_overflow) return kSyntax;
        r = st_.num;
    }
    st_.num = 0;
    st_.digits = false;
    if (r > static_cast<uint64_t>(n_ - i_)) return kSyntax;
    if (int rc = emit_hollerith(st_, t_ + i_, static_cast<int64_t>(r))) return rc;
    i_ += static_cast<int64_t>(r);
    return 0;
}

// E: the exponent part of w.dEe, or E, EN, ES and EX.
int Compiler::e_letter() {
    if (st_.code) {
        const int base = st_.code;
        if (st_.nops != 2 || !st_.digits || st_.sign) return kSyntax;
        int to;
        switch (base) {
        case FC_G: to = FC_GWDE; break;
        case FC_E: to = FC_EWDE; break;
        case FC_EN: to = FC_ENWDE; break;
        case FC_ES: to = FC_ESWDE; break;
        case FC_EX: to = FC_EX; break;
        default: return kSyntax;
        }
        if (st_.num_overflow) return kSyntax;
        st_.op3 = st_.num;
        st_.nops = 3;
        st_.num = 0;
        st_.digits = false;
        st_.code = to;
        return 0;
    }
    int64_t j;
    const char n = peek_upper(j);
    int code = FC_E;
    if (n == 'N') code = FC_EN, i_ = j + 1;
    else if (n == 'S') code = FC_ES, i_ = j + 1;
    else if (n == 'X') code = FC_EX, i_ = j + 1;
    return data_descriptor(code);
}

// D: DC, DP, DT or the D descriptor.
int Compiler::d_letter() {
    int64_t j;
    const char n = peek_upper(j);
    if (n == 'C' || n == 'P') {
        if (st_.code || st_.digits || st_.sign) return kSyntax;
        i_ = j + 1;
        st_.code = n == 'C' ? FC_DC : FC_DP;
        st_.nops = 0;
        return 0;
    }
    if (n == 'T') {
        i_ = j + 1;
        return dt_descriptor();
    }
    return data_descriptor(FC_D);
}

// B: BN, BZ or the B descriptor.
int Compiler::b_letter() {
    int64_t j;
    const char n = peek_upper(j);
    if (n == 'N' || n == 'Z') {
        if (st_.code || st_.digits || st_.sign) return kSyntax;
        i_ = j + 1;
        return put_item(st_, n == 'N' ? FC_BN : FC_BZ, 0, 0, 0, 0);
    }
    return data_descriptor(FC_B);
}

int Compiler::body() {
    i_ = skip_white(0);
    at_ = i_;
    if (i_ >= n_ || t_[i_] != '(') return kSyntax;
    while (i_ < n_) {
        at_ = i_;
        const char c = upper(t_[i_++]);
        if (is_white(c)) continue;
        if (c >= '0' && c <= '9') {
            if (st_.num > (UINT64_MAX - 9) / 10) st_.num_overflow = true;
            st_.num = st_.num * 10 + static_cast<uint64_t>(c - '0');
            st_.digits = true;
            continue;
        }
        int rc = 0;
        int64_t j;
        switch (c) {
        case '(': rc = open_group(); break;
        case ')': {
            bool last = false;
            rc = close_group(&last);
            if (last) return rc;
            break;
        }
        case '*':
            if (st_.star_seen || st_.code || st_.digits || st_.sign) return kSyntax;
            j = skip_white(i_);
            if (j >= n_ || t_[j] != '(') return kSyntax;
            st_.star_seen = true;
            st_.star_next = true;
            continue;
        case '+':
        case '-':
            if (st_.digits || st_.sign) return kSyntax;
            st_.sign = c == '-' ? -1 : 1;
            continue;
        case ',':
            if (st_.code) {
                if ((rc = complete_pending(st_))) return rc;
            } else if (st_.digits || st_.sign || (st_.star_seen && st_.depth == 1)) {
                return kSyntax;
            }
            continue;
        case '.': rc = decimal_point(); break;
        case ':':
        case '/':
        case '$':
        case '\\': rc = record_control(c); break;
        case 'Q':
            if (st_.code || st_.digits || st_.sign) return kSyntax;
            rc = put_item(st_, FC_Q, 0, 0, 0, 0);
            break;
        case 'S': rc = sign_mode(); break;
        case 'R': rc = round_mode(); break;
        case 'P': rc = scale_factor(); break;
        case 'X': {
            uint64_t r;
            if (st_.sign || st_.code || !take_repeat(st_, r)) return kSyntax;
            rc = put_item(st_, FC_X, r, 0, 0, 0);
            break;
        }
        case 'T': rc = tab(); break;
        case 'H': rc = hollerith(); break;
        case '\'':
        case '"': rc = literal(c); break;
        case 'E': rc = e_letter(); break;
        case 'D': rc = d_letter(); break;
        case 'B': rc = b_letter(); break;
        case 'A': rc = data_descriptor(FC_A); break;
        case 'F': rc = data_descriptor(FC_F); break;
        case 'G': rc = data_descriptor(FC_G); break;
        case 'I': rc = data_descriptor(FC_I); break;
        case 'L': rc = data_descriptor(FC_L); break;
        case 'O': rc = data_descriptor(FC_O); break;
        case 'Z': rc = data_descriptor(FC_Z); break;
        default: return kSyntax;
        }
        if (rc) return rc;
    }
    at_ = n_;
    return kSyntax;
}

// ---- per-thread cache of compiled formats ----
//
// Run-time texts are found by their characters, not their address: the same
// text passed from many statements (or rebuilt in place) is compiled once,
// and a text changed at one address never meets its old compiled form.
// Formats compiled by the compiler keep only their one-descriptor summary
// here, keyed by address and checked against a copy of the bytes it was
// worked out from.  A statement holds the entry it took (text or compiled)
// from its start to its end, so both give the summary the same way.

constexpr int kCacheSlots = 64;          // power of two
constexpr int64_t kCacheTextMax = 120;
constexpr int kCompiledSlots = 16;       // power of two
constexpr int kCompiledCopyMax = 56;     // start, one wide item, end's code

// What a statement holds while it runs: a held entry is not replaced (a
// statement run by a signal handler meanwhile leaves it alone).
struct held_entry {
    kst::units::HoldRelease release;  // first: see units/for_state_hold.h
    uint32_t busy;
    kst::fmt::single_descriptor single;
};

// A format compiled for one statement alone, given back at its end.
struct owned_format {
    kst::units::HoldRelease release;
    uint8_t *compiled;
};

static_assert(offsetof(fmt_isb, fisb_a_fmt_hold) == kst::units::kStateHoldAt);

struct cache_slot : held_entry {
    uint64_t hash;
    int64_t len;
    uint8_t *compiled;
    uint32_t used;   // tick of the latest hit: the older of two goes first
    char text[kCacheTextMax];
};

struct compiled_slot : held_entry {
    const uint8_t *addr;
    uint8_t size;    // bytes the decoder read, through the end item's code
    uint8_t copy[kCompiledCopyMax];
};

struct format_cache {
    cache_slot slot[kCacheSlots];
    compiled_slot comp[kCompiledSlots];
    cache_slot *last;   // the latest hit: a loop of statements asks for it again
    compiled_slot *last_comp;
    uint32_t tick;
    // Set while the thread changes an entry: a statement run by a signal
    // handler meanwhile neither reads nor changes the cache.
    volatile bool changing;
};

// Reached through one initial-exec word: a plain thread_local of this size
// would be looked up through the dynamic TLS resolver on every statement.
thread_local format_cache *t_cache __attribute__((tls_model("initial-exec"))) = nullptr;
pthread_key_t g_cache_key;
pthread_once_t g_cache_once = PTHREAD_ONCE_INIT;

void drop_cache(void *p) {
    auto *c = static_cast<format_cache *>(p);
    bool busy = false;
    for (cache_slot &s : c->slot) {
        if (s.compiled && s.busy == 0) for__free_vm(s.compiled);
        else if (s.compiled) busy = true;
        s.compiled = nullptr;
    }
    t_cache = nullptr;
    if (!busy) for__free_vm(c);
}

void make_cache_key() { pthread_key_create(&g_cache_key, drop_cache); }

format_cache *make_cache() {
    void *m = nullptr;
    if (for__get_vm(sizeof(format_cache), 0, &m) != 0 || !m) return nullptr;
    std::memset(m, 0, sizeof(format_cache));
    auto *cp = static_cast<format_cache *>(m);
    for (cache_slot &e : cp->slot) e.release = &for__format_free;
    for (compiled_slot &e : cp->comp) e.release = &for__format_free;
    cp->last_comp = &cp->comp[0];   // never null: its address is the only test
    pthread_once(&g_cache_once, make_cache_key);
    if (pthread_setspecific(g_cache_key, cp) != 0) {
        for__free_vm(cp);
        return nullptr;
    }
    t_cache = cp;
    return cp;
}

inline void begin_change(format_cache *c) {
    c->changing = true;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}
inline void end_change(format_cache *c) {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    c->changing = false;
}

inline uint64_t mix(uint64_t h, uint64_t w) {
    h ^= w;
    h *= 0x9E3779B97F4A7C15u;
    return h ^ (h >> 32);
}

// Read in words as same_text does; len is at least 1.
uint64_t text_hash(const char *t, size_t n) {
    uint64_t h = n, w;
    const char *p = t;
    size_t left = n;
    for (; left >= 8; p += 8, left -= 8) {
        std::memcpy(&w, p, 8);
        h = mix(h, w);
    }
    if (left >= 4) {
        uint32_t u, v;
        std::memcpy(&u, p, 4);
        std::memcpy(&v, p + left - 4, 4);
        h = mix(h, (uint64_t{u} << 32) | v);
    } else if (left > 0) {
        w = static_cast<uint8_t>(p[0]) | uint64_t{static_cast<uint8_t>(p[left / 2])} << 8 |
            uint64_t{static_cast<uint8_t>(p[left - 1])} << 16;
        h = mix(h, w);
    }
    return h;
}

inline unsigned home_slot(uint64_t hash) { return static_cast<unsigned>(hash >> 58) & (kCacheSlots - 1); }

__attribute__((always_inline)) inline bool holds(const cache_slot &s, const char *text, int64_t len) {
    return s.compiled && s.len == len && kst::fmt::same_text(s.text, text, static_cast<size_t>(len));
}

// Holds the slot before checking it: a statement run by a signal handler
// in between cannot replace a slot that is held.
__attribute__((always_inline)) inline cache_slot *take_if_holds(cache_slot *s, const char *text, int64_t len) {
    ++s->busy;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (holds(*s, text, len)) return s;
    --s->busy;
    return nullptr;
}

// Out of line, as the latest hit answers most statements.
__attribute__((noinline)) cache_slot *search_cached(format_cache *c, const char *text, int64_t len) {
    const uint64_t h = text_hash(text, static_cast<size_t>(len));
    const unsigned i = home_slot(h);
    for (unsigned k = 0; k < 2; ++k) {
        cache_slot &s = c->slot[(i + k) & (kCacheSlots - 1)];
        if (s.hash != h) continue;
        if (cache_slot *t = take_if_holds(&s, text, len)) {
            s.used = ++c->tick;
            return c->last = t;
        }
    }
    return nullptr;
}

// Stores a new compiled text and takes its slot for the statement; nullptr
// (the statement then owns the compiled form) when there is no free slot.
cache_slot *store_cached(const char *text, int64_t len, uint8_t *compiled) {
    format_cache *c = t_cache;
    if (!c && !(c = make_cache())) return nullptr;
    if (c->changing) return nullptr;
    const uint64_t h = text_hash(text, static_cast<size_t>(len));
    const unsigned i = home_slot(h);
    // Of the text's two places, an empty one, else the one used longer ago;
    // a slot a statement holds stays.
    cache_slot *a = nullptr;
    for (unsigned k = 0; k < 2; ++k) {
        cache_slot *x = &c->slot[(i + k) & (kCacheSlots - 1)];
        if (x->busy) continue;
        if (!a || (a->compiled && (!x->compiled || x->used < a->used))) a = x;
    }
    if (!a) return nullptr;
    begin_change(c);
    if (a->compiled) for__free_vm(a->compiled);
    a->hash = h;
    a->len = len;
    a->compiled = compiled;
    a->used = ++c->tick;
    kst::fmt::decode_single_descriptor(compiled, &a->single);
    kst::platform::fast_memcpy(a->text, text, static_cast<size_t>(len));
    ++a->busy;
    c->last = a;
    end_change(c);
    return a;
}

inline bool same16(const uint8_t *a, const uint8_t *b) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
}

// The bytes of a compiled format are compared 16 at a time from its start.
// Every compiled format has at least 16 bytes, and while the bytes so far
// match, the items they begin have the sizes of the kept format's items, so
// no read runs past the format now at that address.  The last piece ends on
// the end item's code.
inline bool same_format(const compiled_slot &e, const uint8_t *p) {
    const size_t n = e.size;
    if (!same16(p, e.copy)) return false;
    for (size_t at = 16; at + 16 < n; at += 16)
        if (!same16(p + at, e.copy + at)) return false;
    return n == 16 || same16(p + n - 16, e.copy + n - 16);
}

inline unsigned compiled_home(const uint8_t *p) {
    return static_cast<unsigned>((reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15u) >> 60) &
           (kCompiledSlots - 1);
}

// Takes the cached summary of a format compiled by the compiler for the
// statement, held as take_if_holds holds a text's; nullptr when there is
// none for the bytes now at p.
inline compiled_slot *take_compiled(format_cache *c, const uint8_t *p) {
    compiled_slot *e = c->last_comp;
    if (e->addr != p) e = &c->comp[compiled_home(p)];
    ++e->busy;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    if (e->addr != p || !same_format(*e, p)) {
        --e->busy;
        return nullptr;
    }
    c->last_comp = e;
    return e;
}

// Works out the summary of a format compiled by the compiler into *local
// and keeps it.
void store_compiled(const uint8_t *p, kst::fmt::single_descriptor *local) {
    kst::fmt::decode_single_descriptor(p, local);
    if (!local->ok) return;
    const ptrdiff_t size = local->after - p + 1;   // through the end item's code
    if (size < 16 || size > kCompiledCopyMax) return;
    format_cache *c = t_cache;
    if (!c && !(c = make_cache())) return;
    compiled_slot &e = c->comp[compiled_home(p)];
    if (c->changing || e.busy) return;
    begin_change(c);
    e.addr = p;
    e.size = static_cast<uint8_t>(size);
    e.single = *local;
    kst::platform::fast_memcpy(e.copy, p, static_cast<size_t>(size));
    c->last_comp = &e;
    end_change(c);
}

}  // namespace

extern "C" {

KST_API int for__format_compiler(const fmt_text_desc *text, uint8_t **result, int32_t report) {
    const int64_t len = text->length > 0 ? text->length : 0;
    Compiler c(len ? text->text : "", len);
    return c.run(result, report);
}

}  // extern "C"

namespace {

// The buffer the start call recorded: freed even when the walk never
// reached the format start.  Out of line: the cached case is the one every
// statement in a loop takes.
__attribute__((noinline)) void free_owned(fmt_isb *s) {
    s->fisb_b_flags &= static_cast<uint8_t>(~FISB_FMT_OWNED);
    auto *own = static_cast<owned_format *>(s->fisb_a_fmt_hold);
    if (own) for__free_vm(own->compiled);
    for__free_vm(own);
    s->fisb_a_fmt_hold = nullptr;
    s->fisb_a_fmt_base = nullptr;
    s->fisb_a_fmt_cur = nullptr;
}

}  // namespace

extern "C" {

KST_API void for__format_free(void *state) {
    auto *s = static_cast<fmt_isb *>(state);
    if (!s) return;
    if (s->fisb_b_flags & FISB_FMT_OWNED) {
        free_owned(s);
    } else if (s->fisb_b_state & FISB_FMT_CACHED) {
        kst::fmt::drop_cached_format(s);
    }
}

}  // extern "C"

namespace kst::fmt {

// Sets the state from a summary; false, with nothing changed, when the
// format is not of one data edit descriptor with at most max_repeat repeats.
__attribute__((always_inline)) inline bool apply_summary(fmt_isb *s, const single_descriptor &d, int64_t max_repeat) {
    if (!d.ok || d.start != s->fisb_a_fmt_cur || d.repeat > max_repeat) return false;
    s->fisb_b_code = d.code;
    s->fisb_q_repeat = d.repeat;
    s->fisb_q_width = s->fisb_q_width_fmt = d.width;
    s->fisb_l_width_mark = 0;
    s->fisb_w_digits = d.digits;
    s->fisb_w_digits_fmt = d.digits_fmt;
    s->fisb_w_exp_digits = s->fisb_w_exp_fmt = d.exp_digits;
    s->fisb_a_fmt_base = d.start;
    s->fisb_w_revert = 0;
    s->fisb_b_state |= FISB_DATA_SEEN;
    s->fisb_a_fmt_cur = d.after;
    return true;
}

// A text too long for the cache, or a compiled format that the statement
// found no summary of: worked out, and that of a compiled one kept.
__attribute__((noinline)) bool uncached_single(fmt_isb *s, int64_t max_repeat) {
    const uint8_t *p = s->fisb_a_fmt_cur;
    single_descriptor local;
    if (s->fisb_b_flags & FISB_FMT_OWNED)
        decode_single_descriptor(p, &local);
    else
        store_compiled(p, &local);
    return apply_summary(s, local, max_repeat);
}

bool single_data_descriptor(fmt_isb *s, int64_t max_repeat) {
    if ((s->fisb_b_state & FISB_FMT_CACHED) && s->fisb_a_fmt_hold)
        return apply_summary(s, static_cast<const held_entry *>(s->fisb_a_fmt_hold)->single, max_repeat);
    return uncached_single(s, max_repeat);
}

// A format compiled by the compiler: taken with its summary when the
// thread has one for it.
inline void attach_compiled(fmt_isb *s, const uint8_t *p) {
    s->fisb_a_fmt_cur = p;
    format_cache *c = t_cache;
    if (!c || c->changing || !p) return;
    if (compiled_slot *e = take_compiled(c, p)) {
        s->fisb_a_fmt_hold = e;
        s->fisb_b_state |= FISB_FMT_CACHED;
    }
}

inline void attach_slot(fmt_isb *s, cache_slot *slot) {
    s->fisb_a_fmt_cur = slot->compiled;
    s->fisb_a_fmt_hold = slot;
    s->fisb_b_state |= FISB_FMT_CACHED;
}

// The latest text of the thread again (a statement in a loop): the path
// kept short.
inline cache_slot *take_latest(const fmt_text_desc *d) {
    const format_cache *c = t_cache;
    if (c && !c->changing && c->last && d->length > 0) return take_if_holds(c->last, d->text, d->length);
    return nullptr;
}

__attribute__((noinline)) bool attach_other_cached(fmt_isb *s, const void *format, bool is_text) {
    if (!is_text) {
        attach_compiled(s, static_cast<const uint8_t *>(format));
        return true;
    }
    const auto *d = static_cast<const fmt_text_desc *>(format);
    const int64_t len = d->length;
    format_cache *c = t_cache;
    if (!c || c->changing || len <= 0 || len > kCacheTextMax) return false;
    cache_slot *slot = search_cached(c, d->text, len);
    if (!slot) return false;
    attach_slot(s, slot);
    return true;
}

bool attach_cached_format(fmt_isb *s, const void *format, bool is_text) {
    if (is_text)
        if (cache_slot *slot = take_latest(static_cast<const fmt_text_desc *>(format))) {
            attach_slot(s, slot);
            return true;
        }
    return attach_other_cached(s, format, is_text);
}

const single_descriptor *hold_summary(const void *format, bool is_text, void **hold) {
    format_cache *c = t_cache;
    if (!c || c->changing || !format) return nullptr;
    held_entry *e = nullptr;
    const uint8_t *compiled;
    if (is_text) {
        // The thread's latest text first: a slot's length is never 0.
        const auto *d = static_cast<const fmt_text_desc *>(format);
        const int64_t len = d->length;
        cache_slot *slot = c->last ? take_if_holds(c->last, d->text, len) : nullptr;
        if (!slot && (len <= 0 || len > kCacheTextMax || !(slot = search_cached(c, d->text, len)))) return nullptr;
        compiled = slot->compiled;
        e = slot;
    } else {
        compiled = static_cast<const uint8_t *>(format);
        if (!(e = take_compiled(c, compiled))) return nullptr;
    }
    if (!e->single.ok || e->single.start != compiled) {
        --e->busy;
        return nullptr;
    }
    *hold = e;
    return &e->single;
}

void release_summary(void *hold) {
    auto *e = static_cast<held_entry *>(hold);
    if (e->busy) --e->busy;
}

// A text not in the cache: compiled, and kept when a slot is free.
__attribute__((noinline)) int compile_and_attach(fmt_isb *s, const fmt_text_desc *d, int64_t len, bool report) {
    uint8_t *compiled = nullptr;
    if (int rc = for__format_compiler(d, &compiled, report ? 1 : 0)) return rc;
    s->fisb_a_fmt_cur = compiled;
    if (len > 0 && len <= kCacheTextMax) {
        if (cache_slot *slot = store_cached(d->text, len, compiled)) {
            s->fisb_a_fmt_hold = slot;
            s->fisb_b_state |= FISB_FMT_CACHED;
            return 0;
        }
    }
    void *m = nullptr;
    if (int rc = for__get_vm(sizeof(owned_format), 0, &m)) {
        for__free_vm(compiled);
        s->fisb_a_fmt_cur = nullptr;
        return rc;
    }
    auto *own = static_cast<owned_format *>(m);
    own->release = &for__format_free;
    own->compiled = compiled;
    s->fisb_a_fmt_hold = own;
    s->fisb_b_flags |= FISB_FMT_OWNED;
    return 0;
}

// A text that is not the thread's latest one.
__attribute__((noinline)) int attach_other_text(fmt_isb *s, const fmt_text_desc *d, bool report) {
    const int64_t len = d->length > 0 ? d->length : 0;
    format_cache *c = t_cache;
    if (c && !c->changing && len > 0 && len <= kCacheTextMax) {
        if (cache_slot *slot = search_cached(c, d->text, len)) {
            attach_slot(s, slot);
            return 0;
        }
    }
    return compile_and_attach(s, d, len, report);
}

int attach_format(fmt_isb *s, const void *format, bool is_text, bool report) {
    if (!is_text) {
        attach_compiled(s, static_cast<const uint8_t *>(format));
        return 0;
    }
    const auto *d = static_cast<const fmt_text_desc *>(format);
    if (cache_slot *slot = take_latest(d)) {
        attach_slot(s, slot);
        return 0;
    }
    return attach_other_text(s, d, report);
}

}  // namespace kst::fmt

