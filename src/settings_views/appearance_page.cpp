/*
 * Builds one settings page as three groups of rows, covering layout, theme and text. Rows made
 * with the preference helpers are bound by a name, while the theme and font rows spell out their
 * own get and set through workspace functions. The lists of themes and fonts come from the
 * dialog's opening data when the page is built, whereas the current values are read later, when a
 * row's get runs.
 */
#include "settings_views/pages.h"
#include "settings_views/rows.h"
#include "settings_views/settings_dialog.h"
#include "workspace/app/settings_values.h"
#include "workspace/theme_mods.h"

namespace settings_views {

Groups appearance_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    using kit::SettingsRow;
    Groups groups;

    kit::SettingsGroup layout{.title = "Layout"};
    // The string given to preference_choice selects the preference, and the first argument is the
    // row's title. They match here, but rewording the title does not require changing the key, and
    // changing the key binds the row to something else.
    layout.rows.push_back(SettingsRow::choice("Density", preference_choice("Density"))
                              .with_help("How much room rows take in lists, the file tree and the chat.")
                              .search({"density", "compact", "spacing", "padding", "rows"}));
    layout.rows.push_back(
        SettingsRow::switch_("Names under the icons", preference_switch("Names under the icons"))
            .with_help("In the column at the window's left edge. Off, a name shows when you point at its icon.")
            .search({"layout", "labels", "tools", "tool icons", "icons", "activity bar"}));
    groups.push_back(std::move(layout));

    kit::SettingsGroup theme{.title = "Theme"};
    // The options are worked out once, here, from dialog.opening. The get and set callbacks
    // capture nothing and work on the app they are handed, so they do not depend on the dialog.
    theme.rows.push_back(
        SettingsRow::choice("Theme", {.options = choice_options(dialog.opening.themes),
                                      .get = [](runtime::App& app) { return workspace::theme_row_value(app); },
                                      .set = [](std::string picked, gui::Window&,
                                                runtime::App& app) { workspace::pick_theme_row(picked, app); }})
            .with_help("Match system follows your computer's light or dark mode.")
            .search({"dark", "light", "mode", "theme", "palette", "colors", "dracula", "one dark", "warm", "studio"}));
    // A custom row has no get and set pair. The element returned by the callback has to show the
    // current accent and handle the picking itself.
    theme.rows.push_back(
        SettingsRow::custom(
            "Accent", [](gui::Window& window, runtime::App& app) { return workspace::accent_swatches(window, app); })
            .with_help("The color of focus, links and selection. The first one is the theme's own.")
            .search({"accent", "color", "highlight", "tint"}));
    theme.rows.push_back(SettingsRow::custom("Your own theme",
                                             [](gui::Window& window, runtime::App& app) {
                                                 return workspace::theme_mods::theme_buttons(window, app);
                                             })
                             .with_help("Describe the look you want in a chat and the agent builds the theme as you "
                                        "talk, or import a VS Code theme.")
                             .search({"theme", "design", "customize", "colors", "mod", "agent", "vs code", "import"}));
    theme.rows.push_back(SettingsRow::choice("Corners", preference_choice("Corners"))
                             .with_help("How rounded panels, buttons and cards are."));
    groups.push_back(std::move(theme));

    kit::SettingsGroup text{.title = "Text"};
    // The system font is passed to font_field as a separate option because its two strings differ:
    // the identifier ".SystemUIFont" and the readable "System font". The font names come from
    // dialog.opening.fonts.
    text.rows.push_back(
        SettingsRow::choice(
            "Interface font",
            {.options = font_field("Inter", kit::ChoiceOption{".SystemUIFont", "System font"}, dialog.opening.fonts),
             .get = [](runtime::App& app) { return workspace::ui_font_value(app); },
             .set = [](std::string picked, gui::Window&, runtime::App& app) { workspace::pick_ui_font(picked, app); }})
            .with_help("For menus, chat and labels.")
            .search({"font", "typeface", "family"}));
    // As with the other preference helpers, the name passed in binds the row, so no callbacks are
    // written out here.
    text.rows.push_back(SettingsRow::number("Interface size", preference_number("Interface size"))
                            .with_help("Text, icons and spacing grow and shrink together.")
                            .search({"font size", "zoom", "bigger", "smaller"}));
    groups.push_back(std::move(text));
    return groups;
}

}  // namespace settings_views
