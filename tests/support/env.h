// Sets or unsets an environment variable for a scope and restores it after.
#pragma once
#include <optional>
#include <string>

namespace kst::test {

class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace kst::test
