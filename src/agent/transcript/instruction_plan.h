#pragma once

// One set of instructions for every coding agent of a project: "AGENTS.md"
// holds them, "CLAUDE.md" and "GEMINI.md" import it with a line
// "@AGENTS.md". The planner proposes the changes that bring a project's
// three files into that shape; it reads and writes nothing itself.

#include <optional>
#include <string>
#include <vector>

namespace agent {

// What a scan found of one of the three names (the chat panel's reader
// keeps the same facts in its own record).
struct InstructionFileScan {
    std::string name;
    bool is_link = false;
    // For a link: which of the three names it resolves to, when one.
    std::optional<std::string> link_target = std::nullopt;
    // Absent for a missing file and a link.
    std::optional<std::string> content = std::nullopt;
};

struct InstructionFileChange {
    std::string description;
    std::string content;
    std::string file;
    friend bool operator==(const InstructionFileChange&, const InstructionFileChange&) = default;
};

// At most one change per file, "AGENTS.md" first; empty when all is in shape.
std::vector<InstructionFileChange> plan_instruction_files(const std::vector<InstructionFileScan>& files);

}  // namespace agent
