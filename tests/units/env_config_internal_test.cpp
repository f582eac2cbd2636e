// The unit-list grammars of F_UFMTENDIAN and FOR_FMT_TERMINATOR, the
// FORT_CONVERT variables, and the default I/O sizes.  The lists are read once
// per process, so every case runs in a child of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "for_connect.h"
#include "lub.h"
#include "support/child.h"

using kst::test::ChildOptions;
using kst::test::run_in_child;

namespace {

// Feeds environment values to the settings lookups and compares the answers, mostly from tables
// whose rows pair an input with its expected outcome. A body run in a child with the row's
// environment calls the unit lookup, the foreign-bits routine, the size initialisation or the open
// routine, and leaves through _exit with a code that tells which check failed. The parent judges
// the exit status and, for the unit lists, the captured stderr as well. Unit lists keep the answer
// of their first reading, whereas FORT_CONVERT variables are looked up again for each connection,
// so one child can change them between lookups.
struct ListCase {
    const char *value;
    // {unit, expected} pairs.
    std::vector<std::pair<int, int>> expect;
    // True when the value must be rejected as a whole: the warning appears and the listed units
    // fall back to 0, the answer for a unit that has no setting.
    bool warning;
};

// Runs the lookups in a child; exit 0 when all match, else 10 + index.
void check_list(const char *var, int (*lookup)(int), const ListCase &c, const char *warning_text) {
    // Failures inside the child travel back as exit codes, because a gtest expectation failing
    // there would not be recorded in the parent's results.
    ChildOptions opts;
    opts.env[var] = std::string(c.value);
    auto r = run_in_child(
        [&] {
            // The index in the exit code points at the failing pair: status 12 means the third
            // pair of the row was wrong on the first pass, 52 the same pair on the second. The two
            // groups stay apart as long as a row has at most 40 pairs.
            for (size_t i = 0; i < c.expect.size(); ++i)
                if (lookup(c.expect[i].first) != c.expect[i].second) _exit(10 + static_cast<int>(i));
            // A second lookup does not read the variable again.
            setenv(var, "big", 1);
            // With "little" the first pass gives -1 for unit 7. Had the second pass picked up
            // "big" it would give 1, and the child would exit with 50.
            for (size_t i = 0; i < c.expect.size(); ++i)
                if (lookup(c.expect[i].first) != c.expect[i].second) _exit(50 + static_cast<int>(i));
        },
        opts);
    // A child ended by a signal has no meaningful exit status, so normal termination is checked
    // first.
    EXPECT_TRUE(r.exited) << c.value;
    EXPECT_EQ(r.exit_status, 0) << var << "=" << c.value;
    const bool warned = r.err.find(warning_text) != std::string::npos;
    EXPECT_EQ(warned, c.warning) << var << "=" << c.value << " stderr: " << r.err;
    if (c.warning) {
        // The first and the last occurrence coincide only when the text appears once, so the
        // repeated lookups must not repeat the warning.
        EXPECT_EQ(r.err.find(warning_text), r.err.rfind(warning_text)) << "warned once";
    }
}

// n single-unit ranges 1..n (short enough to stay under the 260-character limit).
std::string ranges(int n) {
    // The list starts with a default of little for all units, which makes a rejected list visible:
    // unit 0 is -1 when the list is accepted and 0 when it is ignored. For n = 3 the result is
    // "little;big:1,2,3".
    std::string s = "little;big:";
    for (int i = 1; i <= n; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
    return s;
}

TEST(EnvConfig, EndianUnitLists) {
    // These two sit on either side of the limit on the number of ranges. They are 193 and 196
    // characters long, so the length limit plays no part: 64 ranges are accepted, and with 65 the
    // whole list is dropped, its little default included.
    const std::string sixty_four = ranges(64), sixty_five = ranges(65);
    // Four characters of prefix and 257 digits make 261, one over the length limit. Such a value
    // is dropped without a warning, unlike a syntax error.
    const std::string too_long = "big:" + std::string(257, '1');
    // The lookup answers 1 for big, -1 for little and 0 for no setting. A list without a keyword
    // means big for the units it names and leaves the others alone: "10-12" gives 1 for 10 and 12
    // but 0 for 9 and 13. Keywords must be lower case, blanks are refused, a range may not run
    // downwards although "10-10" is valid, and an error anywhere discards the entire value, as
    // "big:10," shows for unit 10.
    const ListCase cases[] = {
        {"", {{1, 0}}, false},
        {"big", {{1, 1}, {-5, 1}, {99, 1}}, false},
        {"little", {{7, -1}}, false},
        {"little;big:10,20-29", {{10, 1}, {20, 1}, {29, 1}, {30, -1}, {11, -1}, {0, -1}}, false},
        {"10-12", {{9, 0}, {10, 1}, {12, 1}, {13, 0}}, false},
        {"little:3", {{3, -1}, {4, 0}}, false},
        {"big;5", {{5, 1}, {6, 1}}, false},
        {"big;big:5", {{5, 1}, {6, 1}}, false},
        {"10-10", {{10, 1}, {11, 0}}, false},
        {sixty_four.c_str(), {{1, 1}, {64, 1}, {65, -1}, {0, -1}}, false},
        {too_long.c_str(), {{1, 0}}, false},  // over 260 characters: unset
        {"BIG", {{1, 0}}, true},
        {"big;", {{1, 0}}, true},
        {"big:10,", {{10, 0}}, true},
        {"big:10-", {{10, 0}}, true},
        {"20-10", {{15, 0}}, true},
        {"big; 10", {{10, 0}}, true},
        {"big;little", {{10, 0}}, true},
        {"huge:10", {{10, 0}}, true},
        {"99999999999", {{1, 0}}, true},
        {sixty_five.c_str(), {{0, 0}}, true},
    };
    for (const ListCase &c : cases)
        check_list("F_UFMTENDIAN", CheckEndian, c, "F_UFMTENDIAN environment variable was ignored:erroneous syntax");
}

TEST(EnvConfig, TerminatorUnitLists) {
    // Here the keywords must be upper case, and units listed without one get CR, as "7-9" does for
    // unit 8. A leading keyword is the default for units that no later part names: in
    // "CRLF;LF:1,3" unit 3 gets LF while unit 2 keeps CRLF.
    const ListCase cases[] = {
        {"CRLF", {{1, LUB_RECTYPE_STREAM_CRLF}, {50, LUB_RECTYPE_STREAM_CRLF}}, false},
        {"LF;CR:7", {{7, LUB_RECTYPE_STREAM_CR}, {8, LUB_RECTYPE_STREAM_LF}}, false},
        {"7-9", {{8, LUB_RECTYPE_STREAM_CR}, {10, 0}}, false},
        {"CRLF;LF:1,3", {{3, LUB_RECTYPE_STREAM_LF}, {2, LUB_RECTYPE_STREAM_CRLF}}, false},
        {"crlf", {{1, 0}}, true},
        {"LF;", {{1, 0}}, true},
    };
    for (const ListCase &c : cases)
        check_list("FOR_FMT_TERMINATOR", CheckStreamRecortType, c, "FOR_FMT_TERMINATOR environment variable was ignored");
}

// ---- conversion settings of a unit ----

struct ConvertCase {
    const char *what;
    std::vector<std::pair<std::string, std::string>> env;
    const char *file;
    int64_t convert;  // CONVERT= code
    // Return value of for__set_foreign_bits: 0 on success, 46 for a conversion name it does not
    // know.
    int result;
    // The two flags are independent: IBM, CRAY and big endian data need both, while VAXD and FGX
    // are foreign without a byte swap.
    bool nonnative, swap;
    // Expected lub_b_convert. It stays 0 when only the byte order differs, as for big endian, and
    // holds a LUB_CONVERT_ code for the other foreign formats.
    int column;
};

TEST(EnvConfig, ConversionSettings) {
    // The rows fix the precedence. F_UFMTENDIAN overrides the CONVERT= code, and the variable for
    // the unit number overrides both: with "little" and FORT_CONVERT12=IBM the unit ends up as
    // IBM. The extension is whatever follows the dot, even inside a directory name, so
    // "run.v1/out" looks for v1. The two rows with result 46 also expect the nonnative flag to be
    // set, so a caller has to look at the result before the flags.
    const ConvertCase cases[] = {
        {"OPEN's CONVERT", {}, "x/y.bin", FOR_CONVERT_BIG_ENDIAN, 0, true, true, 0},
        {"F_UFMTENDIAN wins over CONVERT=", {{"F_UFMTENDIAN", "little"}}, "y.bin", FOR_CONVERT_BIG_ENDIAN, 0, false, false, 0},
        {"unit variable wins last", {{"F_UFMTENDIAN", "little"}, {"FORT_CONVERT12", "IBM"}}, "y.bin", FOR_CONVERT_BIG_ENDIAN, 0, true, true, LUB_CONVERT_IBM},
        {"extension, any case", {{"FORT_CONVERT.dat", "big_endian"}}, "x/y.dat", 0, 0, true, true, 0},
        {"extension with underscore", {{"FORT_CONVERT_dat", "vaxd"}}, "y.dat", 0, 0, true, false, LUB_CONVERT_VAXD},
        {"dot form first", {{"FORT_CONVERT.dat", "cray"}, {"FORT_CONVERT_dat", "vaxd"}}, "y.dat", 0, 0, true, true, LUB_CONVERT_CRAY},
        {"extension of a directory", {{"FORT_CONVERT.v1", "fgx"}}, "run.v1/out", 0, 0, true, false, LUB_CONVERT_FGX},
        {"final dot is no extension", {{"FORT_CONVERT.", "cray"}, {"FORT_CONVERT_", "cray"}}, "out.", 0, 0, false, false, 0},
        {"value with a blank", {{"FORT_CONVERT.dat", "BIG ENDIAN"}}, "y.dat", 0, 46, true, false, 0},
        {"unknown unit value", {{"FORT_CONVERT12", "EBCDIC"}}, "y.bin", 0, 46, true, false, 0},
        {"native", {{"FORT_CONVERT12", "native"}}, "y.bin", FOR_CONVERT_BIG_ENDIAN, 0, false, false, 0},
    };
    for (const ConvertCase &c : cases) {
        ChildOptions opts;
        for (const auto &[k, v] : c.env) opts.env[k] = v;
        auto r = run_in_child(
            [&] {
                lub u{};
                // The FORT_CONVERT12 rows work only because the unit is 12; the variable name is
                // built from this number.
                u.lub_q_unit = 12;
                std::string name = c.file;
                // The block holds a bare pointer and a separate length, so the string must stay
                // alive until for__set_foreign_bits has returned.
                u.lub_a_filename = name.data();
                u.lub_w_filename_len = static_cast<int16_t>(name.size());
                open_arg_block a{};
                a.convert = c.convert;
                if (for__set_foreign_bits(&u, &a) != c.result) _exit(2);
                // The flag tests are turned into bool before comparing, since a masked bit need
                // not have the value 1.
                if (((u.lub_b_flags_convert & LUB_CVT_NONNATIVE) != 0) != c.nonnative) _exit(3);
                if (((u.lub_b_flags_convert & LUB_CVT_BYTESWAP) != 0) != c.swap) _exit(4);
                if (u.lub_b_convert != c.column) _exit(5);
            },
            opts);
        EXPECT_TRUE(r.exited && r.exit_status == 0) << c.what << ": " << r.exit_status;
    }
}

// A FORT_CONVERT variable set while the program runs counts from the next
// connection on, also after connections that found none.
TEST(EnvConfig, ConversionVariableSetLaterIsHeard) {
    auto r = run_in_child([] {
        // Each call starts from a zeroed block, so its answer can come only from the environment
        // at that moment and not from an earlier connection.
        auto column = [] {
            lub u{};
            u.lub_q_unit = 12;
            std::string name = "y.dat";
            u.lub_a_filename = name.data();
            u.lub_w_filename_len = static_cast<int16_t>(name.size());
            open_arg_block a{};
            if (for__set_foreign_bits(&u, &a) != 0) _exit(2);
            return static_cast<int>(u.lub_b_convert);
        };
        // The child may inherit these variables from the shell that runs the tests; removing them
        // gives the first lookup a known start.
        unsetenv("FORT_CONVERT12");
        unsetenv("FORT_CONVERT.dat");
        if (column() != 0) _exit(3);
        setenv("FORT_CONVERT12", "IBM", 1);
        if (column() != LUB_CONVERT_IBM) _exit(4);
        // With the unit variable gone, the next answer can only come from the extension variable.
        unsetenv("FORT_CONVERT12");
        setenv("FORT_CONVERT.dat", "fgx", 1);
        if (column() != LUB_CONVERT_FGX) _exit(5);
        unsetenv("FORT_CONVERT.dat");
        // A value found earlier must not linger either: once both variables are removed the column
        // returns to 0.
        if (column() != 0) _exit(6);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status;
}

TEST(EnvConfig, TerminatorOptionSetsRecordTypeAndCarriage) {
    ChildOptions opts;
    opts.env["FOR_FMT_TERMINATOR"] = "LF;CR:7";
    auto r = run_in_child(
        [] {
            lub u{};
            u.lub_q_unit = 7;
            // LF is also the list's default, so the block changes only if the entry for unit 7 is
            // found. Carriage control starts as LIST for the same reason: the option must switch
            // it to NONE along with the record type.
            u.lub_b_rectype = LUB_RECTYPE_STREAM_LF;
            u.lub_b_carriage = LUB_CC_LIST;
            if (for__set_terminator_option(&u) != 0) _exit(2);
            if (u.lub_b_rectype != LUB_RECTYPE_STREAM_CR || u.lub_b_carriage != LUB_CC_NONE) _exit(3);
        },
        opts);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status;
}

// ---- default I/O sizes ----

TEST(DefaultSizes, ValuesFromTheEnvironment) {
    struct Case {
        const char *var;
        // No value means the variable is absent from the child's environment, which is a different
        // case from a value that cannot be used.
        std::optional<std::string> value;
        // The stored result, where -1 stands for an unset variable and -2 for an erroneous one.
        // Block sizes are rounded up to a multiple of 512, so 1000 becomes 1024 and 512 stays. The
        // largest accepted block size is 2147467264, one more yields -2, and the buffer count ends
        // at 127. Record lengths are not rounded: 400 stays 400.
        int32_t expect;
    } cases[] = {
        {"FORT_BLOCKSIZE", std::string("1000"), 1024},
        {"FORT_BLOCKSIZE", std::string("512"), 512},
        {"FORT_BLOCKSIZE", std::string("0"), 0},
        {"FORT_BLOCKSIZE", std::string("2147467264"), 2147467264},
        {"FORT_BLOCKSIZE", std::string("2147467265"), -2},
        {"FORT_BLOCKSIZE", std::string("-1"), -2},
        {"FORT_BLOCKSIZE", std::nullopt, -1},
        {"FORT_BUFFERCOUNT", std::string("127"), 127},
        {"FORT_BUFFERCOUNT", std::string("128"), -2},
        {"FORT_BUFFERCOUNT", std::string("  5"), 5},
        {"FORT_FMT_RECL", std::string("abc"), -2},
        {"FORT_FMT_RECL", std::string(""), 0},
        {"FORT_FMT_RECL", std::string("99999999999"), -2},
        {"FORT_UFMT_RECL", std::string("400"), 400},
        {"FORT_UFMT_RECL", std::string(300, '1'), -2},
    };
    for (const auto &c : cases) {
        ChildOptions opts;
        // All four are cleared before the row's own variable is set, so a setting inherited from
        // the shell cannot disturb the result. The order matters, since clearing afterwards would
        // wipe the value under test.
        for (const char *v : {"FORT_BLOCKSIZE", "FORT_BUFFERCOUNT", "FORT_FMT_RECL", "FORT_UFMT_RECL"})
            opts.env[v] = std::nullopt;
        opts.env[c.var] = c.value;
        const std::string var = c.var;
        const int32_t expect = c.expect;
        auto r = run_in_child(
            [var, expect] {
                for__default_io_sizes_env_init();
                // Maps the variable to the global that receives it. The last branch takes any
                // other name, so a new variable in the table needs a branch of its own.
                const int32_t *slot = var == "FORT_BLOCKSIZE"     ? &for__l_blocksize
                                      : var == "FORT_BUFFERCOUNT" ? &for__l_buffercount
                                      : var == "FORT_FMT_RECL"    ? &for__l_fmtrecl
                                                                  : &for__l_ufmtrecl;
                if (*slot != expect) _exit(2);
                // Read once: a second call after a change keeps the values.
                setenv(var.c_str(), "4096", 1);
                for__default_io_sizes_env_init();
                if (*slot != expect && !(for__l_blocksize == 0 && for__l_buffercount == 0 &&
                                         for__l_fmtrecl == 0 && for__l_ufmtrecl == 0))
                    _exit(3);
            },
            opts);
        EXPECT_TRUE(r.exited && r.exit_status == 0) << c.var << "=" << c.value.value_or("(unset)") << ": "
                                                    << r.exit_status;
    }
}

TEST(DefaultSizes, ErroneousValuesAreReportedByTheConnectionThatNeedsThem) {
    struct Case {
        const char *var;
        const char *value;
        // A bad record length matters only to the form that uses it: FORT_UFMT_RECL=abc gives 100
        // for an unformatted connection and 0 for a formatted one. Bad block sizes and buffer
        // counts are reported for a formatted connection too.
        int64_t form;
        int expect;
    } cases[] = {
        {"FORT_FMT_RECL", "abc", FOR_FORM_FORMATTED, 99},
        {"FORT_UFMT_RECL", "abc", FOR_FORM_UNFORMATTED, 100},
        {"FORT_UFMT_RECL", "abc", FOR_FORM_FORMATTED, 0},
        {"FORT_BLOCKSIZE", "-1", FOR_FORM_FORMATTED, 106},
        {"FORT_BUFFERCOUNT", "x", FOR_FORM_FORMATTED, 107},
        {"FORT_FMT_RECL", "200", FOR_FORM_FORMATTED, 0},
    };
    for (const auto &c : cases) {
        ChildOptions opts;
        opts.env[c.var] = std::string(c.value);
        const int64_t form = c.form;
        const int expect = c.expect;
        const bool recl200 = std::strcmp(c.value, "200") == 0;
        auto r = run_in_child(
            [form, expect, recl200] {
                // Must come before the open, which relies on the values stored here. The call
                // itself reports nothing; the error surfaces as the result of for__open_proc.
                for__default_io_sizes_env_init();
                char dir[] = "/tmp/kestrin-sizes-XXXXXX";
                if (!mkdtemp(dir)) _exit(9);
                std::string name = std::string(dir) + "/f";
                open_arg_block a{};
                a.file = name.c_str();
                a.file_len = static_cast<int64_t>(name.size());
                a.form = form;
                lub u{};
                u.lub_q_unit = 10;
                const int rc = static_cast<int>(for__open_proc(&a, &u));
                // The file and directory are removed before the result is checked, so a failing
                // row leaves nothing behind. When the open was refused there may be no file, and
                // the result of unlink is ignored.
                unlink(name.c_str());
                rmdir(dir);
                if (rc != expect) _exit(2);
                // A default from the environment counts as a given RECL.
                if (recl200 && (u.lub_q_recl_spec != 200 || u.lub_q_recl != 201)) _exit(3);
            },
            opts);
        EXPECT_TRUE(r.exited && r.exit_status == 0) << c.var << "=" << c.value << ": " << r.exit_status;
    }
}

}  // namespace

namespace {

// The settings as a connection applies them.
TEST(EnvConfig, AppliedByTheConnection) {
    ChildOptions opts;
    opts.env["FOR_FMT_TERMINATOR"] = "CRLF";
    opts.env["F_UFMTENDIAN"] = "little;big:10";
    auto r = run_in_child(
        [] {
            char dir[] = "/tmp/kestrin-cfg-XXXXXX";
            if (!mkdtemp(dir)) _exit(9);
            const std::string base = dir;
            // Unit and record type both go into the file name, so each of the connections below
            // gets a file of its own.
            auto connect = [&](int unit, int64_t form, int64_t recordtype, lub *u) {
                const std::string name = base + "/u" + std::to_string(unit) + "_" + std::to_string(recordtype);
                open_arg_block a{};
                a.file = name.c_str();
                a.file_len = static_cast<int64_t>(name.size());
                a.form = form;
                a.recordtype = recordtype;
                u->lub_q_unit = unit;
                return static_cast<int>(for__open_proc(&a, u));
            };
            lub f{}, kept{}, big{}, little{};
            if (connect(20, FOR_FORM_FORMATTED, 0, &f) != 0) _exit(2);
            // No RECORDTYPE was given, so the CRLF from the environment applies, and carriage
            // control becomes NONE with it.
            if (f.lub_b_rectype != LUB_RECTYPE_STREAM_CRLF || f.lub_b_carriage != LUB_CC_NONE) _exit(3);
            // An explicit RECORDTYPE takes precedence: the variable covers all units, yet unit 21
            // stays STREAM_LF.
            if (connect(21, FOR_FORM_FORMATTED, FOR_RECORDTYPE_STREAM_LF, &kept) != 0) _exit(4);
            if (kept.lub_b_rectype != LUB_RECTYPE_STREAM_LF) _exit(5);
            // Unit 10 is the one named as big, so both flags must be set; unit 11 falls under the
            // little default and must have neither.
            if (connect(10, FOR_FORM_UNFORMATTED, 0, &big) != 0) _exit(6);
            if (!(big.lub_b_flags_convert & LUB_CVT_NONNATIVE) || !(big.lub_b_flags_convert & LUB_CVT_BYTESWAP)) _exit(7);
            if (connect(11, FOR_FORM_UNFORMATTED, 0, &little) != 0) _exit(8);
            if (little.lub_b_flags_convert & (LUB_CVT_NONNATIVE | LUB_CVT_BYTESWAP)) _exit(10);
            // Standard output keeps its line feeds.
            lub out{};
            out.lub_q_unit = 6;
            // The CRLF setting has no unit list and would cover unit 6 as well, but a default
            // connection does not take it over.
            if (for__open_default(&out, 1, 4, 1) != 0) _exit(11);
            if (out.lub_b_rectype != LUB_RECTYPE_STREAM_LF) _exit(12);
            if (std::system(("rm -rf " + base).c_str()) != 0) _exit(13);
        },
        opts);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
}

}  // namespace
