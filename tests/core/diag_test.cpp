// The diagnostic display through the exported entries, in child processes:
// texts, prefixes, exit statuses, environment switches, the user handler and
// the message catalog.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "for_core.h"
#include "lub.h"
#include "for_core.h"
#include "lub.h"
#include "support/child.h"
#include "support/tempdir.h"
#include "support/traceback.h"

using kst::test::ChildOptions;
using kst::test::ChildResult;
using kst::test::run_in_child;
using kst::test::run_program;
using kst::test::has_traceback;
using kst::test::without_traceback;

namespace {

// What a compiled main program does first.
void start() {
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
}

struct DiagCase {
    const char *name;
    void (*body)();
    const char *err;
    int status;
};

void d41() { for__issue_diagnostic(41, 0); }
void d350() { for__issue_diagnostic(350, 0); }
void d256() { for__issue_diagnostic(256, 0); }
void d408() { for__issue_diagnostic(408, 1, "stopped here"); }
void d63() { for__issue_diagnostic(63, 2, 5, "data.txt"); }
void d525() { for__issue_diagnostic(525, 0); }
void d_info() { for__issue_diagnostic(521, 0); }
void d8() { for__issue_diagnostic(8, 2, "for_x.cpp", 12); }
void d8_raw() { for__issue_diagnostic(8, 0); }
void d_high_bits() { for__issue_diagnostic(0x10000 + 41, 0); }
void emit2() { for_emit_diagnostic(2 << 26, "value %d too big", 7); }
void emit5() { for_emit_diagnostic(5 << 26, "%s", "with trace"); }
void emit9() { for_emit_diagnostic(9 << 26, "%s", "never shown"); }
void emit_neg() { for_emit_diagnostic(-1, "%s", "never shown"); }
void emit4() { for_emit_diagnostic(4 << 26, "fatal %s", "thing"); }
void emit_big() { for_emit_diagnostic(0x0ABC, "%9000d", 1); }
void rtc1() { for__rtc_uninit_use("x"); }
void rtc2() { for__rtc_uninit_use_src("x", "sub"); }

const DiagCase kCases[] = {
    {"severe41", d41, "kavrun: severe (41): insufficient virtual memory\n", 41},
    {"missing350", d350, "kavrun: severe (350): Message not found\n\n", 94},
    {"low_bits_zero", d256,
     "kavrun: severe (256): unformatted I/O to unit open for formatted transfers, unit %d, file %s\n", 255},
    {"passthrough408", d408, "kavrun: severe (408): stopped here\n", 152},
    {"error_returns", d63, "kavrun: error (63): output conversion error, unit 5, file data.txt\n", 0},
    {"warning_returns", d525, "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n", 0},
    {"info_returns", d_info, "kavrun: info (521): Stop - Program terminated.\n", 0},
    {"formatted8", d8, "kavrun: severe (8): internal consistency check failure, file for_x.cpp, line 12\n", 8},
    {"unformatted8", d8_raw, "kavrun: severe (8): internal consistency check failure, file %s, line %d\n", 8},
    {"number_low16", d_high_bits, "kavrun: severe (41): insufficient virtual memory\n", 41},
    {"emit_warning", emit2, "kavrun: warning (402): value 7 too big\n", 0},
    {"emit_class5", emit5, "kavrun: with trace\n", 0},
    {"emit_class9", emit9, "", 0},
    {"emit_negative", emit_neg, "", 0},
    {"emit_severe", emit4, "kavrun: severe (408): fatal thing\n", 152},
    {"emit_overflow", emit_big,
     "kavrun: severe (399): Diagnostic message buffer overflow, hex message number was 00000abc\n", 143},
    {"rtc", rtc1,
     "kavrun: severe (193): Run-Time Check Failure. The variable 'x' is being used without being defined\n", 193},
    {"rtc_src", rtc2,
     "kavrun: severe (194): Run-Time Check Failure. The variable 'x' is being used in 'sub' without being "
     "defined\n",
     194},
};

void PrintTo(const DiagCase &c, std::ostream *os) { *os << c.name; }

class Display : public ::testing::TestWithParam<DiagCase> {};

TEST_P(Display, TextAndStatus) {
    const DiagCase &c = GetParam();
    ChildResult r = run_in_child([&c] {
        start();
        c.body();
    });
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(without_traceback(r.err), c.err);
    // Error and severe messages, and the pass-through classes that ask for
    // it, are followed by a traceback; the others are not.
    const std::string e = c.err;
    const bool trace = e.find("severe (") != std::string::npos || e.find("error (") != std::string::npos ||
                       std::string(c.name) == "emit_class5";
    EXPECT_EQ(has_traceback(r.err), trace) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Messages, Display, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Display, DumpVariableAbortsEvenForAWarning) {
    for (const char *var : {"FOR_DUMP_CORE_FILE", "f77_dump_flag", "mirnak_dump_flag"}) {
        ChildOptions o;
        o.env[var] = "yes";
        o.env["FOR_DISABLE_STACK_TRACE"] = "1";
        ChildResult r = run_in_child([] {
        start();
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            for__issue_diagnostic(525, 0);
        }, o);
        EXPECT_FALSE(r.exited) << var;
        EXPECT_EQ(r.signal, SIGABRT) << var;
        EXPECT_EQ(r.err, "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n") << var;
    }
}

class Environment : public kst::test::TempDirTest {};

TEST_F(Environment, LogFileGetsEveryDiagnosticWhileDisplayIsOff) {
    ChildOptions o;
    o.env["FOR_DIAGNOSTIC_LOG_FILE"] = dir.file("diag.log");
    o.env["FOR_DISABLE_DIAGNOSTIC_DISPLAY"] = "TRUE";
    ChildResult r = run_in_child([] {
        start();
        for__issue_diagnostic(525, 0);
        for__issue_diagnostic(41, 0);
    }, o);
    EXPECT_EQ(r.exit_status, 41);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_traceback(dir.read("diag.log")),
              "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n"
              "kavrun: severe (41): insufficient virtual memory\n");
}

TEST_F(Environment, LogFileAndDisplayTogether) {
    dir.write("diag.log", "earlier\n");
    ChildOptions o;
    o.env["FOR_DIAGNOSTIC_LOG_FILE"] = dir.file("diag.log");
    ChildResult r = run_in_child([] {
        start(); for__issue_diagnostic(525, 0); }, o);
    EXPECT_EQ(r.err, "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n");
    EXPECT_EQ(dir.read("diag.log"), "earlier\nkavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n");
}

TEST_F(Environment, DisplayOffValuesFollowTheTruthTest) {
    for (const char *v : {"0", "no", ""}) {
        ChildOptions o;
        o.env["FOR_DISABLE_DIAGNOSTIC_DISPLAY"] = v;
        ChildResult r = run_in_child([] {
        start(); for__issue_diagnostic(525, 0); }, o);
        EXPECT_EQ(r.err, "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n") << v;
    }
}

TEST_F(Environment, Fort0RedirectsStandardErrorOnce) {
    dir.write("err.txt", "before\n");
    ChildOptions o;
    o.env["FORT0"] = dir.file("err.txt");
    ChildResult r = run_in_child([] {
        start();
        for__issue_diagnostic(525, 0);
        std::fputs("after\n", stderr);
        for__issue_diagnostic(41, 0);
    }, o);
    EXPECT_EQ(r.exit_status, 41);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_traceback(dir.read("err.txt")),
              "before\nkavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\nafter\n"
              "kavrun: severe (41): insufficient virtual memory\n");
}

TEST_F(Environment, Fort0ThatCannotBeOpenedLeavesStandardError) {
    ChildOptions o;
    o.env["FORT0"] = dir.file("no/such/dir/err.txt");
    ChildResult r = run_in_child([] {
        start(); for__issue_diagnostic(41, 0); }, o);
    EXPECT_EQ(r.exit_status, 41);
    EXPECT_EQ(without_traceback(r.err), "kavrun: severe (41): insufficient virtual memory\n");
}

TEST_F(Environment, Fort0IsReadAtTheFirstDiagnosticOnly) {
    ChildResult r = run_in_child([this] {
        start();
        for__issue_diagnostic(525, 0);
        setenv("FORT0", dir.file("late.txt").c_str(), 1);
        for__issue_diagnostic(526, 0);
    });
    EXPECT_EQ(r.err,
              "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n"
              "kavrun: warning (526): IEEE_INVALID is signaling\n");
    EXPECT_FALSE(dir.exists("late.txt"));
}

// ---- user error handler ------------------------------------------------------

struct Seen {
    int number = -1, cont = -1, length = -1;
    std::string text;
    void *context = nullptr;
};
Seen seen;
int handler_result = 0;
int handler_new_number = 0;

int handler(int *number, int *cont, const char *text, void **context, int length) {
    seen.number = *number;
    seen.cont = *cont;
    seen.text.assign(text, static_cast<size_t>(length));
    seen.context = *context;
    seen.length = length;
    if (handler_new_number) *number = handler_new_number;
    return handler_result;
}

void install(int result, int new_number = 0) {
    handler_result = result;
    handler_new_number = new_number;
    void *ctx = reinterpret_cast<void *>(0x1234);
    for__intermediate_establish(handler, &ctx, nullptr, nullptr);
}

TEST(UserHandler, TakesASevereMessage) {
    ChildResult r = run_in_child([] {
        start();
        install(1);
        for__issue_diagnostic(24, 2, 5, "data.txt");
        std::printf("%d %d %p [%s]\n", seen.number, seen.cont, seen.context, seen.text.c_str());
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "24 0 0x1234 [kavrun: severe (24): end-of-file during read, unit 5, file data.txt\n]\n");
}

TEST(UserHandler, ContinuableFlag) {
    struct { int number; int cont; } cases[] = {{73, 0}, {72, 1}, {69, 1}, {78, 1}, {65, 0},
                                                {140, 0}, {174, 0}, {525, 1}, {41, 0}};
    for (auto c : cases) {
        ChildResult r = run_in_child([c] {
            start();
            install(1);
            for__issue_diagnostic(c.number, 0);
            std::printf("%d", seen.cont);
        });
        EXPECT_EQ(r.out, std::to_string(c.cont)) << c.number;
    }
}

TEST(UserHandler, DecliningLetsTheMessageEndTheProgram) {
    ChildResult r = run_in_child([] {
        start();
        install(0);
        for__issue_diagnostic(41, 0);
    });
    EXPECT_EQ(r.exit_status, 41);
    EXPECT_EQ(without_traceback(r.err), "kavrun: severe (41): insufficient virtual memory\n");
}

TEST(UserHandler, ChangedNumberBecomesTheExitStatus) {
    ChildResult r = run_in_child([] {
        start();
        install(0, 7);
        for__issue_diagnostic(41, 0);
    });
    EXPECT_EQ(r.exit_status, 7);
}

TEST(UserHandler, PreviousHandlerAndContextAreHandedBack) {
    ChildResult r = run_in_child([] {
        start();
        install(1);
        for_user_error_handler prev = nullptr;
        void *prev_ctx = nullptr;
        void *none = nullptr;
        for__intermediate_establish(nullptr, &none, &prev, &prev_ctx);
        std::printf("%d %p\n", prev == handler, prev_ctx);
        for__issue_diagnostic(525, 0);   // no handler now: displayed
    });
    EXPECT_EQ(r.out, "1 0x1234\n");
    EXPECT_EQ(r.err, "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n");
}

// ---- message texts ---------------------------------------------------------------

// In a child: the first message looked up opens the catalog, once per process.
TEST(GetMsg, TextsAndInsertions) {
    ChildResult r = run_in_child([] {
        std::printf("[%s]\n", for__get_msg(7, 0));
        std::printf("[%s]\n", for__get_msg(8, 0));
        std::printf("[%s]\n", for__get_msg(8, 2, "for_a.cpp", 12));
        std::printf("[%s]\n", for__get_msg(454, 0));
        std::printf("[%s]\n", for__get_msg(779, 0));
        std::printf("[%s]\n", for__get_msg(786, 0));
        std::printf("[%s]\n", for__get_msg(0, 0));
        std::printf("[%s]\n", for__get_msg(-1, 0));
        std::printf("[%s]\n", for__get_msg(787, 0));
    });
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              "[]\n"
              "[internal consistency check failure, file %s, line %d]\n"
              "[internal consistency check failure, file for_a.cpp, line 12]\n"
              "[kavrun: severe (%i): ]\n"
              "[In coarray image %d\n]\n"
              "[Unable to allocate memory with KMPC, _mm_malloc used instead]\n"
              "[operation completed successfully]\n"
              "[]\n"
              "[]\n");
}

TEST(GetMsg, FormattedResultIsBounded) {
    ChildResult r = run_in_child([] {
        std::string big(400, 'x');
        std::printf("%zu\n", std::strlen(for__get_msg(408, 1, big.c_str())));
    });
    EXPECT_EQ(r.out, "263\n") << r.err;
}

TEST(StringCopies, BoundedAndTerminated) {
    char d[16];
    EXPECT_EQ(for__strlcpy(d, "abcdefgh", 5), 4u);
    EXPECT_STREQ(d, "abcd");
    std::memcpy(d, "zz", 3);
    EXPECT_EQ(for__strlcpy(d, "abc", 0), 0u);
    EXPECT_STREQ(d, "zz");
    std::strcpy(d, "abc");
    EXPECT_EQ(for__strlcat(d, "defgh", 8), 4u);
    EXPECT_STREQ(d, "abcdefg");
    EXPECT_EQ(for__strlcat(d, "xyz", 8), 0u);
    EXPECT_STREQ(d, "abcdefg");
}

// ---- message catalog ---------------------------------------------------------------

class Catalog : public kst::test::TempDirTest {
protected:
    // Builds dir/<lang>/kestrin_msg.cat with gencat from message lines.
    void build(const std::string &lang, const std::string &lines) {
        std::string src = dir.file("msgs.msg");
        dir.write("msgs.msg", "$quote \"\n$set 1\n" + lines);
        mkdir(dir.file(lang).c_str(), 0755);
        // gencat reads the texts in the locale's character set: a bare
        // machine's environment may name none.
        auto r = run_program({"env", "LC_ALL=C.UTF-8", "gencat", dir.file(lang + "/kestrin_msg.cat"), src});
        ASSERT_EQ(r.exit_status, 0) << r.err;
    }
    ChildOptions opts(const std::string &lang) {
        ChildOptions o;
        o.env["NLSPATH"] = dir.path() + "/%L/%N";
        o.env["LANG"] = lang;
        return o;
    }
};

const char kCatalogLines[] =
    "24 \"fin de fichier, unité %d, fichier %s\"\n"
    "41 \"plus de mémoire\"\n"
    "63 \"conversion %s %s\"\n"
    "452 \"kavrun: attention (%i) : \"\n"
    "454 \"kavrun: grave (%i) : \"\n"
    "453 \"kavrun: erreur (%s) : \"\n"
    "455 \"kavrun-fr-with-a-long-name\"\n";

TEST_F(Catalog, ReplacesTextsAndPrefixes) {
    build("fr_FR", kCatalogLines);
    ChildResult r = run_in_child([] {
        start();
        for__issue_diagnostic(525, 0);              // warning prefix from the catalog, text built in
        for__issue_diagnostic(63, 2, 5, "a.dat");   // conversions differ: built-in text and prefix
        for__issue_diagnostic(41, 0);
    }, opts("fr_FR"));
    EXPECT_EQ(r.exit_status, 41);
    EXPECT_EQ(without_traceback(r.err),
              "kavrun: attention (525) : IEEE_DIVIDE_BY_ZERO is signaling\n"
              "kavrun: error (63): output conversion error, unit 5, file a.dat\n"
              "kavrun: grave (41) : plus de mémoire\n");
}

TEST_F(Catalog, GetMsgTakesCatalogTexts) {
    build("fr_FR", kCatalogLines);
    ChildResult r = run_in_child([] {
        start();
        std::printf("[%s]\n", for__get_msg(24, 2, 5, "d.txt"));
        std::printf("[%s]\n", for__get_msg(63, 0));   // unformatted use may take it
        std::printf("[%s]\n", for__get_msg(63, 2, 1, "x"));
        std::printf("[%s]\n", for__get_msg(26, 0));   // not in the catalog
    }, opts("fr_FR"));
    EXPECT_EQ(r.out,
              "[fin de fichier, unité 5, fichier d.txt]\n"
              "[conversion %s %s]\n"
              "[output conversion error, unit 1, file x]\n"
              "[OPEN or DEFINE FILE required]\n");
}

TEST_F(Catalog, LangIsRetriedWithoutCodesetAndLeftAlone) {
    build("fr_FR", kCatalogLines);
    ChildResult r = run_in_child([] {
        start();
        for__issue_diagnostic(525, 0);
        std::printf("%s\n", std::getenv("LANG"));
    }, opts("fr_FR.UTF-8"));
    EXPECT_EQ(r.err, "kavrun: attention (525) : IEEE_DIVIDE_BY_ZERO is signaling\n");
    EXPECT_EQ(r.out, "fr_FR.UTF-8\n");
}

TEST_F(Catalog, AbsentCatalogUsesBuiltInTexts) {
    ChildResult r = run_in_child([] {
        start(); for__issue_diagnostic(525, 0); }, opts("de_DE.UTF-8"));
    EXPECT_EQ(r.err, "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n");
}

TEST_F(Catalog, CloseRestoresBuiltInPrefixes) {
    build("fr_FR", kCatalogLines);
    ChildResult r = run_in_child([] {
        start();
        for__issue_diagnostic(525, 0);
        for__message_catalog_close();
        for__message_catalog_close();
        for__issue_diagnostic(525, 0);
        std::printf("[%s]\n", for__get_msg(41, 0));
    }, opts("fr_FR"));
    EXPECT_EQ(r.err,
              "kavrun: attention (525) : IEEE_DIVIDE_BY_ZERO is signaling\n"
              "kavrun: warning (525): IEEE_DIVIDE_BY_ZERO is signaling\n");
    EXPECT_EQ(r.out, "[insufficient virtual memory]\n");
}

TEST_F(Catalog, FacilityWordIsCutToFifteenCharacters) {
    build("fr_FR", kCatalogLines);
    ChildResult r = run_in_child([] {
        start();
        lub b{};
        b.lub_q_unit = 5;
        b.lub_l_fd = -1;
        b.lub_q_errno = 2;
        kst::lub_set(&b, kst::lub_v_iostat_given);
        for__issue_diagnostic(525, 0);   // opens the catalog
        for__io_return(0, 30, 30, &b);   // returned: no system text
        b.lub_q_errno = 2;
        kst::lub_clear(&b, kst::lub_v_iostat_given);
        void *ctx = nullptr;
        for__intermediate_establish([](int *, int *, const char *, void **, int) { return 1; }, &ctx, nullptr,
                                    nullptr);
        for__io_return(0, 30, 30, &b);
    }, opts("fr_FR"));
    EXPECT_EQ(r.err,
              "kavrun: attention (525) : IEEE_DIVIDE_BY_ZERO is signaling\n"
              "kavrun-fr-with-: No such file or directory\n");
}

TEST_F(Catalog, LongCatalogTextIsCutUnformatted) {
    build("fr_FR", "26 \"" + std::string(300, 'y') + "\"\n");
    ChildResult r = run_in_child([] {
        start(); std::printf("%zu\n", std::strlen(for__get_msg(26, 0))); }, opts("fr_FR"));
    EXPECT_EQ(r.out, "256\n");
}

}  // namespace
