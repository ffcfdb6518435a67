/*
 * Fills the popup menus of the pull request, its findings, its files and its lines, and makes the
 * short labels they show. A builder gets a state struct or plain values, adds items in the order
 * they appear, and uses the state's flags to decide which ones to add. Clicks that need a view go
 * through on_pull or on_findings, which turn a function on the live view into a menu handler;
 * plain copies go straight to the clipboard. Because the flags come from a snapshot and the click
 * works on the view as it is by then, the two can differ.
 */
#include "pull_views/pull_menus.h"

#include <algorithm>

#include <fmt/format.h>

#include "gui/services.h"
#include "kit/notification.h"
#include "pull_views/issue_form_dialog.h"

namespace pull_views {

using pulls::FindingsView;
using pulls::PullView;
using runtime::App;
using runtime::Context;
using runtime::WeakEntity;

namespace {

// Wraps fn so that a click runs it inside the view's update. The handler owns both the weak handle
// and fn, since it outlives the builder that made it. The lambda is not mutable, so fn has to be
// callable as const. The window is dropped here; an item that needs it has to be built another
// way.
template <class F>
kit::MenuHandler on_pull(WeakEntity<PullView> view, F fn) {
    return [view = std::move(view), fn = std::move(fn)](gui::Window&, App& app) {
        view.update_if_live(app, [&](PullView& v, Context<PullView>& cx) { fn(v, cx); });
    };
}

// Works as on_pull does but also hands the window on, which the copy notice and the issue dialog
// need. Handlers with no use for it leave the parameter unnamed.
template <class F>
kit::MenuHandler on_findings(WeakEntity<FindingsView> view, F fn) {
    return [view = std::move(view), fn = std::move(fn)](gui::Window& window, App& app) {
        view.update_if_live(app, [&](FindingsView& v, Context<FindingsView>& cx) { fn(v, cx, window); });
    };
}

// Without a clipboard service this does nothing, and the caller is not told.
void copy_text(App& app, std::string text) {
    if (const auto& clipboard = gui::services(app).clipboard) clipboard->write(gui::ClipboardText{std::move(text), {}});
}

}  // namespace

// The space belongs to each suffix, hence 5 and 4 characters, and a name that is just "Code" stays
// whole. Only one suffix goes: "Foo Code CLI" becomes "Foo Code", not "Foo".
std::string short_agent_name(std::string_view name) {
    if (name.ends_with(" Code"))
        name.remove_suffix(5);
    else if (name.ends_with(" CLI"))
        name.remove_suffix(4);
    return std::string(name);
}

kit::PopupMenu pull_more_menu(const PullMoreState& state, kit::PopupMenu menu) {
    menu.id("menu:pull-more");
    // The handler keeps its own copy of the pull request, so the review asked for concerns it as
    // it was when the menu was filled, even if the view has loaded again since.
    if (state.pull)
        menu.item({.label = "Review again with " + short_agent_name(state.agent),
                   .id = "pull-review-again",
                   .icon = "icons/sparkles.svg",
                   .on_click = on_pull(state.view, [pull = *state.pull](PullView&, Context<PullView>& cx) {
                       cx.emit(pulls::PullViewEvent{pulls::PullAction{pulls::pull_action::Review{pull, "full"}}});
                   })});
    // Label and icon follow the snapshot, but the click passes no wanted state along: it calls the
    // view's toggle, which goes by the state at that time.
    menu.item({.label = state.watching ? "Stop watching" : "Watch: tell me when the author pushes or answers",
               .id = "pull-watch",
               .icon = state.watching ? "icons/eye-off.svg" : "icons/eye.svg",
               .on_click = on_pull(state.view, [](PullView& v, Context<PullView>& cx) { v.toggle_watch(cx); })});
    if (state.has_checkout)
        menu.item({.label = "Check out this branch",
                   .id = "pull-checkout",
                   .icon = "icons/git-branch.svg",
                   .on_click = on_pull(state.view, [](PullView& v, Context<PullView>& cx) { v.check_out(cx); })});
    menu.separator();
    menu.item({.label = "Refresh",
               .id = "pull-refresh",
               .icon = "icons/refresh-cw.svg",
               .on_click = on_pull(state.view, [](PullView& v, Context<PullView>& cx) { v.reload(cx); })});
    return menu;
}

// One has its own wording because both noun and number change; zero would read "0 rules
// remembered", which findings_more_menu avoids by leaving the item out.
std::string rules_line(std::uint64_t count) {
    if (count == 1) return "1 rule remembered for this repository";
    return fmt::format("{} rules remembered for this repository", count);
}

// Reads the view once and copies out what the menu needs, with a weak handle so that an open menu
// does not keep the view alive. The chat is set only when there is a review and that review has a
// session id. Designated initializers have to stay in the order in which the struct declares its
// fields.
FindingsMoreState findings_more_state(const runtime::Entity<FindingsView>& view, const App& app) {
    const FindingsView& model = view.read(app);
    return {.review_chat = model.review ? model.review->session_id : std::nullopt,
            .view = view.downgrade(),
            .open_findings = model.open_count(),
            .rules_remembered = model.remembered_rules().size(),
            .has_round = model.has_round(),
            .author_pushed = model.author_pushed(),
            .sent = model.sent()};
}

kit::PopupMenu findings_more_menu(const FindingsMoreState& state, kit::PopupMenu menu) {
    menu.id("menu:findings-more");
    // Adds an item that asks for one more kind of review; word is what tells the view which kind.
    // It is captured by copy because the click comes long after this helper has returned, while
    // menu and state are used by reference only during the filling.
    auto kind = [&](std::string label, std::string id, QString icon, std::string word) {
        menu.item({.label = std::move(label),
                   .id = std::move(id),
                   .icon = std::move(icon),
                   .on_click = on_findings(
                       state.view, [word](FindingsView& v, auto& cx, gui::Window&) { v.ask_review(cx, word); })});
    };
    if (state.has_round) {
        if (!state.author_pushed) kind("Check the fixes", "findings-followup", "icons/refresh-cw.svg", "followup");
        kind("Second opinion from another agent", "findings-second", "icons/bot.svg", "second");
        // With no open finding there is nothing to disprove, so the item is left out.
        if (state.open_findings > 0)
            kind("Double-check: try to disprove each finding", "findings-double-check", "icons/shield-check.svg",
                 "double_check");
        // Divides the requests for a review from what follows; it needs no check, since "Second
        // opinion" always stands above it and "Copy as Markdown" below.
        menu.separator();
        if (state.sent)
            menu.item({.label = "Read the author's replies",
                       .id = "findings-read-replies",
                       .icon = "icons/refresh-cw.svg",
                       .on_click = on_findings(state.view,
                                               [](FindingsView& v, auto& cx, gui::Window&) { v.read_replies(cx); })});
    } else {
        // Without a round the same read_replies call is offered under another label, and
        // regardless of the sent flag.
        menu.item(
            {.label = "Read again",
             .id = "findings-read-again",
             .icon = "icons/refresh-cw.svg",
             .on_click = on_findings(state.view, [](FindingsView& v, auto& cx, gui::Window&) { v.read_replies(cx); })});
    }
    // Needs both a round and something sent; either one alone leaves the item out.
    if (state.has_round && state.sent)
        menu.item({.label = "Update on GitHub",
                   .id = "findings-update",
                   .icon = "icons/arrow-up.svg",
                   .on_click = on_findings(state.view,
                                           [](FindingsView& v, auto& cx, gui::Window&) { v.update_on_github(cx); })});
    // The Markdown is made at the click, from the view as it is then and not from the snapshot, so
    // findings judged while the menu was open are copied with their new state.
    menu.item({.label = "Copy as Markdown",
               .id = "findings-copy",
               .icon = "icons/copy.svg",
               .on_click = on_findings(state.view, [](FindingsView& v, auto& cx, gui::Window& window) {
                   copy_text(cx.app(), v.markdown());
                   kit::notify(window, kit::Notification{.message = "Copied the findings as Markdown"});
               })});
    if (state.review_chat)
        menu.item(
            {.label = "Open the review's chat",
             .id = "findings-open-chat",
             .icon = "icons/messages-square.svg",
             .on_click = on_findings(state.view, [](FindingsView& v, auto& cx, gui::Window&) { v.open_chat(cx); })});
    menu.separator();
    menu.item({.label = "How reviews of this repository went",
               .id = "findings-stats",
               .icon = "icons/chart-column.svg",
               .on_click =
                   on_findings(state.view, [](FindingsView& v, auto& cx, gui::Window&) { v.toggle_repo_stats(cx); })});
    if (state.rules_remembered > 0)
        menu.item(
            {.label = rules_line(state.rules_remembered),
             .id = "findings-rules",
             .icon = "icons/book-open.svg",
             .on_click = on_findings(state.view, [](FindingsView& v, auto& cx, gui::Window&) { v.toggle_rules(cx); })});
    return menu;
}

// Works out which items fit one finding. In a round, an open finding not yet posted can be judged
// and edited but not replied to; once posted it can be replied to and no longer edited. Without a
// round, a reply is possible whatever the finding's state, while editing and opening an issue are
// not. An issue also needs a finding that has no issue number yet and is not "fixed".
FindingMenuState finding_menu_state(const FindingsView& model, const store::PrFinding& finding,
                                    WeakEntity<FindingsView> view) {
    const bool round = model.has_round();
    const bool open = finding.status == "open";
    // Posted on its line or only in the summary: either can be answered, neither reworded.
    const bool posted = finding.comment_kind.has_value();
    return {.key = finding.label,
            .view = std::move(view),
            .can_judge = open,
            .can_reply = !round || posted,
            .can_edit = round && open && !posted,
            .can_open_issue = round && !finding.issue_number && finding.status != "fixed"};
}

// The finding's label serves twice: as part of the item ids, which keeps the menus of two findings
// apart, and as the key by which the view looks the finding up at the click. No reference to the
// finding itself is held, so the list may change while the menu is open.
kit::PopupMenu finding_menu(const FindingMenuState& state, kit::PopupMenu menu) {
    menu.id("menu:finding-more-" + state.key);
    const std::string key = state.key;
    // "Mark as fixed" judges at once, while "Won't fix" only opens a note with that verdict. The
    // ellipsis marks the items that ask for something more first.
    if (state.can_judge) {
        menu.item({.label = "Mark as fixed",
                   .id = "finding-fixed-" + key,
                   .icon = "icons/check.svg",
                   .on_click = on_findings(
                       state.view, [key](FindingsView& v, auto& cx, gui::Window&) { v.judge(cx, key, "fixed"); })});
        menu.item({.label = "Won't fix\u2026",
                   .id = "finding-wont-" + key,
                   .icon = "icons/minus.svg",
                   .on_click = on_findings(state.view, [key](FindingsView& v, auto& cx, gui::Window&) {
                       v.open_note(cx, key, std::string("wont_fix"));
                   })});
    }
    if (state.can_reply)
        menu.item({.label = "Reply on GitHub\u2026",
                   .id = "finding-reply-" + key,
                   .icon = "icons/messages-square.svg",
                   .on_click = on_findings(
                       state.view, [key](FindingsView& v, auto& cx, gui::Window&) { v.start_reply(cx, key); })});
    if (state.can_edit)
        menu.item({.label = "Edit the wording\u2026",
                   .id = "finding-edit-" + key,
                   .icon = "icons/pencil.svg",
                   .on_click = on_findings(
                       state.view, [key](FindingsView& v, auto& cx, gui::Window&) { v.edit_wording(cx, key); })});
    if (state.can_open_issue) {
        // The line is drawn only when an item stands above it. An unposted finding of a round with
        // status "wont_fix" and no issue has just this one item, and the menu then opens without a
        // stray separator.
        if (state.can_judge || state.can_reply || state.can_edit) menu.separator();
        menu.item({.label = "Open an issue\u2026",
                   .id = "finding-issue-" + key,
                   .icon = "icons/circle-dot.svg",
                   .on_click = on_findings(state.view, [key](FindingsView& v, auto& cx, gui::Window& window) {
                       // The view may give no form back, in which case no dialog opens.
                       if (auto form = v.open_issue(cx, key))
                           open_issue_form_dialog(window, cx.app(), *form, "Open an issue");
                   })});
    }
    return menu;
}

std::string lines_label(std::uint64_t first, std::uint64_t last) {
    return first == last ? fmt::format("line {}", first) : fmt::format("lines {}-{}", first, last);
}

// The range is worded once for the three labels. The two clicks that need the view carry a copy of
// the whole state, so path and range stay as they were when the menu was filled.
kit::PopupMenu line_menu(const LineMenuState& state, kit::PopupMenu menu) {
    const std::string range = lines_label(state.first, state.last);
    menu.id("menu:line");
    menu.item({.label = "Explain " + range,
               .id = "line-explain",
               .icon = "icons/sparkles.svg",
               .on_click = on_pull(state.view, [s = state](PullView& v, Context<PullView>& cx) {
                   v.explain_lines(cx, s.path, s.first, s.last);
               })});
    menu.item({.label = "Ask or comment on " + range + "\u2026",
               .id = "line-open-box",
               .icon = "icons/message-square.svg",
               .on_click = on_pull(state.view, [s = state](PullView& v, Context<PullView>& cx) {
                   v.open_composer(cx, s.path, s.first, s.last);
               })});
    menu.separator();
    menu.item({.label = "Copy " + range,
               .id = "line-copy",
               .icon = "icons/copy.svg",
               .on_click = [text = state.text](gui::Window&, App& app) {
                   // The text was taken along when the menu was filled, so this works without the
                   // view, even after it is gone. Empty text leaves the clipboard's content alone.
                   if (!text.empty()) copy_text(app, text);
               }});
    return menu;
}

kit::PopupMenu files_jump_menu(const std::vector<JumpEntry>& entries, WeakEntity<PullView> view, kit::PopupMenu menu) {
    menu.id("menu:files-jump");
    // Each item jumps to the index its entry carries, not to its place in the menu, so entries may
    // be filtered or sorted beforehand. The weak handle is copied for each item.
    for (const JumpEntry& entry : entries) {
        kit::MenuItem item{.label = entry.label,
                           .on_click = on_pull(view, [index = entry.index](PullView& v, Context<PullView>& cx) {
                               v.jump_to_file(cx, index);
                           })};
        if (entry.read) item.icon = "icons/check.svg";
        menu.item(std::move(item));
    }
    return menu;
}

// The index only makes the ids differ from file to file. The actions go by path, which still names
// the right file if the list has shifted by the time of the click.
kit::PopupMenu file_menu(const std::string& path, std::size_t index, WeakEntity<PullView> view, kit::PopupMenu menu) {
    menu.id(fmt::format("menu:file-more-{}", index));
    menu.item({.label = "Explain what changes in this file",
               .id = fmt::format("file-explain-{}", index),
               .icon = "icons/sparkles.svg",
               .on_click = on_pull(view, [path](PullView& v, Context<PullView>& cx) { v.explain_file(cx, path); })});
    menu.item({.label = "Copy its path",
               .id = fmt::format("file-copy-path-{}", index),
               .icon = "icons/copy.svg",
               .on_click = [path](gui::Window&, App& app) { copy_text(app, path); }});
    return menu;
}

std::string merge_method_label(pulls::MergeMethod method) {
    // There is no default, so a compiler that checks switches can point out a new enumerator.
    // Rebase leaves the switch for the last return, which also gives every path a value.
    switch (method) {
        case pulls::MergeMethod::Merge:
            return "Merge commit";
        case pulls::MergeMethod::Squash:
            return "Squash and merge";
        case pulls::MergeMethod::Rebase:
            break;
    }
    return "Rebase and merge";
}

kit::PopupMenu merge_method_menu(pulls::MergeMethod current, WeakEntity<PullView> view, kit::PopupMenu menu) {
    menu.id("menu:pull-merge-method");
    // The order of the menu is set here, apart from the order of the enum. The current method is
    // only ticked, not disabled: choosing it again calls the view like any other.
    for (auto method : {pulls::MergeMethod::Squash, pulls::MergeMethod::Merge, pulls::MergeMethod::Rebase})
        menu.item({.label = merge_method_label(method),
                   .checked = method == current,
                   .on_click = on_pull(
                       view, [method](PullView& v, Context<PullView>& cx) { v.pick_merge_method(cx, method); })});
    return menu;
}

}  // namespace pull_views
