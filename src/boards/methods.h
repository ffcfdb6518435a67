#pragma once

// The agents' board methods: board.guide (how a board is written),
// board.list (the workspace's boards), board.look (what is on one, what the
// user selected, whether they changed it by hand) and board.create. They
// keep no state; the hand-edit count that board.look takes is the kind's.

#include <cstdint>
#include <optional>
#include <string>

#include "artifacts/manifest.h"
#include "base/json.h"
#include "runtime/app.h"

namespace boards {

inline constexpr std::string_view missing_project = "missing `project_id`";
inline constexpr std::string_view no_whiteboards = "this build has no whiteboards";

std::string board_guide_text();
// A whole number in the signed 64-bit range; anything else counts as missing.
std::optional<std::int64_t> project_of(const base::Json& params);
// The board whose own chat this workspace is: its folder is among the workspace's.
std::optional<artifacts::Artifact> own_board(std::int64_t project, runtime::App& app);

// In the order guide, look, create, list.
void register_methods(runtime::App& app);

}  // namespace boards
