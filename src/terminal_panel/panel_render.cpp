/*
 * Draws the terminal panel: a top bar with tabs and buttons above a body that shows the terminal
 * in front. Each render reads the shared `WorkspaceTerminals` list anew, and the elements'
 * handlers act later through weak handles on the panel or the list. The body shows an empty state,
 * a split group, a terminal beside its transcript or a single terminal, tested in that order.
 * Right clicks on tabs work through `m_menu_target`, which the strip clears, a tab sets and the
 * context menu reads.
 */
#include <fmt/format.h>

#include "gui/entity_handler.h"
#include "kit/button.h"
#include "kit/resizable.h"
#include "kit/theme.h"
#include "remote/ssh.h"
#include "terminal_panel/terminal_panel.h"
#include "terminal_views/terminal_actions.h"
#include "ui/empty_state.h"
#include "ui/loader.h"

namespace terminal {

namespace {

// Builds the view node by hand from a type-erased view. The transcript pane needs this, since its
// view is held as a `gui::AnyView`.
gui::Element any_view(const gui::AnyView& view) {
    auto node = std::make_shared<gui::ElementNode>();
    node->kind = gui::ElementKind::View;
    node->view = std::make_shared<gui::AnyView>(view);
    return gui::Element(std::move(node));
}

gui::Element dot(QColor fill) { return gui::div().size(gui::rem(0.4375f)).rounded_full().bg(fill); }

// Members with ids 3 and 7 give "terminal-split-3-7". Another set or order of members gives
// another id, so differently composed groups are not taken for the same element.
std::string joined_ids(const std::vector<runtime::Entity<Terminal>>& members) {
    std::string id = "terminal-split";
    for (const auto& m : members) id += fmt::format("-{}", static_cast<std::uint64_t>(m.entity_id()));
    return id;
}

}  // namespace

gui::Element TerminalPanel::render(gui::Window& window, Cx& cx) {
    return gui::div()
        .id("terminal-panel")
        .flex()
        .flex_col()
        .size_full()
        .bg(kit::color(cx.app(), "background"))
        .text_color(kit::color(cx.app(), "foreground"))
        .on_action<TerminalSplit>(gui::on_entity(cx.weak_entity(),
                                                 [](TerminalPanel& p, gui::Window& w, Cx& pcx) {
                                                     // The action reaches this handler without going
                                                     // through the split button, so the button's disabled
                                                     // state does not cover it and the check is made
                                                     // again here.
                                                     if (!p.split_choice(pcx.app()).can_split) return;
                                                     p.split_terminal(std::nullopt, w, pcx);
                                                 }))
        .child(render_top_bar(window, cx))
        .child(render_body(window, cx));
}

namespace {

// The split mark and the activity badge before a tab's label.
std::optional<gui::Element> tab_prefix(const TabEntry& entry, std::size_t i, gui::Window& window, runtime::App& app) {
    // Without a split mark or badge there is no element at all; an empty one would still add the
    // gap before the label.
    if (!entry.in_split && !entry.badge) return std::nullopt;
    gui::Element prefix =
        gui::div().id(fmt::format("terminal-tab-prefix-{}", i)).flex().flex_row().items_center().gap(gui::rem(0.25f));
    if (entry.in_split)
        prefix.child(gui::svg("icons/columns-2.svg")
                         .id(fmt::format("terminal-tab-split-{}", i))
                         .size(gui::rem(0.875f))
                         .text_color(kit::color(app, "muted.foreground")));
    if (entry.badge) {
        gui::Element mark = gui::div().id(fmt::format("terminal-tab-badge-{}", i)).ml(gui::rem(0.25f));
        // Work in progress is shown by an animated loader, the other two states by a still dot in
        // the warning or success colour.
        switch (*entry.badge) {
            case TerminalActivity::Working:
                mark.child(ui::Loader{.id = fmt::format("terminal-tab-loader-{}", i)}.render(window, app));
                break;
            case TerminalActivity::Blocked:
                mark.child(dot(kit::color(app, "warning.background")));
                break;
            case TerminalActivity::Done:
                mark.child(dot(kit::color(app, "success.background")));
                break;
        }
        prefix.child(std::move(mark));
    }
    return prefix;
}

}  // namespace

// A tab is an outer entry holding two siblings: the body, whose click selects the tab, and the
// close button. As the button is not inside the body, a click on it does not pass through the
// body's select handler. The right-click handler sits on the outer entry and so covers both.
gui::Element TerminalPanel::render_tab(const TabEntry& entry, std::size_t i, bool selected, gui::Window& window,
                                       Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    gui::PaintStyle hovered;
    hovered.background = gui::Fill::solid(kit::color(app, "list.hover.background"));
    gui::Element body = gui::div()
                            .id(fmt::format("terminal-tab-{}", i))
                            .flex()
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.25f))
                            .cursor_pointer()
                            .on_click(gui::on_entity(
                                weak, [i](TerminalPanel& p, gui::Window& w, Cx& pcx) { p.select_tab(i, w, pcx); }));
    if (std::optional<gui::Element> prefix = tab_prefix(entry, i, window, app)) body.child(std::move(*prefix));
    body.child(gui::text(entry.label).whitespace_nowrap());
    return gui::div()
        .id(fmt::format("terminal-tab-entry-{}", i))
        .flex()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25f))
        .pl(gui::rem(0.5f))
        .pr(gui::rem(0.125f))
        .py(gui::rem(0.25f))
        .rounded(gui::rem(0.375f))
        .text_sm()
        .text_color(kit::color(app, selected ? "tab.active.foreground" : "muted.foreground"))
        .when(selected, [&](gui::Element& e) { e.bg(kit::color(app, "tab.active.background")); })
        .hover(hovered)
        .on_mouse_down([weak, id = entry.terminal](const gui::MouseDownEvent& event, gui::Window&, runtime::App& a) {
            // Remembers the terminal by id, which still names the same one if tabs move before the
            // menu is built. This runs after the strip's capturing handler has cleared the target.
            if (event.button != gui::MouseButton::Right) return;
            (void)weak.update(a, [&](TerminalPanel& p) { p.m_menu_target = id; });
        })
        .child(std::move(body))
        .child(kit::icon_button(window, fmt::format("close-terminal-{}", i), "icons/close.svg")
                   .xsmall()
                   .tooltip("Close terminal")
                   .on_click(gui::on_entity(weak, [i](TerminalPanel& p, gui::Window& w, Cx& pcx) {
                       // `i` is the position at render time, so it is checked against the current
                       // list; a click on a position past the end is ignored.
                       const auto& all = p.m_terminals.read(pcx.app()).terminals;
                       if (i < all.size()) p.close_terminals({all[i]}, w, pcx);
                   })));
}

// Entries are matched to `list.active` by position, and `render_tab` passes the same position on
// to `select_tab`, so `tab_entries` must keep the order of `terminals`.
gui::Element TerminalPanel::render_tab_strip(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    const WorkspaceTerminals& list = m_terminals.read(app);
    const auto entries = tab_entries(app);
    gui::Element tabs = gui::div().id("terminal-tabs").flex().flex_row().items_center().gap(gui::rem(0.125f));
    for (std::size_t i = 0; i < entries.size(); ++i)
        tabs.child(render_tab(entries[i], i, i == list.active, window, cx));
    gui::Element strip =
        gui::div()
            .id("terminal-tab-strip")
            .w_full()
            .min_w(gui::px(0))
            .overflow_hidden()
            .capture_mouse_down([weak](const gui::MouseDownEvent& event, gui::Window&, runtime::App& a) {
                // The capture phase runs before the tab's own handler. A right press on a tab
                // therefore clears the target and then sets it, while one beside the tabs leaves
                // it empty and `tab_menu` adds no items. Without the reset, that second press
                // would bring up the menu of the tab clicked before.
                if (event.button != gui::MouseButton::Right) return;
                (void)weak.update(a, [](TerminalPanel& p) { p.m_menu_target.reset(); });
            })
            .child(std::move(tabs));
    return kit::context_menu(
               "context-menu-terminal-tab-strip", std::move(strip),
               [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& mcx) {
                   // Called when the menu is built, not when the strip is rendered, so it sees the
                   // target the press has just set.
                   return tab_menu(weak, std::move(menu), mcx.app());
               },
               window, app)
        .w_full();
}

// The transcript button, for the terminal in front when it can show one.
std::optional<gui::Element> TerminalPanel::render_transcript_button(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    auto front = m_terminals.read(app).active_terminal();
    if (!front) return std::nullopt;
    const bool shown = m_transcripts.contains(front->entity_id());
    // A transcript already shown keeps its button without asking the check again, so it can be
    // hidden even if the check would now refuse. An unset check counts as a refusal.
    if (!shown && !(m_transcript_check && (*m_transcript_check)(*front, app))) return std::nullopt;
    return kit::icon_button(window, "terminal-transcript", "icons/message-square.svg")
        .small()
        .selected(shown)
        .tooltip(shown ? "Hide the agent's transcript" : "Show the agent's transcript beside it")
        .on_click([weak = cx.weak_entity(), terminal = *front](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
            (void)weak.update(a, [&](TerminalPanel&, Cx& pcx) {
                // The click only emits an event carrying the terminal that was in front at render
                // time. `m_transcripts` is not changed here; whoever handles the event does the
                // toggling.
                pcx.emit(TerminalPanelEvent(panel_event::ToggleTranscript{terminal}));
            });
        })
        .build()
        .label("Transcript");
}

// The button is disabled only when there is neither room to split nor a group to take apart. With
// a group present it stays enabled even if `can_split` is false, since its menu then offers the
// unsplit item.
gui::Element TerminalPanel::render_split_button(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    const SplitChoice choice = split_choice(app);
    kit::Button split = kit::icon_button(window, "split-terminal", "icons/columns-2.svg")
                            .small()
                            .tooltip("Split: a shell beside this one (Ctrl+Shift+5)")
                            .disabled(!choice.can_split && !choice.split_first);
    // A remote terminal outside a group has one possible action and no shell to choose, so the
    // click splits at once without a menu.
    if (!choice.split_first && choice.remote)
        return split
            .on_click(gui::on_entity(
                weak, [](TerminalPanel& p, gui::Window& w, Cx& pcx) { p.split_terminal(std::nullopt, w, pcx); }))
            .build()
            .label("Split terminal");
    return kit::dropdown_menu(
        "menu:split-terminal", split.build().label("Split terminal"),
        [weak, choice](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>& mcx) {
            // The shells are asked for when the menu opens, which spares each render the call. If
            // the panel has gone by then the list stays empty.
            std::vector<env::ShellChoice> shells;
            if (auto p = weak.upgrade()) shells = p.read(mcx.app()).m_shells();
            return split_menu(weak, choice, std::move(shells), std::move(menu));
        },
        window, app, kit::Anchor::TopRight);
}

gui::Element TerminalPanel::render_new_button(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    const auto weak = cx.weak_entity();
    const WorkspaceTerminals& list = m_terminals.read(app);
    kit::Button add = kit::icon_button(window, "new-terminal", "icons/plus.svg").small().tooltip("New terminal");
    // When the list's folder maps to a remote path, the button opens a terminal directly, with no
    // menu of shells and folders.
    if (remote::map_local_path(list.folder))
        return add.on_click(
            gui::on_entity(weak, [](TerminalPanel& p, gui::Window& w, Cx& pcx) { p.open_terminal(w, pcx); }));
    // The folders are copied into the builder because `list` is a reference into the entity and
    // must not be kept past this render. The shells are again fetched on opening.
    return kit::dropdown_menu(
        "menu:new-terminal", add.build(),
        [weak, folders = list.folders, folder = list.folder](kit::PopupMenu menu, gui::Window&,
                                                             runtime::Context<kit::PopupMenu>& mcx) {
            std::vector<env::ShellChoice> shells;
            if (auto p = weak.upgrade()) shells = p.read(mcx.app()).m_shells();
            return new_terminal_menu(weak, folders, folder, std::move(shells), std::move(menu));
        },
        window, app, kit::Anchor::TopRight);
}

gui::Element TerminalPanel::render_top_bar(gui::Window& window, Cx& cx) {
    // The tab strip takes the width the buttons leave. Its zero basis and zero minimum width let
    // it shrink below the width of its tabs, which are then cut off by the strip's hidden overflow
    // and do not push the buttons out of the bar.
    gui::Element bar =
        gui::div()
            .id("terminal-top-bar")
            .flex()
            .flex_row()
            .items_center()
            .flex_none()
            .min_w(gui::px(0))
            .pl(gui::rem(0.25f))
            .pr(gui::rem(0.25f))
            .py(gui::rem(0.125f))
            .gap(gui::rem(0.125f))
            .border_b(1)
            .border_color(kit::color(cx.app(), "border"))
            .child(gui::div().flex_1().basis(gui::px(0)).min_w(gui::px(0)).child(render_tab_strip(window, cx)));
    // Added only when there is a transcript to show or hide; the split and new-terminal buttons
    // follow in any case.
    if (std::optional<gui::Element> transcript = render_transcript_button(window, cx))
        bar.child(std::move(*transcript));
    bar.child(render_split_button(window, cx));
    bar.child(render_new_button(window, cx));
    return bar;
}

gui::Element TerminalPanel::render_body(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    gui::Element body =
        gui::div()
            .id("terminal-body")
            .flex_1()
            .basis(gui::px(0))
            .min_h(gui::px(0))
            .w_full()
            .on_layout([weak = cx.weak_entity()](const QRectF& bounds, gui::Window&, runtime::App& app) {
                // The size is copied and stored in a deferred call, so the panel is not updated in
                // the middle of layout. `m_body_size` therefore holds the size of the last
                // finished layout, and is still unset or old during the layout itself.
                app.defer([weak, size = bounds.size()](runtime::App& app) {
                    (void)weak.update(app, [&](TerminalPanel& p) { p.m_body_size = size; });
                });
            });
    const WorkspaceTerminals& list = m_terminals.read(app);
    auto front = list.active_terminal();
    // Without a terminal in front, the text below the title is the list's last error if it has
    // one, such as a shell that failed to start, and otherwise the invitation to open one.
    if (!front) {
        return body.child(ui::EmptyState{
            .icon = "icons/terminal.svg",
            .title = "No terminal",
            .description = list.error.value_or("Open a shell in the workspace's folder."),
            .action = kit::button(window, "open-terminal")
                          .label("New terminal")
                          .icon("icons/plus.svg")
                          .on_click(gui::on_entity(cx.weak_entity(), [](TerminalPanel& p, gui::Window& w,
                                                                        Cx& pcx) { p.open_terminal(w, pcx); }))
                          .build()}
                              .render(window, app));
    }
    // `group_of` returns only members still in the list, so a group of two that has lost one falls
    // through and is drawn as a single terminal. A split also comes before a transcript: while the
    // front terminal shares its group, its transcript pane is not drawn.
    if (auto members = list.group_of(front->entity_id()); members && members->size() >= 2)
        return body.child(render_split(*members, window, cx));
    auto view = view_for(*front, cx);
    if (auto transcript = m_transcripts.find(front->entity_id()); transcript != m_transcripts.end()) {
        // The id carries the terminal's own id, so each terminal's transcript split is an element
        // of its own and not one shared by all of them.
        const std::string id =
            fmt::format("terminal-transcript-split-{}", static_cast<std::uint64_t>(front->entity_id()));
        // Only the transcript has a starting width, 260 px, and it can be narrowed to 200 px. The
        // terminal gets no starting width, just a minimum of 160 px.
        return body.child(kit::ResizablePanelGroup{
            .id = id,
            .panels = {
                {.id = id + "-terminal", .content = gui::div().size_full().child(gui::view(view)), .min = gui::px(160)},
                {.id = id + "-transcript",
                 .content = gui::div()
                                .id("terminal-transcript-pane")
                                .size_full()
                                .bg(kit::color(app, "background"))
                                .child(any_view(transcript->second)),
                 .initial = gui::px(260),
                 .min = gui::px(
                     200)}}}.render(window, app));
    }
    return body.child(gui::view(view));
}

// Draws the members side by side in group order, each with its own view and a strip on top that
// marks the one in front. A full group of four needs at least 4 x 160 = 640 px for its panes.
gui::Element TerminalPanel::render_split(const std::vector<runtime::Entity<Terminal>>& members, gui::Window& window,
                                         Cx& cx) {
    runtime::App& app = cx.app();
    const std::string id = joined_ids(members);
    const auto front = m_terminals.read(app).active_terminal();
    std::vector<kit::ResizablePanel> panels;
    for (const auto& member : members) {
        // Compared by entity id, since `members` follows the order of the group and `list.active`
        // is a position in the tab order.
        const bool is_front = front && front->entity_id() == member.entity_id();
        const auto member_id = member.entity_id();
        // Holds the list weakly and the member by id, so a press that arrives after either has
        // gone keeps nothing alive.
        auto activate = [terminals = m_terminals.downgrade(), member_id](const gui::MouseDownEvent& event, gui::Window&,
                                                                         runtime::App& a) {
            // A left or right press anywhere in the pane brings its terminal to the front, so a
            // right click acts on the terminal under the pointer. Other buttons leave the front as
            // it is.
            if (event.button != gui::MouseButton::Left && event.button != gui::MouseButton::Right) return;
            (void)terminals.update(a, [&](WorkspaceTerminals& l, runtime::Context<WorkspaceTerminals>& lcx) {
                l.activate(member_id, lcx);
            });
        };
        // Each pane has the strip at the same height, and only the front one is coloured. If the
        // others left it out, their terminals would change height whenever the front moved to
        // another pane.
        gui::Element strip = gui::div().h(gui::px(split_strip_height)).flex_none().w_full();
        if (is_front) strip.bg(kit::color(app, "ring"));
        // The pane's id begins with the group's id, so a terminal that moves to another group gets
        // a new pane id there.
        panels.push_back(kit::ResizablePanel{
            .id = fmt::format("{}-pane-{}", id, static_cast<std::uint64_t>(member_id)),
            .content =
                gui::div()
                    .id(fmt::format("terminal-pane-{}", static_cast<std::uint64_t>(member_id)))
                    .flex()
                    .flex_col()
                    .size_full()
                    .on_mouse_down(std::move(activate))
                    .child(std::move(strip))
                    .child(
                        gui::div().flex_1().basis(gui::px(0)).min_h(gui::px(0)).child(gui::view(view_for(member, cx)))),
            .min = gui::px(160)});
    }
    // Uses the joined id for the whole group, so adding or removing a member makes it a new group
    // element.
    return kit::ResizablePanelGroup{.id = id, .panels = std::move(panels)}.render(window, app);
}

}  // namespace terminal
