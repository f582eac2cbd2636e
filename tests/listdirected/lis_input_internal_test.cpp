// The list-directed input field layer on records held in memory: separators,
// null values, repeat counts, character, logical, complex and numeric values,
// and their conversion into each item type and kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "for_items.h"
#include "for_msg.h"
#include "listdirected/for_lis_input.h"

// libquadmath's formatter; its header lives in GCC's own include folder,
// which clang does not search.
extern "C" int quadmath_snprintf(char *buffer, size_t size, const char *format, ...);

namespace {

using kst::ldir::InputModes;
using kst::ldir::InternalSource;
using kst::ldir::ListReader;
using kst::ldir::RecordSource;

// External records, each copied into one reused buffer whose previous
// contents are spoilt first, as a record layer reuses its buffer.  Each
// record sits at the end of its own exact-size block so that a read past
// it is caught under AddressSanitizer.
class Records final : public RecordSource {
public:
    explicit Records(std::vector<std::string> recs) : RecordSource(&step), recs_(std::move(recs)) {}

private:
    static int step(RecordSource *self, const char **begin, const char **end) {
        return static_cast<Records *>(self)->next(begin, end);
    }
    int next(const char **begin, const char **end) {
        if (next_ == recs_.size()) return FOR_MSG_END_OF_FILE_DURING_READ;
        const std::string &r = recs_[next_++];
        if (buf_) std::memset(buf_.get(), '@', size_);
        size_ = r.size();
        buf_ = std::make_unique<char[]>(size_);
        std::memcpy(buf_.get(), r.data(), size_);
        *begin = buf_.get();
        *end = buf_.get() + size_;
        return 0;
    }

    std::vector<std::string> recs_;
    size_t next_ = 0;
    std::unique_ptr<char[]> buf_;
    size_t size_ = 0;
};

std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t b = 0;
    for (;;) {
        size_t e = text.find('\n', b);
        out.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return out;
}

// An I/O list item by a short name: i1 i2 i4 i8 u1 u4 u8 l1 l4 l8 r4 r8 r16
// c8 c16 c32, chN (CHARACTER*N).
struct ItemType {
    uint8_t type;
    int64_t size;   // bytes of storage
    int64_t len;    // CHARACTER length
};

ItemType item_type(const std::string &n) {
    if (n.rfind("ch", 0) == 0) {
        int64_t len = std::stoll(n.substr(2));
        return {IO_TYPE_CHARACTER, len, len};
    }
    static const struct { const char *n; uint8_t t; int64_t s; } k[] = {
        {"i1", IO_TYPE_INT1, 1}, {"i2", IO_TYPE_INT2, 2}, {"i4", IO_TYPE_INT4, 4}, {"i8", IO_TYPE_INT8, 8},
        {"u1", IO_TYPE_UINT1, 1}, {"u4", IO_TYPE_UINT4, 4}, {"u8", IO_TYPE_UINT8, 8},
        {"l1", IO_TYPE_LOGICAL1, 1}, {"l4", IO_TYPE_LOGICAL4, 4}, {"l8", IO_TYPE_LOGICAL8, 8},
        {"r4", IO_TYPE_REAL4, 4}, {"r8", IO_TYPE_REAL8, 8}, {"r16", IO_TYPE_REAL16, 16},
        {"c8", IO_TYPE_COMPLEX8, 8}, {"c16", IO_TYPE_COMPLEX16, 16}, {"c32", IO_TYPE_COMPLEX32, 32},
    };
    for (const auto &e : k)
        if (n == e.n) return {e.t, e.s, 0};
    ADD_FAILURE() << "unknown item " << n;
    return {IO_TYPE_INT4, 4, 0};
}

std::string render_real(const unsigned char *p, int size) {
    char b[64];
    if (size == 4) {
        float f;
        std::memcpy(&f, p, 4);
        std::snprintf(b, sizeof b, "%.9g", f);
    } else if (size == 8) {
        double d;
        std::memcpy(&d, p, 8);
        std::snprintf(b, sizeof b, "%.17g", d);
    } else {
        __float128 q;
        std::memcpy(&q, p, 16);
        quadmath_snprintf(b, sizeof b, "%.36Qg", q);
    }
    return b;
}

// One item's value as text; "-" when the item was left as it was.
std::string render(const ItemType &it, const unsigned char *p) {
    bool untouched = true;
    for (int64_t i = 0; i < it.size; ++i) untouched &= p[i] == 0xA5;
    if (untouched) return "-";
    switch (it.type) {
    case IO_TYPE_CHARACTER:
        return "'" + std::string(reinterpret_cast<const char *>(p), size_t(it.len)) + "'";
    case IO_TYPE_REAL4: case IO_TYPE_REAL8: case IO_TYPE_REAL16:
        return render_real(p, int(it.size));
    case IO_TYPE_COMPLEX8: case IO_TYPE_COMPLEX16: case IO_TYPE_COMPLEX32:
        return "(" + render_real(p, int(it.size / 2)) + "," + render_real(p + it.size / 2, int(it.size / 2)) + ")";
    default: {
        int64_t v = 0;
        bool is_unsigned = it.type == IO_TYPE_UINT1 || it.type == IO_TYPE_UINT4 || it.type == IO_TYPE_UINT8;
        if (it.size == 1) v = is_unsigned ? int64_t(p[0]) : int64_t(int8_t(p[0]));
        else if (it.size == 2) { int16_t x; std::memcpy(&x, p, 2); v = x; }
        else if (it.size == 4) {
            if (is_unsigned) { uint32_t x; std::memcpy(&x, p, 4); v = x; }
            else { int32_t x; std::memcpy(&x, p, 4); v = x; }
        } else {
            uint64_t x;
            std::memcpy(&x, p, 8);
            if (is_unsigned) return std::to_string(x);
            v = int64_t(x);
        }
        return std::to_string(v);
    }
    }
}

struct Outcome {
    std::string values;  // items in order, blank-separated, then " E<n>" on failure
    int rc = 0;
};

// Reads the items named in `list` from `recs` and renders what they hold.
Outcome read_list(RecordSource &src, const std::string &list, InputModes modes = {}) {
    std::vector<ItemType> items;
    size_t b = 0;
    while (b < list.size()) {
        size_t e = list.find(' ', b);
        if (e == std::string::npos) e = list.size();
        if (e > b) items.push_back(item_type(list.substr(b, e - b)));
        b = e + 1;
    }
    std::vector<std::vector<unsigned char>> store;
    for (const ItemType &it : items) store.emplace_back(size_t(it.size), 0xA5);
    ListReader r(src, modes);
    Outcome out;
    out.rc = r.begin();
    for (size_t i = 0; out.rc == 0 && i < items.size(); ++i)
        out.rc = r.read(items[i].type, store[i].data(), items[i].len);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out.values += ' ';
        out.values += render(items[i], store[i].data());
    }
    if (out.rc) out.values += " E" + std::to_string(out.rc);
    return out;
}

std::string read_text(const std::string &text, const std::string &list, InputModes modes = {}) {
    Records src(split(text));
    return read_list(src, list, modes).values;
}

struct Case {
    const char *input;  // records separated by '\n'
    const char *list;
    const char *want;
};

void run_cases(const std::vector<Case> &cases, InputModes modes = {}) {
    for (const Case &c : cases) EXPECT_EQ(c.want, read_text(c.input, c.list, modes)) << "input: " << c.input;
}

TEST(ListInput, SeparatorsAndNullValues) {
    run_cases({
        {"1,,3", "i4 i4 i4", "1 - 3"},
        {",5", "i4 i4", "- 5"},
        {" 1 , , 3 ", "i4 i4 i4", "1 - 3"},
        {"1 2\n3", "i4 i4 i4", "1 2 3"},
        {"1,2,\n,4", "i4 i4 i4 i4", "1 2 - 4"},
        {"1,2\n,3", "i4 i4 i4", "1 2 3"},
        {"1\t2\r\n\n\n 3", "i4 i4 i4", "1 2 3"},
        {"1 2 /", "i4 i4 i4", "1 2 -"},
        {"1/2", "i4 i4", "1 -"},
        {"/ 2", "i4", "-"},
        {",/", "i4 i4", "- -"},
        {"1 2 3 4", "i4 i4", "1 2"},  // the rest of the record is not read
        {"1", "i4 i4", "1 - E24"},
        {"", "i4", "- E24"},
    });
}

TEST(ListInput, RepeatCounts) {
    run_cases({
        {"3*7", "i4 i4 i4", "7 7 7"},
        {"3*7 8", "i4 i4 i4 i4", "7 7 7 8"},
        {"2*,5", "i4 i4 i4", "- - 5"},
        {"2* 5", "i4 i4 i4", "- - 5"},
        {"3*", "i4 i4 i4", "- - -"},
        {"12*\n4", "i4 i4 i4", "- - -"},
        {"2*\n,4", "i4 i4 i4", "- - 4"},  // the separator of the null values
        {"2*1.5", "r8 i4", "1.5 1"},     // one value, each item's own conversion
        {"2*(1.0,2.0) 3", "c8 c16 i4", "(1,2) (1,2) 3"},
        // The parts outlive the records they stood in.
        {"2*(1.5,\n\n2.5\n)", "c16 c16", "(1.5,2.5) (1.5,2.5)"},
        {"2*(\n1.25\n,\n-3\n)\n4", "r8 r8 i4", "1.25 1.25 4"},
        {"2*'ab''c'", "ch4 ch4", "'ab'c' 'ab'c'"},
        {"2*xy", "ch3 ch3", "'xy ' 'xy '"},
        {"2*T", "l4 l4", "-1 -1"},
        {"0*5", "i4", "- E59"},
        {"+2*5", "i4", "- E59"},
        {"-2*5", "i4", "- E59"},
        {"0*abc", "ch3", "- E59"},
        {"1.5*3", "i4", "- E64"},
        {"99999999999*1", "i4", "- E64"},
        {"2*3*4", "i4", "- E64"},
        {"2*/ 1", "i4 i4", "- -"},
    });
}

TEST(ListInput, CharacterValues) {
    const std::string long_value(5000, 'q');
    run_cases({
        {"'It''s'", "ch6", "'It's  '"},
        {"\"say \"\"hi\"\"\"", "ch10", "'say \"hi\"  '"},
        {"'a\"b' \"c'd\"", "ch3 ch3", "'a\"b' 'c'd'"},
        {"'abc\ndef' x", "ch8 ch1", "'abcdef  ' 'x'"},
        {"'abc'\n'def'", "ch3 ch3", "'abc' 'def'"},  // a delimiter at the record end closes
        {"'ab\n'", "ch3", "'ab '"},
        {"'abcdef'", "ch3", "'abc'"},
        {"'ab'", "ch3", "'ab '"},
        {"''", "ch2", "'  '"},
        {"abc,def", "ch3 ch3", "'abc' 'def'"},
        {"abc def/ghi", "ch3 ch3 ch3", "'abc' 'def' -"},
        {"a'b (x) 1.5 T", "ch3 ch3 ch3 ch1", "'a'b' '(x)' '1.5' 'T'"},
        {"ab\ncd", "ch4 ch4", "'ab  ' 'cd  '"},  // never continues over the record end
        {"'open", "ch4", "- E59"},
        {"7", "ch1", "'7'"},
    });
    run_cases({{"abc", "ch3", "- E59"}, {"'abc'", "ch3", "'abc'"}}, InputModes{.standard_rules = false});
    // Longer than the first buffer: the buffer grows.
    EXPECT_EQ("'" + long_value + "' 'z'", read_text("'" + long_value.substr(0, 2500) + "\n" +
                                                        long_value.substr(2500) + "' z",
                                                    "ch5000 ch1"));
}

TEST(ListInput, LogicalValues) {
    run_cases({
        {"T F t f", "l4 l4 l4 l4", "-1 0 -1 0"},
        {".TRUE. .false. .t. .F", "l4 l1 l8 l4", "-1 0 -1 0"},
        {"Tuesday,Fig", "l4 l4", "-1 0"},
        {"T/", "l4 l4", "-1 -"},
        {"T,,F", "l4 l4 l4", "-1 - 0"},
        {"1 0", "l4 l4", "1 0"},
        {"'3'", "l4", "3"},
        {"'x'", "l4", "- E59"},
        {"T", "i4", "-1"},
        {"F", "r8", "0"},
        {"T", "r8", "-1"},
        {".5", "l4", "0"},
        {".x", "l4", "- E59"},
        {"(1,2)", "l4", "- E59"},
    });
    InputModes strict{.strict_typing = true};
    run_cases({{"1", "l4", "- E64"}, {"T", "i4", "- E64"}, {"T", "r8", "- E64"}, {"T", "l4", "-1"}}, strict);
    // An internal file reports the mix-up as a syntax error.
    strict.internal = true;
    run_cases({{"1", "l4", "- E59"}, {"T", "i4", "- E59"}, {"'1'", "l4", "- E64"}}, strict);
}

TEST(ListInput, ComplexValues) {
    run_cases({
        {"(1.5, -2)", "c8", "(1.5,-2)"},
        {"(1.5,\n -2)", "c16", "(1.5,-2)"},
        {"(\n1.5\n,\n2.5\n)\n7", "c16 i4", "(1.5,2.5) 7"},
        {"(1.5 2.5)", "c8", "(1.5,2.5)"},
        {"1.5", "c8", "(1.5,0)"},
        {", 5", "c16 i4", "- 5"},
        {"(1,2),(3,4)", "c8 c8", "(1,2) (3,4)"},
        {"(2.5, 3.5) 7", "r8 i4", "2.5 7"},
        {"(2.5,\n3.5)\n7", "r4 i4", "2.5 7"},
        {"(1.5 2.5)", "r8", "- E59"},
        {"(1.5,2.5 x)", "c8", "- E59"},
        {"(1.5,2.5 x)", "r8", "- E59"},
        {"((1,2)", "c8", "- E59"},
        {")", "c8", "- E59"},
        {"(1,2", "c8", "- E24"},
        {"(1,2)", "i4", "- E59"},
        {"(1,2)", "ch5", "'(1   '"},
        {"(1,\n2*(3,4)", "c8", "- E59"},  // no repeat count inside a value
        {"(1e400,-1e-400)", "c16", "(inf,-0)"},
    });
}

TEST(ListInput, NumbersIntoEachKind) {
    run_cases({
        {"127 -128 32767 -32768", "i1 i1 i2 i2", "127 -128 32767 -32768"},
        {"128", "i1", "- E64"},
        {"-129", "i1", "- E64"},
        {"2147483647 -2147483648", "i4 i4", "2147483647 -2147483648"},
        {"2147483648", "i4", "- E64"},
        {"9223372036854775807 -9223372036854775808", "i8 i8", "9223372036854775807 -9223372036854775808"},
        {"9223372036854775808", "i8", "- E64"},
        {"99999999999999999999999", "i8", "- E64"},
        {"255 4294967295 18446744073709551615", "u1 u4 u8", "255 4294967295 18446744073709551615"},
        {"256", "u1", "- E64"},
        {"-1", "u4", "- E64"},
        {"+5 -0 007", "i4 i4 i4", "5 0 7"},
        // A real value into an INTEGER item: truncated, and range-checked.
        {"2.9 -2.9 1e3 1.5d1", "i4 i4 i4 i4", "2 -2 1000 15"},
        {"127.9 128.0", "i1 i1", "127 - E64"},
        {"1e10", "i4", "- E64"},
        {"-9.223372036854775808e18 9.3e18", "i8 i8", "-9223372036854775808 - E64"},
        {"1.8446744073709551615e19", "u8", "18446744073709551615"},
        {"nan", "i4", "- E59"},
        {"1e999", "i8", "- E64"},
        {"abc", "i4", "- E59"},
        {"12abc", "i4", "- E59"},
        {"1.2.3", "r8", "- E59"},
        {"1.5e", "r8", "- E59"},
        {"-", "r8", "- E59"},
        {"'5'", "i4", "- E64"},
        {"'5'", "r8", "- E64"},
        {"1.5)", "r8 r8", "1.5 - E59"},
        // Reals: each kind rounded from the text, not from a wider value.
        {"0.1 0.1 0.1", "r4 r8 r16", "0.100000001 0.10000000000000001 0.100000000000000000000000000000000005"},
        {"1.5+3 2.5q2 1.5D-1 .5 5.", "r8 r8 r8 r8 r8", "1500 250 0.14999999999999999 0.5 5"},
        {"Inf -Infinity NaN", "r8 r4 r8", "inf -inf -nan"},  // the default NaN
        {"0x1p3 0x1.8P1", "r8 r4", "8 3"},
        {"0x1", "r8", "- E59"},
        {"1e400 -1e-400 1e-310", "r8 r8 r8", "inf -0 9.9999999999999694e-311"},
        {"3.4028235677973366e38 3.4028236e38", "r4 r4", "3.40282347e+38 inf"},
        {"3 -7", "r4 r16", "3 -7"},
        {"1 2", "c32 i4", "(1,0) 2"},
    });
}

// The digits and exponent the scanner gathers give each value its text
// gives (strtod, strtof): D exponents, leading zeros, digits past the 19th,
// values out of range, a repeated value, both parts of a complex value.
TEST(ListInput, NumbersAreTheRoundedValueOfTheirText) {
    std::mt19937_64 g(5);
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        if (g() % 3 == 0) t += g() % 2 ? "-" : "+";
        t.append(size_t(g() % 4 == 0 ? g() % 5 : 0), '0');
        const int nd = 1 + int(g() % 24), pt = int(g() % unsigned(nd + 1));
        for (int k = 0; k < nd; ++k) t += std::string(k == pt ? "." : "") + char('0' + g() % 10);
        std::string ref = t;
        if (g() % 4) {
            const char letter = "eEdD"[g() % 4];
            const std::string x = std::to_string(int(g() % 761) - 380);
            t += letter + x;
            ref += 'e' + x;
        }
        char want[160];
        const double d = std::strtod(ref.c_str(), nullptr);
        std::snprintf(want, sizeof want, "%.17g %.17g %.9g (%.17g,%.17g)", d, d, double(std::strtof(ref.c_str(), nullptr)),
                      d, d);
        EXPECT_EQ(want, read_text("2*" + t + ", " + t + " (" + t + "," + t + ")", "r8 r8 r4 c16")) << t;
    }
}

// Exponents of every digit count, with eight or more bytes of the record
// after them and with fewer, leading zeros, and their sign forms.
TEST(ListInput, ExponentDigitsAnywhereInTheRecord) {
    run_cases({
        {"1E+005           ,2.5D-0001         ", "r8 r8", "100000 0.25"},
        {"1e0000000000000003 , 4e-1234567 , 5e0 ,", "r8 r8 r8", "1000 0 5"},
        {"3e-12345678       ,6e22", "r8 r8", "0 6e+22"},
        {"7e+1234567        ,", "r8", "inf"},
        {"8e1234", "r8", "inf"},
        {"9e01/", "r8", "90"},
        {"1e+       ", "r8", "- E59"},
        {"1e1x      ", "r8", "- E59"},
        {"2*3e-02   ", "r8 r8", "0.029999999999999999 0.029999999999999999"},
    });
}

TEST(ListInput, DecimalComma) {
    InputModes comma{.decimal_comma = true};
    run_cases({
        {"1,5;2,5", "r8 r8", "1.5 2.5"},
        {"1,5 ; ; 3", "r8 r8 r8", "1.5 - 3"},
        {"(1,5;-2,5)", "c16", "(1.5,-2.5)"},
        {"2*1,25", "r4 r4", "1.25 1.25"},
        {"a,b;c", "ch3 ch3", "'a,b' 'c  '"},
        {"1.5", "r8", "- E59"},
        {"3;4", "i4 i4", "3 4"},
    }, comma);
}

TEST(ListInput, RoundingModes) {
    // 0.1 lies between two binary32 values; the mode picks one.
    run_cases({{"0.1 -0.1", "r4 r4", "0.100000001 -0.099999994"}}, InputModes{.round = 0x1000000});  // UP
    run_cases({{"0.1 -0.1", "r4 r4", "0.099999994 -0.100000001"}}, InputModes{.round = 0x800000});   // DOWN
    run_cases({{"0.1 -0.1", "r4 r4", "0.099999994 -0.099999994"}}, InputModes{.round = 0x400000});   // ZERO
}

// The generated table: what gfortran reads from the same records
// (tools/gen_lis_read.py).  The outcome class and every item's bytes must
// agree; on an error only the class is compared.
TEST(ListInput, GfortranTable) {
    static const std::map<std::string, std::string> lists = {
        {"i4x3", "i4 i4 i4"}, {"i8x2", "i8 i8"}, {"i2i1", "i2 i1"}, {"r8x3", "r8 r8 r8"},
        {"r4x2", "r4 r4"}, {"r16", "r16"}, {"c16x2", "c16 c16"}, {"c8", "c8"},
        {"l4x3", "l4 l4 l4"}, {"ch6x2", "ch6 ch6"}, {"ch3x3", "ch3 ch3 ch3"},
        {"mix", "i4 r8 ch6 l4 c16"},
    };
    std::ifstream in(KESTRIN_SOURCE_DIR "/tests/fixtures/lis_read/gfortran_lis_read.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.rfind("case ", 0) != 0) continue;
        std::istringstream h(line.substr(5));
        std::string name, dec;
        size_t nrec = 0;
        h >> name >> dec >> nrec;
        std::vector<std::string> recs(nrec);
        for (std::string &r : recs) {
            std::getline(in, r);
            r.erase(0, 1);
        }
        std::getline(in, line);
        std::istringstream w(line.substr(5));
        std::string want_class;
        w >> want_class;
        std::vector<std::string> want;
        for (std::string v; w >> v;) want.push_back(v);

        // The same list, each item's bytes in hex.
        std::vector<ItemType> items;
        std::istringstream ls(lists.at(name));
        for (std::string n; ls >> n;) items.push_back(item_type(n));
        std::vector<std::vector<unsigned char>> store;
        for (const ItemType &it : items) store.emplace_back(size_t(it.size), 0xA5);
        Records src(recs);
        ListReader r(src, InputModes{.decimal_comma = dec == "COMMA"});
        int rc = r.begin();
        for (size_t i = 0; rc == 0 && i < items.size(); ++i) rc = r.read(items[i].type, store[i].data(), items[i].len);
        std::string got_class = rc == 0 ? "ok" : rc == FOR_MSG_END_OF_FILE_DURING_READ ? "eof" : "err";
        std::string where = "list " + name + ", records:";
        for (const std::string &rr : recs) where += " [" + rr + "]";
        ++cases;
        EXPECT_EQ(want_class, got_class) << where << " rc " << rc;
        if (want_class == "err" || got_class != want_class) continue;
        ASSERT_EQ(want.size(), items.size()) << where;
        for (size_t i = 0; i < items.size(); ++i) {
            std::string got;
            bool untouched = true;
            for (unsigned char b : store[i]) {
                char x[3];
                std::snprintf(x, sizeof x, "%02X", b);
                got += x;
                untouched &= b == 0xA5;
            }
            EXPECT_EQ(want[i], untouched ? "*" : got) << where << " item " << i + 1;
        }
    }
    EXPECT_GT(cases, 0);
}

std::string read_internal(const std::vector<std::string> &elems, const std::string &list) {
    const size_t n = elems.empty() ? 0 : elems[0].size();
    // The variable in a block of its own size: no byte after it is read.
    auto var = std::make_unique<char[]>(n * elems.size());
    for (size_t i = 0; i < elems.size(); ++i) std::memcpy(var.get() + i * n, elems[i].data(), n);
    InternalSource src(var.get(), int64_t(n * elems.size()), int64_t(n));
    return read_list(src, list, InputModes{.internal = true}).values;
}

TEST(ListInputInternal, ElementsAreRecords) {
    struct Row {
        std::vector<std::string> elems;
        const char *list;
        std::string want;
    };
    const std::vector<Row> rows = {
        {{"1 2"}, "i4 i4", "1 2"},
        {{"1  "}, "i4 i4", "1 - E24"},
        {{"1,", "2 "}, "i4 i4", "1 2"},
        {{"1,", ",2"}, "i4 i4 i4", "1 - 2"},
        {{"  'ab", "cd'  "}, "ch4", "'abcd'"},
        {{"'ab", "cd "}, "ch4", "- E59"},
        {{"1\r"}, "i4", "- E59"},          // a carriage return is data here
        {{"(1.5,", "     "}, "c8", "- E24"},
        {{"(1.5,", " 2.5)"}, "r8", "1.5"},
        // A NUL byte does not end the variable.
        {{"ab", "c ", std::string("d\0", 2)}, "ch2 ch2 ch2", "'ab' 'c ' 'd '"},
        {{"'a", std::string("\0b", 2), "' "}, "ch3", std::string("'a\0b'", 5)},
    };
    for (const Row &r : rows) EXPECT_EQ(r.want, read_internal(r.elems, r.list)) << r.elems[0];
    EXPECT_EQ("- E24", read_internal({}, "i4"));
}

TEST(ListInputInternal, ExternalCarriageReturnIsBlank) {
    EXPECT_EQ("1 2", read_text("1\r\n2\r", "i4 i4"));
}

// The field kinds the scanner reports, without conversion.
TEST(ListInput, FieldKinds) {
    using kst::ldir::Field;
    using kst::ldir::FieldKind;
    Records src(split("1 2.5 'x' T ,, 4*(1,2) abc /"));
    ListReader r(src, {});
    ASSERT_EQ(0, r.begin());
    Field f;
    int64_t rep;
    struct Want { uint8_t type; FieldKind kind; int64_t rep; const char *text; bool integer; };
    const Want w[] = {
        {IO_TYPE_INT4, FieldKind::Number, 1, "1", true},
        {IO_TYPE_REAL8, FieldKind::Number, 1, "2.5", false},
        {IO_TYPE_CHARACTER, FieldKind::String, 1, "x", false},
        {IO_TYPE_LOGICAL4, FieldKind::Logical, 1, "T", false},
        {IO_TYPE_INT4, FieldKind::Null, 1, "", false},
        {IO_TYPE_COMPLEX8, FieldKind::Complex, 4, "1", false},
        {IO_TYPE_CHARACTER, FieldKind::String, 1, "abc", false},
        {IO_TYPE_INT4, FieldKind::Slash, 1, "", false},
    };
    for (const Want &x : w) {
        ASSERT_EQ(0, r.next_field(x.type, f, rep));
        EXPECT_EQ(x.kind, f.kind);
        EXPECT_EQ(x.rep, rep);
        EXPECT_EQ(x.text, std::string(f.text ? f.text : "", size_t(f.len)));
        if (x.kind == FieldKind::Number) {
            EXPECT_EQ(x.integer, f.integer_text);
        }
    }
}

}  // namespace
