#pragma once

// The small changes of one artifact besides publishing, and its picture.
// Blocking: the background executor runs these.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "artifacts/manifest.h"

namespace artifacts {

inline constexpr int thumbnail_width = 640;
inline constexpr int thumbnail_height = 400;

// Title and folder; `updated` stays.
[[nodiscard]] base::Result<Artifact> rename_artifact(const Artifact& artifact, std::string_view name);
// Title only, and `updated` now; the artifact is read afresh from its folder.
[[nodiscard]] base::Result<void> retitle_artifact(const std::filesystem::path& folder, std::string_view name);
[[nodiscard]] base::Result<void> touch_artifact(const std::filesystem::path& folder);
[[nodiscard]] base::Result<void> set_artifact_source(const std::filesystem::path& folder,
                                                     const std::optional<Source>& source);
[[nodiscard]] base::Result<void> record_share(const Artifact& artifact, const std::string& key, std::uint16_t port,
                                              bool edits_allowed);
// How a picture becomes a thumbnail of at most 640 by 400: a page's top, cut
// at those proportions (a web page runs on below), or the whole picture at
// its own (a deck's slide, a board).
enum class ThumbnailCut { Top, Whole };
// Written compressed, without an alpha channel when the picture has no
// transparency.
[[nodiscard]] base::Result<void> write_thumbnail(const std::filesystem::path& folder, std::string_view picture,
                                                 ThumbnailCut cut = ThumbnailCut::Top);

}  // namespace artifacts
