#pragma once

// What views outside the root view ask of a workspace window: the rail's
// buttons, the quick chat window's hand-over of its chat, and a hit of the
// chat search. A request whose window or root view has gone is dropped
// without a word.

#include <cstdint>
#include <optional>

#include "base/error.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace workspace {

// The rail's utilities and settings buttons, as click handlers.
void rail_show_utilities(const gui::ClickEvent&, gui::Window& window, runtime::App&);
void rail_open_settings(const gui::ClickEvent&, gui::Window& window, runtime::App&);

// The quick chat window's chat, to be shown in the workspace window.
struct QuickChatRequest {
    std::int64_t chat_id = 0;
    // The chat's own workspace, shown in place of the one in front when listed.
    std::optional<std::int64_t> workspace_id = std::nullopt;
};
inline constexpr std::string_view quick_chat_unusable = "The workspace could not be opened.";
// In the main window, brought in front of other programs first when asked;
// none when there is no main window to take it.
std::optional<base::Result<void>> open_from_quick_chat(bool bring_forward, const QuickChatRequest& request,
                                                       runtime::App& app);

// A hit of the search over every chat.
struct ChatSearchHit {
    std::int64_t workspace_id = 0;
    std::int64_t chat_id = 0;
    // The chat opens scrolled to it.
    std::optional<std::int64_t> message_id = std::nullopt;
};
// In the window's root view, or the main window's when the window has none
// (a companion window).
void open_chat_search_hit(const ChatSearchHit& hit, std::uint64_t window_id, runtime::App& app);
// The same after the current update, so that the search's dialog has closed.
void open_hit_in_window(const ChatSearchHit& hit, std::uint64_t window_id, runtime::App& app);

}  // namespace workspace
