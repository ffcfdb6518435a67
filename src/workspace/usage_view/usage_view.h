#pragma once

// The usage view: what the coding agents used, in tokens, sessions and
// money, grouped by agent, workspace or model over a chosen period. It
// holds the state; the read runs on the background executor while the
// window shows its progress, and "Update prices" downloads the public price
// list there too. Every task is the view's own and ends with it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/cli_sessions/usage_scan.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "workspace/usage_view/usage_data.h"
#include "workspace/usage_view/usage_sums.h"

namespace gui {
class Window;
}

namespace workspace::usage_view {

// What the view asks of the machine, both blocking and run off the UI thread.
struct UsageViewSources {
    std::function<LoadedUsage(agent::UsageProgress& progress)> read;
    // Whether a new price list was stored.
    std::function<bool()> update_prices;
};
// The program's: the session files, the store and the data folder.
UsageViewSources program_sources(runtime::App& app);

class UsageView {
public:
    using Cx = runtime::Context<UsageView>;

    explicit UsageView(UsageViewSources sources) : m_sources(std::move(sources)) {}

    UsageGrouping grouping = UsageGrouping::ByAgent;
    UsageRange range = UsageRange::Last30Days;
    std::shared_ptr<const UsageData> data;
    // Present exactly while a read runs.
    std::shared_ptr<agent::UsageProgress> progress;
    std::optional<std::int64_t> read_at_ms;
    std::optional<std::size_t> hovered_bar;
    std::optional<std::string> open_agent;
    bool show_all_rows = false;
    bool explanation_open = false;
    bool updating_prices = false;
    bool price_update_failed = false;

    // Starts a read unless one runs; the old data stays on screen meanwhile.
    void refresh(Cx& cx);
    // "Update prices": one download at a time; a stored list is read again.
    void start_price_update(Cx& cx);
    void expand_rows(Cx& cx);
    void toggle_explanation(Cx& cx);
    // The pointer entered (or left) bar `index` of the chart; a late leave
    // of a bar already left for another changes nothing.
    void hover_bar(std::size_t index, bool over, Cx& cx);
    void set_range(UsageRange picked, Cx& cx);
    void set_grouping(UsageGrouping picked, Cx& cx);
    // Opens the agent's detail, or closes it when it is the open one.
    void toggle_agent(const std::string& agent_id, Cx& cx);

    // The sums of the current data, grouping and range; computed again only
    // when one of them changed.
    std::shared_ptr<const UsageSums> sums();
    // One agent's summary over the range, kept for the same data and range.
    std::shared_ptr<const AgentUsageSummary> agent_summary(const std::string& agent_id);

    gui::Element render(gui::Window& window, Cx& cx);

private:
    struct SumsCache {
        std::shared_ptr<const UsageData> data;
        UsageGrouping grouping = UsageGrouping::ByAgent;
        UsageRange range = UsageRange::Last30Days;
        std::shared_ptr<const UsageSums> sums;
    };
    struct SummaryCache {
        std::shared_ptr<const UsageData> data;
        std::string agent_id;
        UsageRange range = UsageRange::Last30Days;
        std::shared_ptr<const AgentUsageSummary> summary;
    };

    void loaded(LoadedUsage usage, Cx& cx);

    UsageViewSources m_sources;
    std::optional<SumsCache> m_summary_cache;
    std::optional<SummaryCache> m_agent_cache;
    runtime::Task<void> m_load_task;
    runtime::Task<void> m_tick_task;
    runtime::Task<void> m_price_task;
};

// How often a running read redraws the window.
inline constexpr runtime::Duration read_redraw = std::chrono::milliseconds(250);

}  // namespace workspace::usage_view

namespace workspace {

// A new usage view over the window, reading at once; each call makes a new one.
runtime::Entity<usage_view::UsageView> open_usage_view(gui::Window& window, runtime::App& app);
runtime::Entity<usage_view::UsageView> open_usage_view(gui::Window& window, runtime::App& app,
                                                       usage_view::UsageViewSources sources);

}  // namespace workspace
