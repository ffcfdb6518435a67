/*
 * Keeps the state behind the usage view and runs its two background jobs, the usage read and the
 * price download. A refresh starts the read together with two tasks: one redraws while the read
 * runs, the other waits for the result and passes it to loaded(), which ends the redraws. A
 * successful price download leads back into refresh(). The figures shown are worked out on request
 * by sums() and agent_summary() from the data last read, and are kept until one of their inputs
 * changes.
 */
#include "workspace/usage_view/usage_view.h"

#include <chrono>

#include "gui/view.h"
#include "gui/window.h"
#include "store/paths.h"
#include "workspace/app_state.h"
#include "workspace/operations/dialogs.h"
#include "workspace/usage_view/prices.h"
#include "workspace/usage_view/usage_loading.h"

namespace workspace::usage_view {

UsageViewSources program_sources(runtime::App& app) {
    std::optional<store::StoreHandle> store;
    // The store handle is looked up here, on the caller's side, and copied into the read closure,
    // so the background read never touches the app. Without an AppState the handle stays empty and
    // a read yields an empty LoadedUsage.
    if (const auto* state = app.try_global<AppState>()) store = state->store();
    return UsageViewSources{
        .read = [store](agent::UsageProgress& progress) -> LoadedUsage {
            if (!store) return {};
            return read_session_usage(progress, *store, program_usage_sources());
        },
        .update_prices =
            [] {
                using namespace std::chrono;
                const std::int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
                return download_prices(now, PriceDownload{.data_dir = store::data_dir()}).has_value();
            },
    };
}

void UsageView::refresh(Cx& cx) {
    // `progress` doubles as the flag of a running read: it is set here and cleared in loaded(), so
    // a second call in between returns without starting another read.
    if (progress) return;
    progress = std::make_shared<agent::UsageProgress>();
    cx.notify();
    // The closure takes copies of the read function and of the shared progress, not the view
    // itself, so the background work stays valid when the view goes away first.
    auto reading = cx.background().spawn(
        [read = m_sources.read, shared = progress] { return read ? read(*shared) : LoadedUsage{}; });
    // The loop has no end of its own. It stops when loaded() replaces the task, or when the update
    // fails because the view is gone.
    m_tick_task = cx.spawn([](runtime::WeakEntity<UsageView> self, runtime::App& app) -> runtime::Task<void> {
        for (;;) {
            co_await app.timer(read_redraw);
            if (!self.update(app, [](UsageView&, Cx& vcx) { vcx.notify(); })) co_return;
        }
    });
    m_load_task = cx.spawn([reading = std::move(reading)](runtime::WeakEntity<UsageView> self,
                                                          runtime::App& app) mutable -> runtime::Task<void> {
        LoadedUsage usage = co_await std::move(reading);
        // A view closed meanwhile takes nothing.
        (void)self.update(app, [&](UsageView& v, Cx& vcx) { v.loaded(std::move(usage), vcx); });
    });
}

void UsageView::loaded(LoadedUsage usage, Cx& cx) {
    // A read that brought no data leaves the earlier data and its time as they were, so the two
    // still belong together.
    if (usage.data) {
        data = std::move(usage.data);
        read_at_ms = usage.read_at_ms;
    }
    // Clearing `progress` lets refresh() start again, and dropping the tick task ends the periodic
    // redraws. Both happen with or without data.
    progress.reset();
    m_tick_task = {};
    cx.notify();
}

void UsageView::start_price_update(Cx& cx) {
    if (updating_prices) return;
    updating_prices = true;
    price_update_failed = false;
    cx.notify();
    // An unset update function counts as a failed download, as `update && update()` is then false.
    auto downloading = cx.background().spawn([update = m_sources.update_prices] { return update && update(); });
    m_price_task = cx.spawn([downloading = std::move(downloading)](runtime::WeakEntity<UsageView> self,
                                                                   runtime::App& app) mutable -> runtime::Task<void> {
        const bool stored = co_await std::move(downloading);
        (void)self.update(app, [&](UsageView& v, Cx& vcx) {
            v.updating_prices = false;
            v.price_update_failed = !stored;
            // The download has only stored the list, so the usage is read again through refresh().
            // On failure the data on screen stays and just the flag changes.
            if (stored) v.refresh(vcx);
            vcx.notify();
        });
    });
}

void UsageView::expand_rows(Cx& cx) {
    show_all_rows = true;
    cx.notify();
}

void UsageView::toggle_explanation(Cx& cx) {
    explanation_open = !explanation_open;
    cx.notify();
}

void UsageView::hover_bar(std::size_t index, bool over, Cx& cx) {
    // Entering bar 4 may be reported before leaving bar 3: the index is then already 4, the late
    // leave for 3 does not match, and 4 stays highlighted.
    if (over)
        hovered_bar = index;
    else if (hovered_bar == index)
        hovered_bar.reset();
    cx.notify();
}

void UsageView::set_range(UsageRange picked, Cx& cx) {
    range = picked;
    // The index counted bars of the former range and could point at another bar, or past the last
    // one, in the new chart.
    hovered_bar.reset();
    cx.notify();
}

void UsageView::set_grouping(UsageGrouping picked, Cx& cx) {
    grouping = picked;
    // The expansion belonged to the rows of the former grouping, so the new rows start out
    // shortened.
    show_all_rows = false;
    cx.notify();
}

void UsageView::toggle_agent(const std::string& agent_id, Cx& cx) {
    if (open_agent == agent_id)
        open_agent.reset();
    else
        open_agent = agent_id;
    cx.notify();
}

std::shared_ptr<const UsageSums> UsageView::sums() {
    if (!data) return nullptr;
    // The data is compared by pointer, not by content. The cache holds its own reference, so the
    // old object cannot be freed and its address reused by newer data while the entry exists.
    if (m_summary_cache && m_summary_cache->data == data && m_summary_cache->grouping == grouping &&
        m_summary_cache->range == range)
        return m_summary_cache->sums;
    auto fresh = std::make_shared<const UsageSums>(sum_usage(*data, range, grouping));
    m_summary_cache = SumsCache{.data = data, .grouping = grouping, .range = range, .sums = fresh};
    return fresh;
}

std::shared_ptr<const AgentUsageSummary> UsageView::agent_summary(const std::string& agent_id) {
    if (!data) return nullptr;
    // There is one entry for one agent: asking for another agent, or after a new range or read,
    // computes the summary again and replaces it.
    if (m_agent_cache && m_agent_cache->data == data && m_agent_cache->agent_id == agent_id &&
        m_agent_cache->range == range)
        return m_agent_cache->summary;
    auto fresh = std::make_shared<const AgentUsageSummary>(agent_usage_summary(*data, agent_id, range));
    m_agent_cache = SummaryCache{.data = data, .agent_id = agent_id, .range = range, .summary = fresh};
    return fresh;
}

}  // namespace workspace::usage_view

namespace workspace {

runtime::Entity<usage_view::UsageView> open_usage_view(gui::Window& window, runtime::App& app,
                                                       usage_view::UsageViewSources sources) {
    auto view = app.new_entity<usage_view::UsageView>([&] { return usage_view::UsageView(std::move(sources)); });
    // The read starts before the dialog opens, so `progress` is already set when the view is first
    // shown.
    view.update(app, [](usage_view::UsageView& v, usage_view::UsageView::Cx& cx) { v.refresh(cx); });
    (void)open_view_dialog(window, ViewDialog::Usage, [view](gui::Window&, runtime::App&) { return gui::view(view); });
    return view;
}

runtime::Entity<usage_view::UsageView> open_usage_view(gui::Window& window, runtime::App& app) {
    return open_usage_view(window, app, usage_view::program_sources(app));
}

}  // namespace workspace
