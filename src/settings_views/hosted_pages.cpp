/*
 * Wraps six views of other subsystems as settings pages. Each builder hands its own HostedPage
 * value, row id and search words to one shared helper, which puts a single view row in a single
 * group. Building the page does not draw the view: the row's callback passes the dialog's cell to
 * LazyPageView::render, and that is where the view is made or reused.
 */
#include "settings_views/pages.h"
#include "settings_views/settings_dialog.h"

namespace settings_views {

namespace {

// A page that is one view of another subsystem, in one untitled group.
Groups hosted(SettingsDialog& dialog, HostedPage hosted_page, std::string id, std::vector<std::string> words) {
    // The cell is looked up once, while the row is built, and the callback keeps its own shared
    // pointer to it. The cell therefore lives at least as long as the row, and repeated draws
    // reach the same state. The dialog reference itself is not captured.
    kit::SettingsRow row = kit::SettingsRow::view(std::move(id), [cell = dialog.cell(hosted_page)](gui::Window& window,
                                                                                                   runtime::App& app) {
                               return LazyPageView::render(cell, window, app);
                           }).search(std::move(words));
    Groups groups(1);
    groups.back().rows.push_back(std::move(row));
    return groups;
}

}  // namespace

Groups tools_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::Tools, "settings-view-tools", {"mcp", "server", "skill", "tool", "plugin"});
}

Groups chrome_extension_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::ChromeExtension, "settings-view-chrome-extension",
                  {"chrome", "edge", "brave", "browser", "extension", "tab group"});
}

Groups github_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::GitHub, "settings-view-github",
                  {"github", "account", "token", "enterprise", "sign in", "pull request"});
}

Groups templates_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::Templates, "settings-view-templates",
                  {"template", "review", "prompt", "pull request", "starter"});
}

Groups network_drives_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::NetworkDrives, "settings-view-network-drives",
                  {"network", "drive", "share", "ssh", "samba", "smb", "server", "mapped"});
}

Groups storage_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::Storage, "settings-view-storage",
                  {"disk", "space", "clean", "clear", "clones", "worktrees", "tasks", "storage", "logs", "cache"});
}

}  // namespace settings_views
