#pragma once

// Reaching a window again after a wait: work that comes back later holds the
// window's id, never the window, and does nothing when it has closed.

#include <cstdint>
#include <string>

#include "gui/overlay.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace workspace {

// A notification of the workspace window, dismissed after the usual while.
gui::Notification notice(std::string id, std::string text, gui::NotificationKind kind = gui::NotificationKind::Info);

// The open window with this id, or none.
gui::Window* find_open_window(const runtime::App& app, std::uint64_t id);

}  // namespace workspace
