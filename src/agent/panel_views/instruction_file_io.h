#pragma once

// The file side of a project's agent instruction files ("AGENTS.md",
// "CLAUDE.md", "GEMINI.md"): reads them, tells which are links to one
// another, and writes the planned contents through ".partial" files.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/transcript/instruction_plan.h"
#include "base/error.h"

namespace agent {

inline constexpr std::array<std::string_view, 3> instruction_file_names = {"AGENTS.md", "CLAUDE.md", "GEMINI.md"};

[[nodiscard]] base::Result<InstructionFileScan> read_instruction_file(const std::filesystem::path& folder,
                                                                      std::string_view name);
// All three in their order; the first failure ends the read.
[[nodiscard]] base::Result<std::vector<InstructionFileScan>> read_instruction_files(
    const std::filesystem::path& folder);
// Refuses the whole write when a planned file is a link; else writes each in
// turn, the files already written staying written when a later one fails.
[[nodiscard]] base::Result<std::vector<std::filesystem::path>> write_instruction_files(
    const std::filesystem::path& folder, const std::vector<InstructionFileChange>& changes);

}  // namespace agent
