// What the core, which has no runtime library of its own, takes from the
// process it runs in, here the C++ runtime that the in-process host links
// anyway: its memory (abi.h), and the report of a broken assertion in the
// builds that check them (core/base.hpp).
#include <cstdio>
#include <cstdlib>
#include <new>

#include "abi.h"
#include "runtime.hpp"

namespace {
thread_local std::size_t allocations = 0;
} // namespace

std::size_t corvane::host::core_allocations() { return allocations; }

// Sized and aligned deletion lets the sanitizers check that the core gives
// back exactly what it took.
extern "C" void* corvane_allocate(cv_size size, cv_size align) {
    ++allocations;
    void* ptr = align > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? ::operator new (size, std::align_val_t{align}, std::nothrow)
                                                         : ::operator new(size, std::nothrow);
    // As the Rust side's allocator does.
    if (ptr == nullptr) std::abort();
    return ptr;
}

extern "C" void corvane_deallocate(void* ptr, cv_size size, cv_size align) {
#if __cpp_sized_deallocation
    if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        ::operator delete (ptr, size, std::align_val_t{align});
    else
        ::operator delete(ptr, size);
#else
    (void)size;
    if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        ::operator delete (ptr, std::align_val_t{align});
    else
        ::operator delete(ptr);
#endif
}

extern "C" [[noreturn]] void corvane_assertion_failed(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: corvane: assertion failed: %s\n", file, line, condition);
    std::abort();
}
