#pragma once

// The desktop's system-wide keys, chosen once at start: the X server's key
// grabs on a connection of the program's own when the session is X11, else
// the desktop portal's global shortcuts when the session bus has the
// portal, else none, with the reason and what the user can do instead.

#include <memory>

#include "base/error.h"
#include "workspace/app/quick_chat_shortcut.h"

namespace app {

// Key grabs on the root window of the X display named by `display` (the
// DISPLAY variable's form); an error when it cannot be opened.
[[nodiscard]] base::Result<std::shared_ptr<workspace::HotKeyService>> open_x11_hot_keys(const char* display);

// The service this session offers.
workspace::HotKeys desktop_hot_keys();

}  // namespace app
