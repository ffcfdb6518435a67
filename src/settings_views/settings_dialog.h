#pragma once

// The settings dialog: a modal dialog in the window's dialog layer, titled
// "Settings" with the program's version, over the kit's settings component
// with the fifteen pages. The page shown (every page while searching) is
// built afresh at each draw from the values in force; what lives while the
// dialog is open is its `SettingsDialog`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "gui/element.h"
#include "gui/window.h"
#include "kit/settings.h"
#include "runtime/app.h"
#include "settings_views/lazy_page_view.h"
#include "settings_views/shortcut_recorder.h"
#include "workspace/app/settings_opening.h"

namespace settings_views {

// The program's version as the build names it.
std::string_view program_version();

// The hosted views, in the order the dialog keeps their cells.
enum class HostedPage : std::uint8_t { Agents, Tools, ChromeExtension, GitHub, Templates, NetworkDrives, Storage };
inline constexpr std::size_t hosted_page_count = 7;

struct SettingsDialog {
    workspace::SettingsOpening opening;
    std::array<std::shared_ptr<LazyPageView>, hosted_page_count> views;
    std::shared_ptr<kit::SettingsState> state;
    std::shared_ptr<ShortcutRecorder> recorder = std::make_shared<ShortcutRecorder>();
    // The dialog's number in the window's dialog layer, once open.
    std::uint64_t dialog = 0;

    LazyPageView& view(HostedPage page) const { return *views[static_cast<std::size_t>(page)]; }
    const std::shared_ptr<LazyPageView>& cell(HostedPage page) const { return views[static_cast<std::size_t>(page)]; }
};

// The side-list position each way of opening starts at.
std::size_t start_position(workspace::SettingsStart start);

// The dialog's width: the smaller of the window's width less 80 px and
// 60 rem; the component's height: the smaller of the window's height less
// 120 px and 42.5 rem.
float settings_width(const gui::Window& window);
float settings_height(const gui::Window& window);

// The fifteen pages in their order. A page makes its groups when the
// component asks for them, from the arguments given here: the pages are for
// the draw that made them.
std::vector<kit::SettingsPage> settings_pages(SettingsDialog& dialog, gui::Window& window, runtime::App& app);

// The dialog's body: its settings component ("settings").
gui::Element render_settings(SettingsDialog& dialog, gui::Window& window, runtime::App& app);

// Makes the dialog's state with its seven cells, each holding the
// constructor of its view, and opens it in the window's dialog layer.
std::shared_ptr<SettingsDialog> open_settings_dialog(workspace::SettingsOpening opening, gui::Window& window,
                                                     runtime::App& app);

// Installs the settings dialog as the way `workspace::open_settings` opens
// the settings, keeping the other dialogs already installed.
void install_settings_dialog(runtime::App& app);

}  // namespace settings_views
