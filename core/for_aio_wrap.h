// Test seam of the thread-function binding: runs it from chosen sources.
#pragma once

namespace kst::aio {

constexpr int kThreadFunctionCount = 11;

struct ThreadFunctionSources {
    // Addresses the dynamic linker bound for the weak imports, in binding
    // order; null where a function is not bound.
    void *weak[kThreadFunctionCount];
    // The next object's definition of a name (dlsym with RTLD_NEXT).
    void *(*next_object)(const char *name);
};

enum class BoundFrom { weak_imports = 1, next_object = 2, substitutes = 3 };

// Fills the eleven pointers from the first source that offers all of them.
BoundFrom bind_thread_functions(const ThreadFunctionSources &sources) noexcept;

// The sources of this process.
ThreadFunctionSources process_sources() noexcept;

}  // namespace kst::aio
