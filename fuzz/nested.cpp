// Rust source through the lexer into the extent finder and `nested`.
//
// Input: one byte that picks what the top level holds for the extent finder
// (by its value modulo the kinds of sequence), then Rust source, in which
// three bytes no Rust source needs stand for gates, so that inputs reach them
// often:
//
//   @   #[corvane::since(1.0)]           kept on every compiler
//   $   #[corvane::before(1.0)]          removed on every compiler
//   `   #[corvane::attr(since(1.0), doc = "x")]
//
// Inputs that do not lex are skipped. Checked, for every input:
// - the nodes of the top level and of every group `find` looks into cover
//   their sequence in order, each from its first attribute, and a node's
//   separator is its last tree, a comma;
// - each gate stands in the run of attributes before its node, or on no node;
// - `nested`'s output is readable and lexes again once printed, starts with
//   one compile error per erroneous gate, and is the input with exactly each
//   removed node (its separator with it) and each gate's own attribute taken
//   out: every other tree the very node that came in, a group built again
//   only on the way to a gate.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "arena.hpp"
#include "lexer.hpp"
#include "nested.hpp"
#include "printer.hpp"

namespace {

using namespace corvane;
using host::Arena;
using host::NodeId;
using Nodes = std::vector<NodeId>;

Arena& arena() {
    static Arena instance;
    return instance;
}

[[noreturn]] void violated(const std::string& what, const std::string& detail) {
    std::fprintf(stderr, "nested: %s\n%s\n", what.c_str(), detail.c_str());
    std::abort();
}

std::string source_of(std::string_view input) {
    std::string out;
    for (char c : input) {
        if (c == '@')
            out += "#[corvane::since(1.0)] ";
        else if (c == '$')
            out += "#[corvane::before(1.0)] ";
        else if (c == '`')
            out += "#[corvane::attr(since(1.0), doc = \"x\")] ";
        else
            out += c;
    }
    return out;
}

Nodes top(const Arena& a, cv_stream stream) {
    auto view = a.view(stream);
    if (!view) violated("a stream is not readable", std::string(a.failure()));
    Nodes nodes(view->head.begin(), view->head.end());
    nodes.insert(nodes.end(), view->tail.begin(), view->tail.end());
    return nodes;
}

void check_extents(Slice<const cv_token> trees, extent::Holds holds, const std::string& where) {
    Vec<extent::Extent> found = extent::nodes(trees, holds);
    std::size_t at = 0;
    for (const extent::Extent& e : found) {
        if (at == 0 && e.first > 0) at = e.first; // past inner attributes
        if (e.first != at || e.start < e.first || e.end <= e.first || e.end > trees.size())
            violated("the nodes do not cover " + where + " in order",
                     std::to_string(at) + ": " + std::to_string(e.first) + ".." + std::to_string(e.start) + ".." +
                         std::to_string(e.end) + " of " + std::to_string(trees.size()));
        if (e.separator) {
            const cv_token& last = trees[e.end - 1];
            if (last.kind != CV_PUNCT || last.text.len != 1 || last.text.ptr[0] != ',')
                violated("a separator that is no comma in " + where, std::to_string(e.end - 1));
        }
        at = e.end;
    }
    if (!found.empty() && at != trees.size()) violated("the nodes end before " + where + " does", std::to_string(at));
}

// The input's trees of one group as the output must hold them.
struct Expected {
    std::vector<bool> dropped;
    std::vector<bool> attached; // the `#` of an attribute `attr` gives
    std::vector<int> entered;   // the index of the group written again, or -1
};

class Compare {
public:
    Compare(Arena& a, std::vector<Expected> expected) : a_(a), expected_(std::move(expected)) {}

    void group(std::size_t g, const Nodes& in, const Nodes& out, std::size_t from) {
        const Expected& e = expected_[g];
        std::size_t o = from;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (e.dropped[i]) continue;
            if (e.attached[i]) {
                if (o + 1 >= out.size() || a_.node(out[o]).kind != CV_PUNCT || a_.node(out[o]).ch != '#' ||
                    a_.node(out[o + 1]).kind != CV_GROUP_BRACKET)
                    violated("no attribute where `attr` attaches one", position(g, i));
                Nodes inside = children(out[o + 1]);
                if (inside.empty() || a_.node(inside[0]).kind != CV_IDENT ||
                    std::string_view(a_.node(inside[0]).text, a_.node(inside[0]).len) != "cfg_attr")
                    violated("`attr` attached something else than cfg_attr", position(g, i));
                o += 2;
                ++i; // the bracket group
                continue;
            }
            if (o >= out.size()) violated("the output ends early", position(g, i));
            if (e.entered[i] >= 0) {
                const host::Node& was = a_.node(in[i]);
                const host::Node& now = a_.node(out[o]);
                if (now.kind != was.kind) violated("a group written again changed its delimiter", position(g, i));
                group(static_cast<std::size_t>(e.entered[i]), children(in[i]), children(out[o]), 0);
            } else if (out[o] != in[i]) {
                violated("a tree that no gate touches is not the one that came in", position(g, i));
            }
            ++o;
        }
        if (o != out.size()) violated("the output has trees the input lacks", position(g, in.size()));
    }

private:
    Nodes children(NodeId id) const {
        std::span<const NodeId> c = a_.children(a_.node(id));
        return {c.begin(), c.end()};
    }
    std::string position(std::size_t g, std::size_t i) const {
        return "group " + std::to_string(g) + ", tree " + std::to_string(i);
    }

    Arena& a_;
    std::vector<Expected> expected_;
};

void check_nested(Arena& a, const Nodes& item) {
    Host host(*a.table());
    Slice<const cv_token> trees = host.read({a.stream_from(item)});
    nested::Gates found = nested::find(host, trees, "corvane");
    if (host.failed()) violated("find failed the host", std::string(a.failure()));

    std::vector<Expected> expected(found.groups.size());
    for (std::size_t g = 0; g < found.groups.size(); ++g) {
        const nested::Group& group = found.groups[g];
        check_extents(group.trees, group.holds, "group " + std::to_string(g));
        std::size_t n = group.trees.size();
        expected[g] = {std::vector<bool>(n), std::vector<bool>(n), std::vector<int>(n, -1)};
    }
    std::size_t errors = 0;
    auto enter = [&](std::size_t g) {
        for (; g != 0 && expected[found.groups[g].parent].entered[found.groups[g].at] < 0; g = found.groups[g].parent)
            expected[found.groups[g].parent].entered[found.groups[g].at] = static_cast<int>(g);
    };
    for (const nested::Gate& gate : found.gates) {
        const extent::Extent& node = gate.node;
        if (node.place != extent::Place::None && !(node.first <= gate.attribute && gate.attribute < node.start))
            violated("a gate outside the attributes of its node", std::to_string(gate.attribute));
        if (node.place == extent::Place::Item || node.place == extent::Place::FileModule) continue;
        Expected& e = expected[gate.group];
        enter(gate.group);
        if (!gate.use.ok()) {
            ++errors;
            e.dropped[gate.attribute] = e.dropped[gate.attribute + 1] = true;
            continue;
        }
        const use::Use& use = gate.use.value();
        bool holds = use.holds(COMPILER_VERSION);
        if (use.addition && holds) {
            e.attached[gate.attribute] = true;
        } else if (use.addition || holds) {
            e.dropped[gate.attribute] = e.dropped[gate.attribute + 1] = true;
        } else {
            for (std::size_t i = node.first; i < node.end; ++i)
                e.dropped[i] = true;
        }
    }
    for (Expected& e : expected)
        for (std::size_t i = 0; i < e.dropped.size(); ++i)
            if (e.dropped[i]) e.attached[i] = false;

    cv_stream args = a.make_stream();
    cv_stream out = corvane_expand(a.table(), CV_MACRO_NESTED, args, a.stream_from(item));
    if (out == 0 || a.failed())
        violated("nested gave no stream", std::string(a.internal_error().value_or(a.failure())));
    Nodes output = top(a, out);
    if (output.size() < errors * 6) violated("fewer trees than compile errors", std::to_string(errors));
    for (std::size_t k = 0; k < errors; ++k) {
        const host::Node& name = a.node(output[k * 6 + 3]);
        if (name.kind != CV_IDENT || std::string_view(name.text, name.len) != "compile_error")
            violated("an erroneous gate without its compile error", std::to_string(k));
    }
    Compare(a, std::move(expected)).group(0, item, output, errors * 6);

    std::string printed = host::print(a, out);
    host::LexOptions options;
    options.invisible_groups = false;
    if (!host::lex(a, printed, options).ok()) violated("the output does not lex again", printed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto holds = static_cast<extent::Holds>(data[0] % (static_cast<unsigned>(extent::Holds::Other) + 1));
    std::string source = source_of(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

    Arena& a = arena();
    a.clear();
    host::Lexed lexed = host::lex(a, source);
    if (!lexed.ok()) return 0;
    Nodes item = top(a, lexed.stream);
    {
        Host host(*a.table());
        check_extents(host.read({a.stream_from(item)}), holds, "the top level");
    }
    check_nested(a, item);
    return 0;
}
