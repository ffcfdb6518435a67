#pragma once

// The GitHub view as the window shows it: the view's page with, beside it,
// the chat column of the selected repository's pull request while one is
// open there and the column is shown.

#include "github_view/github_page.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/github/pull_chats.h"

namespace workspace {

class Workspace;

// The chat column's width: 45% of what the window leaves beside the
// window's sidebar and the view's own (`sidebars` wide together) and its
// edge, never below 380 px.
float github_chat_width(float window_width, float sidebars);

struct GithubScreen {
    static runtime::Entity<GithubScreen> create(runtime::App& app, runtime::Entity<github_view::GithubPage> page,
                                                runtime::Entity<PullChats> chats);

    runtime::Entity<github_view::GithubPage> page;
    runtime::Entity<PullChats> chats;
    runtime::Subscription chats_watch;

    gui::Element render(gui::Window& window, runtime::Context<GithubScreen>& cx);
};

// Opens a stored chat where it belongs: a chat of a review project in the
// window's GitHub view, any other in its workspace. A missing chat or
// project does nothing.
void open_chat_session(Workspace& workspace, std::int64_t chat_id, gui::Window& window,
                       runtime::Context<Workspace>& cx);

// After the current update, in the window's root view: the GitHub view
// comes to the front and takes a pull-request panel's request for a chat. A
// window closed by then drops it.
void hand_to_github_view(std::uint64_t window_id, pulls::RepoLink link, pulls::PullAction action, runtime::App& app);
// After the current update, in the window's root view: a pull-request action
// whose agent works in a task of its own makes that task. False, and nothing
// happens, for the other actions.
bool hand_to_task(std::uint64_t window_id, const store::StoreHandle& store, const pulls::RepoLink& link,
                  const pulls::PullAction& action, runtime::App& app);
// Makes the GitHub view the window's opener of reviews that are not a
// screen's own: the review's pull request in its repository's panel, on its
// findings when asked.
void install_review_opener(runtime::App& app);
// After the current update, `open_chat_session` in that window.
void open_chat_in_window(std::uint64_t window_id, std::int64_t chat_id, runtime::App& app);

}  // namespace workspace
