#pragma once

// The labels that display paths begin with when a workspace has several
// root folders: each root's own name (or the caller's label), numbered
// "app 2", "app 3" ... when an earlier root already has it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace files {

struct RootInput {
    std::filesystem::path path;
    // Used unchanged when given ("Scratch" for a scratch project's folder).
    std::optional<std::string> label;
};

struct LabelledRoot {
    std::string label;
    std::filesystem::path path;
    friend bool operator==(const LabelledRoot&, const LabelledRoot&) = default;
};

std::vector<LabelledRoot> root_labels(const std::vector<RootInput>& roots);

}  // namespace files
