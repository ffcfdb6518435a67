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

// Only a plain file of at most 4 MiB that is UTF-8 text goes in; anything
// else leaves the map as it was.
void load_deck_file(const std::filesystem::path& site, FileMap& map, const std::string& name);
FileMap read_page_files(const std::filesystem::path& site);

// Without content the file is removed; a file already gone is no error.
[[nodiscard]] base::Result<void> write_page_file(const std::filesystem::path& site, std::string_view name,
                                                 const std::optional<std::string_view>& content);

// deck.json and deck.css of a new deck; stops at the first failure.
[[nodiscard]] base::Result<void> write_starting_files(const std::filesystem::path& site, std::string_view title,
                                                      std::string_view look_id);

}  // namespace slides
