// The Conversation tab's rows: the description, comments, reviews and line
// threads, the checks, the merge box and the comment box.

#include "pull_views/pull_page_parts.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "github/checks.h"
#include "kit/button.h"
#include "kit/indicators.h"
#include "kit/looks.h"
#include "kit/menu.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "pull_views/pull_menus.h"
#include "repo_views/agent_text_views.h"
#include "repo_views/busy.h"
#include "ui/tip.h"

namespace pull_views::page {

namespace {

// One entry of the conversation: who, when, what, and the Markdown body.
gui::Element entry(gui::Window& window, App& app, std::string id, std::string who, std::string what,
                   std::string_view body) {
    // The id is copied into the card rather than moved like `who` and `what`, because the body's
    // id is built from it below: "pull-review-7" gives "pull-review-7-body".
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
    // A body of nothing but whitespace adds no child, so an approval without words is just its
    // heading line. Only the test trims; the Markdown view gets the body as it was written.
    if (!base::trim_unicode_space(body).empty()) card.child(repo_views::markdown_view(window, id + "-body", body));
    return card;
}

// Turns a review's state into the words after the reviewer's name. The match is exact and in
// capitals, unlike the lower-case check states further down.
std::string review_words(std::string_view state) {
    if (state == "APPROVED") return "approved";
    if (state == "CHANGES_REQUESTED") return "asked for changes";
    if (state == "DISMISSED") return "reviewed (dismissed)";
    if (state == "PENDING") return "is reviewing";
    // Any state not listed above lands here, so an unfamiliar one still reads as a plain review
    // instead of leaving the heading half empty.
    return "reviewed";
}

}  // namespace

// Draws one line thread: its place, the root comment, the replies in the order given, then either
// the reply box or the button that opens it. It doesn't check that `replies` belong to `root`; the
// caller must gather them. `earlier` adds only a note about the version and changes nothing else.
gui::Element line_thread(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                         const PullPage& page, const github::ReviewComment& root,
                         const std::vector<const github::ReviewComment*>& replies, bool earlier) {
    const QColor muted = kit::color(app, "muted.foreground");
    // A root without a current line counts as outdated, even when its original line is known and
    // shown in the place.
    const bool outdated = !root.line.has_value();
    std::string where = root.path;
    // The current line wins, then the original one, then the bare path. With path "src/a.cpp", no
    // `line` and `original_line` 42, the place reads "src/a.cpp:42" beside "Outdated"; on the LEFT
    // side it reads "src/a.cpp:42 (old side)".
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
    // Root and replies use the same id pattern with their own comment ids, which keeps the entries
    // of a thread apart. The empty `what` leaves just the login in the heading.
    thread.child(entry(window, app, fmt::format("pull-line-comment-{}", root.id), root.user.login, "", root.body));
    for (const auto* reply : replies)
        thread.child(
            entry(window, app, fmt::format("pull-line-comment-{}", reply->id), reply->user.login, "", reply->body));
    // The click handler below captures this copy of the id, since `root` is only a reference into
    // data the handler could outlive.
    const std::uint64_t id = root.id;
    // `replying_to` is optional, and an empty one equals no id, so every thread then shows its
    // Reply button. When it holds 12, only the thread with root 12 gets the box. That matters
    // because all threads would draw the same `page.reply` input under the same "reply-box" id.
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
        // Unlike Cancel and the sending button, this one has to pass the id, as it is what picks
        // the thread. Once the model has it in `replying_to`, the other two need no argument.
        thread.child(gui::div().flex_row().child(
            kit::button(window, "start-reply")
                .label("Reply")
                .ghost()
                .xsmall()
                .on_click(on_view(handle, [id](PullView& v, auto& cx) { v.start_reply(cx, id); }))));
    }
    return thread;
}

namespace {

// What an open failing check said: its summary, its annotations and its log.
gui::Element check_details_block(gui::Window& window, App& app, const PullView& view, const github::Check& check) {
    // Draws one of four things by how far the details have come: no entry, loading, failed or
    // loaded. The button to the check's page is added after any of them. The caller draws this
    // only for a failing check that is expanded.
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element block = gui::div()
                             .id("check-details-" + check.name)
                             .flex_col()
                             .gap(gui::rem(0.25))
                             .pl(gui::rem(0.875))
                             .text_xs()
                             .whitespace_normal();
    auto note = [&](std::string text) { return gui::div().text_color(muted).child(std::move(text)); };
    // A check without an id can't be looked up, so it is given `end()` directly. That makes it
    // share the branch below with an id that has no entry, and `found` is dereferenced only after
    // that case is ruled out.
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
        // The summary comes from the check itself, while annotations and log come from the fetched
        // details. It is still drawn only in this loaded branch, cut to its first 600 chars.
        const bool said = !base::trim_unicode_space(check.detail).empty();
        if (said) block.child(gui::div().child(check.detail.substr(0, 600)));
        // At most eight annotations are drawn, in the order they came, so twenty show the first
        // eight. Nothing tells the reader that more exist; the check's page has them.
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
            // The height is capped and the log scrolls inside its own box, so a long excerpt
            // doesn't stretch the conversation row without limit.
            gui::Element log = gui::div()
                                   .id("check-log")
                                   .flex_col()
                                   .max_h(gui::rem(12))
                                   .overflow_y_scroll()
                                   .p(gui::rem(0.375))
                                   .rounded(gui::rem(0.25))
                                   .bg(kit::color(app, "secondary.background"))
                                   .font_family(repo_views::mono_family(app));
            // This is a view into the model's excerpt, so only the piece for each line is copied.
            // `details` has to stay put until the loop ends.
            std::string_view rest = details.log_excerpt;
            // One child a line: "a\nb" finds the newline at 1, draws "a", leaves "b", finds none
            // and draws the rest. Text ending in a newline therefore gets a last empty line.
            while (true) {
                const std::size_t end = rest.find('\n');
                log.child(gui::div().whitespace_nowrap().child(std::string(rest.substr(0, end))));
                // This must come before the prefix is removed: `npos + 1` wraps to 0, which would
                // remove nothing and repeat the last line forever.
                if (end == std::string_view::npos) break;
                rest.remove_prefix(end + 1);
            }
            block.child(std::move(log));
        }
        // Shown only when summary, annotations and log are all empty, so a loaded block is never
        // blank. A log of pure whitespace counts as empty here, just as it does for drawing.
        if (details.annotations.empty() && !logged && !said)
            block.child(note("It said nothing that can be read here: its page has the rest."));
    }
    // A failing check's row has no click of its own to open the page, so this button does it. The
    // handler holds its own copy of the url because it runs after this draw is over.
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

// Who judged the pull request and who is still asked to; nothing while
// neither, so the box starts with its checks.
std::optional<gui::Element> reviews_block(const App& app, const PullView& view, const LoadedPull& loaded) {
    const std::vector<pulls::ReviewVerdict> verdicts = pulls::review_verdicts(loaded.reviews);
    const std::string asked = pulls::still_asked(loaded.pull, view.link.account.login);
    // Returning nothing, rather than an empty block, keeps the "Reviews" heading and its padding
    // out of the checks box. One of the two is enough to show the block.
    if (verdicts.empty() && asked.empty()) return std::nullopt;
    const auto line = [](std::string id, QString icon, QColor colour, std::string text) {
        return gui::div()
            .id(std::move(id))
            .flex_row()
            .items_center()
            .gap(gui::rem(0.375))
            .text_sm()
            .child(gui::svg(std::move(icon)).size(gui::rem(0.875)).flex_none().text_color(colour))
            .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(std::move(text)));
    };
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element block = gui::div()
                             .id("pull-reviews")
                             .flex_col()
                             .gap(gui::rem(0.25))
                             .pb(gui::rem(0.375))
                             .child(gui::div().text_sm().font_medium().text_color(muted).child("Reviews"));
    for (const pulls::ReviewVerdict& verdict : verdicts) {
        // Every verdict other than "APPROVED" is worded and coloured as a request for changes. If
        // `review_verdicts` ever returns another state, this needs a case for it.
        const bool approved = verdict.state == "APPROVED";
        block.child(line("pull-verdict-" + verdict.login, approved ? "icons/circle-check.svg" : "icons/circle-x.svg",
                         kit::color(app, approved ? "success.background" : "danger.background"),
                         verdict.login + (approved ? " approved" : " asked for changes")));
    }
    if (!asked.empty())
        block.child(line("pull-waiting-for", "icons/eye.svg", muted, fmt::format("Waiting for {}", asked)));
    return block;
}

gui::Element checks_box(gui::Window& window, App& app, const ViewHandle& handle, const PullView& view,
                        const LoadedPull& loaded) {
    gui::Element box =
        gui::div().id("pull-checks").flex_col().gap(gui::rem(0.25)).p(gui::rem(0.5)).set(kit::bordered_look(app));
    // The reviews have no timeline row of their own; they sit at the top of this box, above the
    // checks heading.
    if (auto reviews = reviews_block(app, view, loaded)) box.child(std::move(*reviews));
    box.child(gui::div()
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
    // The order comes as pointers, so the checks must outlive the loop. The click handlers capture
    // a copy of the whole check instead, and so don't depend on the loaded list when they run.
    for (const github::Check* ordered : pulls::ordered_checks(loaded.checks)) {
        const github::Check& check = *ordered;
        const bool failing = checks::is_failing(check.state);
        // Stopped rather than broken, or of no verdict: drawn muted, though
        // a cancelled or unstarted run still counts as failing.
        const bool red = check.state == "failure" || check.state == "timed_out" || check.state == "action_required";
        // The first match wins: red, then success, then running, then muted. A "cancelled" check
        // is not in the red list, so it is drawn muted, yet `failing` can still give it the fix
        // button and the details.
        const QColor tint = red                                 ? kit::color(app, "danger.background")
                            : check.state == "success"          ? kit::color(app, "success.background")
                            : pulls::check_running(check.state) ? kit::color(app, "warning.background")
                                                                : kit::color(app, "muted.foreground");
        // The name takes the free width, and its minimum of zero lets it shrink and be truncated.
        // Without that a long name could push the state and the buttons out of the row.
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
            // Which checks are open is kept in the model under `check_key`, not in the row, so it
            // survives the row being drawn again.
            const bool expanded = view.expanded_checks.contains(pulls::check_key(check));
            row.child(kit::icon_button(window, "check-toggle-" + check.name,
                                       expanded ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                          .xsmall()
                          .tooltip(expanded ? "Hide what it said" : "What it said")
                          .on_click(on_view(handle, [check](PullView& v, auto& cx) { v.toggle_check(cx, check); }))
                          .build()
                          .label("What the check said"));
            // The row goes in before its details so that they appear right below it. It is moved
            // from here, so the `continue` is needed: the code after this block would use and add
            // it a second time.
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
    // One running action disables every button in this box, so a second one can't be started from
    // here until `busy` is cleared.
    const bool busy = view.busy.has_value();
    gui::Element buttons = gui::div().flex_row().items_center().gap(gui::rem(0.375));
    // "behind" is the only state that offers the update; for the others the row starts with the
    // spacer.
    if (pull.mergeable_state == "behind")
        buttons.child(kit::button(window, "pull-update-branch")
                          .label("Update branch")
                          .small()
                          .disabled(busy)
                          .tooltip("Merges the base into the pull request's branch on GitHub")
                          .on_click(on_view(handle, [](PullView& v, auto& cx) { v.update_branch(cx); })));
    // An empty stretching child pushes the method menu and the merge button to the right edge,
    // whether or not the update button stands on the left.
    buttons.child(gui::div().flex_1());
    // The menu builder captures the handle and the current method by value, because it is handed
    // over to be called for the menu rather than run with `view` at hand.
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
    // The first press is always labelled "Merge", even with failing checks; the warning comes only
    // once `merge_armed` is set. `checks_hold_back` is also true for checks still running, so
    // those get the failing wording too.
    const std::string merge_label = !view.merge_armed          ? std::string("Merge")
                                    : checks_hold_back(loaded) ? std::string("Merge with failing checks")
                                                               : std::string("Confirm merge");
    // Both presses call the same `merge`. This view reads `merge_armed` only for the label and the
    // colour, so telling the first press from the confirming one is left to the model.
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

// The send handler passes no text, as the page's input has already written each edit into the
// model. The button goes by `busy` alone and isn't disabled for an empty box.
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

}  // namespace

// Draws the timeline row the list asks for, reading page and model afresh each time. Heights are
// not handled here: a change that alters a row's size has to reach the page's `rows` through
// `follow_load`.
gui::Element conversation_row(gui::Window& window, App& app, const Entity<PullPage>& page_entity, std::size_t row) {
    const PullPage& page = page_entity.read(app);
    const PullView& view = page.model.read(app);
    const ViewHandle handle = page.model.downgrade();
    // The load may be gone, or the timeline shorter than the row asked for; an empty element is
    // drawn then. This check is also what makes the dereference and the `timeline[row]` below
    // valid.
    if (!view.pull || row >= page.timeline.size()) return gui::div();
    const LoadedPull& loaded = *view.pull;
    // `item.index` is used below without a range check, so the timeline must have been built from
    // this very load. After a new load it has to be rebuilt before any row is drawn.
    const TimelineItem item = page.timeline[row];
    // Each kind fills this in the switch, which has no default. A new kind needs its own case, or
    // its row would be an empty element with padding.
    gui::Element shown;
    switch (item.kind) {
        case TimelineItem::Kind::Description:
            // A pull request without a description passes an empty body, so the row is only the
            // line saying who opened it.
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
            // The index points at the thread's root. Replies get no rows of their own here; they
            // are collected by scanning the whole list for comments that name this root, which
            // keeps them in the list's order.
            const github::ReviewComment& root = loaded.line_comments[item.index];
            std::vector<const github::ReviewComment*> replies;
            for (const github::ReviewComment& other : loaded.line_comments)
                if (other.in_reply_to_id == root.id) replies.push_back(&other);
            // The replies are pointers into `loaded.line_comments`, good for as long as this call
            // needs them. `earlier` is left at its default, so the conversation doesn't add that
            // note.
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
    // Every kind gets the same side padding and a gap above it from this wrapper, so the boxes
    // themselves carry no outer spacing.
    return gui::div().flex_col().w_full().px(gui::rem(0.75)).pt(gui::rem(0.5)).child(std::move(shown));
}

}  // namespace pull_views::page
