#pragma once

// The board file, site/board.json: reading it within its size limit,
// checking that it is a board, its mark, and the text of a new board. The
// program never writes a board of its own making but the new one: what a
// page saves is written byte for byte, so that its mark stays its own.
//
//   auto text = boards::read_board_file(site);     // missing: an empty board
//   auto board = boards::parse_board(*text);        // an object with `elements`
//   std::string mark = boards::file_mark(*text);   // 16 hexadecimal digits

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace boards {

inline constexpr std::string_view board_file = "board.json";
// Larger files are not read at all.
inline constexpr std::uintmax_t board_file_limit = 16ull * 1024 * 1024;
inline constexpr std::string_view too_large = "board.json is too large to be a board";
inline constexpr std::string_view no_elements = "board.json has no list of `elements`";

// The text of board.json in the site folder; a missing file reads as a new
// board with an empty title, and nothing is written.
[[nodiscard]] base::Result<std::string> read_board_file(const std::filesystem::path& site);
// The board as read, keys in their order; nothing inside `elements` is looked at.
[[nodiscard]] base::Result<base::Json> parse_board(std::string_view text);
std::uint64_t fnv1a(std::string_view bytes);
std::string file_mark(std::string_view text);
std::string new_board_text(std::string_view title);

}  // namespace boards
