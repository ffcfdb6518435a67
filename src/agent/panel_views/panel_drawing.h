#pragma once

// The pieces of the chat panel's drawing: the header, the body under the
// transcript with its composer bar, pickers, queued prompts and subagents,
// and the rules that decide what they show. Every function reads the panel
// and its thread and changes nothing; their clicks hold a weak handle of the
// panel and go through its methods, so a click on a closed panel does nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "agent/connection/agent_options.h"
#include "agent/panel/chat_panel.h"
#include "agent/panel_views/composer_view.h"
#include "agent/panel_views/model_picker_view.h"
#include "agent/records/thread_entry.h"
#include "agent/transcript/transcript_pane.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "runtime/app.h"
#include "runtime/entity.h"
#include "store/usage.h"

namespace agent {

// What the panel's host gives its drawing beside the panel itself.
struct PanelViewOptions {
    // An element of the host's own for the header; none draws the place chip.
    std::function<std::optional<gui::Element>(gui::Window&, runtime::App&)> header_extra{};
    // The host can move chats into their agent's command-line program.
    bool cli_handoff = false;
    // The header carries the past-chats and new-chat buttons.
    bool shows_history = true;
};

// One frame's reading of the panel, handed to every piece.
struct PanelFrame {
    gui::Window& window;
    runtime::App& app;
    const ChatPanel& panel;
    const ChatThread& thread;
    runtime::WeakEntity<ChatPanel> weak;
    const PanelViewOptions& options;
    // The panel's width measured on the previous frame, at a 16-px rem.
    std::optional<float> measured_width;
    // The agent-and-model picker the model popover shows; none draws no picker.
    std::optional<runtime::Entity<ModelPickerView>> picker = std::nullopt;
    // The transcript that draws the chat, where a subagent's row is revealed.
    std::optional<runtime::WeakEntity<TranscriptPane>> transcript = std::nullopt;
};

// ----- Texts and rules

// The agent's state in the header: its label, the theme colour of its dot
// and the factor on that colour's alpha.
struct AgentState {
    std::string_view label;
    std::string_view color_key;
    float alpha = 1.0f;
};
AgentState agent_state(const ChatPanel& panel, const ChatThread& thread);

// The hue of each of the ten workspace colours, in degrees.
inline constexpr float workspace_hues[10] = {215, 268, 172, 336, 24, 192, 300, 150, 50, 242};
QColor workspace_dot_color(std::uint64_t color_index, bool dark);

// The status line over the composer, when there is one: a missing agent, a
// start being prepared with its elapsed time (once the chat has entries; the
// preparing view tells it before), the shared tabs being read, or the agent
// starting.
std::optional<std::string> status_text(const ChatPanel& panel, const ChatThread& thread,
                                       std::optional<bool> agents_installed, runtime::Instant now);

// The short text of an option's value.
std::string value_label(const AgentOption& option);
QString option_icon(OptionCategory category);
const AgentOption* first_option(const std::vector<AgentOption>& options, OptionCategory category);

// Which labels of the composer bar still show at a width.
struct BarFitInput {
    std::optional<float> width;
    std::string model_label;
    std::optional<std::string> account_label;
    std::optional<std::string> effort_label;
    std::optional<std::string> mode_label;
    bool has_usage = false;
    bool stop_and_send = false;
};
struct BarFit {
    bool model = true;
    bool mode = true;
    bool account = true;
    bool effort = true;
    bool full_usage = true;
    friend bool operator==(const BarFit&, const BarFit&) = default;
};
// Estimates the row from character counts and drops labels in a fixed order
// (usage, effort, account, mode, model) until it fits, or none is left.
BarFit fit_composer_bar(const BarFitInput& in);

// The first line of a queued prompt, as its row shows it.
std::string queued_line(std::string_view text);

// The latest step of a subagent: its last step's title, else the first
// non-blank line of its text.
std::optional<std::string> subagent_detail(const ToolEntry& entry);
// Whether a subagent still runs (while the agent works).
bool subagent_running(const ToolEntry& entry);

// 999, 1.2k, 3.4M, 1B.
std::string compact_count(std::uint64_t count);
// "$1.25" for dollars, else "1.25 EUR".
std::string cost_text(double cost, const std::optional<std::string>& currency);
// How full the agent's context is, when it says.
std::optional<float> context_ratio(const store::SessionUsage& usage);
// The usage meter's tooltip; empty when there is nothing to say.
std::string usage_tooltip(const store::SessionUsage& usage);
// The command-line program of a supported agent; none for another id.
std::optional<std::string_view> supported_agent_id(std::string_view id);

// ----- Elements

// The paint of a hovered row or card.
inline gui::PaintStyle hover_fill(QColor background, std::optional<QColor> border = std::nullopt) {
    gui::PaintStyle style;
    style.background = gui::Fill::solid(background);
    style.border_color = border;
    return style;
}

gui::Element render_header(const PanelFrame& frame);
gui::Element render_body(const PanelFrame& frame, const runtime::Entity<ComposerView>& composer);
gui::Element composer_bar(const PanelFrame& frame, bool has_text, bool agents_available);
std::optional<gui::Element> subagents_strip(const PanelFrame& frame);
gui::Element queued_row(const PanelFrame& frame, std::size_t index, const std::string& text, bool can_steer);
std::optional<gui::Element> usage_meter(const PanelFrame& frame, bool full);

// The button of one option with its menu of choices.
gui::Element option_picker(gui::Window& window, runtime::App& app, const AgentOption& option,
                           runtime::WeakEntity<ChatPanel> panel, bool show_label);
// The option's choices, the current one checked; a pick goes to the thread.
kit::PopupMenu fill_option_menu(kit::PopupMenu menu, const AgentOption& option, runtime::WeakEntity<ChatPanel> panel);

}  // namespace agent
