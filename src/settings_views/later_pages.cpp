/*
 * Gives the title and icon path of four more settings pages; the builders take the common three
 * arguments but read none, so each call returns the same result.
 */
#include "settings_views/pages.h"

namespace settings_views {

kit::SettingsPage features_page(SettingsDialog&, gui::Window&, runtime::App&) {
    return {"Features", "icons/layout-grid.svg"};
}
kit::SettingsPage companion_page(SettingsDialog&, gui::Window&, runtime::App&) {
    return {"Companion", "icons/sticker.svg"};
}
kit::SettingsPage shortcuts_page(SettingsDialog&, gui::Window&, runtime::App&) {
    return {"Shortcuts", "icons/keyboard.svg"};
}
kit::SettingsPage about_page(SettingsDialog&, gui::Window&, runtime::App&) { return {"About", "icons/info.svg"}; }

}  // namespace settings_views
