/*
 * Drives the tree view through a real window, from mouse and keys to the shared tree state and
 * back to the drawn rows. A click or a bound key changes the state, the fixture's observer
 * notifies the view, and the next frame renders from the new state. The tests read the selection
 * from the state, and layout and colours from the frame.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kit/icons.h"
#include "kit/tests/overlay_fixture.h"
#include "kit/tree_view.h"

namespace kit::tests {
namespace {

// The 200 extra files make the list far longer than the window, so that rows out of view and
// scrolling to the end can be tested.
std::vector<TreeNode> items() {
    std::vector<TreeNode> src{{.id = "src/main.cpp", .label = "main.cpp"}, {.id = "src/util.h", .label = "util.h"}};
    std::vector<TreeNode> out{
        {.id = "src", .label = "src", .children = src, .expanded = true},
        {.id = "docs",
         .label = "docs",
         .children = {{.id = "docs/\x1Floading", .label = "Loading…", .disabled = true}}},
        {.id = "README.md", .label = "README.md"},
    };
    for (int i = 0; i < 200; ++i) out.push_back({.id = "f" + std::to_string(i), .label = "file " + std::to_string(i)});
    return out;
}

// The callbacks capture this, so a fixture must stay where it was built. The app is declared first
// and therefore destroyed last, after the entities and the subscription that refer to it.
struct Fixture {
    runtime::TestApp app;
    runtime::Entity<TreeState> state;
    runtime::Entity<FnView> view;
    gui::FocusHandle focus;
    std::vector<std::string> opened;
    runtime::Subscription observing;

    Fixture() {
        install_themes(app);
        use_builtin_icons();
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        // The tree's keys come on top of the default bindings; the key presses in the test depend
        // on this keymap being installed as a global.
        keymap.add_bindings(tree_key_bindings());
        app.set_global(std::move(keymap));
        state = app.new_entity<TreeState>();
        state.update(app, [](TreeState& s, runtime::Context<TreeState>&) { s.set_items(items()); });
        view = make_view(app, [this](gui::Window& w) {
            return gui::div()
                .flex_col()
                .size_full()
                .bg(color(w.app(), "background"))
                .child(TreeView{
                    .id = "tree",
                    .state = state,
                    .focus = focus,
                    .on_open = [this](const std::string& id, gui::Window&, runtime::App&) {
                        opened.push_back(id);
                    }}.render(w, w.app()));
        });
        observing = app.observe(state, [this](runtime::App& a) { a.notify(view.entity_id()); });
    }
    std::vector<std::string> selection() { return state.read(app).selection_in_order(); }
};

TEST(TreeView, clicks_select_open_and_fold_and_keys_move_in_the_tree_context) {
    Fixture f;
    gui::testing::TestWindow w(f.app, f.view, {260, 200});
    // Pictures are written only when the variable is set; getenv returns null otherwise.
    const char* shots = std::getenv("QM_SCREENSHOT_DIR");
    if (shots) w.screenshot().save(QString::fromStdString(std::string(shots) + "/tree_view_first.png"));
    EXPECT_TRUE(w.exists("src/main.cpp"));
    EXPECT_FALSE(w.exists("f100"));  // only the rows in view are laid out
    EXPECT_GT(w.bounds("src/main.cpp").left(), w.bounds("src").left() - 1);

    w.click("src/main.cpp");
    EXPECT_EQ(f.opened, std::vector<std::string>{"src/main.cpp"});
    w.click("README.md", Qt::ShiftModifier);
    EXPECT_EQ(f.selection(), (std::vector<std::string>{"src/main.cpp", "src/util.h", "docs", "README.md"}));
    // Toggling util.h off leaves the cursor on it, which is why the next "up" starts there and
    // lands on main.cpp.
    w.click("src/util.h", Qt::ControlModifier);
    EXPECT_EQ(f.selection(), (std::vector<std::string>{"src/main.cpp", "docs", "README.md"}));

    w.press("up");  // from util.h, the cursor
    EXPECT_EQ(f.selection(), std::vector<std::string>{"src/main.cpp"});
    // The first "left" goes from the file to its folder, the second folds the folder; the click on
    // src afterwards unfolds it again.
    w.press("left");
    EXPECT_EQ(f.selection(), std::vector<std::string>{"src"});
    w.press("left");
    w.draw();
    EXPECT_FALSE(w.exists("src/main.cpp"));
    w.click("src");
    w.draw();
    EXPECT_TRUE(w.exists("src/main.cpp"));
    w.press("end");
    w.draw();
    // The last row is laid out only because moving the cursor there scrolled it into view.
    EXPECT_TRUE(w.exists("f199"));

    w.press("home");
    // Extends from src, where "home" left the cursor, to the row below it.
    w.press("shift-down");
    EXPECT_EQ(f.selection(), (std::vector<std::string>{"src", "src/main.cpp"}));
    w.draw();
    EXPECT_EQ(background_of(w.get("src/main.cpp")), color(f.app, "list.active.background"));
    EXPECT_TRUE(w.get("src").element->selected);
    EXPECT_FALSE(w.get("README.md").element->selected);
    if (shots) {
        w.draw();
        w.screenshot().save(QString::fromStdString(std::string(shots) + "/tree_view.png"));
    }
}

}  // namespace
}  // namespace kit::tests
