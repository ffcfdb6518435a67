/*
 * Checks which JSON values read as a terminal palette and what the palette writes back, as one
 * table of input texts and expected outcomes.
 */
#include "theme/terminal.h"

#include <gtest/gtest.h>

namespace theme {
namespace {

// Folds both results into one text, the palette as written or the error message, so a single table
// can hold accepted and refused input.
std::string outcome(std::string_view text) {
    auto read = TerminalColors::from_json(*base::parse_json(text));
    return read ? base::to_json_text(read->to_json()) : read.error().message();
}

TEST(TerminalColors, ReadsColoursByNameAndWritesThePresentOnes) {
    const std::string names =
        "black, red, green, yellow, blue, magenta, cyan, white, bright_black, bright_red, bright_green, "
        "bright_yellow, bright_blue, bright_magenta, bright_cyan, bright_white";
    struct Row {
        std::string_view text;
        std::string outcome;
    };
    // Short colours are widened digit by digit and gain an opaque alpha: `#0f0` is written as
    // `#00ff00ff`. Output follows the palette's order, red before green, whatever the input order.
    // In the last row two colours are bad and the error names green, which comes first in the
    // text.
    const Row rows[] = {
        {"null", "`terminal` is colors by name: {\"red\": \"#e06c75\", ...}"},
        {"[]", "`terminal` is colors by name: {\"red\": \"#e06c75\", ...}"},
        {R"("red")", "`terminal` is colors by name: {\"red\": \"#e06c75\", ...}"},
        {"{}", "{}"},
        {R"({"red": null})", "{}"},
        {R"({"red": "#e06c75"})", R"({"red":"#e06c75ff"})"},
        {R"({"green": "#0f0", "red": "red-400"})", R"({"red":"#f87171ff","green":"#00ff00ff"})"},
        {R"({"bright_white": "#fff", "black": "#000"})", R"({"black":"#000000ff","bright_white":"#ffffffff"})"},
        {R"({"Red": "#fff"})", "no terminal color `Red`: " + names},
        {R"({"foreground": "#fff"})", "no terminal color `foreground`: " + names},
        {R"({"red": 12})", "terminal.red is not a color (#rrggbb)"},
        {R"({"red": "#e06c7"})", "terminal.red is not a color (#rrggbb)"},
        {R"({"black": "#000", "green": "x", "red": "y"})", "terminal.green is not a color (#rrggbb)"},
    };
    for (const auto& row : rows) EXPECT_EQ(outcome(row.text), row.outcome) << row.text;
}

}  // namespace
}  // namespace theme
