#pragma once

// The small pieces every transcript row is built from: the one-line step
// header of a thought, a tool call or a folded run of tool calls, a tool
// call's label and status mark, a subagent's step, a plan item, and the
// rules that fold consecutive tool calls into one run.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>

#include "agent/records/thread_entry.h"
#include "agent/thread/trailing_run.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace agent::entry_view {

// "<name>-<n>": every interactive part of a row is unique within a chat.
std::string element_id(std::string_view name, std::uint64_t n);

// A colour with its opacity multiplied by `factor`.
QColor faded(QColor color, float factor);

struct StepLine {
    std::string id;
    gui::Element leading = {};
    std::string label = {};
    std::optional<std::string> right_label = std::nullopt;
    bool open = false;
    bool expandable = false;
};
// The header row; the caller attaches the click.
gui::Element step_line(StepLine line, gui::Window& window, runtime::App& app);

// A title made of "mcp__", a server, "__" and a tool reads as the tool (its
// underscores as spaces), " · " and the server; any other title as it is.
std::string tool_label(const ToolEntry& tool);
std::string tool_label(std::string_view title);

bool tool_open(const ToolEntry& tool);
// A call that runs a subagent, or thinks while it runs.
bool is_subagent(const ToolEntry& tool);
// Only a call with something to show can be opened.
bool has_details(const ToolEntry& tool);
// A tool call or a thought: a step of a turn, which runs fold and the
// summary hides.
bool tool_like(const ThreadEntry& entry);
// "+12 −3", "2 steps", "exit 2" ... or none.
std::optional<std::string> tool_right_label(const ToolEntry& tool);
QString kind_icon(const ToolEntry& tool);
// Its kind's icon, in the danger colour when it failed, or a loader while it runs.
gui::Element tool_status_icon(const ToolEntry& tool, const std::string& loader_id, gui::Window& window,
                              runtime::App& app);
// A subagent that stepped within this span still counts as working.
inline constexpr std::chrono::seconds subagent_quiet{10};
bool subagent_busy(const ToolEntry& tool, std::chrono::steady_clock::time_point now);

gui::Element child_tool_row(const ToolEntry& tool, const std::string& loader_id, gui::Window& window,
                            runtime::App& app);
gui::Element plan_item_row(const PlanItem& item, gui::Window& window, runtime::App& app);

// ----- Tool runs

// Tool calls, thoughts and agent messages that hold only white space.
bool groupable(const ThreadEntry& entry);
// The range [first, end) of the run of groupable entries around the index
// when it holds at least two tool calls.
std::optional<std::pair<std::size_t, std::size_t>> find_tool_run(const std::vector<ThreadEntry>& entries,
                                                                 std::size_t index);
// "Read 3 files, edited 1 file", "Searched once", "Ran 2 commands".
std::string run_summary(const std::vector<const ToolEntry*>& tools);
std::string run_summary(const RunTally& tally);

}  // namespace agent::entry_view
