#include "settings_views/pages.h"
#include "settings_views/settings_dialog.h"

namespace settings_views {

namespace {

// A page that is one view of another subsystem, in one untitled group.
kit::SettingsPage hosted(SettingsDialog& dialog, HostedPage hosted_page, std::string title, QString icon,
                         std::string id, std::vector<std::string> words) {
    kit::SettingsRow row = kit::SettingsRow::view(std::move(id), [cell = dialog.cell(hosted_page)](gui::Window& window,
                                                                                                   runtime::App& app) {
                               return LazyPageView::render(cell, window, app);
                           }).search(std::move(words));
    kit::SettingsPage page{.title = std::move(title), .icon = std::move(icon)};
    page.groups.push_back({.rows = {}});
    page.groups.back().rows.push_back(std::move(row));
    return page;
}

}  // namespace

kit::SettingsPage tools_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::Tools, "MCP & skills", "icons/plug.svg", "settings-view-tools",
                  {"mcp", "server", "skill", "tool", "plugin"});
}

kit::SettingsPage chrome_extension_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::ChromeExtension, "Chrome extension", "icons/globe.svg",
                  "settings-view-chrome-extension", {"chrome", "edge", "brave", "browser", "extension", "tab group"});
}

kit::SettingsPage github_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::GitHub, "GitHub", "icons/git-pull-request.svg", "settings-view-github",
                  {"github", "account", "token", "enterprise", "sign in", "pull request"});
}

kit::SettingsPage templates_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::Templates, "Review templates", "icons/scroll-text.svg", "settings-view-templates",
                  {"template", "review", "prompt", "pull request", "starter"});
}

kit::SettingsPage network_drives_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::NetworkDrives, "Network drives", "icons/server.svg",
                  "settings-view-network-drives",
                  {"network", "drive", "share", "ssh", "samba", "smb", "server", "mapped"});
}

kit::SettingsPage storage_page(SettingsDialog& dialog, gui::Window&, runtime::App&) {
    return hosted(dialog, HostedPage::Storage, "Storage", "icons/hard-drive.svg", "settings-view-storage",
                  {"disk", "space", "clean", "clear", "clones", "worktrees", "tasks", "storage", "logs", "cache"});
}

}  // namespace settings_views
