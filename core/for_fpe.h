// Internal pieces of the floating-point control word service.
#pragma once
#include <cstdint>

namespace kst::fpe {

// Whether the kernel delivers x87 underflow traps usably: Linux 2.6 or later.
bool kernel_allows_x87_underflow(const char *sysname, const char *release) noexcept;

// The service with the kernel test already decided.
uint32_t service(int set, int clear, uint32_t word, bool x87_underflow_ok) noexcept;

}  // namespace kst::fpe
