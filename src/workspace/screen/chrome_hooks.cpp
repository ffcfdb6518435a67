/*
 * Turns what the Chrome link sends into composer attachments and puts them in front of the user.
 * `install_chrome_hooks` stores functions in the link, which then calls back in. For a send,
 * `deliver_from_chrome` first converts the request and then picks the quick chat or the main
 * window's workspace. Shared tabs travel the other way: the composer asks, and
 * `read_shared_tabs_for_composer` awaits the link's answer. Nothing is kept here between calls;
 * the link and the windows are looked up afresh through the app.
 */
#include "workspace/screen/chrome_hooks.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/browser_inbox.h"
#include "workspace/screen/quick_chat/quick_chat_requests.h"
#include "workspace/screen/quick_chat/quick_chat_window.h"
#include "workspace/screen/root_reactions.h"
#include "workspace/screen/workflow_to_chat.h"

namespace workspace {

// Attachments keep the order of the request's items, and a note comes directly after its own
// pictures. A request without items gives an empty list.
std::vector<agent::ComposerAttachment> chrome_send_attachments(const browser::SendRequest& request) {
    std::vector<agent::ComposerAttachment> out;
    // The page's address alone names it: the title is the page's own text.
    const std::string& source = request.source_url;
    for (const auto& item : request.items) {
        if (const auto* text = std::get_if<browser::SendText>(&item)) {
            out.push_back(
                {.attachment = agent::SnippetAttachment{.label = text->label,
                                                        .content = browser_inbox::web_text_block(source, text->text)},
                 .image = false});
            continue;
        }
        // `std::get` throws on a type mismatch, so a further kind of item needs its own branch
        // above this line.
        const auto& pictures = std::get<browser::SendPictures>(item);
        for (const auto& file : pictures.files)
            out.push_back(
                {.attachment = agent::FileAttachment{.display_name = file.label, .path = file.path}, .image = true});
        // The note is the page's text as much as the user's: it goes framed
        // as web text, and the file's label only names it.
        if (pictures.note) {
            // One note covers the whole group, so it takes the first picture's label: "screenshot"
            // gives "About the screenshot", and a note without files gives "About the capture".
            const std::string about = pictures.files.empty() ? "capture" : pictures.files.front().label;
            out.push_back({.attachment = agent::SnippetAttachment{.label = "About the " + about,
                                                                  .content = browser_inbox::web_text_block(
                                                                      source, *pictures.note)},
                           .image = false});
        }
    }
    return out;
}

namespace {

// Limits the name alone; "Tab: " and the ellipsis come on top.
constexpr std::size_t tab_label_chars = 50;

// A title of nothing but spaces counts as missing, so the address stands in for it and is
// shortened in the same way.
std::string tab_label(const browser::SharedTabText& tab) {
    std::string_view named = base::trim_unicode_space(tab.title);
    if (named.empty()) named = tab.url;
    // `kept` is a view into the tab's own text, so being smaller means something was cut: a title
    // of 60 characters shows 50 and an ellipsis, one of exactly 50 shows no ellipsis.
    std::string_view kept = base::first_chars(named, tab_label_chars);
    return kept.size() < named.size() ? fmt::format("Tab: {}\u2026", kept) : fmt::format("Tab: {}", kept);
}

}  // namespace

// The title is repeated inside the frame because the label may hold only its beginning.
std::vector<agent::ComposerAttachment> shared_tab_attachments(const std::vector<browser::SharedTabText>& tabs) {
    std::vector<agent::ComposerAttachment> out;
    for (const auto& tab : tabs)
        out.push_back(
            {.attachment = agent::SnippetAttachment{.label = tab_label(tab),
                                                    .content = browser_inbox::web_text_block(
                                                        tab.url, fmt::format("{}\n\n{}", tab.title, tab.text))},
             .image = false});
    return out;
}

// A coroutine that holds `app` by reference, so the app must outlive the read. A missing link is
// an empty success, not an error, which lets the composer go on without shared tabs.
runtime::Task<base::Result<std::vector<agent::ComposerAttachment>>> read_shared_tabs_for_composer(runtime::App& app) {
    auto chrome = browser::agent_chrome(app);
    if (!chrome) co_return std::vector<agent::ComposerAttachment>{};
    // The update only starts the read; the waiting is done after it has returned. That leaves two
    // places to fail, the start and the read itself, and both errors go to the caller.
    auto started = chrome->update(app, [&](browser::AgentChrome& link, runtime::Context<browser::AgentChrome>& cx) {
        return browser::read_shared_tabs(link, cx, app);
    });
    if (!started) co_return base::fail(std::move(started.error()));
    auto texts = co_await std::move(*started);
    if (!texts) co_return base::fail(std::move(texts.error()));
    co_return shared_tab_attachments(*texts);
}

// On success the text names the place that took the items, and a failure at any step returns
// before that.
base::Result<std::string> deliver_from_chrome(browser::SendRequest request, runtime::App& app) {
    std::vector<agent::ComposerAttachment> items = chrome_send_attachments(request);
    if (request.destination == browser::SendDestination::Quick) {
        // A window opened for the items comes forward whatever was asked.
        bool bring_forward = request.bring_forward;
        if (!quick_chat::quick_chat_shown(app)) {
            QM_TRY(quick_chat::open_quick_chat(app));
            bring_forward = false;
        }
        // Opening can succeed without the window being shown, so this is asked again before the
        // items are moved away.
        if (!quick_chat::quick_chat_shown(app)) return base::fail("The quick chat window did not open.");
        QM_TRY(quick_chat::take_browser_items(app, std::move(items), bring_forward));
        return std::string("quick chat");
    }
    auto window = main_window_or_open(app);
    if (!window) return base::fail(std::move(window.error()));
    gui::Window& shown = *window->window;
    // Quick was handled above, so every destination but New arrives here as not fresh.
    const bool fresh = request.destination == browser::SendDestination::New;
    return window->workspace.update(app, [&](Workspace& root, runtime::Context<Workspace>& cx) {
        return send_browser_items(root, std::move(items), fresh, request.bring_forward, shown, cx);
    });
}

// The hooks are replaced as a set, so this has to run once the link exists, and a later call
// overwrites what was there.
void install_chrome_hooks(runtime::App& app) {
    auto chrome = browser::agent_chrome(app);
    if (!chrome) return;
    chrome->update(app, [](browser::AgentChrome& link, runtime::Context<browser::AgentChrome>&) {
        link.hooks = browser::ChromeHooks{
            .send = deliver_from_chrome,
            // The popup's rows carry the same tags as the program's own
            // notifications, so a click there opens the chat the same way.
            .open_chat = [](std::string tag, runtime::App& app) { bring_main_window_forward(app, tag); },
            .workflow =
                [](const browser::Workflow& workflow, bool schedule, runtime::App& app) {
                    auto window = main_window_or_open(app);
                    if (!window) {
                        // This hook returns nothing to the link, so a window that cannot open is
                        // told only in the log.
                        QM_WARN("handing a workflow to a chat: {}", window.error().with_causes());
                        return;
                    }
                    gui::Window& shown = *window->window;
                    (void)window->workspace.update(app, [&](Workspace& root, runtime::Context<Workspace>& cx) {
                        workflow_to_chat(schedule ? WorkflowMode::ScheduleRun : WorkflowMode::PrepareTest, workflow,
                                         shown, root, cx);
                    });
                    shown.activate();
                }};
    });
}

}  // namespace workspace
