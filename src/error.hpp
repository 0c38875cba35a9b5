// A parse failure: the message the user sees and the range of source it
// belongs to. Errors are plain values that travel up unchanged.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "host.hpp"

namespace corvane {

struct Error {
    std::string message;
    Span begin;
    Span end;

    static Error new_(Span span, std::string message) { return new2(span, span, std::move(message)); }
    static Error new2(Span begin, Span end, std::string message) { return Error{std::move(message), begin, end}; }
    // An error over the contents of `group`: from its first to its last token
    // tree, or the whole group when it is empty.
    static Error group(const Host& host, Tree group, std::string message);

    // `compile_error! { "message" }`, spanning begin to end. Consumes the error.
    Stream into_compile_error(const Host& host) &&;
};

// The value of a fallible step, or the error that ended it.
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    T& value() & { return *std::get_if<0>(&v_); }
    T&& value() && { return std::move(*std::get_if<0>(&v_)); }
    Error& error() & { return *std::get_if<1>(&v_); }
    Error&& error() && { return std::move(*std::get_if<1>(&v_)); }

private:
    std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status success() { return Unit{}; }

} // namespace corvane

#define CORVANE_CONCAT_(a, b) a##b
#define CORVANE_CONCAT(a, b) CORVANE_CONCAT_(a, b)

// Evaluates a Result; returns its error from the enclosing function, or binds
// its value to `decl`.
#define CORVANE_TRY_ASSIGN(decl, expr) CORVANE_TRY_ASSIGN_(CORVANE_CONCAT(try_, __LINE__), decl, expr)
#define CORVANE_TRY_ASSIGN_(tmp, decl, expr)                                                                           \
    auto tmp = (expr);                                                                                                 \
    if (!tmp.ok()) return std::move(tmp).error();                                                                      \
    decl = std::move(tmp).value()

// Evaluates a Status; returns its error from the enclosing function.
#define CORVANE_TRY(expr)                                                                                              \
    do {                                                                                                               \
        auto corvane_status_ = (expr);                                                                                 \
        if (!corvane_status_.ok()) return std::move(corvane_status_).error();                                          \
    } while (false)
