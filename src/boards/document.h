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
#include <initializer_list>
#include <map>
#include <optional>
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
// The same answer as parse_board in one pass that builds nothing: a save
// checks megabytes this way; a refusal carries parse_board's message.
[[nodiscard]] base::Result<void> check_board(std::string_view text);
// check_board of a text decoded from JSON that was read as UTF-8, as a
// save's is: it is UTF-8 already and is not looked at for that again.
[[nodiscard]] base::Result<void> check_decoded_board(std::string_view text);
// A string as decoded, with the FNV-1a hash of its bytes taken as they
// were made (a save's mark costs no pass of its own).
struct DecodedString {
    std::string text;
    std::uint64_t hash = 0;
};
// The members of a JSON object's top level that hold strings, decoded, by
// key (the last of a repeated key); none when the text is not one JSON
// object. Only the named keys are decoded.
std::optional<std::map<std::string, DecodedString, std::less<>>> top_level_strings(
    std::string_view text, std::initializer_list<std::string_view> keys);
std::uint64_t fnv1a(std::string_view bytes);
std::string file_mark(std::string_view text);
// The mark of a text from its FNV-1a hash.
std::string mark_of_hash(std::uint64_t hash);
std::string new_board_text(std::string_view title);

}  // namespace boards
