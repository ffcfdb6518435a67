#pragma once

// The dialog "New emulator": a name, one of the installed system images and
// a phone or tablet screen; "Create and start" has the device manager write
// the emulator's files and start it. Without an installed image it only
// says where to get one.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/avd_files.h"
#include "devices/manager.h"
#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace device_views {

// "Phone (1080 × 2400)" and "Tablet (2560 × 1600)".
std::string_view screen_label(devices::AvdScreen screen);
// "API 35 · Google APIs · x86_64".
std::string image_label(const devices::SystemImage& image);
// "Phone API {n}" after the first image, "Phone" without one.
std::string default_emulator_name(const std::vector<devices::SystemImage>& images);

class NewEmulator {
public:
    using Cx = runtime::Context<NewEmulator>;

    // Reads the images of the manager's SDK (none without one) and opens the
    // dialog with the name field focused.
    static runtime::Entity<NewEmulator> open(runtime::Entity<devices::DeviceManager> manager, gui::Window& window,
                                             runtime::App& app);

    std::vector<devices::SystemImage> system_images;
    std::optional<std::string> create_error;
    gui::TextInput avd_name_input;
    std::size_t selected_image = 0;
    devices::AvdScreen avd_screen = devices::AvdScreen::Phone;

    void select_image(std::size_t index, Cx& cx);
    void choose_screen(devices::AvdScreen screen, Cx& cx);
    void set_create_error(std::string text, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);
};

// The OK button: true when the dialog may close.
bool create_and_start(const runtime::Entity<NewEmulator>& dialog, bool has_images,
                      const runtime::Entity<devices::DeviceManager>& manager, gui::Window& window, runtime::App& app);

}  // namespace device_views
