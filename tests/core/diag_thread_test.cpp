// Diagnostics from several threads at once: each statement's IOMSG= variable
// gets its own text, and message texts are not shared between threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "for_core.h"
#include "lub.h"

namespace {

int take_all(int *, int *, const char *, void **, int) { return 1; }

TEST(DiagThreads, IomsgAndMessageTextsStayWithTheirThread) {
    void *ctx = nullptr;
    for__intermediate_establish(take_all, &ctx, nullptr, nullptr);
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &bad] {
            lub b{};
            b.lub_q_unit = 10 + t;
            b.lub_l_fd = -1;
            std::string name = "file" + std::to_string(t) + ".dat";
            b.lub_a_filename = name.data();
            char var[80];
            b.lub_a_iomsg = var;
            b.lub_q_iomsg_len = sizeof var;
            std::string expect = "end-of-file during read, unit " + std::to_string(10 + t) + ", file " + name;
            expect.resize(sizeof var, ' ');
            std::string msg = "unit " + std::to_string(t) + ", file x";
            for (int i = 0; i < 200; ++i) {
                kst::lub_set(&b, kst::lub_v_err_given);   // an end of file with ERR= only: displayed
                for__io_return(0, 24, 24, &b);
                if (std::string(var, sizeof var) != expect) ++bad[t];
                const char *m = for__get_msg(24, 2, t, "x");
                if (std::strstr(m, msg.c_str()) == nullptr) ++bad[t];
            }
        });
    }
    for (auto &th : threads) th.join();
    for__intermediate_establish(nullptr, &ctx, nullptr, nullptr);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(bad[t], 0) << t;
}

}  // namespace
