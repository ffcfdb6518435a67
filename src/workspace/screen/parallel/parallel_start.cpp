/*
 * Turns one prompt into a parallel run and supplies the starter that the form calls. The starter
 * drops agents that are not offered and refuses a blank prompt or fewer than two agents before
 * anything is made. After that `start_run` works in a fixed order: the checkpoint gives the
 * commit, the run row gives the id used in the copies' names, and then each agent gets its
 * worktree and lane row. Errors come back as results and end the sequence where they occur. Two
 * text helpers word the copies' sizes for the form.
 */
#include "workspace/screen/parallel/parallel_start.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "git/checkpoint.h"
#include "git/worktree.h"
#include "platform/make_folders.h"
#include "store/parallel.h"
#include "store/paths.h"
#include "store/settings.h"
#include "store/writer_lane.h"
#include "workspace/root/agent_folders.h"
#include "workspace/screen/parallel/parallel_lanes.h"

namespace workspace::parallel {

namespace fs = std::filesystem;

namespace {

base::Result<void> make_folder(const fs::path& folder) { return platform::make_folders(folder); }

}  // namespace

// `git::drive_worktrees_folder` decides the branch: a value means the drive's own folder, none
// means the local one. Either folder is made before it is returned, so a caller can add worktrees
// in it straight away.
base::Result<fs::path> worktrees_dir_for(const fs::path& folder, const std::string& install_id,
                                         const fs::path& copies) {
    if (auto drive = git::drive_worktrees_folder(folder, install_id)) {
        QM_TRY(make_folder(*drive));
        // <drive>/.quillmarch/<install id>/worktrees: the drive's own folder
        // must not show up as work in the repository.
        const fs::path own = drive->parent_path().parent_path();
        // A failure here is logged and the run goes on with the drive's folder; a failure to make
        // the folder, above, does end the start.
        if (auto kept = git::exclude_path(folder, own); !kept)
            QM_LOG_TO("qm_workspace::copies", ::base::log::Level::Warn, "keeping {} out of Git failed: {}",
                      store::path_text(own), kept.error().with_causes());
        return *drive;
    }
    const fs::path local = copies / "worktrees";
    QM_TRY(make_folder(local));
    return local;
}

// The order carries data from step to step: the checkpoint's commit goes into the run row and is
// what the worktrees check out, and the run's id goes into the copies' names. Moving a step ahead
// of the one that feeds it breaks the chain.
runtime::Task<base::Result<StartedRun>> start_run(runtime::App& app, store::StoreHandle store, std::int64_t project_id,
                                                  fs::path folder, std::string prompt,
                                                  std::vector<const agent::SupportedAgent*> agents,
                                                  fs::path copies_root) {
    // Git on the background executor, the rows on the store's writer lane,
    // one step after the other; each job is named first: g++ 12 destroys a
    // capturing lambda made inside a co_await expression twice.
    auto checkpointing = app.background().spawn([folder, prompt]() -> base::Result<std::string> {
        auto checkpoint = git::create_checkpoint(folder, "Parallel run: " + prompt);
        if (!checkpoint) return std::unexpected(std::move(checkpoint).error());
        // Success without a commit is a third outcome beside error and commit, and is turned into
        // an error here. As no row is written yet, a folder outside Git leaves no run behind.
        if (!*checkpoint) return base::fail("parallel runs need a Git repository");
        return std::move(**checkpoint);
    });
    base::Result<std::string> checkpoint = co_await std::move(checkpointing);
    if (!checkpoint) co_return std::unexpected(std::move(checkpoint).error());
    const std::string base = std::move(*checkpoint);

    // The install id is read in the same job as the run row is written, so the next step has it
    // without a second trip to the store.
    auto adding = store::write_later(
        app, store,
        [project_id, prompt, base](const store::StoreHandle& s) -> base::Result<std::pair<std::int64_t, std::string>> {
            const std::int64_t run = QM_TRY(store::add_parallel_run(s, project_id, prompt, base));
            return std::pair(run, store::load_install_id(s));
        });
    base::Result<std::pair<std::int64_t, std::string>> added = co_await std::move(adding);
    if (!added) co_return std::unexpected(std::move(added).error());
    StartedRun started;
    started.run_id = added->first;

    auto locating = app.background().spawn([folder, install_id = added->second, copies_root] {
        return worktrees_dir_for(folder, install_id, copies_root);
    });
    base::Result<fs::path> copies = co_await std::move(locating);
    if (!copies) co_return std::unexpected(std::move(copies).error());
    // Agents are handled one at a time, so a failure at the second leaves the first one's copy and
    // lane row in place and the later agents untouched.
    for (const agent::SupportedAgent* agent : agents) {
        // Project 3, run 7 and agent id "claude" give "3-run7-claude". The run's id keeps two runs
        // of one project apart.
        const fs::path copy = *copies / fmt::format("{}-run{}-{}", project_id, started.run_id, agent->id);
        auto copying =
            app.background().spawn([folder, copy, base, name = std::string(agent->name)]() -> base::Result<void> {
                QM_TRY_CONTEXT(git::add_detached_worktree(folder, copy, base),
                               fmt::format("making a worktree for {}", name));
                // Held once the worktree exists, so that calls working in the lane can reach the
                // copy by its path.
                hold_agent_folder(copy);
                return {};
            });
        base::Result<void> copied = co_await std::move(copying);
        if (!copied) co_return std::unexpected(std::move(copied).error());
        // The row is written after its copy is made, so a worktree that fails leaves no lane
        // pointing at it.
        auto laning = store::write_later(
            app, store, [run = started.run_id, id = std::string(agent->id), copy](const store::StoreHandle& s) {
                return store::add_parallel_lane(s, run, id, store::path_text(copy));
            });
        base::Result<std::int64_t> lane = co_await std::move(laning);
        if (!lane) co_return std::unexpected(std::move(lane).error());
        // Appended in the order of `agents`; the starter below pairs the two lists by index.
        started.lanes.emplace_back(*lane, copy);
    }
    co_return started;
}

// 1610612736 bytes are 1536 MB, which is at least 1024, so they read "1.5 GB". 12582912 bytes stay
// below that and read "12.0 MB".
std::string size_label(std::uint64_t bytes) {
    const double kb = static_cast<double>(bytes) / 1024.0;
    const double mb = kb / 1024.0;
    if (mb >= 1024.0) return fmt::format("{:.1f} GB", mb / 1024.0);
    if (mb >= 1.0) return fmt::format("{:.1f} MB", mb);
    // Rounded up, so that a single byte reads "1 KB" and "0 KB" is left for nothing at all.
    return fmt::format("{} KB", static_cast<std::uint64_t>(std::ceil(kb)));
}

std::string copies_description(std::optional<std::uint64_t> copy_size, std::size_t agents) {
    if (!copy_size) return "Each agent works on its own copy of the project, made from its current state.";
    // The total is multiplied in bytes and then worded, not taken from the rounded label: two
    // copies of 1 byte are "1 KB each, 1 KB in all".
    return fmt::format(
        "Each agent works on its own copy of the project ({} each, {} in all), made from its current state, "
        "uncommitted changes included. Copies live in Quillmarch's data folder; discard them from Parallel runs "
        "when done.",
        size_label(*copy_size), size_label(*copy_size * agents));
}

std::vector<const agent::SupportedAgent*> installed_run_agents() {
    const agent::CommandLookup commands = agent::default_command_lookup();
    std::vector<const agent::SupportedAgent*> offered;
    // The pointers refer to the table's own rows, not to copies, so they rely on the table staying
    // in place.
    for (const agent::SupportedAgent& row : agent::supported_agents())
        if (agent::resolve_agent_command(row, commands)) offered.push_back(&row);
    return offered;
}

// The `start` coroutine still reads the captured `store` after its first wait, and a lambda's
// captures live in the lambda object, so the starter must outlive the tasks it hands out.
RunStarter program_run_starter(store::StoreHandle store, OfferedAgents offered) {
    RunStarter starter;
    starter.offered = offered;
    starter.measure = [](fs::path folder, runtime::App& app) -> runtime::Task<std::optional<std::uint64_t>> {
        // Named first: g++ 12 destroys a capturing lambda made inside a
        // co_await expression twice.
        auto measuring = app.background().spawn([folder]() -> std::optional<std::uint64_t> {
            auto size = measure_copy_size(folder);
            // The reason for a failed measurement is dropped; without a size the form's text
            // leaves the figures out.
            return size ? std::optional(*size) : std::nullopt;
        });
        std::optional<std::uint64_t> size = co_await std::move(measuring);
        co_return size;
    };
    starter.start = [store = std::move(store), offered](StartRequest request,
                                                        runtime::App& app) -> runtime::Task<base::Result<StartedRuns>> {
        // Looking the agents' commands up reads the disk.
        auto picking = app.background().spawn([offered, ids = request.agents] {
            // With no function to ask, nothing is offered, and the start ends in the
            // `nothing_to_do` error.
            const std::vector<const agent::SupportedAgent*> rows =
                offered ? offered() : std::vector<const agent::SupportedAgent*>{};
            std::vector<const agent::SupportedAgent*> picked;
            for (const std::string& id : ids) {
                const auto found = std::ranges::find_if(rows, [&](const auto* row) { return row->id == id; });
                // An id without a row is skipped silently, and the ticked order is kept.
                if (found != rows.end()) picked.push_back(*found);
            }
            return picked;
        });
        const std::vector<const agent::SupportedAgent*> agents = co_await std::move(picking);
        // Counts the agents found, not the ids asked for: two ticks with one agent gone are
        // refused. The prompt is trimmed for this check alone and goes on as it was typed.
        if (base::trim_unicode_space(request.prompt).empty() || agents.size() < 2)
            co_return base::fail(std::string(nothing_to_do));
        auto starting = start_run(app, store, request.workspace_id, request.folder, request.prompt, agents,
                                  store::copies_location());
        base::Result<StartedRun> run = co_await std::move(starting);
        if (!run) co_return std::unexpected(std::move(run).error());
        StartedRuns made{.prompt = request.prompt, .agents = {}, .lanes = {}};
        // On success there is one lane per agent in the same order, so `agents[i]` belongs to
        // `lanes[i]`.
        for (std::size_t i = 0; i < run->lanes.size(); ++i) {
            made.agents.push_back({std::string(agents[i]->id), std::string(agents[i]->name)});
            made.lanes.push_back(
                {.id = run->lanes[i].first, .agent_id = std::string(agents[i]->id), .folder = run->lanes[i].second});
        }
        co_return made;
    };
    return starter;
}

}  // namespace workspace::parallel
