/*
 * Grows untyped storage for vectors of trivially copyable values, and for String through its
 * Vec<char>. Values travel as raw bytes, so one storage must keep the same size and alignment
 * throughout. Pushing and appending update the caller's pointer, length and capacity by reference;
 * reserving returns only the new pointer.
 */
#include "vocab.hpp"

namespace corvane {

namespace vocab_detail {

void* reserve_plain(void* ptr, size_t len, size_t old_cap, size_t cap, size_t size, size_t align) {
    void* grown = allocate(array_bytes(cap, size), align);
    if (len > 0) copy_bytes(grown, ptr, len * size);
    if (ptr != nullptr) deallocate(ptr, old_cap * size, align);
    return grown;
}

void* push_plain(void*& ptr, size_t& len, size_t& cap, const void* value, size_t size, size_t align) {
    if (len == cap) {
        size_t grown_cap = cap == 0 ? 4 : checked_sum(cap, cap);
        ptr = reserve_plain(ptr, len, cap, grown_cap, size, align);
        // Set only after the call above, which needs the old capacity to size its deallocation.
        cap = grown_cap;
    }
    void* slot = static_cast<char*>(ptr) + len * size;
    copy_bytes(slot, value, size);
    ++len;
    return slot;
}

void append_plain(void*& ptr, size_t& len, size_t& cap, const void* first, size_t count, size_t size, size_t align) {
    // Appending nothing leaves an unallocated vector with its null pointer.
    if (count == 0) return;
    size_t needed = checked_sum(len, count);
    if (needed <= cap) {
        move_bytes(static_cast<char*>(ptr) + len * size, first, count * size);
    } else {
        // Doubling, so that text built a character at a time grows rarely;
        // `first` is read before the old storage goes.
        size_t doubled = checked_sum(cap, cap);
        // With len 3 and cap 4, adding 2 gives 8, while adding 6 gives exactly 9.
        size_t grown_cap = needed > doubled ? needed : doubled;
        void* grown = allocate(array_bytes(grown_cap, size), align);
        if (len > 0) copy_bytes(grown, ptr, len * size);
        copy_bytes(static_cast<char*>(grown) + len * size, first, count * size);
        if (ptr != nullptr) deallocate(ptr, cap * size, align);
        ptr = grown;
        cap = grown_cap;
    }
    len += count;
}

} // namespace vocab_detail

String::String(Str text) { append(text); }

String::~String() = default;

String& String::append(Str text) {
    chars_.append(text.begin(), text.end());
    return *this;
}

String& String::operator+=(char c) {
    chars_.push_back(c);
    return *this;
}

String operator+(Str a, Str b) {
    // The result owns a copy, so neither operand has to outlive it.
    String joined(a);
    joined += b;
    return joined;
}

} // namespace corvane
