#pragma once

// The confirmations before an emulator's data is wiped or the emulator is
// deleted: neither can be undone. The device manager does the work; a
// notification in the same window says how it went.

#include <string>
#include <string_view>

#include "gui/window.h"
#include "runtime/app.h"

namespace device_views {

void open_wipe_confirmation(std::string_view avd_id, gui::Window& window, runtime::App& app);
void open_delete_confirmation(std::string_view avd_id, gui::Window& window, runtime::App& app);

}  // namespace device_views
