#pragma once

// The release feed: `latest.json` with its detached Ed25519 signature at
// three sources, tried in order. A feed that fails any check counts as a
// source that did not answer. Blocking: call it on the background executor.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "workspace/updates/update_http.h"

namespace workspace::updates {

struct UpdateSource {
    // Shown in messages: "GitHub", "the mirror", "the backup mirror".
    std::string name;
    // The address of `latest.json`; its signature is this followed by ".sig".
    std::string feed;
    // The folder under which each release's files lie, one folder a tag.
    std::string downloads;
};

// The program's repository on GitHub: the About page links it, a copy that
// cannot update itself opens its latest release, and the feed at GitHub is
// one of its releases' files.
inline constexpr std::string_view repository_page = "https://github.com/Tamberline/Quillmarch";
// The repository's page followed by "/releases/latest".
std::string latest_release_page();

// Where this build reads its releases, with the key that signs them. The
// real one is release_sources(); tests give their own.
struct FeedConfig {
    std::array<UpdateSource, 3> sources;
    // Standard Base64 of the 32-byte Ed25519 public key.
    std::string key;
    HttpSettings http;
};
const FeedConfig& release_sources();

struct Asset {
    std::string url;
    std::string sha256;
    // 0 when the feed gives none.
    std::uint64_t size = 0;
    friend bool operator==(const Asset&, const Asset&) = default;
};

struct Manifest {
    std::string version;
    std::map<std::string, Asset> platforms;
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct ReleaseFeed {
    Manifest manifest;
    // The source that gave it, 0 to 2.
    std::size_t source = 0;
};

inline constexpr std::size_t feed_limit = 1024 * 1024;
inline constexpr std::size_t signature_limit = 1024;

// Standard Base64 with "=" padding, refused unless canonical: the length a
// multiple of four, at most two pads and only at the end, unused bits zero.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

// The signature text (trimmed) checked against the key over the exact body,
// then the body read as a manifest with a plain version.
[[nodiscard]] base::Result<Manifest> verify_feed(std::string_view body, std::string_view signature,
                                                 std::string_view key);
// Only the manifest's form and its version; the signature is not looked at.
[[nodiscard]] base::Result<Manifest> read_manifest(std::string_view body);

[[nodiscard]] base::Result<ReleaseFeed> fetch_release_feed(std::size_t source, const FeedConfig& config);
// The first source whose feed verifies; each failure is logged and named in
// the error when all three fail.
[[nodiscard]] base::Result<ReleaseFeed> check_release_feed(const FeedConfig& config);

}  // namespace workspace::updates
