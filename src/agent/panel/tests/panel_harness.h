#pragma once

// The one set-up every chat panel test starts from: a store fixture's
// workspace, its chats, a panel over them whose agent connection is the
// test's own `Link`, the panel's events collected, and the helpers that act
// on the panel the way its views do. The model's tests, the composer's and
// the drawing's derive from it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "agent/connection/supported_agents.h"
#include "agent/hub/chats.h"
#include "agent/panel/chat_panel.h"
#include "agent/panel/tests/panel_fixture.h"
#include "agent/setup/installed.h"
#include "runtime/test_app.h"

namespace agent::panel_test {

// A panel of the workspace over the given chats, with nothing else set.
inline PanelSetup plain_panel_setup(const store::StoreHandle& store, runtime::Entity<WorkspaceChats> of,
                                    const store::Project& workspace) {
    return PanelSetup{.store = store,
                      .chats = std::move(of),
                      .workspace = WorkspaceInfo::from_workspace(workspace),
                      .folder = std::nullopt,
                      .sources = std::nullopt,
                      .artifact = std::nullopt,
                      .pull_requests = {},
                      .row_mark = {},
                      .done_source = {},
                      .offers_agent_menu = true};
}

template <class Link>
class PanelHarness {
public:
    PanelHarness() : PanelHarness(runtime::TestApp::Options{}) {}
    // With a real pool of shared workers, for what runs on other threads.
    explicit PanelHarness(runtime::TestApp::Options options) : app(options) {
        // The installed list is the process's: each test starts before any detection.
        installed_list().forget();
        app.set_global(
            ConnectionStarter{[this](runtime::App&, const store::StoreHandle&, const WorkspaceInfo&, std::string_view,
                                     std::string_view) { return std::static_pointer_cast<ChatConnection>(link); }});
        chats = ChatHub::workspace_chats_for(app, f.store(), f.project());
    }
    ~PanelHarness() { release(); }
    PanelHarness(const PanelHarness&) = delete;
    PanelHarness& operator=(const PanelHarness&) = delete;

    // Lets the panel and the workspace's chats go and runs what that leaves; a
    // fixture whose own members must outlive this calls it first.
    void release() {
        panel = {};
        chats = {};
        ChatHub::remove_workspace(app, f.project().id);
        app.run_until_idle();
        installed_list().forget();
    }

    // A panel of the fixture's workspace over the given chats, with nothing else set.
    PanelSetup plain_setup(runtime::Entity<WorkspaceChats> of) { return plain_panel_setup(f.store(), of, f.project()); }

    // A further panel over the fixture's chats; from now on its events are the ones collected.
    runtime::Entity<ChatPanel> another_panel(const std::function<void(PanelSetup&)>& adjust = {}) {
        PanelSetup setup = plain_setup(chats);
        if (adjust) adjust(setup);
        auto made = ChatPanel::create(app, std::move(setup));
        events_sub = app.subscribe<ChatPanelEvent>(made, [this](const ChatPanelEvent& e) { events.push_back(e); });
        return made;
    }
    // The panel the helpers below act on.
    runtime::Entity<ChatPanel> make_panel(const std::function<void(PanelSetup&)>& adjust = {}) {
        panel = another_panel(adjust);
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
    const ChatThread& chat() { return p().thread().read(app); }
    // Leaves this text in the composer as the user's typing would.
    void type(std::string text) {
        act([&](ChatPanel& panel_, ChatPanel::Cx& cx) {
            const std::size_t end = text.size();
            panel_.edit_composer(std::move(text), end, cx);
        });
    }
    // Types as the composer's input reports it: the whole text, the cursor at its end.
    void edit(std::string text) {
        act([&](ChatPanel& panel_, ChatPanel::Cx& cx) {
            const std::size_t end = text.size();
            panel_.edit_composer(std::move(text), end, cx);
        });
    }
    void send(std::string text) {
        type(std::move(text));
        act([](ChatPanel& panel_, ChatPanel::Cx& cx) { panel_.submit(cx); });
    }
    // Makes these agents the detected ones.
    void install(const std::vector<std::string>& ids) {
        AgentRows rows;
        for (const std::string& id : ids) rows.push_back(supported_agent(id));
        installed_list().replace(rows);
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
    std::shared_ptr<Link> link = std::make_shared<Link>();
    runtime::Entity<WorkspaceChats> chats;
    runtime::Entity<ChatPanel> panel;
    std::vector<ChatPanelEvent> events;
    runtime::Subscription events_sub;
};

}  // namespace agent::panel_test
