#include "utils/data/yaml_read.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace utils {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string nested(std::size_t levels, std::string_view inner = "") {
    return repeat("[", levels) + std::string(inner) + repeat("]", levels);
}

// Nine levels of ten aliases each to the level before: a few hundred bytes
// that stand for a billion scalars.
std::string alias_bomb() {
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level <= 9; ++level) {
        text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) text += (i ? ", *a" : "*a") + std::to_string(level - 1);
        text += "]\n";
    }
    return text;
}

// Nested lists, each under an anchor of its own.
std::string anchored_levels(std::size_t levels, std::string_view inner) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "&n" + std::to_string(i) + " [";
    return text + std::string(inner) + repeat("]", levels);
}

const std::string too_deep = "This YAML nests more than 128 levels deep.";
const std::string too_large =
    "This YAML stands for more than 1000000 values or 64 MB once its aliases (*name) are copied out.";

ConvertError at(std::uint64_t line, std::uint64_t column, std::string message) {
    return {line, column, std::move(message)};
}

TEST(YamlRead, limits_and_faults) {
    struct Case {
        std::string name;
        std::string text;
        std::optional<ConvertError> error;  // none: the text is read
        std::size_t documents = 1;
    };
    // One top sequence plus an anchored sequence of ten counts 12; each alias
    // to it adds 11, and the scalars after them fill up to the limit.
    const std::string ten = "- &ten [a, b, c, d, e, f, g, h, i, j]\n" + repeat("- *ten\n", 90'000);
    const Case cases[] = {
        {"128 levels are read", nested(128), {}},
        {"129 levels are refused", nested(129), ConvertError{{}, {}, too_deep}},
        {"999,999 scalars and their list are read", repeat("- 1\n", 999'999), {}},
        {"a 1,000,000th scalar is refused", repeat("- 1\n", 1'000'000), ConvertError{{}, {}, too_large}},
        {"an alias copies eleven values", ten + repeat("- 1\n", 9'988), {}},
        {"an alias copies eleven values, one over", ten + repeat("- 1\n", 9'989), ConvertError{{}, {}, too_large}},
        {"the alias bomb is refused from its counts", alias_bomb(), ConvertError{{}, {}, too_large}},
        {"an alias bomb of text is refused by its bytes",
         "a: &a " + std::string(1'048'576, 'x') + "\nb: [" + repeat("*a, ", 63) + "*a]\n",
         ConvertError{{}, {}, too_large}},
        {"anchors no alias uses cost no copies", anchored_levels(127, repeat("x, ", 800'000) + "x"), {}},
        {"a scalar alias reaching 128 is read", "[&s x, " + nested(127, "*s") + "]", {}},
        {"a list alias reaching 129 is refused", "[&l [[]], " + nested(126, "*l") + "]",
         ConvertError{{}, {}, too_deep}},
        {"an unknown anchor is the loader's fault", "a: 1\nb: *nowhere\n",
         at(2, 4, "Not valid YAML: while parsing node, found unknown anchor")},
        {"a repeated key is refused", "name: 1\nother: 2\nname: 3\n",
         at(3, 1, "Not valid YAML: String(\"name\"): duplicated key in mapping")},
        {"a repeated number key is refused", "{7: a, 0x7: b}",
         at(1, 8, "Not valid YAML: Integer(7): duplicated key in mapping")},
        {"totals run across documents", "---\n" + repeat("- 1\n", 599'999) + "---\n" + repeat("- 1\n", 599'999),
         ConvertError{{}, {}, too_large}},
        {"empty text has no documents", "", {}, 0},
        {"comments alone have no documents", "# one\n  # two\n", {}, 0},
        {"a syntax fault keeps its line and column", "a: 1\nb: 2\nc: d: e\n",
         at(3, 5, "Not valid YAML: mapping values are not allowed in this context")},
        {"a fault with a context names both", "a: 1\nb: 2\n- x\n",
         at(3, 1, "Not valid YAML: while parsing a block mapping, did not find expected key")},
        {"an integer asked for below the signed range", "a: !!int -9223372036854775809",
         at(1, 4,
            "The tag !!int asks for an integer; -9223372036854775809 is beyond the integers held here, "
            "-9223372036854775808 to 18446744073709551615")},
        {"an integer asked for beyond 64 bits", "[!!int 0x10000000000000000]",
         at(1, 2,
            "The tag !!int asks for an integer; 0x10000000000000000 is beyond the integers held here, "
            "-9223372036854775808 to 18446744073709551615")},
        {"an integer asked for that is none", "!!int 1.5",
         at(1, 1, "The tag !!int asks for an integer; \"1.5\" is not one")},
        {"an encoding fault is placed by its offset", "a: 1\n\u00e9: \xff\n",
         at(2, 4, "Not valid YAML: invalid leading UTF-8 octet")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = read_yaml(c.text);
        if (c.error) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), *c.error);
        } else {
            ASSERT_TRUE(read.has_value()) << read.error().message;
            EXPECT_EQ(read->size(), c.documents);
        }
    }
}

YamlValue only_document(std::string_view text) {
    auto read = read_yaml(text);
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().message);
    if (!read || read->size() != 1) return {YamlBad{}};
    return std::move(read->front());
}

TEST(YamlRead, scalars_are_typed_by_style_and_tag) {
    struct Case {
        std::string_view text;
        YamlValue value;
    };
    const Case cases[] = {
        {"0x1F", {std::int64_t{31}}},
        {"0o17", {std::int64_t{15}}},
        {"0x-1", {std::string("0x-1")}},
        {"+12", {std::int64_t{12}}},
        {"-42", {std::int64_t{-42}}},
        {"~", {YamlNull{}}},
        {"null", {YamlNull{}}},
        {"Null", {std::string("Null")}},
        {"True", {true}},
        {"FALSE", {false}},
        {"yes", {std::string("yes")}},
        {"on", {std::string("on")}},
        {"1.50", {YamlReal{"1.50"}}},
        {".5e-3", {YamlReal{".5e-3"}}},
        {"-.Inf", {YamlReal{"-.Inf"}}},
        {".NaN", {YamlReal{".NaN"}}},
        {"9223372036854775808", {YamlReal{"9223372036854775808"}}},
        {"1_000", {std::string("1_000")}},
        {"1e", {std::string("1e")}},
        {"inf", {std::string("inf")}},
        {"'42'", {std::string("42")}},
        {"\"true\"", {std::string("true")}},
        {"|\n  7\n", {std::string("7\n")}},
        {"!!int 42", {std::int64_t{42}}},
        {"!!int 0x2A", {std::int64_t{42}}},
        {"!!int 0o17", {std::int64_t{15}}},
        {"!!int -9223372036854775808", {std::numeric_limits<std::int64_t>::min()}},
        // Above the signed range an integer is kept as its decimal digits.
        {"!!int 9223372036854775808", {YamlReal{"9223372036854775808"}}},
        {"!!int 18446744073709551615", {YamlReal{"18446744073709551615"}}},
        {"0x7FFFFFFFFFFFFFFF", {std::numeric_limits<std::int64_t>::max()}},
        {"0x8000000000000000", {YamlReal{"9223372036854775808"}}},
        {"0xFFFFFFFFFFFFFFFF", {YamlReal{"18446744073709551615"}}},
        {"0o1777777777777777777777", {YamlReal{"18446744073709551615"}}},
        {"0x10000000000000000", {std::string("0x10000000000000000")}},
        {"!!float 1", {YamlReal{"1"}}},
        {"!!float one", {YamlBad{"!!float one"}}},
        {"!!bool yes", {YamlBad{"!!bool yes"}}},
        {"!!null ~", {YamlNull{}}},
        {"!!null ''", {std::string("")}},
        {"!!str 42", {std::string("42")}},
        {"!mine 42", {std::string("42")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(only_document(c.text), c.value);
    }
}

TEST(YamlRead, collections_keep_order_and_aliases_copy_finished_nodes) {
    const YamlValue one{std::int64_t{1}};
    const YamlValue two{std::int64_t{2}};
    const YamlValue pair{YamlSequence{one, two}};
    const YamlValue expected{YamlMapping{
        {{YamlReal{"1.5"}}, {std::string("a")}},
        {pair, {std::string("b")}},
        {{std::string("c")}, {YamlNull{}}},
        {{std::string("d")}, pair},
        {{std::string("e")}, {YamlSequence{one, {YamlBad{}}}}},
    }};
    EXPECT_EQ(only_document("1.5: a\n? &p [1, 2]\n: b\nc:\nd: *p\ne: &self [1, *self]\n"), expected);

    const auto documents = read_yaml("--- &x 1\n--- *x\n...\n");
    ASSERT_TRUE(documents.has_value());
    EXPECT_EQ(*documents, (std::vector<YamlValue>{one, one}));
}

TEST(YamlRead, debug_form_and_display_text) {
    EXPECT_EQ(yaml_debug_form({std::string("a\"b\\\n")}), R"(String("a\"b\\\n"))");
    EXPECT_EQ(yaml_debug_form({YamlSequence{{true}, {YamlNull{}}}}), "Array([Boolean(true), Null])");
    EXPECT_EQ(yaml_debug_form({YamlMapping{{{YamlReal{"1.5"}}, {YamlBad{}}}}}), R"(Hash({Real("1.5"): BadValue}))");
    EXPECT_EQ(display_text(at(3, 5, "Not valid YAML: x")), "Not valid YAML: x (line 3, column 5)");
    EXPECT_EQ(display_text(ConvertError{{}, {}, too_deep}), too_deep);
}

}  // namespace
}  // namespace utils
