/*
 * Links artifacts to the chats, browser and windows of workspaces. Each kind with a window
 * registers its callbacks in one app global, and the delete and move hooks look the kind up there
 * by the name in the artifact's manifest. An event about a made artifact notes the chat at work in
 * the settings and then previews the page; a later lookup reads that note and checks it against
 * the stored chat. Without the app's state there is no store, and the steps that need one do
 * nothing.
 */
#include "workspace/companion/artifacts.h"

#include <fmt/format.h>

#include "agent/hub/workspace_chats.h"
#include "artifacts/hub.h"
#include "base/log.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "terminal/terminal_hub.h"
#include "workspace/app_state.h"
#include "workspace/companion/frame.h"
#include "workspace/operations/typed_settings.h"

namespace workspace {

namespace {

void warn_of_artifact(std::string_view what, const base::Error& error) {
    QM_LOG_TO(artifacts_log_target, base::log::Level::Warn, "{}{}", what, error.with_causes());
}

// Null until the app's state is set; callers take that as nothing to do.
const store::StoreHandle* artifact_store(const runtime::App& app) {
    const auto* state = app.try_global<AppState>();
    return state ? &state->store() : nullptr;
}

// The page of a made artifact, in its preview mode, in the workspace's
// built-in browser; nothing when it cannot be served.
void preview_made_artifact(runtime::Task<base::Result<std::string>> serving, std::int64_t project, runtime::App& app) {
    app.spawn([serving = std::move(serving), project](runtime::App& app) mutable -> runtime::Task<void> {
           // The task moves into the coroutine's own frame, so it stays alive across the wait.
           auto held = std::move(serving);
           base::Result<std::string> address = co_await std::move(held);
           if (!address) co_return;
           // The hub's host is looked up only after the wait, so the one used is the one in place
           // when the page is ready.
           std::optional<artifacts::HubHost> host = artifacts::Hub::global(app);
           if (!host || !host->show_in_browser) co_return;
           host->show_in_browser(project, *address + "?preview=1", app).detach();
       })
        .detach();
}

}  // namespace

void register_artifact_window_kind(ArtifactWindowKind kind, runtime::App& app) {
    if (!app.has_global<ArtifactWindowKinds>()) app.set_global(ArtifactWindowKinds{});
    app.update_global<ArtifactWindowKinds>([&](ArtifactWindowKinds& kinds) {
        // Registering a name again replaces the earlier entry, so a lookup finds one entry per
        // name. The name is compared before the kind is moved from.
        std::erase_if(kinds.kinds, [&](const ArtifactWindowKind& k) { return k.kind == kind.kind; });
        kinds.kinds.push_back(std::move(kind));
    });
}

// Hands out a copy, so the caller can run its callbacks even if they change the registry.
std::optional<ArtifactWindowKind> artifact_window_kind(std::string_view kind, const runtime::App& app) {
    const auto* kinds = app.try_global<ArtifactWindowKinds>();
    if (!kinds) return std::nullopt;
    for (const ArtifactWindowKind& k : kinds->kinds)
        if (k.kind == kind) return k;
    return std::nullopt;
}

void keep_artifact_events(runtime::Subscription subscription, runtime::App& app) {
    if (!app.has_global<ArtifactWindowKinds>()) app.set_global(ArtifactWindowKinds{});
    // Nothing here takes a subscription out again, so each is held as long as the global keeps it.
    app.update_global<ArtifactWindowKinds>(
        [&](ArtifactWindowKinds& kinds) { kinds.events.push_back(std::move(subscription)); });
}

std::string artifact_chat_key(std::string_view kind, std::string_view artifact_id) {
    return fmt::format("{}.chat.{}", kind, artifact_id);
}

// Writes on the calling thread and hands the error back, unlike the note of a chat below, which
// goes through the lane.
base::Result<void> save_setting_number(const store::StoreHandle& store, std::string_view key, std::int64_t value) {
    const std::string text = fmt::format("{}", value);
    {
        auto conn = store.lock_conn();
        auto written = store::write_setting_row(*conn, key, text);
        if (!written) return base::fail(std::move(written.error()));
    }
    // The cache's lock is taken only once the connection's is let go.
    store::remember_setting(store, key, text);
    return {};
}

void note_artifact_chat(std::string_view kind, std::string_view artifact_id, std::optional<std::int64_t> chat,
                        runtime::App& app) {
    // An earlier note stays as it is when no chat is known now; it is not cleared.
    if (!chat) return;
    const store::StoreHandle* store = artifact_store(app);
    if (!store) return;
    // Read back at once by the next opening: the cache holds it until the lane has stored it.
    keep_setting(app, *store, artifact_chat_key(kind, artifact_id), base::Json(*chat));
}

std::optional<store::Session> noted_artifact_chat(std::string_view kind, std::string_view artifact_id,
                                                  std::int64_t project, runtime::App& app) {
    const store::StoreHandle* store = artifact_store(app);
    if (!store) return std::nullopt;
    const std::optional<std::int64_t> id = load_setting_id(*store, artifact_chat_key(kind, artifact_id));
    if (!id) return std::nullopt;
    // The note is only a number and can outlive its chat, so the row is read afresh. A failed read
    // counts as no chat, just like a missing row.
    auto row = store::get_session(*store, *id);
    if (!row || !*row) return std::nullopt;
    if ((*row)->project_id != project || (*row)->kind == "terminal") return std::nullopt;
    return std::move(**row);
}

std::optional<store::Project> source_workspace(const std::optional<artifacts::Source>& source, runtime::App& app) {
    if (!source) return std::nullopt;
    const store::StoreHandle* store = artifact_store(app);
    if (!store) return std::nullopt;
    auto row = store::get_project(*store, source->project);
    if (!row || !*row) return std::nullopt;
    if ((*row)->kind != store::ProjectKind::Folder && (*row)->kind != store::ProjectKind::Empty) return std::nullopt;
    auto whole = store::load_folders(*store, std::move(**row));
    if (!whole) return std::nullopt;
    return std::move(*whole);
}

// Judged by the chats' states at the moment of the call, so it has to run while the making turn is
// still going. With chats 4 and 7 at work, an active 7 gives 7 and an active 9 gives 4; with 4
// alone at work the active chat does not matter.
std::optional<std::int64_t> chat_that_made(std::int64_t workspace_id, const runtime::App& app) {
    auto chats = agent::ChatHub::find_chat(app, workspace_id);
    if (!chats) return std::nullopt;
    const agent::WorkspaceChats& held = chats.read(app);
    std::vector<std::int64_t> at_work;
    for (const agent::ChatStatus& status : held.chat_statuses(app))
        if (status.state == agent::ChatState::Asking || status.state == agent::ChatState::Working)
            at_work.push_back(status.chat_id);
    if (at_work.empty()) return std::nullopt;
    if (at_work.size() > 1 && held.active && std::ranges::find(at_work, *held.active) != at_work.end())
        return held.active;
    return at_work.front();
}

void on_artifact_event(const ArtifactWindowKind& kind, const std::string& artifact_id, const base::Json& details,
                       runtime::App& app) {
    auto entity = artifacts::Hub::artifacts_entity(app);
    if (!entity || !details.is_object()) return;
    const base::Json* made = base::json_member(details, "made");
    const base::Json* project = made && made->is_object() ? base::json_member(*made, "project") : nullptr;
    // A JSON number above the largest signed one would turn negative when read as an id, so it is
    // refused. A `made` without a usable project falls through to the check for `open`.
    if (project && project->is_number_integer() &&
        (project->is_number_unsigned() ? project->get<std::uint64_t>() <= std::uint64_t(INT64_MAX) : true)) {
        const std::int64_t workspace_id = project->get<std::int64_t>();
        // The chat is noted before serving starts, while it still counts as at work.
        note_artifact_chat(kind.kind, artifact_id, chat_that_made(workspace_id, app), app);
        auto serving = entity->update(
            app, [&](artifacts::Artifacts& a, artifacts::Artifacts::Cx& cx) { return a.serve(artifact_id, cx); });
        preview_made_artifact(std::move(serving), workspace_id, app);
        // An artifact just made is only previewed; its window is not opened, even if the event
        // also carries `open`.
        return;
    }
    if (!details.contains("open")) return;
    const artifacts::Artifact* found = entity->read(app).find(artifact_id);
    if (!found || found->manifest.kind != kind.kind || !kind.open) return;
    // The found pointer leads into the hub's own data, which opening a window may change, so the
    // callback gets a copy.
    const artifacts::Artifact copy = *found;
    if (auto opened = kind.open(copy, app); !opened)
        warn_of_artifact("an artifact's window could not be opened: ", opened.error());
}

// Has to run while the artifact's own workspace is still recorded under its folder, since that is
// how it is found. A failed lookup is logged and leaves the chats and terminals alone; it does not
// stop the delete.
void before_artifact_delete(const artifacts::Artifact& artifact, runtime::App& app) {
    std::optional<ArtifactWindowKind> kind = artifact_window_kind(artifact.manifest.kind, app);
    if (!kind) return;
    if (kind->window_of)
        if (auto window = kind->window_of(artifact.manifest.id, app))
            // Closes once this update is over, also when the delete began in that window.
            (void)close_companion_window(*window, app);
    const store::StoreHandle* store = artifact_store(app);
    if (!store) return;
    auto own = store::find_presentation_project(*store, artifact.folder);
    if (!own) {
        warn_of_artifact("an artifact's own chats could not be found: ", own.error());
        return;
    }
    // No workspace of its own means there are no chats or terminals to forget.
    if (!*own) return;
    agent::ChatHub::remove_workspace(app, (*own)->id);
    terminal::TerminalHub::forget(app, (*own)->id);
}

void artifact_folder_moved(const artifacts::Artifact& artifact, const std::string& former, runtime::App& app) {
    std::optional<ArtifactWindowKind> kind = artifact_window_kind(artifact.manifest.kind, app);
    if (!kind) return;
    // Compared as text, without touching the disk, since the former folder may be gone: "/a/./b"
    // and "/a/b" are the same.
    const std::filesystem::path before = std::filesystem::path(former).lexically_normal();
    const std::filesystem::path after = artifact.folder.lexically_normal();
    // A trailing separator leaves an empty last part, which says nothing.
    auto same = [](std::filesystem::path a, std::filesystem::path b) {
        // "/a/b/" has no file name, so its parent "/a/b" is compared instead.
        if (!a.has_filename()) a = a.parent_path();
        if (!b.has_filename()) b = b.parent_path();
        return a == b;
    };
    // Nobody waits for the chats' workspace to follow: the lane keeps trying
    // while the database is locked, and the log tells any other refusal.
    if (!same(before, after))
        if (const store::StoreHandle* store = artifact_store(app))
            store::write_in_background(app, *store, "moving an artifact's chats with its folder",
                                       [before, after](const store::StoreHandle& s) {
                                           // The paths are captured by value because the lane runs
                                           // this after the function may have returned.
                                           return store::move_presentation_project(s, before, after);
                                       });
    // Called even when both paths are the same, and possibly before the lane has moved the chats,
    // so the callback cannot count on the database having followed.
    if (kind->folder_moved) kind->folder_moved(artifact, app);
}

}  // namespace workspace
