#pragma once

// A browser workflow the user recorded, turned into work for an agent: a
// chat drafts a Playwright test of it (the user sends the prompt), or a
// schedule runs it with an agent and reports what it saw.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chrome_link/workflows.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace gui {
class Window;
}

namespace workspace {

class Workspace;

// The link's own record: the one the extension's recordings are kept as.
using Workflow = browser::Workflow;

enum class WorkflowMode : std::uint8_t { PrepareTest, ScheduleRun };

inline constexpr std::string_view workflow_test_instruction =
    "Write a Playwright test of this recorded workflow, where this project keeps its tests and following its setup "
    "(add Playwright if it has none, and say so). Check what each step should show, not only that it runs. Ask me "
    "for anything you cannot tell, such as passwords (use environment variables for them).";

// The attachment's label and body for the test's chat.
std::string workflow_label(const Workflow& workflow);
std::string workflow_body(const Workflow& workflow);
// The name and prompt of the schedule that runs it.
std::string workflow_schedule_name(const Workflow& workflow);
std::string workflow_schedule_prompt(const Workflow& workflow);

// How the schedules window opens on a new schedule, a global its component
// installs at start.
struct ScheduleOpener {
    std::function<void(runtime::WeakEntity<Workspace> root, std::int64_t workspace_id, std::string name,
                       std::string prompt, gui::Window& window, runtime::App& app)>
        open_new_schedule;
};
QM_HOOK(workspace, ScheduleOpener);

// A test is drafted in a chat of the workspace in front, else of the Chats
// workspace; a run is scheduled only with a workspace in front.
void workflow_to_chat(WorkflowMode mode, const Workflow& workflow, gui::Window& window, Workspace& root,
                      runtime::Context<Workspace>& cx);

}  // namespace workspace
