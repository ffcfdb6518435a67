#pragma once

// One file's history for its dialog: the newest 200 commits that changed
// it, following it across moves, and what the chosen commit did to it. The
// newest commit is chosen once the list arrives; choosing another drops the
// load of the one before, so only the last choice's changes arrive.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "git/diff.h"
#include "git/log.h"
#include "runtime/app.h"

namespace repo {

inline constexpr std::uint32_t file_history_limit = 200;

// Loading until it arrives; a failure is its message with its causes.
template <class T>
struct Loading {
    std::variant<std::monostate, T, std::string> value;
    bool loading() const { return value.index() == 0; }
    const T* loaded() const { return std::get_if<T>(&value); }
    const std::string* failed() const { return std::get_if<std::string>(&value); }
};

struct FileHistory {
    // The log is loading when it is returned.
    static runtime::Entity<FileHistory> create(runtime::App& app, std::filesystem::path folder, std::string path);

    std::filesystem::path folder;
    // From `folder`.
    std::string path;
    std::optional<std::size_t> selected;
    Loading<std::vector<git::LogCommit>> log;
    Loading<std::vector<git::DiffFile>> diff;
    runtime::Task<void> log_task;
    runtime::Task<void> diff_task;

    // Loads that commit's changes to the file again, even when it is the one chosen.
    void select(runtime::Context<FileHistory>& cx, std::size_t index);
};

}  // namespace repo
