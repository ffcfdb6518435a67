#pragma once

// Skills: folders holding a "SKILL.md" with instructions for a coding agent
// and a short name and description in front matter. The program keeps none
// of its own; it lists those in Claude Code's and Codex's skills folders and
// creates new ones in a project's.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/root.h"

namespace agent {

struct Skill {
    std::string name;
    std::string description;
    std::filesystem::path path;  // the SKILL.md file
    std::string_view agent;
    // From a folder in the home folder rather than the project's.
    bool global = false;
    friend bool operator==(const Skill&, const Skill&) = default;
};

// The project's Claude Code skills, then the home folder's Claude Code and
// Codex skills, each folder sorted by name. Reads files; never fails.
std::vector<Skill> list_skills(const std::filesystem::path& home, const std::filesystem::path& project);
// The skills of one folder in the order the system lists them.
std::vector<Skill> read_skill_folder(const std::filesystem::path& folder, std::string_view agent, bool global);

// The "name" and "description" of a SKILL.md's front matter.
struct SkillFrontMatter {
    std::optional<std::string> name;
    std::optional<std::string> description;
};
SkillFrontMatter read_skill_front_matter(std::string_view text);

// The folder name a typed skill name becomes: "My Review Skill!" gives
// "my-review-skill"; empty when nothing usable is left.
std::string skill_slug(std::string_view name);
// Writes "<project>/.claude/skills/<slug>/SKILL.md", reached from the
// project's root, and gives its path.
[[nodiscard]] base::Result<std::filesystem::path> create_skill(const platform::Root& project, std::string_view name,
                                                               std::string_view description);

}  // namespace agent
