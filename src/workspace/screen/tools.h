#pragma once

// The tools of a workspace screen's result pane, the tabs of its strip, the
// pages the screen has on screen, and what the background detection found
// in the workspace's folders.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/drives.h"

namespace workspace {

// The nine tools, one byte each; the names are those of the saved state.
enum class ContextTab : std::uint8_t {
    Files = 0,
    Changes = 1,
    Pulls = 2,
    Terminal = 3,
    Browser = 4,
    Devices = 5,
    Runs = 6,
    Tests = 7,
    Logcat = 8,
};
inline constexpr std::size_t tool_count = 9;

// "files", "changes", "pulls", "terminal", "browser", "devices", "runs",
// "tests", "logcat".
std::string_view tool_name(ContextTab tool);
std::optional<ContextTab> tool_from_name(std::string_view name);
// The tool of a number 0-8, as the window's actions and the root view pass it.
std::optional<ContextTab> tool_from_number(std::uint8_t number);

// A tab of the result pane's strip: 0-8 a tool with a tab of its own (same
// value as the tool), then the four fixed tabs.
enum class ResultTab : std::uint8_t {
    Changes = 9,
    // Browser or devices, whichever is the screen's preview kind.
    Preview = 10,
    Terminal = 11,
    Files = 12,
};
constexpr ResultTab tool_tab(ContextTab tool) { return static_cast<ResultTab>(tool); }
// The tool of a tool tab; none for a fixed tab.
std::optional<ContextTab> tab_tool(ResultTab tab);
// The tab a tool lives in.
ResultTab tab_of(ContextTab tool);
// "changes", "preview", "terminal", "files", or the tool's name for a tool tab.
std::string_view tab_name(ResultTab tab);
// A fixed tab's name reads as the fixed tab, another tool's name as its tool tab.
std::optional<ResultTab> tab_from_name(std::string_view name);

// What is on screen: 0-8 the tool pages in tool order (`tool_page`), 9 the
// chat column, 10 the files panel.
enum class ScreenPage : std::uint8_t {
    ChatColumn = tool_count,
    FilesPanel = tool_count + 1,
};
constexpr ScreenPage tool_page(ContextTab tool) { return static_cast<ScreenPage>(tool); }

// The kinds of project the detection tells by marker files.
enum class ProjectKind : std::uint8_t {
    Cargo = 0,
    Node = 1,
    Python = 2,
    Go = 3,
    Android = 4,
    Xcode = 5,
    Web = 6,
    Docker = 7,
};

struct ProjectFacts {
    // Each kind at most once, in the order first found over the folders.
    std::vector<ProjectKind> kinds;
    // The network share the first folder lies on.
    std::optional<remote::Share> share;
    bool in_repository = false;
    bool has_remote = false;
    bool has_ui_tests = false;
    friend bool operator==(const ProjectFacts&, const ProjectFacts&) = default;
};

// The order in which the tools are offered; not the byte order.
inline constexpr std::array<ContextTab, tool_count> tool_offer_order = {
    ContextTab::Files, ContextTab::Changes, ContextTab::Pulls,    ContextTab::Browser, ContextTab::Devices,
    ContextTab::Runs,  ContextTab::Tests,   ContextTab::Terminal, ContextTab::Logcat,
};

// The tools in offer order that the list of switched-off names leaves on.
std::vector<ContextTab> tools_left_on(const std::vector<std::string>& disabled);

// Whether a tool fits the workspace, for ordering the "More tools" menu; a
// tool whose page is on screen always does (the caller checks that).
bool tool_fits(ContextTab tool, const std::optional<ProjectFacts>& facts, bool scratch);

// The kinds the entry names directly inside one folder tell, each once, in
// the order of the marker table with the Xcode bundles last. Names compare
// exactly, case and all.
std::vector<ProjectKind> folder_kinds(const std::vector<std::string>& entry_names);

// What the project's folders tell: their marker files, git, the first
// folder's share and the project's UI tests. Lists folders and runs git, so
// it runs off the UI thread; nothing is reported, an unreadable folder only
// tells no kinds.
ProjectFacts detect_project_kinds(const std::filesystem::path& project_path,
                                  const std::vector<std::filesystem::path>& folders);
// The same for one folder alone (its kinds and git), to run where a look at
// that folder belongs, and its facts added to those of the folders before it.
ProjectFacts detect_folder_facts(const std::filesystem::path& folder);
void add_folder_facts(ProjectFacts& into, const ProjectFacts& folder);

}  // namespace workspace
