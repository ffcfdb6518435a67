/*
 * Checks how the workspace switcher orders, filters and highlights its rows, which workspace
 * counts as the previous one, and how an entry's folder line is worded. The fixture builds a root
 * workspace holding a switcher and five records. Its tests put state into the root or the
 * switcher, call a free function or a switcher method, and read the result back through the
 * runtime. Expected rows are given as ids, expected highlights as indexes into those rows. The
 * folder line test needs no fixture, only a HOME of known value.
 */
#include "workspace/root/workspace_switcher.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "runtime/test_app.h"
#include "workspace/root/workspace.h"

namespace workspace {
namespace {

store::Project record(std::int64_t id, std::string name, std::int64_t opened, std::filesystem::path path = {},
                      std::vector<std::filesystem::path> folders = {},
                      store::ProjectKind kind = store::ProjectKind::Folder) {
    store::Project p;
    p.id = id;
    p.name = std::move(name);
    p.last_opened_at = opened;
    p.path = std::move(path);
    p.folders = std::move(folders);
    p.kind = kind;
    return p;
}

std::vector<std::int64_t> ids(const std::vector<const store::Project*>& rows) {
    std::vector<std::int64_t> out;
    for (const store::Project* p : rows) out.push_back(p->id);
    return out;
}

class Switcher : public ::testing::Test {
protected:
    // The root entity is made first because the switcher is built from a handle to it; an update
    // then fills in the switcher and the records. Ids 4 and 3 share the time 300, which gives the
    // ordering a tie.
    Switcher() {
        root = app.new_entity<Workspace>([] { return Workspace{}; });
        root.update(app, [&](Workspace& w) {
            w.switcher = app.new_entity<WorkspaceSwitcher>([&] { return WorkspaceSwitcher(root.downgrade()); });
            // Highest id first, as the list is read; 7 is the Chats workspace.
            w.workspaces = {record(7, "Chats", 900), record(5, "web", 100, "/home/u/code/web"),
                            record(4, "Api", 300, "/home/u/code/api", {"/srv/Shared/Docs"}),
                            record(3, "notes", 300, "/data/scratch-3", {"/home/u/Notes"}, store::ProjectKind::Empty),
                            record(2, "Straße", 50, "/home/u/strasse")};
            w.scratch_id = 7;
        });
    }
    template <class F>
    void change(F&& fn) {
        root.update(app, [&](Workspace& w) { fn(w); });
    }
    // Reads the entity again on each call, so an expectation placed after change() sees the new
    // state.
    const Workspace& view() { return root.read(app); }
    template <class F>
    void on_switcher(F&& fn) {
        view().switcher.update(app, [&](WorkspaceSwitcher& s, runtime::Context<WorkspaceSwitcher>& cx) { fn(s, cx); });
    }
    const WorkspaceSwitcher& switcher() { return view().switcher.read(app); }

    runtime::TestApp app;
    runtime::Entity<Workspace> root;
};

TEST_F(Switcher, candidates_go_by_last_opened_with_ties_in_list_order_and_the_query_finds_names_and_folders) {
    // Times are 300 for 4 and 3, 100 for 5 and 50 for 2. Chats is left out as the scratch
    // workspace, although its 900 is the latest.
    EXPECT_EQ(ids(other_workspaces(view())), (std::vector<std::int64_t>{4, 3, 5, 2}));
    struct Case {
        std::string_view query;
        std::vector<std::int64_t> rows;
    };
    // Surrounding blanks are dropped and case is ignored, in folders as well as names: "/code/"
    // finds 4 and 5 by path, "shared/docs" finds 4 by its added folder. "STRASSE" also spells the
    // folder of 2, so that row can match without its name.
    const Case cases[] = {
        {"", {4, 3, 5, 2}},
        {"   ", {4, 3, 5, 2}},
        {" API ", {4}},
        {"/code/", {4, 5}},
        {"shared/docs", {4}},
        {"notes", {3}},
        // An "empty" workspace's own folder is not one it works in.
        {"scratch-3", {}},
        {"STRASSE", {2}},
        {"straße", {2}},
        {"STRAẞE", {2}},
        {"chats", {}},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids(filtered_workspaces(view(), c.query)), c.rows);
    }
    EXPECT_EQ(switcher_empty_text("zzz"), "No workspace of that name or folder.");
    EXPECT_EQ(switcher_empty_text("  "), "No workspaces yet. Open a folder to start.");
}

TEST_F(Switcher, the_previous_workspace_is_the_one_shown_before_else_the_latest_other_one) {
    struct Case {
        std::optional<std::int64_t> current;
        std::optional<std::int64_t> previous;
        std::optional<std::int64_t> target;
        std::optional<std::size_t> index;
    };
    // The index counts rows in the order 4, 3, 5, 2, where the current workspace keeps its place:
    // with 5 current and 2 before it, 2 stands at index 3. A previous equal to the current is
    // passed over, so 5 after 5 falls back to 4.
    const Case cases[] = {
        {5, 2, 2, 3},
        {5, 5, 4, 0},
        {4, std::nullopt, 3, 1},
        {std::nullopt, std::nullopt, 4, 0},
        {std::nullopt, 5, 5, 2},
        // A workspace that is gone from the list is no target.
        {4, 99, 3, 1},
        // The Chats workspace is a target but has no row.
        {4, 7, 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current.value_or(-1) << " after " << c.previous.value_or(-1));
        change([&](Workspace& w) {
            w.current = c.current;
            w.previous = c.previous;
        });
        EXPECT_EQ(previous_workspace_target(view()), c.target);
        EXPECT_EQ(previous_workspace_index(view()), c.index);
    }
    // Chats is a target when it was the one shown before, but not as the fallback, so with only
    // Chats and the current workspace left there is none.
    change([](Workspace& w) {
        w.workspaces.resize(2);  // Chats and web
        w.current = 5;
        w.previous.reset();
    });
    EXPECT_EQ(previous_workspace_target(view()), std::nullopt);
}

TEST_F(Switcher, arrows_wrap_typing_resets_the_highlight_and_an_empty_list_leaves_the_keys) {
    struct Step {
        std::string_view key;
        std::optional<std::size_t> selected;
    };
    // The preselected row is also what an emptied search returns to further down, so only the
    // highlight is cleared before the steps.
    on_switcher([](WorkspaceSwitcher& s, auto& cx) { s.preselect(2, cx); });
    on_switcher([](WorkspaceSwitcher& s, auto&) { s.selected.reset(); });
    const Step steps[] = {{"down", 0}, {"up", 3}, {"up", 2}, {"down", 3}, {"down", 0}, {"left", 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        bool taken = false;
        on_switcher([&](WorkspaceSwitcher& s, auto& cx) { taken = s.move_selection(step.key, cx); });
        EXPECT_EQ(taken, step.key != "left");
        EXPECT_EQ(switcher().selected, step.selected);
    }
    // With four rows, 9 counts as index 3, so "up" moves to 2.
    on_switcher([](WorkspaceSwitcher& s, auto&) { s.selected = 9; });
    on_switcher([](WorkspaceSwitcher& s, auto& cx) { s.move_selection("up", cx); });
    EXPECT_EQ(switcher().selected, 2u) << "a highlight past the end reads as the last row";

    on_switcher([](WorkspaceSwitcher& s, auto& cx) {
        s.menu_for = 4;
        s.set_query("code", cx);
    });
    EXPECT_EQ(switcher().selected, 0u);
    EXPECT_FALSE(switcher().menu_for);
    on_switcher([](WorkspaceSwitcher& s, auto& cx) { s.set_query(" ", cx); });
    EXPECT_EQ(switcher().selected, 2u) << "an emptied search goes back to the preselected row";

    on_switcher([](WorkspaceSwitcher& s, auto& cx) { s.set_query("nothing", cx); });
    bool taken = true;
    on_switcher([&](WorkspaceSwitcher& s, auto& cx) { taken = s.move_selection("down", cx); });
    EXPECT_FALSE(taken);
    // Called directly rather than through a key, stepping over an empty list must still leave a
    // highlight of 0.
    on_switcher([](WorkspaceSwitcher& s, auto& cx) { s.select_next(cx); });
    EXPECT_EQ(switcher().selected, 0u);

    on_switcher([](WorkspaceSwitcher& s, auto& cx) { s.set_query("", cx); });
    on_switcher([](WorkspaceSwitcher& s, auto&) { s.selected = 3; });
    on_switcher([](WorkspaceSwitcher& s, auto& cx) { s.select_next(cx); });
    EXPECT_EQ(switcher().selected, 0u) << "cycling wraps at the end";
}

// The folder line of an entry under a home folder of /home/u.
TEST(SwitcherEntry, the_folder_line_shortens_long_paths_and_lists_every_folder_in_its_tooltip) {
    const char* saved = std::getenv("HOME");
    // Copied before setenv, which may change the string getenv points to; afterwards the pointer
    // is only tested for null.
    const std::string before = saved ? saved : "";
    ::setenv("HOME", "/home/u", 1);
    // The length that counts is that of the text with "~": 2 + 30 + 13 = 45 characters is cut to
    // the last two parts, while the next path, at 44, is shown whole.
    const std::string forty_five = "/home/u/" + std::string(30, 'x') + "/projects/app";  // "~/" + 43
    const std::string forty_four = "/home/u/" + std::string(29, 'x') + "/projects/app";
    struct Case {
        std::vector<std::filesystem::path> folders;
        std::string text;
        std::optional<std::string> tooltip;
    };
    const std::string tip_long = "~/" + std::string(30, 'x') + "/projects/app";
    // A tooltip is expected just where the text leaves something out: a shortened path, or folders
    // behind "and 2 more".
    const Case cases[] = {
        {{}, "No folders", std::nullopt},
        {{"/home/u/code/app"}, "~/code/app", std::nullopt},
        {{"/"}, "/", std::nullopt},
        {{"/srv/web"}, "/srv/web", std::nullopt},
        {{forty_five}, "\u2026/projects/app", tip_long},
        {{forty_four}, "~/" + std::string(29, 'x') + "/projects/app", std::nullopt},
        {{"/home/u/a", "/srv/b", "/home/u/c"}, "~/a and 2 more", "~/a\n/srv/b\n~/c"},
    };
    for (const Case& c : cases) {
        const FolderLine line = folder_line(c.folders);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.tooltip, c.tooltip) << c.text;
    }
    // A HOME that was unset is unset again rather than left empty. A failed EXPECT does not leave
    // the body, so this still runs.
    if (saved) {
        ::setenv("HOME", before.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

}  // namespace
}  // namespace workspace
