// A parse failure: the message the user sees and the range of source it
// belongs to. Errors are plain values that travel up unchanged.
#pragma once

#include "host.hpp"

namespace corvane {

struct Error {
    String message;
    Span begin;
    Span end;

    Error(String message, Span begin, Span end);
    // Out of line, as is the destructor: every fallible step of the core
    // moves and drops errors, and inline copies of the work were a good part
    // of the code the C++ compiler generates for it.
    Error(Error&& other) noexcept;
    Error& operator=(Error&& other) noexcept;
    ~Error();

    // The message is copied: made from a view, an error costs its callers
    // no string of their own, which every one of them would otherwise build
    // and destroy. new_ places it on one span (`new` is a keyword of C++),
    // spanning from the first span to the second.
    static Error new_(Span span, Str message);
    static Error spanning(Span begin, Span end, Str message);
    // An error over the contents of `group`: from its first to its last token
    // tree, or the whole group when it is empty.
    static Error group(const Host& host, const Tree& group, Str message);

    // `core::compile_error! { "message" }`, spanning begin to end. Consumes
    // the error.
    Stream into_compile_error(const Host& host) &&;
};

// The value of a fallible step, or the error that ended it: a parse's
// `Error` unless said otherwise (the command line's failures carry their
// message alone). A tagged union rather than std::variant: Result is in
// nearly every signature of the core, and the variant's machinery,
// instantiated for each of them, was a good part of the time the C++
// compiler takes over the core.
template <class T, class E = Error> class [[nodiscard]] Result {
public:
    // By reference rather than by value: an error passed up a step is then
    // moved once, not twice with a destruction between.
    Result(T&& value) : ok_(true) { ::new (static_cast<void*>(&value_), place) T(corvane::move(value)); }
    Result(const T& value) : ok_(true) { ::new (static_cast<void*>(&value_), place) T(value); }
    Result(E&& error) : ok_(false) { ::new (static_cast<void*>(&error_), place) E(corvane::move(error)); }
    Result(const E& error) : ok_(false) { ::new (static_cast<void*>(&error_), place) E(error); }
    Result(Result&& other) noexcept : ok_(other.ok_) {
        if (ok_)
            ::new (static_cast<void*>(&value_), place) T(corvane::move(other.value_));
        else
            ::new (static_cast<void*>(&error_), place) E(corvane::move(other.error_));
    }
    Result& operator=(Result&& other) noexcept {
        if (this != &other) {
            destroy();
            ok_ = other.ok_;
            if (ok_)
                ::new (static_cast<void*>(&value_), place) T(corvane::move(other.value_));
            else
                ::new (static_cast<void*>(&error_), place) E(corvane::move(other.error_));
        }
        return *this;
    }
    ~Result() { destroy(); }

    bool ok() const { return ok_; }
    T& value() & {
        CORVANE_ASSERT(ok_);
        return value_;
    }
    const T& value() const& {
        CORVANE_ASSERT(ok_);
        return value_;
    }
    T&& value() && {
        CORVANE_ASSERT(ok_);
        return corvane::move(value_);
    }
    E& error() & {
        CORVANE_ASSERT(!ok_);
        return error_;
    }
    const E& error() const& {
        CORVANE_ASSERT(!ok_);
        return error_;
    }
    E&& error() && {
        CORVANE_ASSERT(!ok_);
        return corvane::move(error_);
    }

private:
    void destroy() {
        if (ok_)
            value_.~T();
        else
            error_.~E();
    }

    bool ok_;
    union {
        T value_;
        E error_;
    };
};

struct Unit {};
using Status = Result<Unit>;
inline Status success() { return Unit{}; }

} // namespace corvane

#define CORVANE_CONCAT_(a, b) a##b
#define CORVANE_CONCAT(a, b) CORVANE_CONCAT_(a, b)

// Evaluates a Result; returns its error from the enclosing function, or binds
// its value to `decl`. An `auto&&` declaration takes the value where it lies,
// without moving it out: the Result lives to the end of the scope.
#define CORVANE_TRY_ASSIGN(decl, expr) CORVANE_TRY_ASSIGN_(CORVANE_CONCAT(try_, __LINE__), decl, expr)
#define CORVANE_TRY_ASSIGN_(tmp, decl, expr)                                                                           \
    auto tmp = (expr);                                                                                                 \
    if (!tmp.ok()) return corvane::move(tmp).error();                                                                  \
    decl = corvane::move(tmp).value()

// Evaluates a Status; returns its error from the enclosing function.
#define CORVANE_TRY(expr)                                                                                              \
    do {                                                                                                               \
        auto corvane_status_ = (expr);                                                                                 \
        if (!corvane_status_.ok()) return corvane::move(corvane_status_).error();                                      \
    } while (false)
