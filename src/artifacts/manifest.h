#pragma once

// An artifact's one stored record, `artifact.json` at the top of its
// folder, and the pairing of that record with its folder in memory. Every
// change takes a copy of the record, changes fields and writes it whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "platform/root.h"

namespace artifacts {

// Where an artifact's content came from.
struct Source {
    std::int64_t project = 0;
    std::string workspace;
    std::filesystem::path path;
    friend bool operator==(const Source&, const Source&) = default;
};

struct Manifest {
    std::string id;
    std::string title;
    std::string description;
    // The page kind that serves it ("slides", "whiteboard"); empty for a published page.
    std::string kind;
    std::string entry;
    std::uint16_t port = 0;
    std::uint64_t created = 0;
    std::uint64_t updated = 0;
    std::uint32_t version = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::optional<Source> source;
    std::string share_key;
    std::uint16_t share_port = 0;
    bool shared = false;
    bool share_look_only = false;
    // Every other top-level member, in the order first met.
    base::Json extra = base::Json::object();
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct Artifact {
    std::filesystem::path folder;
    Manifest manifest;
    bool has_thumbnail = false;
    friend bool operator==(const Artifact&, const Artifact&) = default;
};

inline constexpr std::string_view manifest_file = "artifact.json";

[[nodiscard]] base::Result<Manifest> parse_manifest(std::string_view bytes);
// The text of `artifact.json`, as written.
[[nodiscard]] base::Result<std::string> manifest_text(const Manifest& manifest);
// Into the artifact's folder, which must exist; replaced whole or not at all.
[[nodiscard]] base::Result<void> write_manifest(const Artifact& artifact);
std::filesystem::path site_folder(const Artifact& artifact);

// A file of the library's own (a manifest, a thumbnail, a deck's comments),
// in the program's data folder where no agent writes: the bytes reach the
// disk under another name in the same folder, which then replaces the
// target, the folders on the way followed as the user linked them. Named
// apart from the platform's writer, so that an unqualified call here never
// takes this one for a file an agent can reach.
[[nodiscard]] base::Result<void> write_library_file(const std::filesystem::path& path, std::string_view bytes);
// The same for a file an agent can reach (a deck's or a board's site, its
// exports): `path` lies under `root`, the artifact's folder opened, and is
// reached from it without leaving it, missing folders made on the way. A
// link that leads out of the root, the site itself one, is refused with a
// sentence. A caller holding only the folder's path opens it with
// `platform::with_root`.
[[nodiscard]] base::Result<void> write_file_beneath(const platform::Root& root, const std::filesystem::path& path,
                                                    std::string_view bytes);

// Whole seconds since 1970 by the system clock, 0 before it.
std::uint64_t unix_now();

}  // namespace artifacts
