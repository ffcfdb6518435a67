/*
 * Drives the status bar and its branch picker in a whole workspace window. Both fixtures open a
 * window on a folder workspace, switch to it and draw it once; the second first builds a real git
 * repository and installs the key bindings. A test acts on the window, lets queued work run out,
 * draws again and then looks at elements by id, since the lookups read what was last drawn. The
 * picker's effect is confirmed by asking git itself.
 */
#include "workspace/chrome/status_bar.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "kit/overlay_keys.h"
#include "workspace/root/keys.h"
#include "workspace/root/start.h"
#include "workspace/root/tests/root_fixture.h"

namespace workspace {
namespace {

class StatusBarWindow : public testing::RootTest {
protected:
    // The order matters: the app is set up before the window opens, and the switch needs the id of
    // that window. Queued work is run to its end before the first draw, so each test starts from a
    // settled bar.
    StatusBarWindow() {
        a = folder_workspace("app");
        init_workspace(app);
        auto entry = open_workspace_window(app, a.id);
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
        EXPECT_TRUE(update_in_window(
            app, id, [&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, a.id, win, cx); }));
        app.run_until_idle();
        test_window(id).draw();
    }
    gui::testing::TestWindow& w() { return test_window(id); }

    store::Project a;
    std::uint64_t id = 0;
};

TEST_F(StatusBarWindow, the_bar_describes_the_workspace_in_front_and_only_app_wide_items_elsewhere) {
    EXPECT_EQ(w().text("status-folders"), "app");
    EXPECT_EQ(w().text("status-usage"), "Usage");
    EXPECT_FALSE(w().exists("status-tasks")) << "nothing waits or works";
    // The bar is the last row of the window, under the view in front.
    EXPECT_GE(w().bounds("status-bar").top(), w().bounds("workspace-front").bottom());
    // The window is 800 high; half a pixel is allowed for rounding in the layout.
    EXPECT_NEAR(w().bounds("status-bar").bottom(), 800, 0.5);

    // A window at the warning level replaces the plain "Usage" with a headline. The record changes
    // only the app's data, so the bar is drawn again before it is read.
    agent::record_rate_window(
        app, "Codex", {.label = "5h", .used = 0.9f, .resets_at = std::nullopt, .level = agent::RateLevel::Warning});
    w().draw();
    EXPECT_EQ(w().text("status-usage"), "Codex 5h 90%");
    w().click("status-usage");
    EXPECT_TRUE(w().exists("agent-limits"));
    EXPECT_EQ(w().text("status-usage-all"), "All usage");

    // The bridge has no folders of its own, so the folder text must empty while the usage item,
    // which belongs to the whole app, stays.
    show_front_view_of_main(FrontView::bridge());
    w().draw();
    ASSERT_TRUE(w().exists("status-folders"));
    EXPECT_EQ(w().text("status-folders"), "") << "the folders element stays, empty";
    EXPECT_TRUE(w().exists("status-usage"));
}

// A repository of four branches, main among them, and a remote that has one
// more, opened in a workspace as the user opens it.
class BranchPickerWindow : public testing::RootTest {
protected:
    // The repository is finished before the workspace opens, so the bar already has a branch to
    // name at the first draw.
    BranchPickerWindow() {
        const std::filesystem::path folder = data.path() / "folders" / "app";
        const std::filesystem::path remote = data.path() / "remote.git";
        std::filesystem::create_directories(folder);
        // Name, mail and first branch are given on the command line, so the commit works and the
        // branch is called main whatever the machine's own git settings say.
        const std::string git = "git -c user.name=Tester -c user.email=t@example.com -c init.defaultBranch=main ";
        run("git init -q --bare '" + remote.string() + "'");
        // All branches point at the one commit, so switching changes no files. Pushing main:delta
        // creates delta on the remote alone, and the fetch makes it known here as origin/delta.
        run("cd '" + folder.string() + "' && " + git + "init -q && echo a > a.txt && git add a.txt && " + git +
            "commit -q -m first && git branch alpha && git branch beta && git branch gamma && git remote add origin '" +
            remote.string() +
            "' && git push -q -u origin main && git push -q origin main:delta && git fetch -q origin");
        a = folder_workspace("app");
        init_workspace(app);
        // The program's keys: the fields' own, the overlays', the window's.
        gui::Keymap keymap;
        keymap.add_bindings(gui::default_key_bindings());
        keymap.add_bindings(kit::overlay_key_bindings());
        keymap.add_bindings(bind_workspace_keys());
        // Must be in place before a test presses a key: enter in the picker is found through these
        // bindings.
        app.set_global(std::move(keymap));
        auto entry = open_workspace_window(app, a.id);
        EXPECT_TRUE(entry);
        remember_main_window(app, *entry);
        id = entry->window_id;
        EXPECT_TRUE(update_in_window(
            app, id, [&](Workspace& w, gui::Window& win, auto& cx) { switch_to_workspace(w, a.id, win, cx); }));
        app.run_until_idle();
        w().draw();
        // The local variable hides the member of the same name, and current_branch() reads the
        // member.
        this->folder = folder;
    }
    // Runs a shell command with its output thrown away and expects exit status 0. A failed ASSERT
    // leaves only this function, so the caller goes on with the failure recorded.
    static void run(const std::string& command) {
        const std::string quiet = command + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(quiet.c_str()), 0) << command;
    }
    // Reads the branch from the repository, not from the app's state. The newline git prints is
    // kept, so callers compare with "beta\n"; if the pipe cannot be opened the result is empty and
    // matches no branch.
    std::string current_branch() const {
        std::string out;
        const std::string command = "git -C '" + folder.string() + "' branch --show-current";
        if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, pipe)) out += line;
            ::pclose(pipe);
        }
        return out;
    }
    gui::testing::TestWindow& w() { return test_window(id); }
    // Opens the picker from the status bar, as a click on the branch does,
    // and lets its reading of the branches end.
    void open_picker() {
        // Clicks only when no picker is up, so a call with one already open just refreshes it.
        if (!w().exists("picker")) w().click("status-branch");
        app.run_until_idle();
        w().draw();
        ASSERT_TRUE(w().exists("picker"));
    }

    store::Project a;
    std::uint64_t id = 0;
    std::filesystem::path folder;
};

TEST_F(BranchPickerWindow, the_picker_lists_every_branch_and_switches_by_click_and_by_enter) {
    ASSERT_TRUE(w().exists("status-branch")) << "the status bar names the branch";
    open_picker();
    EXPECT_EQ(w().text("picker-title"), "main");
    // Drawn where the list shows them, not clipped away by a list of no height.
    const auto shown = [&](const char* row) {
        const QRectF bounds = w().bounds(row);
        return w().visible(row) && bounds.height() > 0 && w().bounds("branch-list").contains(bounds);
    };
    for (const char* row : {"branch-alpha", "branch-beta", "branch-gamma"}) EXPECT_TRUE(shown(row)) << row;
    EXPECT_FALSE(w().exists("branch-main")) << "the header names the current branch";
    // Only delta is counted: main is on the remote too, but has a local branch. The row has to be
    // clicked before origin/delta is looked for.
    EXPECT_EQ(w().text("branches-remote"), "On a remote only \u00b7 1");
    w().click("branches-remote");
    EXPECT_TRUE(shown("branch-origin/delta"));

    w().click("branch-beta");
    // The switch must have ended before git is asked, or the old branch could still be read.
    app.run_until_idle();
    EXPECT_EQ(current_branch(), "beta\n");
    w().draw();
    EXPECT_FALSE(w().exists("picker")) << "a switch closes the picker";

    open_picker();
    // The field needs the focus before typing. "gam" leaves gamma and drops alpha, and enter then
    // takes the match without a click on its row.
    w().click("picker-filter-input");
    w().type("gam");
    EXPECT_TRUE(shown("branch-gamma"));
    EXPECT_FALSE(w().exists("branch-alpha"));
    w().press("enter");
    app.run_until_idle();
    EXPECT_EQ(current_branch(), "gamma\n");
    w().draw();
    EXPECT_FALSE(w().exists("picker"));
}

}  // namespace
}  // namespace workspace
