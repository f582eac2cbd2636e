// Field tables of list-directed output, the edit request, value editing and
// the compaction of a field to one leading blank.
#include <cstring>

#include "for_ldir.h"
#include "listdirected/for_ldir_out.h"
#include "lub.h"

namespace {

// Gives the item type codes first to last, both ends included, one entry per table; field_table
// picks msf when the unit has lub_v_msf_widths set, else std.
struct Row {
    int first, last;
    wfs_entry std, msf;
};

constexpr wfs_entry G(int w, int d, int e) {
    return {static_cast<uint8_t>(w), static_cast<uint8_t>(d), static_cast<uint8_t>(e), WFS_CODE_G};
}

// No code stands in two rows, so row order is free; with an overlap, the later row would overwrite
// the earlier one. Type 26 shows the two columns differing: 15 columns with 7 digits in std, 16
// with 6 in msf.
constexpr Row kRows[] = {
    {5, 6, {5, 0, 0, WFS_CODE_I}, {12, 0, 0, WFS_CODE_I}},
    {7, 8, {7, 0, 0, WFS_CODE_I}, {12, 0, 0, WFS_CODE_I}},
    {9, 10, {12, 0, 0, WFS_CODE_I}, {12, 0, 0, WFS_CODE_I}},
    {11, 12, {22, 0, 0, WFS_CODE_I}, {22, 0, 0, WFS_CODE_I}},
    {13, 17, {2, 0, 0, WFS_CODE_L}, {2, 0, 0, WFS_CODE_L}},
    {25, 25, G(15, 7, 2), G(15, 7, 2)},
    {26, 26, G(15, 7, 2), G(16, 6, 2)},
    {27, 27, G(15, 7, 2), G(15, 7, 2)},
    {28, 28, G(14, 7, 2), G(14, 7, 2)},
    {29, 29, G(14, 7, 2), G(16, 6, 2)},
    {30, 31, G(14, 7, 2), G(14, 7, 2)},
    {40, 40, G(23, 15, 3), G(25, 15, 3)},
    {41, 41, G(42, 33, 4), G(42, 33, 4)},
    {42, 42, G(23, 16, 2), G(23, 16, 2)},
    {43, 43, G(23, 15, 3), G(23, 15, 3)},
    {44, 44, G(23, 16, 3), G(23, 16, 3)},
    {45, 45, G(24, 16, 2), G(24, 16, 2)},
    {46, 46, G(24, 15, 3), G(24, 15, 3)},
    {47, 47, G(43, 33, 4), G(43, 33, 4)},
    {48, 48, G(24, 15, 3), G(25, 15, 3)},
    {49, 51, G(43, 33, 4), G(43, 33, 4)},
    {52, 52, G(42, 33, 4), G(42, 33, 4)},
    {56, 56, {255, 0, 0, WFS_CODE_A}, {255, 0, 0, WFS_CODE_A}},
    {57, 57, {255, 0, 0, 0}, {255, 0, 0, 0}},
};

struct Tables {
    wfs_entry std[WFS_TABLE_SIZE];
    wfs_entry msf[WFS_TABLE_SIZE];
};

// Value-initialising t matters: codes that no row covers, such as 18 to 24, keep width 0 and edit
// code 0.
constexpr Tables make_tables() {
    Tables t{};
    for (const Row &r : kRows)
        for (int c = r.first; c <= r.last; ++c) {
            t.std[c] = r.std;
            t.msf[c] = r.msf;
        }
    return t;
}

constexpr Tables kTables = make_tables();
static_assert(kTables.std[9].width == 12 && kTables.msf[5].width == 12 && kTables.std[26].digits == 7);

}  // namespace

// Every row of a table, for the brace list of an exported array.
#define KST_E(i) KST_TABLE[i]
// KST_TABLE is expanded only where KST_ROWS is used, so redefining it between the two arrays lets
// one list fill both. Position decides the index: dropping or swapping an element would shift
// entries to other type codes.
#define KST_ROWS \
    KST_E(0), KST_E(1), KST_E(2), KST_E(3), KST_E(4), KST_E(5), KST_E(6), KST_E(7), KST_E(8), \
    KST_E(9), KST_E(10), KST_E(11), KST_E(12), KST_E(13), KST_E(14), KST_E(15), KST_E(16), \
    KST_E(17), KST_E(18), KST_E(19), KST_E(20), KST_E(21), KST_E(22), KST_E(23), KST_E(24), \
    KST_E(25), KST_E(26), KST_E(27), KST_E(28), KST_E(29), KST_E(30), KST_E(31), KST_E(32), \
    KST_E(33), KST_E(34), KST_E(35), KST_E(36), KST_E(37), KST_E(38), KST_E(39), KST_E(40), \
    KST_E(41), KST_E(42), KST_E(43), KST_E(44), KST_E(45), KST_E(46), KST_E(47), KST_E(48), \
    KST_E(49), KST_E(50), KST_E(51), KST_E(52), KST_E(53), KST_E(54), KST_E(55), KST_E(56), \
    KST_E(57), KST_E(58), KST_E(59), KST_E(60), KST_E(61), KST_E(62), KST_E(63), KST_E(64), \
    KST_E(65), KST_E(66), KST_E(67), KST_E(68), KST_E(69),

extern "C" {
#define KST_TABLE kTables.std
const wfs_entry for__wfs_table[WFS_TABLE_SIZE] = {KST_ROWS};
#undef KST_TABLE
#define KST_TABLE kTables.msf
const wfs_entry for__wfs_msf_table[WFS_TABLE_SIZE] = {KST_ROWS};
#undef KST_TABLE
}
#undef KST_ROWS
#undef KST_E

namespace kst::ldir {

// Works in place and may write text[length], so the buffer needs one byte beyond the field.
int32_t ensure_one_leading_blank_before_data(char *text, int32_t length) {
    int32_t b = 0;
    while (b < length && text[b] == ' ') ++b;
    // An all-blank or empty field comes back unchanged.
    if (b == length || b == 1) return length;
    if (b >= 2) {
        // With "   42" and length 5, b is 3: the digits move to index 1, two blanks fill the tail,
        // and 3 is returned for " 42".
        std::memmove(text + 1, text + b, static_cast<size_t>(length - b));
        std::memset(text + length - b + 1, ' ', static_cast<size_t>(b - 1));
        return length - b + 1;
    }
    // Tested before the shift, since text[0] becomes a blank afterwards. "42" grows to length 3,
    // while "42  " stays at 4 and gives up one trailing blank.
    const bool no_blank = std::memchr(text, ' ', static_cast<size_t>(length)) == nullptr;
    std::memmove(text + 1, text, static_cast<size_t>(length));
    text[0] = ' ';
    return no_blank ? length + 1 : length;
}

}  // namespace kst::ldir
