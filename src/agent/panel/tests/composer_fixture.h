#pragma once

// A chat panel of a store fixture's workspace whose agent connection never
// answers, with the panel's events collected: what the composer's tests, the
// model's and the views', start from.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "agent/panel/chat_panel.h"
#include "agent/panel/tests/fake_connection.h"
#include "agent/panel/tests/panel_fixture.h"
#include "agent/setup/installed.h"
#include "runtime/test_app.h"

namespace agent::panel_test {

class ComposerFixture {
public:
    ComposerFixture() {
        installed_list().forget();
        app.set_global(
            ConnectionStarter{[this](runtime::App&, const store::StoreHandle&, const WorkspaceInfo&, std::string_view,
                                     std::string_view) { return std::static_pointer_cast<ChatConnection>(link); }});
        chats = ChatHub::workspace_chats_for(app, f.store(), f.project());
    }
    ~ComposerFixture() {
        panel = {};
        chats = {};
        ChatHub::remove_workspace(app, f.project().id);
        app.run_until_idle();
        installed_list().forget();
    }
    ComposerFixture(const ComposerFixture&) = delete;
    ComposerFixture& operator=(const ComposerFixture&) = delete;

    runtime::Entity<ChatPanel> make_panel(const std::function<void(PanelSetup&)>& adjust = {}) {
        PanelSetup setup{.store = f.store(),
                         .chats = chats,
                         .workspace = WorkspaceInfo::from_workspace(f.project()),
                         .folder = std::nullopt,
                         .sources = std::nullopt,
                         .artifact = std::nullopt,
                         .pull_requests = {},
                         .row_mark = {},
                         .done_source = {},
                         .offers_agent_menu = true};
        if (adjust) adjust(setup);
        panel = ChatPanel::create(app, std::move(setup));
        events_sub = app.subscribe<ChatPanelEvent>(panel, [this](const ChatPanelEvent& e) { events.push_back(e); });
        return panel;
    }

    template <class F>
    auto act(F&& fn) {
        using R = decltype(fn(std::declval<ChatPanel&>(), std::declval<ChatPanel::Cx&>()));
        if constexpr (std::is_void_v<R>) {
            panel.update(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { fn(p, cx); });
            app.run_until_idle();
        } else {
            R result = panel.update(app, [&](ChatPanel& p, ChatPanel::Cx& cx) { return fn(p, cx); });
            app.run_until_idle();
            return result;
        }
    }
    const ChatPanel& p() { return panel.read(app); }
    // Types as the composer's input reports it: the whole text, the cursor at its end.
    void type(std::string text) {
        act([&](ChatPanel& panel_, ChatPanel::Cx& cx) {
            const std::size_t end = text.size();
            panel_.edit_composer(std::move(text), end, cx);
        });
    }
    template <class E>
    std::vector<E> emitted() const {
        std::vector<E> out;
        for (const auto& e : events)
            if (const auto* v = std::get_if<E>(&e)) out.push_back(*v);
        return out;
    }

    StoreFixture f;
    runtime::TestApp app;
    std::shared_ptr<SilentConnection> link = std::make_shared<SilentConnection>();
    runtime::Entity<WorkspaceChats> chats;
    runtime::Entity<ChatPanel> panel;
    std::vector<ChatPanelEvent> events;
    runtime::Subscription events_sub;
};

}  // namespace agent::panel_test
