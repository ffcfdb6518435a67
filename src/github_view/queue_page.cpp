/*
 * Draws one tab of the review queue as a tree of elements: a header, a bar for starting several
 * reviews, an error line and a scrolling list of sections. render_queue is the entry point: it has
 * queue::sections group the tab's pull requests and gives each one to queue_row, which leaves the
 * right end of the row to status_part. Drawing reads the view through a const reference and
 * changes nothing in it. Changes come later from handlers, which reach the view through a
 * WeakEntity and update_if_live. Since those handlers outlive the draw, they hold copies of keys,
 * ids and flags instead of references into the view.
 */
#include "github_view/queue_page.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "agent/setup/installed.h"
#include "kit/button.h"
#include "kit/indicators.h"
#include "kit/looks.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "pulls/pull_view.h"
#include "ui/time_labels.h"
#include "ui/tip.h"

namespace github_view {

using runtime::App;
using runtime::Context;
using runtime::WeakEntity;

QueueLook queue_look(InboxGroup tab) {
    switch (tab) {
        case InboxGroup::ReviewRequested:
            return {"Needs my review", "icons/eye.svg", "Nothing waits for your review."};
        case InboxGroup::Reviewed:
            return {"Waiting for author", "icons/clock.svg", "No pull request you reviewed waits for its author."};
        case InboxGroup::Authored:
            // Authored takes the final return, so every path gives a title, an icon and a text for
            // the empty list.
            break;
    }
    return {"My pull requests", "icons/git-pull-request.svg", "You have no open pull requests."};
}

// The second count must leave out bot drafts, as count_hidden does for NotDrafts, or they would be
// told twice. One draft and two bots with rows listed give "1 draft and 2 from bots not shown
// here."; without rows the word "here" is dropped. Two zeros give an empty string.
std::string hidden_note(std::size_t drafts, std::size_t bots, bool rows_listed) {
    if (drafts == 0 && bots == 0) return {};
    const std::string_view ending = drafts == 1 ? "" : "s";
    std::string what;
    if (bots > 0 && drafts > 0)
        what = fmt::format("{} draft{} and {} from bots", drafts, ending, bots);
    else if (bots > 0)
        what = fmt::format("{} from bots", bots);
    else
        what = fmt::format("{} draft{}", drafts, ending);
    return fmt::format("{} not shown{}.", what, rows_listed ? " here" : "");
}

// A time that can't be read gives an empty label. The age is measured against the app's clock at
// the moment of drawing.
std::string age_label(const App& app, std::string_view updated_at) {
    const std::optional<std::int64_t> at = pulls::github_time_seconds(updated_at);
    return at ? ui::relative_time_label(app.clock(), *at) : std::string();
}

namespace {

using Cx = Context<GithubView>;

// Makes a click handler out of a function on the view. The handle is weak, so a click that arrives
// after the view is gone does nothing. The handler isn't mutable, so fn must be callable as const:
// a mutable lambda would not compile here.
template <class F>
gui::ClickHandler on_model(const WeakEntity<GithubView>& model, F fn) {
    return [model, fn = std::move(fn)](const gui::ClickEvent&, gui::Window&, App& app) {
        model.update_if_live(app, [&](GithubView& v, Cx& cx) { fn(v, cx); });
    };
}

// Passes the length along, because a string_view need not end in a null byte.
QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Scales the alpha that the color already has instead of replacing it: an alpha of 0.5 with the
// factor 0.14 ends near 0.07. The color comes in by value, so the caller's own stays as it was.
QColor tinted(QColor color, float factor) {
    color.setAlphaF(color.alphaF() * factor);
    return color;
}

// One color serves for both parts, at full strength for the text and at 14 percent of its alpha
// for the background. flex_none keeps the pill at its full width when the row gets narrow, so the
// text beside it has to give way.
gui::Element pill(std::string text, QColor color) {
    return gui::div()
        .flex_none()
        .px(gui::rem(0.375))
        .rounded(gui::px(9999))
        .bg(tinted(color, 0.14f))
        .text_color(color)
        .child(std::move(text));
}

// The width is capped and the text cut off, so a long status can't take the room of the buttons
// and the title beside it.
gui::Element status_label(std::string text, QColor color) {
    return gui::div().max_w(gui::rem(16.25)).text_xs().text_color(color).truncate().child(std::move(text));
}

// row_colors fills these by position. Since they all have the same type, a swapped or inserted
// member would compile and still give wrong colors unless the list there is changed in step.
struct RowColors {
    QColor muted, danger, warning, success, info, border;
};

RowColors row_colors(App& app) {
    return {kit::color(app, "muted.foreground"),   kit::color(app, "danger.background"),
            kit::color(app, "warning.background"), kit::color(app, "success.background"),
            kit::color(app, "info.background"),    kit::color(app, "border")};
}

// Builds the right end of a row from the first of three sources that applies: the agent's status,
// then the lack of a summary, then the summary itself. The first two return early, so an agent
// with a status hides the result of an earlier review, and the Review button appears only where
// there is no summary. A part with nothing to say comes back as an empty box.
gui::Element status_part(gui::Window& window, App& app, const GithubView& view, const std::string& id,
                         const std::optional<PullKey>& key, bool may_review, const std::optional<AgentStatus>& status,
                         bool pushed_since, const WeakEntity<GithubView>& model) {
    const RowColors colors = row_colors(app);
    gui::Element part = gui::div().flex_row().flex_none().items_center().gap(gui::rem(0.5));
    if (status) {
        // Waiting means that the status is Pending and the key still stands in review_line. A
        // Pending status outside that line gets the spinner and no Cancel button. The test for a
        // key comes first because *key is read right after it.
        const bool waits = key && status->kind == AgentStatus::Kind::Pending &&
                           std::ranges::find(view.review_line, *key) != view.review_line.end();
        // No spinner while the agent asks something, because then the next step is the user's. The
        // same flag turns the text to the warning color and the button from Watch to a primary
        // Answer.
        if (!waits && !status->asks) part.child(kit::spinner(window, "queue-busy-" + id).xsmall());
        part.child(status_label(status->text, status->asks ? colors.warning : colors.muted));
        if (status->kind == AgentStatus::Kind::Chatting) {
            // Copied because the handler runs after this draw, when status is gone. The chat host
            // is looked up again at the click, and without one the click does nothing.
            const std::int64_t chat = status->chat;
            part.child(kit::button(window, "queue-watch-" + id)
                           .label(status->asks ? "Answer" : "Watch")
                           .variant(status->asks ? kit::ButtonVariant::Primary : kit::ButtonVariant::Outline)
                           .xsmall()
                           .on_click([chat](const gui::ClickEvent&, gui::Window&, App& a) {
                               if (auto* host = review_chat_host(a)) host->show_chat(a, chat);
                           })
                           .build());
        }
        // waits is true only with a key, which is what makes reading *key in the handler's capture
        // valid.
        if (waits)
            part.child(
                kit::button(window, "queue-unline-" + id)
                    .label("Cancel")
                    .outline()
                    .xsmall()
                    .on_click(on_model(model, [k = *key](GithubView& v, Cx& cx) { queue::cancel_waiting(v, k, cx); }))
                    .build());
        return part;
    }
    const ReviewSummary* summary = nullptr;
    if (key)
        if (auto found = view.summaries.find(*key); found != view.summaries.end()) summary = &found->second;
    if (!summary) {
        if (key) {
            // A chat bound to this pull request adds something only if its state is Stopped.
            // Without a host or a known state the row stays silent about it. In each case the code
            // goes on to the Review button, so a stopped review can be started again beside "See
            // why".
            if (auto bound = view.review_chats.find(*key); bound != view.review_chats.end()) {
                const ReviewChatHost* host = review_chat_host(app);
                auto state = host ? host->chat_state(app, bound->second.project, bound->second.chat) : std::nullopt;
                if (state && state->kind == ChatState::Kind::Stopped) {
                    const std::int64_t chat = bound->second.chat;
                    part.child(status_label("The review stopped", colors.danger))
                        .child(kit::button(window, "queue-why-" + id)
                                   .label("See why")
                                   .outline()
                                   .xsmall()
                                   .on_click([chat](const gui::ClickEvent&, gui::Window&, App& a) {
                                       if (auto* h = review_chat_host(a)) h->show_chat(a, chat);
                                   })
                                   .build());
                }
            }
        }
        // queue_row decides may_review from the tab. The key is needed as well, since it is what
        // the handler passes on to request_review.
        if (key && may_review)
            part.child(
                kit::button(window, "queue-review-" + id)
                    .label("Review")
                    .icon("icons/bot.svg")
                    .outline()
                    .xsmall()
                    .tooltip("Start an agent on this one")
                    .on_click(on_model(model, [k = *key](GithubView& v, Cx& cx) { queue::request_review(v, k, cx); }))
                    .build());
        return part;
    }
    if (summary->open_findings == 0) {
        part.child(status_label("No findings", colors.success));
    } else {
        // critical and major share the danger color, minor gets the warning color, and any other
        // severity is muted.
        const QColor color = summary->worst_severity == "critical" || summary->worst_severity == "major" ? colors.danger
                             : summary->worst_severity == "minor" ? colors.warning
                                                                  : colors.muted;
        // Three open findings, two of them major, read "3 findings, 2 major"; a single one reads
        // "1 finding, 1 minor".
        part.child(status_label(
            fmt::format("{} finding{}, {} {}", summary->open_findings, summary->open_findings == 1 ? "" : "s",
                        summary->worst_count, summary->worst_severity),
            color));
    }
    // summary points into the view's map, which can change before a click arrives, so the handlers
    // below take the id by value.
    const std::int64_t review_id = summary->review_id;
    // A push comes before reading: the fixes are offered for checking even if findings are open,
    // and also if none are. With no push and nothing open, the label stands without a button.
    if (pushed_since) {
        part.child(
            kit::button(window, "queue-again-" + id)
                .label("Check the fixes")
                .xsmall()
                .tooltip("The author pushed since this review")
                .on_click(on_model(model, [review_id](GithubView& v, Cx& cx) { queue::check_fixes(v, review_id, cx); }))
                .build());
    } else if (summary->open_findings > 0) {
        part.child(kit::button(window, "queue-read-" + id)
                       .label("Read")
                       .variant(kit::ButtonVariant::Primary)
                       .xsmall()
                       .on_click(on_model(model, [review_id](GithubView& v, Cx& cx) { v.open_review(review_id, cx); }))
                       .build());
    }
    return part;
}

// Draws one pull request. Without a key the repository name stays empty, and there is no status,
// no hints, no checkbox and no click to open it; the row then just shows what the search gave.
gui::Element queue_row(gui::Window& window, App& app, const GithubView& view, InboxGroup tab, const InboxPull& entry,
                       const std::optional<PullKey>& key, bool pickable, const WeakEntity<GithubView>& model) {
    const RowColors colors = row_colors(app);
    const github::FoundPull& pull = entry.pull;
    // The row and its parts all use this id, each behind a prefix of its own, which keeps them
    // apart from one another within the row.
    const std::string id = row_id(entry, key);
    const std::string repo_name = key ? fmt::format("{}/{}", key->owner, key->name) : std::string();
    const std::optional<AgentStatus> status = key ? queue::agent_status(view, app, *key) : std::nullopt;
    // Points into view.hints and is used for this draw alone; no handler below captures it. Null
    // means that no hints are known, and then the pills made from them are left out.
    const ReviewHints* hints = nullptr;
    if (key)
        if (auto found = view.hints.find(*key); found != view.hints.end()) hints = &found->second;

    gui::Element row = gui::div()
                           .id("github-found-" + id)
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5))
                           .py(gui::rem(0.5))
                           .px(gui::rem(0.625))
                           .role(gui::AccessRole::ListItem)
                           .label(fmt::format("{} #{} {}", repo_name, pull.number, pull.title))
                           .set(kit::BoxLook{.radius = gui::rem(0.375),
                                             .border = colors.border,
                                             .background = std::nullopt,
                                             .hover = kit::color(app, "list.hover.background")});
    if (tab == InboxGroup::ReviewRequested) {
        // The slot is added on this tab even when it stays empty, so the titles line up between
        // the section with checkboxes and those without.
        gui::Element slot = gui::div().flex_none().w(gui::rem(1.25)).flex_row().items_center();
        // The checkbox hands over the state it now has, and toggle_pick gets that state rather
        // than an order to flip, together with a copy of the key.
        if (pickable && key)
            slot.child(kit::checkbox(window, "queue-pick-" + id)
                           .checked(view.picked.contains(*key))
                           .small()
                           .on_change([model, k = *key](bool checked, gui::Window&, App& a) {
                               model.update_if_live(
                                   a, [&](GithubView& v, Cx& cx) { queue::toggle_pick(v, k, checked, cx); });
                           })
                           .build());
        row.child(std::move(slot));
    }

    // On the user's own tab the author would be the same in each row, so the login is left out
    // there. Elsewhere the line reads like "owner/name #12 · login · age".
    std::string meta = tab == InboxGroup::Authored
                           ? fmt::format("{} #{} \u00b7 {}", repo_name, pull.number, age_label(app, pull.updated_at))
                           : fmt::format("{} #{} \u00b7 {} \u00b7 {}", repo_name, pull.number, pull.author.login,
                                         age_label(app, pull.updated_at));
    // The zero minimum width lets this line, and the text inside it, shrink below the width of
    // their content. Without it a long repository name would widen the row instead of being cut
    // off.
    gui::Element second = gui::div()
                              .flex_row()
                              .items_center()
                              .gap(gui::rem(0.25))
                              .text_xs()
                              .text_color(colors.muted)
                              .min_w(gui::px(0))
                              .child(gui::div().truncate().min_w(gui::px(0)).child(std::move(meta)));
    if (pull.draft) second.child(pill("draft", colors.muted));
    if (is_bot(pull)) second.child(pill("bot", colors.muted));
    // Names a team only when the request did not reach the user directly. If several teams were
    // asked, just the first is shown; front() needs the test for an empty list before it.
    if (tab == InboxGroup::ReviewRequested && pull.details && !pull.details->review_requested_from_me &&
        !pull.details->requested_teams.empty())
        second.child(pill(fmt::format("team {}", pull.details->requested_teams.front()), colors.muted));
    if (hints) {
        // A push wins over "reviewed", so at most one of these two pills appears. The user's own
        // tab shows neither, and leaves out the risk areas further down as well.
        if (tab != InboxGroup::Authored && hints->pushed_since_review)
            second.child(pill("pushed since your review", colors.info));
        else if (tab != InboxGroup::Authored && hints->reviewed)
            second.child(pill("reviewed", colors.muted));
        second.child(pill(fmt::format("{} \u00b7 {} lines", size_word(hints->size), hints->lines), colors.muted));
        // checks holds one state at a time, so at most one of the three pills is added, and none
        // for NoChecks.
        if (hints->checks == github::ChecksState::Passing) second.child(pill("checks passed", colors.success));
        if (hints->checks == github::ChecksState::Failing) second.child(pill("checks failing", colors.danger));
        if (hints->checks == github::ChecksState::Pending) second.child(pill("checks running", colors.warning));
        if (tab != InboxGroup::Authored)
            for (const std::string& area : hints->risk_areas) second.child(pill(area, colors.warning));
    }

    // The click that opens the pull request belongs to this inner part and not to the whole row,
    // so the checkbox before it and the buttons after it stay outside its area.
    gui::Element body = gui::div()
                            .id("queue-open-" + id)
                            .flex_row()
                            .flex_1()
                            .min_w(gui::px(0))
                            .items_center()
                            .gap(gui::rem(0.5))
                            .child(gui::svg("icons/git-pull-request.svg")
                                       .size(gui::rem(0.875))
                                       .flex_none()
                                       .text_color(pull.draft ? colors.muted : colors.success))
                            .child(gui::div()
                                       .flex_col()
                                       .flex_1()
                                       .min_w(gui::px(0))
                                       .gap(gui::rem(0.125))
                                       .child(gui::div().text_sm().truncate().child(pull.title))
                                       .child(std::move(second)));
    if (key) {
        // Worked out while drawing and then captured, so a click tells open_pull_of what the row
        // showed at that time, even if the summaries have changed since.
        const bool findings = [&] {
            auto found = view.summaries.find(*key);
            return found != view.summaries.end() && found->second.open_findings > 0;
        }();
        body.cursor_pointer().on_click(
            on_model(model, [k = *key, findings](GithubView& v, Cx& cx) { v.open_pull_of(k, findings, cx); }));
    }
    row.child(std::move(body));

    const bool pushed = hints && hints->pushed_since_review;
    // A new review can be asked for on the first tab, on the Reviewed tab only after new commits,
    // and never on the user's own tab. status_part still drops the button when a summary or an
    // agent status exists.
    const bool may_review = tab == InboxGroup::ReviewRequested || (tab == InboxGroup::Reviewed && pushed);
    row.child(status_part(window, app, view, id, key, may_review, status, pushed, model));
    return row;
}

gui::Element batch_bar(gui::Window& window, App& app, const GithubView& view, const std::vector<PullKey>& not_started,
                       const WeakEntity<GithubView>& model) {
    // Counts the ticked keys among those not started. view.picked may hold others, and counting
    // those would make the button promise more reviews than this list offers. count_if gives a
    // signed number, hence the cast.
    const std::size_t ticked = static_cast<std::size_t>(
        std::ranges::count_if(not_started, [&](const PullKey& key) { return view.picked.contains(key); }));
    const std::size_t n = not_started.size();

    std::string agent_name = "an agent";
    // A chosen id that matches no supported agent keeps the words "an agent"; with no choice made,
    // the default agent's name is shown.
    if (view.queue_agent) {
        if (const auto* chosen = agent::supported_agent(*view.queue_agent)) agent_name = std::string(chosen->name);
    } else {
        agent_name = std::string(agent::default_agent(view.store).name);
    }
    std::string template_name;
    if (view.queue_template)
        if (auto chosen = review::template_by_id(view.store, *view.queue_template)) template_name = chosen->name;
    // Covers three cases at once: no template chosen, an id that is no longer found, and a
    // template with an empty name. Each falls back to the name of the store's review template.
    if (template_name.empty()) template_name = review::review_template(view.store).name;

    // The closure that fills the menu can run after this draw, so it takes its own copies of the
    // handle and the two ids and doesn't refer to the view.
    const store::StoreHandle store = view.store;
    const std::optional<std::string> agent_id = view.queue_agent;
    const std::optional<std::string> template_id = view.queue_template;
    gui::Element reviewer = kit::dropdown_menu(
        "queue-reviewer-menu",
        kit::button(window, "queue-reviewer")
            .label(fmt::format("{} \u00b7 {}", agent_name, template_name))
            .ghost()
            .xsmall()
            .tooltip("The agent and the template these reviews use")
            .build(),
        [store, agent_id, template_id, model](kit::PopupMenu menu, gui::Window&, Context<kit::PopupMenu>& mcx) {
            return agent_template_menu(std::move(menu), mcx.app(), store, agent_id, template_id, model);
        },
        window, app);

    // The box for all is ticked only when each listed pull request is. With two of three ticked it
    // stays empty, so the next click ticks the rest, while the button reads "Review 2". With none
    // ticked the button loses its number and is disabled. render_queue calls this only for a list
    // that isn't empty, so the label never speaks of zero.
    return gui::div()
        .id("queue-batch")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .py(gui::rem(0.375))
        .px(gui::rem(0.75))
        .border_b(1)
        .border_color(kit::color(app, "border"))
        .child(kit::checkbox(window, "queue-select-all")
                   .checked(ticked > 0 && ticked == n)
                   .small()
                   .label(n == 1 ? std::string("1 not reviewed yet") : fmt::format("{} not reviewed yet", n))
                   .on_change([model, not_started](bool checked, gui::Window&, App& a) {
                       // not_started is the copy taken at drawing, so the click applies to the
                       // rows the user saw.
                       model.update_if_live(
                           a, [&](GithubView& v, Cx& cx) { queue::pick_all(v, checked, not_started, cx); });
                   })
                   .build()
                   .tooltip("Tick them all"))
        .child(gui::div().flex_1())
        .child(std::move(reviewer))
        .child(kit::button(window, "queue-review-selected")
                   .label(ticked > 0 ? fmt::format("Review {}", ticked) : std::string("Review"))
                   .icon("icons/bot.svg")
                   .primary()
                   .xsmall()
                   .disabled(ticked == 0)
                   .tooltip(ui::wrap_tip_text(fmt::format(
                       "Each runs on its own copy of the repository and only reads; nothing is sent until you "
                       "finish the review. {} run at a time, the rest wait their turn.",
                       reviews_at_once)))
                   .on_click(on_model(model, [](GithubView& v, Cx& cx) { queue::review_picked(v, cx); }))
                   .build());
}

kit::PopupMenu shown_menu(kit::PopupMenu menu, bool drafts, bool bots, const WeakEntity<GithubView>& model) {
    // set_shown takes both switches at once. Each entry therefore flips its own and passes the
    // other as it stood when the menu was built; leaving that out would reset it. With drafts off
    // and bots on, "Show drafts" sends {true, true}.
    return std::move(menu)
        .id("menu:inbox-shown")
        .item({.label = "Show drafts",
               .checked = drafts,
               .on_click =
                   [model, drafts, bots](gui::Window&, App& a) {
                       model.update_if_live(a, [&](GithubView& v, Cx& cx) { v.set_shown({!drafts, bots}, cx); });
                   }})
        .item({.label = "Show pull requests from bots",
               .checked = bots,
               .on_click = [model, drafts, bots](gui::Window&, App& a) {
                   model.update_if_live(a, [&](GithubView& v, Cx& cx) { v.set_shown({drafts, !bots}, cx); });
               }});
}

// Draws the title bar of the tab. The empty div that grows stands between the title and the
// controls and pushes them to the right edge, so whatever is added to the row after it lands
// there.
gui::Element header(gui::Window& window, App& app, const GithubView& view, InboxGroup tab, std::size_t fetched,
                    const gui::TextInput& filter, const WeakEntity<GithubView>& model) {
    const QueueLook look = queue_look(tab);
    gui::Element row =
        gui::div()
            .id("queue-header")
            .flex_row()
            .flex_none()
            .items_center()
            .h(gui::rem(2.5))
            .px(gui::rem(0.75))
            .gap(gui::rem(0.5))
            .border_b(1)
            .border_color(kit::color(app, "border"))
            .child(gui::svg(qstring(look.icon)).size(gui::rem(0.875)).flex_none())
            .child(
                gui::div().id("queue-title").text_size(gui::rem(0.875)).font_semibold().child(std::string(look.title)))
            .child(gui::div().flex_1());
    if (view.loading) row.child(kit::spinner(window, "queue-searching").small());
    // The filter field appears from seven fetched pull requests on. The count is of those fetched,
    // not of those listed, so typing a filter that leaves two rows doesn't take the field away
    // under the user's hands.
    if (fetched > 6)
        row.child(gui::div()
                      .w(gui::rem(11.25))
                      .flex_none()
                      .child(kit::text_field(window, "inbox-filter", filter).small().prefix_icon("icons/search.svg")));
    // The switches for drafts and bots and the choice of order exist on this tab alone. The note
    // about hidden rows in render_queue is bound to the same tab.
    if (tab == InboxGroup::ReviewRequested) {
        // Copied so that the menu's closure holds plain values and no reference to the view.
        const bool drafts = view.show_drafts;
        const bool bots = view.show_bots;
        row.child(kit::dropdown_menu(
            "inbox-shown-menu",
            kit::icon_button(window, "inbox-shown", "icons/sliders-horizontal.svg")
                .ghost()
                .xsmall()
                .tooltip("Drafts and pull requests from bots")
                .build()
                .label("What the list shows"),
            [drafts, bots, model](kit::PopupMenu menu, gui::Window&, Context<kit::PopupMenu>&) {
                return shown_menu(std::move(menu), drafts, bots, model);
            },
            window, app));
        // The label names the order in force, and a click changes to the other one. The tip lists
        // the criteria in the order in which review_first_key compares them, so a change there has
        // to be repeated in this text.
        row.child(kit::button(window, "inbox-sort")
                      .label(view.review_first ? "Review first" : "Newest first")
                      .ghost()
                      .xsmall()
                      .tooltip(ui::wrap_tip_text(view.review_first
                                                     ? "Sorted for review: pushed since your review, CI not failing, "
                                                       "risky, small. Click for newest first."
                                                     : "Sorted by date. Click to sort for review."))
                      .on_click(on_model(model, [](GithubView& v, Cx& cx) { v.toggle_review_first(cx); }))
                      .build());
    }
    return row;
}

}  // namespace

// Fills one menu with two lists, agents and then review templates. A choice just stores an id in
// the view and notifies; it starts no review. batch_bar reads both ids at its next draw for the
// label of the button, and hands them back here for the ticks.
kit::PopupMenu agent_template_menu(kit::PopupMenu menu, const App&, const store::StoreHandle& store,
                                   const std::optional<std::string>& agent_id,
                                   const std::optional<std::string>& template_id, const WeakEntity<GithubView>& model) {
    menu.id("menu:queue-reviewer");
    menu.label("Agent");
    for (const agent::SupportedAgent& row : agent::supported_agents()) {
        // Agents for which agent_found says no are left out, so the list may be shorter than that
        // of the supported ones, or empty.
        if (!agent_found(row)) continue;
        const std::string id(row.id);
        // The stored id is resolved first and the names are compared, so the tick follows the
        // agent that the id leads to. An unset or unknown id gives null, and then no agent is
        // ticked.
        const agent::SupportedAgent* chosen = agent_id ? agent::supported_agent(*agent_id) : nullptr;
        menu.item({.label = std::string(row.name),
                   .id = "queue-agent-" + id,
                   .checked = chosen && chosen->name == row.name,
                   .on_click = [model, id](gui::Window&, App& a) {
                       model.update_if_live(a, [&](GithubView& v, Cx& cx) {
                           v.queue_agent = id;
                           cx.notify();
                       });
                   }});
    }
    menu.separator();
    menu.label("Template");
    // Stands in for the choice while none is made, so the template that would be used by default
    // carries the tick.
    const std::string fallback = review::review_template(store).id;
    for (const review::Template& shown : review::load_templates(store)) {
        // The store's templates can be of other kinds, which have no place in a choice of
        // reviewer.
        if (shown.kind != review::TemplateKind::Review) continue;
        const std::string id = shown.id;
        menu.item({.label = shown.name,
                   .id = "queue-template-" + id,
                   .checked = id == template_id.value_or(fallback),
                   .on_click = [model, id](gui::Window&, App& a) {
                       model.update_if_live(a, [&](GithubView& v, Cx& cx) {
                           v.queue_template = id;
                           cx.notify();
                       });
                   }});
    }
    return menu;
}

// Puts the tab together from top to bottom. The numbers it needs are all taken before any element
// is built, because the header, the empty text and the note about hidden rows depend on different
// ones: what was fetched, what was hidden and what is listed.
gui::Element render_queue(gui::Window& window, App& app, const GithubView& view, const WeakEntity<GithubView>& model,
                          InboxGroup tab, const gui::TextInput& filter) {
    const QueueLook look = queue_look(tab);
    // A tab without a result has no entry here. It counts as nothing fetched and nothing hidden,
    // and each later use tests for the end again before it reads the entry.
    const auto entry = view.inbox.find(tab);
    const std::size_t fetched = entry == view.inbox.end() ? 0 : entry->second.pulls.size();
    std::vector<const InboxPull*> shown = view.inbox_pulls(tab);
    std::size_t hidden_drafts = 0, hidden_bots = 0;
    if (entry != view.inbox.end()) {
        hidden_drafts = count_hidden(entry->second.pulls, view.show_drafts, view.show_bots, HiddenKind::Drafts);
        hidden_bots = count_hidden(entry->second.pulls, view.show_drafts, view.show_bots, HiddenKind::NotDrafts);
    }
    // The other tabs have no switches for hiding, so they count as complete. On the first tab, ten
    // fetched and seven shown mean that something was left out. shown has to be measured here,
    // before the next step moves it away.
    const bool everything_shown = tab != InboxGroup::ReviewRequested || fetched == shown.size();
    const bool filtering = !filter_query(view.filter).empty();
    queue::Sections built = queue::sections(view, app, tab, std::move(shown));
    // Counts the rows that the sections really hold, since those are what the user sees; the empty
    // text and the word "here" in the note both go by it.
    std::size_t listed = 0;
    for (const auto& section : built.sections) listed += section.rows.size();

    gui::Element page = gui::div()
                            .id("github-queue")
                            .flex_col()
                            .flex_1()
                            .min_w(gui::px(0))
                            .h_full()
                            .child(header(window, app, view, tab, fetched, filter, model));
    if (!built.not_started.empty()) page.child(batch_bar(window, app, view, built.not_started, model));
    // An error doesn't replace the list: it gets a line of its own above, and rows held by the
    // same result are still drawn below.
    if (entry != view.inbox.end() && entry->second.error)
        page.child(gui::div()
                       .id("github-inbox-error")
                       .text_size(gui::rem(0.875))
                       .text_color(kit::color(app, "danger.background"))
                       .py(gui::rem(0.5))
                       .px(gui::rem(0.75))
                       .child(*entry->second.error));

    // The zero minimum height lets the list become smaller than its content, so it scrolls within
    // the page instead of stretching it.
    gui::Element list = gui::div()
                            .id("github-inbox-list")
                            .flex_col()
                            .flex_1()
                            .min_h(gui::px(0))
                            .overflow_y_scroll()
                            .p(gui::rem(0.5))
                            .gap(gui::rem(0.75));
    const bool unread = entry != view.inbox.end() && entry->second.error.has_value();
    // Saying that nothing waits would be untrue while a search still runs or after one failed, so
    // the text is held back in both cases. With a filter typed in, "Nothing matches." is shown
    // even after an error, though still not while loading.
    if (listed == 0 && !view.loading && (filtering || !unread))
        list.child(gui::div()
                       .id("github-inbox-empty")
                       .text_size(gui::rem(0.875))
                       .text_color(kit::color(app, "muted.foreground"))
                       .p(gui::rem(0.75))
                       .child(filtering ? std::string("Nothing matches.") : std::string(look.empty_text)));
    for (const auto& section : built.sections) {
        // The id comes from the section and not from its position, so a group keeps its id when
        // another one above it appears or goes away.
        gui::Element group = gui::div()
                                 .id(fmt::format("queue-group-{}", section.look.id))
                                 .flex_col()
                                 .gap(gui::rem(0.25))
                                 .child(gui::div()
                                            .flex_row()
                                            .items_center()
                                            .h(gui::rem(1.5))
                                            .px(gui::rem(0.25))
                                            .gap(gui::rem(0.5))
                                            .child(gui::div()
                                                       .text_size(gui::rem(0.875))
                                                       .font_semibold()
                                                       .child(std::string(section.look.title)))
                                            .child(gui::div()
                                                       .text_xs()
                                                       .text_color(kit::color(app, "muted.foreground"))
                                                       .child(std::to_string(section.rows.size()))));
        // The key is made afresh for each row and lives only for this call, which is why queue_row
        // copies it into its handlers. Whether a row may have a checkbox is decided by its
        // section.
        for (const InboxPull* row : section.rows)
            group.child(queue_row(window, app, view, tab, *row, pull_key(*row), section.look.pickable, model));
        list.child(std::move(group));
    }
    // Held back while a filter is in use, when missing rows are no sign of the switches. The
    // counts in the note come from count_hidden, which looks at all fetched pull requests.
    if (!everything_shown && !filtering) {
        list.child(gui::div()
                       .id("inbox-hidden")
                       .flex_row()
                       .items_center()
                       .px(gui::rem(0.25))
                       .gap(gui::rem(0.5))
                       .child(gui::div()
                                  .text_xs()
                                  .text_color(kit::color(app, "muted.foreground"))
                                  .child(hidden_note(hidden_drafts, hidden_bots, listed > 0)))
                       .child(kit::button(window, "inbox-show-hidden")
                                  .label("Show")
                                  .ghost()
                                  .xsmall()
                                  .on_click(on_model(model,
                                                     [](GithubView& v, Cx& cx) {
                                                         // Turns on both switches at once, whichever of them
                                                         // hid the rows, so a single click brings back all
                                                         // that the note counted.
                                                         v.set_shown({true, true}, cx);
                                                     }))
                                  .build()));
    }
    // Added last, after the header, the bar and the error line, which therefore stay in place
    // above while the list scrolls.
    page.child(std::move(list));
    return page;
}

}  // namespace github_view
