/*
 * Draws the pull-request panel from its model and turns what the user does into calls on that
 * model. Clicks and edits travel through a weak handle into model methods; the observer set up in
 * create then brings the row list up to date and asks for a new draw. Render tests the model's
 * state in a fixed order and draws the first screen that fits: an opened pull request, the
 * first-load spinner, a problem, or the header over the issues or the list. Form text runs both
 * ways: a revision number decides when the inputs are filled from the model, and change events
 * write single fields back.
 */
#include "pull_views/pulls_panel_view.h"

#include "gui/view.h"

#include <fmt/format.h>

#include <QUrl>

#include "base/log.h"
#include "gui/list_element.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/indicators.h"
#include "kit/looks.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "kit/tooltip.h"
#include "pull_views/github_notices.h"
#include "pull_views/label_chip.h"
#include "ui/empty_state.h"
#include "ui/tip.h"

namespace pull_views {

using pulls::PullFilter;
using pulls::PullsPanel;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::WeakEntity;

// fromHslF takes the hue as a fraction of a turn, so 273 degrees is divided by 360, which gives
// about 0.758.
QColor merged_color() { return QColor::fromHslF(273.0 / 360.0, 0.404, 0.612); }

namespace {

using PanelHandle = WeakEntity<PullsPanel>;

// Wraps a model action as a click handler. The handler holds the panel weakly, so a button that is
// still on screen does not keep the model alive, and the action runs only while the panel exists.
template <class F>
gui::ClickHandler on_panel(const PanelHandle& panel, F fn) {
    // The action is moved into the handler because the handler outlives this call. The lambda is
    // not mutable, so the action is called as const; a callable that changes its own captures
    // would not compile here.
    return [panel, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        panel.update_if_live(app, [&](PullsPanel& p, Context<PullsPanel>& cx) { fn(p, cx); });
    };
}

// Opens a web address through the desktop service. With no such service the call does nothing, and
// a failed open goes to the log only, so callers get no result to act on.
void open_page(App& app, const std::string& url) {
    const auto& desktop = gui::services(app).desktop;
    if (!desktop) return;
    if (auto opened = desktop->open_url(QUrl(QString::fromStdString(url))); !opened)
        QM_WARN("opening {} failed: {}", url, opened.error().with_causes());
}

// The words of one problem screen. The id becomes the id of the screen's outer element, so each
// kind of problem can be told apart in the element tree.
struct ProblemText {
    std::string id;
    std::string title;
    std::string text;
};

// Turns a repository error into its screen text. The error's detail plays two parts: for a missing
// account it is put into the sentence as what the token is for, and for other errors it is the
// whole description. The two remaining kinds do not use it.
ProblemText problem_text(const pulls::RepoError& error) {
    using Kind = pulls::RepoError::Kind;
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later without words of its own.
    switch (error.kind) {
        case Kind::NotGitRepository:
            return {"pulls-not-git", "Not a git repository",
                    "Pull requests need a git repository with a GitHub remote."};
        case Kind::NoGitHubRemote:
            return {"pulls-no-remote", "No GitHub remote",
                    "Add a remote (git remote add origin \u2026) that points at GitHub or GitHub Enterprise."};
        case Kind::NoAccount:
            return {"pulls-no-account", "Connect GitHub",
                    fmt::format("Add a token for {} in Settings \u2192 GitHub to see and review pull requests here.",
                                error.detail)};
        // Leaves the switch for the return below it, which also gives the function a result for a
        // value outside the listed kinds.
        case Kind::Other:
            break;
    }
    return {"pulls-connect-failed", "Could not connect", error.detail};
}

// Fills the panel when there is no usable repository link. Render returns straight after adding
// it, so the header and list are not drawn with it.
gui::Element problem_screen(gui::Window& window, App& app, const PanelHandle& panel, const pulls::RepoError& error) {
    const ProblemText shown = problem_text(error);
    gui::Element buttons = gui::div().flex_row().gap(gui::rem(0.5)).justify_center();
    // Settings is offered for a missing account and for errors of no special kind. A folder
    // without git or without a GitHub remote has to be changed outside the app's settings, so
    // those two get the retry button alone.
    if (error.kind == pulls::RepoError::Kind::NoAccount || error.kind == pulls::RepoError::Kind::Other)
        buttons.child(kit::button(window, "pulls-open-settings")
                          .label("Open Settings")
                          .primary()
                          .small()
                          .on_click(on_panel(panel, [](PullsPanel& p, auto& cx) { p.open_settings(cx); })));
    // Added for every kind, since reloading the model is the way off this screen once the cause
    // has been dealt with.
    buttons.child(kit::button(window, "pulls-retry")
                      .label("Check again")
                      .small()
                      .on_click(on_panel(panel, [](PullsPanel& p, auto& cx) { p.reload(cx); })));
    return gui::div().id(shown.id).flex_1().flex_col().justify_center().child(
        ui::EmptyState{.icon = "icons/git-pull-request.svg",
                       .title = shown.title,
                       .description = shown.text,
                       .action = std::move(buttons)}
            .render(window, app));
}

// Draws the bar above both tabs. It needs the link from the Ready state, so render calls it only
// after Loading and Problem have been ruled out.
gui::Element header(gui::Window& window, App& app, const PanelHandle& panel, const PullsPanel& model,
                    const pulls::RepoLink& link) {
    // Builds both tabs from one flag. Each compares its own flag with show_issues, so exactly one
    // is drawn as selected, and a click sends that same flag to the model.
    auto tab = [&](std::string id, std::string label, bool issues) {
        return kit::button(window, std::move(id))
            .label(std::move(label))
            .ghost()
            .small()
            .selected(model.show_issues == issues)
            .on_click(on_panel(panel, [issues](PullsPanel& p, auto& cx) { p.set_show_issues(cx, issues); }));
    };
    // The web button follows the open tab: with issues shown the address ends in /issues,
    // otherwise in /pulls. The text is made at draw time and copied into the handler, so the click
    // reads nothing from the model, and a change of tab needs a new draw to reach the button.
    const std::string address = link.web_url() + (model.show_issues ? "/issues" : "/pulls");
    return gui::div()
        .id("pulls-header")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.25))
        .px(gui::rem(0.5))
        .py(gui::rem(0.375))
        .border_b(1)
        .border_color(kit::color(app, "border"))
        .child(tab("repo-section-pulls", fmt::format("Pull requests {}", model.pulls.size()), false))
        .child(tab("repo-section-issues", "Issues", true))
        .child(gui::div().flex_1())
        .child(kit::icon_button(window, "repo-web", "icons/external-link.svg")
                   .small()
                   .tooltip(ui::wrap_tip_text(fmt::format("{}/{} on GitHub", link.owner, link.name)))
                   .on_click([address](const gui::ClickEvent&, gui::Window&, App& a) { open_page(a, address); })
                   .build()
                   .label("Open the repository on GitHub"));
}

// One button of the filter group. It is drawn as chosen when the model's filter equals its own
// value; a click only tells the model, and the look changes with the next draw.
gui::Element filter_pill(gui::Window& window, const PanelHandle& panel, PullFilter current, PullFilter value,
                         std::string label) {
    // The id is taken from the label before the next statement moves the label away; swapping the
    // two would build the id from a moved-from string. The label comes with its count, so for
    // "Open 7" the id is "pulls-filter-Open 7".
    kit::Button pill = kit::button(window, "pulls-filter-" + label);
    pill.label(std::move(label)).xsmall().on_click(on_panel(panel, [value](PullsPanel& p, auto& cx) {
        p.set_filter(cx, value);
    }));
    if (current == value)
        pill.secondary().selected();
    else
        pill.ghost();
    return pill;
}

// Draws the filters and the list's actions. The numbers in the pills are counted over all the
// model's pulls and not over the filtered rows, so choosing a filter does not change them.
gui::Element toolbar(gui::Window& window, App& app, const PanelHandle& panel, const PullsPanel& model) {
    // Counts the pulls that ask the signed-in login for a review. With 7 pulls and 2 such requests
    // the pills read "Open 7" and "To review 2"; with none the second reads just "To review".
    std::size_t to_review = 0;
    for (const auto& pull : model.pulls) to_review += pulls::review_requested(pull, model.login) ? 1 : 0;
    gui::Element row =
        gui::div()
            .id("pulls-toolbar")
            .flex_row()
            .items_center()
            .gap(gui::rem(0.25))
            .px(gui::rem(0.5))
            .py(gui::rem(0.375))
            .child(
                filter_pill(window, panel, model.filter, PullFilter::Open, fmt::format("Open {}", model.pulls.size())))
            .child(filter_pill(window, panel, model.filter, PullFilter::Mine, "Mine"))
            .child(filter_pill(window, panel, model.filter, PullFilter::ToReview,
                               to_review == 0 ? std::string("To review") : fmt::format("To review {}", to_review)))
            .child(gui::div().flex_1());
    // This small spinner marks loading while the list stays in view. The Loading state has a
    // spinner of its own in render, which takes the whole panel.
    if (model.loading) row.child(kit::spinner(window, "pulls-loading").small());
    if (model.can_open_new(app))
        row.child(kit::button(window, "pull-new")
                      .label("New")
                      .icon("icons/plus.svg")
                      .xsmall()
                      .tooltip("Open a pull request for the current branch")
                      .on_click(on_panel(panel, [](PullsPanel& p, auto& cx) { p.open_form(cx); })));
    row.child(kit::icon_button(window, "pulls-refresh", "icons/refresh-cw.svg")
                  .xsmall()
                  .tooltip("Refresh pull requests")
                  .on_click(on_panel(panel, [](PullsPanel& p, auto& cx) { p.reload(cx); }))
                  .build()
                  .label("Refresh pull requests"));
    return row;
}

// Draws the form for a new pull request. The caller must have checked that model.form is set,
// because it is dereferenced at once. The three text inputs belong to the view, so they and their
// contents outlast the elements made here for one draw.
gui::Element new_pull_form(gui::Window& window, App& app, const PanelHandle& panel, const PullsPanel& model,
                           const PullsPanelView& view) {
    const pulls::NewPullForm& form = *model.form;
    // The optional busy text serves as flag and as label: when set, it replaces "Open pull
    // request" on the main button and switches off both that button and the description button.
    // Cancel stays usable.
    const bool busy = form.busy.has_value();
    const auto branch = model.current_branch(app);
    return gui::div()
        .id("pull-form")
        .flex_col()
        .gap(gui::rem(0.375))
        .mx(gui::rem(0.5))
        .mb(gui::rem(0.5))
        .p(gui::rem(0.5))
        .set(kit::bordered_look(app))
        .child(gui::div()
                   .id("pull-form-heading")
                   .text_sm()
                   .font_medium()
                   .child(fmt::format("New pull request from {}", branch.value_or("this branch"))))
        .child(kit::text_field(window, "pull-title", view.title).small())
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.375))
                   .child(gui::div().text_sm().text_color(kit::color(app, "muted.foreground")).child("Into"))
                   .child(gui::div()
                              .flex_1()
                              .min_w(gui::px(0))
                              .child(kit::text_field(window, "pull-base", view.base).small())))
        .child(kit::text_area(window, "pull-body", view.body).small())
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.375))
                   .child(kit::checkbox(window, "pull-draft")
                              .label("Draft")
                              .checked(form.draft)
                              .small()
                              .on_change([panel](bool checked, gui::Window&, App& a) {
                                  // Written out instead of using on_panel because a checkbox
                                  // reports a bool and not a click event. The draft flag goes
                                  // through its own model method, while the text fields are
                                  // written by follow_input.
                                  panel.update_if_live(a, [&](PullsPanel& p, auto& cx) { p.set_draft(cx, checked); });
                              }))
                   .when(static_cast<bool>(model.describe),
                         [&](gui::Element& e) {
                             // Drawn only when the model has been given something to describe
                             // with, so the click cannot ask for a description the model has no
                             // means to write.
                             e.child(kit::button(window, "pull-write-description")
                                         .label("Write description")
                                         .icon("icons/sparkles.svg")
                                         .ghost()
                                         .small()
                                         .disabled(busy)
                                         .on_click(on_panel(panel,
                                                            [](PullsPanel& p, auto& cx) { p.write_description(cx); })));
                         })
                   .child(gui::div().flex_1())
                   .child(kit::button(window, "pull-create-cancel")
                              .label("Cancel")
                              .ghost()
                              .small()
                              .on_click(on_panel(panel, [](PullsPanel& p, auto& cx) { p.close_form(cx); })))
                   .child(kit::button(window, "pull-create")
                              .label(form.busy.value_or("Open pull request"))
                              .primary()
                              .small()
                              .disabled(busy)
                              .on_click(on_panel(panel, [](PullsPanel& p, auto& cx) { p.create_pull(cx); }))));
}

// Sorts a checks word into one of four looks. "timed_out", for example, shares the failure icon
// and the danger colour. A word that is not listed here keeps the muted minus it starts with, so a
// new result shows as neutral and not as passed.
gui::Element checks_badge(App& app, const std::string& word) {
    QString icon = "icons/minus.svg";
    QColor tint = kit::color(app, "muted.foreground");
    if (word == "success") {
        icon = "icons/circle-check.svg";
        tint = kit::color(app, "success.background");
    } else if (word == "failure" || word == "timed_out" || word == "action_required") {
        icon = "icons/circle-x.svg";
        tint = kit::color(app, "danger.background");
    } else if (word == "pending" || word == "queued" || word == "in_progress") {
        icon = "icons/loader.svg";
        tint = kit::color(app, "warning.background");
    }
    return gui::svg(icon).id("pull-checks-" + word).size(gui::rem(0.875)).flex_none().text_color(tint);
}

// Draws one pull request as two lines, with the title and checks badge above and the details
// below. Its reference points into the model's list and is good for this draw only.
gui::Element pull_row(gui::Window&, App& app, const PanelHandle& panel, const PullsPanel& model,
                      const github::PullRequest& pull) {
    std::string word = "Open";
    QColor tint = kit::color(app, "success.background");
    // The order of these tests matters. GitHub gives a merged pull request the state "closed" as
    // well, so merged is tested first, or it would read "Closed". Closed comes before draft, so a
    // draft that was closed shows as closed.
    if (pull.merged) {
        word = "Merged";
        tint = merged_color();
    } else if (pull.state == "closed") {
        word = "Closed";
        tint = kit::color(app, "danger.background");
    } else if (pull.draft) {
        word = "Draft";
        tint = kit::color(app, "muted.foreground");
    }
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element first =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.375))
            .child(gui::svg("icons/git-pull-request.svg").size(gui::rem(0.875)).flex_none().text_color(tint))
            .child(gui::div()
                       .id("pull-title")
                       .flex_1()
                       .min_w(gui::px(0))
                       .truncate()
                       .text_sm()
                       .font_medium()
                       .child(pull.title));
    // A pull with no entry in the checks map gets no badge at all, which sets it apart from one
    // whose checks gave an unlisted word and show the muted minus.
    if (auto found = model.checks.find(pull.number); found != model.checks.end())
        first.child(checks_badge(app, pulls::checks_word(found->second)));
    gui::Element second = gui::div()
                              .flex_row()
                              .flex_wrap()
                              .items_center()
                              .gap(gui::rem(0.375))
                              .text_xs()
                              .text_color(muted)
                              .child(gui::div()
                                         .id("pull-line")
                                         .truncate()
                                         .child(fmt::format("#{} \u00b7 {} \u00b7 {} \u2192 {}", pull.number,
                                                            pull.user.login, pull.head.ref, pull.base.ref)));
    // "Open" is both the starting value and the sign that there is nothing to add, so the state is
    // written out only for merged, closed and draft pulls.
    if (word != "Open") second.child(gui::div().id("pull-state").text_color(tint).child(word));
    if (pulls::review_requested(pull, model.login))
        second.child(gui::div()
                         .id("pull-review-requested")
                         .text_color(kit::color(app, "warning.background"))
                         .child("Review requested"));
    // Draws at most three labels to keep the row short: with five labels only indexes 0, 1 and 2
    // appear. The index is part of the id, as in "pull-12-label-0", so labels within a row do not
    // share one.
    for (std::size_t i = 0; i < std::min<std::size_t>(pull.labels.size(), 3); ++i) {
        second.child(label_chip(app, pull.labels[i], fmt::format("pull-{}-label-{}", pull.number, i)));
    }
    // Copied out so that the click handler holds a number and not a reference into the model's
    // list, which may have been replaced by the time of the click.
    const std::uint64_t number = pull.number;
    return gui::div()
        .id(fmt::format("pull-{}", number))
        .flex_col()
        .gap(gui::rem(0.125))
        .px(gui::rem(0.5))
        .py(gui::rem(0.375))
        .cursor_pointer()
        .set(kit::BoxLook{.radius = gui::rem(0.375),
                          .border = kit::color(app, "border"),
                          .background = std::nullopt,
                          .hover = kit::color(app, "list.hover.background")})
        .role(gui::AccessRole::ListItem)
        .label(fmt::format("#{} {}", number, pull.title))
        .on_click(on_panel(panel, [number](PullsPanel& p, auto& cx) { p.open(cx, number); }))
        .child(std::move(first))
        .child(std::move(second));
}

// Stacks the toolbar, the form, the last error and the rows. An error does not end the function,
// so pulls that are already loaded stay listed beneath it. The view is passed as non-const because
// its row indexes may be rebuilt here.
gui::Element pull_list(gui::Window& window, App& app, const PanelHandle& panel, const PullsPanel& model,
                       PullsPanelView& view, const Entity<PullsPanelView>& self) {
    gui::Element column = gui::div().id("pulls-body").flex_col().flex_1().min_h(gui::px(0));
    column.child(toolbar(window, app, panel, model));
    if (model.form) column.child(new_pull_form(window, app, panel, model, view));
    if (model.list_error)
        column.child(gui::div()
                         .id("pulls-list-error")
                         .px(gui::rem(0.5))
                         .pb(gui::rem(0.375))
                         .text_sm()
                         .whitespace_normal()
                         .text_color(kit::color(app, "danger.background"))
                         .child(*model.list_error));
    // Must come before shown is read: it matches the row indexes to the model used for this draw,
    // so the empty test and the list start from the same data.
    view.follow_list(app);
    // An empty result while loading draws no message, since pulls may still arrive. The message
    // also appears when pulls exist but the chosen filter lets none through.
    if (view.shown.empty()) {
        if (!model.loading)
            column.child(gui::div()
                             .id("pulls-empty")
                             .w_full()
                             .py(gui::rem(1))
                             .text_center()
                             .text_sm()
                             .text_color(kit::color(app, "muted.foreground"))
                             .child("No open pull requests here."));
        return column;
    }
    return column.child(gui::list(view.list,
                                  [self](std::size_t row, gui::Window& w, App& a) {
                                      // The row builder holds the view's entity and reads the view
                                      // and model afresh when a row is built, because references
                                      // taken in this function could be out of date by then.
                                      const PullsPanelView& v = self.read(a);
                                      const PullsPanel& m = v.panel.read(a);
                                      // Guards both steps of the lookup, from row to index and
                                      // from index to pull. If shown is {0, 3} and the model now
                                      // holds 3 pulls, row 1 leads to index 3, which is past the
                                      // end, and a blank element is returned. The row test must
                                      // stay first because the second test indexes with it.
                                      if (row >= v.shown.size() || v.shown[row] >= m.pulls.size()) return gui::div();
                                      return gui::div()
                                          .flex_col()
                                          .w_full()
                                          .px(gui::rem(0.5))
                                          .pb(gui::rem(0.375))
                                          .child(pull_row(w, a, v.panel.downgrade(), m, m.pulls[v.shown[row]]));
                                  })
                            .id("pulls-list")
                            .flex_1()
                            .min_h(gui::px(0)));
}

// Carries typing from an input into one field of the model's form, chosen by the member pointer.
// The opposite direction, from model to input, is the revision check in render.
void follow_input(const gui::TextInput& input, const PanelHandle& panel, std::string pulls::NewPullForm::*field) {
    input.on_event([panel, field](gui::TextInputEvent event, const std::string& text, gui::Window&, App& app) {
        // Other input events carry no edit to store, so they leave the form alone.
        if (event != gui::TextInputEvent::Changed) return;
        panel.update_if_live(app, [&](PullsPanel& p, auto& pcx) {
            // The inputs live as long as the view, but the form comes and goes, so an event can
            // arrive when there is no form to write to.
            if (!p.form) return;
            (*p.form).*field = text;
            // Called after the field is written, so that what is kept includes this edit.
            p.keep_form(pcx.app());
        });
    });
}

}  // namespace

// Builds the view and connects it to its model. The view holds the panel strongly, while the input
// handlers hold it weakly.
Entity<PullsPanelView> PullsPanelView::create(App& app, Entity<PullsPanel> panel) {
    return app.new_entity<PullsPanelView>([&](Context<PullsPanelView>& cx) {
        PullsPanelView view{
            .panel = panel,
            .title = gui::TextInput({.placeholder = "Title", .keeping = gui::kept_under("pulls.new.{folder}")}),
            .body = gui::TextInput({.mode = gui::InputMode::MultiLine,
                                    .placeholder = "Description (Markdown)",
                                    .rows = {6, 12},
                                    .enter = gui::EnterKey::NewLine,
                                    .keeping = gui::kept_under("pulls.new.{folder}")}),
            .base = gui::TextInput({.placeholder = "Base branch", .keeping = gui::kept_under("pulls.new.{folder}")}),
            .form_revision = 0,
            .page = std::nullopt,
            .list = gui::ListState(0, {.estimated_item_height = 56}),
            .shown = {},
            .drawn = {},
            .panel_observation = {},
            .notices = {}};
        // These handlers capture the panel and a field, not the local view, so they stay valid
        // when the view is returned from this function.
        follow_input(view.title, panel.downgrade(), &pulls::NewPullForm::title);
        follow_input(view.body, panel.downgrade(), &pulls::NewPullForm::body);
        follow_input(view.base, panel.downgrade(), &pulls::NewPullForm::base);
        // The subscription is stored in the view, so the observer is tied to the view's lifetime.
        // It receives the view as a parameter and needs no captured pointer.
        view.panel_observation = cx.observe(panel, [](PullsPanelView& self, Context<PullsPanelView>& vcx) {
            // Rows draw again only when measured again.
            self.follow_list(vcx.app());
            // A new title or check result can leave the row indexes as they were, in which case
            // follow_list returns early. Remeasuring the whole range makes such rows draw their
            // new contents; an empty list has no range to measure.
            if (self.list.item_count() > 0) self.list.remeasure({0, self.list.item_count()});
            vcx.notify();
        });
        view.notices = cx.template subscribe<repo::Notice>(
            panel, [](PullsPanelView& self, const repo::Notice& notice, Context<PullsPanelView>&) {
                // Before the first draw there is no window, and a notice that comes then is
                // dropped.
                if (gui::Window* window = self.drawn.window()) show_github_notice(*window, notice);
            });
        return view;
    });
}

// Recomputes which pulls the filter lets through and resets the list only if that changed. It runs
// both from the observer and during drawing, so it has to be cheap to repeat and must not ask for
// a redraw itself.
void PullsPanelView::follow_list(const App& app) {
    const PullsPanel& model = panel.read(app);
    std::vector<std::size_t> next;
    // The filter yields pointers into model.pulls, and subtracting the start of the vector turns
    // each into an index. Of five pulls with the second and fifth kept, next becomes {1, 4}.
    // Indexes are stored because pointers would dangle once the model replaces its vector. The
    // filter must go on returning pointers into that same vector, or the subtraction has no
    // meaning.
    for (const github::PullRequest* pull : pulls::filtered_pulls(model.pulls, model.filter, model.login))
        next.push_back(static_cast<std::size_t>(pull - model.pulls.data()));
    // Leaving the list untouched here spares its state a needless reset. Only positions are
    // compared, so changed contents at the same positions are left to the observer's remeasuring.
    if (next == shown) return;
    shown = std::move(next);
    // The list's item count must equal shown.size(), so the two are changed together.
    list.reset(shown.size());
}

gui::Element PullsPanelView::render(gui::Window& window, Context<PullsPanelView>& cx) {
    // Recorded before any of the early returns below, so that notices find the window whichever
    // screen is drawn.
    drawn.drawn_in(window);
    App& app = cx.app();
    // A number asked for before the list was ready opens at the first ready draw.
    if (panel.read(app).pending_open && panel.read(app).link())
        cx.defer([weak = panel.downgrade()](App& a) {
            // Opening changes the model, which this draw is still reading, so the work is
            // deferred. The weak handle covers the panel going away in between.
            weak.update_if_live(a, [](PullsPanel& p, auto& pcx) { p.open_pending(pcx); });
        });
    const PullsPanel& model = panel.read(app);
    const PanelHandle handle = panel.downgrade();
    gui::Element root = gui::div()
                            .id("pulls-panel")
                            .flex_col()
                            .size_full()
                            .bg(kit::color(app, "background"))
                            .text_color(kit::color(app, "foreground"));

    // An opened pull request takes the whole panel, ahead of every other state. Its page is kept
    // between draws and made again only when the model holds a different pull view, so a redraw
    // does not throw away what the page keeps.
    if (model.pull_view) {
        if (!page || page->read(app).model != *model.pull_view) page = PullPage::create(app, *model.pull_view);
        return root.child(gui::view(*page).flex_1().min_h(gui::px(0)));
    }
    // Reached only when no pull request is open, so the page and its hold on the old pull view are
    // let go here.
    page.reset();

    // Fills the inputs once for each form revision. If the view holds 3 and the form says 4, the
    // three texts are copied and 4 is stored, and the next draw skips this. Without the check,
    // each draw would set the texts again under the user's typing. The view starts at 0, so a form
    // must carry another number to be filled the first time.
    if (model.form && model.form->revision != form_revision) {
        form_revision = model.form->revision;
        title.model().set_text(model.form->title);
        body.model().set_text(model.form->body);
        base.model().set_text(model.form->base);
    }

    if (std::holds_alternative<pulls::panel_state::Loading>(model.state))
        return root.child(gui::div()
                              .id("pulls-first-load")
                              .flex_1()
                              .flex_col()
                              .items_center()
                              .justify_center()
                              .child(kit::spinner(window, "pulls-spinner")));
    if (const auto* problem = std::get_if<pulls::panel_state::Problem>(&model.state))
        return root.child(problem_screen(window, app, handle, problem->error));

    // Loading and Problem have returned above, which leaves Ready. std::get throws on any other
    // alternative, so a state added to the variant needs its own branch before this line.
    const pulls::RepoLink& link = std::get<pulls::panel_state::Ready>(model.state).link;
    root.child(header(window, app, handle, model, link));
    // If the issues tab is chosen but its model does not exist yet, drawing falls through to the
    // pull list.
    if (model.show_issues && model.issues_view) {
        // Remade only for a different issues model. Unlike the pull page, it is not reset when its
        // tab is left, so coming back to the tab finds the same page.
        if (!issues_page || issues_page->read(app).model != *model.issues_view)
            issues_page = IssuesPage::create(app, *model.issues_view);
        return root.child(gui::div().flex_1().min_h(gui::px(0)).flex_col().child(gui::view(*issues_page)));
    }
    return root.child(pull_list(window, app, handle, model, *this, cx.entity()));
}

}  // namespace pull_views
