#pragma once

// What the panel drawing's tests share: the drawn panel's harness, its chats
// talking to a scripted connection; pictures for a person when
// QM_SCREENSHOTS names a folder.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "agent/panel_views/tests/panel_view_harness.h"
#include "agent/thread/tests/thread_fixture.h"
#include "gui/testing/fake_services.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "kit/appearance.h"
#include "kit/icons.h"
#include "kit/tests/overlay_fixture.h"
#include "theme/fonts/qt_text_system.h"

namespace agent {

class PanelViewTest : public ::testing::Test, public panel_test::PanelViewHarness<test_support::FakeConnection> {
protected:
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
    // A question and its answer in the chat, drawn, and "draft" typed in
    // the composer.
    void answered_with_a_draft(gui::testing::TestWindow& w) {
        p().thread().update(app, [](ChatThread& t, ChatThread::Cx& cx) {
            t.push_entry(UserMessage{"go", {}, std::nullopt}, cx);
            t.push_agent_message("Here is **the** answer.", cx);
        });
        w.draw();
        w.click("composer-input");
        w.type("draft");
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
};

}  // namespace agent
