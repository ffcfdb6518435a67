/*
 * Draws the GitHub view, a page with a chat column beside it when a chat is shown, and brings
 * requests from elsewhere into the right window. Such a request carries a window's id and is
 * deferred, then runs with that window's workspace through update_in_window. From there it shows
 * the GitHub view and passes the work to the pull request chats or the page's model, or it starts
 * a task in the workspace. Records that cannot be found end a request quietly, without a message.
 */
#include "workspace/github/github_screen.h"

#include <algorithm>

#include "agent/panel_views/chat_panel_view.h"
#include "kit/resizable.h"
#include "kit/theme.h"
#include "store/projects.h"
#include "store/reviews.h"
#include "store/sessions.h"
#include "workspace/app_state.h"
#include "workspace/chrome/sidebar_edge.h"
#include "workspace/operations/pr_tasks.h"
#include "workspace/operations/task_operations.h"
#include "workspace/root/start.h"
#include "workspace/root/windows.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/screen_seams.h"

namespace workspace {

// The chat gets 45 percent of what the sidebars and 16 pixels leave, but at least 380. A window of
// 1200 with 300 of sidebars gives 0.45 * 884 = 397.8; at 1000 the share would be 307.8, so 380 is
// used. The floor equals the chat panel's minimum in the split below.
float github_chat_width(float window_width, float sidebars) {
    return std::max(380.0f, 0.45f * (window_width - sidebars - 16.0f));
}

// The watch is stored in the screen itself, so it lasts as long as the screen and goes with it.
runtime::Entity<GithubScreen> GithubScreen::create(runtime::App& app, runtime::Entity<github_view::GithubPage> page,
                                                   runtime::Entity<PullChats> chats) {
    return app.new_entity<GithubScreen>([&](runtime::Context<GithubScreen>& cx) {
        GithubScreen screen{page, chats, {}};
        // Only whether the column shows, and which panel, is drawn here;
        // the page and the panel redraw themselves.
        screen.chats_watch =
            cx.observe(chats, [](GithubScreen&, runtime::Context<GithubScreen>& scx) { scx.notify(); });
        return screen;
    });
}

gui::Element GithubScreen::render(gui::Window& window, runtime::Context<GithubScreen>& cx) {
    runtime::App& app = cx;
    gui::Element main = gui::div().id("github-main").size_full().child(gui::view(page));
    auto panel = chats.read(app).shown_panel(app);
    // Without a panel the page fills the area and no split is built.
    if (!panel) return gui::div().id("github-view-area").size_full().child(std::move(main));
    // The sizes stay in the window while the column is hidden, so a width
    // the user dragged to comes back with it.
    auto sizes = window.use_state<kit::ResizableState>("github-split-sizes", [] { return kit::ResizableState{}; });
    gui::Element chat = gui::div()
                            .id("github-chat")
                            .size_full()
                            .border_l()
                            .border_color(kit::color(app, "border"))
                            .child(agent::render_chat_panel(
                                *panel, window, app,
                                agent::PanelViewOptions{.cli_handoff = chats.read(app).shown_panel_has_cli_form(app)}));
    // Hidden sidebars take no room, so the chat's share is then worked out from the whole window.
    // When shown, the rail and the GitHub sidebar count together.
    const float sidebars = chats.read(app).view().read(app).sidebar_shown
                               ? rail_width(app, window.rem_size()) + github_view::sidebar_width(app)
                               : 0.0f;
    // Passed only as the initial size; a width the user dragged to lives in `sizes`.
    const float width = github_chat_width(static_cast<float>(window.viewport_size().width()), sidebars);
    return kit::ResizablePanelGroup{
        .id = "github-split",
        .axis = kit::Axis::Horizontal,
        .panels = {{.id = "main",
                    .content = std::move(main),
                    .initial = std::nullopt,
                    .min = gui::px(320),
                    .max = std::nullopt},
                   {.id = "chat",
                    .content = std::move(chat),
                    .initial = gui::px(width),
                    .min = gui::px(380),
                    .max = std::nullopt}},
        .state = sizes,
    }
        .render(window, app);
}

// Finds the place a chat belongs to from its id alone: the session's row names the project, and
// the project's kind decides. A chat of an ordinary workspace opens there and the GitHub view is
// left alone.
void open_chat_session(Workspace& w, std::int64_t chat_id, gui::Window& window, runtime::Context<Workspace>& cx) {
    runtime::App& app = cx;
    const auto* state = app.try_global<AppState>();
    if (!state) return;
    const store::StoreHandle& store = state->store();
    auto row = store::get_session(store, chat_id);
    // Two different outcomes end here: the read failed, or it worked and there is no such row. The
    // project lookup below is handled the same way.
    if (!row || !*row) return;
    auto project = store::get_project(store, (*row)->project_id);
    if (!project || !*project) return;
    if ((*project)->kind != store::ProjectKind::Github) {
        w.open_chat_of_workspace((*project)->id, chat_id, window, cx);
        return;
    }
    show_github_view(w, window, cx);
    // Looked at only after the view was asked to show, and still checked, because the screen may
    // be absent even then.
    if (!w.github_screen) return;
    const runtime::Entity<PullChats> chats = w.github_screen->read(app).chats;
    chats.update(app, [&](PullChats& c, PullChats::Cx& ccx) { c.open_chat_session(**project, chat_id, ccx); });
}

// Link and action are taken by value and moved into the deferred call, which runs after the caller
// has returned. The window is named by id for the same reason: it may have closed by then.
void hand_to_github_view(std::uint64_t window_id, pulls::RepoLink link, pulls::PullAction action, runtime::App& app) {
    app.defer([window_id, link = std::move(link), action = std::move(action)](runtime::App& a) {
        (void)update_in_window(a, window_id, [&](Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
            show_github_view(w, window, cx);
            if (!w.github_screen) return;
            w.github_screen->read(a).chats.update(
                a, [&](PullChats& c, PullChats::Cx& ccx) { c.on_agent_request(link, action, ccx); });
        });
    });
}

// Tells the caller at once whether a task takes the action, although the task itself starts later.
// False means that nothing was deferred and the action is still the caller's to handle.
bool hand_to_task(std::uint64_t window_id, const store::StoreHandle& store, const pulls::RepoLink& link,
                  const pulls::PullAction& action, runtime::App& app) {
    // An issue to fix needs no lookup in the store, so it is accepted straight away. Its fields
    // are copied, as `fix` points into the caller's action.
    if (const auto* fix = std::get_if<pulls::pull_action::FixIssue>(&action)) {
        app.defer([window_id, link, issue = fix->issue, text = fix->markdown](runtime::App& a) {
            (void)update_in_window(a, window_id,
                                   [&](Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
                                       start_issue_task(w, link, issue.number, issue.title, text, window, cx);
                                   });
        });
        return true;
    }
    // Built before deferring, because the answer returned here depends on whether the action makes
    // a request at all.
    std::optional<PrTaskRequest> request = pr_task_request(store, link, action);
    if (!request) return false;
    // The lambda is mutable so that the request can be moved on into the task. That empties it,
    // which is fine for a call that runs once.
    app.defer([window_id, request = std::move(*request)](runtime::App& a) mutable {
        (void)update_in_window(a, window_id, [&](Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
            start_pull_request_task(w, std::move(request), window, cx);
        });
    });
    return true;
}

void open_chat_in_window(std::uint64_t window_id, std::int64_t chat_id, runtime::App& app) {
    app.defer([window_id, chat_id](runtime::App& a) {
        (void)update_in_window(a, window_id, [&](Workspace& w, gui::Window& window, runtime::Context<Workspace>& cx) {
            open_chat_session(w, chat_id, window, cx);
        });
    });
}

void install_review_opener(runtime::App& app) {
    app.set_global(
        ReviewOpener{.open = [](std::int64_t review_id, bool findings, gui::Window& window, runtime::App& a) {
            // Asked from inside the window's own update: the view is shown after it.
            a.defer([window_id = window.id(), review_id, findings](runtime::App& later) {
                (void)update_in_window(
                    later, window_id, [&](Workspace& w, gui::Window& win, runtime::Context<Workspace>& cx) {
                        const auto* state = later.try_global<AppState>();
                        if (!state) return;
                        auto row = store::get_review(state->store(), review_id);
                        // A negative number is turned away because the cast below would wrap it:
                        // -1 would become 18446744073709551615 and name a pull request that cannot
                        // exist.
                        if (!row || !*row || (*row)->number < 0) return;
                        show_github_view(w, win, cx);
                        if (!w.github_view) return;
                        const github_view::PullKey key{(*row)->host, (*row)->owner, (*row)->repo,
                                                       static_cast<std::uint64_t>((*row)->number)};
                        // The pull request is opened through the page's model, with `findings`
                        // passed along unchanged from the opener's caller.
                        w.github_view->read(later).model.update(
                            later, [&](github_view::GithubView& v, auto& vcx) { v.open_pull_of(key, findings, vcx); });
                    });
            });
        }});
}

}  // namespace workspace
