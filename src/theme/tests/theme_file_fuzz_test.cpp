// Mutated theme files and editor colour themes: every text either reads or
// gives an error, no exception escapes, and a theme that reads is written
// back to text that reads to the same theme and the same text again.
// QM_THEME_FUZZ_ITERATIONS and QM_THEME_FUZZ_SECONDS widen the run by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_support/mutations.h"
#include "theme/theme_file.h"
#include "theme/vscode.h"

namespace theme {
namespace {

// The samples cover the keyed and the positional form of a file. They mix good values with nulls,
// texts that are no colour and lists where an object is usual, so mutations start close to the
// reader's error paths.
const std::vector<std::string> kSamples = {
    R"({"$schema": "s", "name": "N", "author": "A", "url": null, "themes": [
        {"is_default": false, "name": "One", "mode": "dark", "radius": 10, "radius.lg": 14, "font.size": 14,
         "mono_font.size": 13.5, "shadow": true, "font.family": "Inter",
         "colors": {"background": "#1f1f1f", "foreground": "red-400/50", "border": null, "link": "x"},
         "highlight": {"editor.background": "#123", "editor_foreground": "#445566aa", "conflict": "#fff",
                       "syntax": {"keyword": {"color": "#569cd6", "font_style": "italic", "font_weight": 700},
                                  "comment.doc": [null, {"underline": null}, 400], "type": null}},
         "terminal": {"black": "#000", "bright_white": "white", "red": null}},
        {"name": "Two", "mode": {"light": null}, "colors": []}]})",
    R"(["Set", null, "u", [[true, "P", "light", 1, "F", "M", 2, 3, 4, false, {}, null]]])",
    R"({"themes": [{"highlight": {"syntax": []}}]})",
};

// Besides punctuation, these hold values at the edge of what a reader can take: 1e400 is beyond a
// double, 18446744073709551616 is one more than the largest unsigned 64-bit integer, and the byte
// 0xff never occurs in UTF-8. Comment marks and trailing commas are outside strict JSON.
const char* const kTokens[] = {"{",           "}",
                               "[",           "]",
                               ",",           ":",
                               "\"",          "null",
                               "true",        "0",
                               "-1",          "1.5",
                               "1e400",       "18446744073709551616",
                               "\"#fff\"",    "\"#12345\"",
                               "\"dark\"",    "\"italic\"",
                               "700",         "\"syntax\"",
                               "\"colors\"",  "\"terminal\"",
                               "\"\\u0000\"", "\xff",
                               "\n",          "{}",
                               "[]",          "//",
                               "/*",          "*/",
                               ",}",          ", ]"};

// Both tests share this list, so it mixes theme file keys with those of editor themes, such as
// `tokenColors` and `scope`.
const char* const kKeys[] = {"name",    "mode",        "themes",     "colors",      "highlight",
                             "syntax",  "terminal",    "radius",     "font.size",   "background",
                             "keyword", "color",       "font_style", "font_weight", "editor.background",
                             "red",     "tokenColors", "scope",      "settings",    "foreground"};

// Scopes appear in both spellings, as one comma-separated string and as an array.
const std::vector<std::string> kEditorSamples = {
    R"({"name": "N", "type": "dark",
        "colors": {"editor.background": "#011627", "foreground": "#abc", "terminal.ansiRed": "#ef5350"},
        "tokenColors": [{"scope": "comment, string", "settings": {"foreground": "#637777", "fontStyle": "italic bold"}},
                        {"scope": ["keyword"], "settings": {"foreground": "#c792ea"}}]})",
};

// Reads a text, writes each entry, reads that back and writes it again. A refusal passes as long
// as it carries a message. An ASSERT in here only leaves this function, so the callers hand the
// mutation run a HasFatalFailure callback to learn about it.
void check_text(const std::string& text) {
    try {
        auto parsed = parse_theme_file(text);
        if (!parsed) {
            ASSERT_FALSE(parsed.error().message().empty()) << text;
            return;
        }
        for (const auto& [entry, terminal] : *parsed) {
            // An entry's own JSON leaves out the terminal palette, which is why the palette has
            // its own round trip below.
            const std::string written = render_theme_file(entry.to_json());
            auto json = base::parse_json(written);
            ASSERT_TRUE(json) << written;
            auto again = ThemeEntry::from_json(*json);
            ASSERT_TRUE(again) << text << "\nwrote " << written << "which failed: " << again.error().message();
            // A size beyond a float's range is written as null, by design.
            auto finite = [](const std::optional<float>& size) { return !size || std::isfinite(*size); };
            // Such a size comes back as absent, so the entries would differ: 1e39 reads as
            // infinity, is written as null and then reads as no size. The text comparison below
            // still holds, because an absent size is written as null as well.
            if (finite(entry.font_size) && finite(entry.mono_font_size)) {
                ASSERT_EQ(*again, entry) << text;
            }
            ASSERT_EQ(render_theme_file(again->to_json()), written) << text;
            if (terminal) {
                auto palette = TerminalColors::from_json(terminal->to_json());
                ASSERT_TRUE(palette) << text;
                ASSERT_EQ(*palette, *terminal) << text;
            }
        }
    } catch (const std::exception& e) {
        FAIL() << "exception escaped the reader: " << e.what() << "\ninput: " << text;
    }
}

TEST(ThemeFileFuzz, MutatedFilesFailOrRoundTrip) {
    qm_test::Mutator mutator(0x7e3e, kTokens, kKeys);
    const long done = qm_test::run_json_mutations(qm_test::fuzz_budget("THEME", 20000, 2), mutator, kSamples,
                                                  check_text, [&] { return HasFatalFailure(); });
    // Guards against a run that passes only because it tried no text.
    EXPECT_GT(done, 0);
}

TEST(ThemeFileFuzz, MutatedEditorThemesImportOrFail) {
    // The dark entry has a highlight style and the light one has none, so the import is handed one
    // of each.
    ThemeEntry dark;
    dark.mode = Mode::Dark;
    dark.highlight = HighlightStyle{};
    const ThemeEntry light;
    qm_test::Mutator mutator(0x5c0de, kTokens, kKeys);
    // A failed import is an accepted outcome here; only an escaping exception or a broken round
    // trip fails the test.
    auto check = [&](const std::string& text) {
        try {
            auto imported = vscode::import_theme(text, std::nullopt, dark, light);
            // The imported entry is wrapped as the only theme of a file, which puts it through the
            // same round trip as a theme read from text. check_text catches the reader's
            // exceptions itself, so the handler below is left with those of the import and the
            // rendering.
            if (imported)
                check_text(render_theme_file(base::Json{{"themes", base::Json::array({imported->entry.to_json()})}}));
        } catch (const std::exception& e) {
            FAIL() << "exception escaped the import: " << e.what() << "\ninput: " << text;
        }
    };
    const long done = qm_test::run_json_mutations(qm_test::fuzz_budget("THEME", 20000, 2), mutator, kEditorSamples,
                                                  check, [&] { return HasFatalFailure(); });
    EXPECT_GT(done, 0);
}

}  // namespace
}  // namespace theme
