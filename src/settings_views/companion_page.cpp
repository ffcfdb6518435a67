/*
 * Builds the one settings group of the companion page: a switch, one choice row for each entry of
 * companion_choice_rows(), a screen picker and a button to try the companion out. The rows keep no
 * setting of their own; each getter reads the current value from the app and each setter hands the
 * new one to a function in workspace. The list of screens is taken from dialog.opening when the
 * page is built. Help and search words for the choice rows are joined on here by the row's label.
 */
#include <fmt/format.h>

#include "settings_views/pages.h"
#include "settings_views/settings_dialog.h"
#include "workspace/app/companion_settings.h"
#include "workspace/app/settings_values.h"
#include "workspace/screen/companion_button.h"

namespace settings_views {

namespace {

constexpr std::string_view product = "Quillmarch";

struct ChoiceTexts {
    std::string_view label;
    std::optional<std::string_view> help;
    std::vector<std::string> search;
};

// Beside the companion's own choice rows, by their label.
const ChoiceTexts* texts_of(std::string_view label) {
    // Static, so that the pointer handed back stays valid after the call. The labels must equal
    // those of the companion's rows letter for letter, since a plain comparison finds them.
    static const ChoiceTexts texts[] = {
        {"Character", std::nullopt, {"companion", "dog", "duck", "cat", "ninja", "knight", "robot"}},
        {"Size", std::nullopt, {"companion", "size"}},
        {"Colour",
         "Grey at rest says at a glance that nothing goes on; in colour it still stands still then.",
         {"companion", "colour", "color", "grey", "gray"}},
        {"Corner", std::nullopt, {"companion", "corner", "position"}},
    };
    for (const ChoiceTexts& t : texts)
        if (t.label == label) return &t;
    // A label without an entry is no error: choice_row then leaves help and search words as they
    // are.
    return nullptr;
}

// Both handlers keep a reference to row and not a copy, so the companion's rows must outlive the
// settings row made from them.
kit::SettingsRow choice_row(const workspace::CompanionChoiceRow& row) {
    std::vector<kit::ChoiceOption> options;
    // The name serves both as the option's value and as its shown text, so the setter gets the
    // name back and not the number.
    for (std::uint8_t value : row.choices) options.push_back({row.name_of(value), row.name_of(value)});
    kit::SettingsRow out = kit::SettingsRow::choice(
        row.label, {.options = std::move(options),
                    .get = [&row](runtime::App& app) { return workspace::companion_choice_value(row, app); },
                    .set = [&row](std::string value, gui::Window&,
                                  runtime::App& app) { workspace::pick_companion_choice(row, value, app); }});
    if (const ChoiceTexts* texts = texts_of(row.label)) {
        if (texts->help) out.help = std::string(*texts->help);
        out.search_words = texts->search;
    }
    return out;
}

}  // namespace

Groups companion_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    kit::SettingsGroup group;
    group.rows.push_back(
        kit::SettingsRow::switch_(
            "Show the companion",
            {.get = [](runtime::App& app) { return workspace::companion::current_settings(app).on; },
             .set = [](bool on, gui::Window&, runtime::App& app) { workspace::set_companion_shown(on, app); }})
            .with_help(fmt::format(
                "A small character in a corner of the screen, over every app, while {} runs: at rest until agents "
                "work, then in colour and moving, and it says so over its head when one needs you or is done. A "
                "click on it brings you there; a right click opens these choices where it stands.",
                product))
            .search({"companion", "pet", "mascot", "pixel", "character", "notify"}));
    // The companion's rows are listed in the page's order.
    for (const workspace::CompanionChoiceRow& row : workspace::companion_choice_rows())
        group.rows.push_back(choice_row(row));

    std::vector<kit::ChoiceOption> screens;
    std::string main_screen;
    for (const workspace::Choice& screen : dialog.opening.screens) {
        screens.push_back({screen.value, screen.label});
        // The main screen is known only by this mark in its label. If no label has it, main_screen
        // stays empty and the picker is given an empty value.
        if (screen.label.find(" (main)") != std::string::npos) main_screen = screen.value;
    }
    group.rows.push_back(
        kit::SettingsRow::choice(
            "Screen", {.options = std::move(screens),
                       // None chosen is where the companion stands: the main screen.
                       .get =
                           [main_screen](runtime::App& app) {
                               // With an empty setting and a main screen whose value is "A", the
                               // picker shows "A" while the setting itself stays empty.
                               std::string screen = workspace::companion::current_settings(app).screen;
                               return screen.empty() ? main_screen : screen;
                           },
                       .set = [](std::string value, gui::Window&,
                                 runtime::App& app) { workspace::pick_companion_screen(std::move(value), app); }})
            .with_help("Which screen it stands on, with more than one connected.")
            .search({"companion", "screen", "monitor", "display"}));
    group.rows.push_back(
        kit::SettingsRow::custom("See it at work",
                                 [](gui::Window& window, runtime::App& app) -> gui::Element {
                                     return workspace::companion_try_button(window, app);
                                 })
            .with_help("For a quarter of a minute it does what it does when agents work, one needs you and one is "
                       "done.")
            .search({"companion", "preview", "try", "demo"}));
    return {std::move(group)};
}

}  // namespace settings_views
