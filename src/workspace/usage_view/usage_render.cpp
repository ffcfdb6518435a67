/*
 * Turns usage figures that have already been read into the element tree of the usage view. The
 * render method at the end drives it: a header, then either a reading state while there is no data
 * or the figures, chart, limit warning and table, then a footer. The parts receive the view's
 * state and the sums by reference and keep none of it; click and hover handlers hold a weak handle
 * and change the view through its own methods. Reported limits are kept by agent name while rows
 * carry agent ids, so the two are joined through the supported agent's record.
 */
#include "workspace/usage_view/usage_render.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>
#include <QUrl>

#include "agent/connection/supported_agents.h"
#include "agent/panel_views/panel_drawing.h"
#include "agent/setup_views/agent_icon.h"
#include "base/utf8.h"
#include "gui/services.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/menu.h"
#include "kit/tabs.h"
#include "kit/theme.h"
#include "workspace/chrome/agent_limits.h"
#include "workspace/chrome/workspace_colour.h"
#include "workspace/usage_view/usage_data.h"
#include "workspace/usage_view/usage_texts.h"
#include "workspace/usage_view/usage_view.h"

namespace workspace {

namespace {

// Number of table rows drawn until the user asks for the rest. With 11 rows the table draws 8 and
// its button offers "Show 3 more".
constexpr std::size_t first_rows = 8;
// Used both as the height of the tallest bar and as the height of the column around each bar. The
// two have to stay equal, or the tallest bar would no longer fill its column.
constexpr float chart_height_px = 72.0f;

// The index is a position in CHART_AGENTS, the same order that the per-agent token arrays use, so
// a caller passes its array index straight in. It must lie within CHART_AGENTS, as it is not
// checked. An id that no supported agent carries is drawn in gray.
QColor agent_colour(std::size_t index) {
    for (const agent::SupportedAgent& row : agent::supported_agents())
        if (row.id == CHART_AGENTS[index]) return QColor::fromRgb(row.color);
    return QColor(Qt::gray);
}

// Normal leaves the switch and shares the final return, so a value outside the three enumerators
// still gets a colour. Without a default case a compiler can point out an enumerator added later.
QColor level_colour(agent::RateLevel level, const runtime::App& app) {
    switch (level) {
        case agent::RateLevel::Warning:
            return kit::color(app, "warning.background");
        case agent::RateLevel::Exhausted:
            return kit::color(app, "danger.background");
        case agent::RateLevel::Normal:
            break;
    }
    return kit::color(app, "success.background");
}

// Asks the application's clock rather than the system directly, so the time shown follows whatever
// clock the app was given. The result is whole seconds, the unit reset_text receives for the
// current time.
std::int64_t now_seconds(const runtime::App& app) {
    using namespace std::chrono;
    return duration_cast<seconds>(app.clock().system_now().time_since_epoch()).count();
}

// Changes ASCII letters only. Bytes of multi-byte UTF-8 characters are outside A to Z, so they
// pass through untouched and the text stays valid, and the result doesn't depend on the locale.
std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The cell neither grows nor shrinks, so cells of the same width stay in one column whatever text
// they hold. The table header and the model rows depend on this for their alignment.
gui::Element fixed_cell(float width_rem, std::string text) {
    return gui::div().w(gui::rem(width_rem)).flex_none().text_right().child(std::move(text));
}

// An id that isn't supported falls back to the first supported agent, so callers can use the
// reference without a check. This needs the list of supported agents to hold at least one entry.
const agent::SupportedAgent& agent_or_first(std::string_view id) {
    if (const agent::SupportedAgent* row = agent::supported_agent(id)) return *row;
    return agent::supported_agents().front();
}

// Looks limits up by the agent's full name, not its id; passing an id would find nothing. The
// pointer refers into the given limits and is valid only while they live unchanged. Null means the
// agent has no entry, which is distinct from an entry with an empty list.
const std::vector<agent::RateWindow>* limits_of(const AgentRateLimits& limits, std::string_view name) {
    for (const auto& [agent_name, windows] : limits)
        if (agent_name == name) return &windows;
    return nullptr;
}

}  // namespace

gui::Element muted_text(std::string text, const runtime::App& app) {
    return gui::div().text_sm().text_color(kit::color(app, "muted.foreground")).child(std::move(text));
}

// The caption is an element rather than text, so a caller can put more than words under the
// number, as the cost figure does with its info icon. With end set, both lines align to the right
// edge.
gui::Element usage_figure(std::string value, gui::Element caption, bool end) {
    auto block = gui::div().flex_col().gap(gui::rem(0.125));
    if (end) block.items_end();
    return block.child(gui::div().text_size(gui::rem(1.875)).font_weight(700).child(std::move(value)))
        .child(std::move(caption));
}

gui::Element usage_progress_bar(float fraction, QColor colour, const runtime::App& app) {
    // NaN has to be replaced before the clamp, because comparisons with NaN are false and
    // std::clamp would hand it back unchanged. A fraction of 1.3 fills the bar and -0.2 leaves it
    // empty.
    const float share = std::clamp(std::isnan(fraction) ? 0.0f : fraction, 0.0f, 1.0f);
    return gui::div()
        .w_full()
        .h(gui::rem(0.3125))
        .rounded_full()
        .bg(kit::color(app, "muted.background"))
        .child(gui::div().h_full().w(gui::fraction(share)).rounded_full().bg(colour));
}

// Two scales are nested here. The fill's width is the row's total against the scale, and the agent
// segments divide that fill by the row's own total. With a scale of 1000 and a row of 400 and 100
// tokens, the fill covers half the track and its segments take 0.8 and 0.2 of it, so 40% and 10%
// of the track.
gui::Element usage_row_bar(const UsageRow& row, std::uint64_t scale, const runtime::App& app) {
    const std::uint64_t total = row.tokens();
    const float filled = scale == 0 ? 0.0f : static_cast<float>(total) / static_cast<float>(scale);
    auto fill = gui::div()
                    .h_full()
                    .w(gui::fraction(std::clamp(filled, 0.0f, 1.0f)))
                    .rounded_full()
                    .overflow_hidden()
                    .flex_row();
    for (std::size_t i = 0; i < row.per_agent.size(); ++i) {
        if (row.per_agent[i] == 0) continue;
        // The total is replaced by 1 when it is zero so the division stays defined. The fill
        // doesn't let segments shrink, so rounding can at most push the last one slightly past the
        // edge, where the fill's hidden overflow cuts it off.
        const float part = static_cast<float>(row.per_agent[i]) / static_cast<float>(total == 0 ? 1 : total);
        fill.child(gui::div().h_full().w(gui::fraction(part)).flex_none().bg(agent_colour(i)));
    }
    return gui::div()
        .w_full()
        .h(gui::rem(0.3125))
        .rounded(gui::px(9999))
        .bg(kit::color(app, "muted.background"))
        .child(std::move(fill));
}

// Divides the full height of its parent among the agents, so the caller sets the bar's height and
// passes the sum of the same tokens. Tokens of 30 and 10 with a sum of 40 give segments of 75% and
// 25%.
gui::Element usage_bar_segments(const std::array<std::uint64_t, 5>& tokens, std::uint64_t sum) {
    auto stack = gui::div().flex_col().size_full();
    // Children are laid out from the top down, so walking the agents backwards puts index 0 at the
    // bottom of the bar. The test compares before it decrements: the body sees 4 down to 0, and
    // the unsigned index never enters it wrapped around.
    for (std::size_t i = tokens.size(); i-- > 0;) {
        if (tokens[i] == 0) continue;
        const float part = static_cast<float>(tokens[i]) / static_cast<float>(sum == 0 ? 1 : sum);
        stack.child(gui::div().w_full().h(gui::fraction(part)).flex_none().bg(agent_colour(i)));
    }
    return stack;
}

// Upper-casing goes through QString so letters outside ASCII are handled too. The size is passed
// along because a string_view need not end in a null character.
gui::Element section_caption(std::string_view caption, const runtime::App& app) {
    const QString upper = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())).toUpper();
    return gui::div()
        .text_size(gui::rem(0.75))
        .font_weight(600)
        .text_color(kit::color(app, "muted.foreground"))
        .child(upper.toStdString());
}

// A window without a known share yields no chip instead of an empty one. The caller relies on this
// to notice that an agent has nothing to show and to write a short text in its place.
std::optional<gui::Element> limit_chip(const agent::RateWindow& window, const runtime::App& app) {
    if (!window.used) return std::nullopt;
    const QColor colour = level_colour(window.level, app);
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.375))
        .text_xs()
        .child(gui::div()
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(limit_window_label(window.label)))
        .child(gui::div().w(gui::rem(2.25)).flex_none().child(usage_progress_bar(*window.used, colour, app)))
        .child(gui::div().text_color(colour).child(percent_text(*window.used)));
}

// Unlike the chip, this line is drawn even when the share is unknown: the bar stays empty and a
// dash replaces the percentage, so the window's name and reset time can still be read. The first
// three cells have fixed widths, which lines up several windows below each other.
gui::Element limit_line(const agent::RateWindow& window, std::int64_t now_s, const runtime::App& app) {
    const QColor colour = level_colour(window.level, app);
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.75))
        .text_sm()
        .child(gui::div().w(gui::rem(8.125)).flex_none().truncate().child(limit_window_label(window.label)))
        .child(gui::div()
                   .w(gui::rem(5.625))
                   .flex_none()
                   .child(usage_progress_bar(window.used.value_or(0.0f), colour, app)))
        .child(gui::div()
                   .w(gui::rem(2.75))
                   .flex_none()
                   .text_color(colour)
                   .child(window.used ? percent_text(*window.used) : std::string("\u2013")))
        .child(muted_text(reset_text(window.resets_at, now_s), app));
}

// The share is measured against agent_total, which the caller adds up over the agent's whole list
// of models. The name cell takes the remaining width and may shrink to nothing, so a long model
// name is cut short instead of pushing the numbers out.
gui::Element model_usage_row(const ModelUsage& model, std::uint64_t agent_total, const runtime::App& app) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.75))
        .text_sm()
        .child(gui::div()
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .child(model.model.empty() ? std::string("Model not recorded") : model.model))
        .child(muted_text(usage_share_text(model.tokens(), agent_total), app))
        .child(fixed_cell(4.0f, agent::compact_count(model.tokens())));
}

std::optional<LimitWarning> limit_warning(const AgentRateLimits& limits, std::int64_t now_s) {
    // Both pointers refer into the limits, which must stay unchanged during the search. The
    // returned warning holds formatted text of its own, so it can outlive them.
    const std::string* agent_name = nullptr;
    const agent::RateWindow* chosen = nullptr;
    // A window with no known share can only qualify through its level, and it is ranked as if
    // fully used. It therefore beats a window at 0.95 but loses to one reported above 1.0.
    auto value_of = [](const agent::RateWindow& w) { return w.used ? *w.used : 1.0f; };
    for (const auto& [name, windows] : limits)
        for (const agent::RateWindow& window : windows) {
            const bool qualifies = window.level != agent::RateLevel::Normal || (window.used && *window.used >= 0.7f);
            if (!qualifies) continue;
            // Greater or equal means that of two windows with the same share the later one is
            // chosen. The first qualifying window is taken without a comparison, as there is
            // nothing to compare with yet.
            if (!chosen || value_of(window) >= value_of(*chosen)) {
                chosen = &window;
                agent_name = &name;
            }
        }
    if (!chosen) return std::nullopt;
    std::string phrase;
    // The missing share is tested first because the two branches after it dereference the
    // optional. Shares of 1.0 and more read as "has reached", so the sentence never claims more
    // than the whole limit.
    if (!chosen->used)
        phrase = "is close to";
    else if (*chosen->used >= 1.0f)
        phrase = "has reached";
    else
        phrase = fmt::format("has used {} of", percent_text(*chosen->used));
    // The window's label and the reset text land in the middle of a sentence, so their capitals
    // are lowered. The agent's name keeps its own spelling.
    return LimitWarning{
        .text = fmt::format("{} {} its {} \u00b7 {}", *agent_name, phrase, lowered(limit_window_label(chosen->label)),
                            lowered(reset_text(chosen->resets_at, now_s))),
        .level = chosen->level};
}

// A time below 1 means that no price list was read, and one beyond latest_usage_ms is outside the
// range this view formats. Both give no date, and callers then leave the "as of" words out.
std::optional<std::string> prices_date(std::int64_t prices_fetched_at) {
    if (prices_fetched_at < 1 || prices_fetched_at > latest_usage_ms) return std::nullopt;
    return format_local_time(prices_fetched_at, "%-d %b %Y");
}

// Builds the tooltip of the cost figure. Without a price list the note ends after one sentence.
// With one, the date is added only if prices_date accepts it, and the last sentence appears only
// when some tokens had no listed price and are thus absent from the estimate.
std::string cost_note(std::int64_t prices_fetched_at, std::uint64_t unpriced_tokens) {
    if (prices_fetched_at < 1) return "No price list could be read, so there is no estimate.";
    std::string note = "What these tokens would cost at each model's API list price, from LiteLLM's public price list";
    if (auto date = prices_date(prices_fetched_at)) note += fmt::format(" (as of {})", *date);
    note += ". With a subscription you pay its fee instead.";
    if (unpriced_tokens > 0)
        note += fmt::format(" {}: tokens of models without a listed price are not included.",
                            agent::compact_count(unpriced_tokens));
    return note;
}

// The wording follows the width of a bar: a day for the two short ranges, a week for 90 days, a
// month for 12 months. The return after the switch gives a value outside the enumerators the day
// format.
std::string bucket_date_text(UsageDate start, UsageRange range) {
    switch (range) {
        case UsageRange::Last7Days:
        case UsageRange::Last30Days:
            return format_date(start, "%a %-d %b");
        case UsageRange::Last90Days:
            return "Week of " + format_date(start, "%-d %b");
        case UsageRange::Last12Months:
            return format_date(start, "%B %Y");
    }
    return format_date(start, "%a %-d %b");
}

}  // namespace workspace

namespace workspace::usage_view {

namespace {

using Weak = runtime::WeakEntity<UsageView>;

// Drawn whether or not data has arrived, so period and grouping can be chosen during the first
// read. The empty flexible element in the row pushes the grouping and refresh controls to the
// right.
gui::Element header(const UsageView& view, const Weak& weak, gui::Window& window, runtime::App& app) {
    gui::Element trigger = kit::button(window, "usage-range")
                               .icon("icons/calendar.svg")
                               .label(fmt::format("Period: {}", range_label(view.range)))
                               .ghost()
                               .small()
                               .build();
    // The menu builder captures a copy of the range and the weak handle, not the view reference,
    // so it doesn't depend on how long that reference stays valid.
    const UsageRange current = view.range;
    gui::Element period = kit::dropdown_menu(
        "usage-range-menu", std::move(trigger),
        [weak, current](kit::PopupMenu menu, gui::Window&, auto&) {
            // Each item carries its own copy of the range for its click handler. The result of the
            // weak update is dropped, since there is nothing left to change once the view is gone.
            for (UsageRange range : usage_ranges)
                menu.item({.label = std::string(range_label(range)),
                           .id = fmt::format("usage-range-{}", static_cast<int>(range)),
                           .checked = range == current,
                           .on_click = [weak, range](gui::Window&, runtime::App& app) {
                               (void)weak.update(app, [&](UsageView& v, UsageView::Cx& cx) { v.set_range(range, cx); });
                           }});
            return menu;
        },
        window, app);
    // The order of these tabs is a contract with two other places: the selected tab is the numeric
    // value of the view's grouping, and the click handler turns index 1 into workspaces and 2 into
    // models. Reordering the tabs means changing the enum and the handler with them.
    std::vector<kit::Tab> tabs = {{.id = "usage-by-agent", .label = "Agents"},
                                  {.id = "usage-by-workspace", .label = "Workspaces"},
                                  {.id = "usage-by-model", .label = "Models"}};
    gui::Element groups =
        kit::segmented_buttons(
            "usage-group", std::move(tabs), static_cast<std::size_t>(view.grouping),
            [weak](std::size_t index, gui::Window&, runtime::App& app) {
                // An index other than 1 or 2 selects agents, so the first tab needs no test of its
                // own.
                const UsageGrouping picked = index == 1   ? UsageGrouping::ByWorkspace
                                             : index == 2 ? UsageGrouping::ByModel
                                                          : UsageGrouping::ByAgent;
                (void)weak.update(app, [&](UsageView& v, UsageView::Cx& cx) { v.set_grouping(picked, cx); });
            },
            kit::Size::small())
            .render(window, app);
    // The button shows as loading only when a read runs while older data is on screen. During the
    // first read there is no data, and the reading state in the body shows the progress instead.
    gui::Element refresh = kit::icon_button(window, "usage-refresh", "icons/rotate-cw.svg")
                               .tooltip("Read again")
                               .loading(view.data && view.progress)
                               .small()
                               .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& app) {
                                   (void)weak.update(app, [](UsageView& v, UsageView::Cx& cx) { v.refresh(cx); });
                               })
                               .build()
                               .label("Refresh");
    return gui::div()
        .id("usage-header")
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .child(std::move(period))
        .child(gui::div().flex_1())
        .child(std::move(groups))
        .child(std::move(refresh));
}

// Shown only while the view has no data at all. A missing progress object and a total of zero look
// the same: an empty bar and "Looking for them". Once the total is known, 30 of 120 files fill a
// quarter of the bar.
gui::Element reading_state(const UsageView& view, runtime::App& app) {
    // The counters can move while the read goes on in the background. Loading each of them once
    // makes the bar and the text below it show the same pair of numbers.
    const std::uint64_t total = view.progress ? view.progress->total.load() : 0;
    const std::uint64_t done = view.progress ? view.progress->done.load() : 0;
    const float fraction = total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
    return gui::div()
        .id("usage-reading")
        .flex_col()
        .items_center()
        .gap(gui::rem(0.75))
        .py(gui::rem(2))
        .child(gui::div().text_sm().child("Reading the agents' session files\u2026"))
        .child(
            gui::div().w(gui::rem(15)).child(usage_progress_bar(fraction, kit::color(app, "primary.background"), app)))
        .child(muted_text(total > 0 ? fmt::format("{} of {} files \u00b7 the first time takes longest",
                                                  group_thousands(done), group_thousands(total))
                                    : std::string("Looking for them"),
                          app)
                   .id("usage-reading-files"));
}

// The two large figures and the detail line under them. The estimate, worked out from list prices,
// and the cost that agents reported themselves are separate amounts and are never added together.
gui::Element figures(const UsageData& data, const UsageSums& sums, UsageRange range, runtime::App& app) {
    // Without a price list the estimate would be a misleading zero, so a dash is shown. With a
    // list the amount carries an approximation sign, even when it is zero.
    const std::string cost =
        data.prices_fetched_at < 1 ? std::string("\u2013") : "\u2248 " + format_dollars(sums.estimate);
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element cost_caption = gui::div()
                                    .flex_row()
                                    .items_center()
                                    .gap(gui::rem(0.25))
                                    .child(muted_text("at API prices", app))
                                    .child(gui::svg("icons/info.svg")
                                               .id("usage-cost-info")
                                               .size(gui::rem(0.875))
                                               .text_color(muted)
                                               .tooltip(cost_note(data.prices_fetched_at, sums.unpriced_tokens)));
    // The session count is always the first item, so the detail line is never empty. The others
    // join only when they have something to say.
    std::vector<std::string> items;
    items.push_back(fmt::format("{} session{} {}", group_thousands(sums.sessions), sums.sessions == 1 ? "" : "s",
                                range_sentence(range)));
    // Input tokens and cached tokens are counted apart, so the whole input is their sum. With 300
    // uncached and 900 cached the whole is 1200 and the text says 75%. The test for a positive
    // input also keeps the division away from zero.
    if (const std::uint64_t input = add_counts(sums.input_tokens, sums.cached_tokens); input > 0) {
        const float share = static_cast<float>(sums.cached_tokens) / static_cast<float>(input) * 100.0f;
        items.push_back(fmt::format("{:.0f}% of input from cache", share));
    }
    if (sums.output_tokens > 0) items.push_back(agent::compact_count(sums.output_tokens) + " output");
    if (sums.cost > 0) items.push_back(reported_cost_text(sums.cost, sums.currency) + " reported by agents");
    std::string detail;
    for (const std::string& item : items) detail += (detail.empty() ? "" : " \u00b7 ") + item;
    return gui::div()
        .id("usage-figures")
        .flex_col()
        .gap(gui::rem(0.5))
        .child(gui::div()
                   .flex_row()
                   .justify_between()
                   .child(usage_figure(agent::compact_count(sums.tokens()), muted_text("tokens processed", app), false)
                              .id("usage-tokens"))
                   .child(usage_figure(cost, std::move(cost_caption), true).id("usage-cost")))
        .child(muted_text(std::move(detail), app).id("usage-detail"));
}

// Draws one column for each bucket and a line of text below that explains the chart or describes
// the bar under the pointer. Heights are relative to the busiest bucket of the current range, so
// the same day can look taller or shorter in another range.
gui::Element chart(const UsageSums& sums, const UsageView& view, const Weak& weak, runtime::App& app) {
    std::uint64_t maximum = 0;
    for (const UsageBucket& bucket : sums.buckets) maximum = std::max(maximum, bucket.sum());
    // Up to 40 bars have 3 pixels between them and larger numbers have 1, so that the gaps don't
    // eat up the width of many narrow bars.
    auto bars = gui::div().id("usage-bars").flex_row().items_end().gap(gui::px(sums.buckets.size() < 41 ? 3.0f : 1.0f));
    const QColor border = kit::color(app, "border");
    for (std::size_t i = 0; i < sums.buckets.size(); ++i) {
        const UsageBucket& bucket = sums.buckets[i];
        const std::uint64_t sum = bucket.sum();
        // With a maximum of 9000 tokens, a bucket of 3000 gets a third of 72 pixels, so 24. If no
        // bucket has tokens, the maximum is zero and the division is skipped.
        float height = maximum == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(maximum) * chart_height_px;
        // A small bucket would otherwise round away: 50 of 9000 tokens comes to 0.4 pixels and is
        // raised to 2. An empty bucket keeps height zero, so used and unused periods can be told
        // apart.
        if (sum > 0) height = std::max(height, 2.0f);
        auto stack = gui::div()
                         .id(fmt::format("usage-bar-stack-{}", i))
                         .w_full()
                         .h(gui::px(height))
                         .rounded_corners({gui::px(2), gui::px(2), gui::px(0), gui::px(0)})
                         .overflow_hidden()
                         .child(usage_bar_segments(bucket.tokens, sum));
        // The bar under the pointer keeps its full strength while the others fade. With no hovered
        // bar they are all drawn in full.
        if (view.hovered_bar && *view.hovered_bar != i) stack.opacity(0.45f);
        // The hover handler sits on the full-height column rather than on the coloured stack, so
        // pointing above a low or empty bar works too. A zero basis and zero minimum width give
        // the columns equal widths whatever they contain.
        bars.child(gui::div()
                       .id(fmt::format("usage-bar-{}", i))
                       .flex_1()
                       .basis(gui::px(0))
                       .min_w(gui::px(0))
                       .h(gui::px(chart_height_px))
                       .flex_col()
                       .justify_end()
                       .child(std::move(stack))
                       .child(gui::div().w_full().h(gui::px(1)).flex_none().bg(border))
                       .on_hover([weak, i](bool over, gui::Window&, runtime::App& a) {
                           (void)weak.update(a, [&](UsageView& v, UsageView::Cx& cx) { v.hover_bar(i, over, cx); });
                       }));
    }
    // The fixed height keeps the table below from moving when the text changes between the hint
    // and a bar's details.
    gui::Element line = gui::div().id("usage-chart-line").h(gui::rem(1.25)).flex_row().items_center();
    // The hovered index is view state kept apart from the buckets, so it is checked against their
    // present number before use. An index of 20 is fine in a range of 30 bars but past the end in
    // one of 7.
    if (view.hovered_bar && *view.hovered_bar < sums.buckets.size()) {
        const UsageBucket& bucket = sums.buckets[*view.hovered_bar];
        std::vector<std::string> split;
        // Agents without tokens in this bucket are left out. An empty bucket thus gives an empty
        // split, and the line then shows only the date and the total.
        for (std::size_t i = 0; i < bucket.tokens.size(); ++i)
            if (bucket.tokens[i] > 0)
                split.push_back(fmt::format("{} {}", short_agent_name(agent_or_first(CHART_AGENTS[i]).name),
                                            agent::compact_count(bucket.tokens[i])));
        std::string joined;
        for (const std::string& item : split) joined += (joined.empty() ? "" : " \u00b7 ") + item;
        line.gap(gui::rem(0.5))
            .text_sm()
            .child(gui::div().font_weight(500).child(bucket_date_text(bucket.start, view.range)))
            .child(gui::div().child(agent::compact_count(bucket.sum()) + " tokens"));
        if (!split.empty()) line.child(muted_text(std::move(joined), app));
    } else if (!sums.buckets.empty()) {
        line.child(muted_text(fmt::format("{} \u2013 {}, a bar per {}. Point at one to read it.",
                                          format_date(sums.buckets.front().start, "%-d %b"),
                                          format_date(sums.buckets.back().start, "%-d %b %Y"), range_unit(view.range)),
                              app));
    } else {
        line.child(muted_text("", app));
    }
    return gui::div().id("usage-chart").flex_col().gap(gui::rem(0.5)).child(std::move(bars)).child(std::move(line));
}

// What the rows of one table share while they are drawn. The largest row scales the bars and the
// total is the base of the percentages. It holds references to the data and the limits, so it must
// not be kept in a handler or used after the table is built.
struct RowContext {
    const UsageData& data;
    std::uint64_t largest = 0;
    std::uint64_t total = 0;
    const AgentRateLimits& limits;
    std::int64_t now_s = 0;
};

gui::Element row_picture(const UsageRow& row, const UsageData& data, runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    // The lambda is compiled once for each kind of key, and its branches give different element
    // types, so the return type is written out. The place member is only touched in the branches
    // left after agents and models.
    gui::Element picture = std::visit(
        [&](const auto& key) -> gui::Element {
            using K = std::decay_t<decltype(key)>;
            if constexpr (std::is_same_v<K, AgentKey>) {
                return agent::agent_icon(agent_or_first(key.id), 1.125f);
            } else if constexpr (std::is_same_v<K, ModelKey>) {
                return agent::agent_icon(agent_or_first(key.agent), 0.875f);
            } else if (const auto* in = std::get_if<UsageInWorkspace>(&key.place)) {
                // A workspace that is no longer known has no stored colour and gets the first one.
                // The remainder keeps a stored number within the first ten entries, so 13 picks
                // entry 3; the colour table needs at least ten.
                const auto found = data.workspaces.find(in->id);
                const std::uint8_t colour = found == data.workspaces.end() ? 0 : found->second.colour;
                // The table holds hues in degrees while the colour takes a value from 0 to 1, so
                // 180 becomes 0.5. Only the lightness depends on the theme, which makes a
                // workspace keep its hue when the theme changes.
                const float hue = std::clamp(WORKSPACE_COLOURS[colour % 10].hue / 360.0f, 0.0f, 1.0f);
                const bool dark = kit::active_theme(app).mode == theme::Mode::Dark;
                return gui::div()
                    .size(gui::rem(0.625))
                    .rounded(gui::px(3))
                    .bg(kit::qcolor({.h = hue, .s = 0.58f, .l = dark ? 0.62f : 0.48f, .a = 1.0f}));
            } else {
                return gui::svg("icons/folder.svg").size(gui::rem(0.875)).text_color(muted);
            }
        },
        row.key);
    // Icons, squares and folders have different sizes. A box of one width centres them and makes
    // the labels begin at the same place in every row.
    return gui::div()
        .w(gui::rem(1.125))
        .flex_none()
        .flex_row()
        .justify_center()
        .items_center()
        .child(std::move(picture));
}

struct RowLabel {
    std::string text;
    std::optional<std::string> tooltip;
};

// The text names the row and the tooltip adds what the text alone can't tell. A model's tooltip is
// its agent, since otherwise only the icon shows who used it, and a folder's tooltip is its path.
RowLabel row_label(const UsageRow& row, const UsageData& data) {
    return std::visit(
        [&](const auto& key) -> RowLabel {
            using K = std::decay_t<decltype(key)>;
            if constexpr (std::is_same_v<K, AgentKey>) {
                return {std::string(agent_or_first(key.id).name), std::nullopt};
            } else if constexpr (std::is_same_v<K, ModelKey>) {
                const agent::SupportedAgent& owner = agent_or_first(key.agent);
                std::string text = key.model.empty()
                                       ? fmt::format("{} (model not recorded)", short_agent_name(owner.name))
                                       : key.model;
                return {std::move(text), std::string(owner.name)};
            } else {
                return std::visit(
                    [&](const auto& place) -> RowLabel {
                        using P = std::decay_t<decltype(place)>;
                        if constexpr (std::is_same_v<P, UsageInWorkspace>) {
                            // Usage outlives the workspace it belonged to, so a missing id is a
                            // normal case and gets a readable name rather than being dropped from
                            // the table.
                            auto found = data.workspaces.find(place.id);
                            return {found == data.workspaces.end() ? std::string("A removed workspace")
                                                                   : found->second.name,
                                    std::nullopt};
                        } else if constexpr (std::is_same_v<P, UsageFolder>) {
                            // The last part of the path is the label, so "/work/app" reads "app".
                            // A path such as "/" or one that ends in a slash has no last part and
                            // is shown whole. Paths need not be valid UTF-8, hence the lossy
                            // conversion for display.
                            const std::filesystem::path path(place.path);
                            std::string name = base::lossy_utf8(path.filename().native());
                            if (name.empty()) name = base::lossy_utf8(place.path);
                            return {std::move(name), home_relative_path(path)};
                        } else if constexpr (std::is_same_v<P, UsageTemporary>) {
                            return {"Temporary folders", "Scratch work in the system's temporary folders, together."};
                        } else {
                            return {
                                "Folder not recorded",
                                "Gemini CLI's files and some older sessions don't say which folder they worked in."};
                        }
                    },
                    key.place);
            }
        },
        row.key);
}

// The width is given in pixels at 16 to the rem: 64 becomes 4 rem and 80 becomes 5. These must
// match the widths of the header cells above, or the numbers leave their columns.
gui::Element number_cell(float width_px, std::string text, bool emphasised, runtime::App& app) {
    return gui::div()
        .w(gui::rem(width_px / 16.0f))
        .flex_none()
        .text_right()
        .text_sm()
        .text_color(kit::color(app, emphasised ? "foreground" : "muted.foreground"))
        .child(std::move(text));
}

// The panel below an opened agent row. Its coloured left border carries the agent's colour, and
// its left margin of 1.625 rem sets it under the row's name. The entry may be null here, which
// only changes the explanation at the bottom.
gui::Element agent_detail(UsageView& view, const UsageRow& row, const UsageAgent* entry,
                          const agent::SupportedAgent& supported, const RowContext& context, gui::Window& window,
                          runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    QColor line = QColor::fromRgb(supported.color);
    line.setAlphaF(0.6f);
    auto panel = gui::div()
                     .id(fmt::format("usage-detail-{}", supported.id))
                     .flex_col()
                     .gap(gui::rem(1))
                     .ml(gui::rem(1.625))
                     .mt(gui::rem(0.25))
                     .mb(gui::rem(0.5))
                     .pl(gui::rem(0.75))
                     .border_l(2.0f)
                     .border_color(line);
    auto limits = gui::div().flex_col().gap(gui::rem(0.375)).child(section_caption("Limits", app));
    const auto* windows = limits_of(context.limits, supported.name);
    // An agent without an entry and one with an empty list are treated alike. The text then says
    // why nothing is there, which differs by how the agent makes its limits known.
    if (windows && !windows->empty()) {
        for (const agent::RateWindow& w : *windows) limits.child(limit_line(w, context.now_s, app));
    } else {
        std::string text = supported.id == "codex" ? "Codex keeps its limits in its session files; none found."
                           : supported.id == "claude"
                               ? "Claude Code reports its limits while it works in a Quillmarch chat; none since "
                                 "Quillmarch started."
                               : "Not reported to Quillmarch.";
        limits.child(muted_text(std::move(text), app));
    }
    panel.child(std::move(limits));
    // The models, the busiest day and the number of active days come from the view's own summary
    // for this agent, not from the table row. It is used below without a check, so the view has to
    // return one for the id.
    const auto summary = view.agent_summary(std::string(supported.id));
    auto models = gui::div().flex_col().gap(gui::rem(0.375)).child(section_caption("Models", app));
    std::uint64_t model_total = 0;
    // The sum covers the whole list although at most five models are drawn. The percentages are
    // therefore shares of the agent's full use, and with eight models the five visible ones need
    // not add up to 100.
    for (const ModelUsage& model : summary->models) model_total = add_counts(model_total, model.tokens());
    for (std::size_t i = 0; i < summary->models.size() && i < 5; ++i)
        models.child(model_usage_row(summary->models[i], model_total, app));
    if (summary->models.empty()) {
        std::string label = std::string(range_label(view.range));
        // Lowers the first letter so the label fits inside the sentence. This overwrites the
        // letter instead of converting it, so it relies on the label being non-empty and starting
        // with an L.
        label.front() = 'l';
        models.child(muted_text(fmt::format("None used in the {}.", label), app));
    }
    panel.child(std::move(models));
    std::vector<std::string> parts;
    if (row.estimate > 0) parts.push_back(fmt::format("\u2248 {} at API prices", format_dollars(row.estimate)));
    if (row.unpriced_tokens > 0)
        parts.push_back(fmt::format("{} tokens without a listed price", agent::compact_count(row.unpriced_tokens)));
    if (row.cost > 0)
        parts.push_back(fmt::format("{} reported in Quillmarch chats", reported_cost_text(row.cost, row.currency)));
    // The line appears only for a positive estimate or reported cost. A count of unpriced tokens
    // qualifies those amounts and doesn't bring up the line alone.
    if (row.estimate > 0 || row.cost > 0) {
        std::string joined;
        for (const std::string& part : parts) joined += (joined.empty() ? "" : " \u00b7 ") + part;
        panel.child(muted_text(std::move(joined), app).id("usage-detail-cost"));
    }
    if (summary->busiest)
        panel.child(muted_text(fmt::format("Busiest day {}: {} tokens \u00b7 active on {} day{}",
                                           format_date(summary->busiest->day, "%a %-d %b"),
                                           agent::compact_count(summary->busiest->tokens), summary->active_days,
                                           summary->active_days == 1 ? "" : "s"),
                               app)
                        .id("usage-detail-busiest"));
    // A known session folder means the tokens were read from the agent's own files and cover work
    // outside the program. Without one only chats in this program were counted, and the text has
    // to say so.
    const std::string explanation =
        entry && entry->folder
            ? fmt::format("Tokens from {}'s own session files ({}), wherever it ran.", supported.name,
                          home_relative_path(*entry->folder))
            : fmt::format("What {} reported in Quillmarch chats; sessions elsewhere are not counted.", supported.name);
    auto footer = gui::div()
                      .flex_row()
                      .items_center()
                      .gap(gui::rem(0.5))
                      .child(gui::div().flex_1().min_w(gui::px(0)).text_xs().text_color(muted).child(explanation));
    // Only these two agents have an account page to link to. The address is copied into the click
    // handler, which thus doesn't refer back to anything from this drawing pass.
    if (supported.id == "codex" || supported.id == "claude") {
        const QUrl address(supported.id == "codex" ? QStringLiteral("https://chatgpt.com/codex/settings/usage")
                                                   : QStringLiteral("https://claude.ai/settings/usage"));
        footer.child(kit::button(window, fmt::format("usage-account-{}", supported.id))
                         .label("Plan and limits")
                         .icon("icons/external-link.svg")
                         .outline()
                         .xsmall()
                         .on_click([address](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                             // A failure to open the browser is written to the log with its
                             // causes; the view itself doesn't change.
                             if (auto opened = gui::services(a).desktop->open_url(address); !opened)
                                 QM_LOG_TO("qm_workspace::usage_view", base::log::Level::Warn, "opening {} failed: {}",
                                           address.toString().toStdString(), opened.error().with_causes());
                         })
                         .build());
    }
    panel.child(std::move(footer));
    return panel;
}

// Draws one table row in one of two layouts. A row for a listed agent has a second line with its
// bar and limits and can be opened; any other row is a single line with the bar and the share in
// it.
gui::Element render_row(UsageView& view, const UsageRow& row, const RowContext& context, const Weak& weak,
                        gui::Window& window, runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    const auto* agent_key = std::get_if<AgentKey>(&row.key);
    const UsageAgent* entry = nullptr;
    // Only rows keyed by an agent are searched for. An entry may have no supported agent attached,
    // so that is tested first, and a match thereby guarantees that entry->agent can be used
    // further down.
    if (agent_key)
        for (const UsageAgent& candidate : context.data.agents)
            if (candidate.agent && candidate.agent->id == agent_key->id) entry = &candidate;
    const bool known = entry != nullptr;
    // The order of the test matters: the key is dereferenced only after known holds, and known
    // implies that the row has an agent key. Likewise an open row always has an entry.
    const bool open = known && view.open_agent == agent_key->id;
    const std::uint64_t total = row.tokens();
    RowLabel label = row_label(row, context.data);
    const std::string summary = total == 0 ? std::string("not used")
                                           : fmt::format("{} tokens, {} session{}", agent::compact_count(total),
                                                         row.sessions, row.sessions == 1 ? "" : "s");
    auto first =
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5))
            .child(row_picture(row, context.data, app))
            .child(gui::div().flex_1().min_w(gui::px(0)).text_sm().font_weight(500).truncate().child(label.text));
    if (!known)
        first.child(gui::div().w(gui::rem(5.625)).flex_none().child(usage_row_bar(row, context.largest, app)))
            .child(gui::div()
                       .w(gui::rem(2.25))
                       .flex_none()
                       .text_right()
                       .text_xs()
                       .text_color(muted)
                       .child(usage_share_text(total, context.total)));
    first.child(number_cell(64, total == 0 ? std::string("\u2013") : agent::compact_count(total), total > 0, app))
        .child(number_cell(64, row.sessions == 0 ? std::string("\u2013") : group_thousands(row.sessions), false, app))
        .child(number_cell(80, row.estimate > 0 ? format_dollars(row.estimate) : std::string("\u2013"),
                           row.estimate > 0, app));
    // The box is added even when it stays empty. It matches the blank cell at the end of the
    // header and keeps the number columns in place for rows that can't be opened.
    auto chevron = gui::div().w(gui::rem(0.875)).flex_none();
    if (known)
        chevron.child(gui::svg(open ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                          .size(gui::rem(0.875))
                          .text_color(muted));
    first.child(std::move(chevron));
    // The id comes from the row's key and not from its position, so it stays with the same agent,
    // workspace or model when the order of the rows changes.
    auto line = gui::div()
                    .id("usage-line-" + usage_key_text(row.key))
                    .flex_col()
                    .gap(gui::rem(0.25))
                    .px(gui::rem(0.5))
                    .py(gui::rem(0.375))
                    .rounded(gui::rem(0.375))
                    .label(fmt::format("{}: {}", label.text, summary))
                    .child(std::move(first));
    if (label.tooltip) line.tooltip(*label.tooltip);
    if (known) {
        // The margin of 1.625 rem is the picture's 1.125 plus the gap of 0.5 from the first line,
        // so the bar starts exactly under the name.
        auto second = gui::div().flex_row().items_center().gap(gui::rem(0.75)).ml(gui::rem(1.625));
        second.child(gui::div().w(gui::rem(7.5)).flex_none().child(usage_row_bar(row, context.largest, app)));
        const auto* windows = limits_of(context.limits, entry->agent->name);
        auto chips =
            gui::div().id("usage-limits-" + agent_key->id).flex_1().flex_row().items_center().gap(gui::rem(0.75));
        // Windows may exist and still give no chip because their share is unknown. The flag
        // therefore counts drawn chips, not windows, and decides whether the text in their place
        // is needed.
        bool any = false;
        if (windows)
            for (const agent::RateWindow& w : *windows)
                if (auto chip = limit_chip(w, app)) {
                    chips.child(std::move(*chip));
                    any = true;
                }
        if (!any)
            chips.child(gui::div().text_xs().text_color(muted).child(entry->installed ? "No limits reported"
                                                                                      : "Not installed"));
        second.child(std::move(chips));
        // The whole of both lines reacts to the click, and the panel below does not. The handler
        // owns a copy of the id, because the row it came from need not live until the click.
        line.child(std::move(second))
            .cursor_pointer()
            .hover(gui::PaintStyle{}.bg(kit::color(app, "list.hover.background")))
            .on_click([weak, id = agent_key->id](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                (void)weak.update(a, [&](UsageView& v, UsageView::Cx& cx) { v.toggle_agent(id, cx); });
            });
        if (open) line.bg(kit::color(app, "list.active.background"));
    }
    if (!open) return line;
    // An open row becomes a column of the line and its panel. The panel is outside the line, so it
    // has neither the line's hover colour nor its click handler.
    return gui::div()
        .flex_col()
        .child(std::move(line))
        .child(agent_detail(view, row, entry, *entry->agent, context, window, app));
}

// Needs the view's data to be present, as it is dereferenced without a check; render calls it only
// in that case.
gui::Element table(UsageView& view, const UsageSums& sums, const AgentRateLimits& limits, const Weak& weak,
                   gui::Window& window, runtime::App& app) {
    const QColor muted = kit::color(app, "muted.foreground");
    const char* first_column = view.grouping == UsageGrouping::ByWorkspace ? "Where"
                               : view.grouping == UsageGrouping::ByModel   ? "Model"
                                                                           : "Agent";
    auto head = gui::div()
                    .id("usage-table-header")
                    .flex_row()
                    .items_center()
                    .gap(gui::rem(0.5))
                    .px(gui::rem(0.5))
                    .text_xs()
                    .text_color(muted)
                    .child(gui::div().flex_1().child(first_column));
    // The width covers what a single-line row puts there: a bar of 5.625 rem, a gap of 0.5 and a
    // share of 2.25, together 8.375. Agent rows have their bar on a second line, so this grouping
    // leaves the column out.
    if (view.grouping != UsageGrouping::ByAgent) head.child(fixed_cell(8.375f, "Share").id("usage-share-header"));
    head.child(fixed_cell(4, "Tokens"))
        .child(fixed_cell(4, "Sessions"))
        .child(fixed_cell(5, "At API prices"))
        .child(gui::div().w(gui::rem(0.875)).flex_none());
    auto column = gui::div().id("usage-table").flex_col().gap(gui::rem(0.25)).child(std::move(head));
    // The largest row is searched among all rows, including those not drawn yet. The bars thus
    // keep their lengths when the rest is expanded.
    std::uint64_t largest = 0;
    for (const UsageRow& row : sums.rows) largest = std::max(largest, row.tokens());
    const RowContext context{
        .data = *view.data, .largest = largest, .total = sums.tokens(), .limits = limits, .now_s = now_seconds(app)};
    const std::size_t shown = view.show_all_rows ? sums.rows.size() : std::min(sums.rows.size(), first_rows);
    for (std::size_t i = 0; i < shown; ++i) column.child(render_row(view, sums.rows[i], context, weak, window, app));
    if (sums.rows.empty())
        column.child(muted_text(fmt::format("Nothing used {}.", range_sentence(view.range)), app)
                         .py(gui::rem(1))
                         .id("usage-empty"));
    if (shown < sums.rows.size())
        column.child(kit::button(window, "usage-show-all")
                         .label(fmt::format("Show {} more", sums.rows.size() - shown))
                         .ghost()
                         .small()
                         .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                             (void)weak.update(a, [](UsageView& v, UsageView::Cx& cx) { v.expand_rows(cx); });
                         })
                         .build());
    return column;
}

// Drawn with or without data, so whatever needs the data is guarded below. Until a read time is
// known it says that reading is under way.
gui::Element footer(const UsageView& view, const Weak& weak, gui::Window& window, runtime::App& app) {
    QColor rule = kit::color(app, "border");
    // Scales the border colour's own opacity instead of setting a fixed one, so a theme whose
    // border is already translucent gets a fainter line still.
    rule.setAlphaF(rule.alphaF() * 0.6f);
    const QColor muted = kit::color(app, "muted.foreground");
    auto top =
        gui::div()
            .flex_row()
            .items_center()
            .justify_between()
            .child(kit::button(window, "usage-explain")
                       .icon(view.explanation_open ? "icons/chevron-down.svg" : "icons/chevron-right.svg")
                       .label("How this is counted")
                       .ghost()
                       .xsmall()
                       .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                           (void)weak.update(a, [](UsageView& v, UsageView::Cx& cx) { v.toggle_explanation(cx); });
                       })
                       .build())
            .child(gui::div()
                       .id("usage-read-at")
                       .text_xs()
                       .text_color(muted)
                       .child(view.read_at_ms ? "Read at " + format_local_time(*view.read_at_ms, "%-I:%M %p")
                                              : std::string("Reading\u2026")));
    auto column = gui::div()
                      .id("usage-footer")
                      .flex_col()
                      .gap(gui::rem(0.5))
                      .border_t(1.0f)
                      .border_color(rule)
                      .pt(gui::rem(0.75))
                      .child(std::move(top));
    if (!view.explanation_open) return column;
    auto panel = gui::div()
                     .id("usage-explanation")
                     .flex_col()
                     .gap(gui::rem(0.25))
                     .px(gui::rem(0.5))
                     .text_xs()
                     .text_color(muted)
                     .child(gui::div().child(
                         "Tokens are input (read from a cache or not) and output, as each agent records them. Where an "
                         "agent keeps its own session files on this computer, they are read, so sessions it ran in a "
                         "terminal or an editor count too:"));
    // Before the first read ends there are no agents to list and this part is simply absent.
    // Entries without a supported agent have no name to show and are skipped.
    if (view.data)
        for (const UsageAgent& entry : view.data->agents) {
            if (!entry.agent) continue;
            const std::string text =
                entry.folder
                    ? fmt::format("{}: its session files in {}.", entry.agent->name, home_relative_path(*entry.folder))
                    : fmt::format("{}: what it reported in Quillmarch chats.", entry.agent->name);
            panel.child(gui::div().pl(gui::rem(0.5)).child("\u2022 " + text));
        }
    // The text starts with a space because it is put directly after the word "list" in the
    // paragraph below. Left empty, the sentence closes there without a gap before its full stop.
    std::string as_of;
    if (view.data)
        if (auto date = prices_date(view.data->prices_fetched_at)) as_of = " as of " + *date;
    panel
        .child(gui::div().child("Files are only read, never sent anywhere; what they held is kept in Quillmarch's data "
                                "folder (usage-files.json) so the next read is quick."))
        .child(gui::div()
                   .id("usage-price-paragraph")
                   .child(fmt::format("\"At API prices\" is an estimate: the tokens at each model's list price, from "
                                      "LiteLLM's public price "
                                      "list{}. Quillmarch ships a copy and never downloads it by itself; Update prices "
                                      "fetches the latest from "
                                      "GitHub when you click it. Costs agents reported in Quillmarch chats are shown "
                                      "as reported. Limits are "
                                      "what the agents report while they work.",
                                      as_of)))
        .child(gui::div().child("Work belongs to the workspace whose folder it ran in."));
    auto update = gui::div().flex_row().items_center().gap(gui::rem(0.5)).pt(gui::rem(0.25));
    update.child(kit::button(window, "usage-update-prices")
                     .label(view.updating_prices ? "Updating prices\u2026" : "Update prices")
                     .tooltip("Download the latest price list from GitHub (LiteLLM)")
                     .loading(view.updating_prices)
                     .outline()
                     .xsmall()
                     .on_click([weak](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                         (void)weak.update(a, [](UsageView& v, UsageView::Cx& cx) { v.start_price_update(cx); });
                     })
                     .build());
    // The message stands beside the button that was pressed. It appears only after a failed
    // update, when the earlier prices stay in use.
    if (view.price_update_failed)
        update.child(
            gui::div().id("usage-price-failed").child("Could not download the price list; the one you had is kept."));
    panel.child(std::move(update));
    return column.child(std::move(panel));
}

}  // namespace

gui::Element UsageView::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx;
    // The handlers below are stored in the element tree and may run after this call returns. A
    // weak handle lets them reach the view without keeping it alive.
    const Weak weak = cx.weak_entity();
    auto column = gui::div().id("usage").flex_col().gap(gui::rem(1.25)).child(header(*this, weak, window, app));
    // The test is on the data, not on whether a read is running. During a later read the old
    // figures therefore stay on screen, and only the refresh button shows that something is
    // happening.
    if (!data) {
        column.child(reading_state(*this, app));
    } else {
        // Holding the shared pointer here keeps the sums alive while the figures, chart and table
        // take references to them.
        const std::shared_ptr<const UsageSums> summed = sums();
        // One snapshot serves the warning and the table, so the two can't disagree within a
        // drawing pass. The table's lookups return pointers into this copy, which lives until the
        // body is complete.
        const AgentRateLimits limits = agent::rate_limits_snapshot(app);
        auto body = gui::div().id("usage-body").flex_col().gap(gui::rem(1.25));
        body.child(figures(*data, *summed, range, app)).child(chart(*summed, *this, weak, app));
        if (auto warning = limit_warning(limits, now_seconds(app))) {
            // A window can be chosen for being 70% used while its level is still Normal, and its
            // own colour would then be the one for success. Levels other than Exhausted are
            // therefore drawn in the warning colour.
            QColor tint = level_colour(
                warning->level == agent::RateLevel::Exhausted ? agent::RateLevel::Exhausted : agent::RateLevel::Warning,
                app);
            QColor background = tint;
            // The background is the same colour at 12% of its opacity, while the icon keeps it in
            // full.
            background.setAlphaF(tint.alphaF() * 0.12f);
            body.child(gui::div()
                           .id("usage-limit-warning")
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.5))
                           .py(gui::rem(0.5))
                           .px(gui::rem(0.75))
                           .rounded(gui::px(kit::active_theme(app).radius))
                           .text_sm()
                           .bg(background)
                           .child(gui::svg("icons/triangle-alert.svg").size(gui::rem(0.875)).text_color(tint))
                           .child(gui::div().child(warning->text)));
        }
        body.child(table(*this, *summed, limits, weak, window, app));
        column.child(std::move(body));
    }
    return column.child(footer(*this, weak, window, app));
}

}  // namespace workspace::usage_view
