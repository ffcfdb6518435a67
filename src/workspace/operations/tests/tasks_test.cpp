/*
 * Checks the saved task list, the choice of ports and workspaces, and the texts that are given to
 * terminals. The store tests go through one settings entry that holds a JSON array: some write it
 * raw, others through the save and record calls, and both read it back. Changing one record must
 * leave the other entries as they were, even those that cannot be read as tasks. The text tests
 * use no store and compare plain strings.
 */
#include "workspace/operations/tasks.h"

#include "base/json.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/tests/store_fixture.h"

namespace workspace {
namespace {

using Tasks = testing::StoreTest;

// Everything but the project and port is fixed. The paths are only data for the store here, so
// they need not exist.
Task task_of(std::int64_t project, std::uint16_t port) {
    return Task{.project = project,
                .root = "/src/shop",
                .branch = "fix-login",
                .base = "main",
                .start = "abc123",
                .path = "/copies/tasks/fix-login",
                .port = port,
                .extras = {"node_modules"}};
}

TEST_F(Tasks, a_stored_task_list_round_trips_with_members_this_version_does_not_know) {
    // One full task with an extra member "note", then a string, then an object whose project is a
    // string rather than a number. Only the first reads as a task.
    const std::string text =
        R"([{"project":4,"root":"/r","branch":"b","base":"main","start":"s","path":"/p","port":4100,)"
        R"("extras":["x"],"note":{"kept":true}},"not a task",{"project":"5"}])";
    write_raw(tasks_key, text);
    auto tasks = saved_tasks(store());
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].extras, std::vector<std::filesystem::path>{"x"});
    // The unknown member comes back with its value and at its old place, so rewriting a list does
    // not lose it.
    EXPECT_EQ(base::to_json_text(task_to_json(tasks[0])),
              R"({"project":4,"root":"/r","branch":"b","base":"main","start":"s","path":"/p","port":4100,)"
              R"("extras":["x"],"note":{"kept":true}})");
    // Forgetting another workspace's task keeps the entries that do not read.
    ASSERT_TRUE(forget_task_record(store(), 9));
    // No entry has project 9, so the text has to stay the same to the byte.
    EXPECT_EQ(stored(tasks_key), text);
    ASSERT_TRUE(forget_task_record(store(), 4));
    // Only the matching task is dropped; the two unreadable entries remain in their order.
    EXPECT_EQ(stored(tasks_key), R"(["not a task",{"project":"5"}])");
}

TEST_F(Tasks, a_workspace_keeps_one_record_and_new_tasks_take_the_first_free_port) {
    EXPECT_EQ(first_free_task_port({}), 4100);
    // Ports are tried in steps of ten from 4100: 4100 is taken, 4110 is free, and the gap is used
    // before anything past 4120.
    EXPECT_EQ(first_free_task_port({task_of(1, 4100), task_of(2, 4120)}), 4110);
    ASSERT_TRUE(save_tasks(store(), {task_of(1, 4100), task_of(2, 4120)}));
    // Project 1 already has a record with port 4100. The new one replaces it and goes to the end,
    // so project 2 moves to the front and the count stays at two.
    ASSERT_TRUE(record_task(store(), task_of(1, 4130)));
    auto tasks = saved_tasks(store());
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].project, 2);
    EXPECT_EQ(tasks[1].port, 4130);
    EXPECT_EQ(task_for_workspace(store(), 1)->port, 4130);
    EXPECT_EQ(task_for_workspace(store(), 3), std::nullopt);
}

TEST_F(Tasks, the_list_keeps_folder_and_empty_workspaces_newest_made_first) {
    qm_test::TempDir folders;
    auto a = store::open_project(store(), folders.mkdir("a"));
    auto b = store::open_project(store(), folders.mkdir("b"));
    auto gh = store::open_github_project(store(), "gh", folders.mkdir("gh"));
    auto deck = store::open_presentation_project(store(), "deck", folders.mkdir("deck"));
    auto empty = store::create_empty_project(store(), "Notes", folders.mkdir("ws"));
    // All five must have opened before their ids and paths are read below.
    ASSERT_TRUE(a && b && gh && deck && empty);
    // The first one opened last: the order of use does not count.
    ASSERT_TRUE(store::touch_project(store(), a->id));
    std::vector<std::int64_t> ids;
    for (const auto& project : load_workspaces(store())) ids.push_back(project.id);
    // The GitHub and presentation projects are left out. The others come in reverse order of
    // making, with "a" last although it was touched most recently.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{empty->id, b->id, a->id}));

    // An empty workspace counts only the folders added to it.
    EXPECT_TRUE(listed_folders(*empty).empty());
    auto added = store::add_folder(store(), empty->id, folders.mkdir("extra"));
    ASSERT_TRUE(added) << added.error().with_causes();
    // For several workspaces the folders follow the order of the workspaces: the added folder for
    // the empty one, then the project's own path.
    EXPECT_EQ(listed_folders(std::vector<store::Project>{*added, *a}),
              (std::vector<std::filesystem::path>{folders.path() / "extra", a->path}));
}

TEST(TaskTexts, the_port_is_set_in_the_syntax_of_the_shell) {
    struct Case {
        std::filesystem::path shell;
        std::string line;
    };
    // The shell is told by its file name, whatever its letter case and with or without ".exe". For
    // cmd the && follows the number directly, because cmd would otherwise take the space into the
    // value. An empty path gets the export form.
    const Case cases[] = {
        {"/usr/bin/bash", "export QUILLMARCH_PORT=4101; npm run dev"},
        {"/bin/zsh", "export QUILLMARCH_PORT=4101; npm run dev"},
        {"/usr/bin/fish", "set -gx QUILLMARCH_PORT 4101; npm run dev"},
        {"/opt/microsoft/PowerShell.exe", "$env:QUILLMARCH_PORT=4101; npm run dev"},
        {"/usr/bin/pwsh", "$env:QUILLMARCH_PORT=4101; npm run dev"},
        {"cmd.exe", "set QUILLMARCH_PORT=4101&& npm run dev"},
        {"", "export QUILLMARCH_PORT=4101; npm run dev"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_port_variable("npm run dev", 4101, c.shell), c.line) << c.shell;
}

TEST(TaskTexts, names_terminal_commands_and_the_setup_warning) {
    EXPECT_EQ(task_workspace_name("shop", "  PR 42 fix \n"), "shop \u00b7 PR 42 fix");
    // The right-to-left override would change how the rest of the name is displayed, so its code
    // is written out in its place.
    EXPECT_EQ(task_workspace_name("shop", "fix \u202eevil"), "shop \u00b7 fix \u27e8U+202E\u27e9evil");
    EXPECT_EQ(task_terminal_command(std::string("npm ci"), false, 4100), "npm ci");
    // With the flag set, the port line is used even though there is a setup command; a blank or
    // absent command gives the same line.
    EXPECT_EQ(task_terminal_command(std::string("npm ci"), true, 4100), "echo \"Port for this task: 4100\"");
    EXPECT_EQ(task_terminal_command(std::string("  \n"), false, 4110), "echo \"Port for this task: 4110\"");
    EXPECT_EQ(task_terminal_command(std::nullopt, false, 4110), "echo \"Port for this task: 4110\"");

    // Tab and newline each turn into a space and the ends are trimmed, while the bell character is
    // spelled out and ordinary accented text is kept.
    EXPECT_EQ(setup_command_excerpt(" make\tall\nrun\x07 \u00e9 "), "make all run\u27e8U+0007\u27e9 \u00e9");
    // What reorders or hides is written out, not dropped.
    EXPECT_EQ(setup_command_excerpt("make \u202e# sl\u034f"), "make \u27e8U+202E\u27e9# sl\u27e8U+034F\u27e9");
    // Of the 450 characters 400 are shown, and the ellipsis tells that the command goes on. A
    // short command appears whole, without one.
    const std::string warning = setup_command_warning(std::string(450, 'x'));
    EXPECT_TRUE(warning.ends_with("only if you trust it: " + std::string(400, 'x') + "\u2026")) << warning;
    EXPECT_TRUE(setup_command_warning("make").ends_with("trust it: make"));
}

}  // namespace
}  // namespace workspace
