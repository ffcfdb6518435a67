/*
 * Takes tasks through the window as a user would, from the name dialog to the new workspace and on
 * to finishing it, and checks the dialogs, notices, store records and screens along the way. The
 * steps that would touch a repository sit in the global TaskWork, which install_work fills with
 * functions that work on folders of the test or record what they were asked. A test that needs
 * them calls install_work before it starts an action; the others show what happens without. The
 * plain tests at the end check the texts made for issues and pull requests.
 */
#include "workspace/operations/task_operations.h"

#include "workspace/operations/fix_tasks.h"
#include "workspace/operations/task_worktrees.h"
#include "workspace/operations/tests/root_fixture.h"
#include "workspace/operations/typed_settings.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {
namespace {

class TaskOperations : public ops_testing::RootTest {
protected:
    TaskOperations() {
        shop = folder_workspace("shop");
        open_window();
        act([&](Workspace& ws, auto& cx) { ws.show_workspace(shop, w(), cx); });
    }
    // Tasks whose worktrees are folders of the test, made as asked.
    void install_work(std::optional<std::string> setup = std::nullopt) {
        // The functions outlive this call, so setup is captured by value. Those that use merged
        // and finish_error read them through this when they run, so a test can change either one
        // after installing.
        app.set_global(TaskWork{
            .make_task = [this](const std::filesystem::path& repo, const std::string& name,
                                const std::filesystem::path&) -> base::Result<MadeTask> {
                // The search finds nothing for an empty name as well as for one made of spaces, so
                // both are refused.
                if (name.find_first_not_of(' ') == std::string::npos)
                    return base::fail(base::Error("Give the task a name with letters or digits."));
                return MadeTask{.path = folders.mkdir("tasks/" + name),
                                .branch = name,
                                .base = "main",
                                .start = "s0",
                                .root = repo};
            },
            .is_branch_merged = [this](const Task&) { return merged; },
            .finish_task = [this](const Task& task, bool) -> base::Result<void> {
                if (finish_error) return base::fail(base::Error(*finish_error));
                // Removes the folder as part of finishing, and only when no error was asked for.
                std::filesystem::remove_all(task.path);
                return {};
            },
            .make_fix_task = [this](const PrTaskRequest& request,
                                    const std::filesystem::path&) -> base::Result<PrTask> {
                // Records the request and then fails every time, so a test sees both what was
                // asked for and how a failure is told.
                asked.push_back(request);
                return base::fail(base::Error("No pull request."));
            },
            .make_issue_task = {},
            .setup_command = [setup](const std::filesystem::path&) { return setup; },
            .run_setup_terminal = [this](runtime::App&, std::int64_t, const std::string& title,
                                         const std::string& line) { terminals.push_back(title + ": " + line); }});
    }

    std::int64_t shop = 0;
    bool merged = false;
    // While set, finishing a task fails with this text and its folder stays.
    std::optional<std::string> finish_error;
    std::vector<std::string> terminals;
    std::vector<PrTaskRequest> asked;
};

// install_work is not called here, so asking for a task must open no dialog and show no notice.
TEST_F(TaskOperations, without_the_tasks_work_no_task_is_asked_for) {
    act([&](Workspace& ws, auto& cx) { ask_new_task(ws, shop, w(), cx); });
    EXPECT_EQ(w().dialog_count(), 0u);
    EXPECT_FALSE(window->exists("make-task"));
}

TEST_F(TaskOperations, a_new_task_opens_as_its_own_workspace_with_a_port_and_a_terminal) {
    install_work();
    act([&](Workspace& ws, auto& cx) { ask_new_task(ws, shop, w(), cx); });
    EXPECT_EQ(window->text("name-dialog-title"), "New task");
    EXPECT_EQ(window->text("name-dialog-confirm"), "Create");
    window->type("login");
    window->press("enter");
    window->draw();
    // The new task's workspace comes first in the list, ahead of shop, and is the one now shown.
    const store::Project& task_ws = view().workspaces.front();
    EXPECT_EQ(task_ws.name, "shop \u00b7 login");
    EXPECT_EQ(view().current, task_ws.id);
    auto task = task_for_workspace(store(), task_ws.id);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->port, 4100);
    EXPECT_EQ(task->branch, "login");
    ASSERT_EQ(terminals.size(), 1u);
    // The repository names no setup command here, so the terminal's line does no more than print
    // the port.
    EXPECT_EQ(terminals[0], "setup: " + with_port_variable("echo \"Port for this task: 4100\"", 4100));

    // A name without letters: the dialog stays, as typed, with the task component's reason.
    act([&](Workspace& ws, auto& cx) { ask_new_task(ws, shop, w(), cx); });
    // Three spaces pass the dialog and are refused by make_task, so this covers an error that
    // comes back from the work itself.
    window->type("   ");
    window->press("enter");
    app.run_until_idle();
    window->draw();
    EXPECT_EQ(w().dialog_count(), 1u);
    EXPECT_EQ(window->text("name-dialog-error"),
              "Could not make the task: Give the task a name with letters or digits.");
    EXPECT_EQ(window->get("name-dialog-field-input").element->input->model.text(), "   ");
}

// What is made and said of a pull request's task is `make_pr_task`'s; here
// what the window gives it and how a failure is told.
TEST_F(TaskOperations, a_pull_request_task_looks_among_the_windows_workspaces_and_tells_a_failure) {
    install_work();
    // The candidates are left out on purpose: start_pull_request_task has to fill them in from the
    // window's workspaces, which the checks on asked confirm.
    PrTaskRequest request{.host = "github.com", .owner = "o", .name = "app", .remote = "origin"};
    act([&](Workspace& ws, auto& cx) { start_pull_request_task(ws, request, w(), cx); });
    app.run_until_idle();
    window->draw();
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_FALSE(asked[0].candidates.empty());
    EXPECT_EQ(asked[0].candidates.front().second, "shop");
    EXPECT_EQ(window->text("make-task"), "Could not make the task: No pull request.");
}

// The repository's setup command comes with the made task, read beside
// the making on its job. The test's folders lie among the program's copies,
// whose settings an agent may have written: the command is shown, not run.
TEST_F(TaskOperations, the_setup_command_read_with_the_task_is_shown_for_a_copy) {
    install_work("make dev");
    act([&](Workspace& ws, auto& cx) { ask_new_task(ws, shop, w(), cx); });
    window->type("login");
    window->press("enter");
    window->draw();
    ASSERT_EQ(terminals.size(), 1u);
    // The same line as for a repository without a setup command, so "make dev" has not reached the
    // terminal.
    EXPECT_EQ(terminals[0], "setup: " + with_port_variable("echo \"Port for this task: 4100\"", 4100));
    EXPECT_EQ(window->text("task-setup"), setup_command_warning("make dev"));
}

TEST_F(TaskOperations, the_programs_setup_terminal_opens_after_the_new_workspace_is_shown) {
    install_work();
    // The program's own terminal step, asked from inside the root view's
    // update that opens the workspace.
    TaskWork work = app.global<TaskWork>();
    // Only the terminal step is taken from the program. Making the task stays with the test's
    // function, so no repository is needed.
    work.run_setup_terminal = program_task_work().run_setup_terminal;
    app.set_global(std::move(work));
    act([&](Workspace& ws, auto& cx) { ask_new_task(ws, shop, w(), cx); });
    window->type("login");
    window->press("enter");
    app.run_until_idle();
    window->draw();
    EXPECT_EQ(view().workspaces.front().name, "shop \u00b7 login");
}

TEST_F(TaskOperations, the_first_message_goes_to_the_first_screen_whose_main_folder_is_the_tasks) {
    // Screens without a chat panel: what reaches the panel is the panel's
    // own to test; here the road and the redraw.
    const auto screen_of = [&](std::int64_t id, std::filesystem::path folder) {
        // Only the id and the folder are filled in. The folder is what a prompt is matched
        // against.
        store::Project record;
        record.id = id;
        record.path = std::move(folder);
        return app.new_entity<WorkspaceScreen>([record] { return WorkspaceScreen(record); });
    };
    const auto task = folders.mkdir("tasks/issue 7");
    // An entry appears only when a screen is first told to redraw, so comparing the whole map also
    // shows that the screens missing from it were left alone.
    std::map<std::int64_t, int> redraws;
    std::vector<runtime::Subscription> watching;
    act([&](Workspace& ws, auto&) {
        ws.screens.emplace(900, screen_of(900, "/elsewhere"));
        // "tasks/issue 7/." names the same folder as the task, so this screen has to match
        // although the path is written differently. Screen 902 matches as well but comes later and
        // gets nothing.
        ws.screens.emplace(901, screen_of(901, task / "."));
        ws.screens.emplace(902, screen_of(902, task));
        // The subscriptions go into a vector outside the update, so that they are still held when
        // the prompts are handed over below.
        for (std::int64_t id : {900, 901, 902})
            watching.push_back(app.observe(ws.screens.at(id), [&redraws, id] { ++redraws[id]; }));
    });
    act([&](Workspace& ws, auto& cx) { hand_prompt_to_screen(ws, task, "issue 7", "", "", w(), cx); });
    EXPECT_EQ(redraws, (std::map<std::int64_t, int>{{901, 1}}));
    // No screen of the folder: the texts are dropped.
    act([&](Workspace& ws, auto& cx) { hand_prompt_to_screen(ws, "/nowhere", "t", "e", "p", w(), cx); });
    EXPECT_EQ(redraws, (std::map<std::int64_t, int>{{901, 1}}));
}

TEST_F(TaskOperations, finishing_asks_first_and_removes_the_record_and_the_workspace) {
    install_work();
    // The task is shown as soon as it is made, so the current workspace is the new one and its id
    // can be kept for the checks below.
    const std::int64_t made = [&] {
        act([&](Workspace& ws, auto& cx) { ask_new_task(ws, shop, w(), cx); });
        window->type("fix");
        window->press("enter");
        window->draw();
        return *view().current;
    }();
    // No workspace is named in the call: it is the current one that gets finished, here the task
    // just made.
    act([&](Workspace& ws, auto& cx) { start_finish_task(ws, w(), cx); });
    window->draw();
    EXPECT_EQ(window->text("finish-task-dialog-title"), "Finish the task?");
    EXPECT_TRUE(window->text("finish-task-dialog").find("The branch fix stays.") != std::string::npos);
    // Escape is the refusal: the dialog goes and the task stays listed.
    window->press("escape");
    EXPECT_TRUE(view().is_listed(made));

    // From here the dialog is confirmed but the work fails. The reason is shown as it stands, and
    // both the workspace and its record must remain, so that finishing can be tried again.
    finish_error = "The task has changes that are not committed. Commit or discard them first.";
    act([&](Workspace& ws, auto& cx) { start_finish_task(ws, w(), cx); });
    window->draw();
    window->press("enter");
    window->draw();
    EXPECT_EQ(window->text("finish-task"), *finish_error);
    EXPECT_TRUE(view().is_listed(made));
    EXPECT_TRUE(task_for_workspace(store(), made));

    finish_error.reset();
    // Changes what the dialog says: the branch that was to stay before is now announced as deleted
    // too.
    merged = true;
    act([&](Workspace& ws, auto& cx) { start_finish_task(ws, w(), cx); });
    window->draw();
    EXPECT_TRUE(window->text("finish-task-dialog").find("fix is merged into main, so it is deleted too.") !=
                std::string::npos);
    window->press("enter");
    window->draw();
    EXPECT_FALSE(view().is_listed(made));
    EXPECT_FALSE(task_for_workspace(store(), made));
    // With the task's workspace gone, the window goes back to shop, the one that is left.
    EXPECT_EQ(view().current, shop);
}

TEST_F(TaskOperations, finish_on_a_workspace_that_is_no_task_does_nothing) {
    install_work();
    // The current workspace is shop, which has no task record, so not even the question is asked.
    act([&](Workspace& ws, auto& cx) { start_finish_task(ws, w(), cx); });
    window->draw();
    EXPECT_EQ(w().dialog_count(), 0u);
}

TEST(FixTaskTexts, titles_prompt_and_summary) {
    EXPECT_EQ(pull_request_task_title(42), "PR 42 fix");
    EXPECT_EQ(issue_task_title(7), "issue 7");
    // The spaces around the title are cut off before it is put in quotes.
    EXPECT_EQ(issue_task_summary(7, "  Crash on start "),
              "Fix issue #7 \u201cCrash on start\u201d. A pull request for it that says `Fixes #7` closes the issue "
              "when it is merged.");
    const std::string prompt = issue_task_prompt(7, "");
    EXPECT_TRUE(prompt.starts_with("Fix issue #7 in this checkout. First make sure you understand it"));
    // An empty issue text still leaves both marks with an empty line between them, so the prompt
    // keeps its shape.
    EXPECT_TRUE(prompt.ends_with("beyond what it asks to be fixed.\n<<<\n\n>>>\n")) << prompt;
    // The spaces before the text and the line break after it are cut, so the text sits directly
    // between the marks.
    EXPECT_TRUE(issue_task_prompt(7, "  It fails.\n").ends_with("<<<\nIt fails.\n>>>\n"));
}

}  // namespace
}  // namespace workspace
