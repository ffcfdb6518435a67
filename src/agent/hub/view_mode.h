#pragma once

// The application-wide view mode of every chat: every step of a turn, steps
// folded into runs, or only the replies and changes. One value for all
// chats, kept in a global and stored under "chat.view_mode".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/thread/chat_view_mode.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace agent {

inline constexpr std::string_view view_mode_key = "chat.view_mode";

std::string_view view_mode_name(ChatViewMode mode);
// The options menu's label of the mode.
std::string_view view_mode_label(ChatViewMode mode);
// The menu's items, in order.
inline constexpr std::array<ChatViewMode, 3> view_modes = {ChatViewMode::Detailed, ChatViewMode::Normal,
                                                           ChatViewMode::Summary};

// The stored text read back: the JSON string of one of the three names, with
// optional white space around it; anything else (or no row) is Normal.
ChatViewMode decode_view_mode(const std::optional<std::string>& stored);

// The global that holds the mode; absent until set.
struct ViewModeGlobal {
    ChatViewMode mode = ChatViewMode::Normal;
};

// The current mode; Normal while the global is absent.
ChatViewMode view_mode(const runtime::App& app);
void set_view_mode(runtime::App& app, ChatViewMode mode);
// Reads the setting once per run: only while the global is absent.
void load_view_mode(runtime::App& app, const store::StoreHandle& store);
// The menu's action: shows the mode at once, then stores it; a failed write
// is logged and the mode holds for the rest of the run. Redrawing the window
// that holds the menu is the menu's own step.
void choose_view_mode(runtime::App& app, const store::StoreHandle& store, ChatViewMode mode);

}  // namespace agent
