#pragma once

// The artifacts folder and what it holds: one folder per artifact, named
// from its title, with `artifact.json`, the live pages in `site`, an
// optional `.thumbnail.png` and up to five earlier sites in `.versions`.
// Every operation here blocks on the disk: the background executor runs
// them. None reports an error; what cannot be read is left out.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artifacts/manifest.h"

namespace artifacts {

inline constexpr std::string_view artifacts_folder_name = "Quillmarch Artifacts";
inline constexpr std::string_view thumbnail_file = ".thumbnail.png";
inline constexpr std::string_view versions_folder = ".versions";

// QUILLMARCH_ARTIFACTS, else the data folder's `artifacts` when
// QUILLMARCH_DATA_DIR is set, else the Documents folder's, else the home
// folder's "Quillmarch Artifacts", else the data folder's `artifacts`.
std::filesystem::path artifacts_folder();

std::optional<Artifact> read_artifact(const std::filesystem::path& folder);
// Newest first. Copies of a folder meet here: of the artifacts sharing an id
// or a port, the least recently updated keeps it, the others are rewritten
// with their own.
std::vector<Artifact> list_artifacts(const std::filesystem::path& library);

struct KeptVersion {
    std::uint32_t number = 0;
    // When the version was replaced: its folder's last change, Unix seconds.
    std::int64_t replaced = 0;
    friend bool operator==(const KeptVersion&, const KeptVersion&) = default;
};
// Highest number first.
std::vector<KeptVersion> list_versions(const std::filesystem::path& artifact_folder);

std::string folder_name_for(std::string_view title);
// The words of a title joined by single spaces, at most 120 characters.
std::string collapsed_title(std::string_view title);
// The first of the list whose id is the key, else whose title is the key in
// any letter case (Unicode's), else whose title holds it so.
std::optional<Artifact> pick_by_name(const std::vector<Artifact>& list, std::string_view key);
// The parent joined with `name`, or with "name 2", "name 3"... : the first
// that nothing takes (a broken link takes its name) or that is `own`.
std::filesystem::path free_folder_path(const std::filesystem::path& parent, std::string_view name,
                                       const std::optional<std::filesystem::path>& own = std::nullopt);
bool is_html_file(const std::filesystem::path& path);
std::string slash_path(const std::filesystem::path& path);

}  // namespace artifacts
