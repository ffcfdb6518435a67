#include "workspace/screen/window_move.h"

#include <gtest/gtest.h>

#include <memory>

#include "gui/view.h"
#include "workspace/root/actions.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"
#include "workspace/screen/tool_pages.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {
namespace {

// Renders an empty div, just enough to give the files page below a view to hand out.
struct Blank {
    gui::Element render(gui::Window&, runtime::Context<Blank>&) { return gui::div(); }
};

// A files page whose open files hold this many unsaved changes.
class EditedFiles final : public FilesPage {
public:
    EditedFiles(std::size_t unsaved, gui::AnyView view) : m_unsaved(unsaved), m_view(std::move(view)) {}
    void set_visibility(PageVisibility, runtime::App&) override {}
    gui::AnyView view() const override { return m_view; }
    // Stays empty even when the unsaved count is 3: the count comes from the constructor alone and
    // is not worked out from a list of files.
    std::vector<std::string> open_files(const runtime::App&) const override { return {}; }
    std::optional<std::string> active_file(const runtime::App&) const override { return std::nullopt; }
    std::size_t unsaved_files(const runtime::App&) const override { return m_unsaved; }
    void show_git_marks(GitMarks, runtime::App&) override {}
    bool take_focus(gui::Window&, runtime::App&) override { return false; }
    void quick_open(gui::Window&, runtime::App&) override {}
    void go_to_symbol(gui::Window&, runtime::App&) override {}
    void focus_search(gui::Window&, runtime::App&) override {}
    void open_file_at(const std::string&, std::optional<std::uint32_t>, std::optional<std::uint32_t>, gui::Window&,
                      runtime::App&) override {}

private:
    std::size_t m_unsaved;
    gui::AnyView m_view;
};

// Three workspaces; the window showed a, then b.
class WindowMove : public testing::RootTest {
protected:
    WindowMove() {
        a = folder_workspace("a").id;
        b = folder_workspace("b").id;
        c = folder_workspace("c").id;
        init_workspace(app);
        auto entry = open_workspace_window(app, a);
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
        // This needs id, which in_root uses to find the window, so it comes last. It leaves b
        // current with a as the one shown before it.
        in_root([&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, b, win, cx); });
    }
    template <class F>
    void in_root(F&& fn) {
        // A failed ASSERT leaves only this helper; the test that called it carries on.
        ASSERT_TRUE(update_in_window(app, id, fn));
        app.run_until_idle();
    }
    const Workspace& root() { return root_of(id); }
    void edit_files_of(std::int64_t workspace, std::size_t unsaved) {
        // at() throws if the workspace has no screen in this window, so it must have been shown
        // here first. Each call puts a new page in place, so a later count replaces the earlier
        // one.
        root().screens.at(workspace).update(app, [&](WorkspaceScreen& s) {
            s.files_panel = std::make_shared<EditedFiles>(unsaved, gui::AnyView(app.new_entity<Blank>()));
        });
    }
    void move_out() {
        test_window(id).window().dispatch_action(OpenInNewWindow{});
        app.run_until_idle();
    }
    // The first window that is not the fixture's, or 0 if there is none. The answer is unambiguous
    // only while two windows are open.
    std::uint64_t other_window() const {
        for (const auto& [window_id, window] : windows)
            if (window_id != id) return window_id;
        return 0;
    }

    std::int64_t a = 0, b = 0, c = 0;
    std::uint64_t id = 0;
};

TEST_F(WindowMove, unsaved_files_keep_the_workspace_here_and_the_warning_counts_them) {
    EXPECT_EQ(unsaved_files_text(1), "Save or close the 1 changed file first.");
    EXPECT_EQ(unsaved_files_text(3), "Save or close the 3 changed files first.");

    edit_files_of(b, 3);
    move_out();
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_EQ(root().current, b);
    EXPECT_TRUE(root().screens.contains(b));
    auto& w = test_window(id);
    w.draw();
    EXPECT_EQ(w.text("open-in-new-window-title"), "Open in new window");
    EXPECT_EQ(w.text("open-in-new-window-message"), "Save or close the 3 changed files first.");

    // Saved: the workspace goes, and this window shows the one before it.
    edit_files_of(b, 0);
    move_out();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(root_of(other_window()).current, b);
    EXPECT_EQ(root().current, a);
    EXPECT_FALSE(root().screens.contains(b));
}

TEST_F(WindowMove, without_a_workspace_before_it_the_window_shows_the_first_one_no_other_window_shows) {
    // a moves out first: b's window has nothing before b left to go back to.
    in_root([&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, a, win, cx); });
    move_out();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(root().current, b);

    // Now b goes too: a is shown elsewhere, so the first listed one left
    // comes (the list is highest id first).
    std::optional<std::int64_t> first_left;
    // Skips a and b and keeps the first id left, so the expected workspace follows the list's own
    // order.
    for (const store::Project& p : root().workspaces)
        if (!first_left && p.id != a && p.id != b) first_left = p.id;
    ASSERT_TRUE(first_left);
    move_out();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(root().current, first_left);
    EXPECT_EQ(root().front, FrontView::workspace());
}

}  // namespace
}  // namespace workspace
