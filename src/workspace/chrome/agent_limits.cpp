/*
 * Builds the popover that shows how near each agent is to its limits. `render_agent_limits` takes
 * the reports and the time once per draw and passes them down, so all reset texts count from the
 * same instant. Each report becomes a block with a header and one row per window, and each row
 * joins a bar, a value and a reset text. Notes on installed agents without a report follow, then
 * the button to the usage view. Nothing is kept here between draws.
 */
#include "workspace/chrome/agent_limits.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <QDateTime>
#include <QLocale>

#include "agent/setup/installed.h"
#include "agent/setup_views/agent_icon.h"
#include "gui/window.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "ui/tip.h"
#include "workspace/root/actions.h"

namespace workspace {

namespace {

// The supported agent whose display name the report carries.
const agent::SupportedAgent* pictured_agent(std::string_view name) {
    // Reports carry the display name and not an id, so the match is on the exact name. On null the
    // caller draws the block without an icon.
    for (const agent::SupportedAgent& row : agent::supported_agents())
        if (row.name == name) return &row;
    return nullptr;
}

// The bar's fill and the value's text are separate because they differ at the normal level; at the
// other two they are the same colour.
struct LevelColours {
    QColor fill;
    QColor text;
};

LevelColours level_colours(const runtime::App& app, agent::RateLevel level) {
    // There is no default case, so a compiler that checks switches can point out a level added
    // later. Normal leaves the switch for the shared return below.
    switch (level) {
        case agent::RateLevel::Warning:
            return {kit::color(app, "warning.background"), kit::color(app, "warning.background")};
        case agent::RateLevel::Exhausted:
            return {kit::color(app, "danger.background"), kit::color(app, "danger.background")};
        case agent::RateLevel::Normal:
            break;
    }
    return {kit::color(app, "primary.background"), kit::color(app, "foreground")};
}

// Whole seconds, the unit `reset_text` counts in, read from the app's clock so that they follow
// whatever clock the app was given.
std::int64_t now_seconds(const runtime::App& app) {
    return std::chrono::duration_cast<std::chrono::seconds>(app.clock().system_now().time_since_epoch()).count();
}

}  // namespace

std::vector<std::string> silent_agent_notes(const LimitReports& reports,
                                            const std::optional<std::vector<const agent::SupportedAgent*>>& installed) {
    std::vector<std::string> notes;
    // An absent list means the installed agents are not known, so nothing is said about any of
    // them.
    if (!installed) return notes;
    std::vector<const agent::SupportedAgent*> silent;
    for (const agent::SupportedAgent* row : *installed) {
        if (!row) continue;
        // Only the name counts: an agent whose report holds no windows is still taken as reporting
        // and gets no note.
        const bool reports_something =
            std::ranges::any_of(reports, [&](const auto& report) { return report.first == row->name; });
        if (!reports_something) silent.push_back(row);
    }
    std::vector<std::string_view> others;
    for (const agent::SupportedAgent* row : silent) {
        // This agent's note is written inside the loop and the shared one after it, which puts
        // this one first wherever it stands in the list.
        if (row->id == "claude") {
            notes.push_back(fmt::format("{} says its limits while it works, on a subscription: none yet.", row->name));
        } else {
            others.push_back(row->name);
        }
    }
    if (others.size() == 1) {
        notes.push_back(fmt::format("{} does not say how much is left.", others.front()));
    } else if (others.size() > 1) {
        std::string names;
        // Joins all names but the last, which follows "and": three names give "A, B and C", two
        // give "A and B". Writing the test as i + 1 keeps the unsigned size from wrapping below
        // zero.
        for (std::size_t i = 0; i + 1 < others.size(); ++i) {
            if (i > 0) names += ", ";
            names += others[i];
        }
        notes.push_back(fmt::format("{} and {} do not say how much is left.", names, others.back()));
    }
    return notes;
}

std::string limit_row_value(const agent::RateWindow& window) {
    // A reported share wins over the level, which then shows only in the colour. The share is not
    // clamped here, so 1.2 reads "120%" while its bar stops at full.
    if (window.used) return fmt::format("{:.0f}%", static_cast<double>(*window.used) * 100.0);
    switch (window.level) {
        case agent::RateLevel::Exhausted:
            return "Reached";
        case agent::RateLevel::Warning:
            return "Close";
        case agent::RateLevel::Normal:
            break;
    }
    return "\u2013";
}

std::string reset_text(std::optional<std::int64_t> resets_at, std::int64_t now_s) {
    // The instants a calendar date can show, years -9999 to 9999.
    constexpr std::int64_t earliest = -377'705'023'201;
    constexpr std::int64_t latest = 253'402'207'200;
    // The range is checked before the subtraction, so an extreme reported value cannot overflow it
    // at any ordinary time of now.
    if (!resets_at || *resets_at > latest || *resets_at < earliest) return "Reset time not reported";
    const std::int64_t d = *resets_at - now_s;
    // A reset time already past gives a difference below 1 and reads the same as one due this
    // second.
    if (d < 1) return "Resets now";
    // Minutes round up, so a second left reads "1m" and not "0m"; 61 seconds give "2m" and 3599
    // give "60m".
    if (d <= 3599) return fmt::format("Resets in {}m", (d + 59) / 60);
    // From an hour on, the odd seconds are dropped: 5430 seconds give "1h 30m", and 86399 give
    // "23h 59m".
    if (d <= 86399) return fmt::format("Resets in {}h {}m", d / 3600, (d % 3600) / 60);
    // A day or more away, the local calendar day is shown instead. The C locale keeps the names of
    // days and months in English, like the text around them, whatever the system's language.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(*resets_at).toLocalTime();
    return "Resets " + QLocale::c().toString(at, QStringLiteral("ddd d MMM")).toStdString();
}

gui::Element limit_window_row(const agent::RateWindow& window, std::int64_t now_s, const runtime::App& app) {
    const LevelColours colours = level_colours(app, window.level);
    // A window without a share gets an empty bar, and one outside 0 to 1 is cut to the ends, so
    // the fill cannot outgrow its track.
    const float share = std::clamp(window.used.value_or(0.0f), 0.0f, 1.0f);
    const QColor muted = kit::color(app, "muted.foreground");
    // The track takes the width left between the label and the value. Both of those have fixed
    // widths, so the bars line up from row to row.
    gui::Element track = gui::div()
                             .flex_1()
                             .basis(gui::px(0))
                             .h(gui::rem(0.25))
                             .rounded_full()
                             .bg(kit::color(app, "muted.background"))
                             .child(gui::div().h_full().w(gui::fraction(share)).rounded_full().bg(colours.fill));
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.125))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5))
                   .text_xs()
                   .child(gui::div().w(gui::rem(5.25)).flex_none().truncate().text_color(muted).child(window.label))
                   .child(std::move(track))
                   .child(gui::div()
                              .w(gui::rem(3.25))
                              .flex_none()
                              .text_right()
                              .text_color(colours.text)
                              .child(limit_row_value(window))))
        .child(gui::div().text_xs().text_color(muted).child(reset_text(window.resets_at, now_s)));
}

gui::Element limits_agent_block(const std::string& agent_name, const std::vector<agent::RateWindow>& windows,
                                std::int64_t now_s, const runtime::App& app) {
    gui::Element header = gui::div().flex_row().items_center().gap(gui::rem(0.5));
    // An agent missing from the supported list still gets its block, headed by its name alone.
    if (const agent::SupportedAgent* row = pictured_agent(agent_name)) header.child(agent::agent_icon(*row, 1.0f));
    header.child(gui::div().text_sm().child(agent_name));
    gui::Element block = gui::div().flex_col().gap(gui::rem(0.375)).child(std::move(header));
    for (const agent::RateWindow& window : windows) block.child(limit_window_row(window, now_s, app));
    return block;
}

gui::Element render_agent_limits(gui::Window& window, runtime::App& app) {
    const LimitReports reports = agent::rate_limits_snapshot(app);
    const std::int64_t now_s = now_seconds(app);
    const QColor muted = kit::color(app, "muted.foreground");
    gui::Element column = gui::div()
                              .id("agent-limits")
                              .flex_col()
                              .w(gui::rem(20))
                              .p(gui::rem(0.25))
                              .gap(gui::rem(0.75))
                              .child(gui::div().text_sm().font_semibold().child("Agent limits"));
    // This line does not replace the notes: with no reports, the installed agents are still named
    // below it.
    if (reports.empty())
        column.child(gui::div().text_sm().text_color(muted).child("No agent has said how close it is to a limit yet."));
    for (const auto& [name, windows] : reports) column.child(limits_agent_block(name, windows, now_s, app));
    // The installed agents are asked for anew at each draw, and the temporary list of notes lives
    // until the loop ends, so its texts can be moved out.
    for (std::string& note : silent_agent_notes(reports, agent::installed_agents()))
        column.child(gui::div().text_xs().text_color(muted).child(std::move(note)));
    // The click only dispatches the action; opening the view is left to whatever handles
    // `ShowUsage` in the window.
    column.child(
        kit::button(window, "status-usage-all")
            .icon("icons/chart-pie.svg")
            .label("All usage")
            .ghost()
            .small()
            .on_click([](const gui::ClickEvent&, gui::Window& w, runtime::App&) { w.dispatch_action(ShowUsage{}); })
            .build()
            .tooltip(ui::text_tooltip("Tokens and sessions by agent, workspace or model")));
    return column;
}

}  // namespace workspace
