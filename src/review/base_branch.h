#pragma once

// A repository's guidance for reviewers as its base branch holds it in a
// review clone: `.quillmarch/review.md`, `REVIEW.md`, the instructions files
// of `.github/instructions` that apply to the change, and the notes for
// agents. Every failure leaves a file out; nothing here reports an error.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "review/rules.h"

namespace review {

// git's "show" of origin/<base>:<path>, untrimmed; none when git fails or
// the output is blank.
std::optional<std::string> show_at_base(const std::filesystem::path& clone, std::string_view base,
                                        std::string_view path);

// The first 20,000 characters of `.quillmarch/review.md` at the base.
std::optional<std::string> repo_review_md(const std::filesystem::path& clone, std::string_view base);
// `REVIEW.md`, then the instructions files that apply to the change between
// the base and `head`, in git's order.
std::vector<RuleFile> repo_rule_files(const std::filesystem::path& clone, std::string_view base, std::string_view head);
// `AGENTS.md`, `CLAUDE.md` and `.github/copilot-instructions.md` at the base.
std::vector<RuleFile> agent_notes(const std::filesystem::path& clone, std::string_view base);

struct InstructionsFile {
    std::vector<std::string> patterns = {};
    std::string body = {};
    friend bool operator==(const InstructionsFile&, const InstructionsFile&) = default;
};
// None when the front matter leaves the file out of reviews.
std::optional<InstructionsFile> parse_instructions_file(std::string_view text);
bool instructions_apply(const std::vector<std::string>& patterns, const std::vector<std::string>& changed);
// Bytes, case-sensitive: "**" any run, "**/" whole leading folders, "*" a
// run without "/", "?" one byte that is not "/".
bool glob_match(std::string_view pattern, std::string_view path);

}  // namespace review
