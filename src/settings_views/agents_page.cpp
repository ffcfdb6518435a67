/*
 * Builds one settings page as three groups of rows: the hosted agents view with its recheck
 * button, the update switch and the browser choice. No setting is read while the page is put
 * together. The rows carry callbacks that receive the app when they are called and pass reads and
 * writes on to functions in workspace.
 */
#include "settings_views/pages.h"
#include "settings_views/settings_dialog.h"
#include "workspace/app/settings_values.h"
#include "workspace/screen/screen_buttons.h"

namespace settings_views {

Groups agents_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    using kit::SettingsRow;
    Groups groups;

    kit::SettingsGroup agents;
    // The cell is fetched while the page is built and captured by value, so the callback holds no
    // reference to the dialog.
    agents.rows.push_back(
        SettingsRow::view("settings-view-agents",
                          [cell = dialog.cell(HostedPage::Agents)](gui::Window& window, runtime::App& app) {
                              return LazyPageView::render(cell, window, app);
                          })
            .search({"agent", "install", "sign in", "cli", "chat", "account", "command", "environment", "arguments",
                     "Claude Code", "claude", "Codex", "codex", "Gemini CLI", "gemini", "Antigravity", "antigravity",
                     "Cline", "cline"}));
    // This row has no title or stored value. Its callback draws the button, pushed to the right
    // edge by justify_end, and the search words are what ties it to a query.
    agents.rows.push_back(SettingsRow::view("agents-recheck-row", [](gui::Window& window, runtime::App& app) {
                              return gui::div().flex_row().justify_end().child(
                                  workspace::agents_recheck_button(window, app));
                          }).search({"check again", "detect", "installed", "signed in"}));
    groups.push_back(std::move(agents));

    kit::SettingsGroup updates{.title = "Updates"};
    updates.rows.push_back(
        SettingsRow::switch_(
            "Look for new versions of the agents' CLIs",
            {.get = [](runtime::App& app) { return workspace::agents_check_updates_value(app); },
             .set = [](bool on, gui::Window&, runtime::App& app) { workspace::set_agent_update_check(on, app); }})
            .with_help("Once a day each installed CLI is asked its version, and the npm registry the newest one of "
                       "its package. Nothing about you or this computer is sent. A CLI that is behind shows at the "
                       "bottom of the window, where you can update it.")
            .search({"update", "version", "upgrade", "cli", "npm", "registry"}));
    groups.push_back(std::move(updates));

    kit::SettingsGroup web{.title = "Web pages"};
    // The two strings of each option are identical, and the picked one reaches
    // pick_preferred_browser unchanged. A change of wording here therefore also has to suit that
    // function and preferred_browser_value.
    web.rows.push_back(
        SettingsRow::choice("Preferred browser",
                            {.options = {{"Chrome (Quillmarch Chrome)", "Chrome (Quillmarch Chrome)"},
                                         {"Built-in browser", "Built-in browser"}},
                             .get = [](runtime::App& app) { return workspace::preferred_browser_value(app); },
                             .set = [](std::string picked, gui::Window&,
                                       runtime::App& app) { workspace::pick_preferred_browser(picked, app); }})
            .with_help("Where agents open web pages first. Chrome is your own, with your sign-ins, through the "
                       "Quillmarch extension; when it is not connected, agents use the built-in browser.")
            .search({"browser", "chrome", "built-in", "inbuilt", "preferred", "default", "web", "extension"}));
    groups.push_back(std::move(web));
    return groups;
}

}  // namespace settings_views
