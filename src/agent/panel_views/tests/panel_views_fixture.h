#pragma once

// What the panel drawing's tests share: an application with the themes,
// fonts, icons, keymap and fake platform services; a store with one
// workspace; a panel whose chats talk to a scripted connection; a window
// that draws the panel; pictures for a person when QM_SCREENSHOTS names a
// folder.

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "agent/connection/tests/store_fixture.h"
#include "agent/hub/chats.h"
#include "agent/panel/chat_panel.h"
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

class PanelViewTest : public ::testing::Test {
protected:
    PanelViewTest() {
        installed_list().forget();
        app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
        theme::init_fonts(app);
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        kit::use_builtin_icons();
        services.install(app);
        app.set_global(
            ConnectionStarter{[this](runtime::App&, const store::StoreHandle&, const WorkspaceInfo&, std::string_view,
                                     std::string_view) { return std::static_pointer_cast<ChatConnection>(link); }});
        // The machine's own set-up is not what these tests look at.
        app.set_global(SetupProbe{[](const SupportedAgent& agent) {
            return std::vector<SetupStep>{
                SetupStep{std::nullopt, fmt::format("{} is installed", agent.name), "", StepState::Done}};
        }});
        chats = ChatHub::workspace_chats_for(app, f.store(), f.project());
        panel = ChatPanel::create(app, PanelSetup{.store = f.store(),
                                                  .chats = chats,
                                                  .workspace = WorkspaceInfo::from_workspace(f.project()),
                                                  .folder = std::nullopt,
                                                  .sources = std::nullopt,
                                                  .artifact = std::nullopt,
                                                  .pull_requests = {},
                                                  .row_mark = {},
                                                  .done_source = {},
                                                  .offers_agent_menu = true});
        root = gui::testing::make_view(app, [this](gui::Window& w) {
            return gui::div().size_full().child(render_chat_panel(panel, w, app, options));
        });
    }
    ~PanelViewTest() override {
        root = {};
        panel = {};
        chats = {};
        ChatHub::remove_workspace(app, f.project().id);
        app.run_until_idle();
        installed_list().forget();
    }

    gui::testing::TestWindow window(QSizeF size, float rem = 16.0f) {
        return gui::testing::TestWindow(app, root, size, rem);
    }
    void act(const std::function<void(ChatPanel&, ChatPanel::Cx&)>& fn) {
        panel.update(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { fn(p, cx); });
        app.run_until_idle();
    }
    const ChatPanel& p() { return panel.read(app); }
    const ChatThread& chat() { return p().thread().read(app); }
    void type(std::string text) {
        act([&](ChatPanel& p, ChatPanel::Cx& cx) { p.set_composer_text(std::move(text), cx); });
    }
    void send(std::string text) {
        type(std::move(text));
        act([](ChatPanel& p, ChatPanel::Cx& cx) { p.submit(cx); });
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
        for (bool dark : {false, true}) {
            kit::WindowTheme follow(w.window(), [dark](const runtime::App&) {
                return dark ? theme::AppearanceChoice::dark() : theme::AppearanceChoice::light();
            });
            w.draw();
            w.screenshot().save(
                QString::fromStdString(fmt::format("{}/{}-{}.png", out, name, dark ? "dark" : "light")));
        }
    }

    test_support::StoreFixture f;
    runtime::TestApp app;
    gui::testing::FakeServices services;
    std::shared_ptr<test_support::FakeConnection> link = std::make_shared<test_support::FakeConnection>();
    runtime::Entity<WorkspaceChats> chats;
    runtime::Entity<ChatPanel> panel;
    PanelViewOptions options;
    runtime::Entity<gui::testing::FnView> root;
};

}  // namespace agent
