#pragma once

// YAML text in, its documents out. A short text can stand for an enormous
// one once its aliases are copied out, so the text is first walked as an
// event stream that builds nothing and refuses what would grow too deep or
// too large; only a text that passes is loaded into values.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace utils {

// The failure of a data conversion: line and column count from 1 and are
// either both given or both absent.
struct ConvertError {
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> column;
    std::string message;

    friend bool operator==(const ConvertError&, const ConvertError&) = default;
};

// "{message} (line {line}, column {column})", or the message alone.
[[nodiscard]] std::string display_text(const ConvertError&);

struct YamlValue;
struct YamlEntry;

struct YamlNull {
    friend bool operator==(YamlNull, YamlNull) = default;
};
// A scalar that was meant to be typed (a "!!" tag) but does not fit its type,
// or an alias inside the list or map it names, which cannot be copied.
struct YamlBad {
    // The tag and the scalar as written ("!!bool yes"); empty for an alias.
    std::string written = {};
    friend bool operator==(const YamlBad&, const YamlBad&) = default;
};
// A real number kept as written, so that nothing is lost to rounding.
struct YamlReal {
    std::string text;
    friend bool operator==(const YamlReal&, const YamlReal&) = default;
};
using YamlSequence = std::vector<YamlValue>;
// Keys of any kind, in the order of the text; a key never occurs twice.
using YamlMapping = std::vector<YamlEntry>;

struct YamlValue {
    std::variant<YamlNull, bool, std::int64_t, YamlReal, std::string, YamlSequence, YamlMapping, YamlBad> data;

    friend bool operator==(const YamlValue&, const YamlValue&);
};

struct YamlEntry {
    YamlValue key;
    YamlValue value;

    friend bool operator==(const YamlEntry&, const YamlEntry&);
};

// Nesting of sequences and mappings, counted with the depth an alias copy reaches.
inline constexpr std::uint64_t yaml_depth_limit = 128;
// Scalars and collections, each alias counted as a copy of its anchored node.
inline constexpr std::uint64_t yaml_value_limit = 1'000'000;
// UTF-8 bytes of scalar text after quoting and escapes, aliases again as copies.
inline constexpr std::uint64_t yaml_byte_limit = 64ULL * 1'048'576;

// Every document of the stream in order (none for a text without one), or
// why the text was refused. Keeps nothing between calls.
[[nodiscard]] std::expected<std::vector<YamlValue>, ConvertError> read_yaml(std::string_view text);

// The value a plain (unquoted, untagged) scalar of that text reads as.
[[nodiscard]] YamlValue yaml_plain_scalar(std::string_view text);

// The key as the duplicate-key message shows it: String("name"), Integer(7).
[[nodiscard]] std::string yaml_debug_form(const YamlValue&);

}  // namespace utils
