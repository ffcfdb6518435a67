#include "workspace/screen/tools.h"

#include <algorithm>

namespace workspace {

namespace {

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
    if (number >= tool_count) return std::nullopt;
    return static_cast<ContextTab>(number);
}

std::optional<ContextTab> tab_tool(ResultTab tab) {
    const auto value = static_cast<std::uint8_t>(tab);
    if (value >= tool_count) return std::nullopt;
    return static_cast<ContextTab>(value);
}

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
    if (auto tool = tab_tool(tab)) return tool_name(*tool);
    return {};
}

std::optional<ResultTab> tab_from_name(std::string_view name) {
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
            return scratch || holds(k, ProjectKind::Android);
        case ContextTab::Browser:
            return scratch || holds(k, ProjectKind::Web) || holds(k, ProjectKind::Node);
        case ContextTab::Tests:
            return scratch || holds(k, ProjectKind::Web) || holds(k, ProjectKind::Node) || facts->test_flag ||
                   holds(k, ProjectKind::Android);
        case ContextTab::Files:
            return true;
    }
    return true;
}

std::optional<ProjectKind> project_kind_of_entry(std::string_view name) {
    using K = ProjectKind;
    if (name == "Cargo.toml") return K::Cargo;
    if (name == "package.json") return K::Node;
    if (name == "pyproject.toml" || name == "requirements.txt" || name == "setup.py") return K::Python;
    if (name == "go.mod") return K::Go;
    if (name == "build.gradle" || name == "build.gradle.kts" || name == "settings.gradle" ||
        name == "settings.gradle.kts" || name == "AndroidManifest.xml")
        return K::Android;
    if (name.ends_with(".xcodeproj") || name.ends_with(".xcworkspace")) return K::Xcode;
    if (name == "vite.config.ts" || name == "vite.config.js" || name == "next.config.js" || name == "next.config.mjs" ||
        name == "index.html")
        return K::Web;
    if (name == "Dockerfile" || name == "docker-compose.yml" || name == "docker-compose.yaml" || name == "compose.yaml")
        return K::Docker;
    return std::nullopt;
}

}  // namespace workspace
