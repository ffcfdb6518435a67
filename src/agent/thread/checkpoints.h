#pragma once

// The working-tree checkpoints a chat takes before each prompt and restores
// on request. The calls block and run on the background executor.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace agent {

struct RestoreReport {
    // The checkpoint of the files just before restoring (the undo point).
    std::optional<std::string> before;
    std::uint64_t put_back = 0;
    std::uint64_t removed = 0;
    // Untracked files the checkpoint could not hold, left as they were.
    std::uint64_t kept_untracked = 0;
    friend bool operator==(const RestoreReport&, const RestoreReport&) = default;
};

class Checkpoints {
public:
    virtual ~Checkpoints() = default;
    // A checkpoint of the folder's files; none when there is nothing to keep
    // (not a repository, for one).
    [[nodiscard]] virtual base::Result<std::optional<std::string>> create(const std::filesystem::path& folder,
                                                                          const std::string& message) = 0;
    // Makes a checkpoint of the present files, then puts the folder back to
    // the checkpoint.
    [[nodiscard]] virtual base::Result<RestoreReport> restore(const std::filesystem::path& folder,
                                                              const std::string& checkpoint) = 0;
};

}  // namespace agent
