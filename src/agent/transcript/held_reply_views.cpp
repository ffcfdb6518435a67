/*
 * Keeps the memory of undrawn reply views within a byte limit across all panes. Each pane owns its
 * `ReplyViews` and registers it weakly with the one `HeldReplyViews` that the app's global points
 * to. Each `drawn` call records the window's newest frame, adds up the views not used in their
 * window's newest frame, and drops the heaviest until the rest fit.
 */
#include "agent/transcript/held_reply_views.h"

#include <algorithm>
#include <optional>

#include "agent/reply/reply.h"

namespace agent {

void ReplyViews::let_go(std::size_t index) {
    views.erase(index);
    uses.erase(index);
    std::erase(live, index);
}

namespace {

// The global holds a handle, so that a pane changes what all hold without
// an update of the global at every row it draws.
struct HeldSlot {
    std::shared_ptr<HeldReplyViews> held;
};

}  // namespace

std::shared_ptr<HeldReplyViews> HeldReplyViews::of(runtime::App& app) {
    if (!app.has_global<HeldSlot>()) app.set_global(HeldSlot{std::make_shared<HeldReplyViews>()});
    return app.global<HeldSlot>().held;
}

void HeldReplyViews::add(std::weak_ptr<ReplyViews> views) {
    // Panes that went are cleared out here, so the list doesn't grow with every pane ever opened.
    std::erase_if(m_panes, [](const auto& pane) { return pane.expired(); });
    m_panes.push_back(std::move(views));
}

void HeldReplyViews::drawn(std::uint64_t window, std::uint64_t frame, std::size_t limit) {
    // Stored before the sums, so views of this window last used in an earlier frame already count
    // as idle below.
    m_latest[window] = frame;
    // The strong handles keep each pane's views alive while `from` points at one of them.
    std::vector<std::shared_ptr<ReplyViews>> panes;
    for (const auto& weak : m_panes)
        if (auto pane = weak.lock()) panes.push_back(std::move(pane));
    const auto idle = [&](const ReplyViews::Use& use) {
        const auto latest = m_latest.find(use.window);
        // A window with no recorded frame has nothing on screen here, so its views count as idle.
        return latest == m_latest.end() || latest->second != use.frame;
    };
    std::size_t weight = 0;
    for (const auto& pane : panes)
        for (const auto& [index, use] : pane->uses)
            if (idle(use)) weight += use.bytes;
    // With a limit of 100 and idle views of 80, 50 and 10 bytes, the sum is 140; letting the 80 go
    // leaves 60 and ends the loop.
    while (weight > limit) {
        ReplyViews* from = nullptr;
        std::optional<std::size_t> heaviest;
        std::size_t bytes = 0;
        for (const auto& pane : panes)
            for (const auto& [index, use] : pane->uses)
                if (idle(use) && (!heaviest || use.bytes > bytes)) {
                    from = pane.get();
                    heaviest = index;
                    bytes = use.bytes;
                }
        if (!heaviest) break;
        weight -= bytes;
        from->let_go(*heaviest);
    }
}

}  // namespace agent
