#pragma once

// The layout of a workspace screen: what is open, folded and chosen (every
// field of the first group is saved), the record last written, and what is
// on screen now.

#include <optional>
#include <unordered_set>
#include <vector>

#include "runtime/task.h"
#include "store/ui_state.h"
#include "workspace/screen/tools.h"

namespace workspace {

// What ended while the screen was not in front.
struct AwaySummary {
    std::vector<std::int64_t> chat_ids;
    bool ui_tests_ended = false;
    friend bool operator==(const AwaySummary&, const AwaySummary&) = default;
};

struct ScreenLayoutState {
    bool context_panel_open = true;
    bool chat_folded = false;
    bool tree_open = true;
    // The chat column's width as a fraction of the window's.
    std::optional<float> chat_share;
    ContextTab context_tab = ContextTab::Files;
    // Browser or devices.
    ContextTab preview = ContextTab::Browser;
    // The tools with a tab of their own, in strip order.
    std::vector<ContextTab> result_tabs;
    std::vector<ResultTab> hidden_tabs;
    // Not saved: what the terminal toggle goes back to.
    std::optional<ContextTab> tool_before_terminal;
    // The record last written (at first the one restored).
    store::ProjectUiState saved_state;
    // The pending save after a drag of the chat split.
    runtime::Task<void> share_save;

    // What is on screen.
    std::unordered_set<ScreenPage> visible_pages;
    bool shown = false;
    bool window_active = false;
    std::optional<AwaySummary> away_summary;

    // The pages the layout shows.
    static std::unordered_set<ScreenPage> initial_pages(bool context_panel_open, bool chat_folded, bool tree_open,
                                                        ContextTab tool);
};

}  // namespace workspace
