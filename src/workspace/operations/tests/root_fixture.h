#pragma once

// A workspace window opened as the program opens one, on the root view's
// test fixture, with the keymap of the program (Enter and Escape in
// dialogs) and the helpers the operations' tests share.

#include <optional>
#include <string>

#include "kit/tests/overlay_fixture.h"
#include "workspace/operations/tasks.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace::ops_testing {

class RootTest : public workspace::testing::RootTest {
protected:
    RootTest() {
        kit::tests::install_themes(app);
        kit::tests::install_keymap(app);
    }
    // A folder workspace made in the store; its id.
    std::int64_t folder_workspace(const std::string& name) {
        return workspace::testing::RootTest::folder_workspace(name).id;
    }
    std::filesystem::path folder(const std::string& name) const { return data.path() / "folders" / name; }
    // A workspace window built from what the store holds.
    void open_window() {
        auto opened = open_workspace_window(app);
        ASSERT_TRUE(opened) << opened.error().with_causes();
        window_id = opened->window_id;
        root = Windows::workspace_of(app, window_id);
        window = &test_window(window_id);
        window->draw();
    }
    template <class F>
    void with_root(F&& fn) {
        root.update(app, [&](Workspace& w, runtime::Context<Workspace>& cx) { fn(w, cx); });
    }
    template <class F>
    void act(F&& fn) {
        with_root(std::forward<F>(fn));
        window->draw();
    }
    const Workspace& view() const { return root.read(app); }
    gui::Window& w() { return window->window(); }
    void write_raw(std::string_view key, std::string_view text) { write(key, text); }
    void close_window() {
        root = {};
        window = nullptr;
        close(window_id);
    }

    // Folders that are no workspace yet.
    qm_test::TempDir folders;
    std::uint64_t window_id = 0;
    runtime::Entity<Workspace> root;
    gui::testing::TestWindow* window = nullptr;
};

}  // namespace workspace::ops_testing
