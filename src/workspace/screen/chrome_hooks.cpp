#include "workspace/screen/chrome_hooks.h"

#include "base/log.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/browser_inbox.h"
#include "workspace/screen/quick_chat_requests.h"
#include "workspace/screen/quick_chat_window.h"
#include "workspace/screen/root_reactions.h"
#include "workspace/screen/workflow_to_chat.h"

namespace workspace {

std::vector<agent::ComposerAttachment> chrome_send_attachments(const browser::SendRequest& request) {
    std::vector<agent::ComposerAttachment> out;
    const std::string& source = request.source_url.empty() ? request.title : request.source_url;
    for (const auto& item : request.items) {
        if (const auto* text = std::get_if<browser::SendText>(&item)) {
            out.push_back(
                {.attachment = agent::SnippetAttachment{.label = text->label,
                                                        .content = browser_inbox::web_text_block(source, text->text)},
                 .image = false});
            continue;
        }
        for (const auto& file : std::get<browser::SendPictures>(item).files)
            out.push_back(
                {.attachment = agent::FileAttachment{.display_name = file.label, .path = file.path}, .image = true});
    }
    return out;
}

base::Result<std::string> deliver_from_chrome(browser::SendRequest request, runtime::App& app) {
    std::vector<agent::ComposerAttachment> items = chrome_send_attachments(request);
    if (request.destination == browser::SendDestination::Quick) {
        quick_chat::show_quick_chat(app);
        if (!quick_chat::quick_chat_shown(app)) return base::fail("The quick chat window did not open.");
        return quick_chat::take_browser_items(app, std::move(items));
    }
    auto window = main_window_or_open(app);
    if (!window) return base::fail(std::move(window.error()));
    gui::Window& shown = *window->window;
    const bool fresh = request.destination == browser::SendDestination::New;
    auto placed = window->workspace.update(app, [&](Workspace& root, runtime::Context<Workspace>& cx) {
        return send_browser_items(root, std::move(items), fresh, shown, cx);
    });
    if (placed && request.bring_forward) shown.activate();
    return placed;
}

void install_chrome_hooks(runtime::App& app) {
    auto chrome = browser::agent_chrome(app);
    if (!chrome) return;
    chrome->update(app, [](browser::AgentChrome& link, runtime::Context<browser::AgentChrome>&) {
        link.hooks = browser::ChromeHooks{
            .send = deliver_from_chrome,
            .workflow = [](const browser::Workflow& workflow, bool schedule, runtime::App& app) {
                auto window = main_window_or_open(app);
                if (!window) {
                    QM_WARN("handing a workflow to a chat: {}", window.error().with_causes());
                    return;
                }
                gui::Window& shown = *window->window;
                (void)window->workspace.update(app, [&](Workspace& root, runtime::Context<Workspace>& cx) {
                    workflow_to_chat(schedule ? WorkflowMode::ScheduleRun : WorkflowMode::PrepareTest, workflow, shown,
                                     root, cx);
                });
                shown.activate();
            }};
    });
}

}  // namespace workspace
