#pragma once

// Workspaces ("projects" in the tables): the record, its ids, the program's
// own kinds, the Chats workspace, and a workspace's extra folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace store {

enum class ProjectKind { Folder, Empty, Github, Presentation };

std::string_view project_kind_text(ProjectKind kind);

struct Project {
    std::int64_t id = 0;
    std::string name = {};
    // The primary folder.
    std::filesystem::path path = {};
    // The extra folders, by position and then path.
    std::vector<std::filesystem::path> folders = {};
    std::int64_t last_opened_at = 0;
    ProjectKind kind = ProjectKind::Folder;
    // The primary folder is a scratch folder of the program's own.
    bool main_is_scratch = false;
    std::optional<std::uint8_t> color = {};

    // Reads a "SELECT * FROM projects" row; the extra folders stay empty.
    [[nodiscard]] static base::Result<Project> from_row(const Row& row);
    // The primary folder, then the extra folders.
    std::vector<std::filesystem::path> all_folders() const;
    // The folders that hold the user's files: without a scratch primary folder.
    std::vector<std::filesystem::path> user_folders() const;
};

// One more than the larger of the largest id and the largest id ever removed.
[[nodiscard]] base::Result<std::int64_t> next_project_id(Connection& conn);
// A new folder "<ms>-<n>" in the parent (`now_ms` from the store's clock),
// made with its parents and normalized.
[[nodiscard]] base::Result<std::filesystem::path> new_workspace_folder(const std::filesystem::path& parent,
                                                                       std::int64_t now_ms);
// The empty workspaces whose folder is gone and lay in a folder named "workspaces".
std::vector<std::pair<std::int64_t, std::filesystem::path>> lost_workspace_folders(Connection& conn);

[[nodiscard]] base::Result<Project> open_project(const StoreHandle& store, const std::filesystem::path& path);
[[nodiscard]] base::Result<Project> open_github_project(const StoreHandle& store, const std::string& name,
                                                        const std::filesystem::path& path);
[[nodiscard]] base::Result<Project> open_presentation_project(const StoreHandle& store, const std::string& name,
                                                              const std::filesystem::path& path);
[[nodiscard]] base::Result<std::optional<Project>> find_presentation_project(const StoreHandle& store,
                                                                             const std::filesystem::path& path);
[[nodiscard]] base::Result<void> move_presentation_project(const StoreHandle& store,
                                                           const std::filesystem::path& old_path,
                                                           const std::filesystem::path& new_path);
[[nodiscard]] base::Result<Project> create_empty_project(const StoreHandle& store, const std::string& name,
                                                         const std::filesystem::path& parent);
[[nodiscard]] base::Result<Project> ensure_scratch_project(const StoreHandle& store,
                                                           const std::filesystem::path& parent);
[[nodiscard]] base::Result<std::optional<Project>> scratch_project(const StoreHandle& store);
bool is_scratch_project(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<std::optional<Project>> get_project(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<std::vector<Project>> list_projects(const StoreHandle& store);
[[nodiscard]] base::Result<Project> load_folders(const StoreHandle& store, Project project);
[[nodiscard]] base::Result<void> touch_project(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<void> rename_project(const StoreHandle& store, std::int64_t id, const std::string& name);
[[nodiscard]] base::Result<void> set_project_color(const StoreHandle& store, std::int64_t id,
                                                   std::optional<std::uint8_t> color);
[[nodiscard]] base::Result<void> remove_project(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<std::int64_t> remake_scratch_folders(const StoreHandle& store,
                                                                const std::filesystem::path& parent);

[[nodiscard]] base::Result<Project> add_folder(const StoreHandle& store, std::int64_t id,
                                               const std::filesystem::path& path);
[[nodiscard]] base::Result<Project> remove_folder(const StoreHandle& store, std::int64_t id,
                                                  const std::filesystem::path& path,
                                                  const std::filesystem::path& parent);
[[nodiscard]] base::Result<Project> make_primary_folder(const StoreHandle& store, std::int64_t id,
                                                        const std::filesystem::path& path);

}  // namespace store
