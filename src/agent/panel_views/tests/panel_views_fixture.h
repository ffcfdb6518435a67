#pragma once

// What the panel drawing's tests share: the panel harness, its chats talking
// to a scripted connection, with the themes, fonts, icons, keymap and fake
// platform services; a window that draws the panel; pictures for a person
// when QM_SCREENSHOTS names a folder.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/panel/tests/panel_harness.h"
#include "agent/panel_views/chat_panel_view.h"
#include "agent/setup/installed.h"
#include "agent/thread/tests/thread_fixture.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/overlay_fixture.h"
#include "theme/fonts/qt_text_system.h"

namespace agent {

class PanelViewTest : public ::testing::Test, public panel_test::PanelHarness<test_support::FakeConnection> {
protected:
    PanelViewTest() {
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
        services.install(app);
        // The machine's own set-up is not what these tests look at.
        app.set_global(SetupProbe{[](const SupportedAgent& agent) {
            return std::vector<SetupStep>{
                SetupStep{std::nullopt, fmt::format("{} is installed", agent.name), "", StepState::Done}};
        }});
        // A detection the panel starts looks up the test's programs, never the machine's.
        InstalledDetection detection;
        detection.surroundings.commands =
            CommandLookup{.find_program = [this](std::string_view name) -> std::optional<std::filesystem::path> {
                              ++looked_up;
                              if (std::ranges::find(programs, name) == programs.end()) return std::nullopt;
                              return std::filesystem::path("/fake/bin") / name;
                          },
                          .own_executable = [](std::string_view) -> base::Result<std::filesystem::path> {
                              return base::fail("No program of its own in a test.");
                          }};
        app.set_global(std::move(detection));
        make_panel();
        root = gui::testing::make_view(app, [this](gui::Window& w) {
            return gui::div().size_full().child(render_chat_panel(panel, w, app, options));
        });
    }
    ~PanelViewTest() override {
        root = {};
        release();
    }

    gui::testing::TestWindow window(QSizeF size, float rem = 16.0f) {
        return gui::testing::TestWindow(app, root, size, rem);
    }
    // The tooltip that shows when the pointer rests on the element.
    std::string tip(gui::testing::TestWindow& w, std::string_view id) {
        w.move_mouse({0, 0});
        w.hover(id);
        w.advance(gui::Window::tooltip_delay);
        return w.tooltip_text().value_or("");
    }
    static std::string input_text(const gui::testing::TestWindow& w, std::string_view id) {
        return w.get(id).element->input->model.text();
    }
    // Answers the chat's "session/new", which sends the waiting prompt.
    void open_session(const char* result = R"({"sessionId":"s1"})") {
        app.run_until_idle();
        link->answer("session/new", result);
        app.run_until_idle();
    }
    // Pictures of the window in the light and the dark theme, for a person to look at.
    void screenshots(gui::testing::TestWindow& w, const std::string& name) {
        const char* out = std::getenv("QM_SCREENSHOTS");
        if (!out) return;
        w.move_mouse({0, 0});
        for (bool dark : {false, true}) {
            kit::WindowTheme follow(w.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            w.draw();
            w.screenshot().save(
                QString::fromStdString(fmt::format("{}/{}-{}.png", out, name, dark ? "dark" : "light")));
        }
    }

    // The programs the fake detection finds, and how often it looked.
    std::vector<std::string> programs;
    int looked_up = 0;
    gui::testing::FakeServices services;
    PanelViewOptions options;
    runtime::Entity<gui::testing::FnView> root;
};

}  // namespace agent
