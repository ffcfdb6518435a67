/*
 * Hands a workflow recorded in the browser on in one of two ways, chosen by the mode. Preparing a
 * test puts the recorded steps as a snippet, with an instruction, into the draft of a chat that
 * has not begun, after bringing a workspace to the front. The other way passes a name and a prompt
 * to the installed schedule opener. Failures while drafting are logged and do not reach the
 * caller.
 */
#include "workspace/screen/workflow_to_chat.h"

#include "base/log.h"
#include "gui/window.h"
#include "workspace/operations/list_operations.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

std::string workflow_label(const Workflow& workflow) { return "Workflow: " + workflow.name; }

std::string workflow_body(const Workflow& workflow) {
    return "A workflow recorded in Chrome, starting at " + workflow.start_url + ":\n" +
           browser::numbered_steps(workflow);
}

// A workflow named Login gives: Run “Login”.
std::string workflow_schedule_name(const Workflow& workflow) { return "Run \u201c" + workflow.name + "\u201d"; }

// Unlike workflow_body this carries no steps: the run relies on the workflow's name and the
// chrome_run_workflow tool.
std::string workflow_schedule_prompt(const Workflow& workflow) {
    return "Run the Chrome workflow \u201c" + workflow.name +
           "\u201d with chrome_run_workflow, then tell me what the last page showed and anything that went wrong or "
           "looked different. If a step needs a password or a person, stop and tell me.";
}

namespace {

base::Result<void> prepare_test(const Workflow& workflow, gui::Window& window, Workspace& root,
                                runtime::Context<Workspace>& cx) {
    // The nested lambdas below capture this by reference and the inner one moves it out, so it
    // serves a single attach.
    agent::ComposerAttachment attachment{
        .attachment = agent::SnippetAttachment{.label = workflow_label(workflow), .content = workflow_body(workflow)},
        .image = false};
    if (root.front.kind != FrontView::Kind::Workspace) show_front_view(root, FrontView::workspace(), window, cx);
    std::optional<std::int64_t> target;
    // The current id counts just while it is still listed; otherwise the draft goes to the Chats
    // workspace.
    if (root.current && root.is_listed(*root.current)) target = root.current;
    if (!target) target = ensure_chats_workspace(root, cx);
    if (!target) return base::fail("The Chats workspace could not be made.");
    switch_to_workspace(root, *target, window, cx);
    // Looked up after the switch, since the target may have had no screen in this window before
    // it.
    auto screen = root.screens.find(*target);
    if (screen == root.screens.end()) return base::fail("The workspace could not be opened.");
    screen->second.update(cx.app(), [&](WorkspaceScreen& s, WorkspaceScreen::Cx& scx) {
        // A chat that has begun is left as it is: the draft goes to a new one.
        if (s.chat_panel && s.chat_panel.read(scx).thread() &&
            agent::ChatPanel::has_started(s.chat_panel.read(scx).chat(scx)))
            s.start_new_chat(scx);
        // The chat is unfolded so that the new draft can be seen.
        s.chat_folded = false;
        s.layout_changed(scx);
        if (!s.chat_panel) return;
        s.chat_panel.update(scx.app(), [&](agent::ChatPanel& panel, agent::ChatPanel::Cx& pcx) {
            panel.attach_with_note(std::move(attachment), workflow_test_instruction, pcx);
        });
    });
    return {};
}

}  // namespace

void workflow_to_chat(WorkflowMode mode, const Workflow& workflow, gui::Window& window, Workspace& root,
                      runtime::Context<Workspace>& cx) {
    if (mode == WorkflowMode::PrepareTest) {
        if (auto drafted = prepare_test(workflow, window, root, cx); !drafted)
            QM_WARN("drafting a test of a workflow: {}", drafted.error().with_causes());
        return;
    }
    // There is no fallback to the Chats workspace here: without a current workspace nothing opens.
    if (!root.current) return;
    const auto* opener = cx.app().try_global<ScheduleOpener>();
    // The start installs the opener; the wiring test asks it.
    if (!opener || !opener->open_new_schedule) return;
    // Calling a local copy keeps the function alive even if the global is replaced during the
    // call.
    auto open = opener->open_new_schedule;
    open(cx.weak_entity(), *root.current, workflow_schedule_name(workflow), workflow_schedule_prompt(workflow), window,
         cx.app());
}

}  // namespace workspace
