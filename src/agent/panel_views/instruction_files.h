#pragma once

// A project's standing instructions for coding agents: "AGENTS.md",
// "CLAUDE.md" and "GEMINI.md" in its folder. Reads them, tells which are
// links to one another, and writes new contents through ".partial" files.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace agent {

inline constexpr std::array<std::string_view, 3> instruction_file_names = {"AGENTS.md", "CLAUDE.md", "GEMINI.md"};

struct InstructionFile {
    std::string name;
    // For a link: the other instruction file it leads to, none when it leads elsewhere.
    std::optional<std::string> link;
    bool is_link = false;
    // The text of an ordinary file that exists.
    std::optional<std::string> content;
    friend bool operator==(const InstructionFile&, const InstructionFile&) = default;
};

struct InstructionChange {
    std::string summary;
    std::string content;
    std::string name;
};

[[nodiscard]] base::Result<InstructionFile> read_instruction_file(const std::filesystem::path& folder,
                                                                  std::string_view name);
// All three in their order; the first failure ends the read.
[[nodiscard]] base::Result<std::vector<InstructionFile>> read_instruction_files(const std::filesystem::path& folder);
// Refuses the whole write when a planned file is a link; else writes each in
// turn, the files already written staying written when a later one fails.
[[nodiscard]] base::Result<std::vector<std::filesystem::path>> write_instruction_files(
    const std::filesystem::path& folder, const std::vector<InstructionChange>& changes);

}  // namespace agent
