// The page's header: the way back, title, state, branches, the agent
// buttons, the tabs, the commit list and the running action.

#include "pull_views/pull_page_parts.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "kit/button.h"
#include "kit/indicators.h"
#include "kit/menu.h"
#include "kit/theme.h"
#include "pull_views/finish_dialog.h"
#include "pull_views/pull_menus.h"
#include "pull_views/pulls_panel_view.h"
#include "pulls/files_tab.h"
#include "pulls/walkthrough_view.h"
#include "repo_views/busy.h"
#include "ui/time_labels.h"
#include "ui/tip.h"

namespace pull_views::page {

namespace {

// Builds the top of a pull request's page as an element tree, drawn from the current PullView and
// the LoadedPull it is given. waiting_header serves while only the number is at hand; header
// stacks the title row, the state row, the actions, the commit list when it is switched on, and
// the tabs. Nothing is kept between draws: clicks go through weak handles back to the models,
// whose methods make the change, so a click after a model is gone does nothing. Logins are
// compared without regard to ASCII case.
bool same_login(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

// "Claude Code" reads "Claude" and "Gemini CLI" "Gemini" on a button.
std::string agent_short_name(std::string_view name) {
    // Returns at the first tail that fits, so at most one is cut. The space is part of the tail: a
    // name that is just "CLI" stays whole, and so does one that merely ends in those letters.
    for (std::string_view tail : {" Code", " CLI"})
        if (name.ends_with(tail)) return std::string(name.substr(0, name.size() - tail.size()));
    return std::string(name);
}

// The word and colour of the state pill. state_row uses the one tint for both the border and the
// text.
struct StateChip {
    std::string word;
    QColor tint;
};

// The order of the tests matters. GitHub reports a merged pull request with the state "closed"
// too, so merged is asked first or it would read "Closed". Closed comes before draft, so a draft
// that was closed reads "Closed"; whatever is left counts as open.
StateChip state_chip(const App& app, const github::PullRequest& pull) {
    if (pull.merged) return {"Merged", merged_color()};
    if (pull.state == "closed") return {"Closed", kit::color(app, "danger.background")};
    if (pull.draft) return {"Draft", kit::color(app, "muted.foreground")};
    return {"Open", kit::color(app, "success.background")};
}

// One commit: its short id, the first line of its message and who wrote it how long ago.
gui::Element commit_row(const App& app, const github::Commit& commit) {
    const QColor muted = kit::color(app, "muted.foreground");
    // A date that does not parse leaves this empty, and the row then shows the date text as it
    // came instead of a relative time.
    const std::optional<std::int64_t> at = pulls::github_time_seconds(commit.commit.author.date);
    const std::string when = at ? ui::relative_time_label(app.clock(), *at) : commit.commit.author.date;
    // The id carries the full sha, so two commits that share their first seven characters still
    // get different rows. The title is the part that gives way in a narrow window: it may shrink
    // to nothing and is cut short, while the short id and the author keep their width.
    return gui::div()
        .id(fmt::format("pull-commit-{}", commit.sha))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .py(gui::rem(0.25))
        .px(gui::rem(0.75))
        .border_t(1)
        .border_color(kit::color(app, "border"))
        .child(gui::div()
                   .flex_none()
                   .text_xs()
                   .font_family(repo_views::mono_family(app))
                   .text_color(muted)
                   .child(commit.sha.substr(0, 7)))
        .child(gui::div()
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .text_sm()
                   .child(pulls::commit_title(commit.commit.message)))
        .child(gui::div().flex_none().text_xs().text_color(muted).child(
            fmt::format("{} \u00b7 {}", commit.commit.author.name, when)));
}

// Shared by both headers, so the way back has the same id and place before and after the load. It
// is the one button that works without a LoadedPull.
gui::Element back_button(gui::Window& window, const ViewHandle& handle) {
    return kit::icon_button(window, "pull-back", "icons/arrow-left.svg")
        .small()
        .on_click(on_view(handle, [](PullView& v, auto& cx) { v.back(cx); }))
        .build()
        .label("Back to pull requests");
}

}  // namespace

// Takes no LoadedPull, so it can show only the number the view was opened with. Its "pull-header"
// and "pull-title" ids are the same as in header, which takes its place once the pull request is
// loaded.
gui::Element waiting_header(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view) {
    return gui::div()
        .id("pull-header")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25))
        .px(gui::rem(0.75))
        .py(gui::rem(0.5))
        .border_b(1)
        .border_color(kit::color(app, "border"))
        .child(back_button(window, handle))
        .child(gui::div()
                   .id("pull-title")
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .font_semibold()
                   .child(fmt::format("#{}", view.number)));
}

namespace {

// Who wrote what, into which branch, and how its checks stand.
gui::Element state_row(App& app, const ViewHandle& handle, const WeakEntity<PullPage>& page, const LoadedPull& loaded) {
    const github::PullRequest& pull = loaded.pull;
    // The merged flag is tested beside the state, so open means still able to be merged or closed.
    // The functions below use the same test to decide which buttons to offer.
    const bool open = pull.state == "open" && !pull.merged;
    const StateChip chip = state_chip(app, pull);
    // Merged is asked before closed for the same reason as in state_chip. A draft gets no verb of
    // its own: it reads like "ann wants to merge fix-1 into main", and only the chip tells that it
    // is a draft.
    const char* verb = pull.merged ? "merged" : pull.state == "closed" ? "proposed (closed)" : "wants to merge";
    gui::Element row =
        gui::div()
            .id("pull-state-row")
            .flex_row()
            .flex_wrap()
            .items_center()
            .gap(gui::rem(0.5))
            .text_sm()
            .text_color(kit::color(app, "muted.foreground"))
            .child(gui::div()
                       .id("pull-state")
                       .px(gui::rem(0.5))
                       .rounded_full()
                       .text_xs()
                       .font_medium()
                       .border(1)
                       .border_color(chip.tint)
                       .text_color(chip.tint)
                       .child(chip.word))
            .child(gui::div()
                       .id("pull-branches")
                       .child(fmt::format("{} {} {} into {}", pull.user.login, verb, pull.head.ref, pull.base.ref)))
            .child(gui::div().id("pull-size").child(fmt::format("+{} \u2212{}", pull.additions, pull.deletions)));
    const std::size_t failing = failing_checks(loaded);
    // Checks matter only while the pull request can still be merged, so a merged or closed one
    // shows no chip even if some failed. With nothing failing and nothing running the chip is left
    // out as well.
    if (open && (failing > 0 || any_running(loaded))) {
        // Failures win over running checks: two failing and one running reads "2 checks failing"
        // in the danger colour. The last wording is reached only with no failures, and then the
        // test above has made sure that something is running.
        const std::string text = failing == 1  ? std::string("1 check failing")
                                 : failing > 1 ? fmt::format("{} checks failing", failing)
                                               : std::string("checks running");
        row.child(gui::div()
                      .id("pull-checks-chip")
                      .cursor_pointer()
                      .text_color(kit::color(app, failing > 0 ? "danger.background" : "warning.background"))
                      // The checks close the conversation, so it is shown at its end.
                      .on_click([handle, page](const gui::ClickEvent&, gui::Window&, App& a) {
                          // Two models take part: the view holds the chosen tab and the page holds
                          // the list's scroll position. Each is reached through its own weak
                          // handle, and the tab is chosen first so that the list scrolled next is
                          // the one on show.
                          handle.update_if_live(a,
                                                [](PullView& v, auto& cx) { v.select_tab(cx, PullTab::Conversation); });
                          page.update_if_live(a, [](PullPage& p, auto& pcx) {
                              // An empty list has no last row, and taking one from a count of zero
                              // would give no valid index, so the scroll is skipped then.
                              if (p.rows.item_count() > 0)
                                  p.rows.scroll_to_item(p.rows.item_count() - 1, gui::ScrollStrategy::Nearest);
                              pcx.notify();
                          });
                      })
                      .child(text));
    }
    return row;
}

// Whether the author of an open pull request has comments to address.
bool comments_to_address(const PullView& view, const LoadedPull& loaded) {
    const github::PullRequest& pull = loaded.pull;
    const bool open = pull.state == "open" && !pull.merged;
    // The task is offered only to the author, matched by the login of the account linked to this
    // view. On someone else's pull request the result is false whatever the comments say.
    const bool mine = same_login(pull.user.login, view.link.account.login);
    bool others_commented = false;
    // Only line comments by someone other than the author count, so an author's notes on their own
    // change do not bring up the button. Whether a comment is resolved is not looked at here.
    for (const auto& comment : loaded.line_comments)
        others_commented = others_commented || !same_login(comment.user.login, pull.user.login);
    // A review that asks for changes is enough without any line comment, since its request may
    // stand in the review's own text.
    const bool changes_asked = std::any_of(loaded.reviews.begin(), loaded.reviews.end(),
                                           [](const github::Review& r) { return r.state == "CHANGES_REQUESTED"; });
    return mine && open && (others_commented || changes_asked);
}

// The review's buttons: with an agent, addressing comments, finishing.
void add_review_actions(gui::Element& actions, gui::Window& window, App& app, const ViewHandle& handle,
                        const PullView& view, const LoadedPull& loaded) {
    const github::PullRequest& pull = loaded.pull;
    const bool open = pull.state == "open" && !pull.merged;
    const bool mine = same_login(pull.user.login, view.link.account.login);
    // What finishing would send: the drafts plus, once the findings have a round, those not yet
    // sent. Two drafts and three unsent findings make 5, and the button reads "Finish review · 5".
    // Without a round only the drafts count.
    std::size_t to_send = view.drafts.size();
    if (view.findings && view.findings->read(app).has_round()) to_send += view.findings->read(app).unsent().size();
    // The review runs with the agent chats start with, so the button names it.
    std::string agent_name;
    // The global may be absent, and its name callable may be unset, so both are tested before the
    // call. In either case, or when the call returns an empty name, agent_name stays empty and the
    // button and its tip fall back to general wording.
    if (const auto* author = app.try_global<pulls::WalkthroughAuthor>(); author && author->name)
        agent_name = author->name(app);
    // The label uses the short name to keep the row narrow, while the tip gives the full one.
    if (open)
        actions.child(kit::button(window, "pull-review-agent")
                          .label(agent_name.empty() ? std::string("Review with an agent")
                                                    : "Review with " + agent_short_name(agent_name))
                          .icon("icons/sparkles.svg")
                          .primary()
                          .small()
                          .tooltip(ui::wrap_tip_text(
                              (agent_name.empty() ? std::string("An agent") : agent_name) +
                              " reads the change on its own copy of the pull request. Nothing is sent to GitHub. (It "
                              "is the agent chats start with: pick another in a chat's model list.)"))
                          .on_click(on_view(handle, [](PullView& v, auto& cx) { v.review(cx); })));
    // This one goes by comments_to_address alone, which already includes the test for open, so it
    // needs no check of its own here.
    if (comments_to_address(view, loaded))
        actions.child(kit::button(window, "pull-address")
                          .label("Address comments")
                          .icon("icons/git-branch.svg")
                          .small()
                          .tooltip(ui::wrap_tip_text("A task on the branch: its agent works through the reviewers' "
                                                     "comments not yet resolved, and drafts a reply for each"))
                          .on_click(on_view(handle, [](PullView& v, auto& cx) { v.address_reviews(cx); })));
    // Offered even when there is nothing to send, since a review that found nothing can be posted
    // too; the label then drops the count and ends in an ellipsis. The tip depends on whose pull
    // request it is, because GitHub does not let authors approve or request changes on their own.
    if (open)
        actions.child(kit::button(window, "pull-finish")
                          .label(to_send == 0 ? std::string("Finish review\u2026")
                                              : fmt::format("Finish review \u00b7 {}", to_send))
                          .icon("icons/circle-check.svg")
                          .small()
                          .tooltip(ui::wrap_tip_text(
                              mine ? "Post what the agent found (or that it found nothing) and your comments on the "
                                     "code, in one post. On your own pull request a review can only comment."
                                   : "Choose what is sent and how it ends: comment, approve or request changes. A "
                                     "review that found nothing can be posted too. One post."))
                          .on_click([handle](const gui::ClickEvent&, gui::Window& w, App& a) {
                              // Written out instead of using on_view because the dialog needs the
                              // window, which on_view does not pass on. The finish entity is
                              // carried out of the update so that the dialog opens after the
                              // view's update has ended. If the view is gone, or has no finish
                              // entity after open_finish, made stays empty and no dialog opens.
                              std::optional<Entity<pulls::FinishView>> made;
                              handle.update_if_live(a, [&](PullView& v, auto& cx) {
                                  v.open_finish(cx);
                                  made = v.finish;
                              });
                              if (made) open_finish_dialog(w, a, *made);
                          }));
}

gui::Element pull_actions(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                          const LoadedPull& loaded) {
    const github::PullRequest& pull = loaded.pull;
    const bool open = pull.state == "open" && !pull.merged;
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element actions = gui::div().id("pull-actions").flex_row().flex_wrap().items_center().gap(gui::rem(0.375));
    // Adds its buttons straight into this row, so they stand before the commits button, the menu
    // and the two status items. Moving this call changes the order on screen.
    add_review_actions(actions, window, app, handle, view, loaded);
    actions.child(kit::button(window, "pull-commits")
                      .label(loaded.commits.size() == 1 ? std::string("1 commit")
                                                        : fmt::format("{} commits", loaded.commits.size()))
                      .ghost()
                      .small()
                      .selected(view.show_commits)
                      .on_click(on_view(handle, [](PullView& v, auto& cx) { v.toggle_commits(cx); })));
    // A snapshot of what the menu needs, taken at this draw. The view goes in as a weak handle, so
    // the menu does not keep it alive.
    PullMoreState more{.pull = std::nullopt,
                       .view = handle,
                       .agent = "an agent",
                       .watching = view.watching,
                       .has_checkout = view.folder.has_value()};
    // The pull request is handed to the menu only while it is open and its findings have a round;
    // otherwise the field stays empty.
    if (open && view.findings && view.findings->read(app).has_round()) more.pull = pull;
    // The state is moved into the closure because the menu is built later, when this function's
    // locals are gone. The menu and its trigger share the id "pull-more".
    actions.child(kit::dropdown_menu(
        "pull-more",
        kit::icon_button(window, "pull-more", "icons/ellipsis.svg")
            .small()
            .tooltip("Review again, watch, check out, refresh")
            .build()
            .label("More for this pull request"),
        [more = std::move(more)](kit::PopupMenu menu, gui::Window&, auto&) {
            return pull_more_menu(more, std::move(menu));
        },
        window, app));
    // Shown only while watching, so the toggle behind its click can only mean stop. Starting to
    // watch is left to the menu.
    if (view.watching)
        actions.child(
            gui::div()
                .id("pull-watching")
                .flex_row()
                .items_center()
                .gap(gui::rem(0.25))
                .px(gui::rem(0.375))
                .rounded_full()
                .border(1)
                .border_color(kit::color(app, "border"))
                .text_xs()
                .text_color(muted)
                .cursor_pointer()
                .tooltip(ui::wrap_tip_text("You are told when the author pushes or answers a finding. Click to stop."))
                .on_click(on_view(handle, [](PullView& v, auto& cx) { v.toggle_watch(cx); }))
                .child(gui::svg("icons/eye.svg").size(gui::rem(0.75)).flex_none())
                .child("Watching"));
    // The optional text both switches this item on and names the running action, so it must be set
    // before it is read here.
    if (view.busy)
        actions.child(gui::div()
                          .id("pull-busy")
                          .flex_row()
                          .items_center()
                          .gap(gui::rem(0.25))
                          .text_sm()
                          .text_color(muted)
                          .child(kit::spinner(window, "pull-busy-spinner").small())
                          .child(*view.busy));
    return actions;
}

gui::Element pull_tabs(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                       const LoadedPull& loaded) {
    // The lambda borrows the arguments by reference, which is fine as it is called only within
    // this function. The click handler outlives it and so takes the tab value by copy. The
    // selected look comes from view.tab at each draw and is not kept in the button.
    auto tab = [&](PullTab value, std::string id, std::string label, QString icon) {
        return kit::button(window, std::move(id))
            .label(std::move(label))
            .icon(std::move(icon))
            .ghost()
            .small()
            .selected(view.tab == value)
            .on_click(on_view(handle, [value](PullView& v, auto& cx) { v.select_tab(cx, value); }));
    };
    // The number beside Files counts the loaded files. GitHub lists only the first files of a very
    // large change, so it can be lower than the number of files changed.
    return gui::div()
        .id("pull-tabs")
        .flex_row()
        .gap(gui::rem(0.25))
        .pb(gui::rem(0.375))
        .child(tab(PullTab::Conversation, "pull-tab-conversation", "Conversation", "icons/scroll-text.svg"))
        .child(tab(PullTab::Findings, "pull-tab-findings", findings_tab_label(app, view), "icons/shield-check.svg"))
        .child(tab(PullTab::Files, "pull-tab-files", fmt::format("Files {}", loaded.files.size()), "icons/files.svg"))
        .child(tab(PullTab::Walkthrough, "pull-tab-walkthrough", "Walkthrough", "icons/list-ordered.svg"));
}

}  // namespace

// Children appear in the order they are added, so the optional commit list must go in after the
// actions and before the tabs. The column sets padding at the top but none at the bottom: the tabs
// row brings its own, which keeps it close to the border below.
gui::Element header(gui::Window& window, App& app, const ViewHandle& handle, const WeakEntity<PullPage>& page,
                    const PullView& view, const LoadedPull& loaded) {
    const github::PullRequest& pull = loaded.pull;
    gui::Element column =
        gui::div()
            .id("pull-header")
            .flex_col()
            .gap(gui::rem(0.375))
            .px(gui::rem(0.75))
            .pt(gui::rem(0.5))
            .border_b(1)
            .border_color(kit::color(app, "border"))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.25))
                       .child(back_button(window, handle))
                       .child(gui::div()
                                  .id("pull-title")
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .truncate()
                                  .font_semibold()
                                  .child(fmt::format("{} #{}", pull.title, pull.number)))
                       .child(kit::icon_button(window, "pull-open-web", "icons/external-link.svg")
                                  .small()
                                  .tooltip("Open on GitHub")
                                  .on_click([url = pull.html_url](const gui::ClickEvent&, gui::Window&, App& a) {
                                      // The handler owns a copy of the address, since it runs
                                      // after the draw, when the loaded data it came from may have
                                      // been replaced.
                                      open_page(a, url);
                                  })
                                  .build()
                                  .label("Open on GitHub")))
            .child(state_row(app, handle, page, loaded))
            .child(pull_actions(window, app, handle, view, loaded));
    // Follows the view's flag that the commits button toggles. With no commits loaded the list is
    // an empty element, and its rows keep the order of the load.
    if (view.show_commits) {
        gui::Element list = gui::div().id("pull-commit-list").flex_col();
        for (const github::Commit& commit : loaded.commits) list.child(commit_row(app, commit));
        column.child(std::move(list));
    }
    column.child(pull_tabs(window, app, handle, view, loaded));
    return column;
}

}  // namespace pull_views::page
