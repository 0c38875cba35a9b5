// A value or the message that says why there is none: how the command line
// passes failures up to the command that reports them.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvane::cli {

struct Failure {
    std::string message;
};

template <class T> class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return v_.index() == 0; }
    const T& value() const& { return *std::get_if<0>(&v_); }
    T&& value() && { return std::move(*std::get_if<0>(&v_)); }
    const std::string& message() const { return std::get_if<1>(&v_)->message; }
    Failure failure() const { return *std::get_if<1>(&v_); }

private:
    std::variant<T, Failure> v_;
};

} // namespace corvane::cli
