#include "workspace/operations/list_operations.h"

#include "base/log.h"
#include "store/paths.h"
#include "workspace/app_state.h"
#include "workspace/root/open_paths.h"

namespace workspace {

std::optional<std::int64_t> ensure_chats_workspace(Workspace& root, runtime::Context<Workspace>& cx) {
    const auto& store = AppState::global(cx).store();
    auto chats = store::ensure_scratch_project(store, store::workspaces_dir());
    if (!chats) {
        QM_ERROR("making the Chats workspace failed: {}", chats.error().with_causes());
        return std::nullopt;
    }
    root.scratch_id = chats->id;
    if (root.is_listed(chats->id)) return chats->id;
    if (auto listed = load_workspace_list(store)) root.workspaces = std::move(*listed);
    reload_other_windows(cx);
    cx.notify();
    return chats->id;
}

void set_workspace_colour(Workspace& root, std::int64_t id, std::optional<std::uint8_t> colour,
                          runtime::Context<Workspace>& cx) {
    if (auto saved = store::set_project_color(AppState::global(cx).store(), id, colour); !saved) {
        QM_WARN("saving the workspace colour failed: {}", saved.error().with_causes());
        return;
    }
    const store::Project* listed = root.find_workspace(id);
    if (!listed) return;
    store::Project changed = *listed;
    changed.color = colour;
    // The screen takes its copy and the board is built again.
    root.replace_project(std::move(changed), cx);
    reload_other_windows(cx);
}

}  // namespace workspace
