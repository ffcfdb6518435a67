#pragma once

// The history page's model: the project's commits in topological order with
// their graph lanes, paged 200 at a time and read again from the start on
// every change of the `Repo` (a reading that finds the same commits changes
// nothing), and the one commit opened beside the list with the changes of
// its first 50 files. Opening and closing a commit is emitted as a
// `HistoryEvent`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "git/diff.h"
#include "git/log.h"
#include "repo/commit_box.h"
#include "repo/repo.h"
#include "runtime/app.h"

namespace repo {

inline constexpr std::uint32_t history_page_size = 200;
// A commit shows this many files' changes; a line counts the rest.
inline constexpr std::size_t commit_files_shown = 50;

// The open commit's changes.
struct CommitDiff {
    std::string hash;
    std::vector<git::DiffFile> files;
    // How many files the commit changes.
    std::size_t total = 0;
    // Where the files' paths start.
    std::filesystem::path top_level;
};

// The log put into the release notes' prompt is cut to this many bytes.
inline constexpr std::size_t max_release_log = 16000;

// The newest tag reachable from HEAD and the one-line log of the commits
// since it (all of HEAD's without a tag). Blocking.
struct ReleaseLog {
    std::optional<std::string> tag;
    std::string log;
};
[[nodiscard]] base::Result<ReleaseLog> read_release_log(const std::filesystem::path& folder);
// The prompt for release notes over the log, or why there is nothing to write about.
[[nodiscard]] base::Result<std::string> release_notes_prompt(const ReleaseLog& log);

// What an agent answered for the release notes, for the page to show.
struct ReleaseNotesWritten {
    base::Result<std::string> answer;
};

// The commit opened (its hash and subject), or none when it was closed.
struct HistoryEvent {
    std::optional<std::pair<std::string, std::string>> commit;
};

struct HistoryView {
    // Its first page is loading when it is returned.
    static runtime::Entity<HistoryView> create(runtime::App& app, runtime::Entity<Repo> repo,
                                               std::shared_ptr<const MessageWriter> writer = {});

    runtime::Entity<Repo> repo;
    std::vector<git::LogCommit> commits;
    // One per commit, over the whole list.
    std::vector<git::GraphRow> rows;
    std::optional<std::size_t> selected;
    std::optional<CommitDiff> diff;
    // Every branch, remote branch and tag, or only what HEAD reaches.
    bool all_branches = true;
    // The last page was full, so there may be older commits.
    bool has_more = false;
    bool loaded = false;
    // Putting a task in its slot cancels the one there.
    runtime::Task<void> load_task;
    runtime::Task<void> diff_task;
    runtime::Task<void> notes_task;
    // How an agent writes the release notes; none hides the button.
    std::shared_ptr<const MessageWriter> writer;
    bool writing = false;
    runtime::Subscription repo_observation;
    // Opening a commit is emitted only while the panel has explanations to
    // offer; closing always is.
    bool announce = false;
    // The commit whose explanation the page was handed, and whether it shows
    // in place of the changes. Dropped when a commit opens or closes.
    std::optional<std::string> reading;
    bool show_explanation = false;

    // Reads a page from `skip` on; from 0 it asks for at least as many as are shown.
    void load(runtime::Context<HistoryView>& cx, std::uint32_t skip);
    void load_more(runtime::Context<HistoryView>& cx);
    void set_all_branches(runtime::Context<HistoryView>& cx, bool on);
    void apply_page(runtime::Context<HistoryView>& cx, std::vector<git::LogCommit> entries, std::uint32_t count,
                    std::uint32_t skip);

    // One job at a time; its answer is emitted as `ReleaseNotesWritten`.
    void write_release_notes(runtime::Context<HistoryView>& cx);

    // An index past the list does nothing.
    void select(runtime::Context<HistoryView>& cx, std::size_t index);
    void close_commit(runtime::Context<HistoryView>& cx);
    void set_announce(runtime::Context<HistoryView>& cx, bool on);
    // `show` brings the explanation to the front; false leaves the tab as chosen.
    void set_reading(runtime::Context<HistoryView>& cx, std::string hash, bool show);
    // 0 the changes, 1 the explanation.
    void set_reading_tab(runtime::Context<HistoryView>& cx, std::size_t index);
    // The open commit has an explanation to offer.
    bool reading_open() const {
        const git::LogCommit* open = open_commit();
        return open && reading && *reading == open->hash;
    }
    // Kept only when that commit is still the open one.
    void store_diff(runtime::Context<HistoryView>& cx, CommitDiff loaded);

    const git::LogCommit* open_commit() const {
        return selected && *selected < commits.size() ? &commits[*selected] : nullptr;
    }
};

}  // namespace repo
