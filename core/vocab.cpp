#include "vocab.hpp"

namespace corvane {

namespace vocab_detail {

void* allocate(std::size_t bytes) { return ::operator new(bytes); }

void deallocate(void* ptr) noexcept { ::operator delete(ptr); }

void* reserve_plain(void* ptr, std::size_t len, std::size_t cap, std::size_t size) {
    void* grown = allocate(cap * size);
    if (len > 0) __builtin_memcpy(grown, ptr, len * size);
    deallocate(ptr);
    return grown;
}

void append_plain(void*& ptr, std::size_t& len, std::size_t& cap, const void* first, std::size_t count,
                  std::size_t size) {
    if (count == 0) return;
    if (len + count <= cap) {
        __builtin_memmove(static_cast<char*>(ptr) + len * size, first, count * size);
    } else {
        // Doubling, so that text built a character at a time grows rarely;
        // `first` is read before the old storage goes.
        std::size_t grown_cap = len + count > cap * 2 ? len + count : cap * 2;
        void* grown = allocate(grown_cap * size);
        if (len > 0) __builtin_memcpy(grown, ptr, len * size);
        __builtin_memcpy(static_cast<char*>(grown) + len * size, first, count * size);
        deallocate(ptr);
        ptr = grown;
        cap = grown_cap;
    }
    len += count;
}

} // namespace vocab_detail

String::String(Str text) { append(text); }

String& String::append(Str text) {
    chars_.append(text.begin(), text.end());
    return *this;
}

String& String::operator+=(char c) {
    chars_.push_back(c);
    return *this;
}

String operator+(Str a, Str b) {
    String joined(a);
    joined += b;
    return joined;
}

} // namespace corvane
