/*
 * Finds or makes the Chats workspace and saves workspace colours, then brings the lists in memory
 * in line with the store. The Chats part calls the store directly and has its id on return. A
 * colour is written by a queued job instead, and a detached task waits for the result, returns to
 * the root through a weak handle, and either replaces the listed project or shows a notification.
 */
#include "workspace/operations/list_operations.h"

#include <fmt/format.h>

#include "base/log.h"
#include "store/paths.h"
#include "store/writer_lane.h"
#include "workspace/app_state.h"
#include "workspace/root/open_paths.h"
#include "workspace/root/windows.h"

namespace workspace {

std::optional<std::int64_t> ensure_chats_workspace(Workspace& root, runtime::Context<Workspace>& cx) {
    const auto& store = AppState::global(cx).store();
    auto chats = store::ensure_scratch_project(store, store::workspaces_dir());
    if (!chats) {
        QM_ERROR("making the Chats workspace failed: {}", chats.error().with_causes());
        return std::nullopt;
    }
    // Set before the check below, so the root knows the id even when the list already holds the
    // workspace and nothing else is done.
    root.scratch_id = chats->id;
    if (root.is_listed(chats->id)) return chats->id;
    // When the list cannot be loaded the old one stays, and the id is returned all the same.
    if (auto listed = load_workspace_list(store)) root.workspaces = std::move(*listed);
    reload_other_windows(cx);
    cx.notify();
    return chats->id;
}

namespace {
void workspace_colour_saved(Workspace& root, std::int64_t id, std::optional<std::uint8_t> colour,
                            runtime::Context<Workspace>& cx) {
    // Looked up again by id, because the list may have changed while the write was under way; a
    // workspace no longer listed needs no update.
    const store::Project* listed = root.find_workspace(id);
    if (!listed) return;
    store::Project changed = *listed;
    changed.color = colour;
    // The screen takes its copy and the board is built again.
    root.replace_project(std::move(changed), cx);
    reload_other_windows(cx);
}
}  // namespace

void set_workspace_colour(Workspace&, std::int64_t id, std::optional<std::uint8_t> colour,
                          runtime::Context<Workspace>& cx) {
    // On the store's writer lane; the list shows the colour once the store
    // took it, and the window says why it did not.
    auto job = store::write_later(
        cx.app(), AppState::global(cx).store(),
        [id, colour](const store::StoreHandle& store) { return store::set_project_color(store, id, colour); });
    // The task outlives this call, so it takes the id and the colour by value and holds no
    // reference to the root. When the root is gone by the time the write ends, there is nothing
    // left to update.
    cx.spawn([job = std::move(job), id, colour](runtime::WeakEntity<Workspace> self,
                                                runtime::App& app) mutable -> runtime::Task<void> {
          const base::Result<void> saved = co_await std::move(job);
          (void)self.update(app, [&](Workspace& w, runtime::Context<Workspace>& wcx) {
              if (saved) {
                  workspace_colour_saved(w, id, colour, wcx);
                  return;
              }
              QM_WARN("saving the workspace colour failed: {}", saved.error().with_causes());
              // The window is found by its id only now, as it may have closed during the write;
              // then the log line is all that remains.
              if (gui::Window* window = find_window(app, w.window_id))
                  window->notify(gui::Notification{
                      .id = "workspace-colour-refused",
                      .text = fmt::format("Could not change the colour: {}", saved.error().with_causes()),
                      .kind = gui::NotificationKind::Error,
                      .auto_dismiss = std::chrono::seconds(5),
                      .content = {},
                      .own_card = false});
          });
      }).detach();
}

}  // namespace workspace
