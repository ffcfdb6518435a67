/*
 * Carries out the removal, deletion and renaming of workspaces and chats, with the questions asked
 * beforehand. A request goes from a dialog to a store write or an injected operation; a task waits
 * for the answer, and only a success changes the window's own state. Failures come back as a
 * notice, or as text that the open dialog shows. Because windows and entities can go away during
 * the wait, the tasks carry ids, copies and weak handles instead of references.
 */
#include "workspace/operations/confirmations.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/hub/workspace_chats.h"
#include "agent/panel/chat_list.h"
#include "agent/terminal_agents/registry.h"
#include "base/log.h"
#include "base/text.h"
#include "gui/entity_handler.h"
#include "store/sessions.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/operations/chat_lists.h"
#include "workspace/operations/dialogs.h"
#include "workspace/operations/operation_notices.h"
#include "workspace/operations/refresh.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/root/windows.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace {

const store::StoreHandle& store_of(const runtime::App& app) { return AppState::global(app).store(); }

// The chats the window lists for a workspace: those of its open screen
// (which shows what the store holds), else the cached list.
std::uint64_t listed_chat_count(const Workspace& root, std::int64_t id, const runtime::App& app) {
    if (root.screens.contains(id)) {
        auto chats = store::sessions_of_project(store_of(app), id);
        return chats ? chats->size() : 0;
    }
    // A map entry may hold a null pointer, so finding the id is not enough.
    if (auto list = root.chat_lists.find(id); list != root.chat_lists.end() && list->second)
        return list->second->size();
    return 0;
}

}  // namespace

namespace {

// What the window does once the store let the workspace go.
void workspace_removed(Workspace& root, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    // This and the previous workspace are read before drop_workspace, which is given the root and
    // may change both.
    const bool was_in_front = root.current == id && root.front.kind == FrontView::Kind::Workspace;
    const auto before = root.previous;
    root.drop_workspace(id, window, cx);
    // The hook is optional and runs after this window has let the workspace go.
    if (const auto* hooks = app.try_global<WorkspaceRemovalHooks>(); hooks && hooks->released) hooks->released(app, id);
    // If something else was in front, the view stays as it is.
    if (was_in_front) {
        // Only a workspace that no other window shows comes to the front here.
        auto free_here = [&](std::int64_t other) {
            return root.is_listed(other) && !Windows::window_showing(app, other, window.id());
        };
        // The workspace shown before is preferred, then the first free one in list order. With 4,
        // 7 and 9 listed, 7 removed, no previous one and 4 open in another window, 9 comes to the
        // front. If none is free, none is shown.
        if (before && free_here(*before)) {
            root.show_workspace(*before, window, cx);
        } else if (auto first =
                       std::ranges::find_if(root.workspaces, [&](const store::Project& p) { return free_here(p.id); });
                   first != root.workspaces.end()) {
            root.show_workspace(first->id, window, cx);
        }
    }
    cx.notify();
}

}  // namespace

// Removes without asking; confirm_remove_workspace is the step that asks.
void remove_workspace(Workspace& root, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    // A dialog can be answered after the workspace has already left the list, so the id is checked
    // again here.
    if (!root.is_listed(id)) return;
    if (store::is_scratch_project(store_of(app), id)) {
        window.notify(notice("remove-workspace",
                             "Chats holds the chats that need no folder, so it stays. Delete its chats one by one "
                             "from their menus."));
        return;
    }
    // On the store's writer lane; the window lets the workspace go once the
    // store did, and says why it did not.
    auto job = store::write_later(app, store_of(app),
                                  [id](const store::StoreHandle& store) { return store::remove_project(store, id); });
    // The task keeps the window's id, not the reference, and looks the window up again once the
    // store has answered.
    cx.spawn([job = std::move(job), id, window_id = window.id()](runtime::WeakEntity<Workspace> self,
                                                                 runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<void> removed = co_await std::move(job);
          gui::Window* shown = find_window(app, window_id);
          if (!shown) co_return;
          (void)self.update(app, [&](Workspace& w, runtime::Context<Workspace>& wcx) {
              // A refused removal leaves the workspace listed, since workspace_removed has not run
              // yet.
              if (!removed) {
                  shown->notify(notice("remove-workspace",
                                       fmt::format("Could not remove the workspace: {}", removed.error().with_causes()),
                                       gui::NotificationKind::Error));
                  return;
              }
              workspace_removed(w, id, *shown, wcx);
          });
      }).detach();
}

// Asks only when chats would be lost with the workspace. The scratch project skips the question
// too, because remove_workspace refuses it and explains why.
void confirm_remove_workspace(Workspace& root, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx) {
    const std::uint64_t chats = listed_chat_count(root, id, cx);
    if (chats == 0 || store::is_scratch_project(store_of(cx), id)) {
        remove_workspace(root, id, window, cx);
        return;
    }
    // The lookup can come back null, in which case the dialog gets an empty name.
    const store::Project* project = root.find_workspace(id);
    const std::string name = project ? project->name : std::string();
    open_remove_workspace_dialog(window, name, chats,
                                 gui::on_entity(cx.weak_entity(), [id](Workspace& w, gui::Window& win, auto& wcx) {
                                     remove_workspace(w, id, win, wcx);
                                 }));
}

void request_remove_workspace(Workspace& root, std::int64_t id, gui::Window& window, runtime::Context<Workspace>& cx) {
    // This window's own id is passed along so that the check concerns the other windows. A
    // workspace open in one of them is handed to switch_to_workspace and nothing is removed.
    if (Windows::window_showing(cx, id, window.id())) {
        switch_to_workspace(root, id, window, cx);
        return;
    }
    confirm_remove_workspace(root, id, window, cx);
}

void remove_workspace_in_front(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx) {
    // Goes by the current workspace, whatever kind of view is in front, and does nothing when
    // there is none.
    if (root.current) request_remove_workspace(root, *root.current, window, cx);
}

namespace {

// Drops both the pin and the done mark of a chat in one job on the writer lane, so that no other
// write on the lane comes between reading the pins and changing them.
void forget_chat_marks(std::int64_t chat, runtime::App& app) {
    auto job = store::write_later(app, store_of(app), [chat](const store::StoreHandle& store) -> base::Result<void> {
        const auto pinned = load_setting_ids(store, sidebar_pinned_key);
        // The check is needed because toggle_pinned_chat would pin a chat that is not pinned. If
        // unpinning fails, the job ends there and the done mark is not touched.
        if (std::ranges::find(pinned, chat) != pinned.end())
            if (auto unpinned = toggle_pinned_chat(store, chat); !unpinned) return unpinned;
        if (auto unmarked = change_settled_chats(store, {}, {chat}); !unmarked)
            return std::unexpected(std::move(unmarked).error());
        return {};
    });
    app.spawn([job = std::move(job)](runtime::App&) mutable -> runtime::Task<void> {
           // Each refusal was logged where it came.
           (void)co_await std::move(job);
       })
        .detach();
}

}  // namespace

namespace {

// Wraps a refusal as a change that is already finished, so that callers can await it like a real
// one.
ChatChange refused_now(std::string why) { return ChatChange::ready(base::Result<void>(base::fail(std::move(why)))); }

// Chooses who deletes the chat. An injected operation comes first and is called even when the
// workspace is no longer listed; only the route through the chat hub needs the project record.
ChatChange start_delete(Workspace& root, std::int64_t workspace, std::int64_t chat, runtime::App& app) {
    if (const auto* ops = app.try_global<ChatOperations>(); ops && ops->delete_chat)
        return ops->delete_chat(app, workspace, chat);
    const store::Project* listed = root.find_workspace(workspace);
    if (!listed) return refused_now("the workspace is gone");
    // The workspace's chats stop a chat they hold and refuse one that works.
    auto chats = agent::ChatHub::workspace_chats_for(app, store_of(app), *listed);
    return agent::delete_chat<agent::ChatThread>(app, chats.downgrade(), chat);
}

// Runs only after the deletion succeeded. The terminal is closed and the mark in memory goes at
// once, while the stored marks follow in a job that nothing here waits for.
void chat_deleted(Workspace& root, std::int64_t workspace, std::int64_t chat, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    if (auto screen = root.screens.find(workspace); screen != root.screens.end() && screen->second) {
        // A screen need not have a terminal form, so the pointer is checked before use.
        if (auto form = screen->second.read(app).cli_form) form->close_cli_terminal(chat, app);
    }
    // The chat is gone: a mark the store kept names no chat and is dropped
    // when read, so a refusal here loses nothing; the log has it. The lists
    // read below drop the chat already.
    root.settled.erase(chat);
    forget_chat_marks(chat, app);
    refresh_sidebar_chats(root, cx);
    root.bridge.board.reset();
    cx.notify();
}

void chat_renamed(Workspace& root, std::int64_t chat, const std::string& title, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    // The agent running the chat in a terminal takes the name at once, and
    // the terminal's own title no longer replaces it.
    if (app.has_global<agent::TerminalAgents>())
        app.update_global<agent::TerminalAgents>([&](agent::TerminalAgents& agents) {
            // The loop does not stop at a match, so each entry that runs this chat gets the new
            // title.
            for (auto& entry : agents.entries) {
                if (entry.chat_id != chat) continue;
                // Both titles are set together, so the shown one and the saved one agree after the
                // rename.
                entry.title = entry.saved_title = title;
                entry.title_follows_terminal = false;
            }
        });
    refresh_sidebar_chats(root, cx);
    root.bridge.board.reset();
    cx.notify();
}

}  // namespace

void delete_chat(Workspace& root, std::int64_t workspace, std::int64_t chat, gui::Window& window,
                 runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    // The screen leaves the chat first, also when the deletion is refused.
    if (auto screen = root.screens.find(workspace); screen != root.screens.end() && screen->second) {
        screen->second.update(app, [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) {
            // A screen that shows a different chat is left where it is.
            if (s.session_id == chat) s.focus_chat(scx);
        });
    }
    // Started before the task is spawned, because it needs the root reference, which must not be
    // carried across the wait.
    ChatChange deleting = start_delete(root, workspace, chat, app);
    // Two weak handles with separate uses: the window is needed only to report a refusal, the
    // workspace only to apply a success. A success is therefore still applied if the window handle
    // has expired but the entity lives.
    app.spawn([deleting = std::move(deleting), weak = cx.weak_entity(), alive = window.weak_handle(), workspace,
               chat](runtime::App& app) mutable -> runtime::Task<void> {
           const base::Result<void> deleted = co_await std::move(deleting);
           if (!deleted) {
               // The chat stays listed; the window that asked says why.
               if (auto w = alive.lock(); w && *w)
                   (*w)->notify(notice("delete-chat",
                                       fmt::format("Could not delete the chat: {}", deleted.error().with_causes()),
                                       gui::NotificationKind::Error));
               co_return;
           }
           (void)weak.update(
               app, [&](Workspace& w, runtime::Context<Workspace>& wcx) { chat_deleted(w, workspace, chat, wcx); });
       })
        .detach();
}

void confirm_delete_chat(Workspace&, std::int64_t workspace, std::int64_t chat, std::string title, gui::Window& window,
                         runtime::Context<Workspace>& cx) {
    // The title serves the dialog text alone; the deletion itself goes by the two ids. The handler
    // holds the workspace weakly, so an open dialog does not keep it alive.
    open_delete_chat_dialog(
        window, title, gui::on_entity(cx.weak_entity(), [workspace, chat](Workspace& w, gui::Window& win, auto& wcx) {
            delete_chat(w, workspace, chat, win, wcx);
        }));
}

// Answers an empty optional on success and the text to show on failure, so that the caller decides
// where the reason appears.
runtime::Task<std::optional<std::string>> rename_chat(runtime::WeakEntity<Workspace> root, std::int64_t workspace,
                                                      std::int64_t chat, std::string title, runtime::App& app) {
    const auto* ops = app.try_global<ChatOperations>();
    // An injected rename takes precedence. Otherwise the title is written to the store, and the
    // lambda has its own copy because the title is used again after the wait.
    ChatChange renaming = ops && ops->rename_chat
                              ? ops->rename_chat(app, workspace, chat, title)
                              : store::write_later(app, store_of(app), [chat, title](const store::StoreHandle& s) {
                                    return store::set_session_title(s, chat, title);
                                });
    return app.spawn([renaming = std::move(renaming), root = std::move(root), chat, title = std::move(title)](
                         runtime::App& app) mutable -> runtime::Task<std::optional<std::string>> {
        const base::Result<void> renamed = co_await std::move(renaming);
        if (!renamed)
            co_return std::optional<std::string>(
                fmt::format("Could not rename the chat: {}", renamed.error().with_causes()));
        (void)root.update(app,
                          [&](Workspace& w, runtime::Context<Workspace>& wcx) { chat_renamed(w, chat, title, wcx); });
        // Success is answered even if the workspace entity is gone by now, since the rename itself
        // has been done.
        co_return std::optional<std::string>();
    });
}

void ask_rename_chat(Workspace&, std::int64_t workspace, std::int64_t chat, std::string title, gui::Window& window,
                     runtime::Context<Workspace>& cx) {
    open_name_dialog(
        window, {.text = std::move(title),
                 .title = "Rename chat",
                 .confirm_label = "Rename",
                 // A title that cannot be kept stays in the dialog with the reason.
                 .act = [weak = cx.weak_entity(), workspace, chat](
                            std::string text, gui::Window&, runtime::App& app) -> runtime::Task<kit::PromptAnswer> {
                     std::string typed(base::trim_unicode_space(text));
                     // A title of nothing but spaces trims to an empty one. It is answered at once
                     // without a failure and no rename is started.
                     if (typed.empty()) return answered_now({});
                     auto renaming = rename_chat(weak, workspace, chat, std::move(typed), app);
                     return app.spawn(
                         [renaming = std::move(renaming)](runtime::App&) mutable -> runtime::Task<kit::PromptAnswer> {
                             // Only translates the answer: an empty optional becomes a prompt
                             // answer without a failure, and a text becomes the reason shown in
                             // the dialog.
                             std::optional<std::string> failure = co_await std::move(renaming);
                             co_return kit::PromptAnswer{.failure = std::move(failure), .then = {}};
                         });
                 }});
}

// Not a coroutine itself: it copies what it needs from its reference and view arguments before
// returning the spawned task, so these only have to stay valid during the call.
runtime::Task<kit::PromptAnswer> rename_workspace_confirmed(const store::Project& captured, std::string_view typed,
                                                            const runtime::WeakEntity<Workspace>& root,
                                                            runtime::App& app) {
    std::string name(base::trim_unicode_space(typed));
    if (name.empty()) return answered_now({});
    // The name is copied here, not moved, because the task below needs it again for the window's
    // record.
    auto job = store::write_later(app, store_of(app), [id = captured.id, name](const store::StoreHandle& store) {
        return store::rename_project(store, id, name);
    });
    return app.spawn([job = std::move(job), captured, name = std::move(name),
                      root](runtime::App& app) mutable -> runtime::Task<kit::PromptAnswer> {
        const base::Result<void> renamed = co_await std::move(job);
        if (!renamed) {
            QM_LOG_TO("qm_workspace::workspace", base::log::Level::Warn, "renaming the workspace failed: {}",
                      renamed.error().with_causes());
            co_return kit::PromptAnswer{
                .failure = fmt::format("Could not rename the workspace: {}", renamed.error().with_causes()),
                .then = {}};
        }
        // Starts from the project as it was captured and replaces the name alone; the listed
        // record changes only once the store has accepted the new name.
        store::Project changed = captured;
        changed.name = name;
        (void)root.update(app, [&](Workspace& w, runtime::Context<Workspace>& cx) { w.replace_project(changed, cx); });
        co_return kit::PromptAnswer{};
    });
}

void ask_rename_workspace(Workspace& root, gui::Window& window, runtime::Context<Workspace>& cx) {
    if (!root.current) return;
    const store::Project* project = root.find_workspace(*root.current);
    if (!project) return;
    // The project is captured by value because the pointer into the window's list may not stay
    // valid while the dialog is open.
    open_name_dialog(window, {.text = project->name,
                              .title = "Rename workspace",
                              .confirm_label = "Rename",
                              // A name the store refuses stays in the dialog with the reason.
                              .act = [captured = *project, weak = cx.weak_entity()](std::string typed, gui::Window&,
                                                                                    runtime::App& app) {
                                  return rename_workspace_confirmed(captured, typed, weak, app);
                              }});
}

}  // namespace workspace
