#pragma once

// The download of a release file: from the source that answered the check
// and, when it fails, from the later ones, each of which must offer the very
// same version; checked against the feed's size and SHA-256 while it is
// written, then unpacked into the updates folder's "staged". Blocking: call
// it on the background executor.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "workspace/updates/feed.h"
#include "workspace/updates/install.h"

namespace workspace::updates {

struct DownloadRequest {
    InstallKind kind = InstallKind::Unmanaged;
    std::string version;
    std::map<std::string, Asset> platforms;
    std::size_t source = 0;
    std::filesystem::path updates_folder;
    std::string platform_key;
    // Bytes written in the running attempt, read by the UI thread.
    std::shared_ptr<std::atomic<std::uint64_t>> progress;
};

inline constexpr std::uint64_t download_limit = 2ULL * 1024 * 1024 * 1024;

// The part of `url` after the GitHub source's release folder, when it is a
// plain path of release files there.
std::optional<std::string> release_tail(std::string_view url, std::string_view github_downloads);

// Whether a digest written as 64 lower-case hex digits names the same bytes
// as the feed's text (trimmed, any letter case).
bool checksum_matches(std::string_view digest, std::string_view expected);

// The staged update's path.
[[nodiscard]] base::Result<std::filesystem::path> download_update(const DownloadRequest& request,
                                                                  const FeedConfig& config);

// Starts `program` from the search path with the arguments and waits.
[[nodiscard]] base::Result<void> run_unpacker(const std::string& program, const std::vector<std::string>& args);

// What an earlier run downloaded and staged; errors are ignored.
void remove_updates_folder(const std::filesystem::path& updates_folder);

}  // namespace workspace::updates
