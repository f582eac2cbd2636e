// An input request (the format state block as for__cvt_value reads it) from
// the text of a one-descriptor format such as "(BZ,RU,-2P,E12.4E3)".
#pragma once
#include <cctype>
#include <cstring>
#include <string>

#include "formatted/for_fmt.h"

namespace kst::test {

// The piece after the last comma is the descriptor and those before it are modes. The example
// above gives round 1, scale -2, FC_EWDE, width 12, digits 4 and exponent digits 3. On false, *s
// may be partly filled and must not be used.
inline bool parse_read_format(const std::string &f, fmt_isb *s, struct lub *unit = nullptr) {
    std::memset(s, 0, sizeof *s);
    s->fisb_a_lub = unit;
    if (f.size() < 3 || f.front() != '(' || f.back() != ')') return false;
    std::string body = f.substr(1, f.size() - 2);
    size_t pos = 0;
    for (;;) {
        size_t comma = body.find(',', pos);
        if (comma == std::string::npos) break;
        const std::string m = body.substr(pos, comma - pos);
        pos = comma + 1;
        // Setting a mode clears its opposite, so the last one named wins: BN,BZ leaves BZ. RP has
        // to be tested before the scale factor, since it also ends in P and std::stoi would throw
        // on it.
        if (m == "BN") s->fisb_b_modes = (s->fisb_b_modes & ~FISB_BZ) | FISB_BN;
        else if (m == "BZ") s->fisb_b_modes = (s->fisb_b_modes & ~FISB_BN) | FISB_BZ;
        else if (m == "DC") s->fisb_w_edit = (s->fisb_w_edit & ~FISB_E_DP) | FISB_E_DC;
        else if (m == "DP") s->fisb_w_edit = (s->fisb_w_edit & ~FISB_E_DC) | FISB_E_DP;
        else if (m == "RU") s->fisb_b_round = 1;
        else if (m == "RD") s->fisb_b_round = 2;
        else if (m == "RZ") s->fisb_b_round = 3;
        else if (m == "RN") s->fisb_b_round = 4;
        else if (m == "RC") s->fisb_b_round = 5;
        else if (m == "RP") s->fisb_b_round = 6;
        else if (!m.empty() && m.back() == 'P') s->fisb_b_scale = static_cast<int8_t>(std::stoi(m));
        else return false;
    }
    const std::string d = body.substr(pos);
    size_t i = 0;
    while (i < d.size() && std::isalpha(static_cast<unsigned char>(d[i]))) ++i;
    const std::string name = d.substr(0, i);
    // The -1 marks a part that is absent, which keeps I5.0 (FC_IWM) apart from I5 (FC_IW).
    long w = -1, dd = -1, e = -1;
    if (i < d.size()) {
        size_t used;
        w = std::stol(d.substr(i), &used);
        // For E12.4E3, i goes from 1 to 3 after the width, to 5 after the digits and to 7, the
        // end, after the exponent.
        i += used;
        if (i < d.size() && d[i] == '.') {
            dd = std::stol(d.substr(i + 1), &used);
            i += 1 + used;
        }
        if (i < d.size() && (d[i] == 'E' || d[i] == 'e')) {
            e = std::stol(d.substr(i + 1), &used);
            i += 1 + used;
        }
    }
    // Text left over, or a descriptor without a width such as a bare A, is refused.
    if (i != d.size() || w < 0) return false;
    const bool hd = dd >= 0, he = e >= 0;
    uint8_t code;
    if (name == "F") code = FC_FWD;
    else if (name == "E") code = he ? FC_EWDE : FC_EWD;
    else if (name == "D") code = FC_DWD;
    else if (name == "ES") code = he ? FC_ESWDE : FC_ESWD;
    else if (name == "EN") code = he ? FC_ENWDE : FC_ENWD;
    else if (name == "EX") code = FC_EX;
    else if (name == "G") code = he ? FC_GWDE : (hd ? FC_GWD : FC_G);
    else if (name == "I") code = hd ? FC_IWM : FC_IW;
    else if (name == "B") code = hd ? FC_BWM : FC_BW;
    else if (name == "O") code = hd ? FC_OWM : FC_OW;
    else if (name == "Z") code = hd ? FC_ZWM : FC_ZW;
    else if (name == "L") code = FC_LW;
    else if (name == "A") code = FC_AW;
    else return false;
    s->fisb_b_code = code;
    s->fisb_q_width = w;
    // Absent parts are stored as 0, so for I, B, O and Z only the code tells a written .0 from
    // none.
    s->fisb_w_digits = static_cast<uint16_t>(hd ? dd : 0);
    s->fisb_w_exp_digits = static_cast<uint16_t>(he ? e : 0);
    return true;
}

}  // namespace kst::test
