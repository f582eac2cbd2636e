// List-directed WRITE through the exported entries, as compiled code calls
// them: PRINT * on standard output, WRITE (u,*) to files, internal WRITE.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "for_core.h"
#include "for_io.h"
#include "for_items.h"
#include "for_ldir.h"
#include "support/child.h"
#include "support/items.h"
#include "support/stmt.h"


namespace {

using kst::test::CtlWord;
using kst::test::ItemStream;
using kst::test::StmtBlock;

// Runs one PRINT * per stream in a child and returns standard output.
std::string print(const std::vector<ItemStream> &stmts, uint64_t ctl = CtlWord().standard(),
                  const kst::test::ChildOptions &opts = {}) {
    auto r = kst::test::run_in_child(
        [&] {
            int argc = 0;
            for_rtl_init_(&argc, nullptr);
            for (const ItemStream &s : stmts) {
                StmtBlock blk;
                int rc = for_write_seq_lis(blk, 6, ctl, s.desc(), s.args());
                for (size_t i = 1; rc == 0 && i < s.parts(); ++i) rc = for_write_seq_lis_xmit(blk, s.desc(i), s.args(i));
                if (rc) std::_Exit(100 + rc % 100);
            }
            for_rtl_finish_();
        },
        opts);
    EXPECT_TRUE(r.exited && r.exit_status == 0) << r.exit_status << r.err;
    return r.out;
}

std::string print1(ItemStream s, uint64_t ctl = CtlWord().standard()) { return print({std::move(s)}, ctl); }

TEST(ListWrite, Smoke) {
    ItemStream s;
    s.value(IO_TYPE_INT4, int32_t{1}).value(IO_TYPE_INT4, int32_t{2}).end();
    EXPECT_EQ("           1           2\n", print1(s));
}

}  // namespace
