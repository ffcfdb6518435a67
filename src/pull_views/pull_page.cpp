#include "pull_views/pull_page.h"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QUrl>

#include "base/log.h"
#include "base/text.h"
#include "github/checks.h"
#include "gui/list_element.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/diff/diff_view.h"
#include "kit/indicators.h"
#include "kit/looks.h"
#include "kit/menu.h"
#include "kit/notification.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "pull_views/file_parts.h"
#include "pull_views/finish_dialog.h"
#include "pull_views/pull_keys.h"
#include "pull_views/pull_menus.h"
#include "pull_views/pulls_panel_view.h"
#include "pulls/files_tab.h"
#include "pulls/walkthrough_view.h"
#include "repo_views/agent_text_views.h"
#include "repo_views/busy.h"
#include "review/classes.h"
#include "review/comment_text.h"
#include "review/findings_view.h"
#include "ui/file_icons.h"
#include "ui/time_labels.h"
#include "ui/tip.h"

namespace pull_views {

using pulls::LoadedPull;
using pulls::PullTab;
using pulls::PullView;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

using ViewHandle = WeakEntity<PullView>;

gui::Element centred(gui::Element child);
std::string findings_tab_label(const App& app, const PullView& view);

template <class F>
gui::ClickHandler on_view(const ViewHandle& view, F fn) {
    return [view, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        view.update_if_live(app, [&](PullView& v, Context<PullView>& cx) { fn(v, cx); });
    };
}

void open_page(App& app, const std::string& url) {
    const auto& desktop = gui::services(app).desktop;
    if (!desktop || url.empty()) return;
    if (auto opened = desktop->open_url(QUrl(QString::fromStdString(url))); !opened)
        QM_WARN("opening {} failed: {}", url, opened.error().with_causes());
}

bool is_running(std::string_view state) { return state == "queued" || state == "in_progress" || state == "pending"; }

std::size_t failing_checks(const LoadedPull& loaded) {
    return static_cast<std::size_t>(std::count_if(loaded.checks.begin(), loaded.checks.end(),
                                                  [](const github::Check& c) { return checks::is_failing(c.state); }));
}

bool any_running(const LoadedPull& loaded) {
    return std::any_of(loaded.checks.begin(), loaded.checks.end(),
                       [](const github::Check& c) { return is_running(c.state); });
}

bool same_login(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

// "Claude Code" reads "Claude" and "Gemini CLI" "Gemini" on a button.
std::string agent_short_name(std::string_view name) {
    for (std::string_view tail : {" Code", " CLI"})
        if (name.ends_with(tail)) return std::string(name.substr(0, name.size() - tail.size()));
    return std::string(name);
}

struct StateChip {
    std::string word;
    QColor tint;
};

StateChip state_chip(const App& app, const github::PullRequest& pull) {
    if (pull.merged) return {"Merged", merged_color()};
    if (pull.state == "closed") return {"Closed", kit::color(app, "danger.background")};
    if (pull.draft) return {"Draft", kit::color(app, "muted.foreground")};
    return {"Open", kit::color(app, "success.background")};
}

// One commit: its short id, the first line of its message and who wrote it how long ago.
gui::Element commit_row(const App& app, const github::Commit& commit) {
    const QColor muted = kit::color(app, "muted.foreground");
    const std::optional<std::int64_t> at = pulls::github_time_seconds(commit.commit.author.date);
    const std::string when = at ? ui::relative_time_label(app.clock(), *at) : commit.commit.author.date;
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

gui::Element back_button(gui::Window& window, const ViewHandle& handle) {
    return kit::icon_button(window, "pull-back", "icons/arrow-left.svg")
        .small()
        .on_click(on_view(handle, [](PullView& v, auto& cx) { v.back(cx); }))
        .build()
        .label("Back to pull requests");
}

// The header's first row before the pull request is in: the way back and its number.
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

gui::Element header(gui::Window& window, App& app, const ViewHandle& handle, const WeakEntity<PullPage>& page,
                    const PullView& view, const LoadedPull& loaded) {
    const github::PullRequest& pull = loaded.pull;
    const QColor muted = kit::color(app, "muted.foreground");
    const bool open = pull.state == "open" && !pull.merged;
    const bool mine = same_login(pull.user.login, view.link.account.login);
    bool others_commented = false;
    for (const auto& comment : loaded.line_comments)
        others_commented = others_commented || !same_login(comment.user.login, pull.user.login);
    const bool changes_asked = std::any_of(loaded.reviews.begin(), loaded.reviews.end(),
                                           [](const github::Review& r) { return r.state == "CHANGES_REQUESTED"; });
    const bool address = mine && open && (others_commented || changes_asked);
    std::size_t to_send = view.drafts.size();
    if (view.findings && view.findings->read(app).has_round()) to_send += view.findings->read(app).unsent().size();

    const StateChip chip = state_chip(app, pull);
    const char* verb = pull.merged ? "merged" : pull.state == "closed" ? "proposed (closed)" : "wants to merge";
    gui::Element state_row =
        gui::div()
            .id("pull-state-row")
            .flex_row()
            .flex_wrap()
            .items_center()
            .gap(gui::rem(0.5))
            .text_sm()
            .text_color(muted)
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
    if (open && (failing > 0 || any_running(loaded))) {
        const std::string text = failing == 1  ? std::string("1 check failing")
                                 : failing > 1 ? fmt::format("{} checks failing", failing)
                                               : std::string("checks running");
        state_row.child(gui::div()
                            .id("pull-checks-chip")
                            .cursor_pointer()
                            .text_color(kit::color(app, failing > 0 ? "danger.background" : "warning.background"))
                            // The checks close the conversation, so it is shown at its end.
                            .on_click([handle, page](const gui::ClickEvent&, gui::Window&, App& a) {
                                handle.update_if_live(
                                    a, [](PullView& v, auto& cx) { v.select_tab(cx, PullTab::Conversation); });
                                page.update_if_live(a, [](PullPage& p, auto& pcx) {
                                    if (p.rows.item_count() > 0)
                                        p.rows.scroll_to_item(p.rows.item_count() - 1, gui::ScrollStrategy::Nearest);
                                    pcx.notify();
                                });
                            })
                            .child(text));
    }

    gui::Element actions = gui::div().id("pull-actions").flex_row().flex_wrap().items_center().gap(gui::rem(0.375));
    // The review runs with the agent chats start with, so the button names it.
    std::string agent_name;
    if (const auto* author = app.try_global<pulls::WalkthroughAuthor>(); author && author->name)
        agent_name = author->name(app);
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
    if (address)
        actions.child(kit::button(window, "pull-address")
                          .label("Address comments")
                          .icon("icons/git-branch.svg")
                          .small()
                          .tooltip(ui::wrap_tip_text("A task on the branch: its agent works through the reviewers' "
                                                     "comments not yet resolved, and drafts a reply for each"))
                          .on_click(on_view(handle, [](PullView& v, auto& cx) { v.address_reviews(cx); })));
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
                              std::optional<Entity<pulls::FinishView>> made;
                              handle.update_if_live(a, [&](PullView& v, auto& cx) {
                                  v.open_finish(cx);
                                  made = v.finish;
                              });
                              if (made) open_finish_dialog(w, a, *made);
                          }));
    actions.child(kit::button(window, "pull-commits")
                      .label(loaded.commits.size() == 1 ? std::string("1 commit")
                                                        : fmt::format("{} commits", loaded.commits.size()))
                      .ghost()
                      .small()
                      .selected(view.show_commits)
                      .on_click(on_view(handle, [](PullView& v, auto& cx) { v.toggle_commits(cx); })));
    PullMoreState more{.pull = std::nullopt,
                       .view = handle,
                       .agent = "an agent",
                       .watching = view.watching,
                       .has_checkout = view.folder.has_value()};
    if (open && view.findings && view.findings->read(app).has_round()) more.pull = pull;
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
                                      open_page(a, url);
                                  })
                                  .build()
                                  .label("Open on GitHub")))
            .child(std::move(state_row))
            .child(std::move(actions));
    if (view.show_commits) {
        gui::Element list = gui::div().id("pull-commit-list").flex_col();
        for (const github::Commit& commit : loaded.commits) list.child(commit_row(app, commit));
        column.child(std::move(list));
    }
    auto tab = [&](PullTab value, std::string id, std::string label, QString icon) {
        return kit::button(window, std::move(id))
            .label(std::move(label))
            .icon(std::move(icon))
            .ghost()
            .small()
            .selected(view.tab == value)
            .on_click(on_view(handle, [value](PullView& v, auto& cx) { v.select_tab(cx, value); }));
    };
    column.child(
        gui::div()
            .id("pull-tabs")
            .flex_row()
            .gap(gui::rem(0.25))
            .pb(gui::rem(0.375))
            .child(tab(PullTab::Conversation, "pull-tab-conversation", "Conversation", "icons/scroll-text.svg"))
            .child(tab(PullTab::Findings, "pull-tab-findings", findings_tab_label(app, view), "icons/shield-check.svg"))
            .child(
                tab(PullTab::Files, "pull-tab-files", fmt::format("Files {}", loaded.files.size()), "icons/files.svg"))
            .child(tab(PullTab::Walkthrough, "pull-tab-walkthrough", "Walkthrough", "icons/list-ordered.svg")));
    return column;
}

// One entry of the conversation: who, when, what, and the Markdown body.
gui::Element entry(gui::Window& window, App& app, std::string id, std::string who, std::string what,
                   std::string_view body) {
    gui::Element card =
        gui::div()
            .id(id)
            .flex_col()
            .gap(gui::rem(0.25))
            .p(gui::rem(0.5))
            .set(kit::bordered_look(app))
            .child(gui::div()
                       .flex_row()
                       .gap(gui::rem(0.375))
                       .text_xs()
                       .child(gui::div().font_medium().child(std::move(who)))
                       .child(gui::div().text_color(kit::color(app, "muted.foreground")).child(std::move(what))));
    if (!base::trim_unicode_space(body).empty()) card.child(repo_views::markdown_view(window, id + "-body", body));
    return card;
}

std::string review_words(std::string_view state) {
    if (state == "APPROVED") return "approved";
    if (state == "CHANGES_REQUESTED") return "asked for changes";
    if (state == "DISMISSED") return "reviewed (dismissed)";
    if (state == "PENDING") return "is reviewing";
    return "reviewed";
}

gui::Element line_thread(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                         const PullPage& page, const github::ReviewComment& root,
                         const std::vector<const github::ReviewComment*>& replies, bool earlier = false) {
    const QColor muted = kit::color(app, "muted.foreground");
    const bool outdated = !root.line.has_value();
    std::string where = root.path;
    if (root.line)
        where += fmt::format(":{}", *root.line);
    else if (root.original_line)
        where += fmt::format(":{}", *root.original_line);
    if (root.side && *root.side == "LEFT") where += " (old side)";
    gui::Element thread =
        gui::div()
            .id(fmt::format("pull-thread-{}", root.id))
            .flex_col()
            .gap(gui::rem(0.375))
            .p(gui::rem(0.5))
            .set(kit::bordered_look(app))
            .child(gui::div()
                       .flex_row()
                       .gap(gui::rem(0.375))
                       .text_xs()
                       .text_color(muted)
                       .child(gui::div().id("pull-thread-place").truncate().child(where))
                       .when(outdated,
                             [&](gui::Element& e) { e.child(gui::div().id("pull-thread-outdated").child("Outdated")); })
                       .when(earlier, [&](gui::Element& e) {
                           e.child(gui::div()
                                       .id("pull-thread-earlier")
                                       .child(root.original_line
                                                  ? fmt::format("On line {} of an earlier version", *root.original_line)
                                                  : std::string("On an earlier version")));
                       }));
    thread.child(entry(window, app, fmt::format("pull-line-comment-{}", root.id), root.user.login, "", root.body));
    for (const auto* reply : replies)
        thread.child(
            entry(window, app, fmt::format("pull-line-comment-{}", reply->id), reply->user.login, "", reply->body));
    const std::uint64_t id = root.id;
    if (view.replying_to == id) {
        thread.child(kit::text_area(window, "reply-box", page.reply).small())
            .child(gui::div()
                       .flex_row()
                       .justify_end()
                       .gap(gui::rem(0.375))
                       .child(kit::button(window, "cancel-reply")
                                  .label("Cancel")
                                  .ghost()
                                  .xsmall()
                                  .on_click(on_view(handle, [](PullView& v, auto& cx) { v.cancel_reply(cx); })))
                       .child(kit::button(window, "send-reply")
                                  .label("Reply")
                                  .primary()
                                  .xsmall()
                                  .on_click(on_view(handle, [](PullView& v, auto& cx) { v.send_reply(cx); }))));
    } else {
        thread.child(gui::div().flex_row().child(
            kit::button(window, "start-reply")
                .label("Reply")
                .ghost()
                .xsmall()
                .on_click(on_view(handle, [id](PullView& v, auto& cx) { v.start_reply(cx, id); }))));
    }
    return thread;
}

// What an open failing check said: its summary, its annotations and its log.
gui::Element check_details_block(gui::Window& window, App& app, const PullView& view, const github::Check& check) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element block = gui::div()
                             .id("check-details-" + check.name)
                             .flex_col()
                             .gap(gui::rem(0.25))
                             .pl(gui::rem(0.875))
                             .text_xs()
                             .whitespace_normal();
    auto note = [&](std::string text) { return gui::div().text_color(muted).child(std::move(text)); };
    const auto found = check.id ? view.check_details.find(*check.id) : view.check_details.end();
    if (found == view.check_details.end()) {
        block.child(note("This check reports only a link: its page says why."));
    } else if (found->second.stage == pulls::CheckDetailsState::Stage::Loading) {
        block.child(gui::div()
                        .flex_row()
                        .items_center()
                        .gap(gui::rem(0.25))
                        .child(kit::spinner(window, "check-details-spinner").small())
                        .child(note("Reading what it said\u2026")));
    } else if (found->second.stage == pulls::CheckDetailsState::Stage::Failed) {
        block.child(note(found->second.failure));
    } else {
        const github::CheckDetails& details = found->second.details;
        const bool said = !base::trim_unicode_space(check.detail).empty();
        if (said) block.child(gui::div().child(check.detail.substr(0, 600)));
        for (std::size_t i = 0; i < details.annotations.size() && i < 8; ++i) {
            const github::Annotation& a = details.annotations[i];
            block.child(gui::div()
                            .id("check-annotation")
                            .flex_row()
                            .gap(gui::rem(0.375))
                            .child(gui::div()
                                       .flex_none()
                                       .font_family(repo_views::mono_family(app))
                                       .text_color(kit::color(app, "link"))
                                       .child(fmt::format("{}:{}", a.path, a.start_line)))
                            .child(gui::div().flex_1().min_w(gui::px(0)).child(a.message.substr(0, 400))));
        }
        const bool logged = !base::trim_unicode_space(details.log_excerpt).empty();
        if (logged) {
            gui::Element log = gui::div()
                                   .id("check-log")
                                   .flex_col()
                                   .max_h(gui::rem(12))
                                   .overflow_y_scroll()
                                   .p(gui::rem(0.375))
                                   .rounded(gui::rem(0.25))
                                   .bg(kit::color(app, "secondary.background"))
                                   .font_family(repo_views::mono_family(app));
            std::string_view rest = details.log_excerpt;
            while (true) {
                const std::size_t end = rest.find('\n');
                log.child(gui::div().whitespace_nowrap().child(std::string(rest.substr(0, end))));
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
            block.child(std::move(log));
        }
        if (details.annotations.empty() && !logged && !said)
            block.child(note("It said nothing that can be read here: its page has the rest."));
    }
    if (!check.url.empty())
        block.child(gui::div().flex_row().child(
            kit::button(window, "check-open-" + check.name)
                .label("Its page")
                .icon("icons/external-link.svg")
                .ghost()
                .xsmall()
                .on_click([url = check.url](const gui::ClickEvent&, gui::Window&, App& a) { open_page(a, url); })));
    return block;
}

gui::Element checks_box(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                        const LoadedPull& loaded) {
    gui::Element box = gui::div()
                           .id("pull-checks")
                           .flex_col()
                           .gap(gui::rem(0.25))
                           .p(gui::rem(0.5))
                           .set(kit::bordered_look(app))
                           .child(gui::div()
                                      .id("pull-checks-heading")
                                      .text_sm()
                                      .font_medium()
                                      .text_color(kit::color(app, "muted.foreground"))
                                      .child(pulls::checks_heading(loaded.checks)));
    if (loaded.checks.empty())
        box.child(gui::div()
                      .id("pull-checks-none")
                      .text_sm()
                      .text_color(kit::color(app, "muted.foreground"))
                      .child("None reported for the newest commit."));
    for (const github::Check* ordered : pulls::ordered_checks(loaded.checks)) {
        const github::Check& check = *ordered;
        const bool failing = checks::is_failing(check.state);
        // Stopped rather than broken, or of no verdict: drawn muted, though
        // a cancelled or unstarted run still counts as failing.
        const bool red = check.state == "failure" || check.state == "timed_out" || check.state == "action_required";
        const QColor tint = red                                 ? kit::color(app, "danger.background")
                            : check.state == "success"          ? kit::color(app, "success.background")
                            : pulls::check_running(check.state) ? kit::color(app, "warning.background")
                                                                : kit::color(app, "muted.foreground");
        gui::Element row = gui::div()
                               .id("pull-check-" + check.name)
                               .flex_row()
                               .items_center()
                               .gap(gui::rem(0.375))
                               .text_sm()
                               .child(gui::div().w(gui::rem(0.5)).h(gui::rem(0.5)).rounded_full().bg(tint).flex_none())
                               .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(check.name))
                               .child(gui::div()
                                          .id("pull-check-state")
                                          .text_xs()
                                          .text_color(tint)
                                          .child(pulls::check_state_label(check.state)));
        if (failing)
            row.child(kit::button(window, "check-fix")
                          .label("Fix in a task")
                          .icon("icons/git-branch.svg")
                          .ghost()
                          .xsmall()
                          .tooltip(ui::wrap_tip_text(
                              "A task on the pull request's branch; its agent is given what the check said"))
                          .on_click(on_view(handle, [check](PullView& v, auto& cx) { v.fix_check(cx, check); })));
        // A commit status is only reported to GitHub: there is no run to ask for again.
        if (check.id)
            row.child(kit::button(window, "check-rerun")
                          .label("Run again")
                          .ghost()
                          .xsmall()
                          .disabled(view.busy.has_value())
                          .on_click(on_view(handle, [check](PullView& v, auto& cx) { v.rerun_check(cx, check); })));
        if (failing) {
            const bool expanded = view.expanded_checks.contains(pulls::check_key(check));
            row.child(kit::icon_button(window, "check-toggle-" + check.name,
                                       expanded ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                          .xsmall()
                          .tooltip(expanded ? "Hide what it said" : "What it said")
                          .on_click(on_view(handle, [check](PullView& v, auto& cx) { v.toggle_check(cx, check); }))
                          .build()
                          .label("What the check said"));
            box.child(std::move(row));
            if (expanded) box.child(check_details_block(window, app, view, check));
            continue;
        }
        // A failing check opens its details instead; one that passed has
        // nothing more to say than its page.
        if (!check.url.empty())
            row.cursor_pointer().on_click(
                [url = check.url](const gui::ClickEvent&, gui::Window&, App& a) { open_page(a, url); });
        box.child(std::move(row));
    }
    return box;
}

gui::Element merge_box(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                       const LoadedPull& loaded) {
    const github::PullRequest& pull = loaded.pull;
    const bool busy = view.busy.has_value();
    gui::Element buttons = gui::div().flex_row().items_center().gap(gui::rem(0.375));
    if (pull.mergeable_state == "behind")
        buttons.child(kit::button(window, "pull-update-branch")
                          .label("Update branch")
                          .small()
                          .disabled(busy)
                          .tooltip("Merges the base into the pull request's branch on GitHub")
                          .on_click(on_view(handle, [](PullView& v, auto& cx) { v.update_branch(cx); })));
    buttons.child(gui::div().flex_1());
    buttons.child(kit::dropdown_menu(
        "pull-merge-method",
        kit::button(window, "pull-merge-method")
            .label(merge_method_label(view.merge_method))
            .small()
            .disabled(busy)
            .tooltip("How it is merged"),
        [handle, current = view.merge_method](kit::PopupMenu menu, gui::Window&, auto&) {
            return merge_method_menu(current, handle, std::move(menu));
        },
        window, app));
    const std::string merge_label = !view.merge_armed          ? std::string("Merge")
                                    : checks_hold_back(loaded) ? std::string("Merge with failing checks")
                                                               : std::string("Confirm merge");
    buttons.child(kit::button(window, "pull-merge")
                      .label(merge_label)
                      .small()
                      .variant(view.merge_armed ? kit::ButtonVariant::Danger : kit::ButtonVariant::Primary)
                      .disabled(busy)
                      .on_click(on_view(handle, [](PullView& v, auto& cx) { v.merge(cx); })));
    return gui::div()
        .id("pull-merge-box")
        .flex_col()
        .gap(gui::rem(0.375))
        .p(gui::rem(0.5))
        .set(kit::bordered_look(app))
        .child(gui::div().id("pull-merge-state").text_sm().whitespace_normal().child(merge_state_text(loaded)))
        .child(std::move(buttons));
}

gui::Element comment_box(gui::Window& window, const ViewHandle& handle, const PullView& view, const PullPage& page) {
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.375))
        .child(kit::text_area(window, "pull-comment-box", page.comment).small())
        .child(gui::div().flex_row().justify_end().child(
            kit::button(window, "pull-comment")
                .label("Comment")
                .primary()
                .small()
                .disabled(view.busy.has_value())
                .on_click(on_view(handle, [](PullView& v, auto& cx) { v.send_comment(cx); }))));
}

// One row of the conversation's list, as the timeline of the load names it.
gui::Element conversation_row(gui::Window& window, App& app, const Entity<PullPage>& page_entity, std::size_t row) {
    const PullPage& page = page_entity.read(app);
    const PullView& view = page.model.read(app);
    const ViewHandle handle = page.model.downgrade();
    if (!view.pull || row >= page.timeline.size()) return gui::div();
    const LoadedPull& loaded = *view.pull;
    const TimelineItem item = page.timeline[row];
    gui::Element shown;
    switch (item.kind) {
        case TimelineItem::Kind::Description:
            shown = entry(window, app, "pull-description", loaded.pull.user.login, "opened this pull request",
                          loaded.pull.body.value_or(""));
            break;
        case TimelineItem::Kind::Comment: {
            const github::IssueComment& comment = loaded.comments[item.index];
            shown = entry(window, app, fmt::format("pull-comment-{}", comment.id), comment.user.login, "commented",
                          comment.body);
            break;
        }
        case TimelineItem::Kind::Review: {
            const github::Review& review = loaded.reviews[item.index];
            shown = entry(window, app, fmt::format("pull-review-{}", review.id), review.user.login,
                          review_words(review.state), review.body.value_or(""));
            break;
        }
        case TimelineItem::Kind::Thread: {
            const github::ReviewComment& root = loaded.line_comments[item.index];
            std::vector<const github::ReviewComment*> replies;
            for (const github::ReviewComment& other : loaded.line_comments)
                if (other.in_reply_to_id == root.id) replies.push_back(&other);
            shown = line_thread(window, app, handle, view, page, root, replies);
            break;
        }
        case TimelineItem::Kind::Checks:
            shown = checks_box(window, app, handle, view, loaded);
            break;
        case TimelineItem::Kind::Merge:
            shown = merge_box(window, app, handle, view, loaded);
            break;
        case TimelineItem::Kind::CommentBox:
            shown = comment_box(window, handle, view, page);
            break;
    }
    return gui::div().flex_col().w_full().px(gui::rem(0.75)).pt(gui::rem(0.5)).child(std::move(shown));
}

// ----- The findings tab

std::string findings_tab_label(const App& app, const PullView& view) {
    if (!view.findings) return "Findings";
    std::size_t open = 0;
    for (const store::PrFinding& finding : view.findings->read(app).findings) open += finding.status == "open";
    return open == 0 ? std::string("Findings") : fmt::format("Findings {}", open);
}

QColor severity_color(const App& app, std::string_view severity) {
    if (severity == "critical") return kit::color(app, "danger.background");
    if (severity == "major") return kit::color(app, "warning.background");
    if (severity == "minor") return kit::color(app, "info.background");
    return kit::color(app, "muted.foreground");
}

using FindingsHandle = WeakEntity<pulls::FindingsView>;

template <class F>
gui::ClickHandler on_findings(const FindingsHandle& view, F fn) {
    return [view, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        view.update_if_live(app, [&](pulls::FindingsView& v, Context<pulls::FindingsView>& cx) { fn(v, cx); });
    };
}

// A fully rounded badge in `colour` over a 14 % tint of it.
gui::Element finding_pill(const App&, std::string text, QColor colour) {
    QColor fill = colour;
    fill.setAlphaF(fill.alphaF() * 0.14f);
    return gui::div().px(gui::rem(0.375)).rounded_full().bg(fill).text_xs().text_color(colour).child(std::move(text));
}

// A small heading over its content.
gui::Element titled_section(const App& app, std::string heading, gui::Element content) {
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.125))
        .child(gui::div()
                   .text_size(gui::rem(0.75))
                   .font_weight(600)
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(std::move(heading)))
        .child(std::move(content));
}

// The middle of an opened finding: its code as a small diff, the fix in
// words, what its last check said, and the agent's drafted reply to the
// author's answer; nothing when the finding has none of them.
std::optional<gui::Element> finding_details(gui::Window& window, App& app, const FindingsHandle& handle,
                                            const pulls::FindingsView& model, const store::PrFinding& f) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element column = gui::div().flex_col().gap(gui::rem(0.625)).pt(gui::rem(0.25));
    bool shown = false;
    if (const std::vector<std::string> lines = pulls::finding_code_lines(f); !lines.empty()) {
        gui::Element rows = gui::div().flex_col().w_full();
        for (const kit::DiffRow& row : kit::diff_rows(std::span<const std::string>(lines), std::nullopt))
            rows.child(kit::diff_row_element(row, 0, app));
        gui::Element box = gui::div()
                               .id(fmt::format("finding-code-{}", f.label))
                               .w_full()
                               .overflow_x_scroll()
                               .py(gui::rem(0.25))
                               .text_size(gui::rem(0.75))
                               .set(kit::bordered_look(app))
                               .child(std::move(rows));
        shown = true;
        column.child(titled_section(app, base::is_blank(f.suggested_code) ? "The code" : "The change that fixes it",
                                    std::move(box)));
    }
    if (const std::string_view fix = base::trim_unicode_space(f.suggestion); !fix.empty()) {
        shown = true;
        column.child(titled_section(app, "Fix",
                                    gui::div().text_sm().child(repo_views::markdown_view(
                                        window, fmt::format("finding-fix-text-{}", f.label), fix))));
    }
    if (const std::string_view note = base::trim_unicode_space(f.note); !note.empty()) {
        shown = true;
        column.child(gui::div()
                         .id(fmt::format("finding-note-{}", f.label))
                         .text_size(gui::rem(0.75))
                         .text_color(muted)
                         .whitespace_normal()
                         .child(fmt::format("Last check: {}", note)));
    }
    if (!f.claim.empty()) {
        const bool agrees = f.claim == "agree";
        shown = true;
        column.child(gui::div()
                         .id(fmt::format("claim-{}", f.label))
                         .flex_col()
                         .gap(gui::rem(0.25))
                         .p(gui::rem(0.5))
                         .rounded(kit::bordered_look(app).radius)
                         .bg(kit::color(app, "secondary.background"))
                         .child(gui::div()
                                    .text_size(gui::rem(0.75))
                                    .font_weight(600)
                                    .whitespace_normal()
                                    .child(agrees ? "The agent thinks the author is right. Drafted reply:"
                                                  : "The agent thinks the finding still stands. Drafted reply:"))
                         .child(gui::div()
                                    .id(fmt::format("claim-reply-{}", f.label))
                                    .text_size(gui::rem(0.875))
                                    .whitespace_normal()
                                    .child(f.draft_reply))
                         .child(gui::div()
                                    .flex_row()
                                    .gap(gui::rem(0.25))
                                    .child(kit::button(window, fmt::format("claim-post-{}", f.label))
                                               .label("Post reply")
                                               .primary()
                                               .xsmall()
                                               .disabled(model.status.has_value())
                                               .on_click(on_findings(handle,
                                                                     [label = f.label, text = f.draft_reply](
                                                                         pulls::FindingsView& v, auto& cx) {
                                                                         v.post_drafted_reply(cx, label, text);
                                                                     })))
                                    .child(kit::button(window, fmt::format("claim-edit-{}", f.label))
                                               .label("Edit first")
                                               .ghost()
                                               .xsmall()
                                               .on_click(on_findings(handle, [label = f.label, text = f.draft_reply](
                                                                                 pulls::FindingsView& v, auto& cx) {
                                                   v.edit_drafted_reply(cx, label, text);
                                               })))));
    }
    if (!shown) return std::nullopt;
    return column;
}

// The one editor of the findings, at the foot of the card it names, in
// place of the card's buttons.
gui::Element finding_editor(gui::Window& window, App& app, const FindingsHandle& handle,
                            const pulls::FindingsView& model, const PullPage& page, const pulls::Ask& ask) {
    const bool remember = std::holds_alternative<pulls::finding_ask::Remember>(ask);
    const bool edit = std::holds_alternative<pulls::finding_ask::Edit>(ask);
    // A rule or a wording is written to the store only; the rest goes to GitHub.
    const bool on_github = !remember && !edit;
    gui::Element editor = gui::div()
                              .id("ask-editor")
                              .flex_col()
                              .gap(gui::rem(0.375))
                              .child(gui::div()
                                         .id("ask-prompt")
                                         .text_xs()
                                         .text_color(kit::color(app, "muted.foreground"))
                                         .whitespace_normal()
                                         .child(pulls::ask_prompt(ask)));
    if (edit) editor.child(kit::text_field(window, "ask-title", page.finding_title).small());
    editor.child(kit::text_area(window, "ask-text", page.finding_reply).small());
    gui::Element row =
        gui::div()
            .flex_row()
            .justify_end()
            .gap(gui::rem(0.375))
            .child(kit::button(window, "ask-cancel")
                       .label("Cancel")
                       .ghost()
                       .xsmall()
                       .on_click(on_findings(handle, [](pulls::FindingsView& v, auto& cx) { v.close_ask(cx); })));
    if (remember)
        row.child(kit::button(window, "ask-propose")
                      .label("Propose to the repository")
                      .ghost()
                      .xsmall()
                      .tooltip(ui::wrap_tip_text(
                          "Opens a pull request adding it to .quillmarch/review.md, for everyone's reviews"))
                      .disabled(model.status.has_value())
                      .on_click(on_findings(handle, [](pulls::FindingsView& v, auto& cx) { v.propose_rule(cx); })));
    row.child(kit::button(window, "ask-submit")
                  .label(pulls::ask_submit_label(ask))
                  .primary()
                  .xsmall()
                  .disabled(model.status.has_value() && on_github)
                  .on_click(on_findings(handle, [](pulls::FindingsView& v, auto& cx) { v.submit_ask(cx); })));
    return editor.child(std::move(row));
}

gui::Element finding_card(gui::Window& window, App& app, const FindingsHandle& handle, const pulls::FindingsView& model,
                          const PullPage& page, const store::PrFinding& f) {
    std::size_t card_sections = 0;
    const QColor muted = kit::color(app, "muted.foreground");
    const QColor tint = severity_color(app, f.severity);
    // Judging it fixed or won't-fix and replying on GitHub are in its "more" menu.
    const bool open = f.status == "open";
    const bool own = model.has_round();
    gui::Element buttons = gui::div().flex_row().flex_wrap().gap(gui::rem(0.25));
    if (open) {
        buttons.child(kit::button(window, fmt::format("finding-not_problem-{}", f.label))
                          .label("Not a problem")
                          .ghost()
                          .xsmall()
                          .tooltip(ui::wrap_tip_text(
                              "It is wrong, or does not matter here. Say why, and later reviews can be told."))
                          .disabled(model.status.has_value())
                          .on_click(on_findings(handle, [label = f.label](pulls::FindingsView& v, auto& cx) {
                              v.open_note(cx, label, std::string("not_problem"));
                          })));
        buttons.child(kit::button(window, fmt::format("finding-fix-{}", f.label))
                          .label("Fix in a task")
                          .icon("icons/git-branch.svg")
                          .ghost()
                          .xsmall()
                          .on_click(on_findings(handle, [label = f.label](pulls::FindingsView& v, auto& cx) {
                              v.fix_in_task(cx, {label});
                          })));
    }
    if (own && f.status_source == "author" && f.claim.empty())
        buttons.child(
            kit::button(window, fmt::format("finding-claim-{}", f.label))
                .label("Is the author right?")
                .icon("icons/sparkles.svg")
                .ghost()
                .xsmall()
                .tooltip(ui::wrap_tip_text("An agent reads the code again and drafts a reply for you to post"))
                .on_click(on_findings(
                    handle, [label = f.label](pulls::FindingsView& v, auto& cx) { v.check_claim(cx, label); })));
    if (own && !open)
        buttons.child(kit::button(window, fmt::format("finding-reopen-{}", f.label))
                          .label("Reopen")
                          .ghost()
                          .xsmall()
                          .on_click(on_findings(handle, [label = f.label](pulls::FindingsView& v, auto& cx) {
                              v.judge(cx, label, "open");
                          })));
    if (own && f.status == "not_problem")
        buttons.child(
            kit::button(window, fmt::format("finding-remember-{}", f.label))
                .label("Remember why")
                .ghost()
                .xsmall()
                .tooltip(ui::wrap_tip_text("Later reviews of this repository are told, so they don't raise it again"))
                .on_click(on_findings(
                    handle, [label = f.label](pulls::FindingsView& v, auto& cx) { v.open_remember(cx, label); })));
    const std::string more_id = fmt::format("finding-more-{}", f.label);
    if (FindingMenuState state = finding_menu_state(model, f, handle); state.can_judge || state.can_open_issue)
        buttons.child(kit::dropdown_menu(
            more_id,
            kit::icon_button(window, more_id, "icons/ellipsis.svg").xsmall().build().label("More for this finding"),
            [state = std::move(state)](kit::PopupMenu menu, gui::Window&, auto&) {
                return finding_menu(state, std::move(menu));
            },
            window, app));
    const bool expanded = model.is_expanded(f);
    const QColor shade = open ? tint : muted;
    const std::uint32_t round = model.review ? model.review->round : model.shared ? model.shared->round : 1;
    gui::Element top = gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.375))
                           .child(finding_pill(app, review::capitalize_first(f.severity), shade))
                           .child(gui::div().text_xs().text_color(muted).child(f.label));
    auto badge = [&](bool when, std::string text, const char* colour) {
        if (when) top.child(finding_pill(app, std::move(text), kit::color(app, colour)));
    };
    badge(open && round > 1 && round == f.first_round, "new", "info.background");
    badge(f.found_late, "missed earlier", "muted.foreground");
    badge(f.agents.find(", ") != std::string::npos, "both agents", "success.background");
    badge(!f.verified, "code not found", "warning.background");
    badge(open && model.review && !f.comment_kind && model.sent(), "not sent", "muted.foreground");
    badge(open && f.status_source == "author", "author replied", "info.background");
    if (f.issue_number) badge(true, fmt::format("issue #{}", *f.issue_number), "info.background");
    top.child(gui::div().flex_1())
        .child(gui::svg(expanded ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                   .size(gui::rem(0.875))
                   .text_color(muted));
    gui::Element head =
        gui::div()
            .id(fmt::format("finding-head-{}", f.label))
            .flex_col()
            .gap(gui::rem(0.25))
            .cursor_pointer()
            .on_click(on_findings(
                handle, [label = f.label, open](pulls::FindingsView& v, auto& cx) { v.toggle_fold(cx, label, open); }))
            .child(std::move(top))
            .child(gui::div()
                       .id(fmt::format("finding-title-{}", f.label))
                       .text_sm()
                       .font_medium()
                       .whitespace_normal()
                       .when(!open, [&](gui::Element& e) { e.text_color(muted); })
                       .child(f.title));
    head.role(gui::AccessRole::Button).label(fmt::format("{} {}: {}", f.label, f.severity, f.title));
    gui::Element details = gui::div().flex_row().flex_wrap().gap(gui::rem(0.5)).text_xs().text_color(muted);
    if (!f.path.empty())
        details.child(gui::div()
                          .id(fmt::format("finding-place-{}", f.label))
                          .text_color(kit::color(app, "link"))
                          .cursor_pointer()
                          .on_click(on_findings(handle,
                                                [path = f.path, line = f.line](pulls::FindingsView& v, auto& cx) {
                                                    v.show_in_files(cx, path, line);
                                                }))
                          .child(f.line ? fmt::format("{}:{}", f.path, *f.line) : f.path)
                          .role(gui::AccessRole::Link)
                          .label(fmt::format("Show {} in the files", f.label)));
    if (const std::string risk = review::impact_likelihood_label(f.impact, f.likelihood); !risk.empty())
        details.child(gui::div().child(risk));
    if (!open) details.child(gui::div().id(fmt::format("finding-status-{}", f.label)).child(pulls::status_text(f)));
    gui::Element card = gui::div()
                            .id(fmt::format("finding-{}", f.label))
                            .flex_col()
                            .w_full()
                            .gap(gui::rem(0.375))
                            .p(gui::rem(0.75))
                            .set(kit::bordered_look(app))
                            .when(model.current == f.label,
                                  [&](gui::Element& e) {
                                      QColor ring = kit::color(app, "primary.background");
                                      ring.setAlphaF(ring.alphaF() * 0.6f);
                                      e.border_color(ring);
                                  })
                            .child(std::move(head))
                            .child(std::move(details));
    if (!expanded) return card;
    const auto texts = model.prepared.find(f.label);
    const std::vector<review::ExplanationSection> sections =
        texts != model.prepared.end() ? texts->second.sections : review::explanation_sections(f.body);
    for (const review::ExplanationSection& section : sections) {
        if (section.heading) card.child(gui::div().text_xs().font_medium().text_color(muted).child(*section.heading));
        card.child(gui::div().text_sm().child(repo_views::markdown_view(
            window, fmt::format("finding-body-{}-{}", f.label, card_sections++), section.text)));
    }
    if (std::optional<gui::Element> details = finding_details(window, app, handle, model, f))
        card.child(std::move(*details));
    if (model.ask && pulls::ask_label(*model.ask) == f.label)
        return card.child(finding_editor(window, app, handle, model, page, *model.ask));
    return card.child(std::move(buttons));
}

// One row of the findings list: the visible finding at `row`, or nothing
// when the list changed under a row still being laid out.
gui::Element finding_row(gui::Window& window, App& app, const Entity<PullPage>& page_entity, std::size_t row) {
    const PullPage& page = page_entity.read(app);
    const PullView& view = page.model.read(app);
    if (!view.findings) return gui::div();
    const pulls::FindingsView& model = view.findings->read(app);
    const std::vector<const store::PrFinding*> shown = model.visible();
    if (row >= shown.size()) return gui::div();
    return finding_card(window, app, view.findings->downgrade(), model, page, *shown[row]);
}

gui::Element findings_tab(gui::Window& window, App& app, const PullView& view, const Entity<PullPage>& page_entity) {
    const PullPage& page = page_entity.read(app);
    gui::Element tab = gui::div().id("pull-findings").flex_col().flex_1().min_h(gui::px(0));
    if (!view.findings) return tab;
    const pulls::FindingsView& model = view.findings->read(app);
    const FindingsHandle handle = view.findings->downgrade();
    const FindingsMoreState more = findings_more_state(*view.findings, app);
    if (!model.review && !model.shared) {
        return tab
            .child(gui::div()
                       .flex_row()
                       .justify_end()
                       .px(gui::rem(0.75))
                       .py(gui::rem(0.375))
                       .child(kit::dropdown_menu(
                           "findings-more",
                           kit::icon_button(window, "findings-more", "icons/ellipsis.svg")
                               .xsmall()
                               .tooltip("Second opinion, double-check, replies, copy, stats")
                               .build()
                               .label("More for these findings"),
                           [more](kit::PopupMenu menu, gui::Window&, auto&) {
                               return findings_more_menu(more, std::move(menu));
                           },
                           window, app, kit::Anchor::TopRight)))
            .child(gui::div()
                       .id("findings-none")
                       .flex_col()
                       .gap(gui::rem(0.5))
                       .px(gui::rem(0.75))
                       .text_sm()
                       .whitespace_normal()
                       .text_color(kit::color(app, "muted.foreground"))
                       .child("No agent has reviewed this pull request yet.")
                       .child("Review with agent (above) reads the change against the whole codebase. What it finds "
                              "is listed here, each with what happens, why it matters, an example and a fix. Nothing "
                              "is sent to GitHub until you finish the review."));
    }
    const std::size_t open = model.open_count();
    const std::size_t decided = model.findings.size() - open;
    const std::string verdict = model.review ? model.review->verdict : model.shared->verdict;
    gui::Element pills = gui::div().id("findings-pills").flex_row().flex_wrap().gap(gui::rem(0.375));
    pills.child(verdict == "request_changes" ? finding_pill(app, "Changes needed", kit::color(app, "danger.background"))
                : verdict == "approve"       ? finding_pill(app, "Looks good", kit::color(app, "success.background"))
                                             : finding_pill(app, "Comments", kit::color(app, "info.background")));
    for (const char* severity : {"critical", "major", "minor", "nit"}) {
        const auto count = std::count_if(model.findings.begin(), model.findings.end(), [&](const store::PrFinding& f) {
            return f.status == "open" && f.severity == severity;
        });
        if (count > 0)
            pills.child(finding_pill(app, fmt::format("{} {}", count, severity), severity_color(app, severity)));
    }
    const auto fixed = std::count_if(model.findings.begin(), model.findings.end(),
                                     [](const store::PrFinding& f) { return f.status == "fixed"; });
    if (fixed > 0)
        pills.child(finding_pill(app, fmt::format("{} fixed", fixed), kit::color(app, "success.background")));
    const std::string& summary = model.review ? model.review->summary : model.shared->summary;
    gui::Element header = gui::div()
                              .id("findings-header")
                              .flex_col()
                              .gap(gui::rem(0.375))
                              .px(gui::rem(0.75))
                              .pt(gui::rem(0.5))
                              .child(std::move(pills));
    if (!base::trim_unicode_space(summary).empty())
        header.child(gui::div().id("findings-summary").text_sm().whitespace_normal().child(summary));
    header.child(gui::div()
                     .id("findings-round")
                     .text_xs()
                     .truncate()
                     .text_color(kit::color(app, "muted.foreground"))
                     .child(model.header_line()));
    tab.child(std::move(header));
    auto pill = [&](std::string id, std::string label, pulls::FindingsFilter value) {
        return kit::button(window, std::move(id))
            .label(std::move(label))
            .ghost()
            .xsmall()
            .selected(model.filter == value)
            .on_click(on_findings(handle, [value](pulls::FindingsView& v, auto& cx) { v.set_filter(cx, value); }));
    };
    tab.child(
        gui::div()
            .id("findings-filters")
            .flex_row()
            .items_center()
            .gap(gui::rem(0.25))
            .px(gui::rem(0.75))
            .py(gui::rem(0.375))
            .when(decided > 0,
                  [&](gui::Element& e) {
                      e.child(pill("findings-filter-Open", fmt::format("Open {}", open), pulls::FindingsFilter::Open))
                          .child(pill("findings-filter-Done", fmt::format("Done {}", decided),
                                      pulls::FindingsFilter::Done))
                          .child(pill("findings-filter-All", fmt::format("All {}", model.findings.size()),
                                      pulls::FindingsFilter::All));
                  })
            .when(model.status.has_value(),
                  [&](gui::Element& e) {
                      e.child(gui::div()
                                  .id("findings-busy")
                                  .text_xs()
                                  .text_color(kit::color(app, "muted.foreground"))
                                  .child(*model.status + "\u2026"));
                  })
            .child(gui::div().flex_1())
            .when(open > 0 && model.pull.has_value(),
                  [&](gui::Element& e) {
                      e.child(kit::button(window, "findings-fix-all")
                                  .label(open == 1 ? std::string("Fix it in a task")
                                                   : fmt::format("Fix {} in a task", open))
                                  .icon("icons/git-branch.svg")
                                  .xsmall()
                                  .tooltip(ui::wrap_tip_text("A task on the pull request's branch, its chat given the "
                                                             "open findings"))
                                  .on_click(on_findings(handle,
                                                        [](pulls::FindingsView& v, auto& cx) { v.fix_in_task(cx); })));
                  })
            .when(more.author_pushed,
                  [&](gui::Element& e) {
                      e.child(kit::button(window, "findings-check-fixes")
                                  .label("Check the fixes")
                                  .icon("icons/refresh-cw.svg")
                                  .xsmall()
                                  .tooltip(ui::wrap_tip_text(
                                      "The author pushed since this review. A new round on the latest commit says "
                                      "which findings still stand, and looks at what changed."))
                                  .on_click(on_findings(
                                      handle, [](pulls::FindingsView& v, auto& cx) { v.ask_review(cx, "followup"); })));
                  })
            .child(kit::dropdown_menu(
                "findings-more",
                kit::icon_button(window, "findings-more", "icons/ellipsis.svg")
                    .xsmall()
                    .tooltip("Second opinion, double-check, replies, copy, stats")
                    .build()
                    .label("More for these findings"),
                [more](kit::PopupMenu menu, gui::Window&, auto&) { return findings_more_menu(more, std::move(menu)); },
                window, app, kit::Anchor::TopRight)));
    if (model.stats) {
        const review::ReviewStatistics& st = *model.stats;
        gui::Element panel =
            gui::div()
                .id("findings-stats-panel")
                .flex_col()
                .gap(gui::rem(0.125))
                .mx(gui::rem(0.75))
                .mb(gui::rem(0.5))
                .p(gui::rem(0.5))
                .rounded(kit::bordered_look(app).radius)
                .bg(kit::color(app, "secondary.background"))
                .text_xs()
                .whitespace_normal()
                .child(gui::div().font_semibold().child(fmt::format("Reviews of {}", model.pull_ref.repo)))
                .child(fmt::format("{} pull request{} \u00b7 {} findings \u00b7 {:.1f} rounds each", st.pull_requests,
                                   st.pull_requests == 1 ? "" : "s", st.findings, st.mean_rounds))
                .child(fmt::format("{} fixed \u00b7 {} not a problem \u00b7 {} won't fix \u00b7 {} "
                                   "open \u00b7 {} missed by an earlier round",
                                   st.fixed, st.not_problem, st.wont_fix, st.open, st.found_late));
        if (const std::uint64_t judged = st.fixed + st.not_problem + st.wont_fix; judged > 0)
            panel.child(fmt::format("{}% of decided findings were not a problem", st.not_problem * 100 / judged));
        for (const auto& [agent, figures] : st.by_agent)
            panel.child(fmt::format("{}: {} findings, {} not a problem", agent, figures.findings, figures.not_problem));
        tab.child(std::move(panel));
    }
    if (model.show_rules && !model.remembered_rules().empty()) {
        gui::Element rules = gui::div()
                                 .id("findings-rules-list")
                                 .flex_col()
                                 .gap(gui::rem(0.25))
                                 .mx(gui::rem(0.75))
                                 .mb(gui::rem(0.5))
                                 .p(gui::rem(0.5))
                                 .set(kit::bordered_look(app))
                                 .text_xs()
                                 .child(gui::div().font_medium().child("Later reviews of this repository are told"));
        const std::vector<std::string>& remembered = model.remembered_rules();
        for (std::size_t i = 0; i < remembered.size(); ++i)
            rules.child(gui::div()
                            .id(fmt::format("rule-{}", i))
                            .flex_row()
                            .items_center()
                            .gap(gui::rem(0.5))
                            .child(gui::div().flex_1().min_w(gui::px(0)).whitespace_normal().child(remembered[i]))
                            .child(kit::button(window, fmt::format("forget-rule-{}", i))
                                       .label("Forget")
                                       .ghost()
                                       .xsmall()
                                       .on_click(on_findings(
                                           handle, [i](pulls::FindingsView& v, auto& cx) { v.forget_rule(cx, i); }))));
        tab.child(std::move(rules));
    }
    const std::vector<const store::PrFinding*> shown = model.visible();
    if (shown.empty())
        return tab.child(gui::div()
                             .id("findings-empty")
                             .px(gui::rem(0.75))
                             .text_sm()
                             .text_color(kit::color(app, "muted.foreground"))
                             .whitespace_normal()
                             .child(model.filter != pulls::FindingsFilter::Open ? "Nothing here."
                                    : !model.findings.empty() ? "Nothing open: every finding is dealt with."
                                    : model.review
                                        ? "The agent found nothing worth raising. Finish review (above) posts that on "
                                          "the pull request, so the author knows it was reviewed."
                                        : "The agent found nothing worth raising."));
    // Only the cards in view are built, so a long review draws as fast as a short one.
    return tab.child(
        gui::list(
            page.finding_rows,
            [self = page_entity](std::size_t row, gui::Window& w, App& a) {
                return gui::div().w_full().px(gui::rem(0.75)).pb(gui::rem(0.5)).child(finding_row(w, a, self, row));
            })
            .id("findings-list")
            .flex_1()
            .min_h(gui::px(0)));
}

// ----- The files tab

// Lines a file's hunks may hold before its diff waits behind a button.
constexpr std::size_t long_file_lines = 400;

std::size_t raw_lines(const git::DiffFile& diff) {
    std::size_t total = 0;
    for (const git::DiffHunk& hunk : diff.hunks) total += hunk.lines.size();
    return total;
}

std::string shown_path(const github::PullFile& file) {
    if (file.previous_filename && *file.previous_filename != file.filename)
        return *file.previous_filename + " \u2192 " + file.filename;
    return file.filename;
}

gui::Element file_header(gui::Window& window, App& app, const ViewHandle& handle, std::size_t index,
                         const github::PullFile& file, bool read, std::size_t cards) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element head =
        gui::div()
            .id(fmt::format("file-header-{}", index))
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .px(gui::rem(0.5))
            .py(gui::rem(0.375))
            .bg(kit::color(app, "muted.background"))
            .child(kit::checkbox(window, fmt::format("file-viewed-{}", index))
                       .checked(read)
                       .on_change([handle, index](bool on, gui::Window&, App& a) {
                           handle.update_if_live(a, [&](PullView& v, auto& cx) { v.set_viewed(cx, index, on); });
                       })
                       .build()
                       .tooltip("Read: fold it, until it changes"))
            .child(ui::file_icon(file.filename, 14))
            .child(gui::div()
                       .id(fmt::format("file-path-{}", index))
                       .flex_1()
                       .min_w(gui::px(0))
                       .truncate()
                       .text_sm()
                       .when(read, [&](gui::Element& e) { e.text_color(muted); })
                       .child(shown_path(file)));
    if (read && cards > 0)
        head.child(gui::div()
                       .id(fmt::format("file-comments-{}", index))
                       .text_xs()
                       .text_color(muted)
                       .child(cards == 1 ? std::string("1 comment") : fmt::format("{} comments", cards)));
    const std::string more = fmt::format("file-more-{}", index);
    return head.child(kit::change_counts_label(file.additions, file.deletions, app).text_xs())
        .child(kit::dropdown_menu(
            more, kit::icon_button(window, more, "icons/ellipsis.svg").xsmall().build().label("More for this file"),
            [handle, index, path = file.filename](kit::PopupMenu menu, gui::Window&, auto&) {
                return file_menu(path, index, handle, std::move(menu));
            },
            window, app, kit::Anchor::TopRight));
}

bool draft_range(const pulls::Draft& draft) { return draft.start && *draft.start < draft.line; }

gui::Element draft_card(gui::Window& window, App& app, const ViewHandle& handle, std::size_t index,
                        const pulls::Draft& draft) {
    return gui::div()
        .id(fmt::format("draft-{}", index))
        .flex_col()
        .gap(gui::rem(0.25))
        .p(gui::rem(0.5))
        .set(kit::bordered_look(app))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.375))
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::div().flex_1().child(fmt::format("Your comment on line{} {} \u00b7 not sent yet",
                                                                draft_range(draft) ? "s" : "",
                                                                pulls::draft_lines_label(draft))))
                   .child(kit::button(window, fmt::format("draft-edit-{}", index))
                              .label("Edit")
                              .ghost()
                              .xsmall()
                              .on_click(on_view(handle, [index](PullView& v, auto& cx) { v.edit_draft(cx, index); })))
                   .child(kit::button(window, fmt::format("draft-drop-{}", index))
                              .label("Delete")
                              .ghost()
                              .xsmall()
                              .on_click(on_view(handle, [index](PullView& v, auto& cx) { v.drop_draft(cx, index); }))))
        .child(gui::div().id(fmt::format("draft-body-{}", index)).child(draft.body));
}

gui::Element line_composer(gui::Window& window, App& app, const ViewHandle& handle, const pulls::LineComposer& composer,
                           const std::string& view_text, const PullPage& page, const std::string& lines_text) {
    const std::string lines = composer.start < composer.end ? fmt::format("Lines {}-{}", composer.start, composer.end)
                                                            : fmt::format("Line {}", composer.end);
    const bool blank = base::trim_unicode_space(view_text).empty();
    auto suggest = [handle, box = page.line_comment.focus_handle()](const gui::ClickEvent&, gui::Window& w, App& a) {
        handle.update_if_live(a, [&](PullView& v, auto& cx) { v.suggest_lines(cx); });
        w.focus(box);
    };
    return gui::div()
        .id("line-composer")
        .flex_col()
        .gap(gui::rem(0.375))
        .capture_key_down([handle](gui::KeyDownEvent& event, gui::Window&, App& a) {
            if (event.keystroke().to_string() != "ctrl-enter") return;
            event.stop_propagation();
            handle.update_if_live(a, [](PullView& v, auto& cx) { v.save_composer(cx); });
        })
        .child(gui::div()
                   .id("line-composer-lines")
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(fmt::format("{} \u00b7 drag or Shift-click to cover more \u00b7 Ctrl+Enter adds it", lines)))
        .child(kit::text_area(window, "line-composer-text", page.line_comment).small())
        .child(gui::div()
                   .flex_row()
                   .justify_end()
                   .gap(gui::rem(0.375))
                   .when(!lines_text.empty(),
                         [&](gui::Element& e) {
                             e.child(kit::button(window, "line-suggest")
                                         .label("Suggest a change")
                                         .icon("icons/pencil.svg")
                                         .ghost()
                                         .xsmall()
                                         .tooltip(ui::wrap_tip_text("Puts these lines in the box as a suggestion: edit "
                                                                    "them, and the author can take the change "
                                                                    "with one click"))
                                         .on_click(suggest));
                         })
                   .child(kit::button(window, "line-ask")
                              .label("Ask an agent")
                              .icon("icons/sparkles.svg")
                              .ghost()
                              .xsmall()
                              .disabled(blank)
                              .tooltip("Sends what you typed to the chat as a question about these lines")
                              .on_click(on_view(handle, [](PullView& v, auto& cx) { v.ask_composer(cx); })))
                   .child(kit::button(window, "line-cancel")
                              .label("Cancel")
                              .ghost()
                              .xsmall()
                              .on_click(on_view(handle, [](PullView& v, auto& cx) { v.close_composer(cx); })))
                   .child(kit::button(window, "line-add")
                              .label(composer.draft ? "Save" : "Add comment")
                              .primary()
                              .xsmall()
                              .disabled(blank)
                              .tooltip("Kept here until you finish the review")
                              .on_click(on_view(handle, [](PullView& v, auto& cx) { v.save_composer(cx); }))));
}

// The stretch of a file's card that one list item draws: the first has the
// top edge and corners, the last the bottom ones and the room before the
// next file.
gui::Element card_piece(const App& app, std::string id, bool first, bool last, gui::Element content) {
    const gui::Length radius = gui::px(kit::active_theme(app).radius);
    const gui::Length square = gui::px(0);
    gui::Element card = gui::div()
                            .id(std::move(id))
                            .flex_col()
                            .w_full()
                            .overflow_hidden()
                            .border_l(1)
                            .border_r(1)
                            .border_color(kit::color(app, "border"))
                            .rounded_corners({.top_left = first ? radius : square,
                                              .top_right = first ? radius : square,
                                              .bottom_right = last ? radius : square,
                                              .bottom_left = last ? radius : square})
                            .when(first, [](gui::Element& e) { e.border_t(1); })
                            .when(last, [](gui::Element& e) { e.border_b(1); })
                            .child(std::move(content));
    return gui::div().w_full().px(gui::rem(0.75)).pb(gui::rem(last ? 0.5f : 0.0f)).child(std::move(card));
}

std::size_t drafts_on(const PullView& view, const std::string& path) {
    return static_cast<std::size_t>(
        std::count_if(view.drafts.begin(), view.drafts.end(), [&](const pulls::Draft& d) { return d.path == path; }));
}

// A file's header, with what stands in for its diff when none is drawn:
// nothing once it is read, the reason there is none, or the button of a
// long one.
gui::Element file_head_item(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                            std::size_t index, bool only) {
    const github::PullFile& file = view.current_files()[index];
    const std::optional<git::DiffFile>& diff = view.current_diffs()[index];
    const bool read = view.is_viewed(file);
    const std::size_t cards =
        read ? pulls::comment_threads(view.pull->line_comments, file.filename).size() + drafts_on(view, file.filename)
             : 0;
    gui::Element head =
        gui::div().flex_col().w_full().child(file_header(window, app, handle, index, file, read, cards));
    if (read || !only) return card_piece(app, fmt::format("file-{}", index), true, only, std::move(head));
    if (!diff) {
        head.child(gui::div()
                       .id(fmt::format("file-no-diff-{}", index))
                       .p(gui::rem(0.5))
                       .text_sm()
                       .text_color(kit::color(app, "muted.foreground"))
                       .child(fmt::format("{} (no diff shown)", file.status)));
    } else {
        head.child(gui::div()
                       .p(gui::rem(0.5))
                       .child(kit::button(window, fmt::format("show-diff-{}", index))
                                  .label(fmt::format("Show diff ({} lines)", raw_lines(*diff)))
                                  .small()
                                  .on_click(on_view(handle,
                                                    [index](PullView& v, auto& cx) { v.show_long_diff(cx, index); }))));
    }
    return card_piece(app, fmt::format("file-{}", index), true, true, std::move(head));
}

// The rows a thread's cards go under on one drawn line: side by side, the
// old side only where it was removed or stands alone.
std::vector<const kit::DiffRow*> card_sides(const kit::SplitRow& pair) {
    std::vector<const kit::DiffRow*> sides;
    if (pair.left && (!pair.right || pair.left->kind == kit::RowKind::Removed)) sides.push_back(&*pair.left);
    if (pair.right) sides.push_back(&*pair.right);
    return sides;
}

// The drawn line each thread shows under: the first whose row it is
// anchored on, wherever the file's parts were cut; none for a thread on
// lines no longer in the diff.
std::vector<std::optional<std::size_t>> thread_homes(const FileRows& rows,
                                                     const std::vector<pulls::CommentThread>& threads, bool split) {
    std::vector<std::optional<std::size_t>> homes(threads.size());
    if (threads.empty()) return homes;
    const auto visit = [&](const kit::DiffRow& row, std::size_t line) {
        for (std::size_t t = 0; t < threads.size(); ++t)
            if (!homes[t] &&
                pulls::anchored_on(*threads[t].root, row.kind == kit::RowKind::Removed, row.old_line, row.new_line))
                homes[t] = line;
    };
    for (std::size_t h = 0; h < rows.hunks.size(); ++h) {
        std::size_t line = rows.starts[h] + 1;
        if (split) {
            for (const kit::SplitRow& pair : rows.split[h]) {
                for (const kit::DiffRow* side : card_sides(pair)) visit(*side, line);
                ++line;
            }
        } else {
            for (const kit::DiffRow& row : rows.hunks[h].rows) visit(row, line++);
        }
    }
    return homes;
}

// Part `part` (from 1) of a file's diff: its stretch of drawn lines with
// what belongs under each row, and after the last, the threads on lines
// no longer in the diff.
gui::Element file_part_item(gui::Window& window, App& app, const PullPage& page, std::size_t index, std::size_t part,
                            bool last) {
    const PullView& view = page.model.read(app);
    const ViewHandle handle = page.model.downgrade();
    const std::optional<git::DiffFile>& diff = view.current_diffs()[index];
    if (!diff || part == 0) return gui::div();
    const github::PullFile& file = view.current_files()[index];
    const bool split = view.files_split;
    const std::shared_ptr<const FileRows> drawn = page.file_rows->rows(index, *diff, split);
    const std::vector<pulls::CommentThread> threads = pulls::comment_threads(view.pull->line_comments, file.filename);
    const std::vector<std::optional<std::size_t>> homes = thread_homes(*drawn, threads, split);
    const std::size_t from = (part - 1) * lines_per_part;
    const std::size_t to = std::min(from + lines_per_part, drawn->length);

    const bool composer_here = view.composer && view.composer->path == file.filename;
    // The text of the lines the box is open on, for the line menu's copy
    // and the suggestion: from the patch itself, so tabs stay tabs.
    const std::string picked_text =
        composer_here
            ? fmt::format("{}",
                          fmt::join(view.lines_of_range(file.filename, view.composer->start, view.composer->end), "\n"))
            : std::string();
    auto card = [](gui::Element inner) {
        return gui::div()
            .w_full()
            .flex_col()
            .px(gui::rem(0.5))
            .py(gui::rem(0.375))
            .text_sm()
            .whitespace_normal()
            .child(std::move(inner));
    };
    auto cards = [&](const kit::DiffRow& row, std::size_t at, gui::Element& out) {
        const bool removed = row.kind == kit::RowKind::Removed;
        for (std::size_t t = 0; t < threads.size(); ++t) {
            const pulls::CommentThread& thread = threads[t];
            if (homes[t] != at || !pulls::anchored_on(*thread.root, removed, row.old_line, row.new_line)) continue;
            out.child(card(line_thread(window, app, handle, view, page, *thread.root, thread.replies)));
        }
        if (!row.new_line) return;
        const std::uint64_t line = *row.new_line;
        for (std::size_t d = 0; d < view.drafts.size(); ++d) {
            const pulls::Draft& draft = view.drafts[d];
            if (draft.path != file.filename || draft.line != line) continue;
            if (composer_here && view.composer->draft == d) continue;
            out.child(card(draft_card(window, app, handle, d, draft)));
        }
        // Hidden while the lines are being picked, so the rows under the
        // pointer stay put.
        if (composer_here && view.composer->end == line && !view.selecting)
            out.child(card(line_composer(window, app, handle, *view.composer, view.composer_text, page, picked_text)));
    };
    auto line_row = [&](std::size_t h, std::size_t r, const kit::DiffRow& row, gui::Element shown) {
        if (!row.new_line) return shown;
        const std::uint64_t line = *row.new_line;
        const bool picked = composer_here && view.composer->start <= line && line <= view.composer->end;
        gui::Element target =
            gui::div()
                .id(fmt::format("line-{}-{}-{}", index, h, r))
                .flex_row()
                .flex_none()
                .cursor_pointer()
                .when(picked, [&](gui::Element& e) { e.bg(kit::color(app, "list.active.background")); })
                .on_mouse_down(
                    [handle, path = file.filename, line](const gui::MouseDownEvent& event, gui::Window& w, App& a) {
                        if (event.button != gui::MouseButton::Left) return;
                        // A drag over the rows picks lines, not their text.
                        w.text_selection().clear();
                        const bool extend = event.modifiers.testFlag(Qt::ShiftModifier);
                        handle.update_if_live(a, [&](PullView& v, auto& cx) { v.pick_line(cx, path, line, extend); });
                    })
                .on_mouse_move(
                    [handle, path = file.filename, line](const gui::MouseMoveEvent& event, gui::Window& w, App& a) {
                        if (event.pressed != gui::MouseButton::Left) return;
                        w.text_selection().clear();
                        // The pressed row hears the moves too once the pointer
                        // left it; the row under the pointer is the one that counts.
                        w.stop_propagation();
                        handle.update_if_live(a, [&](PullView& v, auto& cx) { v.drag_over_line(cx, path, line); });
                    })
                .child(std::move(shown).grow());
        // Only the selected lines have a menu: one per selection, not per row.
        if (!picked) return target;
        LineMenuState lines{.path = file.filename,
                            .first = view.composer->start,
                            .last = view.composer->end,
                            .text = picked_text,
                            .view = handle};
        return kit::context_menu(
                   fmt::format("context-menu-{}-{}-{}", index, h, r), std::move(target.w_full()),
                   [lines = std::move(lines)](kit::PopupMenu menu, gui::Window&, auto&) {
                       return line_menu(lines, std::move(menu));
                   },
                   window, app)
            .w_full();
    };

    gui::Element rows = gui::div().flex_col().w_full().text_xs();
    for (std::size_t h = 0; h < drawn->hunks.size(); ++h) {
        const kit::HunkView& hunk = drawn->hunks[h];
        const std::size_t start = drawn->starts[h];
        const std::size_t shown = split ? drawn->split[h].size() : hunk.rows.size();
        const std::size_t end = start + 1 + shown + (hunk.hidden_lines != 0 ? 1 : 0);
        if (end <= from) continue;
        if (start >= to) break;
        if (start >= from) {
            gui::Element header = kit::hunk_header_element(hunk.header, app);
            if (h != 0) header.border_t(1).border_color(kit::color(app, "border"));
            rows.child(std::move(header));
        }
        // The rows of this hunk within the part, counted within the hunk.
        const std::size_t first = std::max(from, start + 1) - (start + 1);
        const std::size_t past = to > start + 1 ? std::min(to, start + 1 + shown) - (start + 1) : 0;
        for (std::size_t r = first; r < past; ++r) {
            const std::size_t at = start + 1 + r;
            if (split) {
                const kit::SplitRow& pair = drawn->split[h][r];
                // Lines are picked on the new side, as in one column.
                rows.child(kit::split_row_element(
                    pair, hunk.number_width, app, [&](const kit::DiffRow& side, bool old_side, gui::Element shown) {
                        return old_side ? std::move(shown) : line_row(h, r, side, std::move(shown));
                    }));
                for (const kit::DiffRow* side : card_sides(pair)) cards(*side, at, rows);
            } else {
                const kit::DiffRow& row = hunk.rows[r];
                rows.child(line_row(h, r, row, kit::diff_row_element(row, hunk.number_width, app)));
                cards(row, at, rows);
            }
        }
        if (hunk.hidden_lines != 0 && end - 1 >= from && end - 1 < to)
            rows.child(kit::more_lines_element(hunk.hidden_lines, app));
    }
    gui::Element content = gui::div().flex_col().w_full().child(
        gui::div().id(fmt::format("file-diff-{}-{}", index, part)).w_full().overflow_x_scroll().child(std::move(rows)));

    // What no row showed: a comment on lines no longer in the diff.
    if (last) {
        gui::Element rest = gui::div()
                                .flex_col()
                                .gap(gui::rem(0.375))
                                .p(gui::rem(0.5))
                                .border_t(1)
                                .border_color(kit::color(app, "border"));
        bool any_rest = false;
        for (std::size_t t = 0; t < threads.size(); ++t) {
            if (homes[t]) continue;
            any_rest = true;
            rest.child(line_thread(window, app, handle, view, page, *threads[t].root, threads[t].replies, true));
        }
        if (any_rest) content.child(std::move(rest));
    }
    return card_piece(app, fmt::format("file-{}-part-{}", index, part), false, last, std::move(content));
}

// One item of the files tab's list: a file's header or a part of its diff.
gui::Element file_item(gui::Window& window, App& app, const Entity<PullPage>& page_entity, std::size_t item) {
    const PullPage& page = page_entity.read(app);
    const PullView& view = page.model.read(app);
    const std::optional<FileItems::Place> place = page.file_items.place(item);
    if (!view.pull || !place || place->file >= view.current_files().size() ||
        place->file >= view.current_diffs().size())
        return gui::div();
    const std::size_t parts = page.file_items.counts()[place->file];
    if (place->part == 0) return file_head_item(window, app, page.model.downgrade(), view, place->file, parts == 1);
    return file_part_item(window, app, page, place->file, place->part, place->part + 1 == parts);
}

gui::Element files_toolbar(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                           const LoadedPull&) {
    std::size_t read = 0;
    std::vector<JumpEntry> entries;
    const std::vector<github::PullFile>& listed = view.current_files();
    const bool since_on =
        view.since.stage == pulls::SinceState::Stage::Loading || view.since.stage == pulls::SinceState::Stage::Shown;
    const std::optional<std::string> since_base = view.since_base(app);
    entries.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const github::PullFile& file = listed[i];
        const bool is_read = view.is_viewed(file);
        read += is_read ? 1 : 0;
        entries.push_back({.label = fmt::format("{}  +{} \u2212{}", file.filename, file.additions, file.deletions),
                           .index = i,
                           .read = is_read});
    }
    return gui::div()
        .id("files-toolbar")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .px(gui::rem(0.75))
        .py(gui::rem(0.375))
        .text_sm()
        .child(kit::dropdown_menu(
            "files-jump",
            kit::button(window, "files-jump")
                .label(fmt::format("{} of {} read", read, listed.size()))
                .icon("icons/files.svg")
                .ghost()
                .xsmall()
                .tooltip("Go to a file"),
            [handle, entries = std::move(entries)](kit::PopupMenu menu, gui::Window&, auto&) {
                return files_jump_menu(entries, handle, std::move(menu));
            },
            window, app))
        .when(!view.drafts.empty(),
              [&](gui::Element& e) {
                  e.child(gui::div()
                              .id("files-drafts")
                              .text_xs()
                              .text_color(kit::color(app, "muted.foreground"))
                              .child(view.drafts.size() == 1
                                         ? std::string("1 comment of yours waits to be sent")
                                         : fmt::format("{} comments of yours wait to be sent", view.drafts.size())));
              })
        .child(gui::div().flex_1())
        .when(view.since.stage == pulls::SinceState::Stage::Loading,
              [&](gui::Element& e) { e.child(kit::spinner(window, "files-since-spinner").small()); })
        .when(view.since.stage == pulls::SinceState::Stage::Failed,
              [&](gui::Element& e) {
                  e.child(gui::div()
                              .id("files-since-failed")
                              .text_xs()
                              .truncate()
                              .text_color(kit::color(app, "danger.background"))
                              .child(view.since.failure));
              })
        .when(since_on || since_base.has_value(),
              [&](gui::Element& e) {
                  e.child(kit::button(window, "files-since")
                              .label("Since your review")
                              .ghost()
                              .xsmall()
                              .selected(since_on)
                              .tooltip("Only what the author changed after the commit your last review read")
                              .on_click(on_view(
                                  handle, [since_base](PullView& v, auto& cx) { v.toggle_since(cx, since_base); })));
              })
        .child(kit::button(window, "files-split")
                   .label("Side by side")
                   .icon("icons/columns-2.svg")
                   .ghost()
                   .xsmall()
                   .selected(view.files_split)
                   .tooltip(view.files_split ? "Side by side. Click for one column."
                                             : "One column. Click for the old and the new side by side.")
                   .on_click(on_view(handle, [](PullView& v, auto& cx) { v.toggle_split(cx); })))
        .when(!view.drafts.empty(), [&](gui::Element& e) {
            const std::size_t n = view.drafts.size();
            e.child(kit::button(window, "files-send")
                        .label(view.busy ? *view.busy
                               : n == 1  ? std::string("Send 1 comment")
                                         : fmt::format("Send {} comments", n))
                        .primary()
                        .xsmall()
                        .disabled(view.busy.has_value())
                        .tooltip("Sends the unsent comments to GitHub as one review")
                        .on_click(on_view(handle, [](PullView& v, auto& cx) { v.send_drafts(cx); })));
        });
}

gui::Element walkthrough_tab(gui::Window& window, App& app, const PullView& view) {
    gui::Element tab = gui::div().id("pull-walkthrough").flex_col().flex_1().min_h(gui::px(0));
    if (!view.walkthrough) return tab;
    const pulls::WalkthroughView& model = view.walkthrough->read(app);
    const QColor muted = kit::color(app, "muted.foreground");
    const QColor warning = kit::color(app, "warning.background");
    auto ask = [weak = view.walkthrough->downgrade()](const gui::ClickEvent&, gui::Window&, App& a) {
        weak.update_if_live(a, [](pulls::WalkthroughView& w, auto& cx) { w.ask(cx); });
    };
    if (!model.walkthrough) {
        gui::Element empty =
            gui::div()
                .id("walkthrough-none")
                .flex_col()
                .gap(gui::rem(0.5))
                .p(gui::rem(0.75))
                .child(gui::div().text_base().font_medium().child("Understand this pull request before you review it"))
                .child(gui::div().text_sm().text_color(muted).whitespace_normal().child(
                    "An agent reads the change and the code around it, and writes a short briefing "
                    "in plain words: what changes and why, how this part of the system works today, "
                    "what is different after (with diagrams), how it is done, what it affects, where "
                    "to look closely, how it is tested and what to ask the author."));
        if (model.unreadable)
            empty.child(gui::div()
                            .id("walkthrough-unreadable")
                            .text_sm()
                            .text_color(warning)
                            .whitespace_normal()
                            .child("The walkthrough made by an earlier version is not shown: ask for a new one."));
        if (model.in_progress)
            empty.child(gui::div()
                            .id("walkthrough-writing")
                            .text_sm()
                            .text_color(muted)
                            .whitespace_normal()
                            .child("The agent is reading the change and writing the briefing (in the chat "
                                   "beside)\u2026"));
        else
            empty
                .child(gui::div().flex_row().child(kit::button(window, "walk-ask")
                                                       .label("Explain this pull request")
                                                       .icon("icons/sparkles.svg")
                                                       .primary()
                                                       .small()
                                                       .disabled(!model.pull)
                                                       .on_click(ask)))
                .when(!model.agent_name.empty(), [&](gui::Element& e) {
                    e.child(gui::div()
                                .id("walk-author")
                                .text_xs()
                                .text_color(muted)
                                .child("Written by " + model.agent_name));
                });
        return tab.child(std::move(empty));
    }
    const pulls::LoadedWalkthrough& shown = *model.walkthrough;
    gui::Element facts = gui::div()
                             .id("walk-facts")
                             .flex_row()
                             .items_center()
                             .gap(gui::rem(0.5))
                             .text_xs()
                             .text_color(muted)
                             .child(fmt::format("At {}", shown.head_sha.substr(0, 8)));
    if (model.outdated())
        facts.child(
            gui::div().id("walkthrough-outdated").text_color(warning).child("new commits since: ask again for them"));
    if (model.pull)
        facts.child(fmt::format("{} {} \u00b7 +{} \u2212{}", model.pull->changed_files,
                                model.pull->changed_files == 1 ? "file" : "files", model.pull->additions,
                                model.pull->deletions));
    gui::Element head =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .px(gui::rem(0.75))
            .py(gui::rem(0.375))
            .child(std::move(facts))
            .child(gui::div().flex_1())
            .child(kit::button(window, "walk-copy")
                       .label("Copy")
                       .icon("icons/copy.svg")
                       .ghost()
                       .small()
                       .tooltip(ui::wrap_tip_text("Copy all of it as Markdown (a part: select it and copy)"))
                       .on_click([markdown = shown.markdown](const gui::ClickEvent&, gui::Window& w, App& a) {
                           if (const auto& clipboard = gui::services(a).clipboard)
                               clipboard->write(gui::ClipboardText{markdown, {}});
                           kit::notify(w, kit::Notification{.message = "Copied the walkthrough"});
                       }))
            .child(kit::button(window, "walk-again")
                       .label(model.in_progress ? "Writing\u2026" : "Again")
                       .icon("icons/refresh-cw.svg")
                       .ghost()
                       .small()
                       .disabled(model.in_progress || !model.pull)
                       .tooltip(ui::wrap_tip_text("Write it again, from the pull request as it is now"))
                       .on_click(ask));
    tab.child(std::move(head));
    if (model.walkthrough)
        tab.child(
            gui::div()
                .flex_1()
                .min_h(gui::px(0))
                .overflow_y_scroll()
                .px(gui::rem(0.75))
                .pb(gui::rem(0.75))
                .child(repo_views::markdown_view(
                    window, fmt::format("walkthrough-text-{}", model.walkthrough->revision), model.walkthrough->text,
                    {.code_block = {},
                     .highlight = {},
                     .language_key = {},
                     .picture = {},
                     .link = [weak = view.walkthrough->downgrade()](std::string_view url, gui::Window&, App& a) {
                         if (url.starts_with("https://") || url.starts_with("http://")) {
                             open_page(a, std::string(url));
                             return;
                         }
                         weak.update_if_live(a, [&](pulls::WalkthroughView& w, auto& cx) { w.open_link(cx, url); });
                     }})));
    return tab;
}

gui::Element centred(gui::Element child) {
    return gui::div().flex_1().flex_col().items_center().justify_center().gap(gui::rem(0.5)).child(std::move(child));
}

}  // namespace

std::vector<TimelineItem> conversation_timeline(const LoadedPull& loaded) {
    using Kind = TimelineItem::Kind;
    // The conversation, the reviews and the line threads in time order;
    // GitHub's timestamps sort as text.
    std::vector<std::pair<std::string_view, TimelineItem>> dated;
    for (std::size_t i = 0; i < loaded.comments.size(); ++i)
        dated.push_back({loaded.comments[i].created_at, {Kind::Comment, i}});
    for (std::size_t i = 0; i < loaded.reviews.size(); ++i) {
        const github::Review& review = loaded.reviews[i];
        if (review.state == "COMMENTED" && !review.body) continue;
        dated.push_back(
            {review.submitted_at ? std::string_view(*review.submitted_at) : std::string_view(), {Kind::Review, i}});
    }
    for (std::size_t i = 0; i < loaded.line_comments.size(); ++i)
        if (!loaded.line_comments[i].in_reply_to_id)
            dated.push_back({loaded.line_comments[i].created_at, {Kind::Thread, i}});
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TimelineItem> items{{Kind::Description, 0}};
    for (const auto& [at, item] : dated) items.push_back(item);
    items.push_back({Kind::Checks, 0});
    if (loaded.pull.state == "open" && !loaded.pull.merged) items.push_back({Kind::Merge, 0});
    items.push_back({Kind::CommentBox, 0});
    return items;
}

bool checks_hold_back(const LoadedPull& loaded) { return failing_checks(loaded) > 0 || any_running(loaded); }

std::string merge_state_text(const LoadedPull& loaded) {
    const github::PullRequest& pull = loaded.pull;
    const std::string& state = pull.mergeable_state;
    if (pull.draft || state == "draft") return "A draft: it is marked ready on GitHub before it is merged.";
    if (state == "dirty") return fmt::format("It conflicts with {}: that is resolved on its branch.", pull.base.ref);
    if (state == "behind") return fmt::format("Its branch is behind {}.", pull.base.ref);
    if (checks_hold_back(loaded) || state == "unstable") return "Checks are failing or still running.";
    if (state == "blocked") return "A required review or check is missing.";
    if (state == "unknown" || state.empty() || !pull.mergeable.has_value())
        return "GitHub is working out whether it can be merged.";
    return "Ready to merge.";
}

Entity<PullPage> PullPage::create(App& app, Entity<PullView> model) {
    return app.new_entity<PullPage>([&](Context<PullPage>& cx) {
        PullPage page{
            .model = model,
            .comment = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                       .placeholder = "Leave a comment (Markdown)",
                                       .rows = {3, 10},
                                       .enter = gui::EnterKey::NewLine}),
            .reply = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                     .placeholder = "Reply",
                                     .rows = {2, 8},
                                     .enter = gui::EnterKey::NewLine}),
            .line_comment = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                            .placeholder = "Comment on these lines, or ask about them (Markdown)",
                                            .rows = {2, 12},
                                            .enter = gui::EnterKey::NewLine}),
            .finding_reply = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                             .placeholder = "Reply",
                                             .rows = {2, 8},
                                             .enter = gui::EnterKey::NewLine}),
            .drawn = {},
            .model_observation = {},
            .findings_observation = {}};
        page.comment.model().set_text(model.read(app).comment_text);
        page.comment.on_event(
            [weak = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(a, [&](PullView& v, auto&) { v.comment_text = text; });
            });
        page.reply.on_event(
            [weak = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(a, [&](PullView& v, auto&) { v.reply_text = text; });
            });
        page.line_comment.on_event(
            [weak = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(a, [&](PullView& v, auto& vcx) {
                    // Its buttons wake when the box stops being blank, and sleep again.
                    const bool was_blank = base::trim_unicode_space(v.composer_text).empty();
                    v.composer_text = text;
                    if (was_blank != base::trim_unicode_space(text).empty()) vcx.notify();
                });
            });
        if (const auto& findings = model.read(app).findings) {
            page.findings_observation = cx.observe(*findings, [](PullPage& self, Context<PullPage>& pcx) {
                const PullView& v = self.model.read(pcx.app());
                if (v.findings) {
                    const pulls::FindingsView& f = v.findings->read(pcx.app());
                    if (self.finding_reply.text() != f.reply_text) self.finding_reply.model().set_text(f.reply_text);
                    self.follow_findings(f);
                    if (self.forms_of != f.form_revision) {
                        self.forms_of = f.form_revision;
                        self.finding_title.model().set_text(f.edit_title);
                        // An editor that opens is typed into at once.
                        if (f.ask)
                            if (gui::Window* window = self.drawn.window())
                                window->focus(self.finding_reply.focus_handle());
                    }
                }
                pcx.notify();
            });
            page.findings_notices = cx.template subscribe<repo::Notice>(
                *findings, [](PullPage& self, const repo::Notice& notice, Context<PullPage>&) {
                    if (gui::Window* window = self.drawn.window()) repo_views::show_notice(*window, notice);
                });
            auto write = [weak = findings->downgrade()](std::string pulls::FindingsView::*field) {
                return [weak, field](gui::TextInputEvent event, const std::string& text, gui::Window&, App& a) {
                    if (event != gui::TextInputEvent::Changed) return;
                    // Notified, so that the card of a growing box is measured again.
                    weak.update_if_live(a, [&](pulls::FindingsView& v, auto& fcx) {
                        v.*field = text;
                        fcx.notify();
                    });
                };
            };
            page.finding_title.on_event(write(&pulls::FindingsView::edit_title));
            page.finding_reply.on_event([weak = findings->downgrade()](gui::TextInputEvent event,
                                                                       const std::string& text, gui::Window&, App& a) {
                if (event != gui::TextInputEvent::Changed) return;
                weak.update_if_live(a, [&](pulls::FindingsView& v, auto& fcx) {
                    v.reply_text = text;
                    fcx.notify();
                });
            });
            page.follow_findings(findings->read(app));
        }
        if (const auto& walkthrough = model.read(app).walkthrough)
            page.walkthrough_observation =
                cx.observe(*walkthrough, [](PullPage&, Context<PullPage>& pcx) { pcx.notify(); });
        page.model_observation = cx.observe(model, [](PullPage& self, Context<PullPage>& pcx) {
            // A posted comment empties the model's text; the inputs follow.
            const PullView& v = self.model.read(pcx.app());
            if (self.comment.text() != v.comment_text) self.comment.model().set_text(v.comment_text);
            if (self.reply.text() != v.reply_text) self.reply.model().set_text(v.reply_text);
            if (self.line_comment.text() != v.composer_text) self.line_comment.model().set_text(v.composer_text);
            self.follow_load(v);
            if (self.jumps_of != v.jumps && v.current_file) {
                self.jumps_of = v.jumps;
                self.files.scroll_to_item(self.file_items.first_item(*v.current_file),
                                          v.jump_scroll == PullView::JumpScroll::ToTop ? gui::ScrollStrategy::Top
                                                                                       : gui::ScrollStrategy::Nearest);
            }
            pcx.notify();
        });
        // The pull request's own notices reach the window through its panel,
        // which passes them on also once the list is back in front.
        return page;
    });
}

gui::Element PullPage::render(gui::Window& window, Context<PullPage>& cx) {
    drawn.drawn_in(window);
    App& app = cx.app();
    const PullView& view = model.read(app);
    const ViewHandle handle = model.downgrade();
    gui::KeyContext keys{std::string(pull_key_context_name)};
    if (view.tab == PullTab::Files) keys.set("tab", "files");
    if (view.tab == PullTab::Findings) keys.set("tab", "findings");
    gui::Element root = gui::div()
                            .id("pull-page")
                            .flex_col()
                            .size_full()
                            .track_focus(focus)
                            .key_context(std::move(keys))
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));
    root.on_action<pulls::NextFile>([handle](const pulls::NextFile&, gui::Window&, App& a) {
            handle.update_if_live(a, [](PullView& v, auto& vcx) { v.step_file(vcx, true); });
        })
        .on_action<pulls::PreviousFile>([handle](const pulls::PreviousFile&, gui::Window&, App& a) {
            handle.update_if_live(a, [](PullView& v, auto& vcx) { v.step_file(vcx, false); });
        })
        .on_action<pulls::ToggleViewedAndNext>([handle](const pulls::ToggleViewedAndNext&, gui::Window&, App& a) {
            handle.update_if_live(a, [](PullView& v, auto& vcx) { v.toggle_viewed_and_next(vcx); });
        });
    const auto end_drag = [handle, box = line_comment.focus_handle()](gui::Window& w, App& a) {
        const auto selecting = handle.read_with(a, [](const PullView& v) { return v.selecting; });
        if (!selecting || !*selecting) return;
        bool open = false;
        handle.update_if_live(a, [&](PullView& v, auto& vcx) {
            v.end_line_drag(vcx);
            open = v.composer.has_value();
        });
        if (open) w.focus(box);
    };
    // A release anywhere ends a selection of lines, also outside the page:
    // the page took the press, so it hears the release wherever it happens.
    // One that never came (a popup took it, or the window lost the button
    // outside) shows in the next move over the page without the button.
    root.on_mouse_up([end_drag](const gui::MouseUpEvent& event, gui::Window& w, App& a) {
            if (event.button == gui::MouseButton::Left) end_drag(w, a);
        })
        .capture_mouse_move([end_drag](const gui::MouseMoveEvent& event, gui::Window& w, App& a) {
            if (event.pressed != gui::MouseButton::Left) end_drag(w, a);
        })
        .on_mouse_move([handle](const gui::MouseMoveEvent& event, gui::Window& w, App& a) {
            // Off the rows the range holds: the pressed row, which hears the
            // moves too, must not pull it back to its own line.
            if (event.pressed != gui::MouseButton::Left) return;
            const auto selecting = handle.read_with(a, [](const PullView& v) { return v.selecting; });
            if (!selecting || !*selecting) return;
            w.text_selection().clear();
            w.stop_propagation();
        });
    if (view.findings) {
        const FindingsHandle findings = view.findings->downgrade();
        root.on_action<pulls::NextFinding>([findings](const pulls::NextFinding&, gui::Window&, App& a) {
                findings.update_if_live(a, [](pulls::FindingsView& f, auto& fcx) { f.select_adjacent(fcx, true); });
            })
            .on_action<pulls::PreviousFinding>([findings](const pulls::PreviousFinding&, gui::Window&, App& a) {
                findings.update_if_live(a, [](pulls::FindingsView& f, auto& fcx) { f.select_adjacent(fcx, false); });
            });
    }
    if (!view.pull) {
        // A read can take up to the transfer limit, or fail: the way back is there from the start.
        root.child(waiting_header(window, app, handle, view));
        if (!view.load_error)
            return root.child(centred(gui::div()
                                          .id("pull-loading")
                                          .text_sm()
                                          .text_color(kit::color(app, "muted.foreground"))
                                          .child(fmt::format("Loading #{}\u2026", view.number))));
        return root.child(
            centred(gui::div()
                        .flex_col()
                        .items_center()
                        .gap(gui::rem(0.5))
                        .child(gui::div()
                                   .id("pull-load-error")
                                   .text_sm()
                                   .whitespace_normal()
                                   .text_color(kit::color(app, "danger.background"))
                                   .child(*view.load_error))
                        .child(kit::button(window, "pull-retry")
                                   .label("Try again")
                                   .small()
                                   .on_click(on_view(handle, [](PullView& v, auto& cx2) { v.reload(cx2); })))));
    }
    const LoadedPull& loaded = *view.pull;
    root.child(header(window, app, handle, cx.weak_entity(), view, loaded));
    if (view.tab == PullTab::Findings) return root.child(findings_tab(window, app, view, cx.entity()));
    if (view.tab == PullTab::Walkthrough) return root.child(walkthrough_tab(window, app, view));
    if (view.tab == PullTab::Files) {
        if (files_of != view.loads || since_of != view.since_revision) follow_load(view);
        return root.child(files_toolbar(window, app, handle, view, loaded))
            .child(gui::list(files, [self = cx.entity()](std::size_t row, gui::Window& w,
                                                         App& a) { return file_item(w, a, self, row); })
                       .id("pull-files")
                       .flex_1()
                       .min_h(gui::px(0)));
    }
    if (timeline_of != view.loads) follow_load(view);
    return root.child(gui::list(rows, [self = cx.entity()](std::size_t row, gui::Window& w,
                                                           App& a) { return conversation_row(w, a, self, row); })
                          .id("pull-conversation")
                          .flex_1()
                          .min_h(gui::px(0)));
}

void PullPage::follow_findings(const pulls::FindingsView& findings) {
    std::vector<std::string> labels;
    for (const store::PrFinding* f : findings.visible()) labels.push_back(f->label);
    if (labels != finding_labels) {
        finding_labels = std::move(labels);
        finding_rows.reset(finding_labels.size());
    } else if (finding_rows.item_count() > 0) {
        // A judgement, an open box or a new busy label changes cards in place.
        finding_rows.remeasure({0, finding_rows.item_count()});
    }
    if (reveals_of != findings.reveals) {
        reveals_of = findings.reveals;
        if (findings.reveal_index) finding_rows.scroll_to_item(*findings.reveal_index, gui::ScrollStrategy::Nearest);
    }
}

namespace {

// Each file's items: its header alone while it is read, has no diff or
// waits behind its button, else the header and the parts of its diff.
std::vector<std::size_t> file_item_counts(const PullView& view, const std::vector<DiffLength>& lengths) {
    const std::vector<github::PullFile>& listed = view.current_files();
    const std::vector<std::optional<git::DiffFile>>& diffs = view.current_diffs();
    std::vector<std::size_t> counts(listed.size(), 1);
    for (std::size_t i = 0; i < listed.size() && i < diffs.size() && i < lengths.size(); ++i) {
        if (!diffs[i] || view.is_viewed(listed[i])) continue;
        if (lengths[i].raw > long_file_lines && !view.long_files_shown.contains(i)) continue;
        counts[i] = 1 + diff_parts(view.files_split ? lengths[i].split : lengths[i].unified);
    }
    return counts;
}

}  // namespace

void PullPage::refit_files(const PullView& view) {
    std::vector<std::size_t> counts = file_item_counts(view, file_lengths);
    const std::vector<std::size_t>& before = file_items.counts();
    if (counts == before) return;
    if (counts.size() != before.size()) {
        file_items.assign(std::move(counts));
        files.reset(file_items.item_count());
        return;
    }
    // From the last file back, so the earlier files' items keep their places.
    for (std::size_t f = counts.size(); f-- > 0;) {
        if (counts[f] == before[f]) continue;
        const std::size_t first = file_items.first_item(f);
        files.splice({first, first + before[f]}, counts[f]);
    }
    file_items.assign(std::move(counts));
}

FilesLook FilesLook::of(const PullView& view) {
    return {.composer = view.composer,
            .selecting = view.selecting,
            .drafts = view.drafts,
            .viewed = view.viewed,
            .long_files_shown = view.long_files_shown,
            .split = view.files_split,
            .replying_to = view.replying_to};
}

void PullPage::remeasure_file(const PullView& view, std::string_view path) {
    const std::vector<github::PullFile>& listed = view.current_files();
    for (std::size_t f = 0; f < listed.size() && f < file_items.counts().size(); ++f)
        if (listed[f].filename == path) {
            const std::size_t first = file_items.first_item(f);
            files.remeasure({first, first + file_items.counts()[f]});
            return;
        }
}

void PullPage::follow_files(const PullView& view) {
    FilesLook look = FilesLook::of(view);
    if (files_of != view.loads || since_of != view.since_revision) {
        std::vector<std::string> names;
        names.reserve(view.current_files().size());
        for (const github::PullFile& file : view.current_files()) names.push_back(file.filename);
        const bool same_list = since_of == view.since_revision && names == file_names;
        files_of = view.loads;
        since_of = view.since_revision;
        file_names = std::move(names);
        files_look = std::move(look);
        composer_text_of = view.composer_text;
        reply_text_of = view.reply_text;
        file_rows->clear();
        file_lengths.clear();
        file_lengths.reserve(view.current_diffs().size());
        for (const std::optional<git::DiffFile>& diff : view.current_diffs())
            file_lengths.push_back(diff ? diff_length(*diff) : DiffLength{});
        std::vector<std::size_t> counts = file_item_counts(view, file_lengths);
        // A reload after an action brings the same files, perhaps with other
        // threads: what is on screen stays while they are measured again.
        if (same_list && counts == file_items.counts()) {
            if (files.item_count() > 0) files.remeasure({0, files.item_count()});
            return;
        }
        file_items.assign(std::move(counts));
        files.reset(file_items.item_count());
        return;
    }
    const bool composer_typed = std::exchange(composer_text_of, view.composer_text) != view.composer_text;
    const bool reply_typed = std::exchange(reply_text_of, view.reply_text) != view.reply_text;
    if (look == files_look) {
        if (composer_typed && view.composer) remeasure_file(view, view.composer->path);
        if (reply_typed && view.replying_to)
            for (const github::ReviewComment& c : view.pull->line_comments)
                if (c.id == *view.replying_to) {
                    remeasure_file(view, c.path);
                    break;
                }
        return;
    }
    files_look = std::move(look);
    // A read mark folds its file, a long diff opens, the two columns cut
    // their parts anew; the box, a draft or a reply box comes or goes.
    refit_files(view);
    if (files.item_count() > 0) files.remeasure({0, files.item_count()});
}

void PullPage::follow_load(const PullView& view) {
    if (!view.pull) return;
    follow_files(view);
    if (timeline_of != view.loads) {
        // The timeline is built once a load; the rows keep their scroll when
        // a reload brings as many.
        timeline_of = view.loads;
        std::vector<TimelineItem> next = conversation_timeline(*view.pull);
        const bool same_count = next.size() == timeline.size();
        timeline = std::move(next);
        if (same_count && rows.item_count() == timeline.size()) {
            rows.remeasure({0, timeline.size()});
        } else {
            rows.reset(timeline.size());
        }
        return;
    }
    // Busy, the merge's two clicks and the reply box change rows in place.
    if (rows.item_count() > 0) rows.remeasure({0, rows.item_count()});
}

}  // namespace pull_views
