#pragma once

// What the screen's drawing works out before it draws: the tabs of the
// result pane's strip and the tools of its "More tools" menu, the strip's
// width estimate, and the chat column's first width.

#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "runtime/app.h"
#include "workspace/screen/tools.h"

namespace workspace {

class WorkspaceScreen;

struct TabLists {
    std::vector<ResultTab> tabs;
    std::vector<ContextTab> more;
    friend bool operator==(const TabLists&, const TabLists&) = default;
};

// What the tab lists are made of, as the screen holds it.
struct TabInputs {
    std::vector<ContextTab> enabled;
    std::vector<ResultTab> hidden;
    std::vector<ContextTab> added;
    ContextTab preview = ContextTab::Browser;
    // None while the result pane is closed.
    std::optional<ContextTab> front;
    // Per tool, in byte order.
    std::vector<bool> relevant;
    // The files panel has open tabs or its extra view.
    bool files_panel_busy = false;
};

TabLists result_tab_lists(const TabInputs& in);
TabInputs tab_inputs(const WorkspaceScreen& screen, const runtime::App& app);

// "Files", "Git", "PRs" ... by tool; the tab's pill label, the Git tab with
// its change count when it is not 0.
std::string_view tool_label(ContextTab tool);
QString tool_icon(ContextTab tool);
std::string tab_label(ResultTab tab, std::uint32_t changes);

// The strip's width at a 16-pixel rem for these pill labels, and whether a
// measured room is too narrow for it.
float strip_estimate(const std::vector<std::string>& labels, bool more_button, bool preview_switch);
bool strip_compact(float estimate, std::optional<float> room, float rem);

// The chat column's first width in pixels for a window W wide.
float chat_width(float window_width, float rem, std::optional<float> share);
float min_chat_width(float window_width);

// The label of a chat button of the away card: at most 32 characters.
std::string away_label(std::string_view title);

}  // namespace workspace
