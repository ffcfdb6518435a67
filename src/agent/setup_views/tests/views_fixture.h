#pragma once

// What the set-up views' tests share: an application with the themes, the
// keymap, the icons and fake platform services, a view that draws what a
// test gives it, steps to draw, and pictures of what was drawn when
// QM_SCREENSHOTS names a folder.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "agent/setup/setup_checks.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/overlay_fixture.h"
#include "theme/fonts/qt_text_system.h"

namespace agent::tests {

inline SetupStep step(StepState state, std::string title = "A step", std::optional<StepAction> action = {},
                      std::string detail = "Its detail.") {
    return SetupStep{std::move(action), std::move(title), std::move(detail), state};
}

inline void save_screenshot(gui::testing::TestWindow& w, const std::string& name) {
    if (const char* out = std::getenv("QM_SCREENSHOTS"))
        w.screenshot().save(QString::fromStdString(std::string(out) + "/" + name));
}

struct ViewsTest : ::testing::Test {
    ViewsTest() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
        services.install(app);
    }
    // Pictures of the window in the dark and the light theme, for a person
    // to look at; the dark theme is applied again afterwards.
    void screenshots(gui::testing::TestWindow& w, const std::string& name) {
        if (!std::getenv("QM_SCREENSHOTS")) return;
        for (bool dark : {false, true}) {
            kit::WindowTheme follow(w.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            w.draw();
            save_screenshot(w, name + (dark ? "-dark.png" : "-light.png"));
        }
    }

    runtime::TestApp app;
    gui::testing::FakeServices services;
};

}  // namespace agent::tests
