#pragma once

// Display paths: how the workspace names a file to users and agents. With one
// root, the path relative to it ("src/main.cpp", "" for the root itself);
// with several, the root's name in front ("app/src/main.cpp", "app").
// "/" is the only separator; "\" is an ordinary byte of a name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace files {

struct WorkspaceRoot {
    std::string name;  // unique within the workspace
    std::filesystem::path path;
    friend bool operator==(const WorkspaceRoot&, const WorkspaceRoot&) = default;
};

struct RootFolder {
    std::filesystem::path path;
    std::optional<std::string> label = std::nullopt;
};

// One root per folder, in order: the label, else the folder's last
// component, else "folder"; a name taken by an earlier root gets " 2", " 3" ...
std::vector<WorkspaceRoot> make_roots(const std::vector<RootFolder>& folders);

std::string compose_display_path(std::size_t root_count, const WorkspaceRoot& root, std::string_view relative);

// None when no root holds the path; the deepest root wins, and of two equal
// roots the later one.
std::optional<std::string> display_path(const std::vector<WorkspaceRoot>& roots, const std::filesystem::path& path);
// The root and the relative part (a view into `display`); none when no root
// has that name or the relative part would leave the root.
std::optional<std::pair<const WorkspaceRoot*, std::string_view>> split_display_path(
    const std::vector<WorkspaceRoot>& roots, std::string_view display);
std::optional<std::filesystem::path> resolve_display_path(const std::vector<WorkspaceRoot>& roots,
                                                          std::string_view display);

// Whether `folder` is `path` or one of its folders, component by component.
bool path_holds(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace files
