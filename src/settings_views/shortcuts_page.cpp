/*
 * Makes a page of one untitled group with a single row, whose view builds the shortcuts sheet when
 * drawn; without a title, its search words help find it.
 */
#include "settings_views/pages.h"
#include "workspace/root/shortcuts_sheet.h"

namespace settings_views {

Groups shortcuts_page(SettingsDialog&, gui::Window&, runtime::App&) {
    kit::SettingsGroup sheet;
    sheet.rows.push_back(kit::SettingsRow::view("settings-shortcuts", [](gui::Window& window, runtime::App& app) {
                             return gui::div().w_full().child(workspace::shortcuts_settings_body(window, app));
                         }).search({"shortcut", "keyboard", "key"}));
    return {std::move(sheet)};
}

}  // namespace settings_views
