#pragma once

// The chat panel beside the inbox's cards in one window, with the scripted
// fake agent playing the agent when a test gives it a scenario; questions
// made by the test itself collect their answers.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "agent/panel_views/approval_cards.h"
#include "agent/panel_views/tests/panel_views_fixture.h"
#include "fake_connection_start.h"

namespace agent {

class FormsTest : public PanelViewTest {
protected:
    FormsTest() {
        root = gui::testing::make_view(app, [this](gui::Window& w) {
            return gui::div()
                .size_full()
                .flex_row()
                .child(gui::div().flex_1().min_w(gui::px(0)).h_full().child(render_chat_panel(panel, w, app, options)))
                .child(gui::div()
                           .id("inbox")
                           .w(gui::rem(22))
                           .flex_none()
                           .flex_col()
                           .gap(gui::rem(0.5))
                           .p(gui::rem(0.5))
                           .children(approval_cards(w, app)));
        });
    }

    // The chat's agent is the fake agent from here on.
    void play(const base::Json& scenario) {
        fake.install("gemini");
        fake.scenario(scenario);
        app.set_global(ConnectionStarter{[this](runtime::App& a, const store::StoreHandle&, const WorkspaceInfo&,
                                                std::string_view, std::string_view) {
            if (!live) live = test_support::connect_fake_agent(a, *supported_agent("gemini"), fake);
            return std::static_pointer_cast<ChatConnection>(live);
        }});
    }
    bool wait_for(const std::function<bool()>& done) {
        using namespace std::chrono_literals;
        return app.run_until(done, 20s);
    }
    // The lines the agent received that hold `needle`.
    std::size_t received(std::string_view needle) {
        std::size_t n = 0;
        for (const std::string& line : fake.received())
            if (line.find(needle) != std::string::npos) ++n;
        return n;
    }
    std::string said_to_agent() {
        std::string out;
        for (const std::string& line : fake.received()) out += line + "\n";
        return out;
    }

    // A question of the test's own, in the inbox as a chat would put it there.
    runtime::Entity<PermissionRequest> ask(std::string caption, std::string title,
                                           std::vector<PermissionChoice> choices,
                                           std::optional<AgentForm> form = std::nullopt) {
        auto kept = answers;
        auto request = app.new_entity<PermissionRequest>([&] {
            PermissionRequest r;
            r.caption = std::move(caption);
            r.title = std::move(title);
            r.options = std::move(choices);
            r.form = std::move(form);
            r.responder = [kept](PermissionAnswer answer) { kept->push_back(std::move(answer)); };
            return r;
        });
        ApprovalInbox::add(app, request);
        asked.push_back(request);
        return request;
    }

    static std::string id_of(std::string_view name, const runtime::Entity<PermissionRequest>& request,
                             std::string_view rest = "") {
        return fmt::format("{}{}-{}{}", approval_scope, name, static_cast<std::uint64_t>(request.entity_id()), rest);
    }
    static std::string card_of(std::string_view name, const runtime::Entity<PermissionRequest>& request) {
        return fmt::format("{}-{}", name, static_cast<std::uint64_t>(request.entity_id()));
    }

    test_support::FakeAgent fake;
    std::shared_ptr<LiveConnection> live;
    std::shared_ptr<std::vector<PermissionAnswer>> answers = std::make_shared<std::vector<PermissionAnswer>>();
    // The chats hold their questions; here the test does.
    std::vector<runtime::Entity<PermissionRequest>> asked;
};

// A form of the test's own: the fields given, nothing picked or typed.
inline AgentForm form_of(std::string message, std::vector<FormField> fields) {
    AgentForm form;
    form.message = std::move(message);
    form.fields = std::move(fields);
    form.picked.resize(form.fields.size());
    form.texts.resize(form.fields.size());
    return form;
}

}  // namespace agent
