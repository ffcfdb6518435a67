#include "boards/document.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/utf8.h"
#include "boards/error.h"
#include "platform/read_file.h"

namespace boards {
namespace fs = std::filesystem;

namespace {

base::Error read_error(std::string cause) {
    return base::Error(BoardsError::Read, fmt::format("board.json cannot be read: {}", cause));
}

}  // namespace

base::Result<std::string> read_board_file(const fs::path& site) {
    const fs::path path = site / board_file;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) return base::fail(read_error(error.message()));
    if (!fs::exists(status)) return new_board_text("");
    if (!fs::is_regular_file(status)) return base::fail(read_error("it is not a regular file"));
    // The size is checked in the same open that reads, so a file that grows
    // meanwhile is cut at the limit rather than read whole.
    std::optional<std::string> text = platform::read_regular_file(path, board_file_limit + 1);
    if (!text) {
        const int cause = errno;
        const std::uintmax_t size = fs::file_size(path, error);
        if (!error && size > board_file_limit) return base::fail(BoardsError::Read, std::string(too_large));
        if (error && error == std::errc::no_such_file_or_directory) return new_board_text("");
        return base::fail(read_error(cause != 0 ? std::strerror(cause) : "the file could not be opened"));
    }
    if (text->size() > board_file_limit) return base::fail(BoardsError::Read, std::string(too_large));
    if (auto at = base::invalid_utf8_at(*text))
        return base::fail(read_error(fmt::format("the bytes at offset {} are not UTF-8", *at)));
    return std::move(*text);
}

base::Result<base::Json> parse_board(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed)
        return base::fail(BoardsError::Parse, fmt::format("board.json is not JSON: {}", parsed.error().message()));
    const base::Json* elements = parsed->is_object() ? base::json_member(*parsed, "elements") : nullptr;
    if (!elements || !elements->is_array()) return base::fail(BoardsError::Parse, std::string(no_elements));
    return std::move(*parsed);
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string file_mark(std::string_view text) { return fmt::format("{:016x}", fnv1a(text)); }

std::string new_board_text(std::string_view title) {
    base::Json board = base::Json::object();
    board["version"] = 1;
    board["title"] = std::string(title);
    board["elements"] = base::Json::array();
    return board.dump(2, ' ', false, base::Json::error_handler_t::replace) + "\n";
}

}  // namespace boards
