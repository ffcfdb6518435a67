/*
 * Keeps the chat in front, the list of stored chats and the tabs in step with each other and with
 * the chat panel. Opening, starting and closing chats come down to open_session or start_new_chat,
 * which move session_id and the panel together, then save the layout and announce the change. The
 * tabs are not stored: their cards are worked out on request from the session list, the running
 * chats and closed_tabs. When chats change elsewhere, reload_sessions replaces the list whole and
 * takes the front chat from the panel.
 */
#include <algorithm>
#include <chrono>

#include "agent/connection/supported_agents.h"
#include "gui/window.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/chat_cards.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

// Gives an empty list, not a null pointer, when there is no store or the read fails, so callers
// can dereference the result unchecked.
SessionList read_sessions(const std::optional<store::StoreHandle>& store, std::int64_t project_id) {
    if (!store) return std::make_shared<const std::vector<store::Session>>();
    auto rows = store::sessions_of_project(*store, project_id);
    return std::make_shared<const std::vector<store::Session>>(rows ? std::move(*rows) : std::vector<store::Session>{});
}

// The pointer leads into the shared list and is good only while that list is held; assigning a new
// list to sessions can leave it dangling.
const store::Session* find_session(const SessionList& sessions, std::int64_t id) {
    auto it = std::ranges::find(*sessions, id, &store::Session::id);
    return it == sessions->end() ? nullptr : &*it;
}

}  // namespace

void WorkspaceScreen::open_session(std::int64_t id, Cx& cx) {
    // Unfolding comes before the check for the same chat, so asking for the chat already in front
    // still brings its column into view.
    if (chat_folded) {
        chat_folded = false;
        layout_changed(cx);
    }
    if (session_id == id) return;
    const store::Session* row = find_session(sessions, id);
    if (!row) {
        // The list may be older than the chat, so a miss reads the store once more. The row has to
        // be searched for again in the new list; if it is still missing, the front chat and the
        // closed tabs stay as they were.
        sessions = read_sessions(store, project.id);
        row = find_session(sessions, id);
        if (!row) return;
    }
    session_id = id;
    // An opened chat gets its tab back; left in the set, it would drop out of the tabs as soon as
    // another chat came to the front.
    closed_tabs.erase(id);
    if (chat_panel) {
        chat_panel.update(cx.app(), [copy = *row](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            panel.open_stored(copy, pcx);
        });
    }
    save_ui_state(cx);
    cx.emit(ScreenEvent{screen_event::Changed{}});
    cx.notify();
}

void WorkspaceScreen::start_new_chat(Cx& cx) {
    if (chat_folded) {
        chat_folded = false;
        layout_changed(cx);
    }
    // No id stands for a new chat. Once the panel's thread has a stored chat, reload_sessions
    // picks up its id.
    session_id.reset();
    if (chat_panel) {
        chat_panel.update(cx.app(), [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            panel.fresh_thread(pcx);
            panel.focus_composer(pcx);
        });
    }
    save_ui_state(cx);
    cx.emit(ScreenEvent{screen_event::Changed{}});
    cx.notify();
}

std::vector<ChatCard> ScreenChatState::chat_cards(const runtime::App& app) const {
    runtime::Entity<agent::WorkspaceChats> chats;
    if (chat_panel) chats = chat_panel.read(app).chats();
    const Workspace* root = nullptr;
    auto root_entity = workspace_view.upgrade();
    if (root_entity) root = &root_entity.read(app);
    const std::int64_t now_ms =
        store ? store->now_ms()
              : std::chrono::duration_cast<std::chrono::milliseconds>(app.system_now().time_since_epoch()).count();
    const std::vector<bridge::TerminalAgentInput> agents = bridge::terminal_agent_inputs(app);
    // The inputs point at locals of this method, so they hold only for the length of this call.
    // Without a panel no chat has a live status, and without the root view none counts as done.
    return workspace::chat_cards(CardInputs{
        .sessions = sessions.get(),
        .loaded = [&](std::int64_t id) -> std::optional<agent::ChatStatus> {
            if (!chats) return std::nullopt;
            return chats.read(app).chat_status(app, id);
        },
        .done = [&](std::int64_t id) { return root && root->settled.contains(id); },
        .front = session_id,
        .now_ms = now_ms,
        .terminal_agents = &agents,
    });
}

std::vector<ChatCard> ScreenChatState::tab_cards(const runtime::App& app) const {
    auto cards = chat_cards(app);
    if (!closed_tabs.empty()) {
        // With chats 3, 4 and 5 closed, 5 in front and 3 asking the user something, only 4 is
        // removed.
        std::erase_if(cards, [&](const ChatCard& c) {
            return closed_tabs.contains(c.session.id) && session_id != c.session.id &&
                   c.state != agent::ChatState::Asking;
        });
    }
    return cards;
}

// Closed chats are included here, unlike in tab_cards; close_tab filters them out itself. Once the
// root view is gone the list is empty.
std::vector<std::int64_t> ScreenChatState::tab_chat_ids(const runtime::App& app) const {
    if (!workspace_view.upgrade()) return {};
    std::vector<std::int64_t> ids;
    for (const ChatCard& card : chat_cards(app)) ids.push_back(card.session.id);
    return ids;
}

void WorkspaceScreen::close_tab(std::int64_t id, Cx& cx) {
    auto open = tab_chat_ids(cx);
    // The chat being closed stays in the list even if already marked closed, because its position
    // decides the neighbour.
    std::erase_if(open, [&](std::int64_t other) { return other != id && closed_tabs.contains(other); });
    std::optional<std::int64_t> neighbour;
    if (auto it = std::ranges::find(open, id); it != open.end() && open.size() > 1) {
        // The next tab is preferred, else the previous one: of 1, 2, 3, closing 2 leads to 3 and
        // closing 3 leads to 2. With more than one entry, the last always has a predecessor.
        neighbour = std::next(it) != open.end() ? *std::next(it) : *std::prev(it);
    }
    closed_tabs.insert(id);
    if (session_id == id) {
        if (neighbour)
            open_session(*neighbour, cx);
        else
            start_new_chat(cx);
    }
    save_ui_state(cx);
    cx.notify();
}

void WorkspaceScreen::close_tabs(std::optional<std::int64_t> keep, Cx& cx) {
    for (std::int64_t id : tab_chat_ids(cx)) {
        // With no chat to keep, the comparison holds for every id, so all tabs are closed.
        if (id != keep) closed_tabs.insert(id);
    }
    if (keep) {
        if (session_id != keep) open_session(*keep, cx);
    } else if (session_id) {
        start_new_chat(cx);
    }
    save_ui_state(cx);
    cx.notify();
}

std::optional<std::int64_t> ScreenChatState::panel_chat_id(const runtime::App& app) const {
    if (!chat_panel) return std::nullopt;
    const auto& panel = chat_panel.read(app);
    if (!panel.thread()) return std::nullopt;
    if (const auto& row = panel.chat(app).session()) return row->id;
    return std::nullopt;
}

void WorkspaceScreen::reload_sessions(Cx& cx) {
    sessions = read_sessions(store, project.id);
    if (chat_panel) {
        // The panel decides which chat is in front: a new chat that has been stored since gets its
        // id here. The layout is saved only when the id really differs.
        if (auto shown_id = panel_chat_id(cx); shown_id != session_id) {
            session_id = shown_id;
            save_ui_state(cx);
        }
        chat_panel.update(cx.app(), [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            // Drawn again, not connected to its agent: the chats of a
            // workspace change while its screen is away too, and an agent
            // starts only for a chat the user turns to.
            pcx.notify();
            // A past-chats list on screen shows the chats as they are now.
            if (panel.history_open() || panel.show_all_chats_view()) panel.reload_history(pcx);
        });
    }
    cx.emit(ScreenEvent{screen_event::Changed{}});
    cx.notify();
}

// The chat column comes first whenever it is unfolded, and the files panel is tried only when it
// is folded and the files are visible. False tells the caller that nothing here took the focus.
bool WorkspaceScreen::focus_front_panel(gui::Window& window, Cx& cx) {
    if (!chat_folded) {
        if (!chat_panel) return false;
        chat_panel.update(cx.app(),
                          [](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) { panel.focus_composer(pcx); });
        return true;
    }
    if (visible_pages.contains(ScreenPage::FilesPanel) && files_panel) return files_panel->take_focus(window, cx);
    return false;
}

}  // namespace workspace
