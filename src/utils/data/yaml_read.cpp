/*
 * Turns YAML text into values in two passes, each with its own libyaml parser. The guard pass
 * builds nothing: it adds up nesting, values and bytes as if each alias to a finished node were
 * copied out, and refuses the text past a limit. The loader pass keeps a stack of open collections
 * and moves each finished node into its parent, or into the document root when none is open. Both
 * must number anchors at the same events, since the guard's findings are looked up by number in
 * the loader. The library must be loaded before either pass.
 */
#include "utils/data/yaml_read.h"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "base/debug_text.h"
#include "base/text.h"
#include "lazy_libs/library.h"

namespace utils {
namespace {

const std::string too_deep = fmt::format("This YAML nests more than {} levels deep.", yaml_depth_limit);
const std::string too_large =
    fmt::format("This YAML stands for more than {} values or {} MB once its aliases (*name) are copied out.",
                yaml_value_limit, yaml_byte_limit / 1'048'576);

ConvertError unpositioned(std::string message) { return {std::nullopt, std::nullopt, std::move(message)}; }

ConvertError at_mark(const yaml_mark_t& mark, std::string_view description) {
    return {mark.line + 1, mark.column + 1, fmt::format("Not valid YAML: {}", description)};
}

// One event, deleted when it goes out of scope.
class Event {
public:
    Event() = default;
    ~Event() { yaml_event_delete(&m_event); }
    // The event owns memory that yaml_event_delete frees, so a copy would free it twice.
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    yaml_event_t* get() { return &m_event; }
    const yaml_event_t& operator*() const { return m_event; }
    const yaml_event_t* operator->() const { return &m_event; }

private:
    // Zeroed so that the destructor finds an empty event, with nothing to free, when none was read
    // into it.
    yaml_event_t m_event{};
};

// Owns the libyaml parser but not the text, which libyaml reads through a pointer, so the text
// must outlive this object. Events cannot be rewound, which is why each pass creates its own
// parser.
class EventParser {
public:
    explicit EventParser(std::string_view text) : m_text(text) {
        yaml_parser_initialize(&m_parser);
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~EventParser() { yaml_parser_delete(&m_parser); }
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    // False means a fault, which fault() then describes. libyaml overwrites the event without
    // freeing what it held, so pass a fresh Event each time.
    [[nodiscard]] bool next(Event& event) { return yaml_parser_parse(&m_parser, event.get()) != 0; }

    // The reader's own description of the fault `next` met, where it met it.
    [[nodiscard]] ConvertError fault() const {
        // A failed allocation sets libyaml's error code but no problem text.
        const std::string problem = m_parser.problem ? m_parser.problem : "the reader ran out of memory";
        const std::string description = m_parser.context ? fmt::format("{}, {}", m_parser.context, problem) : problem;
        if (m_parser.error != YAML_READER_ERROR) return at_mark(m_parser.problem_mark, description);
        // Encoding faults carry a byte offset instead of a mark.
        const std::size_t offset = std::min(m_parser.problem_offset, m_text.size());
        const std::string_view before = m_text.substr(0, offset);
        const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
        yaml_mark_t mark{};
        mark.line = static_cast<std::size_t>(std::ranges::count(before, '\n'));
        // Columns count characters, as the reader's marks do.
        mark.column = static_cast<std::size_t>(std::ranges::count_if(
            before.substr(line_start), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        return at_mark(mark, description);
    }

private:
    std::string_view m_text;
    yaml_parser_t m_parser{};
};

// Scalars need the explicit length: a double-quoted one can hold a NUL through an escape, which
// the overload below would take for the end.
std::string_view text_of(const unsigned char* text, std::size_t length) {
    return {reinterpret_cast<const char*>(text), length};
}
std::string_view text_of(const unsigned char* text) {
    return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Both passes number anchors the same way: every definition takes the next
// number, and an alias means the latest definition of its name. Numbers stay
// valid across the documents of one stream.
class AnchorNumbers {
public:
    // Returns 0 for a node without an anchor, so real numbers start at 1 and the result can be
    // tested as a flag. Both passes call this when a collection starts, not when it ends: in "&a
    // [&b x]" a is 1 and b is 2.
    std::uint32_t define(const unsigned char* name) {
        if (!name) return 0;
        const std::uint32_t id = ++m_last;
        m_latest[std::string(text_of(name))] = id;
        return id;
    }
    // An anchor whose collection is still open is found too; callers recognise that case because
    // nothing finished is stored under its number yet.
    [[nodiscard]] std::optional<std::uint32_t> find(const unsigned char* name) const {
        const auto found = m_latest.find(std::string(text_of(name)));
        if (found == m_latest.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] std::uint32_t count() const { return m_last; }

private:
    std::unordered_map<std::string, std::uint32_t> m_latest;
    std::uint32_t m_last = 0;
};

// Clamps at the maximum, since a wrapped total could fall back below the limits. Subtracting from
// the maximum keeps the test itself from overflowing.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What the guard learnt for the loader: which anchors some alias copies, so
// that the loader keeps a finished copy of those alone (keeping one of every
// anchored node would cost memory no limit counts).
struct GuardFindings {
    // Only as long as the highest copied number requires, so check the size before indexing.
    std::vector<bool> copied;  // by anchor number
};

// The first pass: counts what the text stands for without building it.
std::expected<GuardFindings, ConvertError> guard(std::string_view text) {
    // What one copy of a finished anchored node adds: its values, itself included, its scalar
    // bytes, and the levels it nests, which is 0 for a scalar and 1 for a flat list.
    struct Summary {
        std::uint64_t values = 0;
        std::uint64_t bytes = 0;
        std::uint64_t reach = 0;
    };
    // A collection not yet closed. values and bytes are the running totals from just before it
    // opened; depth is its own level and deepest the greatest level reached inside it, alias
    // copies included.
    struct Open {
        std::uint32_t anchor = 0;
        std::uint64_t values = 0;
        std::uint64_t bytes = 0;
        std::uint64_t depth = 0;
        std::uint64_t deepest = 0;
    };
    EventParser parser(text);
    AnchorNumbers anchors;
    std::unordered_map<std::uint32_t, Summary> table;
    std::vector<Open> stack;
    GuardFindings findings;
    std::uint64_t values = 0;
    std::uint64_t bytes = 0;
    while (true) {
        Event event;
        // The loader meets the same fault and reports it with its position.
        if (!parser.next(event)) return findings;
        switch (event->type) {
            case YAML_SCALAR_EVENT: {
                const std::uint64_t length = event->data.scalar.length;
                if (const std::uint32_t id = anchors.define(event->data.scalar.anchor)) table[id] = {1, length, 0};
                values = saturating_add(values, 1);
                bytes = saturating_add(bytes, length);
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                // Tested before the push, so the 128th open collection is accepted and the 129th
                // refused. The bound also limits the recursion in hash_of, the comparisons and
                // yaml_debug_form.
                if (stack.size() >= yaml_depth_limit) return std::unexpected(unpositioned(too_deep));
                const unsigned char* name = event->type == YAML_SEQUENCE_START_EVENT ? event->data.sequence_start.anchor
                                                                                     : event->data.mapping_start.anchor;
                const std::uint64_t depth = stack.size() + 1;
                // The totals are noted before the collection itself is counted, so that the
                // difference at its end includes it. For "&a [x, y]" at the start of a text they
                // go from 0 to 3, and each copy costs 3 values.
                stack.push_back({anchors.define(name), values, bytes, depth, depth});
                values = saturating_add(values, 1);
                break;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                if (stack.empty()) break;
                const Open closed = stack.back();
                stack.pop_back();
                // The entry is made only at the end, so an alias inside the collection finds none.
                // A collection at level 2 whose inner list is at level 3 gets a reach of 3 - 2 + 1
                // = 2.
                if (closed.anchor)
                    table[closed.anchor] = {values - closed.values, bytes - closed.bytes,
                                            closed.deepest - closed.depth + 1};
                // Handed outward so that an enclosing anchored collection knows its full depth
                // when it closes.
                if (!stack.empty()) stack.back().deepest = std::max(stack.back().deepest, closed.deepest);
                break;
            }
            case YAML_ALIAS_EVENT: {
                const auto id = anchors.find(event->data.alias.anchor);
                // An alias to a name never defined is the loader's to report.
                if (!id) return findings;
                const auto found = table.find(*id);
                if (found == table.end()) break;  // its collection is still open
                // The copy hangs below the collections open here: a node of reach 2, aliased
                // inside 3 of them, goes down to level 5.
                const std::uint64_t reach = found->second.reach + stack.size();
                if (reach > yaml_depth_limit) return std::unexpected(unpositioned(too_deep));
                // The entry already contains the aliases inside the node, so nested copies
                // multiply without being walked. With "&a [x, y]" at 3 values, "&b [*a, *a]" comes
                // to 1 + 3 + 3 = 7, and an alias to b adds 7 more.
                values = saturating_add(values, found->second.values);
                bytes = saturating_add(bytes, found->second.bytes);
                if (!stack.empty()) stack.back().deepest = std::max(stack.back().deepest, reach);
                if (findings.copied.size() <= *id) findings.copied.resize(*id + 1);
                findings.copied[*id] = true;
                break;
            }
            case YAML_STREAM_END_EVENT:
                return findings;
            default:
                break;
        }
        // Reached after each event that adds to the totals, so counting stops at the first one
        // past a limit. A text that exactly meets a limit is accepted.
        if (values > yaml_value_limit || bytes > yaml_byte_limit) return std::unexpected(unpositioned(too_large));
    }
}

// Empty text is refused, so a bare "0x" or "+" is no number. Callers pass base 8, 10 or 16;
// letters count only for 16, and "8" fails in base 8.
bool is_digits(std::string_view s, int base) {
    if (s.empty()) return false;
    return std::ranges::all_of(s, [base](char c) {
        if (c >= '0' && c <= '9') return c - '0' < base;
        return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    });
}

// The end is compared because std::from_chars stops at the first character it cannot use: "12a"
// would otherwise give 12. A number outside the signed range gives nothing.
std::optional<std::int64_t> read_integer(std::string_view s, int base) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Digits only after the prefix: "0x-1" and "+-1" stay strings.
std::optional<std::int64_t> read_unsigned_form(std::string_view s, int base) {
    if (!is_digits(s, base)) return std::nullopt;
    return read_integer(s, base);
}

// Accepts "1.", ".5" and "1e5", but not ".", "1e" or "1.2.3". Integers such as "12" pass as well,
// so a caller that tells the two apart must try integers first.
bool is_real(std::string_view s) {
    static constexpr std::string_view specials[] = {".inf",  ".Inf",  ".INF",  "+.inf", "+.Inf", "+.INF",
                                                    "-.inf", "-.Inf", "-.INF", ".nan",  ".NaN",  ".NAN"};
    if (std::ranges::find(specials, s) != std::end(specials)) return true;
    std::size_t at = 0;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        return at - from;
    };
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    // Digits on both sides of the point are added together, so either side may be empty but not
    // both.
    std::size_t mantissa = digits();
    if (at < s.size() && s[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == s.size();
}

// Words such as yes, no, on and off are not booleans here.
std::optional<bool> read_boolean(std::string_view s) {
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    return std::nullopt;
}

// An integer as the core schema writes one: decimal digits after an
// optional sign, or hexadecimal (0x) or octal (0o) digits alone.
struct CoreInteger {
    // Held includes the large values kept as a YamlReal. OutOfRange means well-formed digits that
    // are too big, which !!int reports with a message of its own.
    enum class Fit : std::uint8_t { Held, NotAnInteger, OutOfRange };
    Fit fit = Fit::NotAnInteger;
    // Above the signed range, its decimal digits in a real, which the
    // writers take for the unsigned integer JSON holds.
    YamlValue value = {};
};

// "0o17" gives 15 and "-5" gives -5, while "-0x1" is no integer: a sign and a prefix are
// alternatives, so the x is left among the decimal digits.
CoreInteger core_integer(std::string_view s) {
    int base = 10;
    bool negative = false;
    std::string_view digits = s;
    if (s.starts_with("0x") || s.starts_with("0o")) {
        base = s[1] == 'x' ? 16 : 8;
        digits.remove_prefix(2);
    } else if (s.starts_with('+') || s.starts_with('-')) {
        negative = s.front() == '-';
        digits.remove_prefix(1);
    }
    if (!is_digits(digits, base)) return {};
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // The digits were checked above, so a failure here means a magnitude beyond
    // 18446744073709551615.
    if (error != std::errc() || end != digits.data() + digits.size()) return {CoreInteger::Fit::OutOfRange};
    constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > top + 1) return {CoreInteger::Fit::OutOfRange};
        // The lowest value has its own branch because 9223372036854775808 does not fit
        // std::int64_t and so cannot be produced by negation.
        const std::int64_t value =
            magnitude == top + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
        return {CoreInteger::Fit::Held, {value}};
    }
    if (magnitude <= top) return {CoreInteger::Fit::Held, {static_cast<std::int64_t>(magnitude)}};
    // Hexadecimal and octal come out in decimal here: 0xffffffffffffffff becomes the text
    // 18446744073709551615.
    return {CoreInteger::Fit::Held, {YamlReal{std::to_string(magnitude)}}};
}

// Tries the readings in turn and ends with a string, so no text is refused. Integers come before
// is_real, which would accept them too; a decimal number the integer steps do not take, such as
// +99999999999999999999, is thereby kept as a YamlReal with its text unchanged.
YamlValue plain_scalar(std::string_view s) {
    if (s.starts_with("0x") || s.starts_with("0o"))
        if (CoreInteger n = core_integer(s); n.fit == CoreInteger::Fit::Held) return std::move(n.value);
    // std::from_chars takes no leading plus, so the sign is cut off first.
    if (s.starts_with("+"))
        if (const auto n = read_unsigned_form(s.substr(1), 10)) return {*n};
    if (s.empty() || s == "~" || s == "null") return {YamlNull{}};
    if (const auto b = read_boolean(s)) return {*b};
    if (const auto n = base::parse_i64(s)) return {*n};
    if (is_real(s)) return {YamlReal{std::string(s)}};
    return {std::string(s)};
}

// A core tag types its plain scalar strictly. What does not fit is bad,
// but an integer asked for is never dropped: one that cannot be read, or
// held, is refused with its text.
std::optional<std::expected<YamlValue, std::string>> core_tagged_scalar(std::string_view tag, std::string_view s) {
    const auto bad = [&](std::string_view name) { return YamlValue{YamlBad{fmt::format("!!{} {}", name, s)}}; };
    // libyaml has expanded the "!!" shorthand by now, so the tag is compared with the full names
    // these constants hold.
    if (tag == YAML_INT_TAG) {
        CoreInteger n = core_integer(s);
        if (n.fit == CoreInteger::Fit::Held) return std::move(n.value);
        if (n.fit == CoreInteger::Fit::OutOfRange)
            return std::unexpected(
                fmt::format("The tag !!int asks for an integer; {} is beyond the integers held "
                            "here, {} to {}",
                            s, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()));
        return std::unexpected(fmt::format("The tag !!int asks for an integer; {} is not one", base::debug_quoted(s)));
    }
    if (tag == YAML_FLOAT_TAG) return is_real(s) ? YamlValue{YamlReal{std::string(s)}} : bad("float");
    if (tag == YAML_BOOL_TAG) {
        if (const auto b = read_boolean(s)) return YamlValue{*b};
        return bad("bool");
    }
    if (tag == YAML_NULL_TAG) return s == "~" || s == "null" ? YamlValue{YamlNull{}} : bad("null");
    // No result, as opposed to an error, means the tag is none of the four above, for example
    // !!str; the caller then keeps the text as a string.
    return std::nullopt;
}

// Style is settled before the tag: a quoted or block scalar is a string even when tagged !!int. An
// error can come only from !!int and carries no position; the loader adds the one where the scalar
// starts.
std::expected<YamlValue, std::string> scalar_value(const yaml_event_t& event) {
    const auto& scalar = event.data.scalar;
    const std::string_view s = text_of(scalar.value, scalar.length);
    if (scalar.style != YAML_PLAIN_SCALAR_STYLE) return YamlValue{std::string(s)};
    if (!scalar.tag) return plain_scalar(s);
    if (auto typed = core_tagged_scalar(text_of(scalar.tag), s)) return std::move(*typed);
    return YamlValue{std::string(s)};
}

// Values that compare equal must hash alike, so nothing may enter the hash that operator==
// ignores. The reverse is not required: every YamlBad shares one hash, and place compares the keys
// themselves.
std::size_t hash_of(const YamlValue& value) {
    const std::size_t kind = value.data.index();
    // Treats seed and h differently, so the order of items enters the hash, as it does the
    // comparison.
    const auto mix = [](std::size_t seed, std::size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6)); };
    return std::visit(
        [&](const auto& v) -> std::size_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, YamlNull> || std::is_same_v<T, YamlBad>) {
                return kind;
            } else if constexpr (std::is_same_v<T, YamlReal>) {
                return mix(kind, std::hash<std::string>{}(v.text));
            } else if constexpr (std::is_same_v<T, YamlSequence>) {
                std::size_t seed = kind;
                for (const auto& item : v) seed = mix(seed, hash_of(item));
                return seed;
            } else if constexpr (std::is_same_v<T, YamlMapping>) {
                std::size_t seed = kind;
                for (const auto& entry : v) seed = mix(mix(seed, hash_of(entry.key)), hash_of(entry.value));
                return seed;
            } else {
                return mix(kind, std::hash<T>{}(v));
            }
        },
        value.data);
}

// The second pass: builds the documents, copying a finished anchored node
// for each alias to it.
class Loader {
public:
    // The findings must come from guard over this same text, or the anchor numbers would point at
    // other nodes.
    Loader(std::string_view text, GuardFindings findings) : m_parser(text), m_findings(std::move(findings)) {}

    // Run this once per Loader, since the documents are moved out at the end. The first error
    // discards the documents already built.
    std::expected<std::vector<YamlValue>, ConvertError> run() {
        while (true) {
            Event event;
            if (!m_parser.next(event)) return std::unexpected(m_parser.fault());
            switch (event->type) {
                case YAML_SCALAR_EVENT: {
                    const std::uint32_t id = m_anchors.define(event->data.scalar.anchor);
                    std::expected<YamlValue, std::string> read = scalar_value(*event);
                    if (!read)
                        return std::unexpected(ConvertError{event->start_mark.line + 1, event->start_mark.column + 1,
                                                            std::move(read.error())});
                    YamlValue value = std::move(*read);
                    // Must precede place, which moves the value away.
                    keep_if_copied(id, value);
                    if (auto placed = place(std::move(value), event->start_mark); !placed)
                        return std::unexpected(placed.error());
                    break;
                }
                case YAML_SEQUENCE_START_EVENT:
                    open(event->data.sequence_start.anchor, {YamlSequence{}}, event->start_mark);
                    break;
                case YAML_MAPPING_START_EVENT:
                    open(event->data.mapping_start.anchor, {YamlMapping{}}, event->start_mark);
                    break;
                case YAML_SEQUENCE_END_EVENT:
                case YAML_MAPPING_END_EVENT: {
                    if (m_open.empty()) break;
                    // Taken off the stack before place runs, so that place finds the enclosing
                    // collection at the back. The start mark goes along because a collection can
                    // itself be a key, and a repeated one is reported where it begins.
                    Open closed = std::move(m_open.back());
                    m_open.pop_back();
                    keep_if_copied(closed.anchor, closed.node);
                    if (auto placed = place(std::move(closed.node), closed.mark); !placed)
                        return std::unexpected(placed.error());
                    break;
                }
                case YAML_ALIAS_EVENT: {
                    const auto id = m_anchors.find(event->data.alias.anchor);
                    if (!id)
                        return std::unexpected(at_mark(event->start_mark, "while parsing node, found unknown anchor"));
                    // In "&a [*a]" the anchor already has number 1 when the alias is read, yet
                    // nothing is kept under it until the list ends.
                    const auto kept = m_kept.find(*id);
                    // An alias to a collection still open cannot be copied.
                    YamlValue copy = kept == m_kept.end() ? YamlValue{YamlBad{}} : kept->second;
                    if (auto placed = place(std::move(copy), event->start_mark); !placed)
                        return std::unexpected(placed.error());
                    break;
                }
                case YAML_DOCUMENT_END_EVENT:
                    m_documents.push_back(m_root.value_or(YamlValue{YamlNull{}}));
                    // Only the root is cleared; anchors and kept nodes stay, so a later document
                    // can still alias them.
                    m_root.reset();
                    break;
                case YAML_STREAM_END_EVENT:
                    return std::move(m_documents);
                default:
                    break;
            }
        }
    }

private:
    // In a mapping, key holds a finished key until its value arrives, and an empty key means that
    // the next node is one. Sequences leave key, key_mark and keys unused.
    struct Open {
        std::uint32_t anchor = 0;
        YamlValue node;
        std::optional<YamlValue> key;
        yaml_mark_t key_mark{};
        // Hashes of the keys so far, to find a repeated key without
        // comparing against every key of a long mapping.
        std::unordered_multimap<std::size_t, std::size_t> keys;
        yaml_mark_t mark{};
    };

    void open(const unsigned char* anchor, YamlValue node, const yaml_mark_t& mark) {
        Open entry;
        entry.anchor = m_anchors.define(anchor);
        entry.node = std::move(node);
        entry.mark = mark;
        m_open.push_back(std::move(entry));
    }

    // Keeping a node is a deep copy, so it is done only for numbers the guard marked. Number 0
    // means the node has no anchor.
    void keep_if_copied(std::uint32_t id, const YamlValue& value) {
        if (id && id < m_findings.copied.size() && m_findings.copied[id]) m_kept[id] = value;
    }

    // Hands a finished node to the innermost open collection. Nodes of a mapping alternate: in {a:
    // 1, b: 2}, a is held as the key, 1 completes the entry, and b is the next key.
    std::expected<void, ConvertError> place(YamlValue value, const yaml_mark_t& mark) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return {};
        }
        Open& parent = m_open.back();
        if (auto* items = std::get_if<YamlSequence>(&parent.node.data)) {
            items->push_back(std::move(value));
            return {};
        }
        auto& entries = std::get<YamlMapping>(parent.node.data);
        if (!parent.key) {
            parent.key = std::move(value);
            parent.key_mark = mark;
            return {};
        }
        // Repeats are looked for once the value is finished, but the error points at the key.
        // Equal hashes only select candidates; the comparison decides.
        const std::size_t hash = hash_of(*parent.key);
        const auto [from, to] = parent.keys.equal_range(hash);
        for (auto it = from; it != to; ++it)
            if (entries[it->second].key == *parent.key)
                return std::unexpected(at_mark(
                    parent.key_mark, fmt::format("{}: duplicated key in mapping", yaml_debug_form(*parent.key))));
        // The size is the index the entry gets from the push_back that follows, so this has to
        // come first.
        parent.keys.emplace(hash, entries.size());
        entries.push_back({std::move(*parent.key), std::move(value)});
        parent.key.reset();
        return {};
    }

    EventParser m_parser;
    GuardFindings m_findings;
    AnchorNumbers m_anchors;
    std::unordered_map<std::uint32_t, YamlValue> m_kept;
    std::vector<Open> m_open;
    std::optional<YamlValue> m_root;
    std::vector<YamlValue> m_documents;
};

}  // namespace

YamlValue yaml_plain_scalar(std::string_view text) { return plain_scalar(text); }

// Values are equal only when they hold the same kind: 1, "1" and 1.0 are three different keys.
// Reals compare as text, so 1.0 and 1.00 differ too, and mappings compare entry by entry in order.
bool operator==(const YamlValue& a, const YamlValue& b) { return a.data == b.data; }
bool operator==(const YamlEntry& a, const YamlEntry& b) { return a.key == b.key && a.value == b.value; }

std::string display_text(const ConvertError& error) {
    if (!error.line || !error.column) return error.message;
    return fmt::format("{} (line {}, column {})", error.message, *error.line, *error.column);
}

// Works down through collections: {a: [1]} gives Hash({String("a"): Array([Integer(1)])}). Reals
// show their text as written.
std::string yaml_debug_form(const YamlValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, YamlNull>) {
                return "Null";
            } else if constexpr (std::is_same_v<T, YamlBad>) {
                return "BadValue";
            } else if constexpr (std::is_same_v<T, bool>) {
                return fmt::format("Boolean({})", v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return fmt::format("Integer({})", v);
            } else if constexpr (std::is_same_v<T, YamlReal>) {
                return fmt::format("Real({})", base::debug_quoted(v.text));
            } else if constexpr (std::is_same_v<T, std::string>) {
                return fmt::format("String({})", base::debug_quoted(v));
            } else if constexpr (std::is_same_v<T, YamlSequence>) {
                std::string out = "Array([";
                for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + yaml_debug_form(v[i]);
                return out + "])";
            } else {
                std::string out = "Hash({";
                for (std::size_t i = 0; i < v.size(); ++i)
                    out +=
                        fmt::format("{}{}: {}", i ? ", " : "", yaml_debug_form(v[i].key), yaml_debug_form(v[i].value));
                return out + "})";
            }
        },
        value.data);
}

std::expected<std::vector<YamlValue>, ConvertError> read_yaml(std::string_view text) {
    // Has to succeed before guard, which makes the first libyaml calls.
    if (auto loaded = lazy_libs::load(lazy_libs::Library::Yaml); !loaded)
        return std::unexpected(unpositioned(loaded.error().message()));
    // A refusal here is about size or depth and has no position; faults in the YAML itself come
    // from the loader with one.
    auto findings = guard(text);
    if (!findings) return std::unexpected(std::move(findings.error()));
    return Loader(text, std::move(*findings)).run();
}

}  // namespace utils
