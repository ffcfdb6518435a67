#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_text.h"

// A workspace's folders as a chat sees them.
namespace agent {

struct WorkspaceFolder {
    std::filesystem::path path;
    std::uint8_t flag = 1;
};

// The chat's workspace: its main folder first, then the further ones.
struct WorkspaceContext {
    WorkspaceFolder main;
    std::vector<WorkspaceFolder> further;
    // A workspace without a project folder, working in a scratch folder of its own.
    bool scratch = false;
    // The program's own read-only copy of a GitHub repository.
    bool github_copy = false;
};

struct FolderSpec {
    std::filesystem::path path;
    std::uint8_t flag = 1;
    std::optional<std::string> label;
};

struct LabelledFolder {
    std::string label;
    std::filesystem::path path;
    std::uint8_t flag = 1;
    friend bool operator==(const LabelledFolder&, const LabelledFolder&) = default;
};

// Gives every folder a label: its own, else the last component of its path
// ("folder" when it has none); a label an earlier folder has already gets a
// space and a number from 2 up.
std::vector<LabelledFolder> folder_labels(const std::vector<FolderSpec>& folders);

// The main folder first, labelled "Scratch" in a scratch workspace, then the
// further folders, with their labels completed.
std::vector<LabelledFolder> workspace_folders(const WorkspaceContext& workspace);

// The absolute path that a display path names: with one folder the whole
// text is relative to it; with several the first "/"-separated part names the
// folder by its label. "." parts are skipped. None when no folder matches.
std::optional<std::filesystem::path> resolve_display_path(const std::vector<LabelledFolder>& folders,
                                                          std::string_view display_path);

// The path as text; bytes that are not valid UTF-8 become U+FFFD.
using platform::path_text;

}  // namespace agent
