#pragma once

// Theme files: one JSON document holding a named set of themes, each a
// complete look for the light or the dark appearance. The built-in set and
// the user's files share this format and this reader.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "theme/colors.h"
#include "theme/highlight.h"
#include "theme/terminal.h"

namespace theme {

enum class Mode { Light, Dark };

std::string_view mode_name(Mode mode);

struct ThemeEntry {
    bool is_default = false;
    std::string name;
    Mode mode = Mode::Light;
    std::optional<float> font_size;
    std::optional<std::string> font_family;
    std::optional<std::string> mono_font_family;
    std::optional<float> mono_font_size;
    std::optional<std::uint64_t> radius;
    std::optional<std::uint64_t> radius_lg;
    std::optional<bool> shadow;
    ThemeColors colors;
    std::optional<HighlightStyle> highlight;

    bool is_dark() const { return mode == Mode::Dark; }

    // Skips "terminal" and every key it does not know.
    [[nodiscard]] static base::Result<ThemeEntry> from_json(const base::Json& value);
    // Every key in its fixed order, absent values as null; no "terminal".
    base::Json to_json() const;

    friend bool operator==(const ThemeEntry&, const ThemeEntry&) = default;
};

// Entries are immutable once made and handed around shared, never copied.
using ThemeHandle = std::shared_ptr<const ThemeEntry>;

// An entry that sets nothing: empty name, light, every value absent.
ThemeHandle empty_theme();

struct ThemeFile {
    std::string name;
    std::optional<std::string> author;
    std::optional<std::string> url;
    std::vector<ThemeEntry> themes;

    [[nodiscard]] static base::Result<ThemeFile> from_json(const base::Json& value);
};

// One theme of a file with the palette that travels beside it.
struct ParsedTheme {
    ThemeEntry entry;
    std::optional<TerminalColors> terminal;
};

// Reads a theme text with the theme sets' JSON limits (127 levels, the later
// of two equal keys wins, nothing but white space after the document).
[[nodiscard]] base::Result<base::Json> parse_theme_json(std::string_view text);

// The themes of a file in order. The whole file must read; a "terminal"
// member that does not read only costs that theme its palette.
[[nodiscard]] base::Result<std::vector<ParsedTheme>> parse_theme_file(std::string_view text);

// The pretty form of a theme file: two spaces a level, one line feed at the end.
std::string render_theme_file(const base::Json& document);

}  // namespace theme
