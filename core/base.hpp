// What the core would otherwise take from the C and C++ runtime libraries,
// of its own: the integer types, placement new, copying bytes and memory.
//
// The core includes no header from outside the project and needs no C++
// runtime library (no exceptions, no RTTI, no operator new), so that every
// compiler that builds C++17 builds it as it is: cl.exe started outside a
// developer prompt has no include path at all, not even for <stddef.h>, and
// a procedural macro links no C++ runtime on any platform.
#pragma once

#include "abi.h"

// For the few steps that every value of the core takes many times (moves,
// and the destruction of what is empty or was moved from): -Og, which the
// crate's build uses for its compile time, inlines only what is marked so.
#if defined(_MSC_VER) && !defined(__clang__)
#define CORVANE_INLINE __forceinline
#else
#define CORVANE_INLINE [[gnu::always_inline]] inline
#endif

// Preconditions: each wrong use of the core's types (an index past the end,
// the value of an empty Optional, the wrong arm of a Result, a size past what
// size_t holds) is checked where assertions are on, and a broken one prints
// its file, line and condition and ends the process. CORVANE_ASSERTIONS turns
// them on: the CMake builds for development, the sanitizers and fuzzing do;
// the crate's build does not, and pays nothing for them.
#ifdef CORVANE_ASSERTIONS
// Defined by the in-process host (host/runtime.cpp), which every build with
// assertions links.
extern "C" [[noreturn]] void corvane_assertion_failed(const char* file, int line, const char* condition);
#define CORVANE_ASSERT(condition)                                                                                      \
    ((condition) ? static_cast<void>(0) : ::corvane_assertion_failed(__FILE__, __LINE__, #condition))
#else
#define CORVANE_ASSERT(condition) static_cast<void>(0)
#endif

namespace corvane {

// The standard's names, as <cstdint> and <cstddef> give them: the same types
// (the compilers' own names for them), so that they mix with the standard
// library's in the callers that keep it.
using size_t = cv_size;
using uint32_t = cv_u32;
using int64_t = cv_i64;
#if defined(__INT8_TYPE__) && defined(__UINT8_TYPE__) && defined(__UINT16_TYPE__) && defined(__UINT64_TYPE__)
using int8_t = __INT8_TYPE__;
using uint8_t = __UINT8_TYPE__;
using uint16_t = __UINT16_TYPE__;
using uint64_t = __UINT64_TYPE__;
#else
using int8_t = signed char;
using uint8_t = unsigned char;
using uint16_t = unsigned short;
using uint64_t = unsigned long long;
#endif
using ptrdiff_t = decltype(static_cast<char*>(nullptr) - static_cast<char*>(nullptr));

static_assert(sizeof(uint8_t) == 1 && sizeof(uint16_t) == 2 && sizeof(uint32_t) == 4 && sizeof(uint64_t) == 8,
              "the unsigned fixed-width integers");
static_assert(sizeof(int8_t) == 1 && sizeof(int64_t) == 8, "the signed fixed-width integers");
static_assert(uint8_t(-1) > 0 && uint16_t(-1) > 0 && uint32_t(-1) > 0 && uint64_t(-1) > 0, "unsigned");
static_assert(int8_t(-1) < 0 && int64_t(-1) < 0, "signed");
// The Rust mirror of abi.h reads a size as `usize`, which is a pointer's size.
static_assert(sizeof(size_t) == sizeof(void*) && size_t(-1) > 0, "size_t");

namespace base_detail {
// The tag of the core's placement new: the standard form, `new (ptr) T`, is
// declared by <new>, which the core does not include, and defining it here
// would collide with <new> in the units that include both.
struct Place {};
} // namespace base_detail
inline constexpr base_detail::Place place{};

// Copying and comparing bytes. GCC and clang expand their builtins inline or
// call the C library's functions, which every program links; cl expands the
// C library's own, declared here as its headers declare them.
#if defined(_MSC_VER) && !defined(__clang__)
extern "C" {
void* __cdecl memcpy(void* to, const void* from, size_t count);
void* __cdecl memmove(void* to, const void* from, size_t count);
int __cdecl memcmp(const void* a, const void* b, size_t count);
size_t __cdecl strlen(const char* text);
}
#pragma intrinsic(memcpy, memcmp, strlen)
inline void copy_bytes(void* to, const void* from, size_t count) { memcpy(to, from, count); }
inline void move_bytes(void* to, const void* from, size_t count) { memmove(to, from, count); }
inline int compare_bytes(const void* a, const void* b, size_t count) { return memcmp(a, b, count); }
inline size_t c_string_length(const char* text) { return strlen(text); }
#else
CORVANE_INLINE void copy_bytes(void* to, const void* from, size_t count) { __builtin_memcpy(to, from, count); }
CORVANE_INLINE void move_bytes(void* to, const void* from, size_t count) { __builtin_memmove(to, from, count); }
CORVANE_INLINE int compare_bytes(const void* a, const void* b, size_t count) { return __builtin_memcmp(a, b, count); }
CORVANE_INLINE size_t c_string_length(const char* text) { return __builtin_strlen(text); }
#endif

// Memory from the host (abi.h): never null, and an allocation failure aborts.
// `bytes` is never 0; the same size and alignment give it back.
inline void* allocate(size_t bytes, size_t align) { return corvane_allocate(bytes, align); }
inline void deallocate(void* ptr, size_t bytes, size_t align) noexcept { corvane_deallocate(ptr, bytes, align); }

// The bytes of `count` values of `size` bytes each. Past what size_t holds,
// the assertion fails; with assertions off, the size is one that no host can
// allocate, so the allocation aborts rather than return too little.
constexpr size_t array_bytes(size_t count, size_t size) {
    CORVANE_ASSERT(count <= size_t(-1) / size);
    return count <= size_t(-1) / size ? count * size : size_t(-1);
}

// `a + b`, checked in the same way: a count that wraps around would make
// too little room.
constexpr size_t checked_sum(size_t a, size_t b) {
    CORVANE_ASSERT(a <= size_t(-1) - b);
    return a <= size_t(-1) - b ? a + b : size_t(-1);
}

} // namespace corvane

// Not declared noexcept: a non-throwing allocation function obliges the
// compiler to test its result for null before constructing.
inline void* operator new(corvane::size_t, void* where, corvane::base_detail::Place) { return where; }
// The pair of the above, which a unit built with exceptions names.
inline void operator delete(void*, void*, corvane::base_detail::Place) noexcept {}
