// YAML through the event stream of libyaml, read twice: once to refuse a
// document nested too deeply before anything is built, then to build it,
// anchors kept as finished trees that aliases copy within a budget (a
// document of nested aliases would otherwise grow without end).

#include <yaml.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "lazy_libs/library.h"
#include "preview/tree.h"

namespace preview {
namespace {

constexpr std::string_view too_deep = "nested too deeply to show as a tree";

// Owns one libyaml parser over a text and hands its events to a callback. A parser reads forward
// once, so read_yaml makes a second one for its second pass.
class Parser {
public:
    explicit Parser(std::string_view text) {
        yaml_parser_initialize(&m_parser);
        // libyaml keeps a pointer to the text and does not copy it, so the text must outlive the
        // Parser.
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~Parser() { yaml_parser_delete(&m_parser); }
    // A copy would share the buffers of the C struct, and both destructors would free them.
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Runs `each` over every event until the stream ends or `each` fails.
    base::Result<void> run(const std::function<base::Result<void>(const yaml_event_t&)>& each) {
        while (true) {
            yaml_event_t event;
            if (!yaml_parser_parse(&m_parser, &event)) return base::fail(error_text());
            // Noted before the event is deleted, since deletion wipes it.
            const bool end = event.type == YAML_STREAM_END_EVENT;
            auto step = each(event);
            // Freed before the result is looked at, so a failing callback leaks nothing. The
            // callback must therefore copy what it wants to keep, as the event's strings go with
            // it.
            yaml_event_delete(&event);
            if (!step) return step;
            if (end) return {};
        }
    }

private:
    std::string error_text() const {
        // libyaml counts lines and columns from zero, and the message shows both from one.
        const yaml_mark_t& mark = m_parser.problem_mark;
        return fmt::format("{} at byte {} line {} column {}", m_parser.problem ? m_parser.problem : "not YAML",
                           mark.index, mark.line + 1, mark.column + 1);
    }
    yaml_parser_t m_parser{};
};

// A view into the event, valid only until run deletes it. The stored length is used, so a zero
// byte inside the scalar does not cut the text.
std::string_view scalar_text(const yaml_event_t& e) {
    return {reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length};
}

// An absent tag or anchor is a null pointer in libyaml and becomes empty text here.
std::string_view tag_of(const unsigned char* tag) { return tag ? reinterpret_cast<const char*>(tag) : ""; }

bool one_of(std::string_view s, std::initializer_list<std::string_view> words) {
    for (const auto w : words)
        if (s == w) return true;
    return false;
}

// The decimal form of a YAML integer, or none if the text is not one or does not fit 64 signed
// bits. The sign is taken off first, then the base prefix: "-0x10" gives "-16", "0o17" gives "15"
// and "+7" gives "7".
std::optional<std::string> integer_text(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.starts_with("0x")) {
        base = 16;
        s.remove_prefix(2);
    } else if (s.starts_with("0o")) {
        base = 8;
        s.remove_prefix(2);
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // The whole rest must be digits: "12px" stops early and is refused, as is a bare "-" or "0x".
    if (s.empty() || error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    // The negative side reaches one further: 9223372036854775808 is accepted with a minus and
    // refused without.
    constexpr auto top = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (magnitude > top + (negative ? 1 : 0)) return std::nullopt;
    // Keeps "-0" from coming out with a sign.
    if (magnitude == 0) return "0";
    return (negative ? "-" : "") + std::to_string(magnitude);
}

// Tells whether the text is a float by its shape, without converting it: "1.", ".5" and "6e3"
// pass, while ".", "e3" and "1e" do not. Plain whole numbers pass too, so integer_text has to be
// tried first.
bool is_float(std::string_view s) {
    if (one_of(s, {".nan", ".NaN", ".NAN"})) return true;
    std::string_view rest = s;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
    if (one_of(rest, {".inf", ".Inf", ".INF"})) return true;
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++digits;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        if (i < rest.size() && (rest[i] == '-' || rest[i] == '+')) ++i;
        const std::size_t from = i;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
        if (i == from) return false;
    }
    return i == rest.size();
}

// A node as built, with what its key form and the guards need.
struct Node {
    TreeValue value;
    // Set for a number that was read as a float; the tree value itself keeps only the text.
    bool real = false;
    // Levels from this node down: a scalar or an empty list is 1, and [[1]] is 3.
    int height = 1;
    // How many nodes a copy of this one adds, itself included; aliases are charged by it.
    std::size_t nodes = 1;
};

// Picks a scalar's type by its tag first, then by its text. The order matters: quoted text must be
// settled as a string before the words and numbers are tried, or "12" in quotes would become a
// number.
Node scalar_node(const yaml_event_t& e) {
    const std::string_view text = scalar_text(e);
    const std::string_view tag = tag_of(e.data.scalar.tag);
    const bool plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    const auto named = [&](std::string_view kind) { return tag == fmt::format("tag:yaml.org,2002:{}", kind); };
    // Strings by declaration: tagged as such, quoted without a tag, or carrying a tag that none of
    // the tests below knows.
    if (named("str") || (!plain && tag.empty()) ||
        (!tag.empty() && tag != "!" && !named("int") && !named("float") && !named("bool") && !named("null")))
        return {TreeValue::string(std::string(text))};
    if (named("null") || (tag.empty() && one_of(text, {"", "~", "null", "Null", "NULL"}))) return {};
    if (named("bool") || one_of(text, {"true", "True", "TRUE", "false", "False", "FALSE"})) {
        if (one_of(text, {"true", "True", "TRUE"})) return {TreeValue::boolean(true)};
        if (one_of(text, {"false", "False", "FALSE"})) return {TreeValue::boolean(false)};
    }
    // A whole number too large for integer_text still passes is_float, so 9223372036854775808
    // stays a number with its digits as written.
    if (auto n = integer_text(text)) return {TreeValue::number(std::move(*n))};
    if (is_float(text)) return {TreeValue::number(std::string(text)), true};
    return {TreeValue::string(std::string(text))};
}

std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// Writes a list or mapping used as a key in one line: [1, a] becomes Array([Integer(1),
// String("a")]). Nested numbers are passed as not real, so [1.5] gives Array([Integer(1.5)]).
std::string debug_form(const TreeValue& v, bool real) {
    switch (v.kind) {
        case TreeKind::Null:
            return "Null";
        case TreeKind::Bool:
            return fmt::format("Boolean({})", v.truth);
        case TreeKind::Number:
            return real ? fmt::format("Real({})", debug_quoted(v.text)) : fmt::format("Integer({})", v.text);
        case TreeKind::String:
            return fmt::format("String({})", debug_quoted(v.text));
        case TreeKind::Array: {
            std::string out = "Array([";
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i) out += ", ";
                // Inside a key, a number's float-or-integer is not kept.
                out += debug_form(v.items[i], false);
            }
            return out + "])";
        }
        case TreeKind::Object: {
            std::string out = "Hash({";
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i) out += ", ";
                out += fmt::format("String({}): {}", debug_quoted(v.keys[i]), debug_form(v.items[i], false));
            }
            return out + "})";
        }
    }
    return "BadValue";
}

// Object keys in the tree are plain text, so each key node is reduced to a string. Numbers use
// their normalized text: the key 0x10 becomes "16", and True becomes "true".
std::string key_text(const Node& key) {
    switch (key.value.kind) {
        case TreeKind::String:
        case TreeKind::Number:
            return key.value.text;
        case TreeKind::Bool:
            return key.value.truth ? "true" : "false";
        case TreeKind::Null:
            return "~";
        default:
            return debug_form(key.value, key.real);
    }
}

// A list or mapping whose end has not been read yet. For a mapping, key holds the key that still
// waits for its value.
struct Frame {
    Node node;
    std::string anchor;
    std::optional<Node> key;
};

// Builds trees from events with a stack of open collections. Scalars, aliases and closed
// collections all go through finish, which attaches them to the collection on top or, with none
// open, adds them as a document.
class Builder {
public:
    base::Result<void> take(const yaml_event_t& e) {
        switch (e.type) {
            case YAML_SCALAR_EVENT: {
                Node node = scalar_node(e);
                return finish(std::move(node), anchor_of(e.data.scalar.anchor));
            }
            case YAML_ALIAS_EVENT: {
                const auto found = m_anchors.find(std::string(tag_of(e.data.alias.anchor)));
                // An alias to a node not yet finished (itself) stays unresolved.
                if (found == m_anchors.end()) return finish({}, {});
                // Charged before the copy is made, and summed over the whole stream. With a: &a
                // [x, x] the node counts 3, so b: &b [*a, *a] adds 6 and itself counts 7, which
                // the next level then repeats.
                m_copied += found->second.nodes;
                if (m_copied > yaml_alias_budget)
                    return base::fail(fmt::format("its aliases repeat more than {} nodes, too many to show as a tree",
                                                  yaml_alias_budget));
                // The copy gets no anchor of its own; the stored node stays for later aliases.
                return finish(Node(found->second), {});
            }
            case YAML_SEQUENCE_START_EVENT:
                m_stack.push_back({{TreeValue::array()}, anchor_of(e.data.sequence_start.anchor), {}});
                return {};
            case YAML_MAPPING_START_EVENT:
                m_stack.push_back({{TreeValue::object()}, anchor_of(e.data.mapping_start.anchor), {}});
                return {};
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                // libyaml reports an end only for a collection it has started, so the stack is not
                // empty here.
                Frame done = std::move(m_stack.back());
                m_stack.pop_back();
                return finish(std::move(done.node), std::move(done.anchor));
            }
            default:
                return {};
        }
    }

    std::vector<TreeValue> documents;

private:
    static std::string anchor_of(const unsigned char* a) { return std::string(tag_of(a)); }

    base::Result<void> finish(Node node, std::string anchor) {
        // Stored before the node is moved into its parent. A repeated anchor replaces the earlier
        // one for the aliases that follow.
        if (!anchor.empty()) m_anchors.insert_or_assign(std::move(anchor), node);
        if (m_stack.empty()) {
            documents.push_back(std::move(node.value));
            return {};
        }
        Frame& parent = m_stack.back();
        // In a mapping the nodes come as key, value, key, value: with no key waiting, this node is
        // the key.
        if (parent.node.value.kind == TreeKind::Object && !parent.key) {
            parent.key = std::move(node);
            return {};
        }
        // Aliases can stack one deep tree inside another.
        if (node.height > tree_depth_limit) return base::fail(std::string(too_deep));
        // Measured from the finished child, so depth brought in by an alias counts, which the
        // event pass in read_yaml cannot see.
        parent.node.height = std::max(parent.node.height, node.height + 1);
        parent.node.nodes += node.nodes;
        if (parent.node.value.kind == TreeKind::Object) {
            // Key and value are added together, which keeps keys and items the same length.
            // Repeated keys are all kept.
            parent.node.value.keys.push_back(key_text(*parent.key));
            parent.key.reset();
        }
        parent.node.value.items.push_back(std::move(node.value));
        return {};
    }

    std::vector<Frame> m_stack;
    std::unordered_map<std::string, Node> m_anchors;
    std::size_t m_copied = 0;
};

}  // namespace

base::Result<TreeValue> read_yaml(std::string_view text) {
    // The library is loaded on demand, so this must come before the first libyaml call.
    QM_TRY(lazy_libs::load(lazy_libs::Library::Yaml));
    {
        // First pass: counts open collections only, so a document nested too deeply fails before
        // any tree exists. The block also frees this parser before the second one starts.
        int depth = 0;
        Parser guard(text);
        auto checked = guard.run([&](const yaml_event_t& e) -> base::Result<void> {
            if (e.type == YAML_SEQUENCE_START_EVENT || e.type == YAML_MAPPING_START_EVENT) {
                if (++depth > tree_depth_limit) return base::fail(std::string(too_deep));
            } else if ((e.type == YAML_SEQUENCE_END_EVENT || e.type == YAML_MAPPING_END_EVENT) && depth > 0) {
                --depth;
            }
            return {};
        });
        if (!checked) return std::unexpected(std::move(checked.error()));
    }
    Builder builder;
    Parser parser(text);
    auto built = parser.run([&](const yaml_event_t& e) { return builder.take(e); });
    if (!built) return std::unexpected(std::move(built.error()));
    // A stream with no document shows as null, a single document as itself, and several as a list
    // in their order.
    if (builder.documents.empty()) return TreeValue::null();
    if (builder.documents.size() == 1) return std::move(builder.documents.front());
    TreeValue all = TreeValue::array();
    all.items = std::move(builder.documents);
    return all;
}

}  // namespace preview
