// Explicit-width output editing compared field by field with what gfortran
// writes for the same format and value (tests/fixtures/fmt_write, made by
// tools/gen_fmt_write.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "for_io.h"
#include "for_items.h"
#include "kestrin.h"
#include "support/items.h"
#include "support/stmt.h"

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::StmtBlock;

namespace {

struct Case {
    std::string kind, value, format, field;
    int line;
};

// A table line reads: kind, value, format, then the field between bars. A file that can't be
// opened gives an empty list, which the test's size check catches.
std::vector<Case> load() {
    std::ifstream in(KESTRIN_SOURCE_DIR "/tests/fixtures/fmt_write/gfortran_fmt_write.txt");
    std::vector<Case> cases;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        Case c;
        ss >> c.kind >> c.value;
        // The two tokens and one separator after each are skipped. For "I4 000000000000002A (I5) |
        // 42|" f0 is 2 + 16 + 2 = 20 and the first bar is at 25, so the format has 25 - 1 - 20 = 4
        // characters.
        const size_t f0 = c.kind.size() + c.value.size() + 2;
        const size_t a = line.find('|', f0), b = line.rfind('|');
        // The last test keeps the length a - 1 - f0 from wrapping below zero.
        if (a == std::string::npos || b == a || a < f0 + 1) continue;
        c.format = line.substr(f0, a - 1 - f0);
        c.field = line.substr(a + 1, b - a - 1);
        c.line = n;
        cases.push_back(c);
    }
    return cases;
}

// Returns the edited field without trailing blanks, so the table's fields must have none. Status
// 63 is let through because the asterisks it leaves are themselves compared; other failures are
// added to the text.
std::string run(const Case &c) {
    char buf[400];
    std::memset(buf, '?', sizeof buf);
    ItemStream s;
    s.chars(buf, sizeof buf);
    // Numeric kinds give their bits as 16 hex digits. Any other length parses "0" instead, so that
    // stoull does not throw on character text.
    const uint64_t bits = std::stoull(c.value.size() == 16 ? c.value : "0", nullptr, 16);
    // The casts keep the low bytes, so FFFFFFFFFFFFFFFE becomes -2 in each integer size.
    if (c.kind == "I1") s.value(IO_TYPE_INT1, static_cast<int8_t>(bits));
    else if (c.kind == "I2") s.value(IO_TYPE_INT2, static_cast<int16_t>(bits));
    else if (c.kind == "I4") s.value(IO_TYPE_INT4, static_cast<int32_t>(bits));
    else if (c.kind == "I8") s.value(IO_TYPE_INT8, static_cast<int64_t>(bits));
    else if (c.kind == "L4") s.value(IO_TYPE_LOGICAL4, static_cast<int32_t>(bits));
    else if (c.kind == "R4") {
        const uint32_t b32 = static_cast<uint32_t>(bits);
        float f;
        // The bits are copied, since a cast would convert the integer to the nearest float.
        std::memcpy(&f, &b32, 4);
        s.value(IO_TYPE_REAL4, f);
    } else if (c.kind == "R8") {
        double d;
        std::memcpy(&d, &bits, 8);
        s.value(IO_TYPE_REAL8, d);
    } else {
        s.chars(c.value.data(), static_cast<int64_t>(c.value.size()));
    }
    s.end();
    StmtBlock blk;
    struct { int64_t len; const char *text; } f{static_cast<int64_t>(c.format.size()), c.format.c_str()};
    // Twice: the first statement of a format text compiles it, the second
    // takes it from the thread's cache and may edit by the shorter way.
    std::string first;
    for (int pass = 0; pass < 2; ++pass) {
        // Refilled on each pass, so output left from the first can't stand in for the second's.
        std::memset(buf, '?', sizeof buf);
        const int rc = for_write_int_fmt(blk, CtlWord().fmt_text().err(), s.desc(), s.args(), &f);
        std::string t(buf, sizeof buf);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        if (rc != 0 && rc != 63) t += " [status " + std::to_string(rc) + "]";
        if (pass == 0) first = t;
        else if (t != first) return "first |" + first + "| then |" + t + "|";
    }
    return first;
}

TEST(GfortranFields, EveryCaseOfTheTable) {
    const std::vector<Case> cases = load();
    // Guards against a missing or shortened table passing with few cases or none.
    ASSERT_GT(cases.size(), 3000u);
    int failures = 0;
    for (const Case &c : cases) {
        const std::string got = run(c);
        if (got != c.field) {
            // Only the first 40 failures are printed, but all are counted for the check at the
            // end.
            if (++failures <= 40)
                ADD_FAILURE() << "line " << c.line << ": " << c.kind << " " << c.value << " " << c.format
                              << "\n  gfortran |" << c.field << "|\n  kestrin  |" << got << "|";
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
