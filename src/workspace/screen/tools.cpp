/*
 * Translates the result pane's tools and strip tabs between enum values, saved names and raw
 * numbers, and picks which tools suit a workspace. A tool and its own tab share one byte value, so
 * most conversions are casts guarded by a check against tool_count; the four fixed tabs begin
 * right after that and are mapped by hand. tools_left_on filters the offer order by name, while
 * tool_fits weighs a tool against project facts, among them kinds such as folder_kinds derives
 * from marker file names. The results depend on the arguments and constant tables alone, with no
 * disk access.
 */
#include "workspace/screen/tools.h"

#include <algorithm>

namespace workspace {

namespace {

// Indexed by the enum's byte value, so the order must follow ContextTab. A missing entry would
// still compile and leave an empty name at the end.
constexpr std::array<std::string_view, tool_count> tool_names = {
    "files", "changes", "pulls", "terminal", "browser", "devices", "runs", "tests", "logcat",
};

bool holds(const std::vector<ProjectKind>& kinds, ProjectKind kind) {
    return (std::ranges::find(kinds, kind) != std::ranges::end(kinds));
}

}  // namespace

std::string_view tool_name(ContextTab tool) { return tool_names[static_cast<std::size_t>(tool)]; }

std::optional<ContextTab> tool_from_name(std::string_view name) {
    for (std::size_t i = 0; i < tool_count; ++i) {
        if (tool_names[i] == name) return static_cast<ContextTab>(i);
    }
    return std::nullopt;
}

std::optional<ContextTab> tool_from_number(std::uint8_t number) {
    // A cast of 9 or more would give a ContextTab with which tool_name reads past its table.
    if (number >= tool_count) return std::nullopt;
    return static_cast<ContextTab>(number);
}

std::optional<ContextTab> tab_tool(ResultTab tab) {
    const auto value = static_cast<std::uint8_t>(tab);
    // The fixed tabs start at tool_count: 2 gives Pulls, while Preview (10) gives none.
    if (value >= tool_count) return std::nullopt;
    return static_cast<ContextTab>(value);
}

// Not the inverse of tab_tool. Browser and Devices both land in Preview, so the way back needs the
// screen's preview kind; Runs keeps its own tab, value 6.
ResultTab tab_of(ContextTab tool) {
    switch (tool) {
        case ContextTab::Files:
            return ResultTab::Files;
        case ContextTab::Changes:
            return ResultTab::Changes;
        case ContextTab::Terminal:
            return ResultTab::Terminal;
        case ContextTab::Browser:
        case ContextTab::Devices:
            return ResultTab::Preview;
        default:
            return tool_tab(tool);
    }
}

std::string_view tab_name(ResultTab tab) {
    switch (tab) {
        case ResultTab::Changes:
            return "changes";
        case ResultTab::Preview:
            return "preview";
        case ResultTab::Terminal:
            return "terminal";
        case ResultTab::Files:
            return "files";
    }
    // Tool tabs have no enumerators and fall out of the switch: value 6 gives "runs", and a value
    // above 12 ends in the empty name.
    if (auto tool = tab_tool(tab)) return tool_name(*tool);
    return {};
}

std::optional<ResultTab> tab_from_name(std::string_view name) {
    // The fixed names must be tested first, because "changes", "terminal" and "files" are tool
    // names too and would otherwise become tool tabs.
    if (name == "changes") return ResultTab::Changes;
    if (name == "preview") return ResultTab::Preview;
    if (name == "terminal") return ResultTab::Terminal;
    if (name == "files") return ResultTab::Files;
    if (auto tool = tool_from_name(name)) return tool_tab(*tool);
    return std::nullopt;
}

std::vector<ContextTab> tools_left_on(const std::vector<std::string>& disabled) {
    std::vector<ContextTab> tools;
    for (ContextTab tool : tool_offer_order) {
        if (!(std::ranges::find(disabled, tool_name(tool)) != std::ranges::end(disabled))) tools.push_back(tool);
    }
    return tools;
}

bool tool_fits(ContextTab tool, const std::optional<ProjectFacts>& facts, bool scratch) {
    // Without facts nothing is ruled out, so every tool fits.
    if (tool == ContextTab::Files || !facts) return true;
    const auto& k = facts->kinds;
    switch (tool) {
        case ContextTab::Changes:
            return facts->in_repository;
        case ContextTab::Pulls:
            return facts->has_remote;
        case ContextTab::Terminal:
            return true;
        case ContextTab::Runs:
            return !k.empty();
        case ContextTab::Devices:
        case ContextTab::Logcat:
            // A scratch workspace needs no marker files for devices, logcat, browser and tests;
            // changes, pulls and runs still depend on the facts.
            return scratch || holds(k, ProjectKind::Android);
        case ContextTab::Browser:
            return scratch || holds(k, ProjectKind::Web) || holds(k, ProjectKind::Node);
        case ContextTab::Tests:
            return scratch || holds(k, ProjectKind::Web) || holds(k, ProjectKind::Node) || facts->has_ui_tests ||
                   holds(k, ProjectKind::Android);
        case ContextTab::Files:
            return true;
    }
    return true;
}

std::vector<ProjectKind> folder_kinds(const std::vector<std::string>& entry_names) {
    using K = ProjectKind;
    struct Marker {
        K kind;
        std::vector<std::string_view> names;
    };
    // Docker is told before the web markers, which a container's site has too.
    static const Marker markers[] = {
        {K::Cargo, {"Cargo.toml"}},
        {K::Node, {"package.json"}},
        {K::Python, {"pyproject.toml", "requirements.txt", "setup.py"}},
        {K::Go, {"go.mod"}},
        {K::Android,
         {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts", "AndroidManifest.xml"}},
        {K::Docker, {"Dockerfile", "docker-compose.yml", "docker-compose.yaml", "compose.yaml"}},
        {K::Web, {"vite.config.ts", "vite.config.js", "next.config.js", "next.config.mjs", "index.html"}},
    };
    auto has = [&](std::string_view marker) {
        return std::find(entry_names.begin(), entry_names.end(), marker) != entry_names.end();
    };
    // One folder may tell several kinds: "index.html" with "package.json" gives Node, then Web, in
    // table order whatever the order of the entries.
    std::vector<ProjectKind> kinds;
    for (const auto& marker : markers)
        if (std::any_of(marker.names.begin(), marker.names.end(), has)) kinds.push_back(marker.kind);
    // Xcode bundles carry the project's own name, so only the ending can be matched; several
    // bundles still add the kind once.
    if (std::any_of(entry_names.begin(), entry_names.end(), [](const std::string& name) {
            return name.ends_with(".xcodeproj") || name.ends_with(".xcworkspace");
        }))
        kinds.push_back(K::Xcode);
    return kinds;
}

}  // namespace workspace
