// GET_COMMAND, GET_COMMAND_ARGUMENT, GETARG and GET_ENVIRONMENT_VARIABLE on
// an argument vector recorded by start-up in a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "for_msg.h"
#include "kestrin.h"
#include "support/child.h"
#include "support/env.h"

namespace {

using S = std::string;

// Starts the library with these words as the program's argv.
void start_with(std::vector<S> &words, std::vector<char *> &argv) {
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    for_rtl_init_(&argc, argv.data());
}

TEST(CommandLine, WordsBlanksEmptyAndTooLong) {
    auto r = kst::test::run_in_child([] {
        std::vector<S> words = {"prog", "a", "bc", "with blank", ""};
        std::vector<char *> argv;
        start_with(words, argv);
        CHILD_CHECK(for_nargs() == 5 && nargs_() == 5);
        CHILD_CHECK(for_iargc() == 4 && iargc_() == 4 && iarg_() == 4 && numarg_() == 4);

        char one[1];
        int32_t st = 0;
        int32_t n = 2;
        for_getarg(&n, one, &st, 1);
        CHILD_CHECK(one[0] == 'b' && st == 2);
        char buf[12];
        n = 3;
        getarg_(&n, buf, 12);
        CHILD_CHECK(S(buf, 12) == "with blank  ");
        n = 9;
        for_getarg(&n, buf, &st, 12);
        CHILD_CHECK(st == -1 && S(buf, 12) == S(12, ' '));
        int16_t n2 = 1, st2 = 0;
        for_getarg_i2(&n2, buf, &st2, 3);
        CHILD_CHECK(st2 == 1 && S(buf, 3) == "a  ");

        // GET_COMMAND_ARGUMENT.
        int32_t len = -5, status = -5;
        n = 0;
        CHILD_CHECK(for_getcmd_arg_err(&n, buf, &len, &status, 12) == 0);
        CHILD_CHECK(S(buf, 12) == "prog        " && len == 4 && status == 0);
        n = 3;
        CHILD_CHECK(for_getcmd_arg(&n, buf, &len, &status, 4) == FOR_MSG_DESTINATION_STRING_TOO_SMALL_FOR_RESULT);
        CHILD_CHECK(S(buf, 4) == "with" && len == 10 && status == -1);
        n = 4;
        std::memset(buf, '#', sizeof buf);
        CHILD_CHECK(for_getcmd_arg_err(&n, buf, &len, &status, 3) == 0);
        CHILD_CHECK(S(buf, 3) == "   " && len == 0 && status == 0);
        n = 5;
        CHILD_CHECK(for_getcmd_arg_err(&n, buf, &len, &status, 3) == FOR_MSG_EMPTY_ARG_IN_RETRIEVED_COMMAND);
        CHILD_CHECK(S(buf, 3) == "   " && len == 0 && status == 1);
        n = -1;
        CHILD_CHECK(for_getcmd_arg_err(&n, nullptr, &len, &status, 0) == FOR_MSG_EMPTY_ARG_IN_RETRIEVED_COMMAND);
        n = 2;
        CHILD_CHECK(for_getcmd_arg_err(&n, nullptr, &len, nullptr, 0) == 0 && len == 2);

        // GET_COMMAND: "prog a bc with blank " is 21 characters.
        char cmd[24];
        CHILD_CHECK(for_get_command_err(cmd, &len, &status, 24) == 0);
        CHILD_CHECK(S(cmd, 24) == "prog a bc with blank    " && len == 21 && status == 0);
        CHILD_CHECK(for_get_command(cmd, &len, &status, 6) == FOR_MSG_DESTINATION_STRING_TOO_SMALL_FOR_RESULT);
        CHILD_CHECK(S(cmd, 6) == "prog a" && len == 21 && status == -1);
        CHILD_CHECK(for_get_command(cmd, &len, &status, 8) == FOR_MSG_DESTINATION_STRING_TOO_SMALL_FOR_RESULT);
        CHILD_CHECK(S(cmd, 8) == "prog a b" && status == -1);
        len = 0;
        CHILD_CHECK(for_get_command(nullptr, &len, &status, 0) == 0 && len == 21 && status == 0);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

TEST(CommandLine, NoWords) {
    auto r = kst::test::run_in_child([] {
        for_rtl_init_(nullptr, nullptr);
        char cmd[4] = {'#', '#', '#', '#'};
        int32_t len = 7, status = 7;
        CHILD_CHECK(for_get_command(cmd, &len, &status, 4) == FOR_MSG_EMPTY_ARG_IN_RETRIEVED_COMMAND);
        CHILD_CHECK(S(cmd, 4) == "    " && len == 0 && status == 1);
        CHILD_CHECK(for_nargs() == 0);
    });
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
}

TEST(Environment, LookupTrimNameAndTruncation) {
    kst::test::ScopedEnv home("KST_TEST_HOME", "/home/someone");
    kst::test::ScopedEnv empty("KST_TEST_EMPTY", "");
    kst::test::ScopedEnv blank("KST_TEST_HOME  ", std::nullopt);
    char v[16];
    int32_t len = -1, status = -1, no = 0, yes = -1;
    const S name = "KST_TEST_HOME  ";
    const int64_t nl = int64_t(name.size());
    EXPECT_EQ(for_getenv_err(name.data(), v, &len, &status, nullptr, nl, 16), 0);
    EXPECT_EQ(S(v, 16), "/home/someone   ");
    EXPECT_EQ(len, 13);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(for_getenv(name.data(), v, &len, &status, &yes, nl, 16), 0);
    EXPECT_EQ(for_getenv(name.data(), v, &len, &status, &no, nl, 16), FOR_MSG_ENVIRONMENT_VARIABLE_IS_NOT_DEFINED);
    EXPECT_EQ(S(v, 16), S(16, ' '));
    EXPECT_EQ(len, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(for_getenv(name.data(), v, &len, &status, nullptr, nl, 5),
              FOR_MSG_DESTINATION_STRING_TOO_SMALL_FOR_RESULT);
    EXPECT_EQ(S(v, 5), "/home");
    EXPECT_EQ(len, 13);
    EXPECT_EQ(status, -1);
    len = 0;
    EXPECT_EQ(for_getenv(name.data(), nullptr, &len, &status, nullptr, nl, 0), 0);
    EXPECT_EQ(len, 13);
    EXPECT_EQ(status, 0);
    std::memset(v, '#', sizeof v);
    EXPECT_EQ(for_getenv("KST_TEST_EMPTY", v, &len, &status, nullptr, 14, 4), 0);
    EXPECT_EQ(S(v, 4), "    ");
    EXPECT_EQ(len, 0);
    EXPECT_EQ(status, 0);
    struct {
        const char *name;
        int64_t len;
    } undefined[] = {{"    ", 4}, {"", 0}, {nullptr, 0}, {"KST_TEST_HOME=x", 15}, {"KST_TEST_HOME\0x", 15},
                     {"KST_NOT_DEFINED_ANYWHERE", 24}, {"KST_TEST_HOME", -3}};
    for (const auto &u : undefined) {
        status = 0;
        EXPECT_EQ(for_getenv(u.name, v, &len, &status, nullptr, u.len, 4), FOR_MSG_ENVIRONMENT_VARIABLE_IS_NOT_DEFINED)
            << (u.name ? u.name : "(null)");
        EXPECT_EQ(status, 1);
        EXPECT_EQ(len, 0);
    }
}

}  // namespace
