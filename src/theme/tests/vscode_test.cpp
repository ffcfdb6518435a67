/*
 * Pins down how the text of a VS Code color theme becomes a ParsedTheme, from text cleanup to the
 * finished import. The first tests call the text helpers directly, since comments and trailing
 * commas have to go before JSON parsing and colours have to reach one spelling. The rest import
 * whole documents through ImportFixture and compare the result in its written JSON form. Together
 * they fix which base theme is chosen, which keys override it, how token rules compete and which
 * error a bad document gives.
 */
#include "theme/vscode.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace theme {
namespace {

using test::ThemesFixture;

// Each test makes its own instance, so the base themes come from the app that ThemesFixture holds.
struct ImportFixture : ThemesFixture {
    // Without a name argument the document's own name is used, and "Imported theme" if it has
    // none.
    base::Result<ParsedTheme> import(std::string_view text, std::optional<std::string> name = std::nullopt) {
        return Themes::import_vscode(app, text, std::move(name));
    }
    // Going through to_json lets a test look up a key by its file spelling and see a colour as it
    // would be written.
    base::Json colors_of(const ParsedTheme& theme) { return theme.entry.to_json()["colors"]; }
    base::Json syntax_of(const ParsedTheme& theme) { return theme.entry.to_json()["highlight"]["syntax"]; }
};

TEST(VscodeText, CommentsAndTrailingCommasGo) {
    // The line feed that ends a line comment stays, so later parse errors still count lines
    // correctly. The slashes inside the string are text, not a comment.
    EXPECT_EQ(vscode::strip_comments("{\"a\": 1, // note\n \"b\": \"//x\" /* c */}"), "{\"a\": 1, \n \"b\": \"//x\" }");
    EXPECT_EQ(vscode::strip_comments("1 /*/ still comment */2"), "1 2");
    // An escaped quote doesn't end the string, so the slashes after it are still text.
    EXPECT_EQ(vscode::strip_comments("\"a\\\"//b\" // tail"), "\"a\\\"//b\" ");
    // An unclosed block comment swallows the rest of the text.
    EXPECT_EQ(vscode::strip_comments("1 /* open"), "1 ");
    // Only the comma goes; the white space between it and the bracket stays.
    EXPECT_EQ(vscode::strip_trailing_commas("[1, 2 ,\n ]"), "[1, 2 \n ]");
    EXPECT_EQ(vscode::strip_trailing_commas("{\"a,}\": 1,}"), "{\"a,}\": 1}");
    // A comma with no closing bracket after it is kept, and the JSON parser then reports it.
    EXPECT_EQ(vscode::strip_trailing_commas("[1],  "), "[1],  ");
}

TEST(VscodeText, ColoursAreNormalised) {
    struct Row {
        std::string_view text;
        std::optional<std::string> normal;
    };
    // Three or four digits are doubled one by one, so #ABC becomes #aabbcc, and letter case and
    // outer spaces go. Other lengths, non-hex digits, colour names and rgb() give nothing.
    const Row rows[] = {
        {"#ABC", "#aabbcc"},      {"#abcd", "#aabbccdd"}, {" #A0B0C0 ", "#a0b0c0"}, {"#a0b0c0FF", "#a0b0c0ff"},
        {"#abcde", std::nullopt}, {"#abg", std::nullopt}, {"red", std::nullopt},    {"rgb(1,2,3)", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(vscode::normalize_color(row.text), row.normal) << row.text;

    auto colors = base::Json::parse(R"({"a": "nope", "b": "#111", "n": null, "c": "#222"})");
    // The first key holding a string decides, even if that string is no colour: "nope" under "a"
    // hides the good "b". Missing and null keys are passed over, as the next check shows.
    EXPECT_EQ(vscode::first_color(colors, {"a", "b"}), std::nullopt);
    EXPECT_EQ(vscode::first_color(colors, {"missing", "n", "c"}), "#222222");
}

TEST(VscodeImport, AThemeWithCommentsAndTrailingCommas) {
    ImportFixture f;
    auto imported = f.import(R"({
        // A dark theme.
        "name": "Night Owl",
        "colors": {
            "editor.background": "#011627", /* the editor */
            "foreground": "#d6deeb",
            "panel.border": "#5f7e97",
            "list.hoverBackground": "#01111d",
            "button.background": "#7e57c2",
            "terminal.ansiRed": "#EF5350",
            "editorLineNumber.foreground": "#4b6479",
        },
        "tokenColors": [
            {"scope": "comment", "settings": {"foreground": "#637777", "fontStyle": "italic"}},
            {"scope": ["keyword", 5, " storage.type "], "settings": {"foreground": "#c792ea"}},
        ],
    })");
    ASSERT_TRUE(imported) << imported.error().with_causes();
    EXPECT_EQ(imported->entry.name, "Night Owl");
    EXPECT_EQ(imported->entry.mode, Mode::Dark);
    base::Json colors = f.colors_of(*imported);
    EXPECT_EQ(colors["background"], "#011627");
    EXPECT_EQ(colors["foreground"], "#d6deeb");
    EXPECT_EQ(colors["border"], "#5f7e97");
    // One VS Code key can feed several theme keys: the list hover colour fills both accent
    // backgrounds.
    EXPECT_EQ(colors["accent.background"], "#01111d");
    EXPECT_EQ(colors["sidebar.accent.background"], "#01111d");
    EXPECT_EQ(colors["primary.background"], "#7e57c2");
    EXPECT_EQ(colors["base.red"], "#ef5350");
    EXPECT_EQ(colors["chart.grid"], "#ffffff14");  // the dark base's
    base::Json highlight = imported->entry.to_json()["highlight"];
    // Colours in the highlight part are written with their alpha, so #011627 appears here as
    // #011627ff.
    EXPECT_EQ(highlight["editor_background"], "#011627ff");
    EXPECT_EQ(highlight["editor.gutter.background"], "#011627ff");
    EXPECT_EQ(highlight["editor_line_number"], "#4b6479ff");
    base::Json syntax = f.syntax_of(*imported);
    EXPECT_EQ(syntax["comment"],
              base::Json::parse(R"({"color": "#637777ff", "font_style": "italic", "font_weight": null})"));
    // The rule for comments also colours doc comments, which have no rule of their own here.
    EXPECT_EQ(syntax["comment_doc"]["color"], "#637777ff");
    // The number among the scopes doesn't make the import fail, and the rule still applies to the
    // strings beside it.
    EXPECT_EQ(syntax["keyword"]["color"], "#c792eaff");
    EXPECT_EQ(syntax["string"]["color"], "#ce9178ff");  // the base's
    ASSERT_TRUE(imported->terminal);
    // Slot 1 is red. Slot 0 stays empty because the palette holds what the document gives and
    // isn't filled up from the base.
    EXPECT_EQ(color_to_hex(*imported->terminal->colors[1]), "#ef5350ff");
    EXPECT_FALSE(imported->terminal->colors[0]);
}

TEST(VscodeImport, OnlyTokenColorsKeepsEveryColourOfTheBase) {
    ImportFixture f;
    auto imported =
        f.import(R"({"tokenColors": [{"scope": "comment.line", "settings": {"foreground": "#00ff00"}}]})", "Mine");
    ASSERT_TRUE(imported) << imported.error().with_causes();
    EXPECT_EQ(imported->entry.name, "Mine");
    // With neither a type nor an editor background the dark base is taken, and token rules leave
    // its colour block untouched.
    EXPECT_EQ(imported->entry.colors, Themes::find(f.app, "Modern Dark")->colors);
    EXPECT_EQ(f.syntax_of(*imported)["comment"]["color"], "#00ff00ff");
    EXPECT_FALSE(imported->terminal);
}

TEST(VscodeImport, TheModeComesFromTheTypeOrTheEditorBackground) {
    ImportFixture f;
    struct Row {
        std::string_view document;
        Mode mode;
    };
    // A recognised type wins over the background. "Light" with a capital and the number 1 aren't
    // recognised, so the background decides. The limit lies between #7f7f7f, still dark, and
    // #808080, already light; a missing or unreadable background means dark.
    const Row rows[] = {
        {R"({"type": "hcLight", "colors": {"x": "#000"}})", Mode::Light},
        {R"({"type": "Light", "colors": {"x": "#000"}})", Mode::Dark},
        {R"({"colors": {"editor.background": "#808080"}})", Mode::Light},
        {R"({"colors": {"editor.background": "#7f7f7f"}})", Mode::Dark},
        {R"({"colors": {"editor.background": "white"}})", Mode::Dark},
        {R"({"type": 1, "colors": {"editor.background": "#fafafa"}})", Mode::Light},
    };
    for (const auto& row : rows) {
        auto imported = f.import(row.document);
        ASSERT_TRUE(imported) << row.document;
        EXPECT_EQ(imported->entry.mode, row.mode) << row.document;
    }
    auto light = f.import(R"({"colors": {"editor.background": "#ffffff"}})");
    EXPECT_EQ(f.colors_of(*light)["chart.grid"], "neutral-200/60");
    EXPECT_EQ(light->entry.name, "Imported theme");
    // The fallback name is for a missing name only; an empty one is kept as given.
    EXPECT_EQ(f.import(R"({"name": "", "colors": {"x": "#000"}})")->entry.name, "");
}

TEST(VscodeImport, TokenRulesArePickedByExactScopeBeforePrefix) {
    ImportFixture f;
    auto imported = f.import(R"({"tokenColors": [
        {"scope": "comment.line", "settings": {"foreground": "#111111"}},
        {"scope": "comment", "settings": {"foreground": "#222222"}},
        {"scope": "storage.type", "settings": {"foreground": "#333333"}},
        {"scope": "keyword.control", "settings": {"foreground": "#444444"}},
        {"scope": "keyword.control", "settings": {"foreground": "#555555"}},
        {"scope": "commentary", "settings": {"foreground": "#666666"}},
        {"scope": "markup.underline", "settings": {"fontStyle": "underline"}},
        {"scope": "markup.bold", "settings": {"fontStyle": "bold italic"}},
        {"scope": "variable.language", "settings": {"foreground": "#777777"}}
    ]})");
    ASSERT_TRUE(imported) << imported.error().with_causes();
    base::Json syntax = f.syntax_of(*imported);
    // The exact scope wins although comment.line stands earlier in the list.
    EXPECT_EQ(syntax["comment"]["color"], "#222222ff");
    // No rule names "keyword" exactly, so a longer scope serves. Of the two equal keyword.control
    // rules the first wins, and the earlier storage.type rule doesn't take its place.
    EXPECT_EQ(syntax["keyword"]["color"], "#444444ff");
    // One fontStyle string can set two fields: bold becomes weight 700 and italic the style, while
    // the colour stays null.
    EXPECT_EQ(syntax["emphasis.strong"],
              base::Json::parse(R"({"color": null, "font_style": "italic", "font_weight": 700})"));
    // A picked rule replaces the whole style: the base's own weight of "title" is gone.
    EXPECT_EQ(syntax["variable.special"],
              base::Json::parse(R"({"color": "#777777ff", "font_style": null, "font_weight": null})"));
    EXPECT_EQ(syntax["link_uri"]["font_style"], "italic");  // the base's, the underline rule made none

    auto prefix_only = f.import(R"({"tokenColors": [
        {"scope": "comment.line", "settings": {"foreground": "#111111"}},
        {"scope": "commentary", "settings": {"foreground": "#666666"}}]})");
    // With no exact rule left, comment.line supplies the colour.
    EXPECT_EQ(f.syntax_of(*prefix_only)["comment"]["color"], "#111111ff");
}

TEST(VscodeImport, ThingsThatAreNotThemes) {
    ImportFixture f;
    struct Row {
        std::string_view text;
        std::string_view error;
    };
    // The first two rows fail in the JSON parser. In the second, the stripper keeps the comma
    // after the closing brace, which is column 15. The others parse but hold nothing to import: an
    // empty colors object counts as none, and so does tokenColors given as a string.
    const Row rows[] = {
        {"<theme/>", "that is not a theme file (JSON): expected value at line 1 column 1"},
        {"{\"colors\": {}}, ", "that is not a theme file (JSON): trailing characters at line 1 column 15"},
        {"{\"colors\": {}}", "that is not a VS Code color theme: it has no `colors` or `tokenColors`"},
        {"[1, 2]", "that is not a VS Code color theme: it has no `colors` or `tokenColors`"},
        {R"({"tokenColors": "theme.tmTheme"})",
         "that is not a VS Code color theme: it has no `colors` or `tokenColors`"},
    };
    for (const auto& row : rows) {
        auto imported = f.import(row.text);
        ASSERT_FALSE(imported) << row.text;
        EXPECT_EQ(imported.error().with_causes(), row.error) << row.text;
    }
    // A leading byte order mark passes through the stripper unchanged.
    EXPECT_TRUE(vscode::strip_trailing_commas("\xef\xbb\xbf{}").starts_with("\xef\xbb\xbf"));

    // Both base themes are looked up before the document is judged: "{}" would otherwise be
    // refused for having no colors. The light base is required even though this document would
    // pick the dark one.
    runtime::TestApp app;
    Themes::init_with(app, R"({"themes": [{"name": "Modern Light"}]})");
    EXPECT_EQ(Themes::import_vscode(app, "{}", std::nullopt).error().message(), "Modern Dark is missing");
    Themes::init_with(app, R"({"themes": [{"name": "Modern Dark"}]})");
    EXPECT_EQ(Themes::import_vscode(app, "{}", std::nullopt).error().message(), "Modern Light is missing");
}

}  // namespace
}  // namespace theme
