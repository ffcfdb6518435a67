#include "editing/selection_prompt.h"

#include <fmt/format.h>

namespace editing {

namespace {

constexpr std::string_view k_look_up =
    "Before answering, look up what it calls and what calls it in this codebase, so the answer reflects how it is "
    "really used.";

}  // namespace

std::string snippet_language(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::string(name);
    return std::string(name.substr(dot + 1));
}

std::string location_label(const SelectionSnippet& snippet) {
    if (snippet.first_line == snippet.last_line) return fmt::format("{}:{}", snippet.path, snippet.first_line);
    return fmt::format("{}:{}-{}", snippet.path, snippet.first_line, snippet.last_line);
}

std::optional<std::string> selection_prompt(const SelectionSnippet& snippet) {
    const std::string label = location_label(snippet);
    switch (snippet.action) {
        case SelectionAction::Explain:
            return fmt::format(
                "Explain the attached code from `{}`: what it does, why it is there, and how it fits into "
                "the codebase. {} Be brief: a short summary, then the key points.",
                label, k_look_up);
        case SelectionAction::FindBugs:
            return fmt::format(
                "Look for bugs and edge cases in the attached code from `{}`. {} List real problems with "
                "the line they are on and a fix for each; say so if it looks right. Do not edit files.",
                label, k_look_up);
        case SelectionAction::WriteTests:
            return fmt::format(
                "Write tests for the attached code from `{}`, following the project's existing test "
                "conventions and framework. {} Cover normal cases, edges and failures.",
                label, k_look_up);
        case SelectionAction::Ask:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> selection_chip_label(const SelectionSnippet& snippet) {
    std::string_view verb;
    switch (snippet.action) {
        case SelectionAction::Explain:
            verb = "Explain";
            break;
        case SelectionAction::FindBugs:
            verb = "Find bugs";
            break;
        case SelectionAction::WriteTests:
            verb = "Write tests";
            break;
        case SelectionAction::Ask:
            return std::nullopt;
    }
    return fmt::format("{} {}", verb, location_label(snippet));
}

}  // namespace editing
