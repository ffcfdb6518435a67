#pragma once

// The settings dialog's page builders, one a page, in side-list order.
// Each builds its page afresh from the values in force when the dialog
// draws.

#include "gui/window.h"
#include "kit/settings.h"
#include "runtime/app.h"

namespace settings_views {

struct SettingsDialog;

kit::SettingsPage appearance_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage editor_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage terminal_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage chat_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage agents_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage tools_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage chrome_extension_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage github_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage templates_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage network_drives_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage storage_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage features_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage companion_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage shortcuts_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
kit::SettingsPage about_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);

}  // namespace settings_views
