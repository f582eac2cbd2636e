// Field tables of list-directed output, the edit request, value editing and
// the compaction of a field to one leading blank.
#include <cstring>

#include "for_ldir.h"
#include "listdirected/for_ldir_out.h"
#include "lub.h"

namespace {

struct Row {
    int first, last;
    wfs_entry std, msf;
};

constexpr wfs_entry G(int w, int d, int e) {
    return {static_cast<uint8_t>(w), static_cast<uint8_t>(d), static_cast<uint8_t>(e), WFS_CODE_G};
}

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

extern "C" {
const wfs_entry for__wfs_table[WFS_TABLE_SIZE] = {
#define KST_ROW(i) kTables.std[i]
    KST_ROW(0), KST_ROW(1), KST_ROW(2), KST_ROW(3), KST_ROW(4), KST_ROW(5), KST_ROW(6), KST_ROW(7),
    KST_ROW(8), KST_ROW(9), KST_ROW(10), KST_ROW(11), KST_ROW(12), KST_ROW(13), KST_ROW(14),
    KST_ROW(15), KST_ROW(16), KST_ROW(17), KST_ROW(18), KST_ROW(19), KST_ROW(20), KST_ROW(21),
    KST_ROW(22), KST_ROW(23), KST_ROW(24), KST_ROW(25), KST_ROW(26), KST_ROW(27), KST_ROW(28),
    KST_ROW(29), KST_ROW(30), KST_ROW(31), KST_ROW(32), KST_ROW(33), KST_ROW(34), KST_ROW(35),
    KST_ROW(36), KST_ROW(37), KST_ROW(38), KST_ROW(39), KST_ROW(40), KST_ROW(41), KST_ROW(42),
    KST_ROW(43), KST_ROW(44), KST_ROW(45), KST_ROW(46), KST_ROW(47), KST_ROW(48), KST_ROW(49),
    KST_ROW(50), KST_ROW(51), KST_ROW(52), KST_ROW(53), KST_ROW(54), KST_ROW(55), KST_ROW(56),
    KST_ROW(57), KST_ROW(58), KST_ROW(59), KST_ROW(60), KST_ROW(61), KST_ROW(62), KST_ROW(63),
    KST_ROW(64), KST_ROW(65), KST_ROW(66), KST_ROW(67), KST_ROW(68), KST_ROW(69),
#undef KST_ROW
};
const wfs_entry for__wfs_msf_table[WFS_TABLE_SIZE] = {
#define KST_ROW(i) kTables.msf[i]
    KST_ROW(0), KST_ROW(1), KST_ROW(2), KST_ROW(3), KST_ROW(4), KST_ROW(5), KST_ROW(6), KST_ROW(7),
    KST_ROW(8), KST_ROW(9), KST_ROW(10), KST_ROW(11), KST_ROW(12), KST_ROW(13), KST_ROW(14),
    KST_ROW(15), KST_ROW(16), KST_ROW(17), KST_ROW(18), KST_ROW(19), KST_ROW(20), KST_ROW(21),
    KST_ROW(22), KST_ROW(23), KST_ROW(24), KST_ROW(25), KST_ROW(26), KST_ROW(27), KST_ROW(28),
    KST_ROW(29), KST_ROW(30), KST_ROW(31), KST_ROW(32), KST_ROW(33), KST_ROW(34), KST_ROW(35),
    KST_ROW(36), KST_ROW(37), KST_ROW(38), KST_ROW(39), KST_ROW(40), KST_ROW(41), KST_ROW(42),
    KST_ROW(43), KST_ROW(44), KST_ROW(45), KST_ROW(46), KST_ROW(47), KST_ROW(48), KST_ROW(49),
    KST_ROW(50), KST_ROW(51), KST_ROW(52), KST_ROW(53), KST_ROW(54), KST_ROW(55), KST_ROW(56),
    KST_ROW(57), KST_ROW(58), KST_ROW(59), KST_ROW(60), KST_ROW(61), KST_ROW(62), KST_ROW(63),
    KST_ROW(64), KST_ROW(65), KST_ROW(66), KST_ROW(67), KST_ROW(68), KST_ROW(69),
#undef KST_ROW
};
}

namespace kst::ldir {

int edit_value(const io_item_rec &item, fmt_isb &rq, char *dest) {
    return for__format_value(&item, &rq, dest);
}

int32_t ensure_one_leading_blank_before_data(char *text, int32_t length) {
    int32_t b = 0;
    while (b < length && text[b] == ' ') ++b;
    if (b == length || b == 1) return length;
    if (b >= 2) {
        std::memmove(text + 1, text + b, static_cast<size_t>(length - b));
        std::memset(text + length - b + 1, ' ', static_cast<size_t>(b - 1));
        return length - b + 1;
    }
    const bool no_blank = std::memchr(text, ' ', static_cast<size_t>(length)) == nullptr;
    std::memmove(text + 1, text, static_cast<size_t>(length));
    text[0] = ' ';
    return no_blank ? length + 1 : length;
}

}  // namespace kst::ldir
