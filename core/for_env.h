// The truth rule of the library's yes/no environment variables.
#pragma once

namespace kst::core {

// T, t, Y or y first, or all digits and not all zeros; a value of 261
// characters or more counts as unset.  nullptr is false.
bool env_value_true(const char *value) noexcept;

}  // namespace kst::core
