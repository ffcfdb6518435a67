/*
 * Checks the theme file format from single entries and colour tables up to whole files and the
 * built-in set. Entry and colour tests start from parsed JSON, while the file tests hand raw text
 * to parse_theme_file, which also reports syntax errors with their position. Reading and writing
 * are checked as a pair: what is written has to read back equal and render to the same text. Error
 * messages are compared word for word, so a change of wording shows up here.
 */
#include "theme/theme_file.h"

#include <gtest/gtest.h>

#include <cmath>

#include "theme/themes.h"

namespace theme {
namespace {

// Meant for well-formed text only, since the result is dereferenced unchecked; malformed text goes
// to parse_theme_file in the later tests.
base::Json json(std::string_view text) { return *base::parse_json(text); }

// Success becomes the word `read`, which lets one table hold both accepted and refused entries.
std::string entry_error(std::string_view text) {
    auto entry = ThemeEntry::from_json(json(text));
    return entry ? std::string("read") : entry.error().message();
}

TEST(ThemeEntry, AbsentAndNullKeysAndTheirErrors) {
    struct Row {
        std::string_view text;
        std::string_view outcome;
    };
    // Every key may be absent, but null is accepted only for optional values such as `radius` and
    // `highlight`; `mode`, `is_default`, `name` and `colors` refuse it. An integer has to be
    // spelled as one, so 10.0 and 1e1 are refused for `radius`. An array is read by position and
    // may hold at most 12 elements.
    const Row rows[] = {
        {R"({})", "read"},
        {R"({"radius": 10})", "read"},
        {R"({"radius": null, "shadow": null, "font.size": null, "highlight": null})", "read"},
        {R"({"radius": 10.0})", "invalid type: floating point `10`, expected u64"},
        {R"({"radius": 1e1})", "invalid type: floating point `10`, expected u64"},
        {R"({"radius": -1})", "invalid value: integer `-1`, expected u64"},
        {R"({"mode": "Dark"})", "unknown variant `Dark`, expected `light` or `dark`"},
        {R"({"mode": null})", "invalid type: null, expected string or map"},
        {R"({"mode": {"dark": null, "light": null}})", "invalid value: map, expected map with a single key"},
        {R"({"mode": {"dark": 1}})", "invalid type: integer `1`, expected unit variant"},
        {R"({"is_default": null})", "invalid type: null, expected a boolean"},
        {R"({"is_default": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"name": null})", "invalid type: null, expected a string"},
        {R"({"colors": null})", "invalid type: null, expected struct ThemeColors"},
        {R"({"font.size": "14"})", "invalid type: string \"14\", expected f32"},
        {R"([false, "x", "dark", 14, null, null, 13, 10, 14, true, {}, null, 1])",
         "invalid length 13, expected fewer elements in array"},
        {R"("dark")", "invalid type: string \"dark\", expected struct ThemeConfig"},
    };
    for (const auto& row : rows) EXPECT_EQ(entry_error(row.text), row.outcome) << row.text;
}

TEST(ThemeEntry, ReadsTheTwoModeFormsAndTheDefaults) {
    auto empty = ThemeEntry::from_json(json("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ThemeEntry{});
    EXPECT_EQ(empty->mode, Mode::Light);

    // The entry reader passes over keys it does not own: a palette of 5 and an unknown key do no
    // harm here.
    auto as_map = ThemeEntry::from_json(json(R"({"mode": {"dark": null}, "terminal": 5, "$other": [1]})"));
    ASSERT_TRUE(as_map);
    EXPECT_EQ(as_map->mode, Mode::Dark);

    // The positional form may stop early. Four elements fill is_default, name, mode and font size,
    // and the rest keep their defaults.
    auto positional = ThemeEntry::from_json(json(R"([true, "Pos", "dark", 12.5])"));
    ASSERT_TRUE(positional);
    EXPECT_TRUE(positional->is_default);
    EXPECT_EQ(positional->name, "Pos");
    EXPECT_EQ(positional->font_size, 12.5f);
    EXPECT_FALSE(positional->radius);
}

TEST(ThemeEntry, WritesEveryKeyInItsOrderWithNullsForAbsentValues) {
    auto entry = ThemeEntry::from_json(json(
        R"({"colors": {"background": "#000"}, "radius": 10, "font.size": 14, "name": "X", "mono_font.size": 12.3})"));
    ASSERT_TRUE(entry);
    base::Json written = entry->to_json();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    // The order is fixed and does not follow the input, where `colors` came first. The positional
    // form reads its elements in this same order, so moving a key would change both forms.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"is_default", "name", "mode", "font.size", "font.family", "mono_font.family",
                                        "mono_font.size", "radius", "radius.lg", "shadow", "colors", "highlight"}));
    EXPECT_EQ(base::to_json_text(written["font.size"]), "14.0");
    // Sizes are held as floats. The float nearest to 12.3 prints as 12.300000190734863 once
    // widened to a double, and that number reads back to the same float.
    EXPECT_EQ(base::to_json_text(written["mono_font.size"]), "12.300000190734863");
    EXPECT_TRUE(written["font.family"].is_null());
    EXPECT_TRUE(written["shadow"].is_null());
    EXPECT_TRUE(written["highlight"].is_null());
    // The colour table is written in full, with null for each colour the entry does not set.
    EXPECT_EQ(written["colors"].size(), color_key_count);
    EXPECT_EQ(written["colors"]["background"], "#000");
    EXPECT_EQ(*ThemeEntry::from_json(written), *entry);

    auto whole = ThemeEntry::from_json(json(R"({"font.size": 14.0})"));
    EXPECT_EQ(whole->font_size, 14.0f);
    // 1e39 is above the largest float, about 3.4e38, and becomes infinity; JSON has no such
    // number, so null is written.
    auto huge = ThemeEntry::from_json(json(R"({"font.size": 1e39})"));
    EXPECT_TRUE(std::isinf(*huge->font_size));
    EXPECT_TRUE(huge->to_json()["font.size"].is_null());
}

TEST(ThemeColors, KeepsTextsAndReadsOnlyItsKeys) {
    // Keys match exactly, so a capital or a trailing space makes a different key, which is
    // ignored. Null counts as absent but an empty string as present, leaving two present colours:
    // `foreground` and `link`. Texts are kept without checking that they are colours.
    auto colors = ThemeColors::from_json(json(
        R"({"Background": "#111", "background ": "#222", "border": null, "foreground": "", "x": [1], "link": "not a colour"})"));
    ASSERT_TRUE(colors);
    EXPECT_FALSE(colors->get("background"));
    EXPECT_FALSE(colors->get("border"));
    EXPECT_EQ(colors->get("foreground"), "");
    EXPECT_EQ(colors->get("link"), "not a colour");
    EXPECT_EQ(colors->present_count(), 2u);

    // Of two equal keys the later one wins.
    auto twice = ThemeColors::from_json(json(R"({"background": "#111", "background": "#222"})"));
    EXPECT_EQ(twice->get("background"), "#222");

    // A wrong type is an error under a known key, although the unknown `x` above could hold a
    // list.
    for (std::string_view bad :
         {R"({"background": 1})", R"({"background": true})", R"({"background": []})", R"({"background": {}})"}) {
        auto read = ThemeColors::from_json(json(bad));
        ASSERT_FALSE(read) << bad;
        EXPECT_TRUE(read.error().message().ends_with("expected a string")) << read.error().message();
    }
    for (std::string_view bad : {R"("#fff")", "1", "true", "null"})
        EXPECT_FALSE(ThemeColors::from_json(json(bad))) << bad;

    // The positional form needs exactly one element per colour key, 140 in all. Index 3 is
    // `background`, so the fixed key order also decides what each position means.
    base::Json nulls = base::Json::array();
    for (std::size_t i = 0; i < color_key_count; ++i) nulls.push_back(nullptr);
    EXPECT_EQ(ThemeColors::from_json(nulls)->present_count(), 0u);
    nulls[3] = "#fff";
    EXPECT_EQ(ThemeColors::from_json(nulls)->get("background"), "#fff");
    // One element too many gives 141. Taking off the last restores 140, and taking off the first
    // then leaves 139, one too few.
    nulls.push_back(nullptr);
    EXPECT_EQ(ThemeColors::from_json(nulls).error().message(), "invalid length 141, expected fewer elements in array");
    nulls.erase(nulls.size() - 1);
    nulls.erase(0);
    EXPECT_EQ(ThemeColors::from_json(nulls).error().message(),
              "invalid length 139, expected struct ThemeColors with 140 elements");

    base::Json written = ThemeColors{}.to_json();
    EXPECT_EQ(written.size(), color_key_count);
    EXPECT_EQ(written.begin().key(), "accent.background");
    EXPECT_EQ((--written.end()).key(), "base.yellow.light");
}

TEST(ThemeFileText, TheReaderLimitsAndTheFileForms) {
    // Sits on both sides of the nesting limit. 127 brackets still parse and fail only on type,
    // because the first element should be a name; the 128th bracket is refused at its own column.
    std::string deep(127, '[');
    deep += std::string(127, ']');
    std::string too_deep(128, '[');
    too_deep += std::string(128, ']');
    struct Row {
        std::string text;
        std::string outcome;
    };
    // A file without themes is valid and gives an empty list. One bad entry fails the whole file:
    // the good `{}` before the radius of -1 is not returned.
    const Row rows[] = {
        {"{}", "0 themes"},
        {"{}\n   ", "0 themes"},
        {"{},", "trailing characters at line 1 column 3"},
        {deep, "invalid type: sequence, expected a string"},
        {too_deep, "recursion limit exceeded at line 1 column 128"},
        {R"({"$schema": "x", "name": "N", "author": null, "url": "u", "themes": [{}, {"name": "B"}]})", "2 themes"},
        {R"({"name": null})", "invalid type: null, expected a string"},
        {R"({"themes": {}})", "invalid type: map, expected a sequence"},
        {R"({"themes": [{}, {"radius": -1}]})", "invalid value: integer `-1`, expected u64"},
        {R"(["N", null, null, [{}]])", "1 themes"},
        {R"(["N", null, null, [], 5])", "invalid length 5, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct ThemeSet"},
        {"{\"themes\": [", "EOF while parsing a list at line 1 column 12"},
    };
    for (const auto& row : rows) {
        auto parsed = parse_theme_file(row.text);
        std::string outcome = parsed ? fmt::format("{} themes", parsed->size()) : parsed.error().message();
        // The label is cut to 60 characters because the nested rows run to more than 250.
        EXPECT_EQ(outcome, row.outcome) << row.text.substr(0, 60);
    }
}

TEST(ThemeFileText, PalettesTravelBesideTheirEntries) {
    // A palette that does not read is dropped without failing the file: A arrives without one, B
    // with its red.
    auto parsed = parse_theme_file(R"({"themes": [
        {"name": "A", "terminal": "red"},
        {"name": "B", "terminal": {"red": "#e06c75"}}
    ]})");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_FALSE((*parsed)[0].terminal);
    ASSERT_TRUE((*parsed)[1].terminal);
    // Palette slots follow the order of the colour names, black first, so index 1 is red.
    EXPECT_EQ(color_to_hex(*(*parsed)[1].terminal->colors[1]), "#e06c75ff");

    // In a positional file the palette is not picked up, even when the entry itself is written
    // with keys.
    auto positional = parse_theme_file(R"(["N", null, null, [{"name": "A", "terminal": {"red": "#fff"}}]])");
    ASSERT_TRUE(positional);
    EXPECT_FALSE((*positional)[0].terminal);
}

TEST(ThemeFileText, RendersThePrettyForm) {
    base::Json document = base::Json::object();
    document.emplace("name", "N");
    document.emplace("author", nullptr);
    document.emplace("empty", base::Json::object());
    document.emplace("list", base::Json::array({1, 2.0, "t\u0001\n"}));
    // Pins the text form: two spaces per level, an empty object on one line, 2.0 with its
    // fraction, control characters escaped and a newline at the end.
    EXPECT_EQ(render_theme_file(document),
              "{\n  \"name\": \"N\",\n  \"author\": null,\n  \"empty\": {},\n  \"list\": [\n    1,\n    2.0,\n"
              "    \"t\\u0001\\n\"\n  ]\n}\n");
}

TEST(BuiltinThemes, EveryThemeReadsAndWritesBackByteForByte) {
    auto parsed = parse_theme_file(builtin_themes_text());
    ASSERT_TRUE(parsed) << parsed.error().message();
    std::vector<std::string> names;
    for (const auto& [entry, terminal] : *parsed) {
        names.push_back(entry.name);
        EXPECT_TRUE(entry.highlight) << entry.name;
        // The first rendering is the reference: reading it back and rendering again has to give
        // the same bytes.
        std::string once = render_theme_file(entry.to_json());
        auto again = ThemeEntry::from_json(*base::parse_json(once));
        ASSERT_TRUE(again) << entry.name << ": " << again.error().message();
        EXPECT_EQ(*again, entry) << entry.name;
        EXPECT_EQ(render_theme_file(again->to_json()), once) << entry.name;
        if (terminal) {
            auto palette = TerminalColors::from_json(terminal->to_json());
            ASSERT_TRUE(palette);
            EXPECT_EQ(*palette, *terminal) << entry.name;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Modern Dark", "Modern Light", "Warm Dark", "Warm Light", "Dracula",
                                               "One Dark", "One Light", "Studio Dark"}));

    // The colour texts come back exactly as the built-in set writes them.
    auto document = *base::parse_json(builtin_themes_text());
    // Compares with the raw JSON of the same text rather than with parsed entries, so a colour
    // reworded by the reader would show.
    const auto& source = document["themes"][0]["colors"];
    base::Json written = (*parsed)[0].entry.to_json()["colors"];
    std::size_t nulls = 0;
    for (const auto& [key, value] : written.items()) {
        if (value.is_null())
            ++nulls;
        else
            EXPECT_EQ(value, source[key]) << key;
    }
    // The count works out only if each colour of the source has a known key and a value: an
    // unknown key would be missing from the output, and a null would add to the count.
    EXPECT_EQ(nulls, color_key_count - source.size());
    EXPECT_EQ(written["background"], "#1f1f1f");
    EXPECT_EQ(written["base.red"], "red-400");
    base::Json highlight = (*parsed)[0].entry.to_json()["highlight"];
    // Highlight colours are parsed, unlike the table above, which keeps its texts: the same
    // `#1f1f1f` comes back with its alpha, and under a key with an underscore.
    EXPECT_EQ(highlight["editor_background"], "#1f1f1fff");
    // An unset highlight colour is left out, where the colour table would write null.
    EXPECT_FALSE(highlight.contains("conflict"));
    EXPECT_EQ(highlight["syntax"]["keyword"]["color"], "#569cd6ff");
}

}  // namespace
}  // namespace theme
