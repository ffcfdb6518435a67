/*
 * Draws the bar at the foot of the window from the root view and the frame's attention counts.
 * render_status_bar fills a left row with tasks and the facts of the workspace in front, and a
 * right row with agent updates, usage and project kinds; an item with nothing to tell is mostly an
 * empty optional and is skipped. The wording lives in plain functions such as branch_label,
 * checks_look and usage_headline, apart from the elements that show it. Further items come from
 * the StatusItems hooks, which may be unset.
 */
#include "workspace/chrome/status_bar.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <QUrl>

#include "agent/hub/workspace_chats.h"
#include "agent/panel/chat_list.h"
#include "agent/panel/thread_chats.h"
#include "base/utf8.h"
#include "github_view/queue.h"
#include "gui/services.h"
#include "gui/window.h"
#include "kit/indicators.h"
#include "kit/menu.h"
#include "kit/popover.h"
#include "kit/theme.h"
#include "repo_views/branch_picker_view.h"
#include "ui/home_path.h"
#include "ui/tip.h"
#include "workspace/app/notices.h"
#include "workspace/chrome/agent_limits.h"
#include "workspace/github/pull_chats.h"
#include "workspace/operations/refresh.h"
#include "workspace/root/actions.h"
#include "workspace/root/workspace.h"
#include "workspace/screen/workspace_screen.h"

namespace workspace {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, so it does not pass for a home folder with an empty path.
    if (!home || !*home) return std::nullopt;
    return fs::path(home);
}

// The last component, a trailing separator aside; a folder without one
// (the root) is named by its path.
std::string folder_name(const fs::path& folder) {
    // "/src/app/" is named "app". The loop stops at one character, so "/" survives and, having no
    // file name, falls through to its path.
    std::string text = folder.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const std::string name = fs::path(text).filename().native();
    if (name.empty()) return ui::home_path_label(folder);
    // File names on Unix are plain bytes and need not be UTF-8, while the bar's text has to be.
    return base::lossy_utf8(name);
}

// An item of the bar: a small row that says what it is in a tooltip.
gui::Element item(std::string id, const runtime::App& app) {
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .flex_none()
        .items_center()
        .gap(gui::rem(0.25))
        .h(gui::rem(1.25))
        .px(gui::rem(0.375))
        .rounded(gui::rem(0.25))
        .text_xs();
    (void)app;
}

// Gives only the look of something clickable; the click or the popover is the caller's to add.
gui::Element clickable(gui::Element e, const runtime::App& app) {
    return std::move(e).cursor_pointer().hover(gui::paint().bg(kit::color(app, "secondary.hover.background")));
}

gui::Element icon(std::string_view path, QColor colour) {
    // The length is passed along because a string_view need not end in a zero byte.
    return gui::svg(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())))
        .size(gui::rem(0.875))
        .flex_none()
        .text_color(colour);
}

template <gui::ActionType A>
gui::ClickHandler dispatch() {
    // The action is made at the click and carries no data, so A must be default constructible.
    return [](const gui::ClickEvent&, gui::Window& window, runtime::App&) { window.dispatch_action(A{}); };
}

QColor level_colour(const runtime::App& app, agent::RateLevel level) {
    switch (level) {
        case agent::RateLevel::Exhausted:
            return kit::color(app, "danger.background");
        case agent::RateLevel::Warning:
            return kit::color(app, "warning.background");
        case agent::RateLevel::Normal:
            break;
    }
    // Normal leaves the switch to end here in the muted colour.
    return kit::color(app, "muted.foreground");
}

// ----- The items of the workspace in front

gui::Element folders_item(const WorkspaceScreen& screen, const runtime::App& app) {
    const std::vector<fs::path> folders = screen.work_folders();
    gui::Element e = item("status-folders", app)
                         .child(icon("icons/folder.svg", kit::color(app, "muted.foreground")))
                         .child(gui::div().truncate().child(folders_label(folders)));
    // Without folders the label already says so, and an empty tooltip would add nothing.
    if (!folders.empty()) e.tooltip(ui::text_tooltip(folders_tooltip(folders, home_folder())));
    return e;
}

// Kept as one state so that the picker and the subscription to it live equally long; were the
// subscription dropped, a switch of branch would no longer close the popover.
struct BranchPopoverView {
    fs::path folder;
    runtime::Entity<repo_views::BranchPickerView> view;
    // A switch the picker made closes it, as a pick does.
    runtime::Subscription switched;
};

std::optional<gui::Element> branch_item(const WorkspaceScreen& screen, gui::Window& window, runtime::App& app) {
    // The active folder may have no entry, or an entry that holds no repository; either way there
    // is no branch to show.
    auto found = screen.repos.find(screen.active_folder);
    if (found == screen.repos.end() || !found->second) return std::nullopt;
    const runtime::Entity<repo::Repo> repo = found->second;
    // Observed before the early return below: a repository with no status yet, or one out of
    // reach, must still redraw the bar once that changes.
    window.observe(repo);
    const repo::Repo& r = repo.read(app);
    // A folder that does not answer (its drive unmounted, its server gone) is on no branch to tell.
    if (!r.status || r.unreachable) return std::nullopt;
    std::optional<std::string> prefix;
    const std::vector<FolderRoot> roots = screen.folder_roots();
    // The folder's name is needed only when there are several to confuse. The index is checked
    // against the roots because the two lists are asked for separately.
    if (screen.project.all_folders().size() >= 2 && screen.active_folder < roots.size())
        prefix = roots[screen.active_folder].name;
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element content = gui::div()
                               .flex_row()
                               .items_center()
                               .gap(gui::rem(0.25))
                               .text_xs()
                               .child(icon("icons/git-branch.svg", muted))
                               .child(gui::div().truncate().child(branch_label(prefix, r.status->head, r.status->oid)));
    // Zero is left out, so a branch level with its upstream shows no arrows; 2 ahead and 1 behind
    // show an up arrow with 2 and a down arrow with 1.
    if (r.status->ahead > 0) content.child(fmt::format("\u2191{}", r.status->ahead));
    if (r.status->behind > 0) content.child(fmt::format("\u2193{}", r.status->behind));
    if (r.in_progress)
        content.child(gui::div()
                          .text_color(kit::color(app, "warning.background"))
                          .child(fmt::format("{} in progress", *r.in_progress)));
    if (r.busy) content.child(kit::spinner(window, "status-branch-busy").xsmall().build()).child(*r.busy);
    gui::Element trigger = clickable(item("status-branch", app), app)
                               .tooltip(std::string("Branches, fetch, pull and push"))
                               .label("Branch")
                               .child(std::move(content));
    // The trigger is drawn with the bar, while the content callback builds the picker. It captures
    // the repository's handle and path by value, not the reference `r`, which belongs to this
    // draw.
    return kit::Popover{
        .id = "branch-picker",
        .trigger = std::move(trigger),
        .anchor = kit::Anchor::BottomLeft,
        .gap = std::nullopt,
        .content =
            [repo, folder = r.path](kit::PopoverState&, gui::Window& w, runtime::Context<kit::PopoverState>& cx) {
                // Held as window state under a key, not built anew at each draw, so that what the
                // picker holds is not lost when the popover is redrawn.
                auto held = w.use_state<BranchPopoverView>("branch-picker-view", [&] {
                    auto picker_view = repo_views::BranchPickerView::create(cx.app(), repo);
                    auto switched = cx.subscribe<repo::BranchSwitched>(
                        picker_view.read(cx.app()).picker, [](kit::PopoverState& popover, const repo::BranchSwitched&,
                                                              runtime::Context<kit::PopoverState>& pcx) {
                            // The switch may be reported when the popover has already closed, so
                            // closing is tried only while it is open.
                            if (popover.is_open()) popover.close(pcx);
                        });
                    return BranchPopoverView{folder, std::move(picker_view), std::move(switched)};
                });
                auto view = held.read(cx.app()).view;
                // Puts the keyboard in the filter, so that typing narrows the branches without a
                // click first.
                view.update(cx.app(), [&](repo_views::BranchPickerView& v, auto& vcx) { v.focus_filter(w, vcx); });
                return gui::div().w(gui::rem(22)).child(gui::view(view));
            },
        .framed = true}
        .render(window, app);
}

gui::Element checks_item(const head_watch::CheckSummary& checks, gui::Window& window, const runtime::App& app) {
    const ChecksLook look = checks_look(checks);
    QColor colour = kit::color(app, "muted.foreground");
    gui::Element e = item("status-ci", app).tooltip(ui::text_tooltip(look.tooltip));
    switch (look.mark) {
        case ChecksLook::Mark::Failed:
            // Only a failure colours the label as well. Running and passed checks keep it muted
            // and speak through the spinner or the icon.
            colour = kit::color(app, "danger.background");
            e.child(icon("icons/circle-x.svg", colour));
            break;
        case ChecksLook::Mark::Running:
            e.child(kit::spinner(window, "status-ci-running").xsmall().build());
            break;
        case ChecksLook::Mark::Passed:
            e.child(icon("icons/circle-check.svg", kit::color(app, "success.background")));
            break;
    }
    e.child(gui::div().text_color(colour).child(look.label));
    // The link is copied into the handler, as `checks` refers to the screen's data and the click
    // comes later. Without a link the item is plain text with a tooltip.
    if (checks.link) {
        e = clickable(std::move(e), app)
                .on_click([link = *checks.link](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                    // A browser that does not start leaves the bar as it is.
                    (void)gui::services(a).desktop->open_url(QUrl(QString::fromStdString(link)));
                });
    }
    return e;
}

gui::Element merged_item(const runtime::App& app) {
    return clickable(item("status-task-merged", app), app)
        .tooltip(ui::text_tooltip("The task's branch is in its base: remove its worktree and workspace"))
        .on_click(dispatch<FinishTask>())
        .child(icon("icons/circle-check.svg", kit::color(app, "success.background")))
        .child("Merged \u00B7 Finish task");
}

// ----- The items that do not depend on the view in front

std::optional<gui::Element> tasks_item(const Workspace& root, const AttentionCounts& counts, runtime::App& app) {
    // Finished work to look at is summed from the root's activity over the listed workspaces; the
    // other two numbers come ready in `counts`, which also covers pull request chats and terminal
    // agents.
    std::uint64_t to_look_at = 0;
    for (const store::Project& project : root.workspaces)
        if (auto it = root.activity.find(project.id); it != root.activity.end()) to_look_at += it->second.marked;
    // All three at zero hide the item; otherwise each chip is shown only for its own number above
    // zero.
    if (counts.needs_you + counts.working + to_look_at == 0) return std::nullopt;
    gui::Element e = clickable(item("status-tasks", app), app)
                         .gap(gui::rem(0.5))
                         .tooltip(std::string("Show the Bridge"))
                         .on_click(dispatch<ShowWorkspacesView>());
    if (counts.needs_you > 0)
        e.child(count_chip(kit::color(app, "warning.background"), counts.needs_you, "needs you", "need you"));
    if (counts.working > 0)
        e.child(count_chip(kit::color(app, "muted.foreground"), counts.working, "working", "working"));
    if (to_look_at > 0)
        e.child(count_chip(kit::color(app, "success.background"), to_look_at, "to look at", "to look at"));
    return e;
}

gui::Element usage_item(gui::Window& window, runtime::App& app) {
    // One snapshot serves the headline and the tooltip, so the two cannot disagree within a frame.
    const LimitReports reports = agent::rate_limits_snapshot(app);
    const auto headline = usage_headline(reports);
    gui::Element trigger = clickable(item("status-usage", app), app)
                               .tooltip(ui::text_tooltip(usage_tooltip(reports)))
                               .child(icon("icons/gauge.svg", kit::color(app, "muted.foreground")));
    if (headline) {
        trigger.child(gui::div().text_color(level_colour(app, headline->level)).child(headline->label));
    } else {
        // With no limit near, a plain word stands in, so the popover can always be reached.
        trigger.child("Usage");
    }
    return kit::Popover{
        .id = "agent-usage",
        .trigger = std::move(trigger),
        .anchor = kit::Anchor::BottomRight,
        .gap = std::nullopt,
        .content = [](kit::PopoverState&, gui::Window& w,
                      runtime::Context<kit::PopoverState>& cx) { return render_agent_limits(w, cx.app()); },
        .framed = true}
        .render(window, app);
}

// The screen in front when it shows a workspace of folders.
const WorkspaceScreen* described_screen(const Workspace& root, gui::Window& window, const runtime::App& app) {
    // The caller gets a pointer into the screen's entity, meant for this draw only and not to be
    // stored. Null stands both for no screen and for a workspace of another kind.
    auto screen = root.front_screen();
    if (!screen) return nullptr;
    // Its facts change without the root view redrawing.
    window.observe(screen);
    const WorkspaceScreen& s = screen.read(app);
    // Tested after the observing above, so a screen left out now can still bring the bar up to
    // date when it changes.
    if (s.project.kind != store::ProjectKind::Folder && s.project.kind != store::ProjectKind::Empty) return nullptr;
    return &s;
}

}  // namespace

gui::Element clickable_item(std::string id, const runtime::App& app) {
    return clickable(item(std::move(id), app), app);
}

gui::Element device_item(const StatusDevice& device, gui::Window& window, runtime::App& app) {
    std::string label = device.name;
    // Changed in a copy for display only: "my_phone" is shown as "my phone" while the device keeps
    // its name.
    std::ranges::replace(label, '_', ' ');
    gui::Element trigger = clickable(item("status-device", app), app)
                               .tooltip(std::string(status_device_tooltip))
                               .child(icon(device.emulator ? "icons/tablet-smartphone.svg" : "icons/smartphone.svg",
                                           kit::color(app, "muted.foreground")))
                               .child(gui::div().truncate().child(std::move(label)));
    // The menu is filled from the application inside the callback and not from `device`, so
    // nothing of this parameter has to outlive the call.
    return kit::dropdown_menu(
        "menu:status-device", std::move(trigger),
        [](kit::PopupMenu menu, gui::Window& w, runtime::Context<kit::PopupMenu>& cx) {
            return fill_device_menu(std::move(menu), w, cx.app());
        },
        window, app, kit::Anchor::BottomLeft);
}

// Collects the ids of all chats first, those of the listed workspaces and those of pull requests,
// then adds up their counts in one pass. Running GitHub work and terminal agents come on top.
AttentionCounts attention_counts(const Workspace& root, const runtime::App& app) {
    std::vector<std::int64_t> ids;
    ids.reserve(root.workspaces.size());
    for (const store::Project& project : root.workspaces) ids.push_back(project.id);
    std::optional<runtime::Entity<github_view::GithubView>> github;
    if (root.github_screen) {
        const PullChats& chats = root.github_screen->read(app).chats.read(app);
        // Nothing removes duplicates from the ids, so a pull request's chat must not also be a
        // listed workspace, or it would count twice.
        for (const auto& [id, key] : chats.chat_projects()) ids.push_back(id);
        github = chats.view();
    }
    AttentionCounts out;
    for (std::int64_t id : ids) {
        auto chats = agent::ChatHub::find_chat(app, id);
        // A workspace whose chat the hub does not find adds nothing.
        if (!chats) continue;
        const agent::ChatCounts counts = agent::counts(chats.read(app), app);
        out.needs_you += counts.waiting;
        out.working += counts.working;
    }
    // This work counts as working only; it has no part in what needs the user.
    if (github) out.working += github_view::queue::running_count(github->read(app), app);
    if (const auto* activity = app.try_global<WorkspaceActivity>(); activity && activity->terminal_agents) {
        // The registry is read, never changed, through a hook that takes
        // the application as its other readers do.
        for (const TerminalAgentFacts& agent : activity->terminal_agents(const_cast<runtime::App&>(app))) {
            // State 0 adds to what needs the user and state 1 to what is working; an agent in
            // another state is not counted.
            if (agent.state == 0) ++out.needs_you;
            if (agent.state == 1) ++out.working;
        }
    }
    return out;
}

// One folder gives "app", two give "app + 1 more folder" and three give "app + 2 more folders";
// only the first is named, the rest are in the tooltip.
std::string folders_label(const std::vector<fs::path>& folders) {
    if (folders.empty()) return "No folders";
    const std::string first = folder_name(folders.front());
    if (folders.size() == 1) return first;
    const std::size_t more = folders.size() - 1;
    return fmt::format("{} + {} more folder{}", first, more, more == 1 ? "" : "s");
}

std::string folders_tooltip(const std::vector<fs::path>& folders, const std::optional<fs::path>& home) {
    std::string out;
    for (const fs::path& folder : folders) {
        // The break goes before each line but the first, so none trails at the end.
        if (!out.empty()) out += '\n';
        out += ui::home_path_label(folder, home);
    }
    return out;
}

std::string branch_label(const std::optional<std::string>& folder, const std::optional<std::string>& branch,
                         const std::optional<std::string>& head) {
    std::string text = branch ? *branch : head ? "(" + *head + ")" : std::string("no commits");
    return folder ? *folder + " \u00B7 " + text : text;
}

ChecksLook checks_look(const head_watch::CheckSummary& checks) {
    const auto failed = static_cast<std::uint32_t>(checks.failed.size());
    ChecksLook look;
    // Failure is tested before running, so 1 failed and 3 pending show "CI 1 failed" at once and
    // do not wait for the rest. No failures and nothing pending count as passed.
    if (failed > 0) {
        look.mark = ChecksLook::Mark::Failed;
        look.label = fmt::format("CI {} failed", failed);
    } else if (checks.pending > 0) {
        look.mark = ChecksLook::Mark::Running;
        look.label = "CI running";
    } else {
        look.mark = ChecksLook::Mark::Passed;
        look.label = "CI";
    }
    // The label names one state only, so the tooltip carries all three numbers, followed by each
    // failed check on a line of its own.
    look.tooltip = fmt::format("Checks of the commit checked out: {} passed, {} running, {} failed", checks.passed,
                               checks.pending, failed);
    for (const head_watch::FailedCheck& check : checks.failed) look.tooltip += "\n\u2715 " + check.name;
    return look;
}

std::string count_chip_text(std::uint64_t count, std::string_view singular, std::string_view plural) {
    // Only 1 takes the singular: "1 needs you", "2 need you".
    return fmt::format("{} {}", count, count == 1 ? singular : plural);
}

gui::Element count_chip(QColor colour, std::uint64_t count, std::string_view singular, std::string_view plural) {
    return gui::div().text_xs().text_color(colour).child(count_chip_text(count, singular, plural));
}

std::string limit_value(const agent::RateWindow& window) {
    // `used` is a share of the whole, so 0.876 gives "88%". Without a figure the level picks the
    // word.
    if (window.used) return fmt::format("{:.0f}%", static_cast<double>(*window.used) * 100.0);
    return window.level == agent::RateLevel::Exhausted ? "reached" : "close";
}

// Picks the one window most worth showing across all agents. `best` and `best_agent` point into
// the reports, which must stay unchanged until the label is put together at the end.
std::optional<UsageHeadline> usage_headline(const LimitReports& reports) {
    const agent::RateWindow* best = nullptr;
    const std::string* best_agent = nullptr;
    const auto rank = [](const agent::RateWindow& w) {
        // Pairs compare the level first and the share second, so a Warning at 0.95 loses to an
        // Exhausted without a figure, which counts as 0. This relies on the values of RateLevel
        // rising with severity.
        return std::pair(static_cast<int>(w.level), w.used.value_or(0.0f));
    };
    for (const auto& [agent_name, windows] : reports)
        for (const agent::RateWindow& window : windows) {
            // A window at its normal level never becomes the headline, however much is used; with
            // no other windows there is no headline.
            if (window.level == agent::RateLevel::Normal) continue;
            // On a tie the later window wins.
            if (!best || rank(window) >= rank(*best)) {
                best = &window;
                best_agent = &agent_name;
            }
        }
    if (!best) return std::nullopt;
    return UsageHeadline{.label = fmt::format("{} {} {}", *best_agent, best->label, limit_value(*best)),
                         .level = best->level};
}

std::string usage_tooltip(const LimitReports& reports) {
    // Before any report has come the tooltip tells what the item is for.
    if (reports.empty()) return "The agents' limits and what they used";
    std::string out;
    for (const auto& [agent_name, windows] : reports) {
        if (!out.empty()) out += '\n';
        // Each agent has one line with its windows in order, such as "agent: day 40%, week
        // reached". Normal windows are listed here too, unlike in the headline.
        out += agent_name + ": ";
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (i > 0) out += ", ";
            out += windows[i].label + " " + limit_value(windows[i]);
        }
    }
    return out;
}

// The switch has no default, so a new kind needs its own case here; until then it gets the empty
// name at the end.
std::string_view project_kind_name(ProjectKind kind) {
    switch (kind) {
        case ProjectKind::Cargo:
            return "Rust";
        case ProjectKind::Node:
            return "Node";
        case ProjectKind::Python:
            return "Python";
        case ProjectKind::Go:
            return "Go";
        case ProjectKind::Android:
            return "Android";
        case ProjectKind::Xcode:
            return "iOS";
        case ProjectKind::Web:
            return "Web";
        case ProjectKind::Docker:
            return "Docker";
    }
    return "";
}

gui::Element render_status_bar(const Workspace& root, const AttentionCounts& counts, gui::Window& window,
                               runtime::App& app) {
    // Null when no hooks are set. Each use below therefore tests the pointer, then the function,
    // then the optional it returns, before anything is added.
    const StatusItems* later = app.try_global<StatusItems>();
    const QColor muted = kit::color(app, "muted.foreground");
    const auto row = [&](std::string id) {
        return gui::div()
            .id(std::move(id))
            .flex_row()
            .items_center()
            .gap(gui::rem(0.75))
            .min_w(gui::px(0))
            .text_xs()
            .text_color(muted);
    };
    // The left row takes the free width and cuts off what does not fit, while the right row keeps
    // its size, so a narrow window loses left items before usage.
    gui::Element left = row("status-left").flex_1().overflow_hidden();
    gui::Element right = row("status-right").flex_none();

    // Tasks stand first and outside the test for a screen, since they concern all workspaces and
    // show over any view.
    if (auto tasks = tasks_item(root, counts, app)) left.child(std::move(*tasks));
    const WorkspaceScreen* screen = described_screen(root, window, app);
    if (screen) {
        if (auto branch = branch_item(*screen, window, app)) left.child(std::move(*branch));
        if (screen->watch.merged) left.child(merged_item(app));
        if (screen->watch.checks) left.child(checks_item(*screen->watch.checks, window, app));
        left.child(folders_item(*screen, app));
        // These two hooks are handed the screen, so they can be asked only in this branch; the
        // device hook further down needs none.
        if (later && later->network_drive)
            if (auto drive = later->network_drive(*screen, window, app)) left.child(std::move(*drive));
        if (later && later->ports)
            if (auto ports = later->ports(*screen, window, app)) left.child(std::move(*ports));
    } else {
        // An empty element keeps the id "status-folders" in the bar when no workspace of folders
        // is in front.
        left.child(gui::div().id("status-folders"));
    }
    if (later && later->device)
        if (auto device = later->device(window, app)) left.child(std::move(*device));

    if (later && later->agent_updates)
        if (auto updates = later->agent_updates(window, app)) right.child(std::move(*updates));
    // Added without a test, as usage_item always gives an element; the right row is thus never
    // empty.
    right.child(usage_item(window, app));
    if (screen && screen->project_facts && !screen->project_facts->kinds.empty()) {
        std::string kinds;
        for (ProjectKind kind : screen->project_facts->kinds) {
            if (!kinds.empty()) kinds += " \u00B7 ";
            kinds += project_kind_name(kind);
        }
        right.child(gui::div().id("status-project-kinds").flex_none().child(std::move(kinds)));
    }

    // The fixed height and flex_none keep the bar from changing size as items come and go.
    return gui::div()
        .id("status-bar")
        .flex_row()
        .flex_none()
        .items_center()
        .justify_between()
        .gap(gui::rem(1))
        .w_full()
        .h(gui::rem(1.75))
        .px(gui::rem(0.5))
        .border_t()
        .border_color(kit::color(app, "status_bar.border"))
        .bg(kit::color(app, "status_bar.background"))
        .child(std::move(left))
        .child(std::move(right));
}

}  // namespace workspace
