#pragma once

// The settings dialog's page builders, one a page, in side-list order.
// Each builds its page's groups afresh from the values in force when the
// dialog draws that page (the dialog names the pages and their icons).

#include <vector>

#include "gui/window.h"
#include "kit/settings.h"
#include "runtime/app.h"

namespace settings_views {

struct SettingsDialog;

using Groups = std::vector<kit::SettingsGroup>;

Groups appearance_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups editor_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups terminal_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups chat_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups agents_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups tools_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups chrome_extension_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups github_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups templates_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups network_drives_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups storage_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups features_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups companion_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups shortcuts_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);
Groups about_page(SettingsDialog& dialog, gui::Window& window, runtime::App& app);

}  // namespace settings_views
