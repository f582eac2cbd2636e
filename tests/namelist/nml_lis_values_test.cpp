// The values of a namelist READ read as the list-directed READ of the same
// text reads them: repeat counts, null values, delimited strings, complex
// and logical constants, numbers and the separators between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "for_items.h"
#include "kestrin.h"
#include "support/items.h"
#include "support/namelist.h"
#include "support/stmt.h"

namespace {

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::NmlGroup;
using kst::test::StmtBlock;

// Three elements make 12 bytes for INT4 and 18 for CHARACTER. Many texts hold fewer values than
// that, so the reads also have to stop at the slash.
constexpr int kElems = 3;
constexpr int64_t kCharLen = 6;

struct Case {
    uint8_t type;
    const char *text;   // the values, as they stand after "v=" and in the list
    int64_t recl = 0;   // records of recl characters, '|' between them (0: one record)
    bool standard_only = false;   // f77 rules take undelimited strings in namelist input only
};

// The records of text after `head` and before " /", each of recl characters.
std::string records(const std::string &head, const Case &c) {
    // With one record, the text 7 becomes " &g v=7 /" for the namelist and "7 /" for the list.
    if (c.recl == 0) return head + c.text + " /";
    std::string out = head;
    // The head gets a record of its own. " &g v=" has exactly six characters, so a recl below 6
    // would cut it.
    out.resize(size_t(c.recl), ' ');
    std::string t = c.text;
    // The slash goes into a last record of its own, so it does not use up room in the records of
    // the case.
    t += "| /";
    size_t from = 0;
    // The second half of the condition lets the piece after the last bar through. "1     |2" with
    // recl 6 gives four records: the head, 1, 2 and the slash, 24 characters in all.
    for (size_t bar; (bar = t.find('|', from)) != std::string::npos || from <= t.size(); from = bar + 1) {
        std::string r = t.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        // Short pieces are padded and long ones cut: "'a'''  " has seven characters and loses one
        // blank.
        r.resize(size_t(c.recl), ' ');
        out += r;
        // Without this break, from would become npos + 1, which wraps to 0, and the loop would
        // start over.
        if (bar == std::string::npos) break;
    }
    return out;
}

// Any type not listed is sized as CHARACTER, so a case with a new type needs its size added here.
int64_t elem_size(uint8_t type) {
    switch (type) {
    case IO_TYPE_INT4: case IO_TYPE_LOGICAL4: case IO_TYPE_REAL4: return 4;
    case IO_TYPE_REAL8: case IO_TYPE_COMPLEX8: return 8;
    case IO_TYPE_COMPLEX16: return 16;
    default: return kCharLen;
    }
}

struct Outcome {
    bool ok;
    std::vector<unsigned char> bytes;
};

Outcome read_nml(const Case &c, uint64_t ctl) {
    const int64_t n = elem_size(c.type);
    // The fill shows which elements a read left alone, as null values do. read_lis has to use the
    // same byte, or untouched elements would compare as different.
    std::vector<unsigned char> v(size_t(n * kElems), 0x5A);
    // The group mark stands in column 2, as f77 rules want it.
    std::string var = records(" &g v=", c);
    // Without a recl the whole text is one record; otherwise its length is a multiple of recl, so
    // the division for the record count is exact.
    const int64_t recl = c.recl ? c.recl : int64_t(var.size());
    NmlGroup g;
    g.internal_file(var.data(), recl, int64_t(var.size()) / recl).name("g");
    // The character length is passed for CHARACTER only; the other types get 0.
    g.array("v", c.type, v.data(), {kElems}, c.type == IO_TYPE_CHARACTER ? kCharLen : 0);
    StmtBlock blk;
    const int rc = for_read_int_nml(blk, ctl, g.desc(), g.args());
    return {rc == 0, v};
}

Outcome read_lis(const Case &c, uint64_t ctl) {
    const int64_t n = elem_size(c.type);
    std::vector<unsigned char> v(size_t(n * kElems), 0x5A);
    std::string var = records("", c);
    // With an empty head, records still puts a blank record in front. It is removed so that the
    // list starts at the first value, as the namelist values do after their head.
    if (c.recl) var.erase(0, size_t(c.recl));
    ItemStream s;
    // The first item is the internal file itself: an array of recl-character elements when there
    // are several records, else one string. The variable to read comes second.
    if (c.recl) s.contig_elem(IO_TYPE_CHARACTER, int64_t(var.size()), var.data(), c.recl);
    else s.chars(var.data(), int64_t(var.size()));
    if (c.type == IO_TYPE_CHARACTER) s.contig_elem(c.type, n * kElems, v.data(), kCharLen);
    else s.contig(c.type, n * kElems, v.data());
    s.end();
    StmtBlock blk;
    const int rc = for_read_int_lis(blk, ctl, s.desc(), s.args());
    // The bytes are returned even after an error; the caller looks at them only if both reads
    // succeeded.
    return {rc == 0, v};
}

// Not here, as the two differ on purpose: a count of 0 (one value in
// namelist input), "(1 2)" (a complex value to list-directed input), a
// doubled delimiter split by a record end (an error under standard rules,
// one delimiter under f77 rules).
const Case kCases[] = {
    {IO_TYPE_INT4, "7"},
    {IO_TYPE_INT4, "-12, +3"},
    {IO_TYPE_INT4, "2*5"},
    {IO_TYPE_INT4, "3*"},
    {IO_TYPE_INT4, "1,,3"},
    {IO_TYPE_INT4, ",2"},
    {IO_TYPE_INT4, "2*5 9"},
    {IO_TYPE_INT4, "1.5"},
    {IO_TYPE_INT4, "2147483648"},
    {IO_TYPE_INT4, "4294967296*1"},
    {IO_TYPE_INT4, "-2*5"},
    {IO_TYPE_INT4, "2**5"},
    {IO_TYPE_INT4, "T"},
    {IO_TYPE_INT4, "1)"},
    {IO_TYPE_INT4, "1e"},
    {IO_TYPE_REAL8, "2.5d2 1e-3 .5"},
    {IO_TYPE_REAL8, "1.5q0"},
    {IO_TYPE_REAL8, "inf -nan"},
    {IO_TYPE_REAL8, "0x1.8p1"},
    {IO_TYPE_REAL8, "1.5e+"},
    {IO_TYPE_REAL8, "(1.0, 2.0)"},
    {IO_TYPE_REAL8, "2*1.25"},
    {IO_TYPE_REAL8, "2.0*3"},
    {IO_TYPE_LOGICAL4, "T .false. .t"},
    {IO_TYPE_LOGICAL4, "true f"},
    {IO_TYPE_LOGICAL4, "2*.T."},
    {IO_TYPE_LOGICAL4, "T) F"},
    {IO_TYPE_LOGICAL4, "1"},
    {IO_TYPE_LOGICAL4, "x"},
    {IO_TYPE_COMPLEX16, "(1.5, -2)"},
    {IO_TYPE_COMPLEX16, "( 1 , 2 ) (3,4)"},
    {IO_TYPE_COMPLEX16, "2*(1,2)"},
    {IO_TYPE_COMPLEX16, "(1,2"},
    {IO_TYPE_COMPLEX16, "(1,,2)"},
    {IO_TYPE_COMPLEX16, "(1*2,3)"},
    {IO_TYPE_COMPLEX16, "3"},
    {IO_TYPE_CHARACTER, "'ab' \"cd\""},
    {IO_TYPE_CHARACTER, "'it''s'"},
    {IO_TYPE_CHARACTER, "'abcdefgh'"},
    {IO_TYPE_CHARACTER, "2*'x'"},
    {IO_TYPE_CHARACTER, "'a' , , 'c'"},
    {IO_TYPE_CHARACTER, "''"},
    {IO_TYPE_CHARACTER, "'a''"},
    {IO_TYPE_LOGICAL4, ".TRUE.abc .f,t"},
    {IO_TYPE_LOGICAL4, "2* F"},
    {IO_TYPE_LOGICAL4, "."},
    {IO_TYPE_LOGICAL4, ".x"},
    {IO_TYPE_CHARACTER, "abc", 0, true},
    {IO_TYPE_CHARACTER, "ab/c", 0, true},
    {IO_TYPE_CHARACTER, "'abc'x", 0, true},
    {IO_TYPE_CHARACTER, "3*"},
    {IO_TYPE_CHARACTER, "2*ab c", 0, true},
    {IO_TYPE_CHARACTER, "1", 0, true},
    {IO_TYPE_REAL8, "+"},
    {IO_TYPE_REAL8, "-"},
    {IO_TYPE_REAL8, "."},
    {IO_TYPE_REAL8, "e5"},
    {IO_TYPE_REAL8, "1.e5 1.5E 2"},
    {IO_TYPE_REAL8, ".e1"},
    {IO_TYPE_REAL8, "1.5d+400 -1e-400"},
    {IO_TYPE_REAL8, "2*,3"},
    {IO_TYPE_REAL8, "1,"},
    {IO_TYPE_REAL8, "T"},
    {IO_TYPE_REAL8, "'1'"},
    {IO_TYPE_REAL8, "1.5x"},
    {IO_TYPE_REAL8, "1+5"},
    {IO_TYPE_REAL8, "infinity nan(0x1) +inf"},
    {IO_TYPE_INT4, "+"},
    {IO_TYPE_INT4, "1 ,, 2"},
    {IO_TYPE_INT4, "007 -0"},
    {IO_TYPE_INT4, "1e2"},
    {IO_TYPE_INT4, "2*,"},
    {IO_TYPE_INT4, "'5'"},
    {IO_TYPE_COMPLEX16, "( 1,2)"},
    {IO_TYPE_COMPLEX16, "(1 ,2)"},
    {IO_TYPE_COMPLEX16, "(1, 2 )"},
    {IO_TYPE_COMPLEX16, "(1,2)x"},
    {IO_TYPE_COMPLEX16, "(inf,nan)"},
    {IO_TYPE_COMPLEX16, "(1.5)"},
    {IO_TYPE_COMPLEX16, "T"},
    {IO_TYPE_COMPLEX8, "(1e40,1)"},
    {IO_TYPE_REAL4, "1e40 (2,3)"},
    {IO_TYPE_CHARACTER, "'abcde|fgh'", 6},
    {IO_TYPE_COMPLEX16, "(1,   |2)", 6},
    {IO_TYPE_COMPLEX16, "(     |1,2)", 6},
    {IO_TYPE_COMPLEX16, "(1    |,2)", 6},
    {IO_TYPE_INT4, "1     |2", 6},
    {IO_TYPE_INT4, "2*    |5", 6},
    {IO_TYPE_INT4, "1,    |,2", 6},
    {IO_TYPE_LOGICAL4, "t     |.f.", 6},
    {IO_TYPE_LOGICAL4, "1*t 2*f"},
    {IO_TYPE_LOGICAL4, "t\t.f.,T"},
    {IO_TYPE_LOGICAL4, ".t.   |2*f", 6},
    {IO_TYPE_CHARACTER, "2*'a''b'"},
    {IO_TYPE_CHARACTER, "'a\tb' 'c'"},
    {IO_TYPE_CHARACTER, "'a'''  |'b'", 6},
    {IO_TYPE_INT4, "2147483648*1"},
};

// Each entry of kCases becomes a test of its own, so one failing text does not hide the rest.
class NmlLisValues : public ::testing::TestWithParam<Case> {};

TEST_P(NmlLisValues, ReadAsListDirected) {
    const Case &c = GetParam();
    // Each text is read under standard rules and under f77 rules. Both control words have
    // iostat(), and the helpers take success from the returned code.
    for (const uint64_t ctl : {CtlWord().standard().iostat(), CtlWord().iostat()}) {
        if (c.standard_only && ctl == CtlWord().iostat()) continue;
        const Outcome n = read_nml(c, ctl);
        const Outcome l = read_lis(c, ctl);
        // The test does not say which texts are valid, only that both reads accept or both refuse.
        // For a text such as 1e, two errors count as agreement.
        EXPECT_EQ(n.ok, l.ok) << "type " << int(c.type) << " text [" << c.text << "] ctl " << ctl;
        // After an error the variables may be partly set, so the bytes are compared only when both
        // reads worked.
        if (n.ok && l.ok) {
            EXPECT_EQ(n.bytes, l.bytes) << "type " << int(c.type) << " text [" << c.text << "]";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NmlLisValues, ::testing::ValuesIn(kCases));

}  // namespace
