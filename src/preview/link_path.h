#pragma once

// Where a link or a picture of a rendered document points on disk, read
// against the document's own folder: anchors, other schemes and network
// paths point nowhere, so a document can never send the program to a
// server or to another program by a link.

#include <filesystem>
#include <optional>
#include <string_view>

namespace preview {

// The folder a document's relative links start from: its parent folder, or
// "." for a bare name.
std::filesystem::path link_base(const std::filesystem::path& document);

// The local path a link names: "file://" dropped, the query and fragment
// cut, percent escapes decoded, joined to `base` and folded ("." dropped,
// ".." taking back a name). None for an empty link, an anchor, a link with
// a scheme (a colon from the third byte on), or a path that begins with two
// separators.
std::optional<std::filesystem::path> link_path(const std::filesystem::path& base, std::string_view link);

// `link_path`, kept only when something is there to open, or when it lies on
// a network drive, which is not looked at here.
std::optional<std::filesystem::path> existing_link_path(const std::filesystem::path& base, std::string_view link);

}  // namespace preview
