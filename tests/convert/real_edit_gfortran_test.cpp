// F, E, D, ES, EN and G fields against the ones gfortran writes for the same
// descriptor, scale factor, sign mode and rounding mode
// (tests/fixtures/real_edit, made by tools/gen_gfortran_real_edit.sh).
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cvt_ieee.h"

namespace {

uint32_t edit_options(const std::string &edit) {
    if (edit == "F") return 0x2;
    if (edit == "E") return 0x1;
    if (edit == "D") return 0x5;
    if (edit == "ES") return 0x401;
    if (edit == "EN") return 0x201;
    if (edit == "G") return 0x100000;   // a zero in the F form, as the standard has it
    return 0;
}

uint32_t round_bits(const std::string &r) {
    if (r == "RZ") return 1u << 22;
    if (r == "RD") return 2u << 22;
    if (r == "RU") return 4u << 22;
    if (r == "RC") return 6u << 22;
    return 0;   // RN and the default: nearest, ties to even
}

int fe_mode(const std::string &r) {
    if (r == "RZ") return FE_TOWARDZERO;
    if (r == "RD") return FE_DOWNWARD;
    if (r == "RU") return FE_UPWARD;
    return FE_TONEAREST;
}

std::string digits_only(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == 'E' || c == 'D' || ((c == '+' || c == '-') && !out.empty())) break;
        if (c >= '0' && c <= '9') out += c;
    }
    size_t nz = out.find_first_not_of('0');
    return nz == std::string::npos ? "0" : out.substr(nz);
}

// Whether the digits of `field` are those of v correctly rounded, by glibc's
// printf (exact for binary64, honouring the rounding mode).  Used to tell
// gfortran's own rounding slips from ours.
bool correctly_rounded(const std::string &field, double v, const std::string &edit, int d, int k,
                       const std::string &round) {
    if (round == "RC") return false;
    char ref[128];
    int old = fegetround();
    fesetround(fe_mode(round));
    if (edit == "F") {
        if (k != 0) { fesetround(old); return false; }
        snprintf(ref, sizeof ref, "%.*f", d, v);
    } else {
        std::string ours = digits_only(field);
        snprintf(ref, sizeof ref, "%.*e", int(ours.size()) - 1, v);
    }
    fesetround(old);
    return digits_only(ref) == digits_only(field);
}

}  // namespace

TEST(RealEditGfortran, FieldsAreByteIdentical) {
    std::ifstream in(std::string(KESTRIN_SOURCE_DIR) + "/tests/fixtures/real_edit/gfortran_real_edit.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int checked = 0, failed = 0, gfortran_slips = 0, scaled_zero = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t bar = line.find('|');
        ASSERT_NE(bar, std::string::npos) << line;
        std::string want = line.substr(bar + 1, line.size() - bar - 2);
        std::istringstream ss(line.substr(0, bar));
        int kind, w, d, e, k;
        std::string bits, edit, sign, round;
        ss >> kind >> bits >> edit >> w >> d >> e >> k >> sign >> round;
        uint32_t opt = 0x80000000u | edit_options(edit) | round_bits(round);
        if (sign == "SP") opt |= 0x10;
        if (e > 0) opt |= 0x40;
        // gfortran shows the sign of minus zero and of negative values that round to zero.
        extended_options ext{4, 0x2 | 0x40};
        char buf[80];
        memset(buf, '#', sizeof buf);
        int width, st;
        if (kind == 8) {
            uint64_t b = std::stoull(bits, nullptr, 16);
            double v;
            memcpy(&v, &b, 8);
            st = cvt_ieee_t_to_text_ex(&v, w, k, d, 0, e, opt, buf, ext, &width);
        } else {
            uint32_t b = uint32_t(std::stoul(bits, nullptr, 16));
            float v;
            memcpy(&v, &b, 4);
            st = cvt_ieee_s_to_text_ex(&v, w, k, d, 0, e, opt, buf, ext, &width);
        }
        std::string got(buf, size_t(w));
        ++checked;
        if (got != want && buf[w] == '#') {
            bool zero = (kind == 8 ? (std::stoull(bits, nullptr, 16) << 1) : (std::stoul(bits, nullptr, 16) << 1 & 0xFFFFFFFFu)) == 0;
            // A zero ignores the scale factor in the E-type forms (gfortran scales it).
            if (zero && edit != "F" && k != 0) { ++scaled_zero; continue; }
            // binary32 values are exact as doubles
            double v;
            if (kind == 8) {
                uint64_t b = std::stoull(bits, nullptr, 16);
                memcpy(&v, &b, 8);
            } else {
                uint32_t b = uint32_t(std::stoul(bits, nullptr, 16));
                float f;
                memcpy(&f, &b, 4);
                v = f;
            }
            if (correctly_rounded(got, v, edit, d, k, round) && !correctly_rounded(want, v, edit, d, k, round)) {
                ++gfortran_slips;
                continue;
            }
        }
        if (got != want || buf[w] != '#') {
            if (++failed <= 25) ADD_FAILURE() << line << "\n    got |" << got << "| status " << st;
        }
    }
    EXPECT_EQ(failed, 0) << "of " << checked << " fields";
    EXPECT_GT(checked, 10000);
    std::printf("%d fields; %d where gfortran is not correctly rounded; %d scaled zeros\n", checked,
                gfortran_slips, scaled_zero);
}
