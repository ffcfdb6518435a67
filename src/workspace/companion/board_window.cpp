/*
 * Opens whiteboard windows and keeps each one in step with its board's record, its page and its
 * chat. Opening passes a registry of open and opening boards, prepares the board's own project on
 * the writer lane, has the page served, and then builds the window. From there the page's
 * messages, the chat's events and changes of the artifact list each reach one handler of the
 * window. Whether `workspace_name` is present decides if the chat works in an ordinary workspace
 * or in the board's own. Moving between the two replaces the chat panel and leaves the page alone.
 */
#include "workspace/companion/board_window.h"

#include <fmt/format.h>

#include "agent/panel_views/chat_panel_view.h"
#include "artifacts/hub.h"
#include "base/log.h"
#include "boards/hub.h"
#include "store/projects.h"
#include "store/sessions.h"
#include "store/writer_lane.h"
#include "workspace/app/app_actions.h"
#include "workspace/app/board_chats.h"
#include "workspace/app_state.h"
#include "workspace/companion/artifacts.h"
#include "workspace/companion/error.h"
#include "workspace/root/windows.h"

namespace workspace::board_window {

namespace {

// One name for two uses: the registered window kind, and the key under which a board's last chat
// is noted and looked up again. Noting and looking up must use the same value, or a reopened board
// would not find its chat.
constexpr std::string_view kind_name = "whiteboard";

void warn_of_board(std::string_view what, const base::Error& error) {
    QM_LOG_TO(log_target, base::log::Level::Warn, "{}{}", what, error.with_causes());
}

std::string window_title(std::string_view title) { return fmt::format("{} \u2014 Whiteboard", title); }
std::string chat_title(std::string_view title) { return fmt::format("Work on {} with an agent", title); }

// `board_starter_rows` picks rows by position, so their order matters. Rows 1 and 2 are
// alternatives for the same second card and are not shown together.
constexpr std::array<BoardStarter, 5> starter_table = {{
    {"flow", "Draw a flow", "The steps and decisions of a process",
     "Draw a flowchart on this board. Ask me in one message which process it is (or what to read to find out). Then "
     "draw it: a shape a step, a diamond a decision, arrows tied to the things they join, and words on the arrows "
     "that need them."},
    {"workspace", "Map this workspace", "Its parts, and what talks to what",
     "Draw a map of this workspace on this board: read what matters here (the README, the documents, how the code is "
     "laid out), then draw who uses it, its parts, where the data lies, and what talks to what, in sections, with "
     "arrows tied to the things they join. Tell me what you left out."},
    {"system", "Map a system", "Its parts, and what talks to what",
     "Draw a map of a system on this board: who uses it, its parts, where the data lies, and what talks to what. Ask "
     "me in one message which system (or which folder to read to find out), then draw it."},
    {"ideas", "Think it through with me", "Ideas as notes, grouped by theme",
     "Think something through with me on this board. Ask me the question we are answering. Then put down a first "
     "round of ideas as notes, one idea a note in a few words, in sections by theme, and tell me which you would "
     "pick and why."},
    {"tidy", "Tidy the board", "Group, line up, name the sections",
     "Look at the board (board_look) and tidy it: put what belongs together into sections with a title, line things "
     "up and even out the space between them. Keep every word as it is. Tell me what you moved."},
}};

// Null until the program's state is set as a global; the callers turn that into a failure to open.
const store::StoreHandle* board_store(const runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    return state ? &state->store() : nullptr;
}

std::optional<artifacts::Artifact> find_board(std::string_view id, const runtime::App& app) {
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return std::nullopt;
    const artifacts::Artifact* found = entity->read(app).find(id);
    // A hit counts only when its id is exactly the one asked for. The result is a copy, so callers
    // can keep it while the list changes.
    if (!found || found->manifest.id != id) return std::nullopt;
    return *found;
}

// A notice in the program's window with that id: a workspace window or a
// companion window.
void notify_in(std::uint64_t window_id, std::string id, std::string text, runtime::App& app) {
    // Looked up by id because the callers come here after awaiting, when the window may be closed;
    // then the notice is dropped.
    gui::Window* window = find_window(app, window_id);
    if (!window) window = find_companion_window(window_id);
    if (window) show_notice(*window, std::move(id), std::move(text), gui::NotificationKind::Error);
}

// The counterpart of the insert in `open_board`. An ending that skipped it would leave the id
// marked, and later requests for that board would return success without opening anything.
void forget_opening(const std::string& id, runtime::App& app) { board_windows(app).opening.erase(id); }

}  // namespace

namespace {

// The registry is plain data that only the UI thread touches and nobody
// observes, so it is changed in place rather than through global updates.
struct HeldBoardWindows {
    std::shared_ptr<BoardWindows> registry;
};

}  // namespace

BoardWindows& board_windows(runtime::App& app) {
    // This creates the registry when it is missing. Code that only wants to look, or that runs
    // while a window is released, goes through `find_board_windows`, which gives null instead.
    if (!app.has_global<HeldBoardWindows>()) app.set_global(HeldBoardWindows{std::make_shared<BoardWindows>()});
    return *app.global<HeldBoardWindows>().registry;
}

const BoardWindows* find_board_windows(const runtime::App& app) {
    const auto* held = app.try_global<HeldBoardWindows>();
    return held ? held->registry.get() : nullptr;
}

std::array<BoardStarter, 4> board_starter_rows(bool ordinary) {
    // With `ordinary` true the ids are flow, workspace, ideas, tidy; with false they are flow,
    // system, ideas, tidy.
    return {starter_table[0], ordinary ? starter_table[1] : starter_table[2], starter_table[3], starter_table[4]};
}

std::optional<BoardStarter> board_starter(std::string_view id, bool ordinary) {
    // Searches the four rows on offer, not the whole table: "system" in an ordinary workspace
    // gives nothing, although the table has such a row.
    for (const BoardStarter& row : board_starter_rows(ordinary))
        if (row.id == id) return row;
    return std::nullopt;
}

agent::ArtifactContext board_chat_options(const artifacts::Artifact& board, const store::Project& workspace,
                                          bool ordinary, runtime::App& app) {
    agent::ArtifactContext options;
    options.title = chat_title(board.manifest.title);
    // A callable, so the note is made when it is asked for and not when the options are built. The
    // board's id and folder are captured as copies, which is why a moved folder needs new options
    // (see `take_record`).
    options.context_text = [chat = BoardChat{board.manifest.id, board.folder, ordinary}, app = &app] {
        return board_context_note(chat, *app);
    };
    options.own_tools = !ordinary;
    options.edit_folder = artifacts::site_folder(board);
    options.empty_text =
        ordinary ? fmt::format(
                       "This is {}'s chat: the agent works in its folders and on this board. Say what the "
                       "board should show, or select something on it and say \"this\". Each change shows at "
                       "once and can be undone.",
                       workspace.name)
                 : std::string(
                       "Say what the board should show: a flow, a plan, the parts of a system. Select "
                       "something on the board first and say \"this\". Each change shows at once and can be "
                       "undone.");
    options.starters = [ordinary] {
        std::vector<agent::CustomStarter> cards;
        // The card's click comes back with its id, which the window maps to its prompt.
        for (const BoardStarter& row : board_starter_rows(ordinary))
            cards.push_back({std::string(row.title), std::string(row.subtitle), std::string(row.id)});
        return cards;
    };
    options.hint =
        "Describe what to draw, or the change: a flow of the sign-up, group these, add what is missing\u2026";
    // In an ordinary workspace the chat's folder is the workspace's, and the board is reached
    // through `edit_folder`; otherwise the board's own folder serves.
    options.folder = ordinary ? workspace.path : board.folder;
    return options;
}

std::string note_prompt(std::string_view id, std::string_view about, std::string_view text) {
    // The doubled braces come out as single ones, so the agent reads a literal JSON object. Id,
    // subject and text go in as arguments, so braces a user typed stay plain text. With "n1",
    // "Login" and "Make it red" the prompt begins "Note n1 pinned to the board, about Login:",
    // followed by the text.
    return fmt::format(
        "Note {} pinned to the board, about {}:\n\n{}\n\nDo what it asks on the board, then answer it in board.json: "
        "add `{{\"by\": \"Agent\", \"text\": \u2026}}` to that comment's `replies`, saying what you changed, and set "
        "its `resolved` to true once it is done.",
        id, about, text);
}

// ----- The window

gui::Element BoardWindow::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // The frame's callbacks hold the view weakly: they do not keep it alive, and one that fires
    // after its release changes nothing.
    auto weak = cx.weak_entity();
    bool running = false;
    const float shown = shown_chat_width(column, app.now(), running);
    ChatFrame frame;
    frame.kind = &board_frame;
    frame.marker = ChatEdge{};
    frame.title = title;
    // The frame gets both the column's settled state and `shown`, the width for this moment, so
    // that a column still opening or closing can be drawn part way.
    frame.chat_shown = column.shown;
    frame.chat_width = column.width;
    frame.shown_width = shown;
    if (chat)
        frame.chat =
            agent::render_chat_panel(chat, window, app, agent::PanelViewOptions{.cli_handoff = cli_form != nullptr});
    gui::Element content = gui::div().id("board-area").size_full().track_focus(focus);
    // The page is created only after the window has opened, so the area can be drawn without it.
    if (board_view) content.child(gui::view(board_view));
    frame.content = std::move(content);
    frame.workspace = WorkspaceButton{
        .workspace_id = workspace_name ? std::optional(workspace_id) : std::nullopt,
        .workspace_name = workspace_name.value_or(std::string()),
        .use =
            [weak](std::optional<store::Project> chosen, gui::Window&, runtime::App& a) {
                (void)weak.update(a, [&](BoardWindow& w, Cx& wcx) { w.bind_chat(std::move(chosen), wcx); });
            },
    };
    frame.toggle = [weak](gui::Window&, runtime::App& a) {
        (void)weak.update(a, [](BoardWindow& w, Cx& wcx) { w.toggle_chat(wcx); });
    };
    frame.edge_moved = [weak](float x, float left, float width, gui::Window&, runtime::App& a) {
        (void)weak.update(a, [&](BoardWindow& w, Cx& wcx) { w.resize_chat(x, left, width, wcx); });
    };
    frame.close = [id = window_id](gui::Window&, runtime::App& a) { (void)close_companion_window(id, a); };
    return render_chat_frame(std::move(frame), window, app);
}

void BoardWindow::toggle_chat(Cx& cx) {
    // Takes the window's column together with the chat memory in the registry, from which the next
    // board window sets up its own column.
    workspace::toggle_chat(column, board_windows(cx.app()).chat, board_frame, cx.app().now());
    cx.notify();
}

void BoardWindow::resize_chat(float pointer_x, float left, float width, Cx& cx) {
    // Redraws only when the drag reports a change.
    if (drag_chat_edge(column, board_windows(cx.app()).chat, board_frame, pointer_x, left, width)) cx.notify();
}

// The first matching branch takes the message and the rest are not tried: the close handling comes
// first, then focus, share, ask and error. An object with both "focus" and "ask" therefore only
// moves the focus.
void BoardWindow::on_page_message(const base::Json& body, Cx& cx) {
    runtime::App& app = cx.app();
    // A field that is missing or not a string reads as empty, so a malformed message does not
    // throw here.
    auto text_of = [](const base::Json& object, std::string_view key) {
        const base::Json* value = base::json_member(object, key);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    };
    if (!body.is_object()) {
        if (body.is_string())
            QM_LOG_TO(log_target, base::log::Level::Warn, "a board's page failed: {} ()", body.get<std::string>());
        return;
    }
    // `page_close` is set as one of the last steps of building the window, so it can still be null
    // here. Once set, it sees each object message before the other branches do.
    if (page_close && page_close->take_page_message(body, app)) return;
    // Only the key's presence counts; its value is not read.
    if (body.contains("focus")) {
        if (gui::Window* window = find_companion_window(window_id)) window->focus(focus);
        return;
    }
    if (body.contains("share")) {
        // While one share request is waiting for its deferred step, further ones are dropped, so
        // the dialog is not asked for twice.
        if (force_covered) return;
        force_covered = true;
        cx.notify();
        // The dialog opens over the page, which parks itself behind it.
        cx.defer([weak = cx.weak_entity(), id = board_id, window = window_id](runtime::App& a) {
            // The step runs later, so the window is looked up again by id instead of being held by
            // reference.
            gui::Window* shown = find_companion_window(window);
            const auto* dialogs = a.try_global<ShareDialogs>();
            if (shown && dialogs && dialogs->open) dialogs->open(id, *shown, a);
            (void)weak.update(a, [](BoardWindow& w, Cx& wcx) {
                // Cleared whether or not a dialog opened; left set, it would make the check above
                // drop every later share request from this window.
                w.force_covered = false;
                wcx.notify();
            });
        });
        return;
    }
    if (const base::Json* ask = base::json_member(body, "ask")) {
        const base::Json empty = base::Json::object();
        // `empty` outlives the reference, so `fields` is valid in both cases. An "ask" that is not
        // an object is handled as one without fields.
        const base::Json& fields = ask->is_object() ? *ask : empty;
        const std::string note = text_of(fields, "text");
        // A note opens a hidden chat, so the user sees the agent take it up. The memory is set
        // too, as with a toggle, and the next board window opens with its chat shown.
        if (!column.shown) {
            column.shown = true;
            board_windows(app).chat.shown = true;
            cx.notify();
        }
        // The agent gets the full prompt, with a short text beside it: a note "Make it red" gives
        // "Note: Make it red".
        if (chat)
            hand_over(chat, note_prompt(text_of(fields, "id"), text_of(fields, "about"), note), "Note: " + note, app);
        return;
    }
    if (const base::Json* error = base::json_member(body, "error"); error && error->is_string())
        QM_LOG_TO(log_target, base::log::Level::Warn, "a board's page failed: {} ({})", error->get<std::string>(),
                  text_of(body, "at"));
}

// Runs on each notice from the artifact list, whatever changed in it, so each part below first
// compares the record with what the window holds and acts only on a difference.
void BoardWindow::on_artifacts_changed(Cx& cx) {
    runtime::App& app = cx.app();
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return;
    std::optional<artifacts::Artifact> board = find_board(board_id, app);
    if (!board) {
        // A window opened before the list was first read stays.
        if (entity->read(app).loaded()) (void)close_companion_window(window_id, app);
        return;
    }
    // While the window's own change of source is being written, the list may still carry the old
    // one. Comparing then would move the chat straight back.
    if (!rebinding) {
        std::optional<store::Project> source = source_workspace(board->manifest.source, app);
        // Going from workspace 7 to 9 counts as `moved_out`, since the ids differ, and binds to 9.
        // A source that no longer resolves to a workspace also counts, and binds to none, which
        // leads to the board's own. With no name and no source, neither is true.
        const bool moved_in = !workspace_name && source;
        const bool moved_out = workspace_name && (!source || source->id != workspace_id);
        if (moved_in || moved_out) bind_chat(std::move(source), cx);
    }
    // The title is stored before it is passed on, so the next notice finds it equal and does
    // nothing. The window and the chat each derive their own wording from it.
    if (board->manifest.title != title) {
        title = board->manifest.title;
        if (gui::Window* window = find_companion_window(window_id))
            window->set_title(QString::fromStdString(window_title(title)));
        if (chat) rename_window_chat(chat, chat_title(title), app);
        cx.notify();
    }
}

void BoardWindow::on_chat_event(const agent::ChatPanelEvent& event, Cx& cx) {
    runtime::App& app = cx.app();
    if (const auto* picked = std::get_if<agent::panel_event::Starter>(&event)) {
        // `text` carries the clicked card's id here. It is looked up among the cards for the
        // workspace bound now, and an id not among them sends nothing.
        std::optional<BoardStarter> row = board_starter(picked->text, workspace_name.has_value());
        if (row && chat) send_starter(chat, std::string(row->prompt), std::string(row->title), app);
        return;
    }
    if (const auto* open = std::get_if<agent::panel_event::OpenChat>(&event)) {
        // Stays empty when the event names no chat, the read fails or the session is gone; the
        // panel is then asked to show no stored session.
        std::optional<store::Session> row;
        if (open->chat_id)
            if (auto read = store::get_session(store, *open->chat_id); read && *read) row = std::move(**read);
        if (chat)
            chat.update(app,
                        [&](agent::ChatPanel& p, agent::ChatPanel::Cx& pcx) { p.show_session(std::move(row), pcx); });
        return;
    }
    if (const auto* notice = std::get_if<agent::panel_event::WindowNotice>(&event)) {
        if (gui::Window* window = find_companion_window(window_id))
            show_notice(*window, "board-chat-notice", notice->notice.text,
                        notice->notice.kind == agent::PanelNotice::Kind::Error ? gui::NotificationKind::Error
                                                                               : gui::NotificationKind::Info);
        return;
    }
    // Other events carry nothing to handle here, but the window is drawn again for them.
    cx.notify();
}

void BoardWindow::make_chat_panel(const artifacts::Artifact& board, const store::Project& workspace, bool ordinary,
                                  Cx& cx) {
    runtime::App& app = cx.app();
    // Only a chat in an ordinary workspace is resumed from a note, looked up by board and
    // workspace together. In the board's own workspace no noted chat is passed; `note_chat` keeps
    // the same division.
    std::optional<store::Session> noted =
        ordinary ? noted_artifact_chat(kind_name, board.manifest.id, workspace.id, app) : std::nullopt;
    chat = make_window_chat_panel(store, workspace, board_chat_options(board, workspace, ordinary, app),
                                  std::move(noted), app);
    // There is one field for the subscription, so making a new panel replaces the previous panel's
    // subscription as well.
    chat_events = cx.subscribe<agent::ChatPanelEvent>(
        chat, [](BoardWindow& w, const agent::ChatPanelEvent& event, Cx& wcx) { w.on_chat_event(event, wcx); });
    // The window's first chat comes before its window: its form is made once the window is open.
    cli_form =
        make_window_cli_form(chat, workspace, find_companion_window(window_id), redraw_later(cx.weak_entity()), app);
    cx.notify();
}

// The order matters: the old chat is noted while the fields still describe it, the new source
// starts being written, then the fields change and the chat is reopened from them. Without the hub
// or the board's record nothing is changed at all.
void BoardWindow::bind_chat(std::optional<store::Project> workspace, Cx& cx) {
    runtime::App& app = cx.app();
    // Nothing to do when the chat is already where it is asked to go: none to none, or workspace 7
    // to 7.
    if (!workspace && !workspace_name) return;
    if (workspace && workspace_name && workspace->id == workspace_id) return;
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity) return;
    std::optional<artifacts::Artifact> board = find_board(board_id, app);
    if (!board) return;
    // Must come before `workspace_name` and `chat` change, or the chat being left would be lost or
    // noted for the wrong workspace.
    note_chat(app);
    std::optional<artifacts::Source> source;
    // With no workspace the source stays empty, and writing it clears the one on the board's
    // record.
    if (workspace) source = artifacts::Source{workspace->id, workspace->name, workspace->path};
    auto recording = entity->update(app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& acx) {
        return a.set_source(board_id, std::move(source), acx);
    });
    // Set before the task is started, so that notices of the list arriving during the write are
    // not taken for a move made elsewhere.
    rebinding = true;
    cx.spawn([recording = std::move(recording)](runtime::WeakEntity<BoardWindow> weak,
                                                runtime::App& a) mutable -> runtime::Task<void> {
          auto held = std::move(recording);
          base::Result<void> recorded = co_await std::move(held);
          // A failed write is only logged and the chat stays where the user put it. The flag is
          // cleared on both outcomes, or the window would stop following its board's source.
          if (!recorded) warn_of_board("a board's workspace could not be noted: ", recorded.error());
          (void)weak.update(a, [](BoardWindow& w) { w.rebinding = false; });
      }).detach();
    if (workspace) {
        workspace_id = workspace->id;
        workspace_name = workspace->name;
    } else {
        workspace_name.reset();
    }
    // `board` was read before the change, so its source may be the old one. That does no harm, as
    // `reopen_chat` goes by the window's fields and takes other things from the record.
    reopen_chat(*board, cx);
}

void BoardWindow::reopen_chat(const artifacts::Artifact& board, Cx& cx) {
    // The ordinary workspace is used only if its row can still be read; a failed read and a
    // removed workspace both fall through to the board's own.
    if (workspace_name)
        if (auto read = store::get_project(store, workspace_id); read && *read)
            return make_chat_panel(board, **read, true, cx);
    // Needed for the check at the end of the task: with the name of an unreadable workspace left
    // in place, the new panel would be discarded.
    workspace_name.reset();
    // The board's own workspace is made or found on the writer lane, as at
    // the board's opening: the workspace's removal that brought this here
    // runs on the UI thread.
    auto making = store::write_later(
        cx.app(), store, [title = board.manifest.title, folder = board.folder](const store::StoreHandle& s) {
            return store::open_presentation_project(s, title, folder);
        });
    // The task carries its own copy of the board, since the caller's reference may be gone when
    // the project arrives. Until then, and also if it fails, the previous panel stays.
    cx.spawn([making = std::move(making), board](runtime::WeakEntity<BoardWindow> weak,
                                                 runtime::App& a) mutable -> runtime::Task<void> {
          auto held = std::move(making);
          base::Result<store::Project> own = co_await std::move(held);
          if (!own) {
              warn_of_board("the board's own chat could not be opened: ", own.error());
              co_return;
          }
          (void)weak.update(a, [&](BoardWindow& w, Cx& wcx) {
              // Bound to a workspace again meanwhile: that chat stays.
              if (!w.workspace_name) w.make_chat_panel(board, *own, false, wcx);
          });
      }).detach();
}

void BoardWindow::note_chat(runtime::App& app) const {
    if (!workspace_name) return;
    note_artifact_chat(kind_name, board_id, shown_chat(chat, app), app);
}

void BoardWindow::take_record(const artifacts::Artifact& board, Cx& cx) {
    // Comes first, whichever branch follows. The branches then bring the chat in line with the new
    // path.
    folder = board.folder;
    // The board's own project is opened by its folder, so a moved folder means asking for the
    // project again.
    if (!workspace_name) {
        reopen_chat(board, cx);
        return;
    }
    auto row = store::get_project(store, workspace_id);
    if (!row || !*row) {
        reopen_chat(board, cx);
        return;
    }
    // The workspace is unchanged, so the panel is kept and only gets new options: the context note
    // and the edit folder were built from the old path.
    if (chat) open_window_chat(chat, board_chat_options(board, **row, true, cx.app()), std::nullopt, cx.app());
    cx.notify();
}

// ----- Opening

namespace {

// `asked` is the window the user asked in, which hears a refusal that comes
// after the answer; without one the log has it.
base::Result<void> open_board(const artifacts::Artifact& board, runtime::App& app, std::optional<std::uint64_t> asked) {
    const std::string id = board.manifest.id;
    BoardWindows& registry = board_windows(app);
    // If the registered window cannot be brought forward, the entry is passed over and a new
    // window is opened, whose entry later replaces it.
    if (auto open = registry.windows.find(id); open != registry.windows.end()) {
        if (bring_companion_forward(open->second.window_id)) return {};
    }
    // A second request while the first is under way returns success at once, which keeps two quick
    // clicks from making two windows. Success thus means shown or started, not that a window
    // exists.
    if (!registry.opening.insert(id).second) return {};
    auto entity = artifacts::Hub::artifacts_entity(app);
    const store::StoreHandle* store = board_store(app);
    if (!entity || !store) {
        // The id was marked just above, and no task will run to release it.
        forget_opening(id, app);
        return base::fail(CompanionErrorKind::Missing, std::string(boards::no_artifacts));
    }
    // The board's own workspace is made or found on the writer lane; a
    // refusal (a locked database) is told as any other failure to open.
    auto making = store::write_later(
        app, *store, [title = board.manifest.title, folder = board.folder](const store::StoreHandle& s) {
            return store::open_presentation_project(s, title, folder);
        });
    // Resolved before the task starts and moved into it; the window is then built for this
    // workspace even if the record changes meanwhile.
    std::optional<store::Project> source = source_workspace(board.manifest.source, app);
    app.spawn([making = std::move(making), board, source = std::move(source), id,
               asked](runtime::App& app) mutable -> runtime::Task<void> {
           auto made = std::move(making);
           base::Result<store::Project> own = co_await std::move(made);
           base::Result<void> opened = own ? base::Result<void>() : base::fail(std::move(own.error()));
           // Fetched anew after the wait instead of carrying the earlier handle across it.
           auto served = artifacts::Hub::artifacts_entity(app);
           if (opened && !served) opened = base::fail(CompanionErrorKind::Missing, std::string(boards::no_artifacts));
           if (opened) {
               // The page must be served before the window is built, because the address it yields
               // is what the window loads.
               auto held = served->update(
                   app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& cx) { return a.serve(id, cx); });
               base::Result<std::string> address = co_await std::move(held);
               opened = address ? build_board_window(board, *own, std::move(source), std::move(*address), app)
                                : base::fail(std::move(address.error()));
           }
           // Released only after the build, which enters the window into the registry on success.
           // The board is thus always found as opening or as open, with no gap in which another
           // request could start a second window.
           forget_opening(id, app);
           if (opened) co_return;
           warn_of_board("a board could not be opened: ", opened.error());
           if (asked)
               notify_in(*asked, "whiteboard-open", "The board could not be opened: " + opened.error().with_causes(),
                         app);
       })
        .detach();
    return {};
}

}  // namespace

base::Result<void> open_board_window(const artifacts::Artifact& board, runtime::App& app) {
    return open_board(board, app, std::nullopt);
}

// Built in stages because the parts depend on each other: the view with its chat, the window
// around it, then what needs the window (its id, the form, the page), then the close handling, and
// last the registry entry. A failure to open the window returns before anything is registered.
base::Result<void> build_board_window(const artifacts::Artifact& board, const store::Project& own,
                                      std::optional<store::Project> source, std::string address, runtime::App& app) {
    const store::StoreHandle* store = board_store(app);
    if (!store) return base::fail(CompanionErrorKind::Missing, "The program's state is not loaded yet.");
    // A copy, so the column starts from the memory as it is now.
    const ChatMemory memory = board_windows(app).chat;
    auto view = app.new_entity<BoardWindow>([&](BoardWindow::Cx& cx) {
        BoardWindow w(*store);
        w.board_id = board.manifest.id;
        w.title = board.manifest.title;
        w.folder = board.folder;
        w.column = ChatColumn::remembered(board_frame, memory);
        if (source) {
            w.workspace_id = source->id;
            w.workspace_name = source->name;
        }
        // The same choice of source before own is repeated for the form below; both must name the
        // same workspace.
        w.make_chat_panel(board, source ? *source : own, source.has_value(), cx);
        return w;
    });
    auto opened = open_companion_window(app, gui::AnyView(view), CompanionKind::Board,
                                        QString::fromStdString(window_title(board.manifest.title)));
    if (!opened)
        return base::fail(
            base::Error(CompanionErrorKind::Window, "opening the board").with_cause(std::move(opened.error())));
    gui::Window& window = **opened;
    const std::uint64_t window_id = window.id();
    view.update(app, [&](BoardWindow& w, BoardWindow::Cx& cx) {
        // Set first, as handlers find their window through this id, and the default 0 names none.
        w.window_id = window_id;
        w.cli_form =
            make_window_cli_form(w.chat, source ? *source : own, &window, redraw_later(cx.weak_entity()), cx.app());
        w.board_view = cx.app().new_entity<slides_views::DeckView>([&](slides_views::DeckView::Cx& dcx) {
            return slides_views::DeckView::open_app_page("board", board.manifest.id, address, window, dcx);
        });
        if (auto boards = boards::Boards::global(cx.app()))
            w.subscriptions.push_back(cx.subscribe<boards::BoardMessage>(
                *boards, [](BoardWindow& bw, const boards::BoardMessage& message, BoardWindow::Cx& bcx) {
                    // The hub's messages for all boards arrive here, so each window keeps only
                    // those with its own id.
                    if (message.board_id == bw.board_id) bw.on_page_message(message.body, bcx);
                }));
        if (auto entity = artifacts::Hub::artifacts_entity(cx.app()))
            w.subscriptions.push_back(
                cx.observe(*entity, [](BoardWindow& bw, BoardWindow::Cx& bcx) { bw.on_artifacts_changed(bcx); }));
        cx.on_release([](BoardWindow& bw, runtime::App& a) {
            // Looks without creating, so that a window released after the registry is gone does
            // not make a new one.
            if (!find_board_windows(a)) return;
            BoardWindows& registry = board_windows(a);
            // A newer window of the same board keeps its entry.
            if (auto open = registry.windows.find(bw.board_id);
                open != registry.windows.end() && open->second.window_id == bw.window_id)
                registry.windows.erase(open);
            // Noted at the end of the window's life, so that the next opening in the same
            // workspace resumes the chat shown last.
            bw.note_chat(a);
        });
    });
    auto close = PageClose::install(
        window,
        [weak = view.downgrade()](runtime::App& a) {
            auto board = weak.upgrade();
            // False says there is no page to ask, because the view or its web part is missing.
            // True says only that the script was started; the page's answer arrives later as a
            // message, through `take_page_message`.
            if (!board || !board.read(a).board_view) return false;
            const auto& web = board.read(a).board_view.read(a).web;
            if (!web) return false;
            web.read(a).run_script(settle_script);
            return true;
        },
        app,
        [id = board.manifest.id](runtime::App& a) {
            // Lost by the user's answer: no later ending puts it back.
            if (auto hub = boards::Boards::global(a)) hub->read(a).kind()->let_go_unsaved(id);
        });
    // Stored in a second update because installing needs the finished window and a weak handle to
    // the view.
    view.update(app, [&](BoardWindow& w, BoardWindow::Cx&) { w.page_close = std::move(close); });
    // Replaces an entry left by an earlier window of this board. The view is held weakly, so the
    // registry does not keep a closed window alive.
    board_windows(app).windows.insert_or_assign(board.manifest.id, BoardWindows::Open{window_id, view.downgrade()});
    return {};
}

void open_board_or_notify(const artifacts::Artifact& board, gui::Window& window, runtime::App& app) {
    // Reports only failures known at once. Those that come later in the task use the window's id
    // passed here and show the same notice through `notify_in`.
    if (auto opened = open_board(board, app, window.id()); !opened)
        show_notice(window, "whiteboard-open", "The board could not be opened: " + opened.error().with_causes(),
                    gui::NotificationKind::Error);
}

void new_board_window(gui::Window& window, runtime::App& app) {
    auto hub = boards::Boards::global(app);
    if (!hub) return;
    auto making = hub->update(app, [&](boards::Boards& b, boards::Boards::Cx& cx) {
        return b.create(std::string(boards::untitled_board), std::nullopt, cx);
    });
    app.spawn([making = std::move(making), window_id = window.id()](runtime::App& app) mutable -> runtime::Task<void> {
           auto held = std::move(making);
           base::Result<artifacts::Artifact> made = co_await std::move(held);
           // Covers a failed creation and an immediate refusal to open. A failure later in the
           // opening is reported by `open_board`'s own task, to the same window. The board made
           // stays in either case.
           base::Result<void> opened = made ? open_board(*made, app, window_id) : base::fail(std::move(made.error()));
           if (!opened)
               notify_in(window_id, "whiteboard", "The board could not be made: " + opened.error().with_causes(), app);
       })
        .detach();
}

void install_board_windows(runtime::App& app) {
    ArtifactWindowKind row;
    row.kind = std::string(kind_name);
    row.open = &open_board_window;
    // Looks without creating the registry, so asking about a board before the first window opens
    // gives no window and leaves no trace.
    row.window_of = [](const std::string& id, const runtime::App& a) -> std::optional<std::uint64_t> {
        const BoardWindows* registry = find_board_windows(a);
        if (!registry) return std::nullopt;
        auto open = registry->windows.find(id);
        if (open == registry->windows.end()) return std::nullopt;
        return open->second.window_id;
    };
    row.folder_moved = [](const artifacts::Artifact& board, runtime::App& a) {
        // Told to the hub whether or not a window is open; only the part after it needs one.
        if (auto hub = boards::Boards::global(a))
            hub->read(a).kind()->announce_outside_change(board.manifest.id, board.folder);
        const BoardWindows* registry = find_board_windows(a);
        if (!registry) return;
        auto open = registry->windows.find(board.manifest.id);
        if (open == registry->windows.end()) return;
        (void)open->second.view.update(a, [&](BoardWindow& w, BoardWindow::Cx& cx) { w.take_record(board, cx); });
    };
    register_artifact_window_kind(row, app);
    // This subscription is the program's and not a window's, so a board's messages are heard here
    // even without a window for it. It holds its own copy of `row`, which is local to this
    // function.
    if (auto hub = boards::Boards::global(app))
        keep_artifact_events(
            app.subscribe<boards::BoardMessage>(*hub,
                                                [row](const boards::BoardMessage& message, runtime::App& a) {
                                                    on_artifact_event(row, message.board_id, message.body, a);
                                                }),
            app);
    keep_when_nobody_answers(app, keep_unsaved_board_changes);
}

}  // namespace workspace::board_window
