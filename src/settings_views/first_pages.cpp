/*
 * Describes five settings pages, each function returning just a title and the path of its icon;
 * the dialog, window and app parameters are unnamed because nothing is read from them.
 */
#include "settings_views/pages.h"

namespace settings_views {

kit::SettingsPage appearance_page(SettingsDialog&, gui::Window&, runtime::App&) {
    return {"Appearance", "icons/palette.svg"};
}
kit::SettingsPage editor_page(SettingsDialog&, gui::Window&, runtime::App&) {
    return {"Editor", "icons/file-code.svg"};
}
kit::SettingsPage terminal_page(SettingsDialog&, gui::Window&, runtime::App&) {
    return {"Terminal", "icons/terminal.svg"};
}
kit::SettingsPage chat_page(SettingsDialog&, gui::Window&, runtime::App&) {
    return {"Chat", "icons/message-square.svg"};
}
kit::SettingsPage agents_page(SettingsDialog&, gui::Window&, runtime::App&) { return {"Agents", "icons/bot.svg"}; }

}  // namespace settings_views
