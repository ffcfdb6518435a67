#pragma once

// What the chats beside a whiteboard or a studio file are given when their
// window makes them: the board chat's context note, and the starters each
// empty chat offers. These only make text; what a chosen starter does is
// the window's business.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

// The whiteboards service, a global that the boards install when they
// exist; without it a board's note says nothing of selection or hand edits.
struct Boards {
    // The last selection the board's page reported (its "ids" member holds
    // the selected items' ids), or none when it reported none.
    std::function<std::optional<base::Json>(std::string_view board_id)> selection;
    // Clears the board's mark that the user changed it by hand since the
    // agent's last turn, and says whether it was set.
    std::function<bool(std::string_view board_id)> take_hand_edit;
};
QM_HOOK(workspace, Boards);

// The form in which a board or studio chat takes its starters.
struct ChatStarter {
    std::string id;
    std::string title;
    std::string subtitle;
    friend bool operator==(const ChatStarter&, const ChatStarter&) = default;
};

// A studio starter with the request to the agent that goes with it; the
// prompt stays with the window and never travels in the starter.
struct StudioPreset {
    std::string_view id;
    std::string_view title;
    std::string_view subtitle;
    std::string_view prompt;
};

// What the board's window fixes when it makes the chat.
struct BoardChat {
    std::string board_id;
    std::filesystem::path folder;
    // The workspace's own board, which the agent's tools name "board".
    bool workspace_board = false;
};

// A fresh note on every call. With the whiteboards service present, each
// call consumes the board's hand-edit mark, so a hand edit is told once.
std::string board_context_note(const BoardChat& board, runtime::App& app);
std::vector<ChatStarter> board_starters(bool workspace_board);

enum class StudioMedia : std::uint8_t { Picture, Video };
std::span<const StudioPreset> studio_presets(StudioMedia media);
std::vector<ChatStarter> studio_starters(StudioMedia media);

}  // namespace workspace
