#pragma once

// The user's appearance and editor choices. One copy lives as a global of
// the application; the application state owns it and replaces it whole.

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace runtime {
class App;
}

namespace theme {

enum class Corners { Square, Subtle, Rounded };
enum class DarkStyle { Classic, Warm };
enum class ChatWidth { Comfortable, Wide, Full };
enum class Accent { Theme, Blue, Violet, Pink, Red, Orange, Amber, Green, Teal, Graphite };
enum class Density { Compact, Comfortable, Spacious };
enum class AutoSave { AfterPause, OnFocusLoss, Off };

struct EditorPreferences {
    std::uint64_t tab_size = 4;
    bool soft_wrap = false;
    bool line_numbers = true;
    bool indent_guides = true;
    bool folding = true;
    AutoSave auto_save = AutoSave::Off;
    friend bool operator==(const EditorPreferences&, const EditorPreferences&) = default;
};

inline constexpr std::uint32_t current_sizes_version = 2;

struct Preferences {
    std::string ui_font;
    float ui_font_size = 16;
    std::string code_font;
    float code_font_size = 14;
    float terminal_font_size = 14;
    Corners corners = Corners::Rounded;
    EditorPreferences editor;
    DarkStyle dark_theme = DarkStyle::Classic;
    ChatWidth chat_width = ChatWidth::Comfortable;
    bool rail_names = true;
    Accent accent = Accent::Theme;
    Density density = Density::Comfortable;
    std::uint32_t sizes_version = current_sizes_version;
    // Keys this version does not know, kept in the order read so that a
    // rewrite does not lose what another version stored.
    base::Json extra = base::Json::object();

    // A missing key takes its default; a missing "sizes_version" counts as 0.
    [[nodiscard]] static base::Result<Preferences> from_json(const base::Json& value);
    base::Json to_json() const;

    // Moves the sizes that still equal an older version's defaults to the
    // current ones and sets the current version; true when anything changed.
    bool upgrade_sizes();

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The global's copy, or the defaults while none is installed.
Preferences preferences(const runtime::App& app);

}  // namespace theme
