#pragma once

// The workspace's side of the artifacts that have a window of their own
// beside a chat (decks and whiteboards): which chat an agent made one in,
// the hubs' requests to open one, what a delete or a move of the folder does
// to its window and its own chats, and the workspace a window's chat works
// in.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/manifest.h"
#include "base/error.h"
#include "base/json.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "runtime/subscription.h"
#include "store/handle.h"
#include "store/projects.h"
#include "store/sessions.h"

namespace gui {
class Window;
}

namespace workspace {

// The artifacts' share dialog ("Share on your network"), which lives in a
// component above the workspace.
struct ShareDialogs {
    std::function<void(const std::string& artifact_id, gui::Window&, runtime::App&)> open;
};
QM_HOOK(workspace, ShareDialogs);

inline constexpr std::string_view artifacts_log_target = "qm_workspace::artifacts";

// One kind of artifact with a window: its name as the artifact hub spells
// it, how its window opens, which window shows an artifact now, and what
// its hub does when the artifact's folder moved.
struct ArtifactWindowKind {
    std::string kind;
    std::function<base::Result<void>(const artifacts::Artifact&, runtime::App&)> open;
    std::function<std::optional<std::uint64_t>(const std::string& id, const runtime::App&)> window_of;
    std::function<void(const artifacts::Artifact&, runtime::App&)> folder_moved;
};

// The kinds with windows, and the subscriptions to their hubs' events.
struct ArtifactWindowKinds {
    std::vector<ArtifactWindowKind> kinds;
    std::vector<runtime::Subscription> events;
};
// Adds the kind; the hub's events of that kind reach `on_artifact_event`
// through the subscription its window's component makes.
void register_artifact_window_kind(ArtifactWindowKind kind, runtime::App& app);
std::optional<ArtifactWindowKind> artifact_window_kind(std::string_view kind, const runtime::App& app);
void keep_artifact_events(runtime::Subscription subscription, runtime::App& app);

// "{kind}.chat.{artifact id}".
std::string artifact_chat_key(std::string_view kind, std::string_view artifact_id);

// Writes the number as decimal text under the key; the read cache takes
// it only once the write succeeded.
[[nodiscard]] base::Result<void> save_setting_number(const store::StoreHandle& store, std::string_view key,
                                                     std::int64_t value);
// Nothing without a chat; a failed write is logged.
void note_artifact_chat(std::string_view kind, std::string_view artifact_id, std::optional<std::int64_t> chat,
                        runtime::App& app);
// The noted chat when it still exists, is the project's and is no terminal chat.
std::optional<store::Session> noted_artifact_chat(std::string_view kind, std::string_view artifact_id,
                                                  std::int64_t project, runtime::App& app);
// The ordinary workspace (folder or empty) the source names; none for no
// source, a workspace gone or unreadable, and a GitHub or own workspace.
std::optional<store::Project> source_workspace(const std::optional<artifacts::Source>& source, runtime::App& app);

// Among the workspace's chats that run a turn or wait for an answer: the
// only one, else the active one when it is among them, else the first.
std::optional<std::int64_t> chat_that_made(std::int64_t workspace_id, const runtime::App& app);

// One event of a kind's hub: a `made` naming a project notes the chat that
// made it and shows the page in that workspace's browser; an `open` opens
// the artifact's window when the artifact is of this kind.
void on_artifact_event(const ArtifactWindowKind& kind, const std::string& artifact_id, const base::Json& details,
                       runtime::App& app);
// The artifact hub's hooks: before a delete, its window closes and its own
// chats and terminals are forgotten; after its folder moved, its own
// workspace, its hub and its window follow.
void before_artifact_delete(const artifacts::Artifact& artifact, runtime::App& app);
void artifact_folder_moved(const artifacts::Artifact& artifact, const std::string& former, runtime::App& app);

}  // namespace workspace
