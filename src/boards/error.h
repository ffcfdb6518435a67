#pragma once

// The whiteboards' failures and their log targets.

#include <string_view>

#include "base/error.h"

namespace boards {

inline constexpr const char* log_target = "qm_boards";
inline constexpr const char* kind_log_target = "qm_boards::kind";
inline constexpr const char* hub_log_target = "qm_boards::hub";

enum class BoardsError {
    Read,    // board.json could not be read, or is too large
    Parse,   // board.json is no board
    Write,   // a board's file or picture could not be written
    Create,  // a new board could not be made
};
constexpr std::string_view error_domain(BoardsError) { return "boards"; }

}  // namespace boards
