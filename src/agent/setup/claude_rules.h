#pragma once

// Claude Code's always-allowed permission rules of a folder: those it added
// itself to ".claude/settings.local.json" when a question was answered with
// "always", and the project's own in ".claude/settings.json". A local rule
// can be taken back so that Claude Code asks again; nothing is ever added.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace agent {

struct ClaudeRule {
    std::string text;
    // From the project's shared file rather than the local one.
    bool shared = false;
    friend bool operator==(const ClaudeRule&, const ClaudeRule&) = default;
};

// The local rules in file order, then the shared ones; what does not read
// gives nothing.
std::vector<ClaudeRule> read_claude_rules(const std::filesystem::path& folder);
// Removes every copy of the rule from the local file, which is written again
// whole, members in their order, two spaces an indent and a final line feed.
[[nodiscard]] base::Result<void> take_back_claude_rule(const std::filesystem::path& folder, std::string_view rule);

// The rules card's model: the rules of one folder and the last failure.
struct RulesView {
    std::filesystem::path folder;
    std::vector<ClaudeRule> rules;
    std::optional<std::string> error;

    static RulesView open(std::filesystem::path folder);
    // Takes the rule back, keeps the failure's text, and reads the rules again.
    void take_back(std::string_view rule);
};

}  // namespace agent
