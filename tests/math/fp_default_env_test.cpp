// Every test of this program starts from the default floating-point
// environment: a test that raises flags, changes the rounding mode, enables
// a trap or sets flush-to-zero must not decide what the next one sees, in any
// order the tests run.
#include <gtest/gtest.h>

#include <cfenv>

namespace {

class DefaultFloatingPointEnvironment : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override {
        // fninit also clears the x87 condition codes, which the default
        // environment leaves as an earlier comparison set them.
        __asm__ volatile("fninit");
        std::fesetenv(FE_DFL_ENV);
    }
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DefaultFloatingPointEnvironment);
    return true;
}();

}  // namespace
