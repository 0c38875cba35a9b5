// The macro table of macros.def as C++ values: what the core dispatches on,
// the selector keywords, and the message that lists them.
#pragma once

#include "abi.h"
#include "vocab.hpp"

namespace corvane {

enum class Form : unsigned char {
    Selector, // an attribute whose name is its selector's keyword
    Attr,     // `attr`: attributes or `const`, when its selector holds
    Function, // function-like: a whole selector
    Nested,   // `nested`: the gates inside its item
};

struct Macro {
    cv_macro id;
    Str name;
    Form form;

    constexpr bool is_attribute() const { return form != Form::Function; }
};

inline constexpr Macro kMacros[] = {
#define CORVANE_FORM_SELECTOR Form::Selector
#define CORVANE_FORM_ATTR Form::Attr
#define CORVANE_FORM_FUNCTION Form::Function
#define CORVANE_FORM_NESTED Form::Nested
#define CORVANE_MACRO(id, name, form) {CV_MACRO_##id, #name, CORVANE_FORM_##form},
#include "macros.def"
#undef CORVANE_MACRO
#undef CORVANE_FORM_SELECTOR
#undef CORVANE_FORM_ATTR
#undef CORVANE_FORM_FUNCTION
#undef CORVANE_FORM_NESTED
};
static_assert(sizeof kMacros / sizeof kMacros[0] == CV_MACRO_COUNT);

namespace macros {

// The row of `id`, which must be below CV_MACRO_COUNT.
constexpr const Macro& of(cv_macro id) { return kMacros[id]; }

// The macro called `name`, of either form.
constexpr Optional<cv_macro> find(Str name) {
    for (const Macro& m : kMacros)
        if (m.name == name) return m.id;
    return none;
}

// The selector a keyword starts: the selector attribute of that name. The
// lengths are compared here, on every selector of every use: at -Og the
// comparison of texts is a call, and most rows differ in length.
constexpr Optional<cv_macro> keyword(Str word) {
    for (const Macro& m : kMacros)
        if (m.form == Form::Selector && m.name.size() == word.size() && m.name == word) return m.id;
    return none;
}

namespace detail {

inline constexpr Str kExpectedOneOf = "expected one of ";

// `stable`, `beta`, ... : the selector keywords, in the table's order.
template <class Write> constexpr void keyword_list(Write write) {
    bool first = true;
    for (const Macro& m : kMacros) {
        if (m.form != Form::Selector) continue;
        if (!first) write(", ");
        first = false;
        write("`");
        write(m.name);
        write("`");
    }
}

constexpr size_t keyword_message_size() {
    size_t size = kExpectedOneOf.size();
    keyword_list([&](Str part) { size += part.size(); });
    return size;
}

struct KeywordMessage {
    char text[keyword_message_size()] = {};

    constexpr KeywordMessage() {
        size_t at = 0;
        auto write = [&](Str part) {
            for (char c : part)
                text[at++] = c;
        };
        write(kExpectedOneOf);
        keyword_list(write);
    }
};

inline constexpr KeywordMessage kKeywordMessage{};

} // namespace detail

// What a selector that does not begin with a keyword is told.
inline constexpr Str keyword_message{detail::kKeywordMessage.text, sizeof detail::kKeywordMessage.text};

} // namespace macros
} // namespace corvane
