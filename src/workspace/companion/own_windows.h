#pragma once

// The windows of their own that the program opens beside the workspace
// windows (a lone file, a picture in the studio): it keeps each until the
// user closes it, asking its guard first, and lets go of it then, so that
// its root view is released with it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <optional>

#include <QSizeF>

#include "base/error.h"
#include "gui/view.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace workspace {

// Asked before the window closes at the system's request; false keeps it.
using CloseGuard = std::function<bool(gui::Window&, runtime::App&)>;

struct OwnWindow;

// The open ones by window id; a closed one leaves after the close.
struct OwnWindows {
    std::map<std::uint64_t, std::shared_ptr<OwnWindow>> open;
};

// Opens a window that follows the saved appearance and holds `root` as its
// content. Fails when there is no display to open it on.
base::Result<gui::Window*> open_own_window(runtime::App& app, gui::AnyView root, gui::WindowOptions options,
                                           CloseGuard guard = {});
// The open window of that id, or null once it has closed.
gui::Window* find_own_window(const runtime::App& app, std::uint64_t id);
// Brings the window to the front; "window not found" when it has closed.
base::Result<void> activate_own_window(runtime::App& app, std::uint64_t id);
// The system's close, guard and all, once the current update has finished.
void request_close(runtime::App& app, std::uint64_t id);

// The size of the primary display's available area, when there is one.
std::optional<QSizeF> primary_display_size();

}  // namespace workspace
