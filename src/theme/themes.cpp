/*
 * Builds the theme registry at start-up and answers which theme and which terminal palette is in
 * use. init_with parses the built-in text, installs the registry as a global of the app and then
 * fills the applied theme's slots, so it has to run before the functions that read that global.
 * Entries are shared and const: choosing or previewing a theme swaps a handle and leaves entries
 * held elsewhere intact. The last two functions work on names alone and do not touch the registry.
 */
#include "theme/themes.h"

#include "base/log.h"
#include "theme/appearance.h"
#include "theme/fonts.h"

namespace theme {

void Themes::init(runtime::App& app) { init_with(app, builtin_themes_text()); }

void Themes::init_with(runtime::App& app, std::string_view builtin_text) {
    load_builtin_fonts(app);
    Themes themes;
    if (auto parsed = parse_theme_file(builtin_text)) {
        themes.builtin.reserve(parsed->size());
        for (auto& [entry, terminal] : *parsed) {
            // The palette is filed first, as the next line moves the name away with the entry.
            if (terminal) themes.terminal_palettes.insert_or_assign(entry.name, std::move(*terminal));
            themes.builtin.push_back(std::make_shared<const ThemeEntry>(std::move(entry)));
        }
    } else {
        QM_ERROR("the bundled themes do not parse: {}", parsed.error().with_causes());
    }
    // The registry must be installed before choose and find, which go through the global. After a
    // failed parse it is installed empty, and choose then ends at empty_theme().
    app.set_global(std::move(themes));

    ThemeHandle dark = choose(app, modern_dark, true);
    ThemeHandle light = find(app, modern_light);
    if (!app.has_global<AppliedTheme>()) app.set_global(AppliedTheme{});
    app.update_global<AppliedTheme>([&](AppliedTheme& applied) {
        applied.dark_slot = dark;
        // Without a Modern Light the slot keeps what it had; choose has its own fallback for the
        // dark slot.
        if (light) applied.light_slot = light;
        const ThemeHandle& current = applied.mode == Mode::Dark ? applied.dark_slot : applied.light_slot;
        if (current) applied.apply_entry(*current);
    });
}

ThemeHandle Themes::find(std::string_view name) const {
    for (const auto& entry : builtin)
        if (entry->name == name) return entry;
    for (const auto& user_theme : user)
        if (user_theme.theme->name == name) return user_theme.theme;
    return nullptr;
}

ThemeHandle Themes::choose(runtime::App& app, std::string_view name, bool dark) {
    ThemeHandle entry = find(app, name);
    if (!entry) entry = find(app, dark ? modern_dark : modern_light);
    if (!entry) entry = empty_theme();
    global_mut(app, [&](Themes& themes) { themes.chosen = entry; });
    return entry;
}

ThemeHandle Themes::active_theme(const runtime::App& app) {
    const Themes& themes = global(app);
    if (themes.preview) return themes.preview;
    if (themes.chosen) return themes.chosen;
    for (const auto& entry : themes.builtin)
        if (entry->name == modern_dark) return entry;
    return empty_theme();
}

std::vector<std::pair<ThemeHandle, bool>> Themes::all(const runtime::App& app) {
    const Themes& themes = global(app);
    std::vector<std::pair<ThemeHandle, bool>> list;
    list.reserve(themes.builtin.size() + themes.user.size());
    for (const auto& entry : themes.builtin) list.emplace_back(entry, false);
    for (const auto& user_theme : themes.user) list.emplace_back(user_theme.theme, true);
    return list;
}

void Themes::set_preview(runtime::App& app, std::optional<ParsedTheme> theme) {
    global_mut(app, [&](Themes& themes) {
        // Entry and palette change in one update, so terminal_colors cannot pair one preview's
        // palette with another's entry.
        if (theme) {
            themes.preview = std::make_shared<const ThemeEntry>(std::move(theme->entry));
            themes.preview_terminal = std::move(theme->terminal);
        } else {
            themes.preview.reset();
            themes.preview_terminal.reset();
        }
    });
}

std::optional<TerminalColors> Themes::terminal_colors_of(const runtime::App& app, std::string_view name) {
    const auto& palettes = global(app).terminal_palettes;
    // The map looks up by std::string only, hence the copy of the view.
    auto it = palettes.find(std::string(name));
    if (it == palettes.end()) return std::nullopt;
    return it->second;
}

std::optional<TerminalColors> Themes::terminal_colors(const runtime::App& app) {
    const Themes& themes = global(app);
    // A preview without a palette yields nothing here, not the palette of the chosen theme behind
    // it.
    if (themes.preview) return themes.preview_terminal;
    if (themes.chosen && !themes.terminal_palettes.empty()) return terminal_colors_of(app, themes.chosen->name);
    return std::nullopt;
}

// `dark` matters for System alone and `preferences` for Dark alone. A Named choice is passed on
// unchecked; choose has the fallback for an unknown name.
std::string theme_for_appearance(const AppearanceChoice& choice, bool dark, const Preferences& preferences) {
    switch (choice.kind) {
        case AppearanceChoice::Kind::System:
            return std::string(dark ? modern_dark : modern_light);
        case AppearanceChoice::Kind::Light:
            return std::string(modern_light);
        case AppearanceChoice::Kind::Dark:
            return preferences.dark_theme == DarkStyle::Warm ? "Warm Dark" : std::string(modern_dark);
        case AppearanceChoice::Kind::Named:
            return choice.name;
    }
    return std::string(modern_dark);
}

std::string_view counterpart(std::string_view name, bool dark) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> twins = {{
        {"Modern Dark", "Modern Light"},
        {"Modern Light", "Modern Dark"},
        {"Warm Dark", "Warm Light"},
        {"Warm Light", "Warm Dark"},
        {"One Dark", "One Light"},
        {"One Light", "One Dark"},
    }};
    // For a listed name `dark` is not consulted: "One Light" gives "One Dark" either way. It
    // decides for other names, so "Dusk" with `dark` true gives "Modern Light".
    for (const auto& [from, to] : twins)
        if (from == name) return to;
    return dark ? modern_light : modern_dark;
}

}  // namespace theme
