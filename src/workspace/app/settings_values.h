#pragma once

// The values behind the settings rows of the app-wide choices: for each row
// a reader that gives what to show and a writer that takes the user's pick,
// and the small handlers that save a choice when a view reports it. The
// Preferences writers go through AppState::change_preferences, so every
// window follows at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "theme/preferences.h"
#include "workspace/app/companion_settings.h"
#include "workspace/app/update_status.h"

namespace workspace {

inline constexpr std::string_view browser_preferred_key = "browser.preferred";
inline constexpr std::string_view agents_check_updates_key = "agents.check_updates";
inline constexpr std::string_view updates_auto_check_key = "updates.auto_check";
inline constexpr std::string_view updates_auto_install_key = "updates.auto_install";
inline constexpr std::string_view default_quick_chat_shortcut = "Alt+Shift+Space";

// ----- Rows with a reader and a writer

// Every writer below applies what the store took; a refused write leaves
// the stored value in force and its row's "Could not save: …" here, by
// the row's title, until the row's next write is stored.
std::optional<std::string> row_save_error(std::string_view row, const runtime::App& app);

// The saved choice's theme name, or "system".
std::string theme_row_value(const runtime::App& app);
void pick_theme_row(std::string_view picked, runtime::App& app);
std::string ui_font_value(const runtime::App& app);
void pick_ui_font(std::string_view picked, runtime::App& app);
void pick_code_font(std::string_view picked, runtime::App& app);
std::string tab_size_value(const runtime::App& app);
// A decimal number, a leading "+" allowed; anything else changes nothing.
void pick_tab_size(std::string_view picked, runtime::App& app);
// The shell chosen for new terminals, empty for the system's.
std::string shell_value(const runtime::App& app);
void pick_shell(std::string_view picked, runtime::App& app);
std::string preferred_browser_value(const runtime::App& app);
// "Built-in browser" or "Chrome (Quillmarch Chrome)" exactly; any other
// text changes nothing. A refused write is logged and the stored value
// stays in force.
void pick_preferred_browser(std::string_view picked, runtime::App& app);
// Missing or unreadable counts as on.
bool agents_check_updates_value(const runtime::App& app);
// Writes the switch; on, the agents' CLIs are asked their versions at once
// (the check reads what was stored); off, the CLIs shown as behind go.
void set_agent_update_check(bool on, runtime::App& app);
bool auto_check_updates_value(const runtime::App& app);
void set_auto_check_updates(bool on, runtime::App& app);
bool auto_install_updates_value(const runtime::App& app);
void set_auto_install_updates(bool on, runtime::App& app);

// A size row: the picked number is held within [lowest, 24].
struct NumberRow {
    std::string label;
    float theme::Preferences::*field;
    float lowest;
};
// "Interface size", "Code size" and the terminal's "Font size".
const std::vector<NumberRow>& number_rows();
void pick_number(const NumberRow& row, double picked, runtime::App& app);

struct SwitchRow {
    std::string label;
    std::function<bool(const theme::Preferences&)> get;
    std::function<void(theme::Preferences&, bool)> set;
};
// "Names under the icons", "Wrap long lines", "Line numbers", "Indent
// guides" and "Code folding".
const std::vector<SwitchRow>& switch_rows();
bool switch_value(const SwitchRow& row, const runtime::App& app);
void set_switch(const SwitchRow& row, bool on, runtime::App& app);

// ----- Drop-down rows of the preferences

struct ChoiceRow {
    std::string label;
    // The values in display order.
    std::vector<std::uint8_t> choices;
    std::function<std::string(std::uint8_t)> name_of;
    std::function<std::uint8_t(const theme::Preferences&)> get;
    std::function<void(theme::Preferences&, std::uint8_t)> set;
};
// Density, Corners, Auto save and Reading width.
const std::vector<ChoiceRow>& preference_choice_rows();
std::string choice_value(const ChoiceRow& row, const runtime::App& app);
// The first value whose name is exactly the picked text; none changes nothing.
void pick_choice(const ChoiceRow& row, std::string_view picked, runtime::App& app);

// ----- Drop-down rows of the companion character

struct CompanionChoiceRow {
    std::string label;
    std::vector<std::uint8_t> choices;
    std::function<std::string(std::uint8_t)> name_of;
    std::function<std::uint8_t(const CompanionSettings&)> get;
    std::function<void(CompanionSettings&, std::uint8_t)> set;
};
// Character, Size, colour at rest and Corner.
const std::vector<CompanionChoiceRow>& companion_choice_rows();
// From the companion's settings, or the defaults before it was made.
std::string companion_choice_value(const CompanionChoiceRow& row, const runtime::App& app);
// Nothing before the companion was made: there is nothing to change.
// Otherwise the change is the companion's, saved with its settings.
void pick_companion_choice(const CompanionChoiceRow& row, std::string_view picked, runtime::App& app);
// The "Show the companion" switch and the "Screen" choice, the same way.
void set_companion_shown(bool on, runtime::App& app);
void pick_companion_screen(std::string screen, runtime::App& app);

// ----- Accent swatches and feature switches

// "Theme's own", "Blue" ... "Graphite", by value.
std::string_view accent_name(theme::Accent accent);
void pick_accent(theme::Accent accent, runtime::App& app);
// "theme", "blue" ... "graphite", as the preferences record writes them.
std::string_view accent_json_name(theme::Accent accent);
// One swatch per accent ("accent-<name>", "accent-Blue"), named in its
// tooltip; the current one has a visible border and a click picks one. The
// theme's own is an outline, the others are filled with their colour.
gui::Element accent_swatches(gui::Window& window, runtime::App& app);
// A switchable tool of the workspace as its settings row names it; `feature`
// indexes feature_names.
struct FeatureRow {
    std::uint8_t feature;
    std::string_view title;
    std::string_view help;
};
// The nine in the order the settings list them, which is not their numbering.
const std::vector<FeatureRow>& feature_rows();
// From the switched-off list in use, or the stored one before there is any.
bool feature_switch_value(std::uint8_t feature, const runtime::App& app);
void set_feature_switch(std::uint8_t feature, bool on, runtime::App& app);

// ----- Handlers of what views report

// The quick chat's system-wide key, applied again after each of its buttons.
struct QuickChatShortcut {
    std::function<void(runtime::App&)> apply;
};
// A key the recorder took ("Ctrl+Alt+K"), saved and applied.
void record_quick_chat_shortcut(std::string_view combination, runtime::App& app);
// "Back to Alt+Shift+Space": the default key again.
void reset_quick_chat_shortcut(runtime::App& app);
// No system-wide key.
void turn_off_quick_chat_shortcut(runtime::App& app);

// The updates component's check of the agents' CLIs: told each change of
// the switch after it was stored.
struct AgentUpdateCheck {
    std::function<void(bool on, runtime::App&)> changed;
};
QM_HOOK(workspace, AgentUpdateCheck);

// The updates component: its check for a new version now, as the user asks
// it, and what the settings show and offer of its state.
struct UpdateCheck {
    std::function<void(runtime::App&)> check_now = {};
    std::function<UpdateState(const runtime::App&)> state = {};
    std::function<void(runtime::App&)> start_download = {};
    // Installs the staged version and starts the program again.
    std::function<void(runtime::App&)> restart_to_update = {};
};
QM_HOOK(workspace, UpdateCheck);
void check_for_updates_now(runtime::App& app);
// None while there is no updater.
std::optional<UpdateState> update_state(const runtime::App& app);
void start_update_download(runtime::App& app);
// After the current event, so that the press that asked is handled first.
void restart_to_update(runtime::App& app);

// The welcome tour: its cards as a dialog in the window's dialog layer.
struct TourOpener {
    std::function<void(gui::Window&, runtime::App&)> open;
};
QM_HOOK(workspace, TourOpener);

// ----- The devices tool's saved options

enum class StreamQuality : std::uint8_t { Low = 0, Medium = 1, High = 2, Full = 3 };
// "low", "high" and "full" exactly; any other text, or none, is medium.
StreamQuality saved_stream_quality(const runtime::App& app);
// Whether the device log wraps long lines ("logcat.wrap"); false unless true is stored.
bool saved_logcat_wrap(const runtime::App& app);

// 0 "low" ... 3 "full".
void report_stream_quality(std::uint8_t quality, runtime::App& app);
void report_mirroring(const std::string& device, bool on, runtime::App& app);

}  // namespace workspace
