// The record seam on an internal file: records at the elements a section
// names, output room that never grows, and the input side walking the same
// records to the end of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "for_core.h"
#include "for_msg.h"
#include "for_units.h"
#include "lub.h"
#include "records/for_records.h"

namespace {

namespace rec = kst::records;

// An internal unit block as the internal-file stack makes one.
struct InternalUnit {
    lub *b = nullptr;
    InternalUnit() { EXPECT_EQ(0, for__create_lub(-5, &b)); }
    ~InternalUnit() {
        for__free_vm(b->lub_a_fmt_isb);
        for__free_vm(b);
    }
};

// CHARACTER(4) a(5), written and read as a(5:1:-2): a(5), a(3), a(1).
TEST(RecordSeam, InternalRecordsOutAndBackIn) {
    char var[20];
    std::memset(var, '#', sizeof var);
    io_item_shape shape{};
    shape.form = IO_FORM_SECTION_ELEM;
    shape.rank = 1;
    shape.origin = reinterpret_cast<uint64_t>(var + 16);
    shape.dim[0] = {3, 1, -8};
    InternalUnit u;
    const rec::internal_file_request file{.base = var + 16, .total = 12, .recl = 4, .step = 4, .records = 3,
                                          .section = &shape, .elem = 4, .output = true};
    rec::begin_internal_file(u.b, file);
    EXPECT_EQ(var, u.b->lub_a_buffer) << "the variable's extent, for the write-to-self check";
    EXPECT_EQ(20, u.b->lub_q_buffer_size);

    const char *texts[] = {"ab", "cd", "ef"};
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            ASSERT_EQ(0, rec::advance_record(u.b)) << k;
        }
        ASSERT_EQ(0, rec::reserve(u.b, 4)) << k;
        EXPECT_EQ(FOR_MSG_OUTPUT_STATEMENT_OVERFLOWS_RECORD, rec::reserve(u.b, 5)) << "internal records never grow";
        std::memcpy(u.b->lub_a_rec_start, texts[k], 2);
        u.b->lub_a_rec_start += 2;
        EXPECT_EQ(0, rec::end_record(u.b));
    }
    EXPECT_EQ(FOR_MSG_TOO_MANY_RECORDS_IN_I_O_STATEMENT, rec::advance_record(u.b));
    EXPECT_EQ("ef  ####cd  ####ab  ", std::string(var, sizeof var));

    // The same records read back: input leaves them as they are.
    rec::internal_file_request input = file;
    input.output = false;
    rec::begin_internal_file(u.b, input);
    rec::InRecord r;
    ASSERT_EQ(rec::InResult::ok, rec::current_record(u.b, &r));
    EXPECT_EQ("ab  ", std::string(r.at, static_cast<size_t>(r.left)));
    EXPECT_EQ(rec::InResult::ok, rec::skip_input(u.b, &r, 3));
    EXPECT_EQ(1, r.left);
    EXPECT_EQ(rec::InResult::end_of_record, rec::skip_input(u.b, &r, 2));
    ASSERT_EQ(rec::InResult::ok, rec::next_input_record(u.b, &r));
    EXPECT_EQ("cd  ", std::string(r.at, static_cast<size_t>(r.left)));
    ASSERT_EQ(rec::InResult::ok, rec::next_input_record(u.b, &r));
    EXPECT_EQ("ef  ", std::string(r.at, static_cast<size_t>(r.left)));
    EXPECT_EQ(rec::InResult::end_of_file, rec::next_input_record(u.b, &r));
}

}  // namespace
