#pragma once

// The notifications of the workspace window's operations.

#include <cstdint>
#include <string>

#include "gui/overlay.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace workspace {

// A notification of the workspace window, dismissed after the usual while.
gui::Notification notice(std::string id, std::string text, gui::NotificationKind kind = gui::NotificationKind::Info);

}  // namespace workspace
