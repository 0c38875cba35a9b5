// How a command says what it finds, as the command line asked: laid out as
// rustc lays out its diagnostics, in its colours or not, or as JSON records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/diagnostic.hpp"
#include "report/json.hpp"

namespace corvane::cli {

// How findings are written: for people (rustc's layout on the error
// stream), or as one JSON record per line on the output.
enum class Format : std::uint8_t { Text, Json };

struct Style {
    Format format = Format::Text;
    bool color = false;

    bool json() const { return format == Format::Json; }

    // The diagnostic; in JSON with the selector it is about and the
    // command's answer for it (a JSON value).
    std::string operator()(const Diagnostic& d, std::optional<std::string> selector = std::nullopt,
                           std::string_view result = "null") const {
        if (!json()) return render(d, color);
        json::Record r = json::of(d);
        r.selector = std::move(selector);
        r.result = result;
        return json::line(r);
    }
};

} // namespace corvane::cli
