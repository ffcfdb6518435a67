#pragma once

// A workspace window on a store in a temporary folder: the application
// state, the built-in themes and the keymap installed, and a root view
// drawn in a test window that the application state counts as the main one.

#include <optional>

#include "gui/testing/fake_services.h"
#include "kit/tests/overlay_fixture.h"
#include "workspace/app_state.h"
#include "workspace/operations/tasks.h"
#include "workspace/operations/tests/ops_fixture.h"
#include "workspace/root/workspace.h"

namespace workspace::testing {

class RootTest : public StoreTest {
protected:
    RootTest() {
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
        services.install(app);
        AppState::init(app, store(),
                       AppWindows{.open = [this] { return open(); },
                                  .main = [this] { return window ? &window->window() : nullptr; }});
    }
    std::vector<gui::Window*> open() {
        if (!window) return {};
        return {&window->window()};
    }
    std::int64_t folder_workspace(const std::string& name) {
        auto project = store::open_project(store(), folders.mkdir(name));
        EXPECT_TRUE(project) << project.error().with_causes();
        return project->id;
    }
    // The root view listing what the store holds, in its window.
    void open_window() {
        root = app.new_entity<Workspace>([this] {
            Workspace w;
            w.workspaces = load_workspaces(store());
            return w;
        });
        window.emplace(app, root, QSizeF(1000, 700));
    }
    template <class F>
    void with_root(F&& fn) {
        root.update(app, [&](Workspace& w, runtime::Context<Workspace>& cx) { fn(w, cx); });
    }
    const Workspace& view() const { return root.read(app); }
    gui::Window& w() { return window->window(); }

    qm_test::TempDir folders;
    gui::testing::FakeServices services;
    runtime::Entity<Workspace> root;
    std::optional<gui::testing::TestWindow> window;
};

}  // namespace workspace::testing
