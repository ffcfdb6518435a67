#pragma once

// Selected code sent to the workspace's chat: the snippet a file view emits
// and the prompts that ask the agent about it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editing {

enum class SelectionAction : std::uint8_t { Explain, FindBugs, WriteTests, Ask };

struct SelectionSnippet {
    std::string path;  // as the file view shows it
    std::string text;
    std::string language;          // the code fence's token
    std::uint32_t first_line = 0;  // 1-based
    std::uint32_t last_line = 0;
    SelectionAction action = SelectionAction::Ask;
};

// The fence token of a path: what follows the last "." of its file name, or
// the whole name when it has no "." or ends with one.
std::string snippet_language(std::string_view path);

// "src/main.rs:12", or "src/main.rs:12-20" over several lines.
std::string location_label(const SelectionSnippet& snippet);

// The composer's prompt; none for Ask, where the user writes the question.
std::optional<std::string> selection_prompt(const SelectionSnippet& snippet);

// The chip beside the prompt: "Explain src/main.rs:12"; none for Ask.
std::optional<std::string> selection_chip_label(const SelectionSnippet& snippet);

}  // namespace editing
