// The strip over a chat: which agent and what it does, the chat's title and
// place, the Chat | CLI switch, the way back from a side chat and the past
// chats. Its layout follows the host's element and the width it had last.

#include <fmt/format.h>

#include "agent/panel/chat_panel.h"
#include "agent/panel_views/composer_view.h"
#include "agent/panel_views/panel_drawing.h"
#include "agent/setup_views/agent_icon.h"
#include "gui/keys/keystroke.h"
#include "gui/measure.h"
#include "kit/button.h"
#include "kit/popover.h"
#include "kit/tabs.h"
#include "kit/theme.h"
#include "platform/path_text.h"
#include "ui/tip.h"

namespace agent {
namespace {

using gui::px;
using gui::rem;
using runtime::App;
using runtime::WeakEntity;

// Draws the strip above a chat from one PanelFrame. render_header first asks the options for an
// optional host element and for the strip's last measured width, and from these picks one wide
// row, a host row over a main row, or a main row alone. The small builders before it each read the
// frame and return one piece; the optional ones return nothing when their piece does not apply,
// and the row skips them. Nothing here changes the panel while drawing: clicks reach it later
// through the weak handle that each handler copies.
QColor with_alpha(QColor c, float factor) {
    // The factor scales the alpha the colour already has instead of replacing it: alpha 0.5 with
    // factor 0.5 gives 0.25.
    c.setAlphaF(c.alphaF() * factor);
    return c;
}

// A chat carried on in its agent's own program is that program's chat: its
// stored row names the agent and the title, which the thread may never have had.
const store::Session* cli_row(const PanelFrame& f) {
    const auto& cli = f.panel.cli();
    // Null stands both for a chat with no CLI state and for CLI state without a stored row, so
    // callers test one pointer for both.
    return cli && cli->row ? &*cli->row : nullptr;
}

// The stored row wins over the thread. The id may be one that supported_agent does not know;
// agent_row deals with that, and session_form checks it for itself.
std::string_view header_agent_id(const PanelFrame& f) {
    if (const store::Session* row = cli_row(f)) return row->agent_id;
    return f.thread.agent_id();
}

// Tries the header's id, then the thread's own, then takes the first supported agent, so there is
// a name and an icon to draw even for an unknown id. The last step needs a list that is not empty.
// The second lookup matters only when a CLI row names an unknown agent; without a row it repeats
// the first.
const SupportedAgent& agent_row(const PanelFrame& f) {
    if (const SupportedAgent* row = supported_agent(header_agent_id(f))) return *row;
    if (const SupportedAgent* row = supported_agent(f.thread.agent_id())) return *row;
    return supported_agents().front();
}

// The dot is placed absolutely against the relative box around the icon and sticks out one pixel
// at the lower right. Its border has the background's colour, which sets it off from the icon. The
// tooltip puts into words what the icon and the dot show.
gui::Element agent_state_element(const PanelFrame& f) {
    const AgentState state = agent_state(f.panel, f.thread);
    const SupportedAgent& agent = agent_row(f);
    return gui::div()
        .id("chat-agent-state")
        .flex_none()
        .relative()
        .p(rem(0.125))
        .tooltip(ui::text_tooltip(fmt::format("{} \u00b7 {}", agent.name, state.label)))
        .child(agent_icon(agent, 1.0f))
        .child(gui::div()
                   .id("chat-agent-dot")
                   .absolute()
                   .right(px(-1))
                   .bottom(px(-1))
                   .size(rem(0.4375))
                   .rounded_full()
                   .border(1)
                   .border_color(kit::color(f.app, "background"))
                   .bg(with_alpha(kit::color(f.app, state.color_key), state.alpha)));
}

gui::Element title_element(const PanelFrame& f) {
    const store::Session* row = cli_row(f);
    // A stored chat being read is named by its title meanwhile, not as a new chat.
    const bool opening = f.panel.opening_chat() && f.thread.entries().empty();
    // The order decides: an open agent menu hides every chat title, then the CLI row's title wins,
    // then that of a stored chat still loading, and the thread's own comes last. The loading title
    // ends with the thread's first entry.
    const std::string title = f.panel.agent_menu_open() ? std::string("New session")
                              : row                     ? row->title
                              : opening                 ? f.panel.opening_title()
                                                        : f.thread.title();
    // The zero minimum width lets the title shrink below its text's width in the row; without it a
    // long title would push the controls aside instead of being cut.
    return gui::div().id("chat-title").flex_1().min_w(px(0)).truncate().text_sm().font_medium().child(title);
}

// Checks the header's id itself and not agent_row, whose fallback would offer the switch for an
// unknown agent.
std::optional<gui::Element> session_form(const PanelFrame& f) {
    if (!f.options.cli_handoff || !supported_agent_id(header_agent_id(f))) return std::nullopt;
    // An open agent menu marks the CLI side too, even when the chat has no CLI state yet.
    const bool cli = f.panel.cli().has_value() || f.panel.agent_menu_open();
    return kit::segmented_buttons(
               "session-form",
               {kit::Tab{.id = "session-form-chat", .label = "Chat"},
                kit::Tab{.id = "session-form-cli", .label = "CLI"}},
               std::optional<std::size_t>(cli ? 1u : 0u),
               [weak = f.weak](std::size_t index, gui::Window&, App& app) {
                   // The index follows the order of the tabs above, 0 for Chat and 1 for CLI;
                   // reordering them means changing this test and the selected index as well.
                   weak.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) {
                       p.session_form(index == 1 ? SessionFormSide::Cli : SessionFormSide::Chat, cx);
                   });
               },
               kit::Size::xsmall())
        .render(f.window, f.app);
}

// Present only while the panel has a side parent, whose title the tooltip quotes.
std::optional<gui::Element> back_button(const PanelFrame& f) {
    const auto& parent = f.panel.side_parent();
    if (!parent) return std::nullopt;
    return kit::button(f.window, "side-chat-back")
        .icon("icons/arrow-left.svg")
        .label("Back to the chat")
        .ghost()
        .xsmall()
        .tooltip(ui::wrap_tip_text(fmt::format("Back to \u201c{}\u201d", parent->row.title)))
        .on_click([weak = f.weak](const gui::ClickEvent&, gui::Window&, App& app) {
            weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.side_chat_back(cx); });
        })
        .build();
}

gui::Element place_chip(const PanelFrame& f) {
    const WorkspaceInfo& ws = f.panel.workspace();
    std::string text = ws.name;
    std::string tip;
    gui::Element mark;
    if (ws.github) {
        tip = fmt::format("Reads {} in {}'s own copy", ws.name, "Quillmarch");
        mark = gui::svg("icons/github.svg").size(rem(0.75));
    } else if (ws.empty) {
        tip = "No folder yet: the agent works in a folder of this workspace's own";
        mark = gui::svg("icons/messages-square.svg").size(rem(0.75));
    } else {
        const std::filesystem::path& folder = f.thread.spec().folder;
        // The folder's last part is added only when it differs from the workspace's path:
        // /work/app/api in the workspace "app" at /work/app reads "app › api". A path without a
        // last part, such as one ending in a separator, leaves the name alone. The tooltip gives
        // the full path either way.
        if (folder != ws.path && folder.has_filename())
            text = fmt::format("{} \u203a {}", ws.name, platform::path_text(folder.filename()));
        tip = fmt::format("Works in {}", platform::path_text(folder));
        mark = gui::div().size(rem(0.5)).rounded_full().bg(
            workspace_dot_color(ws.color_index, kit::active_theme(f.app).mode == theme::Mode::Dark));
    }
    return gui::div()
        .id("chat-place")
        .flex_none()
        .flex_row()
        .items_center()
        .h(rem(1.5))
        .max_w(rem(13.75))
        .px(rem(0.5))
        .gap(rem(0.375))
        .rounded(px(kit::active_theme(f.app).radius))
        .bg(kit::color(f.app, "muted.background"))
        .text_xs()
        .text_color(kit::color(f.app, "muted.foreground"))
        .tooltip(ui::text_tooltip(std::move(tip)))
        .child(std::move(mark))
        .child(gui::div().id("chat-place-text").min_w(px(0)).truncate().child(std::move(text)));
}

// The past chats in a popover whose open state is the panel's, and the
// new-chat button.
gui::Element history_controls(const PanelFrame& f) {
    // The handlers outlive this frame, so they capture a copy of the weak handle and never the
    // frame itself.
    auto weak = f.weak;
    gui::Element trigger =
        gui::div()
            .id("chat-history-list")
            .relative()
            .child(kit::icon_button(f.window, "chat-history", "icons/rotate-ccw-clock.svg")
                       .xsmall()
                       .selected(f.panel.history_open())
                       .tooltip("Past chats")
                       .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                           weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.toggle_history(cx); });
                       })
                       .build()
                       .label("Past chats"));
    // The popup is a child of the trigger's relative box and is built only while the panel says it
    // is open, so closing it means changing the panel's state.
    if (f.panel.history_open()) {
        trigger.child(kit::popup(kit::Anchor::TopRight, kit::Popover::default_gap,
                                 kit::popover_frame(f.app)
                                     .p(rem(0.25))
                                     .on_mouse_down_out([weak](const gui::MouseDownEvent&, gui::Window&, App& app) {
                                         weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) {
                                             // The panel offers a toggle here, so the check keeps
                                             // a press that arrives after the popover was closed
                                             // from opening it again.
                                             if (p.history_open()) p.toggle_history(cx);
                                         });
                                     })
                                     .child(recent_chats(f.window, f.weak.upgrade()))));
    }
    return gui::div()
        .id("history-controls")
        .flex_none()
        .flex_row()
        .items_center()
        .gap(rem(0.125))
        .child(std::move(trigger))
        .child(kit::icon_button(f.window, "chat-new", "icons/square-pen.svg")
                   .xsmall()
                   .tooltip("New chat (" + gui::keystroke_label("secondary-n") + ")")
                   .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                       weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.chat_new(cx); });
                   })
                   .build()
                   .label("New chat"));
}

gui::Element header_row(float height, float left_pad) {
    return gui::div().flex_none().flex_row().items_center().h(rem(height)).pl(rem(left_pad)).gap(rem(0.5));
}

}  // namespace

gui::Element render_header(const PanelFrame& f) {
    std::optional<gui::Element> extra;
    if (f.options.header_extra) extra = f.options.header_extra(f.window, f.app);
    // The width is the one measured earlier and is missing until there is one; the strip then
    // takes the narrow layout. The probe has to be in the drawn tree to measure, which is why the
    // outer element takes it before any branch returns.
    auto [width, probe] = gui::measure_width("chat-header-width", f.window);
    // The width is converted to units of a 16 pixel rem, so the switch follows the text size: at a
    // rem of 16 the wide row starts at 760 pixels, at a rem of 20 only at 950.
    const bool wide = extra && width && *width / f.window.rem_size() * 16.0f >= 760.0f;
    const bool all_chats = f.panel.show_all_chats_view();
    const bool picking = f.panel.agent_menu_open();
    const QColor border = kit::color(f.app, "border");

    gui::Element outer = gui::div().id("chat-header").flex_col().flex_none().relative().child(std::move(probe));
    // Moves the host's element out, so it may be called once per draw; each layout does so at most
    // once. The optional itself still holds a value afterwards, which the later tests of extra
    // rely on.
    auto host_box = [&] { return gui::div().id("chat-header-host").flex_1().min_w(px(0)).child(std::move(*extra)); };

    // The single row leaves out the title and the place chip. The agent's state goes away while an
    // agent is picked, but the switch stays.
    if (wide) {
        gui::Element row = header_row(2.5f, 0.5f).id("chat-header-row").pr(rem(0.75)).border_b(1).border_color(border);
        if (auto back = back_button(f)) row.child(std::move(*back));
        row.child(host_box());
        if (!all_chats && !picking) row.child(agent_state_element(f));
        if (!all_chats)
            if (auto form = session_form(f)) row.child(std::move(*form));
        if (f.options.shows_history) row.child(history_controls(f));
        return outer.child(std::move(row));
    }
    if (extra) {
        gui::Element host = header_row(2.25f, 0.5f).id("chat-header-host-row").pr(rem(0.75)).child(host_box());
        if (f.options.shows_history) host.child(history_controls(f));
        outer.child(std::move(host));
        // The host row has no border of its own, so a one pixel line closes the strip when the
        // main row is left out over the all-chats body.
        if (all_chats) return outer.child(gui::div().h(px(1)).bg(border));
    }
    gui::Element main = header_row(2.25f, 1.0f).id("chat-header-row").pr(rem(1.0)).border_b(1).border_color(border);
    if (auto back = back_button(f)) main.child(std::move(*back));
    // With a host element the agent's state leads this row; without one the place chip takes that
    // spot and the state is not drawn.
    if (extra && !picking) main.child(agent_state_element(f));
    if (!extra) main.child(place_chip(f));
    main.child(title_element(f));
    if (auto form = session_form(f)) main.child(std::move(*form));
    // With a host element the history controls already sit in the row above, so they are added
    // here only without one.
    if (!extra && f.options.shows_history) main.child(history_controls(f));
    return outer.child(std::move(main));
}

}  // namespace agent
