#pragma once

// The log view's picker of one app: a search field over the apps installed
// on the device, "All apps" and "This project" on top. The view hears the
// choice as `AppChosen`.

#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace device_log_views {

// None stands for all apps, "mine" for this project's.
struct AppChosen {
    std::optional<std::string> app;
};

class AppPicker {
public:
    using Cx = runtime::Context<AppPicker>;
    static runtime::Entity<AppPicker> create(runtime::App& app);

    void set_packages(std::vector<std::string> packages, Cx& cx);
    void set_offer_mine(bool offer, Cx& cx);
    // Marks `choice` and starts again with an empty search that has the keys.
    void open_with(std::optional<std::string> choice, gui::Window& window, Cx& cx);
    void pick(std::optional<std::string> value, Cx& cx);
    // The apps whose name holds the search text, in the device's order.
    std::vector<std::string> matching() const;

    const gui::TextInput& search() const { return m_search; }
    gui::Element render(gui::Window& window, Cx& cx);

private:
    std::vector<std::string> m_apps;
    std::optional<std::string> m_choice;
    gui::TextInput m_search{{.placeholder = "Find an app\u2026"}};
    bool m_offer_mine = false;
};

}  // namespace device_log_views
