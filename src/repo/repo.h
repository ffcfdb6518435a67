#pragma once

// `Repo`: the git state of one project folder for the views that show it
// (branch facts and changed paths, the operation git has in progress, the
// label of the operation the program runs), kept current by a background
// refresh whenever the folder's watcher reports anything. It runs the user's
// repository operations one at a time, each as a background job that ends
// with a `RepoEvent`, a refresh and a notification.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "git/status.h"
#include "runtime/app.h"

namespace repo {

// The outcome of one repository operation, for a notification.
struct RepoEvent {
    enum class Kind : std::uint8_t { Done, Failed };
    Kind kind = Kind::Done;
    // The success text, or the error with its causes.
    std::string text;
    friend bool operator==(const RepoEvent&, const RepoEvent&) = default;
};

enum class RemoteOperation : std::uint8_t { Fetch, Pull, Push };
enum class StashAction : std::uint8_t { Apply, Pop, Drop };

// What one refresh read: the status and the operation in progress, or why
// the folder (on a network drive whose server is gone) could not be read.
struct RefreshResult {
    std::optional<git::RepoStatus> status;
    std::optional<std::string> in_progress;
    std::optional<std::string> unreachable = std::nullopt;
    std::optional<std::filesystem::path> top = std::nullopt;
};

// Requests that come while a refresh runs fold into one more pass this long
// after it applied its result.
inline constexpr std::chrono::milliseconds refresh_pause{300};
// A folder whose server cannot be reached, or whose drive is not mounted,
// is looked at again this often: nothing tells when either is back.
inline constexpr std::chrono::seconds unreachable_retry{5};

// The job of an operation: runs on the background executor with its own
// copies and answers the text the user sees on success.
using OperationJob = std::move_only_function<base::Result<std::string>()>;

struct Repo {
    explicit Repo(std::filesystem::path folder) : path(std::move(folder)) {}

    // Makes the `Repo` of `folder`, refreshed on every event of type `Event`
    // that `watcher` emits, whatever the event carries; the first refresh
    // is already running when it is returned.
    template <class Event, class Watcher>
    static runtime::Entity<Repo> create(runtime::App& app, const runtime::Entity<Watcher>& watcher,
                                        std::filesystem::path folder);

    std::filesystem::path path;
    std::optional<git::RepoStatus> status;
    // The top of the repository, which may lie above the folder: where the
    // status's paths start. Read with the status, as it may lie on a drive.
    std::optional<std::filesystem::path> top;
    runtime::Task<void> refresh_task;
    runtime::Task<void> operation;
    // The label of the running operation, such as "Fetching".
    std::optional<std::string> busy;
    // "merge", "rebase", "cherry-pick" or "revert".
    std::optional<std::string> in_progress;
    // Why the folder cannot be read now (its network drive is not mounted,
    // or its server cannot be reached), with its causes; the status last
    // read stays meanwhile.
    std::optional<std::string> unreachable;
    runtime::Subscription watcher_subscription;
    bool loaded = false;
    bool refresh_again = false;

    // ----- Refresh

    // Starts a refresh, or asks the running one for one more pass.
    void request_refresh(runtime::Context<Repo>& cx);
    // Stores the result and notifies when it changed; answers whether a
    // further pass was asked for meanwhile, clearing the request.
    bool apply_refresh(runtime::Context<Repo>& cx, RefreshResult result);
    void end_refresh() { refresh_task = {}; }
    // Reads the folder's state; runs no git outside a repository or on a
    // drive whose server cannot be reached. Never fails.
    static RefreshResult refresh_job(const std::filesystem::path& folder);

    // ----- Operations: each does nothing while another runs

    // Starts `job` under `label`, unless an operation runs already.
    void run_operation(runtime::Context<Repo>& cx, std::string label, OperationJob job);
    void finish_operation(runtime::Context<Repo>& cx, base::Result<std::string> result);

    void rename_branch(runtime::Context<Repo>& cx, std::string old_name, std::string new_name);
    // `current` names the branch merged into in the success text.
    void merge_branch(runtime::Context<Repo>& cx, std::string branch, std::string current);
    void create_branch(runtime::Context<Repo>& cx, std::string name, std::optional<std::string> start_point);
    void delete_branch(runtime::Context<Repo>& cx, std::string name, bool force);
    void switch_branch(runtime::Context<Repo>& cx, std::string name, bool is_remote);
    void abort_operation(runtime::Context<Repo>& cx);
    void unstage(runtime::Context<Repo>& cx, std::string path);
    void stash_entry(runtime::Context<Repo>& cx, StashAction action, std::uint64_t index, std::string hash);
    void stash(runtime::Context<Repo>& cx, std::string message);
    void sync(runtime::Context<Repo>& cx, RemoteOperation operation, bool has_upstream);
    void mark_resolved(runtime::Context<Repo>& cx, std::string path);

    // Whether the status names an upstream for the current branch.
    bool has_upstream() const { return status && status->upstream.has_value(); }
};

// Adds each path to the index in order, stopping at the first failure (the
// paths before it stay staged). Blocking: for the background executor.
[[nodiscard]] base::Result<void> stage_paths(const std::filesystem::path& folder,
                                             const std::vector<std::string>& paths);

template <class Event, class Watcher>
runtime::Entity<Repo> Repo::create(runtime::App& app, const runtime::Entity<Watcher>& watcher,
                                   std::filesystem::path folder) {
    return app.new_entity<Repo>([&](runtime::Context<Repo>& cx) {
        Repo repo(std::move(folder));
        repo.watcher_subscription = cx.template subscribe<Event>(
            watcher, [](Repo& self, const Event&, runtime::Context<Repo>& cx) { self.request_refresh(cx); });
        repo.request_refresh(cx);
        return repo;
    });
}

}  // namespace repo
