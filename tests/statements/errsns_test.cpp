// ERRSNS, GERROR, PERROR and the message-text query.  The last error comes
// from the I/O error return driven on unit 5 as an end-of-file READ with
// IOSTAT= would drive it.
#include <gtest/gtest.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <string>

#include "for_core.h"
#include "for_units.h"
#include "lub.h"
#include "support/child.h"

using kst::test::ChildResult;
using kst::test::run_in_child;

namespace {

// What a compiled main program does first.
// A fresh program: the child inherits the errno and the last error of the
// tests that ran before in the parent.
void start() {
    errno = 0;
    int argc = 0;
    for_rtl_init_(&argc, nullptr);
    for_errsns_load(0, 0, 0, 0, 0);
}

std::string pad(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

const std::string kEof5 = "end-of-file during read, unit 5, file data.txt";

// End of file on unit 5 (file data.txt) in a READ with IOSTAT=.
void eof_on_unit5() {
    lub *b = nullptr;
    if (for__acquire_lun(5, &b, nullptr, 1) != 0 || !b) _exit(90);
    void *name = nullptr;
    for__get_vm(16, 0, &name);
    std::strcpy(static_cast<char *>(name), "data.txt");
    if (b->lub_a_filename && b->lub_w_filename_len) for__free_vm(b->lub_a_filename);
    b->lub_a_filename = static_cast<char *>(name);
    b->lub_w_filename_len = 8;
    kst::lub_set(b, kst::lub_v_iostat_given);
    if (for__io_return(1, 24, 24, b) != -1) _exit(91);
}

void print_errsns() {
    int32_t w[5] = {-7, -7, -7, -7, -7};
    for_errsns(&w[0], &w[1], &w[2], &w[3], &w[4]);
    std::printf("%d %d %d %d %d;", w[0], w[1], w[2], w[3], w[4]);
}

TEST(Errsns, AfterEndOfFileThenCleared) {
    ChildResult r = run_in_child([] {
        start();
        eof_on_unit5();
        print_errsns();
        print_errsns();
    });
    EXPECT_EQ(r.out, "24 0 0 5 0;0 0 0 0 0;");
    EXPECT_EQ(r.err, "");
}

TEST(Errsns, LoadedWordsAndTheirWidths) {
    ChildResult r = run_in_child([] {
        start();
        for_errsns_load(70000, 1, 2, 3, 4);
        print_errsns();
        for_errsns_load(-1, 0, 0, 0, 0);
        print_errsns();
        for_errsns_load(-1, 70000, 0, -2, 0);
        int16_t h[5] = {};
        for_errsns_w(&h[0], &h[1], &h[2], &h[3], &h[4]);
        std::printf("%d %d %d %d %d;", h[0], h[1], h[2], h[3], h[4]);
        for_errsns_load(9, 9, 9, 9, 9);
        for_errsns(nullptr, nullptr, nullptr, nullptr, nullptr);
        print_errsns();
    });
    EXPECT_EQ(r.out, "4464 1 2 3 4;65535 0 0 0 0;-1 4464 0 -2 0;0 0 0 0 0;");
}

TEST(Gerror, TextsAndPadding) {
    ChildResult r = run_in_child([] {
        start();
        char v[60];
        for_gerror_(v, sizeof v);          // no error yet: blanks
        std::printf("[%.60s]", v);
        eof_on_unit5();
        for_gerror_(v, sizeof v);
        std::printf("[%.60s]", v);
        for_gerror_(v, 10);                // repeated: same text, cut
        std::printf("[%.10s]", v);
        for_errsns_load(30, 2, 0, 5, 0);   // system error text first
        for_gerror_(v, sizeof v);
        std::printf("[%.60s]", v);
        for_errsns_load(350, 0, 0, 5, 0);  // no such message
        for_gerror_(v, sizeof v);
        std::printf("[%.60s]", v);
    });
    EXPECT_EQ(r.out, "[" + pad("", 60) + "][" + pad(kEof5, 60) + "][" + kEof5.substr(0, 10) + "][" +
                         pad("No such file or directory", 60) + "][" + pad("Message not found", 60) + "]");
}

TEST(Gerror, ConversionsOtherThanTheUnitsAreNotFormatted) {
    ChildResult r = run_in_child([] {
        start();
        char v[70];
        for_errsns_load(8, 0, 0, 5, 0);    // "%s ... %d": not formatted with the unit's insertions
        for_gerror_(v, sizeof v);
        std::printf("[%.70s]", v);
    });
    EXPECT_EQ(r.out, "[" + pad("internal consistency check failure, file %s, line %d", 70) + "]");
    EXPECT_TRUE(r.exited);
}

TEST(Perror, OneRecordOnUnitZero) {
    ChildResult r = run_in_child([] {
        start();
        eof_on_unit5();
        for_perror_("myprog", 6);
        for_perror_("", 0);
        for_perror_("ab\0cd", 5);
    });
    EXPECT_EQ(r.err, " myprog: " + kEof5 + "\n " + kEof5 + "\n ab: " + kEof5 + "\n");
}

TEST(Perror, NoErrorAndShortText) {
    ChildResult r = run_in_child([] {
        start();
        for_perror_("prog", 4);
    });
    EXPECT_EQ(r.err, " prog: \n");
}

TEST(Errmsg, FormatsAnyMessageIntoTheBuffer) {
    char buf[80];
    for_errmsg(24, buf, sizeof buf, 5, "data.txt");
    EXPECT_EQ(std::string(buf, sizeof buf), pad(kEof5, 80));
    for_errmsg(7, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, sizeof buf), pad("", 80));
    for_errmsg(41, buf, 5);
    EXPECT_EQ(std::string(buf, 5), "insuf");
}

}  // namespace
