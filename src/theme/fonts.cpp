/*
 * Decides which font families the UI and code text use, and keeps its findings as globals of the
 * app. Registering the bundled fonts comes first, because its recorded outcome steers
 * pick_font_family: on success the first candidate is taken, otherwise the installed families are
 * searched. font_families puts the user's preferences ahead of that choice.
 */
#include "theme/fonts.h"

#include <algorithm>
#include <array>

#include "base/log.h"
#include "theme/appearance.h"

namespace theme {

namespace {

// The text system's lists, made at first use and kept for the run: fonts
// installed meanwhile are seen at the next start.
struct InstalledFamilies {
    // Unset means the text system has not been asked yet; an empty list is a finished answer.
    std::optional<std::vector<std::string>> as_listed;
    std::optional<std::vector<std::string>> for_choosing;
};

std::vector<std::string> list_families(runtime::App& app) {
    const auto* setup = app.try_global<FontSetup>();
    if (!setup || !setup->text_system) return {};
    return setup->text_system->family_names();
}

const std::vector<std::string>& families_as_listed(runtime::App& app) {
    if (!app.has_global<InstalledFamilies>()) app.set_global(InstalledFamilies{});
    // An empty list is stored too, so if the first call comes before FontSetup has a text system,
    // later calls keep finding no families.
    if (!app.global<InstalledFamilies>().as_listed) {
        auto names = list_families(app);
        app.update_global<InstalledFamilies>([&](InstalledFamilies& f) { f.as_listed = std::move(names); });
    }
    return *app.global<InstalledFamilies>().as_listed;
}

constexpr std::array<std::string_view, 3> ui_candidates = {"Inter", "Segoe UI Variable Text", "Segoe UI"};
constexpr std::array<std::string_view, 4> code_candidates = {"JetBrains Mono NL", "Cascadia Code", "Cascadia Mono",
                                                             "Consolas"};

}  // namespace

bool load_builtin_fonts(runtime::App& app) {
    // The first outcome is final, failure included: later calls neither register nor warn again.
    if (const auto* loaded = app.try_global<BuiltinFontsLoaded>()) return loaded->loaded;
    base::Result<void> registered = base::fail("no text system is set up");
    if (const auto* setup = app.try_global<FontSetup>(); setup && setup->text_system)
        registered = setup->text_system->register_fonts(setup->builtin_fonts);
    if (!registered) QM_WARN("loading the bundled fonts failed: {}", registered.error().with_causes());
    app.set_global(BuiltinFontsLoaded{registered.has_value()});
    return registered.has_value();
}

void init_fonts(runtime::App& app) {
    if (!load_builtin_fonts(app)) return;
    // A theme applied earlier keeps its own families.
    if (app.has_global<AppliedTheme>()) return;
    AppliedTheme applied;
    applied.font_family = std::string(builtin_ui_family);
    applied.mono_font_family = std::string(builtin_code_family);
    app.set_global(std::move(applied));
}

std::string pick_font_family(runtime::App& app, std::span<const std::string_view> candidates) {
    if (candidates.empty()) return {};
    if (const auto* loaded = app.try_global<BuiltinFontsLoaded>(); loaded && loaded->loaded)
        return std::string(candidates.front());
    const auto& installed = families_as_listed(app);
    for (auto candidate : candidates) {
        // Names with a leading dot are accepted without being listed. With only "Segoe UI" and
        // "Consolas" installed, the UI list gives its third name and the code list its fourth.
        if (candidate.starts_with('.') || std::find(installed.begin(), installed.end(), candidate) != installed.end())
            return std::string(candidate);
    }
    return std::string(candidates.front());
}

std::vector<std::string> installed_font_families(runtime::App& app) {
    if (!app.has_global<InstalledFamilies>()) app.set_global(InstalledFamilies{});
    if (!app.global<InstalledFamilies>().for_choosing) {
        std::vector<std::string> names = list_families(app);
        std::erase_if(names, [](const std::string& name) { return name.starts_with('.'); });
        // std::unique drops only neighbouring repeats, so the sort has to come first: "Inter",
        // "Arial", "Inter" becomes "Arial", "Inter".
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        app.update_global<InstalledFamilies>([&](InstalledFamilies& f) { f.for_choosing = std::move(names); });
    }
    return *app.global<InstalledFamilies>().for_choosing;
}

FontFamilies font_families(const Preferences& preferences, runtime::App& app) {
    // The desktop's family replaces the UI font alone; the code font follows the same rule on both
    // paths.
    if (preferences.ui_font == system_ui_font) {
        const auto* setup = app.try_global<FontSetup>();
        std::string desktop = setup && setup->text_system ? setup->text_system->system_family() : std::string();
        if (!desktop.empty())
            return {std::move(desktop),
                    preferences.code_font.empty() ? pick_font_family(app, code_candidates) : preferences.code_font};
    }
    return {preferences.ui_font.empty() ? pick_font_family(app, ui_candidates) : preferences.ui_font,
            preferences.code_font.empty() ? pick_font_family(app, code_candidates) : preferences.code_font};
}

}  // namespace theme
