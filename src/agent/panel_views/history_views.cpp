// The chat history's rows, the recent chats' popover content, the all-chats
// body, the preparing view and the body of a chat in its agent's
// command-line program.

#include <fmt/format.h>

#include "agent/panel/chat_panel.h"
#include "agent/panel_views/composer_view.h"
#include "agent/setup_views/agent_icon.h"
#include "gui/keys/action.h"
#include "gui/keys/keystroke.h"
#include "kit/button.h"
#include "kit/indicators.h"
#include "kit/label.h"
#include "kit/theme.h"
#include "theme/preferences.h"
#include "ui/loader.h"
#include "ui/menu.h"
#include "ui/time_labels.h"

namespace agent {

using runtime::App;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

// Dispatches a window command by its registered name; a name that does not
// build is dropped.
void dispatch_by_name(gui::Window& window, std::string_view name) {
    if (auto action = gui::ActionRegistry::global().build(name, base::Json()); action) window.dispatch_action(*action);
}

// Gives the row something to add in every case: a chat without a status gets an empty element, as
// does an idle one.
gui::Element state_mark(gui::Window& window, const HistoryRow& row) {
    App& app = window.app();
    if (!row.status) return gui::div();
    auto dot = [&](std::string_view key) {
        return gui::div().id("history-mark").size(gui::rem(0.4375)).rounded_full().bg(kit::color(app, key));
    };
    // There is no default case, so a state not named here falls through to the empty element at
    // the end.
    switch (row.status->state) {
        case ChatState::Asking:
            return dot("warning.background");
        case ChatState::Working:
            // The spinner's id carries the chat's id, so that several working chats in one list do
            // not share a spinner.
            return gui::div()
                .id("history-mark")
                .child(kit::spinner(window, fmt::format("history-spinner-{}", row.row.id)).xsmall());
        case ChatState::Failed:
            return dot("danger.background");
        case ChatState::Unseen:
            return dot("success.background");
        case ChatState::Idle:
            break;
    }
    return gui::div();
}

// Shared by the empty lists and by the note under a list that was cut short.
gui::Element muted_line(App& app, std::string id, std::string text) {
    return gui::div()
        .id(std::move(id))
        .px(gui::rem(0.5))
        .py(gui::rem(0.375))
        .text_size(gui::rem(0.875))
        .text_color(kit::color(app, "muted.foreground"))
        .child(std::move(text));
}

// The limit is in rem, and 0 means no limit, not a column of no width; the caller must test for it
// before setting a maximum. At a 16 pixel rem, Comfortable is 760 pixels and Wide is 1000.
float column_limit(theme::ChatWidth width) {
    switch (width) {
        case theme::ChatWidth::Comfortable:
            return 47.5f;
        case theme::ChatWidth::Wide:
            return 62.5f;
        case theme::ChatWidth::Full:
            break;
    }
    return 0;
}

}  // namespace

// ----- History rows

gui::Element history_row(gui::Window& window, const HistoryRow& row, bool all_chats_form,
                         const WeakEntity<ChatPanel>& weak) {
    App& app = window.app();
    const store::Session& session = row.row;
    // The date and the buttons react to hovering the whole row through this group name. It holds
    // the chat's id so that hovering one row does not reveal the buttons of another.
    const std::string group = fmt::format("history-row-{}", session.id);
    const SupportedAgent* agent = supported_agent(session.agent_id);
    // A stored chat may name an agent that is not in the list; its row is still drawn, with the
    // first agent's icon.
    if (!agent) agent = &supported_agents().front();
    // A chat waiting for an answer counts as working too. A chat without a status does not.
    const bool working =
        row.status && (row.status->state == ChatState::Asking || row.status->state == ChatState::Working);
    // The done value has three cases: absent means a row without buttons, false offers to mark the
    // chat as done, and true offers to undo that. The dereference further down depends on this
    // check.
    const bool has_buttons = row.done.has_value();
    // The buttons start invisible and this style shows them while the row's group is hovered. They
    // are part of the row all the time, so hovering does not change its layout.
    const gui::PaintStyle shown_on_hover = [] {
        gui::PaintStyle s;
        s.visibility = gui::Visibility::Visible;
        return s;
    }();

    gui::Element title = gui::div()
                             .id(fmt::format("history-title-{}", session.id))
                             .flex_1()
                             .min_w(gui::px(0))
                             .truncate()
                             .child(session.title);
    if (row.done && *row.done) title.text_color(kit::color(app, "muted.foreground"));

    // Being relative makes this box the frame for the absolutely placed buttons, and stretching it
    // to the row's height lets their zero top and bottom offsets centre them in the row.
    gui::Element right = gui::div().relative().flex_row().items_center().justify_end().self_stretch();
    // Absolute children add no width, so the room for the buttons is reserved here. Without it the
    // popover's rows, which have no date, would show the buttons over the end of the title.
    if (has_buttons) right.min_w(gui::rem(4.5));
    if (all_chats_form) {
        gui::Element date = gui::div()
                                .id(fmt::format("history-date-{}", session.id))
                                .text_size(gui::rem(0.75))
                                .text_color(kit::color(app, "muted.foreground"))
                                .child(ui::short_date_label(app.clock(), session.updated_at));
        // The date gives way to the buttons that appear in its place. In a row without buttons it
        // stays, since hiding it would leave a gap. It is hidden and not removed, so the box keeps
        // its width.
        if (has_buttons) {
            gui::PaintStyle hidden;
            hidden.visibility = gui::Visibility::Hidden;
            date.group_hover(group, hidden);
        }
        right.child(std::move(date));
    }
    if (has_buttons) {
        gui::Element buttons = gui::div()
                                   .id(fmt::format("history-buttons-{}", session.id))
                                   .absolute()
                                   .top(gui::px(0))
                                   .right(gui::px(0))
                                   .bottom(gui::px(0))
                                   .flex_row()
                                   .items_center()
                                   .gap(gui::rem(0.125))
                                   .invisible()
                                   .group_hover(group, shown_on_hover);
        // The click handler takes its own copies of the weak handle, the action and the chat's
        // row, because it runs long after this function and its arguments are gone. The chat's id
        // in the button's id keeps the same button of different rows apart.
        auto button = [&](std::string_view name, QString icon, std::string tip, ChatRowAction action) {
            return kit::icon_button(window, fmt::format("history-{}-{}", name, session.id), std::move(icon))
                .ghost()
                .xsmall()
                .tooltip(std::move(tip))
                .on_click([weak, action, session](const gui::ClickEvent&, gui::Window& w, App& app) {
                    // The row under the button does not open the chat.
                    w.stop_propagation();
                    weak.update_if_live(
                        app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.history_row_button(action, session, cx); });
                });
        };
        // Both forms send the same action under the same id; only the icon and the tip differ, so
        // the direction is left to the panel.
        if (*row.done)
            buttons.child(button("done", "icons/undo-2.svg", "Not done", ChatRowAction::Done));
        else
            buttons.child(button("done", "icons/check.svg", "Mark as done", ChatRowAction::Done));
        buttons.child(button("rename", "icons/pencil.svg", "Rename", ChatRowAction::Rename));
        // Delete is left out while the agent works or waits for an answer; rename and done stay
        // available.
        if (!working) buttons.child(button("delete", "icons/trash.svg", "Delete", ChatRowAction::Delete));
        right.child(std::move(buttons));
    }

    gui::Element element =
        gui::div()
            .id(fmt::format("history-row-{}", session.id))
            .group(group)
            .flex_row()
            .items_center()
            .h(gui::rem(2))
            .px(gui::rem(0.5))
            .gap(gui::rem(0.5))
            .rounded(gui::px(kit::active_theme(app).radius))
            .text_size(gui::rem(0.875))
            .cursor_pointer()
            .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
            .child(agent_icon(*agent, 0.875f))
            .child(state_mark(window, row))
            .child(std::move(title))
            .child(std::move(right))
            .on_click([weak, session](const gui::ClickEvent&, gui::Window&, App& app) {
                // The panel gets the row as it was when drawn, copied into the handler, and not a
                // reference into its history.
                weak.update_if_live(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.history_row_clicked(session, cx); });
            });
    // Set last, so that the current chat's background stands in addition to the hover style given
    // above.
    if (row.is_current) element.bg(kit::color(app, "list.active.background")).selected();
    return element;
}

// Reads the panel once and draws from what it read. The rows and the footer get a weak handle, so
// an open popover does not keep the panel alive.
gui::Element recent_chats(gui::Window& window, const Entity<ChatPanel>& panel) {
    App& app = window.app();
    const ChatPanel& p = panel.read(app);
    const WeakEntity<ChatPanel> weak = panel.downgrade();
    const auto& chats = p.history();
    gui::Element column = gui::div().id("recent-chats").flex_col().w(gui::rem(20)).gap(gui::rem(0.125));
    // Four chats give four rows, 25 give ten. The rows are the first of the panel's history, so
    // which chats count as recent is decided by its order there.
    const std::size_t shown = std::min(chats.size(), history_popover_rows);
    for (std::size_t i = 0; i < shown; ++i)
        column.child(history_row(window, p.history_row(chats[i], app), false, weak));
    // Only the rows are replaced by this line; the divider and the footer follow even when there
    // are no chats.
    if (chats.empty()) column.child(muted_line(app, "history-empty", "No chats yet."));
    column.child(gui::div().h(gui::px(1)).my(gui::rem(0.125)).bg(kit::color(app, "border")));
    gui::Element footer =
        gui::div()
            .id("history-show-all")
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .h(gui::rem(1.75))
            .px(gui::rem(0.5))
            .rounded(gui::px(kit::active_theme(app).radius))
            .text_size(gui::rem(0.875))
            .cursor_pointer()
            .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
            .child(gui::div().flex_1().child("Show all chats"))
            .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.show_all_chats(cx); });
            });
    // Ten rows are shown and the rest counted, from ten chats on.
    if (chats.size() >= history_popover_rows && chats.size() > history_popover_rows)
        footer.child(gui::div()
                         .id("history-more")
                         .text_size(gui::rem(0.75))
                         .text_color(kit::color(app, "muted.foreground"))
                         .child(fmt::format("{} more", chats.size() - history_popover_rows)));
    column.child(std::move(footer));
    return column;
}

// ----- All chats

gui::Element all_chats(gui::Window& window, const Entity<ChatPanel>& panel, bool outside_sessions) {
    App& app = window.app();
    const ChatPanel& p = panel.read(app);
    const WeakEntity<ChatPanel> weak = panel.downgrade();
    const auto& chats = p.history();

    // The count is that of the whole history, not of the rows listed below. The empty stretching
    // element after it pushes the buttons to the right edge.
    gui::Element title_row = gui::div()
                                 .id("all-chats-title")
                                 .flex_row()
                                 .items_center()
                                 .gap(gui::rem(0.5))
                                 .px(gui::rem(0.75))
                                 .py(gui::rem(0.5))
                                 .child(gui::div().text_size(gui::rem(0.875)).font_medium().child("All chats"))
                                 .child(gui::div()
                                            .id("all-chats-count")
                                            .text_size(gui::rem(0.75))
                                            .text_color(kit::color(app, "muted.foreground"))
                                            .child(std::to_string(chats.size())))
                                 .child(gui::div().flex_1())
                                 .child(kit::icon_button(window, "all-chats-search", "icons/search.svg")
                                            .ghost()
                                            .small()
                                            .tooltip("Search chats (" + gui::keystroke_label("secondary-shift-k") + ")")
                                            .on_click([](const gui::ClickEvent&, gui::Window& w, App&) {
                                                // The search belongs to the window's commands and
                                                // not to the panel, so it is dispatched by name and
                                                // this handler needs no panel handle. The name must
                                                // match the registered one exactly: a mismatch makes
                                                // the button do nothing, without an error.
                                                dispatch_by_name(w, "workspace::SearchChats");
                                            }));
    // The menu needs both the caller's permission and a panel with no start pending; otherwise the
    // title row goes straight on to the close button.
    if (outside_sessions && !p.pending_start()) {
        ui::SpacedMenu menu{
            .trigger = kit::button(window, "all-chats-outside")
                           .label("Started elsewhere")
                           .ghost()
                           .small()
                           .tooltip("Go on with a session of an agent that did not start in this app"),
            .id = "menu:all-chats-outside",
            .builder =
                [weak](kit::PopupMenu menu, gui::Window&, runtime::Context<kit::PopupMenu>&) {
                    for (const SupportedAgent& agent : supported_agents()) {
                        // The handler keeps its own string, since it runs when an item is picked,
                        // long after this loop.
                        const std::string id(agent.id);
                        menu.item(kit::MenuItem{
                            .label = std::string(agent.name), .on_click = [weak, id](gui::Window&, App& app) {
                                weak.update_if_live(
                                    app, [&](ChatPanel& p, ChatPanel::Cx& cx) { p.started_elsewhere(id, cx); });
                            }});
                    }
                    return menu;
                },
            .anchor = kit::Anchor::TopRight};
        title_row.child(menu.render(window, app));
    }
    title_row.child(kit::icon_button(window, "all-chats-close", "icons/close.svg")
                        .ghost()
                        .small()
                        .tooltip("Back to the chat")
                        .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                            weak.update_if_live(app, [](ChatPanel& p, ChatPanel::Cx& cx) { p.all_chats_close(cx); });
                        }));

    // The zero minimum height lets the body shrink below its content. Without it a long list would
    // stretch the body instead of scrolling inside it.
    gui::Element body =
        gui::div().id("all-chats-body").flex_col().flex_1().min_h(gui::px(0)).child(std::move(title_row));
    // Returns with the title row already in place, so the close button is there for an empty
    // history too.
    if (chats.empty()) {
        body.child(muted_line(app, "all-chats-empty", "No chats yet."));
        return body;
    }
    // Only the list scrolls: the title row above and the note below are its siblings and stay in
    // view.
    gui::Element list =
        gui::div().id("all-chats").flex_col().flex_1().min_h(gui::px(0)).overflow_y_scroll().px(gui::rem(0.5));
    // Each listed chat is built as a full row at every draw, so the limit also bounds the cost of
    // drawing. With 450 chats, 300 rows are built while the count in the title row still reads
    // 450.
    const std::size_t shown = std::min(chats.size(), all_chats_rows);
    for (std::size_t i = 0; i < shown; ++i) list.child(history_row(window, p.history_row(chats[i], app), true, weak));
    body.child(std::move(list));
    // Exactly 300 chats are all listed and get no note; the 301st brings it.
    if (chats.size() > all_chats_rows)
        body.child(muted_line(app, "all-chats-more",
                              fmt::format("The {} last used are listed. Search finds the others.", all_chats_rows)));
    return body;
}

// ----- Preparing

std::string elapsed_label(std::int64_t seconds) {
    // Minutes are not carried into hours: 60 gives "1m 00s" and 3725 gives "62m 05s". A negative
    // number would be printed with its sign, so callers clamp it first.
    if (seconds < 60) return fmt::format("{}s", seconds);
    return fmt::format("{}m {:02}s", seconds / 60, seconds % 60);
}

// Draws, from top to bottom, the user's text if there is one, the agent with a loader, the current
// step, the time passed and a hint. All of it is read from the panel at each draw, and nothing is
// kept here.
gui::Element preparing_view(gui::Window& window, const Entity<ChatPanel>& panel) {
    App& app = window.app();
    const ChatPanel& p = panel.read(app);
    const ChatThread& thread = p.thread().read(app);
    const SupportedAgent* agent = supported_agent(thread.agent_id());
    if (!agent) agent = &supported_agents().front();
    // A missing step becomes an empty string: its line is then drawn empty, and the hint takes its
    // short form.
    const std::string step = p.preparing_step().value_or("");
    const std::string text = p.preparing_text().value_or("");
    // The longer hint hangs on this word in the step's text, matched with its capital letter.
    // Rewording the step where it is set would silently bring back the short hint.
    const bool copying = step.find("Cloning") != std::string::npos;

    gui::Element column = gui::div().id("chat-preparing-column").flex_col().w_full().gap(gui::rem(1)).p(gui::rem(1));
    // The column takes the full width up to this limit, so a narrow panel is filled and a wide one
    // leaves margins. The Full setting yields 0 and sets no maximum, because a maximum of 0 would
    // collapse the column.
    if (const float limit = column_limit(theme::preferences(app).chat_width); limit > 0) column.max_w(gui::rem(limit));
    if (!text.empty())
        column.child(gui::div()
                         .id("chat-preparing-text")
                         .max_w(gui::fraction(0.85f))
                         .px(gui::rem(0.875))
                         .py(gui::rem(0.5))
                         .rounded(gui::px(kit::active_theme(app).radius_lg))
                         .bg(kit::color(app, "muted.background"))
                         .text_size(gui::rem(0.875))
                         .child(text));
    column.child(gui::div()
                     .flex_row()
                     .items_center()
                     .gap(gui::rem(0.5))
                     .child(agent_icon(*agent, 1.125f))
                     .child(gui::div()
                                .text_size(gui::rem(0.75))
                                .font_medium()
                                .text_color(kit::color(app, "muted.foreground"))
                                .child(std::string(agent->name)))
                     .child(ui::Loader{.id = "chat-preparing-loader"}.render(window, app)));
    column.child(gui::shimmer_text(step).id("chat-preparing-step").text_size(gui::rem(0.875)));
    if (const auto& since = p.preparing_since()) {
        // The cast drops the fraction, so 59.9 seconds show as "59s". The value is worked out when
        // drawn and moves on only when the view is drawn again. A start that lies ahead of the
        // clock would give a negative number, which the clamp below turns into "0s".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(app.now() - *since).count();
        column.child(gui::div()
                         .id("chat-preparing-elapsed")
                         .text_size(gui::rem(0.75))
                         .text_color(kit::color(app, "muted.foreground"))
                         .child(elapsed_label(std::max<std::int64_t>(seconds, 0))));
    }
    column.child(gui::div()
                     .id("chat-preparing-hint")
                     .text_size(gui::rem(0.75))
                     .text_color(kit::color(app, "muted.foreground"))
                     .child(copying ? "The repository is copied to this computer once, which takes a while for a "
                                      "large one. The agent starts by itself when it is here; later chats about it "
                                      "start at once."
                                    : "The agent starts by itself as soon as this is done."));
    // The outer row centres the column, which shows once the width limit makes the column narrower
    // than the panel.
    return gui::div().id("chat-preparing").flex_1().flex_row().justify_center().child(std::move(column));
}

// ----- A chat in its agent's command-line program

gui::Element cli_session(gui::Window& window, const Entity<ChatPanel>& panel, CliSessionParts parts) {
    App& app = window.app();
    const ChatPanel& p = panel.read(app);
    const ChatThread& thread = p.thread().read(app);
    // The row names the agent and session once the chat lives in the program.
    const std::optional<store::Session>& row = p.cli() ? p.cli()->row : std::nullopt;
    // The stored row's agent goes before the thread's, the same preference the header has, so that
    // both name the same program.
    const SupportedAgent* agent = supported_agent(row ? std::string_view(row->agent_id) : thread.agent_id());
    if (!agent) agent = &supported_agents().front();
    const std::string name(agent->name);
    // Without CLI state there is no chat id, and the terminal host is then not asked at all.
    const std::optional<std::int64_t> chat_id = p.cli() ? p.cli()->chat_id : std::nullopt;
    // A terminal, if the host has one for this chat, takes the whole body: the transcript, the
    // note and the footer are skipped. When the host returns none, drawing goes on below as for a
    // chat whose program is not running.
    if (parts.terminal_host && chat_id)
        if (auto terminal = parts.terminal_host->terminal_for(*chat_id, window, app))
            return gui::div().id("cli-terminal").flex_1().min_h(gui::px(0)).flex_col().child(std::move(*terminal));

    // When there is a stored row it alone decides, even if the thread has a session id of its own.
    // The result picks the extra line of the note and the label of the footer's button.
    const bool known_session = row ? row->acp_session_id.has_value() : thread.acp_session_id().has_value();
    gui::Element body = gui::div().id("cli-session").flex_col().flex_1().min_h(gui::px(0));
    // The transcript takes the place of the note. It is moved out of the parts, which were passed
    // by value, so the caller hands over an element meant for this one draw.
    if (parts.transcript) {
        body.child(gui::div().flex_1().min_h(gui::px(0)).flex_col().child(std::move(*parts.transcript)));
    } else {
        gui::Element note = gui::div()
                                .id("cli-note")
                                .flex_1()
                                .flex_col()
                                .items_center()
                                .justify_center()
                                .gap(gui::rem(0.25))
                                .p(gui::rem(1))
                                .text_size(gui::rem(0.875))
                                .text_color(kit::color(app, "muted.foreground"))
                                .child(gui::div().text_center().child(fmt::format(
                                    "{} ran in its CLI; its conversation is in {}'s own files.", name, name)));
        if (!known_session)
            note.child(gui::div().text_center().child("Quillmarch did not learn which of its sessions it was."));
        body.child(std::move(note));
    }
    // Continuing needs a terminal to run in, so without a host there is no footer. This point is
    // reached only when no terminal was drawn above, which is what lets the text say that the CLI
    // is not running.
    if (parts.terminal_host) {
        const WeakEntity<ChatPanel> weak = panel.downgrade();
        body.child(gui::div()
                       .id("cli-footer")
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.5))
                       .px(gui::rem(0.75))
                       .py(gui::rem(0.5))
                       .border_t(1)
                       .border_color(kit::color(app, "border"))
                       .child(gui::div()
                                  .flex_1()
                                  .text_size(gui::rem(0.75))
                                  .text_color(kit::color(app, "muted.foreground"))
                                  .child(fmt::format("{}'s CLI is not running.", name)))
                       .child(kit::button(window, "cli-continue")
                                  .icon("icons/terminal.svg")
                                  .label(known_session ? "Continue" : "Start again")
                                  .tooltip(fmt::format("Go on with this session in {}'s CLI", name))
                                  .small()
                                  .on_click([weak](const gui::ClickEvent&, gui::Window&, App& app) {
                                      // Both labels lead to the same call; whether the session is
                                      // resumed or begun anew is not decided here.
                                      weak.update_if_live(app,
                                                          [](ChatPanel& p, ChatPanel::Cx& cx) { p.cli_continue(cx); });
                                  })));
    }
    return body;
}

}  // namespace agent
