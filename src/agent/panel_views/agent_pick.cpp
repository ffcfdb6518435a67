/*
 * Draws the two places that lead from a chat panel to an agent's CLI: the list where the user
 * picks an agent, and the notice in a thread whose agent has no editor mode. Both only read the
 * panel or its frame while drawing. The work starts in the click handlers, which hold the panel
 * weakly and call cli_pick or run_agent_in_terminal on it.
 */
#include "agent/panel_views/agent_pick.h"

#include <fmt/format.h>

#include "agent/connection/handshake.h"
#include "agent/panel/chat_panel.h"
#include "agent/setup_views/agent_icon.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "platform/path_text.h"

namespace agent {

using gui::px;
using gui::rem;
using runtime::App;

namespace {

// One row of the pick: icon, agent name, the label if the row has one, and a chevron. The row's
// agent pointer is followed without a check, so it must be set.
gui::Element pick_row(gui::Window& window, const AccountRow& row, const runtime::WeakEntity<ChatPanel>& weak) {
    App& app = window.app();
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element line = gui::div()
                            .id(cli_pick_element_id(row))
                            .flex_row()
                            .items_center()
                            .w_full()
                            .gap(rem(0.625))
                            .px(rem(0.75))
                            .py(rem(0.5))
                            .rounded(px(kit::active_theme(app).radius_lg))
                            .border(1)
                            .border_color(kit::color(app, "border"))
                            .cursor_pointer()
                            .hover(hover_fill(kit::color(app, "muted.background")))
                            .on_click([weak, row](const gui::ClickEvent&, gui::Window&, App& a) {
                                weak.update_if_live(a, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.cli_pick(row, cx); });
                            })
                            .child(agent_icon(*row.agent, 1.125f))
                            .child(gui::div().text_sm().child(std::string(row.agent->name)));
    // The element is changed in place, so a row without a label simply has one child less and no
    // gap for it.
    if (row.label) line.child(gui::div().text_xs().text_color(muted).child(*row.label));
    // The empty stretching child takes up the free width and pushes the chevron to the right edge.
    return line.child(gui::div().flex_1())
        .child(gui::svg("icons/chevron-right.svg").size(rem(1)).flex_none().text_color(muted));
}

}  // namespace

std::string cli_pick_place(const WorkspaceInfo& workspace) {
    const std::filesystem::path& folder = workspace.path;
    // A root such as "/" has no last part, and neither has a path that ends in a separator, so
    // both give the workspace's name; "/home/me/app" gives "app".
    if (!folder.has_filename()) return workspace.name;
    return platform::path_text(folder.filename());
}

gui::Element agent_pick_view(gui::Window& window, const runtime::Entity<ChatPanel>& panel) {
    App& app = window.app();
    const ChatPanel& p = panel.read(app);
    const QColor muted = kit::color(app, "muted.foreground");
    // The zero minimum height lets the list shrink below its content inside the column, which is
    // what makes it scroll instead of pushing the last line out of the panel.
    gui::Element rows = gui::div().id("cli-pick").flex_col().gap(rem(0.5)).min_h(px(0)).overflow_y_scroll();
    for (const AccountRow& row : p.agent_menu_rows(app)) rows.child(pick_row(window, row, panel.downgrade()));
    return gui::div()
        .id("cli-pick-body")
        .flex_col()
        .flex_1()
        .min_h(px(0))
        .gap(rem(0.75))
        .p(rem(1.25))
        .child(gui::div().text_size(rem(1.125)).font_medium().child("Which agent?"))
        .child(gui::div()
                   .id("cli-pick-place")
                   .text_sm()
                   .text_color(muted)
                   .child(fmt::format("Its CLI starts in {}.", cli_pick_place(p.workspace()))))
        .child(std::move(rows))
        .child(gui::div().text_xs().text_color(muted).child(
            "New sessions open in the CLI (Settings \u2192 Agents). For a chat, switch to Chat above."));
}

std::optional<gui::Element> no_chat_mode_notice(const PanelFrame& f) {
    // Two conditions must hold: the panel's options allow the hand-off to a CLI, and the thread's
    // agent has no editor mode.
    if (!f.options.cli_handoff || !has_no_editor_mode(f.thread.agent_id())) return std::nullopt;
    const SupportedAgent* agent = supported_agent(f.thread.agent_id());
    // The name is needed for both the text and the button, so an id that is not in the table gets
    // no notice.
    if (!agent) return std::nullopt;
    const QColor tone = kit::color(f.app, "warning.background");
    QColor edge = tone;
    // Edge and fill are the same warning colour, thinned by scaling its own alpha: an opaque tone
    // gives 0.4 and 0.08, and a theme whose tone is already translucent stays in proportion.
    edge.setAlphaF(tone.alphaF() * 0.4f);
    QColor fill = tone;
    fill.setAlphaF(tone.alphaF() * 0.08f);
    return gui::div()
        .id("no-chat-mode")
        .flex_row()
        .w_full()
        .flex_none()
        .justify_center()
        .px(rem(1.25))
        .pb(rem(0.375))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .w_full()
                   .max_w(rem(47.5))
                   .gap(rem(0.625))
                   .px(rem(0.75))
                   .py(rem(0.625))
                   .rounded(px(kit::active_theme(f.app).radius_lg))
                   .border(1)
                   .border_color(edge)
                   .bg(fill)
                   .child(gui::svg("icons/terminal.svg").size(rem(1)).flex_none().text_color(tone))
                   .child(gui::div().flex_1().min_w(px(0)).text_sm().child(
                       fmt::format("{} here has no chat mode. It works in its CLI, in this same place.", agent->name)))
                   .child(kit::button(f.window, "run-agent-in-terminal")
                              .small()
                              .label(fmt::format("Open {}'s CLI", agent->name))
                              .on_click([weak = f.weak](const gui::ClickEvent&, gui::Window&, App& app) {
                                  // Only the weak handle is captured, since the frame f is a
                                  // parameter of this draw and may be gone by the time of the
                                  // click.
                                  weak.update_if_live(
                                      app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.run_agent_in_terminal(cx); });
                              })));
}

}  // namespace agent
