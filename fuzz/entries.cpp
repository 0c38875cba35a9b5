// Bytes through the Rust lexer into every macro.
//
// Input: one byte that picks the macro ('0' `stable` … '8' `attr`, '9'
// `cfg`, ':' `nested`), then the arguments as Rust source, then optionally a
// 0xFF byte and the item as Rust source (`cfg` reads the arguments only),
// then optionally another 0xFF byte and the compiler to expand for
// (fuzz::compiler_from; without it, the compiled-in one). 0xFF never occurs
// in UTF-8, so it cannot be part of either text. « » write none-delimited
// groups. Inputs that do not lex are skipped: rustc would have refused them
// before any macro ran.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "invariants.hpp"
#include "lexer.hpp"

namespace {

corvane::host::Arena& arena() {
    static corvane::host::Arena instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    if (size == 0) return 0;
    const Macro& macro = fuzz::macro_for(data[0]);
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t split = rest.find('\xff');
    std::string_view args_text = rest.substr(0, split);
    std::string_view item_text = split == std::string_view::npos ? std::string_view{} : rest.substr(split + 1);
    std::size_t item_end = item_text.find('\xff');
    std::string_view compiler =
        item_end == std::string_view::npos ? std::string_view{} : item_text.substr(item_end + 1);
    item_text = item_text.substr(0, item_end);

    host::Arena& a = arena();
    a.clear();
    host::LexOptions options;
    options.invisible_groups = true;
    host::Lexed args = host::lex(a, args_text, options);
    if (!args.ok()) return 0;
    host::Lexed item = host::lex(a, item_text, options);
    if (!item.ok()) return 0;

    // The arguments are the first source lexed in this arena; errors may
    // point into them only.
    fuzz::Region region{1, 0, static_cast<std::uint32_t>(args_text.size())};
    if (a.source_text(region.source) != args_text) {
        std::fprintf(stderr, "the arena did not number the arguments' source 1\n");
        std::abort();
    }
    fuzz::Checker(a, region, fuzz::compiler_from(compiler)).check(macro, args.stream, item.stream);
    return 0;
}
