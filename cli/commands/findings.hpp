// A command's findings in the format it was asked for: laid out as rustc
// lays out its diagnostics, or as JSON records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.hpp"
#include "report/json.hpp"

namespace corvane::cli {

struct Findings {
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
