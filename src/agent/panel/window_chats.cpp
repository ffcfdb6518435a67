/*
 * Keeps an app-wide record of which window drew which chat panel, and reads it when a window is
 * about to close. Drawing a panel notes it under the window's id, and the closing side goes from
 * window to live panels to the chats that would go with them. The record holds panels weakly, so
 * being listed keeps none alive.
 */
#include "agent/panel/window_chats.h"

#include <algorithm>
#include <map>
#include <memory>

namespace agent {

namespace {

struct Drawn {
    std::map<std::uint64_t, std::vector<runtime::WeakEntity<ChatPanel>>> by_window;
};

// Held through a pointer so that a render, which may not update a global
// (that would tell its observers mid-frame), can still note what it drew:
// nothing observes this.
struct DrawnPanels {
    std::shared_ptr<Drawn> drawn = std::make_shared<Drawn>();
};

// Null until the first panel is noted; readers take that as no panels.
Drawn* drawn_of(const runtime::App& app) {
    const auto* held = app.try_global<DrawnPanels>();
    return held ? held->drawn.get() : nullptr;
}

}  // namespace

void note_panel_drawn_in(runtime::App& app, std::uint64_t window_id, const runtime::Entity<ChatPanel>& panel) {
    if (!app.has_global<DrawnPanels>()) app.set_global(DrawnPanels{});
    Drawn& drawn = *drawn_of(app);
    // A panel belongs to one window at a time: drawn in window 1 and then in window 2, it leaves
    // list 1 here and joins list 2 below. Released panels go in the same pass.
    for (auto& [window, panels] : drawn.by_window)
        std::erase_if(panels, [&](const runtime::WeakEntity<ChatPanel>& weak) {
            return weak.is_released() || (window != window_id && weak.entity_id() == panel.entity_id());
        });
    // Runs before the lookup below, which may itself create an empty list for this window.
    std::erase_if(drawn.by_window, [](const auto& entry) { return entry.second.empty(); });
    auto& panels = drawn.by_window[window_id];
    // The panel is noted on each draw, so it is added only when not yet listed.
    if (std::ranges::none_of(panels, [&](const auto& weak) { return weak.entity_id() == panel.entity_id(); }))
        panels.push_back(panel.downgrade());
}

std::vector<runtime::Entity<ChatPanel>> panels_of_window(const runtime::App& app, std::uint64_t window_id) {
    std::vector<runtime::Entity<ChatPanel>> live;
    const Drawn* drawn = drawn_of(app);
    if (!drawn) return live;
    const auto found = drawn->by_window.find(window_id);
    if (found == drawn->by_window.end()) return live;
    for (const auto& weak : found->second)
        if (auto panel = weak.upgrade()) live.push_back(std::move(panel));
    return live;
}

std::vector<runtime::Entity<ChatThread>> chats_lost_with_window(const runtime::App& app, std::uint64_t window_id) {
    std::vector<runtime::Entity<ChatThread>> lost;
    for (const auto& panel : panels_of_window(app, window_id))
        for (auto& thread : panel.read(app).chats_lost_with_panel(app))
            if (std::ranges::none_of(lost, [&](const auto& seen) { return seen.entity_id() == thread.entity_id(); }))
                lost.push_back(std::move(thread));
    return lost;
}

}  // namespace agent
