/*
 * Opens, runs, splits, selects and closes one workspace's terminals by updating the shared
 * `WorkspaceTerminals`, and keeps a view for each terminal that has needed one. A terminal that
 * comes back from such an update is focused through `view_for`, unless the caller leaves the
 * keyboard alone. Changes to the list return through the observer set up in `make`, which drops
 * views and transcripts whose terminals are gone. Starting sizes come from the body's last layout
 * and the front terminal's measured cells, so there is none until both exist.
 */
#include "terminal_panel/terminal_panel.h"

#include <algorithm>
#include <set>

#include "kit/dialog.h"
#include "kit/resizable.h"
#include "remote/ssh.h"
#include "terminal/tab_labels.h"

namespace terminal {

TerminalPanel TerminalPanel::make(runtime::Entity<WorkspaceTerminals> terminals, Cx& cx) {
    TerminalPanel panel;
    panel.m_terminals = std::move(terminals);
    // The callback is handed the panel instead of capturing it, because `panel` is a local about
    // to be returned. Observing the list also catches terminals closed by a route other than this
    // panel.
    panel.m_watch = cx.observe(panel.m_terminals, [](TerminalPanel& p, Cx& pcx) { p.prune_views(pcx); });
    panel.m_shells = [] { return env::shells_for_menu(); };
    return panel;
}

// Entries keep the list's order, so a tab's position is the index `select_tab` expects.
std::vector<TabEntry> TerminalPanel::tab_entries(const runtime::App& app) const {
    const WorkspaceTerminals& list = m_terminals.read(app);
    std::vector<TabEntry> entries;
    entries.reserve(list.terminals.size());
    for (const auto& terminal : list.terminals) {
        const Terminal& t = terminal.read(app);
        entries.push_back(TabEntry{.label = tab_label(t),
                                   .terminal = terminal.entity_id(),
                                   .badge = t.activity,
                                   .in_split = list.group_of(terminal.entity_id()).has_value()});
    }
    return entries;
}

SplitChoice TerminalPanel::split_choice(const runtime::App& app) const {
    const WorkspaceTerminals& list = m_terminals.read(app);
    SplitChoice choice;
    // Depends on the folder alone, so it is set before the early return for a workspace with no
    // terminal.
    choice.remote = remote::map_local_path(list.folder).has_value();
    auto front = list.active_terminal();
    if (!front) return choice;
    const runtime::EntityId id = front->entity_id();
    // A full group matters only if it holds the front terminal; other full groups leave
    // `can_split` true.
    for (const auto& group : list.groups)
        if (std::ranges::find(group, id) != group.end() && group.size() >= max_split) choice.can_split = false;
    if (auto members = list.group_of(id); members && !members->empty())
        choice.split_first = members->front().entity_id();
    return choice;
}

runtime::Entity<TerminalView> TerminalPanel::view_for(const runtime::Entity<Terminal>& terminal, Cx& cx) {
    const runtime::EntityId id = terminal.entity_id();
    if (auto it = m_views.find(id); it != m_views.end()) return it->second.view;
    auto view = cx.app().new_entity<TerminalView>(
        [&](runtime::Context<TerminalView>& vcx) { return TerminalView::make(terminal, vcx); });
    // The weak handle stops this subscription from keeping the terminal alive; an event that comes
    // after the terminal is gone is dropped.
    auto events = cx.template subscribe<TerminalViewEvent>(
        view, [weak = terminal.downgrade()](TerminalPanel& p, const TerminalViewEvent& event, Cx& pcx) {
            if (auto t = weak.upgrade()) p.on_view_event(t, event, pcx);
        });
    // View and subscription share an entry, so erasing it in `prune_views` ends both.
    m_views.emplace(id, ViewEntry{view, std::move(events)});
    return view;
}

void TerminalPanel::focus_terminal(const runtime::Entity<Terminal>& terminal, gui::Window& window, Cx& cx) {
    view_for(terminal, cx).read(cx.app()).focus_handle().focus(window);
    cx.notify();
}

// With terminals 1 and 3 listed and views for 1, 2 and 3, the entry for 2 goes. The redraw is
// asked for even when nothing is erased, since tabs may have been added or reordered.
void TerminalPanel::prune_views(Cx& cx) {
    std::set<runtime::EntityId> present;
    for (const auto& t : m_terminals.read(cx.app()).terminals) present.insert(t.entity_id());
    std::erase_if(m_views, [&](const auto& entry) { return !present.contains(entry.first); });
    std::erase_if(m_transcripts, [&](const auto& entry) { return !present.contains(entry.first); });
    cx.notify();
}

void TerminalPanel::on_view_event(const runtime::Entity<Terminal>& terminal, const TerminalViewEvent& event, Cx& cx) {
    const Terminal& t = terminal.read(cx.app());
    if (const auto* ask = std::get_if<AskAbout>(&event)) {
        cx.emit(TerminalPanelEvent(panel_event::Ask{.label = t.label.value_or("Terminal output"), .text = ask->text}));
        return;
    }
    // Whatever is not `AskAbout` is taken as `OpenLink`; `std::get` throws on a further
    // alternative, so a new event kind needs its branch above this.
    const auto& link = std::get<OpenLink>(event).link;
    // Only file links are passed on. The terminal's `cwd` goes with the path because the workspace
    // folder may differ from it.
    if (const auto* file = std::get_if<FileLink>(&link))
        cx.emit(TerminalPanelEvent(
            panel_event::OpenPath{.folder = t.cwd, .path = file->path, .line = file->line, .column = std::nullopt}));
}

void TerminalPanel::open_terminal(gui::Window& window, Cx& cx) {
    open_terminal_with(m_terminals.read(cx.app()).folder, std::nullopt, window, cx);
}

void TerminalPanel::open_terminal_in(const std::filesystem::path& folder, gui::Window& window, Cx& cx) {
    open_terminal_with(folder, std::nullopt, window, cx);
}

void TerminalPanel::open_terminal_with(const std::filesystem::path& folder,
                                       const std::optional<env::ShellChoice>& shell, gui::Window& window, Cx& cx) {
    // A new tab fills the body alone; its shell starts at that size.
    const auto size = tab_size(window, cx.app());
    // The size has to be taken before this update: the new terminal becomes the front one, and
    // without a view yet it has no cells to measure.
    auto terminal = m_terminals.update(cx.app(), [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& lcx) {
        return l.new_terminal(folder, shell, size, lcx);
    });
    // A failed start gives no terminal, and the focus stays where it was.
    if (terminal) focus_terminal(*terminal, window, cx);
}

std::optional<platform::TerminalSize> TerminalPanel::split_size(const gui::Window& window,
                                                                const runtime::App& app) const {
    const WorkspaceTerminals& list = m_terminals.read(app);
    const auto front = list.active_terminal();
    if (!front) return std::nullopt;
    const auto members = list.group_of(front->entity_id());
    // Counts the pane about to be added: a lone front terminal gives 1 + 1 = 2 panes, a group of
    // two gives 3.
    return pane_grid((members ? members->size() : 1) + 1, split_strip_height, window, app);
}

std::optional<platform::TerminalSize> TerminalPanel::tab_size(const gui::Window& window,
                                                              const runtime::App& app) const {
    return pane_grid(1, 0, window, app);
}

std::optional<platform::TerminalSize> TerminalPanel::pane_grid(std::size_t panes, float strip,
                                                               const gui::Window& window,
                                                               const runtime::App& app) const {
    const auto front = m_terminals.read(app).active_terminal();
    if (!front || !m_body_size) return std::nullopt;
    const auto view = m_views.find(front->entity_id());
    if (view == m_views.end()) return std::nullopt;
    const TerminalView& v = view->second.view.read(app);
    // A view can exist before its first layout; without positive cell sizes the area cannot be
    // divided into columns and rows.
    if (v.cell_width() <= 0 || v.line_height() <= 0 || !v.text_area_size()) return std::nullopt;
    const float rem = window.rem_size();
    // Panes share what the dividers leave, then each loses its padding on both sides. With a 1 px
    // divider, a 901 px body gives two panes (901 - 1) / 2 = 450 px each before padding.
    const float width = (static_cast<float>(m_body_size->width()) -
                         static_cast<float>(panes - 1) * kit::ResizablePanelGroup::divider_width) /
                            static_cast<float>(panes) -
                        2 * view_padding_x * rem;
    // Panes stand side by side, so the height is not divided.
    const float height = static_cast<float>(m_body_size->height()) - strip - 2 * view_padding_y * rem;
    const auto [columns, rows] = grid_size(QSizeF(width, height), v.cell_width(), v.line_height());
    // Clamps before the cast, as converting an out-of-range float to an integer is undefined. A
    // body too small for one row still gets 1, and fractions are cut: 8.6 becomes 8.
    auto clamp16 = [](float value) { return static_cast<std::uint16_t>(std::clamp(value, 1.0f, 65535.0f)); };
    return platform::TerminalSize{.rows = clamp16(static_cast<float>(rows)),
                                  .columns = clamp16(static_cast<float>(columns)),
                                  .cell_width = clamp16(v.cell_width()),
                                  .cell_height = clamp16(v.line_height())};
}

void TerminalPanel::split_terminal(const std::optional<env::ShellChoice>& shell, gui::Window& window, Cx& cx) {
    // Started at its pane's size: a shell that drew its first prompt at
    // another width would leave pieces of it on the screen.
    const auto size = split_size(window, cx.app());
    auto terminal = m_terminals.update(cx.app(), [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& lcx) {
        return l.split(shell, size, lcx);
    });
    if (terminal) focus_terminal(*terminal, window, cx);
}

std::optional<runtime::Entity<Terminal>> TerminalPanel::run_in_named_terminal(
    const std::string& name, const std::string& command, const std::optional<std::filesystem::path>& folder,
    Focus focus, gui::Window& window, Cx& cx) {
    auto terminal = m_terminals.update(cx.app(), [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& lcx) {
        return l.run_named(name, command, folder, lcx);
    });
    if (!terminal) return terminal;
    // Both branches redraw: `focus_terminal` notifies by itself, the other has to do it here.
    if (focus == Focus::Take)
        focus_terminal(*terminal, window, cx);
    else
        cx.notify();
    return terminal;
}

void TerminalPanel::close_terminals(const std::vector<runtime::Entity<Terminal>>& list, gui::Window& window, Cx& cx) {
    std::vector<std::string> busy;
    std::vector<runtime::EntityId> ids;
    for (const auto& terminal : list) {
        ids.push_back(terminal.entity_id());
        const Terminal& t = terminal.read(cx.app());
        if (agent_busy(t)) busy.push_back(busy_name(t));
    }
    // Holds ids and a weak list, as it may run much later from the dialog. The ids are fixed now,
    // so a terminal opened while the dialog is up is not closed with them.
    auto close = [terminals = m_terminals.downgrade(), ids](gui::Window&, runtime::App& app) {
        (void)terminals.update(
            app, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& lcx) { l.close(ids, lcx); });
    };
    // No question means nothing needs confirming, and the terminals close at once.
    auto question = close_question(list.size(), busy);
    if (!question) {
        close(window, cx.app());
        return;
    }
    const std::string message = question->message;
    kit::open_dialog(window,
                     kit::Dialog{.id = "terminal-close-dialog",
                                 .title = question->title,
                                 .body =
                                     [message](gui::Window&, runtime::App&) {
                                         return gui::div().id("terminal-close-message").child(gui::text(message));
                                     },
                                 .width = gui::rem(27.5f),
                                 .buttons = {{.id = "dialog-cancel", .label = "Cancel"},
                                             {.id = "dialog-ok",
                                              .label = "Close",
                                              .variant = kit::ButtonVariant::Danger,
                                              .on_click = close}},
                                 .close_button = false,
                                 .on_confirm = close});
}

void TerminalPanel::select_tab(std::size_t index, gui::Window& window, Cx& cx) {
    m_terminals.update(
        cx.app(), [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& lcx) { l.set_active(index, lcx); });
    // Reads the front terminal back from the list instead of using `index`, so the focus follows
    // what `set_active` settled on.
    if (auto front = m_terminals.read(cx.app()).active_terminal()) {
        acknowledge_done(cx.app(), *front);
        focus_terminal(*front, window, cx);
    }
}

// A second view replaces the first, and removing an absent one does nothing. The id is not checked
// against the list; an entry for an unlisted terminal stays until the next prune.
void TerminalPanel::set_transcript(runtime::EntityId terminal, std::optional<gui::AnyView> view, Cx& cx) {
    if (view)
        m_transcripts.insert_or_assign(terminal, std::move(*view));
    else
        m_transcripts.erase(terminal);
    cx.notify();
}

void TerminalPanel::set_transcript_check(TranscriptCheck check, Cx& cx) {
    m_transcript_check = std::move(check);
    cx.notify();
}

}  // namespace terminal
