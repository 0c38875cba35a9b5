// The core's memory (abi.h), from the C++ runtime that the in-process host
// links anyway. Sized and aligned deletion lets the sanitizers check that the
// core gives back exactly what it took.
#include <cstdlib>
#include <new>

#include "abi.h"

extern "C" void* corvane_allocate(cv_size size, cv_size align) {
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
