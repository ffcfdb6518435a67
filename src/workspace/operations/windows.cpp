/*
 * Builds notifications and turns a window id back into a window by searching those the AppState
 * global lists; without that global, or with no match, the answer is null.
 */
#include "workspace/operations/windows.h"

#include "workspace/app_state.h"

namespace workspace {

gui::Notification notice(std::string id, std::string text, gui::NotificationKind kind) {
    gui::Notification n;
    n.id = std::move(id);
    n.text = std::move(text);
    n.kind = kind;
    return n;
}

gui::Window* find_open_window(const runtime::App& app, std::uint64_t id) {
    const auto* state = app.try_global<AppState>();
    if (!state) return nullptr;
    for (auto* window : state->open_windows())
        if (window && window->id() == id) return window;
    return nullptr;
}

}  // namespace workspace
