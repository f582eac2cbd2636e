// Under a sanitizer a child process or a thread costs many times more, and CI
// runs the thread tests 20 rounds there: stress loops take fewer turns a round.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KST_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KST_TEST_SANITIZED 1
#endif
#endif

namespace kst::test {

#ifdef KST_TEST_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

constexpr int turns(int plain, int sanitized) { return kSanitized ? sanitized : plain; }

}  // namespace kst::test
