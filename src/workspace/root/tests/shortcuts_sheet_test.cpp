/*
 * Renders the shortcuts sheet and checks that its rows follow the keymap, or keep their fixed text
 * where they name no action. The Sheet fixture stores the bindings as the app's global keymap;
 * open() then draws the sheet in one or two columns, bind() adds a binding and redraws, and row()
 * reads back the text of one row. The last test opens the sheet by its key in a real workspace
 * window.
 */
#include "workspace/root/shortcuts_sheet.h"

#include <gtest/gtest.h>

#include "files_views/files_keymap.h"
#include "gui/keys/keymap.h"
#include "gui/testing/fn_view.h"
#include "gui/testing/test_window.h"
#include "runtime/test_app.h"
#include "workspace/root/actions.h"
#include "workspace/root/keys.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

// Shown in place of keys when an action has no binding.
const std::string dash = "\u2014";

class Sheet : public ::testing::Test {
protected:
    Sheet() {
        gui::Keymap keymap;
        keymap.add_bindings(bind_workspace_keys());
        keymap.add_bindings(files::files_keymap_bindings(context_outside_terminal("secondary-p", "Workspace")));
        app.set_global(std::move(keymap));
    }
    // Replaces the window of an earlier call, so a test must be done with the first layout before
    // it opens the second.
    gui::testing::TestWindow& open(bool one_column) {
        auto view = gui::testing::make_view(app, [one_column](gui::Window& w) {
            return gui::div().id("sheet").size_full().child(render_shortcuts_sheet(one_column, w, w.app()));
        });
        window.emplace(app, view, QSizeF(900, 1600));
        return *window;
    }
    // Needs open() first, because it redraws that window. The binding goes to the end of the
    // keymap, where it takes precedence over earlier ones, and the redraw makes row() see it.
    void bind(std::string_view keys, gui::AnyAction action, std::optional<std::string_view> context) {
        auto binding = gui::KeyBinding::make(keys, std::move(action), context);
        ASSERT_TRUE(binding);
        app.update_global<gui::Keymap>([&](gui::Keymap& k) { k.add_bindings({std::move(*binding)}); });
        window->window().redraw();
        window->draw();
    }
    // Rows are found by group and index, both from zero, as in "shortcuts-row-2-8". The text joins
    // the label and the keys with nothing between them.
    std::string row(std::size_t group, std::size_t index) {
        return window->text("shortcuts-row-" + std::to_string(group) + "-" + std::to_string(index));
    }

    runtime::TestApp app;
    // Declared after app, so the window is destroyed first, while the app it uses still exists.
    std::optional<gui::testing::TestWindow> window;
};

TEST_F(Sheet, rows_show_the_keys_in_force_or_their_fixed_keys) {
    open(false);
    struct Case {
        std::size_t group, row;
        std::string text;
    };
    // Two separate keys run together as well, so "Alt+UpAlt+Down" is Alt+Up followed by Alt+Down.
    // The palette is bound to both Ctrl+Shift+P and Ctrl+K, and the sheet shows the latter.
    const Case cases[] = {
        // The later of an action's bindings is the one shown.
        {0, 0, "Command paletteCtrl+K"},
        {1, 7, "Show or hide the terminalCtrl+J"},
        {3, 18, "Zoom inCtrl+Shift+="},
        {1, 0, "The BridgeCtrl+Shift+E"},
        // Its context keeps it out of terminals, not out of the window.
        {0, 9, "QuitCtrl+Q"},
        {0, 1, "Find a fileCtrl+P"},
        {0, 2, "Search the workspaceCtrl+Shift+F"},
        {3, 1, "Go to symbol in the workspaceCtrl+T"},
        {2, 8, "Logcat" + dash},
        // Fixed keys, although looked up they would name other actions.
        {3, 8, "Toggle commentCtrl+/"},
        {3, 11, "Delete lineCtrl+Shift+K"},
        {3, 15, "New fileCtrl+N"},
        // Named keys are spelled as words, however the binding wrote them.
        {3, 9, "Move line up or downAlt+UpAlt+Down"},
        {3, 6, "BackAlt+Left"},
        {3, 4, "Go to definitionF12, Ctrl+click"},
        {4, 2, "Mention a file, card, screenshot or log@ or #"},
        {1, 8, "Split the terminalCtrl+Shift+5"},
    };
    for (const Case& c : cases) EXPECT_EQ(row(c.group, c.row), c.text) << c.group << "-" << c.row;

    // The number of rows in each group. The last row must exist and the one after it must not:
    // with 10 rows, group 0 ends at "0-9" and has no "0-10".
    const std::size_t sizes[] = {10, 12, 9, 21, 6};
    for (std::size_t g = 0; g < std::size(sizes); ++g) {
        EXPECT_TRUE(window->exists("shortcuts-row-" + std::to_string(g) + "-" + std::to_string(sizes[g] - 1)));
        EXPECT_FALSE(window->exists("shortcuts-row-" + std::to_string(g) + "-" + std::to_string(sizes[g])));
    }
}

// The steps build on each other: bindings are only added, so each check sees those of the steps
// before it.
TEST_F(Sheet, a_binding_added_at_run_time_changes_its_row) {
    open(false);
    bind("ctrl-shift-l", gui::AnyAction(ShowLogcat{}), "Workspace");
    EXPECT_EQ(row(2, 8), "LogcatCtrl+Shift+L");

    // Keys that only a terminal or an editor gives are not the window's.
    bind("ctrl-alt-1", gui::AnyAction(ShowFiles{}), "Workspace > Terminal");
    EXPECT_EQ(row(2, 0), "FilesCtrl+1");

    // Ctrl+K taken over by another action leaves the palette its other key.
    bind("ctrl-k", gui::AnyAction(ShowLogcat{}), "Workspace");
    EXPECT_EQ(row(0, 0), "Command paletteCtrl+Shift+P");
    // Logcat now has two keys, Ctrl+Shift+L and Ctrl+K, and shows the one added last.
    EXPECT_EQ(row(2, 8), "LogcatCtrl+K");
}

// With the keymap emptied, each row that names an action falls back to the dash, and the others
// keep their text.
TEST_F(Sheet, fixed_rows_are_never_looked_up) {
    open(true);
    app.update_global<gui::Keymap>([](gui::Keymap& k) { k.clear(); });
    window->window().redraw();
    window->draw();
    const ShortcutsSheet sheet = ShortcutsSheet::table();
    for (std::size_t g = 0; g < sheet.groups.size(); ++g) {
        for (std::size_t r = 0; r < sheet.groups[g].rows.size(); ++r) {
            const ShortcutRow& shown = sheet.groups[g].rows[r];
            const std::string text = row(g, r);
            // The type held in keys decides: an action is looked up in the keymap, anything else
            // is written out as it stands.
            if (std::holds_alternative<gui::AnyAction>(shown.keys)) {
                EXPECT_EQ(text, std::string(shown.label) + dash);
            } else {
                // A text longer than its label means that some keys follow it, whatever they are.
                EXPECT_GT(text.size(), shown.label.size()) << shown.label;
                EXPECT_EQ(text.find(dash), std::string::npos) << shown.label;
            }
        }
    }
    EXPECT_EQ(row(3, 8), "Toggle commentCtrl+/");
}

TEST_F(Sheet, the_dialog_has_two_columns_and_the_settings_page_one) {
    auto& two = open(false);
    const QRectF left = two.bounds("shortcuts-column-0");
    const QRectF right = two.bounds("shortcuts-column-1");
    EXPECT_LE(left.right(), right.left());
    for (int g = 0; g < 5; ++g) {
        const QRectF group = two.bounds("shortcuts-group-" + std::to_string(g));
        // Groups 0 and 1 belong in the left column, and groups 2 to 4 in the right.
        EXPECT_TRUE((g < 2 ? left : right).contains(group)) << g;
    }

    auto& one = open(true);
    EXPECT_FALSE(one.exists("shortcuts-column-1"));
    const QRectF all = one.bounds("shortcuts-column-0");
    EXPECT_DOUBLE_EQ(all.width(), one.bounds("sheet").width());
    for (int g = 1; g < 5; ++g) {
        // Each group starts at or below the end of the one before, so the order of the table is
        // kept and none overlap.
        EXPECT_GE(one.bounds("shortcuts-group-" + std::to_string(g)).top(),
                  one.bounds("shortcuts-group-" + std::to_string(g - 1)).bottom())
            << g;
    }
}

// Uses the root fixture, since the key has to reach a handler in a real workspace window.
class SheetDialog : public testing::RootTest {};

TEST_F(SheetDialog, ctrl_slash_opens_the_sheet_in_a_dialog_forty_rem_wide) {
    const std::int64_t a = folder_workspace("a").id;
    init_workspace(app);
    auto entry = open_workspace_window(app, a);
    ASSERT_TRUE(entry);
    auto& w = test_window(entry->window_id);
    w.press("ctrl-/");
    w.draw();
    ASSERT_TRUE(w.exists("shortcuts-dialog"));
    EXPECT_EQ(w.text("shortcuts-dialog-title"), "Keyboard shortcuts");
    // Measured in rem, so the check does not depend on the font size in use.
    EXPECT_FLOAT_EQ(float(w.size_in_rem("shortcuts-dialog").width()), 40.0f);
    EXPECT_TRUE(w.exists("shortcuts-column-1"));
    EXPECT_EQ(w.text("shortcuts-row-0-0"), "Command paletteCtrl+K");
}

}  // namespace
}  // namespace workspace
