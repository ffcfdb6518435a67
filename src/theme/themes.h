#pragma once

// The registry of every theme the program can show: the built-in set, the
// user's theme files, the chosen theme and the live preview, with the
// terminal palettes by theme name. A global of the application, read and
// changed on the UI thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "runtime/app.h"
#include "theme/preferences.h"
#include "theme/terminal.h"
#include "theme/theme_file.h"

namespace theme {

// The fallbacks for a dark and a light appearance.
inline constexpr std::string_view modern_dark = "Modern Dark";
inline constexpr std::string_view modern_light = "Modern Light";

// What the user chose for the look: follow the system, light, dark, or one theme by name.
struct AppearanceChoice {
    enum class Kind { System, Light, Dark, Named };
    Kind kind = Kind::System;
    std::string name;

    static AppearanceChoice system() { return {}; }
    static AppearanceChoice light() { return {Kind::Light, {}}; }
    static AppearanceChoice dark() { return {Kind::Dark, {}}; }
    static AppearanceChoice named(std::string name) { return {Kind::Named, std::move(name)}; }
    friend bool operator==(const AppearanceChoice&, const AppearanceChoice&) = default;
};

struct UserTheme {
    std::filesystem::path path;
    ThemeHandle theme;
};

struct Themes {
    std::vector<ThemeHandle> builtin;
    std::vector<UserTheme> user;
    std::optional<std::filesystem::path> themes_dir;
    std::unordered_map<std::string, TerminalColors> terminal_palettes;
    ThemeHandle chosen;
    ThemeHandle preview;
    std::optional<TerminalColors> preview_terminal;

    // Registers the built-in fonts, reads the built-in set, installs the
    // registry with "Modern Dark" chosen and hands the two Modern themes to
    // the applied theme's slots.
    static void init(runtime::App& app);
    // The same with another built-in text, for tests and benchmarks.
    static void init_with(runtime::App& app, std::string_view builtin_text);

    static const Themes& global(const runtime::App& app) { return app.global<Themes>(); }
    // Every write access notifies the registry's observers.
    template <class F>
    static decltype(auto) global_mut(runtime::App& app, F&& fn) {
        return app.update_global<Themes>(std::forward<F>(fn));
    }

    // The first entry of exactly that name: built-in themes, then user themes.
    ThemeHandle find(std::string_view name) const;
    static ThemeHandle find(const runtime::App& app, std::string_view name) { return global(app).find(name); }
    // The named theme, else the fallback for the darkness, else an empty
    // entry; it becomes the chosen theme.
    static ThemeHandle choose(runtime::App& app, std::string_view name, bool dark);
    // The preview, else the chosen theme, else the built-in "Modern Dark",
    // else a new empty entry.
    static ThemeHandle active_theme(const runtime::App& app);
    // Built-in themes, then user themes, each with whether it is a user theme.
    static std::vector<std::pair<ThemeHandle, bool>> all(const runtime::App& app);
    // Shows `theme` in place of the chosen one; nothing ends the preview.
    static void set_preview(runtime::App& app, std::optional<ParsedTheme> theme);
    static std::optional<TerminalColors> terminal_colors_of(const runtime::App& app, std::string_view name);
    // The palette of the theme in use: the preview's while one is shown.
    static std::optional<TerminalColors> terminal_colors(const runtime::App& app);

    // Reads the themes folder again and replaces the user themes with it.
    static void reload(runtime::App& app);
    // Writes `theme` (under its trimmed name) into the themes folder, reloads,
    // and returns the saved theme as the registry now holds it.
    [[nodiscard]] static base::Result<ThemeHandle> save_user_theme(runtime::App& app, ThemeEntry theme,
                                                                   std::optional<TerminalColors> terminal);
    [[nodiscard]] static base::Result<void> remove_user_theme(runtime::App& app, std::string_view name);
    // Turns a colour theme of the popular editor's format into a theme of
    // ours over the built-in Modern themes.
    [[nodiscard]] static base::Result<ParsedTheme> import_vscode(const runtime::App& app, std::string_view text,
                                                                 std::optional<std::string> name);
};

// The theme name an appearance choice stands for.
std::string theme_for_appearance(const AppearanceChoice& choice, bool dark, const Preferences& preferences);
// The twin of a built-in theme in the other mode, or the Modern theme of the other mode.
std::string_view counterpart(std::string_view name, bool dark);

// The built-in theme set as it is kept in the program.
std::string builtin_themes_text();

}  // namespace theme
