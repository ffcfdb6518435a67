/*
 * Exercises reading a highlight block from JSON and writing it back. Most checks go through small
 * helpers that turn any result into one string, either the error message or the rewritten JSON, so
 * that tables can cover success and failure alike. The rest look at the written object or the
 * scopes directly.
 */
#include "theme/highlight.h"

#include <gtest/gtest.h>

namespace theme {
namespace {

// The text must be valid JSON, because the result is dereferenced without a check.
base::Json json(std::string_view text) { return *base::parse_json(text); }

// Two layers are unwrapped: the read may fail, and a read that succeeds may still hold no style,
// which is reported as "none".
std::string outcome(std::string_view text) {
    auto read = HighlightStyle::from_json(json(text));
    if (!read) return read.error().message();
    if (!*read) return "none";
    return base::to_json_text((*read)->to_json());
}

// Wraps one token style as the keyword scope of an otherwise empty block. Doubled braces are
// literal ones to fmt, so null becomes {"syntax": {"keyword": null}}.
std::string syntax_of(std::string_view syntax) {
    return outcome(fmt::format(R"({{"syntax": {{"keyword": {}}}}})", syntax));
}

TEST(HighlightStyle, ReadsAndWritesTheBlock) {
    // Null means no style at all and is no error, whereas an object must have "syntax", and that
    // may not be null.
    EXPECT_EQ(outcome("null"), "none");
    EXPECT_EQ(outcome("{}"), "missing field `syntax`");
    EXPECT_EQ(outcome(R"([])"), "invalid type: sequence, expected struct HighlightStyle");
    EXPECT_EQ(outcome(R"("dark")"), "invalid type: string \"dark\", expected struct HighlightStyle");
    EXPECT_EQ(outcome(R"({"syntax": null})"), "invalid type: null, expected struct SyntaxStyles");

    auto empty = HighlightStyle::from_json(json(R"({"syntax": {}})"));
    ASSERT_TRUE(empty && *empty);
    base::Json written = (*empty)->to_json();
    // Every key is written even when nothing was set: "syntax" with all its scopes, and seven
    // others that are null.
    ASSERT_EQ(written.size(), 8u);
    EXPECT_EQ(written.begin().key(), "editor_background");
    EXPECT_EQ(written["syntax"].size(), scope_count);
    for (const auto& [key, value] : written.items()) {
        if (key == "syntax") continue;
        EXPECT_TRUE(value.is_null()) << key;
    }

    // Keys are accepted with dots or underscores. Where the foreground is given both ways, the
    // dotted one, second here, is kept. The capitalised key does not disturb the background, and
    // the unknown "conflict" is ignored in spite of its odd value and not written back.
    auto both = HighlightStyle::from_json(json(
        R"({"editor.background": "#111111", "editor_foreground": "#222", "editor.foreground": "#333", "Editor_background": "#444",
            "editor_gutter_background": "#555", "editor.gutter.background": "#666", "conflict": 5, "syntax": {}})"));
    ASSERT_TRUE(both) << both.error().message();
    base::Json out = (**both).to_json();
    EXPECT_EQ(out["editor_background"], "#111111ff");
    EXPECT_EQ(out["editor_foreground"], "#333333ff");
    EXPECT_EQ(out["editor.gutter.background"], "#666666ff");
    EXPECT_FALSE(out.contains("conflict"));
}

TEST(HighlightStyle, TokenStylesAndTheirErrors) {
    struct Row {
        std::string_view style;
        std::string_view outcome;
    };
    // A token style is an object, whose unknown keys are ignored, or an array of exactly three
    // elements. A weight is checked in two steps with different messages: 70000 and -700 do not
    // fit a u16, while 450 fits but is not one of the nine hundreds. A fraction or a string is
    // already the wrong type.
    const Row rows[] = {
        {R"("#569cd6")", "invalid type: string \"#569cd6\", expected struct TokenStyle"},
        {R"({"colour": "#569cd6"})", "{\"color\":null,\"font_style\":null,\"font_weight\":null}"},
        {R"({"color": "#569cd6"})", "{\"color\":\"#569cd6ff\",\"font_style\":null,\"font_weight\":null}"},
        {R"(["#569cd6", "italic", 700])", "{\"color\":\"#569cd6ff\",\"font_style\":\"italic\",\"font_weight\":700}"},
        {R"(["#569cd6", "italic"])", "invalid length 2, expected struct TokenStyle with 3 elements"},
        {R"(["#569cd6", "italic", 700, 1])", "invalid length 4, expected fewer elements in array"},
        {R"({"color": "#569cd"})", "invalid RGBA hex color: '#569cd'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa"},
        {R"({"color": "569cd6"})", "invalid RGBA hex color: '569cd6'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa"},
        {R"({"color": "#56gcd6"})", "invalid digit found in string"},
        {R"({"color": 5})", "invalid type: integer `5`, expected a string in the format #rrggbb or #rrggbbaa"},
        {R"({"color": "  #569cd6  "})", "{\"color\":\"#569cd6ff\",\"font_style\":null,\"font_weight\":null}"},
        {R"({"font_style": "Italic"})", "unknown variant `Italic`, expected one of `normal`, `italic`, `underline`"},
        {R"({"font_style": {"italic": null}})", "{\"color\":null,\"font_style\":\"italic\",\"font_weight\":null}"},
        {R"({"font_style": {"italic": null, "normal": null}})", "invalid value: map, expected map with a single key"},
        {R"({"font_style": 1})", "invalid type: integer `1`, expected string or map"},
        {R"({"font_weight": 450})", "invalid value: 450, expected one of: 100, 200, 300, 400, 500, 600, 700, 800, 900"},
        {R"({"font_weight": 0})", "invalid value: 0, expected one of: 100, 200, 300, 400, 500, 600, 700, 800, 900"},
        {R"({"font_weight": 1000})",
         "invalid value: 1000, expected one of: 100, 200, 300, 400, 500, 600, 700, 800, 900"},
        {R"({"font_weight": 70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"font_weight": -700})", "invalid value: integer `-700`, expected u16"},
        {R"({"font_weight": 700.5})", "invalid type: floating point `700.5`, expected u16"},
        {R"({"font_weight": "700"})", "invalid type: string \"700\", expected u16"},
    };
    for (const auto& row : rows) {
        std::string got = syntax_of(row.style);
        std::size_t at = got.find("\"keyword\":");
        // An error message lacks this marker and is compared whole. Otherwise the marker is 10
        // characters long, so the style starts at at + 10, and the length end - at - 9 takes in
        // the closing brace. The first brace is the right one because a token style holds no
        // nested object.
        if (at != std::string::npos) {
            std::size_t end = got.find('}', at);
            got = got.substr(at + 10, end - at - 9);
        }
        EXPECT_EQ(got, row.outcome) << row.style;
    }
}

TEST(HighlightStyle, SyntaxScopesAndTheDocComment) {
    // Both spellings reach the same scope, but they part afterwards: JSON is written with the
    // underscore, and style_of knows only the dotted name and returns null for the other.
    for (std::string_view key : {"comment.doc", "comment_doc"}) {
        auto read =
            HighlightStyle::from_json(json(fmt::format(R"({{"syntax": {{"{}": {{"font_weight": 700}}}}}})", key)));
        ASSERT_TRUE(read);
        base::Json out = (**read).to_json()["syntax"];
        EXPECT_EQ(out["comment_doc"]["font_weight"], 700) << key;
        EXPECT_FALSE(out.contains("comment.doc"));
        EXPECT_TRUE((**read).syntax.style_of("comment.doc")->has_value());
        EXPECT_EQ((**read).syntax.style_of("comment_doc"), nullptr);
    }
    // The array form needs one element per scope, and null is a valid element that sets no style.
    base::Json nulls = base::Json::array();
    for (std::size_t i = 0; i < scope_count; ++i) nulls.push_back(nullptr);
    base::Json block = {{"syntax", nulls}};
    EXPECT_TRUE(HighlightStyle::from_json(block));
    // One element too many, 42 against 41 scopes.
    block["syntax"].push_back(nullptr);
    EXPECT_EQ(HighlightStyle::from_json(block).error().message(),
              "invalid length 42, expected fewer elements in array");
    // Two are removed from the 42, leaving 40, one short of the full count.
    block["syntax"].erase(0);
    block["syntax"].erase(0);
    EXPECT_EQ(HighlightStyle::from_json(block).error().message(),
              "invalid length 40, expected struct SyntaxStyles with 41 elements");
}

}  // namespace
}  // namespace theme
