#pragma once

// Publishing: a folder of built pages, or one HTML page, becomes an
// artifact, or replaces the pages of the artifact that came from the same
// place. The new pages are copied aside first and put in place by a
// rename; the pages they replace are kept in `.versions`, five at most.
// Blocking: the background executor runs these.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "artifacts/manifest.h"
#include "platform/root.h"

namespace artifacts {

inline constexpr std::size_t max_site_files = 5000;
inline constexpr std::uint64_t max_site_bytes = 536870912;
inline constexpr std::size_t kept_versions = 5;

struct PublishRequest {
    std::filesystem::path path;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> entry;
    std::optional<std::string> id;
    std::optional<Source> source;
    // The workspace folder `path` lies in, for a path an agent named: the
    // published folder is reached beneath it. None for the user's own
    // choice, opened as given. Either way, everything below is listed and
    // read from opened folders only.
    std::optional<platform::Root> within = std::nullopt;
};

struct SiteFile {
    std::filesystem::path path;
    std::filesystem::path relative;
};

struct PublishOutcome {
    Artifact artifact;
    // Hidden entries, node_modules and links left out, at every depth.
    std::size_t skipped = 0;
    bool is_new = false;
};

[[nodiscard]] base::Result<PublishOutcome> create_artifact(const std::filesystem::path& library,
                                                           const PublishRequest& request);
[[nodiscard]] base::Result<Artifact> restore_version(const Artifact& artifact, std::uint32_t number);
// The empty start of a deck or a board: an empty site at version 1.
[[nodiscard]] base::Result<Artifact> create_empty_artifact(const std::filesystem::path& library,
                                                           const std::string& title, const std::string& kind);

}  // namespace artifacts
