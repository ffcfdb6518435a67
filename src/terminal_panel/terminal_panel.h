#pragma once

// `TerminalPanel`: the terminals tool of one workspace screen. It draws the
// workspace's `WorkspaceTerminals`, which outlive it, and changes them only
// through their operations: a strip of tabs with the transcript, split and
// new-terminal buttons, and below it the terminal in front, its split
// group side by side, or the terminal beside its agent's transcript. One
// `TerminalView` per terminal is made on first use and forgotten when the
// terminal leaves the workspace.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "env/shells.h"
#include "gui/view.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "runtime/app.h"
#include "terminal/workspace_terminals.h"
#include "terminal_views/terminal_view.h"

namespace terminal {

// What the panel asks of whoever holds it.
namespace panel_event {
// Text from a terminal for the chat.
struct Ask {
    std::string label;
    std::string text;
};
struct OpenPath {
    std::filesystem::path folder;
    std::string path;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
};
// Show or hide the agent's transcript beside the terminal.
struct ToggleTranscript {
    runtime::Entity<Terminal> terminal;
};
}  // namespace panel_event
using TerminalPanelEvent = std::variant<panel_event::Ask, panel_event::OpenPath, panel_event::ToggleTranscript>;

// A tab as drawn, made anew at every draw.
struct TabEntry {
    std::string label;
    runtime::EntityId terminal{};
    std::optional<TerminalActivity> badge;
    bool in_split = false;
};

// What the split button offers, from the terminal in front.
struct SplitChoice {
    // The first of the group holding the terminal in front.
    std::optional<runtime::EntityId> split_first;
    bool can_split = true;
    bool remote = false;
};

// The line above each pane of a split group, the front one's coloured.
inline constexpr float split_strip_height = 2.0f;

// Whether a terminal opened for a command takes the keyboard, or leaves it
// where the user is (a terminal the program opened by itself).
enum class Focus : std::uint8_t { Take, Leave };

// Whether an agent transcript can be shown beside a terminal.
using TranscriptCheck = std::function<bool(const runtime::Entity<Terminal>&, const runtime::App&)>;

class TerminalPanel {
public:
    using Cx = runtime::Context<TerminalPanel>;

    static TerminalPanel make(runtime::Entity<WorkspaceTerminals> terminals, Cx& cx);
    gui::Element render(gui::Window& window, Cx& cx);

    const runtime::Entity<WorkspaceTerminals>& terminals() const { return m_terminals; }
    std::vector<TabEntry> tab_entries(const runtime::App& app) const;
    SplitChoice split_choice(const runtime::App& app) const;
    // The grid a shell split beside the one in front will get: the body
    // shared equally by the panes, each under its strip; none before the
    // body and the front terminal were laid out.
    std::optional<platform::TerminalSize> split_size(const gui::Window& window, const runtime::App& app) const;
    // The grid of a new tab, which fills the body alone.
    std::optional<platform::TerminalSize> tab_size(const gui::Window& window, const runtime::App& app) const;
    std::optional<runtime::EntityId> menu_target() const { return m_menu_target; }
    void set_menu_target(std::optional<runtime::EntityId> target) { m_menu_target = target; }
    bool has_view(runtime::EntityId terminal) const { return m_views.contains(terminal); }
    bool has_transcript(runtime::EntityId terminal) const { return m_transcripts.contains(terminal); }

    // The terminal's one view, made on first use.
    runtime::Entity<TerminalView> view_for(const runtime::Entity<Terminal>& terminal, Cx& cx);
    // Shows the terminal's view with the keyboard focus.
    void focus_terminal(const runtime::Entity<Terminal>& terminal, gui::Window& window, Cx& cx);

    // ----- Opening and closing; each opened terminal takes the focus.
    void open_terminal(gui::Window& window, Cx& cx);
    void open_terminal_in(const std::filesystem::path& folder, gui::Window& window, Cx& cx);
    void open_terminal_with(const std::filesystem::path& folder, const std::optional<env::ShellChoice>& shell,
                            gui::Window& window, Cx& cx);
    void split_terminal(const std::optional<env::ShellChoice>& shell, gui::Window& window, Cx& cx);
    // In the front tab; it takes the keyboard unless told to leave it.
    std::optional<runtime::Entity<Terminal>> run_in_named_terminal(const std::string& name, const std::string& command,
                                                                   const std::optional<std::filesystem::path>& folder,
                                                                   Focus focus, gui::Window& window, Cx& cx);
    // Closes them, asking first when an agent works or waits in one.
    void close_terminals(const std::vector<runtime::Entity<Terminal>>& list, gui::Window& window, Cx& cx);
    void select_tab(std::size_t index, gui::Window& window, Cx& cx);

    // ----- The agent's transcript beside a terminal
    void set_transcript(runtime::EntityId terminal, std::optional<gui::AnyView> view, Cx& cx);
    void set_transcript_check(TranscriptCheck check, Cx& cx);

    // ----- Menus, filled when they open
    static kit::PopupMenu tab_menu(runtime::WeakEntity<TerminalPanel> panel, kit::PopupMenu menu,
                                   const runtime::App& app);
    static kit::PopupMenu new_terminal_menu(runtime::WeakEntity<TerminalPanel> panel,
                                            std::vector<TerminalFolder> folders, std::filesystem::path folder,
                                            std::vector<env::ShellChoice> shells, kit::PopupMenu menu);
    static kit::PopupMenu split_menu(runtime::WeakEntity<TerminalPanel> panel, SplitChoice choice,
                                     std::vector<env::ShellChoice> shells, kit::PopupMenu menu);
    // The shells the menus offer; the system's by default.
    void set_shells(std::function<std::vector<env::ShellChoice>()> shells) { m_shells = std::move(shells); }

private:
    TerminalPanel() = default;
    void prune_views(Cx& cx);
    // The grid of one of `panes` equal panes of the body, each under a strip
    // `strip` pixels high, in the front terminal's cells.
    std::optional<platform::TerminalSize> pane_grid(std::size_t panes, float strip, const gui::Window& window,
                                                    const runtime::App& app) const;
    void on_view_event(const runtime::Entity<Terminal>& terminal, const TerminalViewEvent& event, Cx& cx);
    gui::Element render_top_bar(gui::Window& window, Cx& cx);
    // The parts of the top bar: the tabs, each tab, and the buttons beside.
    gui::Element render_tab_strip(gui::Window& window, Cx& cx);
    gui::Element render_tab(const TabEntry& entry, std::size_t index, bool selected, gui::Window& window, Cx& cx);
    std::optional<gui::Element> render_transcript_button(gui::Window& window, Cx& cx);
    gui::Element render_split_button(gui::Window& window, Cx& cx);
    gui::Element render_new_button(gui::Window& window, Cx& cx);
    gui::Element render_body(gui::Window& window, Cx& cx);
    gui::Element render_split(const std::vector<runtime::Entity<Terminal>>& members, gui::Window& window, Cx& cx);

    struct ViewEntry {
        runtime::Entity<TerminalView> view;
        runtime::Subscription events;
    };
    runtime::Entity<WorkspaceTerminals> m_terminals;
    std::map<runtime::EntityId, ViewEntry> m_views;
    std::map<runtime::EntityId, gui::AnyView> m_transcripts;
    std::optional<TranscriptCheck> m_transcript_check;
    std::optional<runtime::EntityId> m_menu_target;
    // The body's size at its last layout.
    std::optional<QSizeF> m_body_size;
    runtime::Subscription m_watch;
    std::function<std::vector<env::ShellChoice>()> m_shells;
};

}  // namespace terminal
