/*
 * Turns requests from outside a workspace screen into changes of the screen, its chat panel and
 * the store. Chat requests unfold the column and then update the panel entity, if the screen has
 * one. Store access prefers the screen's own handle and falls back to the app-wide one. Events of
 * terminal agents are told apart by their variant type, with a reduced handling for windows that
 * have no workspace screen. Links go through a set of callbacks, so the code that sorts them needs
 * no knowledge of the screen.
 */
#include "workspace/app/screen_operations.h"

#include <fmt/format.h>
#include <QUrl>

#include "base/log.h"
#include "gui/services.h"
#include "store/parallel.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

// A file travels as its path, a text as its whole body. Both are marked as not an image, whatever
// the file holds.
agent::ComposerAttachment composer_attachment(const Attachment& attachment) {
    if (const auto* file = std::get_if<FileAttachment>(&attachment))
        return {.attachment = agent::FileAttachment{.display_name = file->name, .path = file->path}, .image = false};
    const auto& text = std::get<TextAttachment>(attachment);
    return {.attachment = agent::SnippetAttachment{.label = text.title, .content = text.body}, .image = false};
}

// The pointer is borrowed from the screen or the app state, and null when neither has a store.
// Code that runs later must copy the handle instead of keeping the pointer.
const store::StoreHandle* store_of(const WorkspaceScreen& screen, const runtime::App& app) {
    if (screen.store) return &*screen.store;
    const auto* state = app.try_global<AppState>();
    return state ? &state->store() : nullptr;
}

// Without a desktop service nothing happens; a failed opening only leaves a warning in the log.
void open_outside(const std::string& address, runtime::App& app) {
    const auto& desktop = gui::services(app).desktop;
    if (!desktop) return;
    if (auto opened = desktop->open_url(QUrl(QString::fromStdString(address))); !opened)
        QM_WARN("opening {} failed: {}", address, opened.error().with_causes());
}

}  // namespace

void unfold_chat(WorkspaceScreen& screen, ScreenCx& cx) {
    // A column already in view returns early, which spares the screen a layout change.
    if (!screen.chat_folded) return;
    screen.chat_folded = false;
    screen.layout_changed(cx);
}

void attach_to_chat(WorkspaceScreen& screen, const std::vector<Attachment>& attachments, gui::Window&, ScreenCx& cx) {
    unfold_chat(screen, cx);
    // Without a panel there is nothing to take the attachments, but the column is unfolded and the
    // screen notified all the same.
    if (screen.chat_panel) {
        screen.chat_panel.update(cx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            for (const auto& attachment : attachments) panel.add_attachment(composer_attachment(attachment), pcx);
        });
    }
    cx.notify();
}

void send_capture_to_chat(WorkspaceScreen& screen, const Capture& capture, gui::Window& window, ScreenCx& cx) {
    attach_to_chat(screen, capture_attachments(capture), window, cx);
}

void show_message(WorkspaceScreen& screen, std::int64_t chat_id, std::int64_t message_id, ScreenCx& cx) {
    runtime::App& app = cx;
    // The chat is opened before anything is counted, because the position worked out below is one
    // within that chat. It therefore stays open even when the count fails.
    screen.open_session(chat_id, cx);
    unfold_chat(screen, cx);
    const store::StoreHandle* store = store_of(screen, app);
    if (!store) return;
    // The count doubles as a zero-based entry index: with three messages before it, the wanted one
    // is entry 3.
    auto before = store::count_messages_before(*store, chat_id, message_id);
    if (!before) {
        QM_DEBUG("counting the messages before {} failed: {}", message_id, before.error().with_causes());
        return;
    }
    if (!screen.chat_panel) return;
    const auto* seams = app.try_global<ChatPanelSeams>();
    if (seams && seams->scroll_to_entry) {
        // Copied out of the global before the call: the function gets the app and could replace
        // the global, which would destroy the function while it runs.
        auto scroll = seams->scroll_to_entry;
        scroll(screen.chat_panel, static_cast<std::size_t>(*before), app);
        return;
    }
    screen.chat_panel.update(app, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
        panel.scroll_to_entry(static_cast<std::size_t>(*before), pcx);
    });
}

void start_parallel_chats(WorkspaceScreen& screen, const std::string& prompt, const std::vector<ParallelAgent>& agents,
                          const std::vector<ParallelLane>& lanes, gui::Window& window, ScreenCx& cx) {
    runtime::App& app = cx;
    unfold_chat(screen, cx);
    const std::string title = parallel_chat_title(prompt);
    std::vector<std::pair<ParallelLane, ParallelAgent>> pairs;
    // Pairing stops at the shorter list: three lanes and two agents make two pairs, and the third
    // lane gets no chat.
    for (std::size_t i = 0; i < lanes.size() && i < agents.size(); ++i) pairs.emplace_back(lanes[i], agents[i]);

    const auto* seams = app.try_global<ChatPanelSeams>();
    const store::StoreHandle* store = store_of(screen, app);
    // A lane left without its chat is only less to compare.
    const auto keep_lane_chat = [store = store ? std::optional(*store) : std::nullopt](std::int64_t lane) {
        // This callback may run after start_parallel_chats has returned, so it owns a copy of the
        // store handle and the lane's id rather than the pointer from store_of. Without a store
        // the chat runs but is not tied to its lane.
        return [store, lane](std::int64_t chat, runtime::App& app) {
            if (!store) return;
            store::write_in_background(
                app, *store, fmt::format("keeping the chat of lane {}", lane),
                [lane, chat](const store::StoreHandle& s) { return store::set_lane_session(s, lane, chat); });
        };
    };
    if (screen.chat_panel) {
        if (seams && seams->start_parallel_chats) {
            // Copied for the same reason as in show_message. The ids it returns match the pairs by
            // index, and an empty one leaves that lane unbound.
            auto start = seams->start_parallel_chats;
            const std::vector<std::optional<std::int64_t>> chats = start(screen.chat_panel, title, prompt, pairs, app);
            for (std::size_t i = 0; i < chats.size() && i < pairs.size(); ++i)
                if (chats[i]) keep_lane_chat(pairs[i].first.id)(*chats[i], app);
        } else {
            // A lane whose agent this version does not know starts no chat.
            // Each lane's chat is bound to it once stored, which may come
            // after the start when the store's writer is busy then.
            std::vector<agent::ParallelStart> starts;
            for (const auto& [lane, agent] : pairs) {
                const agent::SupportedAgent* row = agent::supported_agent(agent.id);
                if (!row) continue;
                starts.push_back({row, lane.folder, keep_lane_chat(lane.id)});
            }
            screen.chat_panel.update(app, [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
                panel.start_parallel(starts, title, prompt, pcx);
            });
        }
    }
    // Follows the start, so that chats already stored by then can be read into the list.
    screen.reload_sessions(cx);
    std::vector<std::string> names;
    for (const auto& agent : agents) names.push_back(agent.name);
    show_notice(window, "parallel-run", parallel_run_notice(names));
}

void attach_quote(WorkspaceScreen& screen, std::string_view title, std::string_view body, gui::Window& window,
                  ScreenCx& cx) {
    attach_to_chat(screen, {quote_attachment(title, body)}, window, cx);
    // attach_to_chat notifies only the screen; this asks for the window as well.
    window.redraw();
}

// The callbacks capture ids and the app's address, not the screen, so they do not depend on its
// lifetime, though the app must outlive them. files_tool stays empty: open_file_link does nothing
// until a caller fills it, as on_terminal_agent_event does.
LinkTargets screen_link_targets(WorkspaceScreen& screen, gui::Window& window) {
    const std::uint64_t window_id = window.id();
    const std::int64_t workspace_id = screen.project.id;
    return LinkTargets{
        .builtin_browser =
            [window_id, workspace_id, app = &window.app()](const std::string& address) {
                show_in_window_browser(*app, workspace_id, address, window_id);
            },
        .system_browser = [app = &window.app()](const std::string& address) { open_outside(address, *app); },
        .files_tool = {},
    };
}

void on_terminal_agent_event(WorkspaceScreen& screen, const TerminalAgentEvent& event, gui::Window& window,
                             ScreenCx& cx) {
    runtime::App& app = cx;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, terminal_agent_event::ChatChanged>) {
                std::vector<store::Session> rows;
                if (const store::StoreHandle* store = store_of(screen, app)) {
                    auto read = store::sessions_of_project(*store, screen.project.id);
                    if (read) rows = std::move(*read);
                }
                // A new list is published instead of editing the shared one, so a holder of the
                // old list keeps reading it unchanged.
                screen.sessions = std::make_shared<const std::vector<store::Session>>(std::move(rows));
                // Set before the state is saved and the event emitted, so both come after the new
                // choice.
                screen.session_id = e.chat_id;
                screen.save_ui_state(cx);
                cx.emit(ScreenEvent{screen_event::Changed{}});
                cx.notify();
            } else if constexpr (std::is_same_v<E, terminal_agent_event::Changed>) {
                cx.emit(ScreenEvent{screen_event::Changed{}});
                cx.notify();
            } else if constexpr (std::is_same_v<E, terminal_agent_event::OpenLink>) {
                const LinkTargets targets = screen_link_targets(screen, window);
                if (const auto* web = std::get_if<WebLink>(&e.link)) {
                    open_web_link(*web, targets);
                } else {
                    LinkTargets with_files = targets;
                    // Captures the screen, window and context by reference. That holds only
                    // because open_file_link calls it before returning; these targets must not be
                    // stored.
                    with_files.files_tool = [&](const std::string& shown, std::optional<std::uint32_t> line) {
                        screen.open_file_at(shown, line, std::nullopt, window, cx);
                    };
                    open_file_link(std::get<FileLink>(e.link), screen.folder_list(), with_files);
                }
            } else {
                // The terminal tool comes forward; which of its terminals is
                // in front is the terminal panel's, which is not there yet.
                screen.show_tool(ContextTab::Terminal, window, cx);
            }
        },
        event);
}

// With no workspace folders to resolve against, a file link does nothing here. A web link goes to
// the system's browser even for a local address, unlike on a workspace screen. A request to show a
// terminal is ignored.
void on_terminal_agent_event_elsewhere(const TerminalAgentEvent& event, gui::Window& window, runtime::App& app) {
    if (const auto* link = std::get_if<terminal_agent_event::OpenLink>(&event)) {
        if (const auto* web = std::get_if<WebLink>(&link->link)) open_outside(web->address, app);
        return;
    }
    if (std::holds_alternative<terminal_agent_event::ChatChanged>(event) ||
        std::holds_alternative<terminal_agent_event::Changed>(event))
        window.redraw();
}

gui::ClickHandler bridge_link_click(std::string address) {
    // The handler owns the address, since it runs on a later click, when the caller's string may
    // be gone.
    return [address = std::move(address)](const gui::ClickEvent&, gui::Window& window, runtime::App& app) {
        window.stop_propagation();
        open_outside(address, app);
    };
}

void on_review_finished(WorkspaceScreen& screen, std::int64_t review_id, gui::Window& window, ScreenCx& cx) {
    const store::StoreHandle* store = store_of(screen, cx.app());
    if (!store) return;
    auto review = store::get_review(*store, review_id);
    if (!review || !*review) return;
    // Only a review of kind "self" for this very workspace gets through: one for project 7 does
    // nothing on the screen of project 4.
    if ((*review)->kind != "self" || (*review)->project_id != screen.project.id) return;
    screen.show_review_notes(review_id, window, cx);
}

}  // namespace workspace
