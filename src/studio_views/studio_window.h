#pragma once

// A picture opened for editing in a window of its own: the picture editor
// as the window's root. Until the studio windows of the workspace take
// over, the files panel's "Edit" opens this. The video editor's window
// shares the list of open windows.

#include <any>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace studio {

// Opens the picture in a new studio window, or brings the window that
// already shows it to the front. Fails for a file that is no picture the
// studio edits, or when there is no display.
base::Result<void> open_studio_window(const std::filesystem::path& path, runtime::App& app);

// A window that `show_studio_window` opened, and the entity it shows.
struct OpenedWindow {
    std::unique_ptr<gui::Window> window;
    std::any root;
};
// Brings the studio window that shows the file to the front, or opens one
// with `open`; fails when there is no display.
base::Result<void> show_studio_window(const std::filesystem::path& path, runtime::App& app,
                                      const std::function<OpenedWindow()>& open);

}  // namespace studio
