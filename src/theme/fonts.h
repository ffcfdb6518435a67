#pragma once

// The built-in fonts and the choice of font families. The text system that
// registers and lists fonts is an interface, so that this component stays
// free of the GUI; the program installs the real one, tests a fake.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "runtime/app.h"
#include "theme/preferences.h"

namespace theme {

struct FontFile {
    std::string_view name;
    std::span<const std::byte> bytes;
};

class TextSystem {
public:
    virtual ~TextSystem() = default;
    // Registers every file in one call, or fails as a whole.
    [[nodiscard]] virtual base::Result<void> register_fonts(std::span<const FontFile> files) = 0;
    // The family names of the fonts the text system knows, as it lists them.
    virtual std::vector<std::string> family_names() = 0;
    // The desktop's own interface font; empty when the system has none to say.
    virtual std::string system_family() { return {}; }
};

// The program's text system and the font files it carries; a global
// installed before `init_fonts`.
struct FontSetup {
    std::shared_ptr<TextSystem> text_system;
    std::vector<FontFile> builtin_fonts;
};

// Whether the built-in fonts were registered; set once by the first call of
// `load_builtin_fonts`.
struct BuiltinFontsLoaded {
    bool loaded = false;
};

inline constexpr std::string_view builtin_ui_family = "Inter";
inline constexpr std::string_view builtin_code_family = "JetBrains Mono NL";
// The interface font chosen as "System font": the desktop's own.
inline constexpr std::string_view system_ui_font = ".SystemUIFont";

// Registers the built-in fonts once; later calls give the first answer.
bool load_builtin_fonts(runtime::App& app);
// Registers the built-in fonts and, when they loaded and no applied theme
// exists yet, makes one with the two built-in families and every colour zero.
void init_fonts(runtime::App& app);

// The first candidate when the built-in fonts are loaded; otherwise the first
// that is installed (or names a system font with a leading "."), else the first.
std::string pick_font_family(runtime::App& app, std::span<const std::string_view> candidates);
// The installed families for choosing: no "." names, sorted by bytes, each once.
std::vector<std::string> installed_font_families(runtime::App& app);

struct FontFamilies {
    std::string ui;
    std::string code;
};
FontFamilies font_families(const Preferences& preferences, runtime::App& app);

}  // namespace theme
