/*
 * Draws the Issues tab from the model and turns what the user does into calls on it.
 * `IssuesPage::render` reads the model and builds the list, or the page of one issue while the
 * model has one open. Click handlers hold a weak handle, change the model through it and leave the
 * redraw to the observation set up in `create`. The two text inputs belong to the page, but their
 * text is mirrored in the model: edits go in through their events, and for the comment box a
 * change in the model also comes back out. Search, sending and copying therefore work from the
 * model and do not read the inputs.
 */
#include "pull_views/issues_page.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "github/issues.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/indicators.h"
#include "kit/looks.h"
#include "kit/notification.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "pull_views/github_notices.h"
#include "pull_views/issue_form_dialog.h"
#include "pull_views/label_chip.h"
#include "pulls/pull_view.h"
#include "repo_views/agent_text_views.h"
#include "ui/time_labels.h"
#include "ui/tip.h"

namespace pull_views {

using pulls::IssuesView;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

namespace {

using Handle = WeakEntity<IssuesView>;

// Does nothing without a desktop service or with an empty address. A failed opening is only
// logged, so the user sees no message for it.
void open_page(App& app, const std::string& url) {
    const auto& desktop = gui::services(app).desktop;
    if (!desktop || url.empty()) return;
    if (auto opened = desktop->open_url(QUrl(QString::fromStdString(url))); !opened)
        QM_WARN("opening {} failed: {}", url, opened.error().with_causes());
}

// Wraps `fn` as a click handler that runs on the model with the model's own context. The handler
// owns a weak handle and its own `fn`, so an element still on screen does not keep the model
// alive, and a click after the model is gone does nothing. Handlers that need the window as well
// are written out by hand below.
template <class F>
gui::ClickHandler on_issues(const Handle& view, F fn) {
    return [view, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        view.update_if_live(app, [&](IssuesView& v, Context<IssuesView>& cx) { fn(v, cx); });
    };
}

// Writes each edit of `input` straight into the string member that `field` points to. Other input
// events are ignored. Because no method of the model is involved in the write, `notify` has to be
// called here; without it the page would not be drawn again with the new text.
void follow(const gui::TextInput& input, const Handle& view, std::string IssuesView::*field) {
    input.on_event([view, field](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
        if (event != gui::TextInputEvent::Changed) return;
        view.update_if_live(app, [&](IssuesView& v, Context<IssuesView>& cx) {
            v.*field = text;
            cx.notify();
        });
    });
}

// One row of the list; a click anywhere on it opens the issue. The click handler captures a copy
// of the issue, because the reference is only good for this drawing and the model's list may have
// been replaced by the time of the click.
gui::Element issue_row(App& app, const Handle& handle, const github::Issue& issue) {
    const QColor muted = kit::color(app, "muted.foreground");
    const bool open = issue.state == "open";
    // The second line of the row: number, author and day of the last update. The day is the first
    // ten characters of the timestamp, so "2024-05-01T10:00:00Z" shows as "2024-05-01"; a shorter
    // text is shown whole.
    gui::Element details =
        gui::div()
            .flex_row()
            .flex_wrap()
            .gap(gui::rem(0.375))
            .text_xs()
            .text_color(muted)
            .child(gui::div()
                       .id("issue-line")
                       .child(fmt::format(
                           "#{} \u00b7 {} \u00b7 {}", issue.number, issue.user.login,
                           issue.updated_at.substr(0, std::min<std::size_t>(10, issue.updated_at.size())))));
    // An issue without comments gets no count at all, and a single one gets the singular.
    if (issue.comments != 0)
        details.child(issue.comments == 1 ? std::string("1 comment") : fmt::format("{} comments", issue.comments));
    // Logins are joined with commas behind an arrow, such as "→ ann, bob". The separator is added
    // only once `who` has text, so none leads the line.
    if (!issue.assignees.empty()) {
        std::string who;
        for (const github::User& user : issue.assignees) who += (who.empty() ? "" : ", ") + user.login;
        details.child("\u2192 " + who);
    }
    // Only the first three labels are drawn, to keep rows short. The chip's id carries the issue
    // number as well as the index, since many rows are on screen together and the index alone
    // would repeat.
    for (std::size_t i = 0; i < issue.labels.size() && i < 3; ++i)
        details.child(label_chip(app, issue.labels[i], fmt::format("issue-{}-label-{}", issue.number, i)));
    return gui::div()
        .id(fmt::format("issue-{}", issue.number))
        .w_full()
        .flex_row()
        .items_start()
        .gap(gui::rem(0.5))
        .py(gui::rem(0.5))
        .px(gui::rem(0.625))
        .set(kit::bordered_look(app))
        .cursor_pointer()
        .hover(gui::paint().bg(kit::color(app, "list.hover.background")))
        .on_click(on_issues(handle, [issue](IssuesView& v, auto& cx) { v.open_issue(cx, issue); }))
        .child(gui::svg(open ? "icons/circle-dot.svg" : "icons/circle-check.svg")
                   .id(open ? "issue-open-icon" : "issue-closed-icon")
                   .size(gui::rem(0.875))
                   .flex_none()
                   .text_color(open ? kit::color(app, "success.background") : muted))
        .child(gui::div()
                   .flex_col()
                   .flex_1()
                   .min_w(gui::px(0))
                   .child(gui::div().text_sm().truncate().child(issue.title))
                   .child(std::move(details)));
}

// Builds the list from top to bottom: tabs and buttons, search box, error, then the scrolling
// rows. Loading and an error do not replace the rows: whatever issues the model still holds stay
// visible under them.
gui::Element issue_list(gui::Window& window, App& app, const Handle& handle, const IssuesView& model,
                        const IssuesPage& page) {
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element header = gui::div().flex_row().items_center().gap(gui::rem(0.25)).px(gui::rem(0.5)).pt(gui::rem(0.5));
    // The text of a tab is also part of its element id, so renaming a tab changes its id too.
    const std::pair<github::IssueFilter, const char*> tabs[] = {{github::IssueFilter::Open, "Open"},
                                                                {github::IssueFilter::AssignedToMe, "Assigned to me"},
                                                                {github::IssueFilter::Closed, "Closed"}};
    for (const auto& [value, label] : tabs) {
        const bool selected = model.filter == value;
        header.child(gui::div()
                         .id(fmt::format("issues-filter-{}", label))
                         .py(gui::rem(0.25))
                         .px(gui::rem(0.625))
                         .rounded(gui::rem(0.375))
                         .text_sm()
                         .cursor_pointer()
                         .text_color(selected ? kit::color(app, "foreground") : muted)
                         .when(selected, [&](gui::Element& e) { e.bg(kit::color(app, "secondary.background")); })
                         .on_click(on_issues(handle, [v = value](IssuesView& m, auto& cx) { m.set_filter(cx, v); }))
                         .child(label));
    }
    if (model.loading) header.child(kit::spinner(window, "issues-loading").small());
    // The empty growing element takes up the free width and pushes the two buttons to the right
    // edge.
    header.child(gui::div().flex_1())
        .child(kit::button(window, "issue-new")
                   .label("New")
                   .icon("icons/plus.svg")
                   .ghost()
                   .xsmall()
                   .tooltip("Open an issue in this repository")
                   .on_click([handle](const gui::ClickEvent&, gui::Window& w, App& a) {
                       // The form is made inside the model's update and carried out through this
                       // optional, so the dialog is opened only after the update has ended. It
                       // stays empty when the model is gone, and then no dialog opens.
                       std::optional<Entity<pulls::IssueForm>> form;
                       handle.update_if_live(a, [&](IssuesView& v, auto& cx) { form = v.open_issue_form(cx); });
                       if (form) open_issue_form_dialog(w, a, *form, "New issue");
                   }))
        .child(kit::icon_button(window, "issues-refresh", "icons/refresh-cw.svg")
                   .xsmall()
                   .on_click(on_issues(handle, [](IssuesView& v, auto& cx) { v.reload(cx); }))
                   .build()
                   .label("Refresh issues"));
    gui::Element column = gui::div().id("issues").flex_col().flex_1().min_h(gui::px(0)).child(std::move(header));
    // The count is taken from all loaded issues and not from the matching ones. Otherwise a search
    // that narrows twenty issues to two would remove the very box being typed in.
    if (model.issues.size() > 8)
        column.child(gui::div()
                         .pt(gui::rem(0.5))
                         .px(gui::rem(0.5))
                         .child(kit::text_field(window, "issues-search", page.search).small()));
    if (model.error)
        column.child(gui::div()
                         .id("issues-error")
                         .py(gui::rem(0.5))
                         .px(gui::rem(0.75))
                         .text_sm()
                         .whitespace_normal()
                         .text_color(kit::color(app, "danger.background"))
                         .child(*model.error));
    gui::Element list = gui::div().id("issues-list").w_full().flex_col().gap(gui::rem(0.25)).p(gui::rem(0.5));
    // Trimmed so that a search of nothing but spaces counts as no search, both for the matching
    // and for the texts chosen below.
    const std::string query(base::trim_unicode_space(model.search));
    // These are pointers and not copies, so they must not outlive this drawing or a change of the
    // model's list. They are used up by the loop that follows.
    const std::vector<const github::Issue*> shown = pulls::matching_issues(model.issues, query);
    for (const github::Issue* issue : shown) list.child(issue_row(app, handle, *issue));
    // While the first load runs, an empty list says nothing yet, as its answer is still to come.
    // Afterwards the text depends on the cause: an empty filter has its own wording for each tab,
    // a search without hits says that no issue matches.
    if (shown.empty() && !model.loading)
        list.child(
            gui::div()
                .id("issues-empty")
                .p(gui::rem(0.75))
                .text_sm()
                .text_color(muted)
                .child(query.empty() ? pulls::empty_issues_text(model.filter) : std::string("No issue matches.")));
    // With 100 issues loaded there may be older ones that are not in the list. The hint is left
    // out during a search, where the rows are a selection and their number says nothing about the
    // limit.
    if (model.issues.size() >= 100 && query.empty())
        list.child(gui::div()
                       .id("issues-more-on-github")
                       .p(gui::rem(0.5))
                       .text_xs()
                       .text_color(muted)
                       .child("The 100 most recently updated. Older ones are on GitHub."));
    // The zero minimum height lets this box become smaller than its rows, which is what makes it
    // scroll. Without it the box would grow with the list and the header would not stay in place.
    return column.child(gui::div().flex_1().min_h(gui::px(0)).overflow_y_scroll().child(std::move(list)));
}

// GitHub's time as "5 minutes ago"; a text that does not read as one is shown as it is.
std::string time_text(const App& app, const std::string& when) {
    const std::optional<std::int64_t> at = pulls::github_time_seconds(when);
    return at ? ui::relative_time_label(app.clock(), *at) : when;
}

// The frame shared by the issue's opening text and its comments: a shaded line with the author and
// the time, then the body. `body` is a finished element, so the caller decides between Markdown
// and plain text. `id` must differ between the cards of one page.
gui::Element comment_card(const App& app, std::string id, std::string header, const std::string& when,
                          gui::Element body) {
    return gui::div()
        .id(std::move(id))
        .flex_col()
        .set(kit::bordered_look(app))
        .overflow_hidden()
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.375))
                   .px(gui::rem(0.5))
                   .py(gui::rem(0.25))
                   .bg(kit::color(app, "secondary.background"))
                   .border_b(1)
                   .border_color(kit::color(app, "border"))
                   .text_xs()
                   .child(gui::div().font_medium().child(std::move(header)))
                   .child(gui::div().text_color(kit::color(app, "muted.foreground")).child(time_text(app, when))))
        .child(gui::div().p(gui::rem(0.5)).child(std::move(body)));
}

// The state pill, who it is assigned to and its first four labels.
gui::Element issue_facts(const App& app, const github::Issue& issue) {
    // Any state other than "open" is drawn as closed, here as in the rows of the list.
    const bool open = issue.state == "open";
    QColor state = open ? kit::color(app, "success.background") : kit::color(app, "muted.foreground");
    QColor fill = state;
    // The pill's background is the state's colour at 15 % of its own opacity: an opaque colour
    // ends up at 0.15, one at 0.8 at 0.12. `state` itself stays untouched because the pill's text
    // needs it at full strength.
    fill.setAlphaF(fill.alphaF() * 0.15f);
    std::string who;
    for (const github::User& user : issue.assignees) who += (who.empty() ? "" : ", ") + user.login;
    gui::Element facts = gui::div()
                             .id("issue-facts")
                             .flex_row()
                             .flex_wrap()
                             .items_center()
                             .gap(gui::rem(0.375))
                             .text_xs()
                             .text_color(kit::color(app, "muted.foreground"))
                             .child(gui::div()
                                        .id("issue-state")
                                        .px(gui::rem(0.375))
                                        .rounded_full()
                                        .bg(fill)
                                        .text_color(state)
                                        .child(open ? "Open" : "Closed"))
                             .child(gui::div()
                                        .id("issue-assignees-line")
                                        .child(who.empty() ? std::string("Assigned to no one") : "Assigned to " + who));
    // One label more than in a list row. The index is enough for the id here, as only one issue's
    // facts are drawn at a time.
    for (std::size_t i = 0; i < issue.labels.size() && i < 4; ++i)
        facts.child(label_chip(app, issue.labels[i], fmt::format("issue-label-{}", i)));
    return facts;
}

// The page of a single issue: title line, facts, actions, running work, conversation and comment
// box. `model.open` must be set, since it is dereferenced without a check; `render` tests it
// before calling.
gui::Element issue_page(gui::Window& window, App& app, const Handle& handle, const IssuesView& model,
                        const IssuesPage& page) {
    const pulls::OpenIssue& open = *model.open;
    const github::Issue& issue = open.issue;
    const QColor muted = kit::color(app, "muted.foreground");
    // Worked out again at each drawing, so the wording of the menu's assign entry follows the
    // issue's current assignees.
    const bool mine = pulls::assigned_to(issue, model.link.account.login);
    gui::Element column =
        gui::div()
            .id("issue-page")
            .w_full()
            .flex_col()
            .gap(gui::rem(0.5))
            .p(gui::rem(0.75))
            .child(gui::div()
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.25))
                       .child(kit::icon_button(window, "issue-back", "icons/arrow-left.svg")
                                  .small()
                                  .on_click(on_issues(handle, [](IssuesView& v, auto& cx) { v.close_issue(cx); }))
                                  .build()
                                  .label("Back to the issues"))
                       .child(gui::div()
                                  .id("issue-title")
                                  .flex_1()
                                  .min_w(gui::px(0))
                                  .truncate()
                                  .font_semibold()
                                  .child(fmt::format("{} #{}", issue.title, issue.number)))
                       .child(kit::icon_button(window, "issue-open-web", "icons/external-link.svg")
                                  .small()
                                  .tooltip("Open on GitHub")
                                  .on_click([url = issue.html_url](const gui::ClickEvent&, gui::Window&, App& a) {
                                      open_page(a, url);
                                  })
                                  .build()
                                  .label("Open on GitHub")))
            .child(issue_facts(app, issue))
            .child(gui::div()
                       .id("issue-actions")
                       .flex_row()
                       .items_center()
                       .gap(gui::rem(0.25))
                       .when(issue.state == "open",
                             [&](gui::Element& e) {
                                 // Offered only for an open issue. It stays disabled until the
                                 // comments are loaded, because the task's agent is given them
                                 // along with the issue and would otherwise start with half the
                                 // conversation. Copying waits for the same reason.
                                 e.child(kit::button(window, "issue-fix")
                                             .label("Fix in a task")
                                             .icon("icons/git-branch.svg")
                                             .ghost()
                                             .small()
                                             .tooltip(ui::wrap_tip_text("A task on a branch of its own; its agent is "
                                                                        "given the issue and its comments"))
                                             .disabled(!open.comments_loaded)
                                             .on_click(on_issues(handle,
                                                                 [](IssuesView& v, auto& cx) { v.fix_in_task(cx); })));
                             })
                       .child(kit::button(window, "issue-copy")
                                  .label("Copy for an agent")
                                  .icon("icons/copy.svg")
                                  .ghost()
                                  .small()
                                  .tooltip(
                                      ui::wrap_tip_text("The issue and its comments as Markdown, to paste into a chat"))
                                  .disabled(!open.comments_loaded)
                                  .on_click([handle](const gui::ClickEvent&, gui::Window& w, App& a) {
                                      // Written out and not built with `on_issues`, because the
                                      // notice that follows the copying needs the window.
                                      copy_for_agent(w, a, handle);
                                  }))
                       .child(kit::dropdown_menu(
                           "issue-more",
                           kit::icon_button(window, "issue-more", "icons/ellipsis.svg")
                               .small()
                               .build()
                               .label("More for this issue"),
                           [handle, mine](kit::PopupMenu menu, gui::Window&, auto&) {
                               // The menu's entries come from `issue_menu`. `mine` and the handle
                               // are captured by value, since the menu is built by a callback that
                               // must not refer back to this drawing's locals.
                               return issue_menu(mine, handle, std::move(menu));
                           },
                           window, app, kit::Anchor::TopLeft)));
    // `busy` holds the text to show while the model works on something. The same field disables
    // the Comment button further down.
    if (model.busy)
        column.child(gui::div()
                         .id("issue-status")
                         .flex_row()
                         .items_center()
                         .gap(gui::rem(0.375))
                         .text_xs()
                         .text_color(muted)
                         .child(kit::spinner(window, "issue-status-spinner").small())
                         .child(*model.busy));
    gui::Element cards = gui::div().id("issue-body").flex_col().gap(gui::rem(0.5));
    // A missing description and one made only of blanks are treated alike and give "No
    // description." The trimmed view serves for this test alone; the Markdown is drawn from the
    // untrimmed text, where leading spaces can carry meaning.
    const std::string_view body = issue.body ? base::trim_unicode_space(*issue.body) : std::string_view();
    cards.child(comment_card(app, "issue-opened", issue.user.login + " opened this", issue.created_at,
                             body.empty() ? gui::div().text_sm().text_color(muted).child("No description.")
                                          : repo_views::markdown_view(window, "issue-opened-body", *issue.body)));
    // Ids come from the comment's own id and not from its position, so a card and its Markdown
    // view keep their identity when comments are added or removed before them.
    for (const github::IssueComment& c : open.comments)
        cards.child(
            comment_card(app, fmt::format("issue-comment-{}", c.id), c.user.login, c.created_at,
                         repo_views::markdown_view(window, fmt::format("issue-comment-{}-body", c.id), c.body)));
    // Comes after the comments, so any already present stay readable while the rest are being
    // read.
    if (!open.comments_loaded)
        cards.child(gui::div()
                        .id("issue-reading")
                        .flex_row()
                        .items_center()
                        .gap(gui::rem(0.375))
                        .text_xs()
                        .text_color(muted)
                        .child(kit::spinner(window, "issue-reading-spinner").small())
                        .child("Reading the comments\u2026"));
    column.child(std::move(cards));
    // The button passes no text along: `send_comment` relies on the box's edits having been
    // written into the model as they were typed. It is disabled while any work is running, so a
    // second click cannot send the same comment again.
    column.child(kit::text_area(window, "issue-comment-box", page.comment).small())
        .child(gui::div().flex_row().justify_end().child(
            kit::button(window, "issue-comment")
                .label("Comment")
                .primary()
                .small()
                .disabled(model.busy.has_value())
                .on_click(on_issues(handle, [](IssuesView& v, auto& cx) { v.send_comment(cx); }))));
    return gui::div().flex_1().min_h(gui::px(0)).overflow_y_scroll().child(std::move(column));
}

}  // namespace

// The number and the Markdown are copied out of the model inside the read, so nothing refers to
// the model afterwards. The result has two layers: the outer one is empty when the model is gone,
// the inner one when no issue is open.
void copy_for_agent(gui::Window& window, App& app, const WeakEntity<IssuesView>& view) {
    auto copied = view.read_with(app, [](const IssuesView& v) -> std::optional<std::pair<std::uint64_t, std::string>> {
        if (!v.open) return std::nullopt;
        return std::pair{v.open->issue.number, github::issue_markdown(v.open->issue, v.open->comments)};
    });
    // Both layers have to be tested before the pair is reached through `**copied` or
    // `(*copied)->`.
    if (!copied || !*copied) return;
    if (const auto& clipboard = gui::services(app).clipboard)
        clipboard->write(gui::ClipboardText{std::move((*copied)->second), {}});
    // Only the text was moved out of the pair above; the number is still there for the message.
    kit::notify(window,
                kit::Notification{.message = fmt::format("Copied issue #{} with its comments: paste it into a chat",
                                                         (*copied)->first)});
}

// Fills the menu it is given and hands it back. `assigned` changes only the wording of the first
// entry; the click calls `assign_to_me` in both cases. Each entry holds the weak handle, so a menu
// left open does nothing once the model is gone.
kit::PopupMenu issue_menu(bool assigned, Handle view, kit::PopupMenu menu) {
    menu.id("menu:issue-more");
    menu.item({.label = assigned ? "Take it off me" : "Assign it to me",
               .id = "issue-assign",
               .icon = "icons/user.svg",
               .on_click = [view](gui::Window&, App& app) {
                   view.update_if_live(app, [](IssuesView& v, auto& cx) { v.assign_to_me(cx); });
               }});
    menu.separator();
    menu.item({.label = "Refresh",
               .id = "issue-refresh",
               .icon = "icons/refresh-cw.svg",
               .on_click = [view](gui::Window&, App& app) {
                   view.update_if_live(app, [](IssuesView& v, auto& cx) { v.reload_issue(cx); });
               }});
    return menu;
}

// Builds the page and connects it to its model. The page owns a strong handle, while the inputs'
// handlers get weak ones. The subscriptions start out empty and are filled in afterwards; they are
// kept as members because the connections last only as long as they do.
Entity<IssuesPage> IssuesPage::create(App& app, Entity<IssuesView> model) {
    return app.new_entity<IssuesPage>([&](Context<IssuesPage>& cx) {
        IssuesPage page{
            .model = model,
            .search = gui::TextInput({.placeholder = "Find an issue", .keeping = gui::not_kept("a search")}),
            .comment = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                       .placeholder = "Leave a comment (Markdown)",
                                       .rows = {3, 10},
                                       .enter = gui::EnterKey::NewLine,
                                       .keeping = gui::kept_under("issues.unsent.{repository}")}),
            .model_observation = {},
            .notices = {},
            .drawn = {}};
        follow(page.search, model.downgrade(), &IssuesView::search);
        // Not done with `follow`, since the comment's text goes through `set_comment_text` and not
        // straight into a member. The model thereby decides what else an edit brings about.
        page.comment.on_event(
            [view = model.downgrade()](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
                if (event != gui::TextInputEvent::Changed) return;
                view.update_if_live(app, [&](IssuesView& v, Context<IssuesView>& cx) { v.set_comment_text(cx, text); });
            });
        page.model_observation = cx.observe(model, [](IssuesPage& self, Context<IssuesPage>& pcx) {
            // A sent comment empties the model's text; the input follows.
            const IssuesView& v = self.model.read(pcx.app());
            // The comparison keeps typing from being echoed. After an edit the model already holds
            // the same text, so the input is left alone; setting it each time could disturb the
            // cursor. Only a change made by the model itself, such as emptying the text, gets
            // through.
            if (self.comment.text() != v.comment_text) self.comment.model().set_text(v.comment_text);
            pcx.notify();
        });
        // A notice needs a window to appear in, and the page knows one only from being drawn. One
        // that arrives while `drawn` has no window is dropped.
        page.notices = cx.template subscribe<repo::Notice>(
            model, [](IssuesPage& self, const repo::Notice& notice, Context<IssuesPage>&) {
                if (gui::Window* window = self.drawn.window()) show_github_notice(*window, notice);
            });
        return page;
    });
}

// Records the window first, as the notice handler set up in `create` looks it up there. The rest
// depends on the model alone: an open issue replaces the list entirely, and closing it brings the
// list back with its search text, which the page and the model have kept meanwhile.
gui::Element IssuesPage::render(gui::Window& window, Context<IssuesPage>& cx) {
    drawn.drawn_in(window);
    App& app = cx.app();
    const IssuesView& view = model.read(app);
    const Handle handle = model.downgrade();
    gui::Element root = gui::div().id("issues-page").flex_col().size_full();
    if (view.open) return root.child(issue_page(window, app, handle, view, *this));
    return root.child(issue_list(window, app, handle, view, *this));
}

}  // namespace pull_views
