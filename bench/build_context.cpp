// Names the build a benchmark run measures among the run's context lines:
// figures of another build than Release are not comparable.
#include <benchmark/benchmark.h>

namespace {
const bool kBuildNamed = [] {
    benchmark::AddCustomContext("kestrin build", KESTRIN_BUILD_KIND);
    return true;
}();
}  // namespace
