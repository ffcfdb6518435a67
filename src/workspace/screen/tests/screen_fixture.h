/*
 * Builds the set of linked objects that a test of WorkspaceScreen acts on, and takes it down in an
 * order that lets queued work finish. The constructor opens a project over a temporary folder and
 * makes the window and the root, but the screen handle stays empty until a test calls make_screen,
 * so act, s, panel and open need that call first. Changes go through act and reads through s and
 * panel, while chat writes rows straight into the store for open to bring forward.
 */
#pragma once

// A workspace screen as its root view holds it: a store in a temporary data
// folder, a workspace over a temporary folder, a window to act in and a chat
// panel over the workspace's chats in the hub.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "agent/hub/workspace_chats.h"
#include "agent/setup/installed.h"
#include "gui/testing/test_window.h"
#include "store/sessions.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/workspace_screen.h"
#include "workspace/tests/store_fixture.h"

namespace workspace::testing {

// A chat panel over the workspace's chats with none of the optional parts
// a screen gives it.
inline runtime::Entity<agent::ChatPanel> plain_chat_panel(runtime::App& app, const store::StoreHandle& store,
                                                          const runtime::Entity<agent::WorkspaceChats>& chats,
                                                          const store::Project& project) {
    // Nothing here compares the arguments, so chats has to be made for the same project and store
    // that are passed beside it.
    return agent::ChatPanel::create(app, agent::PanelSetup{
                                             .store = store,
                                             .chats = chats,
                                             .workspace = agent::WorkspaceInfo::from_workspace(project),
                                             .folder = std::nullopt,
                                             .sources = std::nullopt,
                                             .artifact = std::nullopt,
                                             .pull_requests = {},
                                             .row_mark = {},
                                             .done_source = {},
                                             .offers_agent_menu = true,
                                         });
}

// Gives the test window a bare div to draw, so the window exists without the screen being rendered
// in it.
struct Host {
    gui::Element render(gui::Window&, runtime::Context<Host>&) { return gui::div().id("host"); }
};

class ScreenFixture : public StoreTest {
protected:
    using Cx = WorkspaceScreen::Cx;

    ScreenFixture() {
        // The list is reached without an app, so it outlives a single test; what an earlier one
        // left is dropped before the panel can read it.
        agent::installed_list().forget();
        folder = tmp.mkdir("app");
        auto opened = store::open_project(store(), folder);
        // The error is read only when the expectation fails, so error() is not called on a project
        // that opened.
        EXPECT_TRUE(opened) << opened.error().with_causes();
        project = *opened;
        host = app.new_entity<Host>();
        window.emplace(app, host, QSize{800, 600});
        root = app.new_entity<Workspace>();
    }
    ~ScreenFixture() override {
        // The handles go before the hub's entry, and the run that follows finishes queued work
        // while the store and the folder still exist, because members and base are destroyed after
        // this body.
        screen = {};
        chats = {};
        agent::ChatHub::remove_workspace(app, project.id);
        app.run_until_idle();
        agent::installed_list().forget();
    }

    template <class F>
    decltype(auto) act(F&& fn) {
        // The inner lambda returns by value, so a reference given back by fn arrives as a copy.
        return screen.update(app, [&](WorkspaceScreen& sc, Cx& cx) { return fn(sc, cx); });
    }

    void make_screen() {
        screen = app.new_entity<WorkspaceScreen>([&] {
            WorkspaceScreen made(project, store());
            // The root's map below holds the screen itself; the screen gets a downgraded handle in
            // return, so the two do not keep each other alive.
            made.workspace_view = root.downgrade();
            return made;
        });
        chats = agent::ChatHub::workspace_chats_for(app, store(), project);
        auto panel = plain_chat_panel(app, store(), chats, project);
        act([&](WorkspaceScreen& sc, Cx&) { sc.chat_panel = panel; });
        root.update(app, [&](Workspace& w) {
            w.workspaces = {project};
            w.screens.emplace(project.id, screen);
            w.current = project.id;
            w.front = FrontView::workspace();
        });
    }

    const WorkspaceScreen& s() { return screen.read(app); }
    const agent::ChatPanel& panel() { return s().chat_panel.read(app); }
    gui::Window& win() { return window->window(); }
    std::int64_t chat(const std::string& title, const std::string& kind = "") {
        auto made = store::create_session(store(), project.id, title, "claude");
        EXPECT_TRUE(made);
        // An empty kind leaves the row as create_session made it. Otherwise the numbered
        // placeholders take the id as ?1 and the kind as ?2.
        if (!kind.empty()) {
            auto conn = store().lock_conn();
            EXPECT_TRUE(conn->execute("UPDATE sessions SET kind = ?2 WHERE id = ?1", made->id, kind));
        }
        return made->id;
    }
    void open(std::int64_t id) {
        act([&](WorkspaceScreen& sc, Cx& cx) { sc.open_session(id, cx); });
        app.run_until_idle();
    }

    // Declared before the other members and therefore destroyed after them.
    qm_test::TempDir tmp;
    std::filesystem::path folder;
    store::Project project;
    runtime::Entity<Host> host;
    std::optional<gui::testing::TestWindow> window;
    runtime::Entity<Workspace> root;
    runtime::Entity<agent::WorkspaceChats> chats;
    runtime::Entity<WorkspaceScreen> screen;
};

}  // namespace workspace::testing
