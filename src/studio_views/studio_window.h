#pragma once

// A picture opened for editing in a window of its own: the picture editor
// as the window's root. Until the studio windows of the workspace take
// over, the files panel's "Edit" opens this.

#include <filesystem>

#include "base/error.h"
#include "runtime/app.h"

namespace studio {

// Opens the picture in a new studio window, or brings the window that
// already shows it to the front. Fails for a file that is no picture the
// studio edits, or when there is no display.
base::Result<void> open_studio_window(const std::filesystem::path& path, runtime::App& app);

}  // namespace studio
