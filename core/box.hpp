// A value on the heap with exactly one owner: std::unique_ptr for the core's
// two uses of it. The core's headers stay clear of <memory>, whose parsing
// alone doubles the time the C++ compiler takes over each file of the core;
// every clean build of a crate that uses corvane waits for that.
#pragma once

#include "vocab.hpp"

namespace corvane {

template <class T> class Box {
public:
    Box() = default;
    template <class... Args> static Box make(Args&&... args) {
        Box box;
        box.p_ = ::new (allocate(sizeof(T), alignof(T)), place) T(corvane::forward<Args>(args)...);
        return box;
    }
    Box(Box&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Box& operator=(Box&& other) noexcept {
        if (this != &other) {
            destroy();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    ~Box() { destroy(); }

    T* get() const { return p_; }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        destroy();
        p_ = nullptr;
    }

private:
    void destroy() {
        if (p_ == nullptr) return;
        p_->~T();
        deallocate(p_, sizeof(T), alignof(T));
    }

    T* p_ = nullptr;
};

} // namespace corvane
