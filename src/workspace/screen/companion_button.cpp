/*
 * A click looks the demonstration up in the app's globals, so a button drawn before the companion
 * exists works once it does.
 */
#include "workspace/screen/companion_button.h"

#include "kit/button.h"

namespace workspace {

gui::Element companion_try_button(gui::Window& window, runtime::App&) {
    return kit::button(window, "companion-try")
        .label("Show what it does")
        .on_click([](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
            const auto* demo = app.try_global<CompanionDemo>();
            // Calling an empty `std::function` would throw, hence the second test.
            if (demo && demo->show_demo) demo->show_demo(app);
        });
}

}  // namespace workspace
