#pragma once

// Turning a colour theme of the popular code editor's format (JSON with
// comments, "colors" and "tokenColors") into a theme of ours. The import
// starts from a built-in theme and overwrites only what the file supplies.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "theme/theme_file.h"

namespace theme::vscode {

// Line and block comments removed, strings left alone.
std::string strip_comments(std::string_view text);
// Commas dropped where only white space stands before a closing brace or bracket.
std::string strip_trailing_commas(std::string_view text);

// "#" and 3, 4, 6 or 8 hex digits, trimmed, as "#" and 6 or 8 lower-case digits.
std::optional<std::string> normalize_color(std::string_view text);

// The first key whose member holds a text decides: its normal form, or nothing.
std::optional<std::string> first_color(const base::Json& colors, std::initializer_list<std::string_view> keys);

struct TokenRule {
    std::vector<std::string> scopes;
    // "color", "font_style", "font_weight", as a token style of a theme.
    base::Json style;
};
std::vector<TokenRule> token_rules(const base::Json& token_colors);

// The theme and its terminal palette, or an error.
[[nodiscard]] base::Result<ParsedTheme> import_theme(std::string_view text, const std::optional<std::string>& name,
                                                     const ThemeEntry& dark_base, const ThemeEntry& light_base);

}  // namespace theme::vscode
