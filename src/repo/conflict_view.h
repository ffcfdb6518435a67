#pragma once

// The merge-conflict resolver of one file: the file cut into plain text and
// conflict blocks, a choice per block (our side, their side, both, or a
// merge an agent writes), and saving, which writes the file with the
// choices on the repository's lane, then marks it resolved and closes the
// resolver; a save that fails keeps every choice for another try. One agent merge runs
// at a time, and a block the user settles while its merge runs keeps the
// user's choice; the file can be saved once every block has a choice.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "git/conflicts.h"
#include "platform/root.h"
#include "repo/commit_box.h"
#include "repo/notice.h"
#include "repo/repo.h"
#include "runtime/app.h"

namespace repo {

// Asks the panel to close the resolver.
struct ConflictClosed {};

// Sides longer than this together are not sent to an agent.
inline constexpr std::size_t max_agent_conflict_bytes = 60000;

std::string conflict_merge_prompt(std::string_view path, const git::ConflictBlock& block);
bool agent_can_merge(const git::ConflictBlock& block);

struct ConflictView {
    // Reading the file has started when it is returned. `path` is from the
    // repository's top level; without a writer no merge is asked for.
    static runtime::Entity<ConflictView> create(runtime::App& app, runtime::Entity<Repo> repo, std::string path,
                                                std::shared_ptr<const MessageWriter> writer);

    runtime::Entity<Repo> repo;
    std::string path;
    std::shared_ptr<const MessageWriter> writer;
    std::filesystem::path top_level;
    // The repository's top as reached from the workspace's held folder, once
    // the file is read; the refusal when it could not be.
    std::optional<base::Result<platform::Root>> top;
    std::vector<git::ConflictSegment> parts;
    // One per block, in file order.
    std::vector<std::optional<git::ConflictResolution>> resolutions;
    std::optional<std::string> load_error;
    bool loaded = false;
    // The block an agent is merging.
    std::optional<std::size_t> merging;
    // The user settled the merging block meanwhile: its reply is not taken.
    bool merge_overridden = false;
    // A save is under way: the choices it writes stay as they are until it
    // answers.
    bool saving = false;
    runtime::Task<void> task;
    runtime::Task<void> save_task;

    std::vector<git::ConflictBlock> blocks() const { return git::conflict_blocks(parts); }
    bool all_resolved() const;

    void choose(runtime::Context<ConflictView>& cx, std::size_t index, git::ConflictResolution resolution);
    void ask_agent(runtime::Context<ConflictView>& cx, std::size_t index);
    void take_agent_reply(runtime::Context<ConflictView>& cx, const base::Result<std::string>& reply, std::size_t index,
                          bool crlf);
    void save(runtime::Context<ConflictView>& cx);
    void back(runtime::Context<ConflictView>& cx);
};

}  // namespace repo
