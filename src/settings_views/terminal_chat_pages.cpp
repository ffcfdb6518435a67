/*
 * Builds the groups of the Terminal and Chat pages. Preference rows take their options and setters
 * from the shared row makers, while the shell and the quick chat shortcut are wired here. The
 * builders run again for each draw of the page, so anything that must last is kept in the
 * `SettingsDialog`.
 */
#include "settings_views/pages.h"
#include "settings_views/rows.h"
#include "settings_views/settings_dialog.h"
#include "settings_views/shortcut_recorder.h"
#include "workspace/app/settings_values.h"

namespace settings_views {

Groups terminal_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    using kit::SettingsRow;
    Groups groups;
    kit::SettingsGroup group;
    // The second "Font size" is the label by which `preference_number` finds the preference, so it
    // must stay one that function knows.
    group.rows.push_back(SettingsRow::number("Font size", preference_number("Font size"))
                             .with_help("Terminals use the code font.")
                             .search({"terminal", "shell", "console"}));
    // The options are the shells that came with the opening, so the list is fixed while the dialog
    // is open. The current value is read from the application through `get`.
    group.rows.push_back(
        SettingsRow::choice("Shell", {.options = choice_options(dialog.opening.shells),
                                      .get = [](runtime::App& app) { return workspace::shell_value(app); },
                                      .set = [](std::string picked, gui::Window&,
                                                runtime::App& app) { workspace::pick_shell(picked, app); }})
            .with_help("What new terminals start.")
            .search({"shell", "powershell", "command prompt", "cmd", "zsh", "bash", "default"}));
    groups.push_back(std::move(group));
    return groups;
}

Groups chat_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    using kit::SettingsRow;
    Groups groups;
    kit::SettingsGroup reading;
    reading.rows.push_back(SettingsRow::choice("Reading width", preference_choice("Reading width"))
                               .with_help("How wide messages get in a pane with room to spare: a column, a wider "
                                          "one, or the whole pane. Also under ⋯ in the chat.")
                               .search({"chat", "width", "column"}));
    groups.push_back(std::move(reading));

    kit::SettingsGroup quick{.title = "Quick chat"};
    quick.rows.push_back(
        SettingsRow::custom("Shortcut",
                            [recorder = dialog.recorder](gui::Window& window, runtime::App& app) {
                                // The recorder is captured as a shared pointer from the dialog.
                                // One made here would be new at each build and would lose a
                                // recording in progress.
                                return render_shortcut_recorder(recorder, window, app);
                            })
            .with_help("Opens a small chat window over any app while Quillmarch runs, and hides it again. "
                       "Its chats are kept under Chats.")
            .search({"quick", "chat", "shortcut", "hotkey", "global", "floating", "popup", "spotlight"}));
    groups.push_back(std::move(quick));
    return groups;
}

}  // namespace settings_views
