#pragma once

// A repository's own guidance for reviewers as the review prompts quote it
// after the template's instructions: its rules files, the issues a change
// says it closes, the "not a problem" rules learned for it, and its notes
// for agents. Quoted text stands between a line "<<<" and a line ">>>".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace review {

struct RuleFile {
    std::string path = {};
    std::string text = {};
};

struct ClosingIssue {
    std::string title = {};
    std::uint64_t number = 0;
    std::string body = {};
};

struct RepoRules {
    std::vector<std::string> not_problems = {};
    std::vector<RuleFile> notes = {};
    std::vector<RuleFile> rule_files = {};
    std::vector<ClosingIssue> issues = {};
    // The text of ".quillmarch/review.md".
    std::optional<std::string> review_md = {};
};

// Empty for rules with nothing in them.
std::string repo_rules_text(const RepoRules& rules);

}  // namespace review
