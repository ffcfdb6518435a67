/*
 * Builds the two groups of the editor page, one for the font and one for behavior. Two kinds of
 * rows meet here: code font and tab size bring their own getter and setter, while the others get
 * theirs from the preference helpers. The page itself stores nothing, as values pass between the
 * rows and the app through those handlers.
 */
#include "settings_views/pages.h"
#include "settings_views/rows.h"
#include "settings_views/settings_dialog.h"
#include "theme/preferences.h"
#include "workspace/app/settings_values.h"

namespace settings_views {

Groups editor_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    using kit::SettingsRow;
    Groups groups;

    kit::SettingsGroup font{.title = "Font"};
    // The choices are made from the font list in dialog.opening, so no fonts are looked up here.
    font.rows.push_back(
        SettingsRow::choice("Code font",
                            {.options = font_field("JetBrains Mono NL", std::nullopt, dialog.opening.fonts),
                             .get = [](runtime::App& app) { return theme::preferences(app).code_font; },
                             .set = [](std::string picked, gui::Window&,
                                       runtime::App& app) { workspace::pick_code_font(picked, app); }})
            .with_help("For code, diffs and terminals.")
            .search({"font", "monospace", "family"}));
    // The label goes in twice. It is all the helper gets to tell which preference is meant, so the
    // two texts belong together; the same holds for the rows below.
    font.rows.push_back(SettingsRow::number("Code size", preference_number("Code size")).search({"font size"}));
    groups.push_back(std::move(font));

    kit::SettingsGroup behavior{.title = "Behavior"};
    // Sizes travel as text: picking 4 hands the string "4" to pick_tab_size.
    behavior.rows.push_back(
        SettingsRow::choice("Tab size", {.options = {{"2", "2"}, {"4", "4"}, {"8", "8"}},
                                         .get = [](runtime::App& app) { return workspace::tab_size_value(app); },
                                         .set = [](std::string picked, gui::Window&,
                                                   runtime::App& app) { workspace::pick_tab_size(picked, app); }})
            .search({"indent", "spaces"}));
    behavior.rows.push_back(SettingsRow::switch_("Wrap long lines", preference_switch("Wrap long lines"))
                                .search({"soft wrap", "word wrap"}));
    behavior.rows.push_back(SettingsRow::switch_("Line numbers", preference_switch("Line numbers")));
    behavior.rows.push_back(SettingsRow::switch_("Indent guides", preference_switch("Indent guides")));
    behavior.rows.push_back(
        SettingsRow::switch_("Code folding", preference_switch("Code folding")).search({"fold", "collapse"}));
    behavior.rows.push_back(SettingsRow::choice("Auto save", preference_choice("Auto save"))
                                .with_help("Saves a file a moment after you stop typing, or when you leave the "
                                           "editor. A file that changed on disk meanwhile is never overwritten.")
                                .search({"autosave", "save", "write"}));
    groups.push_back(std::move(behavior));
    return groups;
}

}  // namespace settings_views
