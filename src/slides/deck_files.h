#pragma once

// A deck's page files on disk: which names the page may write, reading them
// into shared buffers, and writing or removing one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace slides {

// Shared and never changed once made, so steps and snapshots hold one copy.
using Content = std::shared_ptr<const std::string>;
// Ordered by the paths' bytes.
using FileMap = std::map<std::string, Content>;

inline constexpr std::uint64_t page_file_limit = 4ull * 1024 * 1024;

std::uint64_t fnv1a(std::string_view bytes);
// 16 lower-case hexadecimal digits; the empty text for a missing file.
std::string mark_of(const Content& content);
std::string mark_of(std::string_view bytes);

// "deck.json", "deck.css" and "slides/<stem>.html", the stem 1 to 80 of
// A-Z, a-z, 0-9, "-" and "_".
bool is_page_file(std::string_view path);
// Refuses roots, "." and ".." parts, parts that begin with a dot, NUL, ":"
// and "\", so that a deck stays portable.
[[nodiscard]] base::Result<std::string> safe_relative_path(std::string_view name);

// A slide's text with each inline `rotate: <angle>` (which the program's
// engine does not know) made the transform it means: `transform:
// rotate(<angle>)` in its place, or put first in the element's transform, as
// the property turns before the transform does. Every other byte is kept;
// none when there is nothing to make.
std::optional<std::string> turns_as_transforms(std::string_view html);

// What one reading of a deck's folder found. A file that is not there (or
// not a plain UTF-8 file of at most 4 MiB, which the deck cannot hold) is
// absent; one whose reading failed for a passing reason (descriptors run
// out, a permission taken away for a moment) is named in `failed`, so that
// the deck keeps what it held rather than taking it for deleted.
struct FolderReading {
    FileMap files;
    // Names that could not be read, each with its error.
    std::vector<std::pair<std::string, base::Error>> failed;
    // The slides folder could not be listed for a passing reason: every
    // slide the deck holds is unknown, not gone.
    std::optional<base::Error> slides_unlisted;
};

// The folder a deck's files are reached from, the artifact's folder that
// holds `site`: every reading and writing of them stays inside it, so a site,
// a slides/ or a media/ folder that is a link leading out of it is refused
// (read as holding nothing), while a link that stays inside is followed.
std::filesystem::path deck_root(const std::filesystem::path& site);

// Only a plain file of at most 4 MiB that is UTF-8 text goes in; anything
// else leaves the map as it was.
void load_deck_file(const std::filesystem::path& site, FileMap& map, const std::string& name);
// `known`, the files the deck holds now, lets equal bytes be kept as they are.
FolderReading read_deck_folder(const std::filesystem::path& site, const FileMap* known = nullptr);
FileMap read_page_files(const std::filesystem::path& site);

// Without content the file is removed; a file already gone is no error.
[[nodiscard]] base::Result<void> write_page_file(const std::filesystem::path& site, std::string_view name,
                                                 const std::optional<std::string_view>& content);

// deck.json and deck.css of a new deck; stops at the first failure.
[[nodiscard]] base::Result<void> write_starting_files(const std::filesystem::path& site, std::string_view title,
                                                      std::string_view look_id);

}  // namespace slides
