/*
 * Finds the skills in agents' folders and writes new ones into a project. Listing goes folder by
 * folder: each subfolder's SKILL.md is read as text, its front matter gives name and description,
 * and the skills are sorted within their folder. Creating turns the typed name into a slug, builds
 * the whole text in memory and commits it under a name that must still be free. The two sides meet
 * in the front matter, where the slug written as the name is what a later listing reads back.
 */
#include "agent/setup/skills.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "agent/connection/unicode_text.h"
#include "agent/setup/setup_error.h"
#include "base/errno_text.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

std::string_view trim_ascii(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Quotes are taken off without pairing them, so '"a"' and "a' both give a.
std::string_view strip_quotes(std::string_view s) {
    while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
    return s;
}

// The next line of the text, without its line feed and a carriage return before it.
std::string_view next_line(std::string_view& rest) {
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// A skill's file; a pipe at its name is refused, never waited for.
std::string read_text(const fs::path& path) {
    // A failed read turns into an empty text, which has no front matter, so the skill is still
    // listed, under its folder's name.
    return platform::read_named_file(path, 4 * 1024 * 1024).value_or(std::string());
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Goes line by line instead of parsing YAML: a key may be indented, a repeated key takes its last
// value, and without a closing line the rest of the text is read the same way.
SkillFrontMatter read_skill_front_matter(std::string_view text) {
    SkillFrontMatter out;
    std::string_view rest = text;
    if (trim_ascii(next_line(rest)) != "---") return out;
    while (!rest.empty()) {
        std::string_view line = next_line(rest);
        if (trim_ascii(line) == "---") break;
        // The first colon splits, so "description: Use when: asked" keeps "Use when: asked" as its
        // value.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trim_ascii(line.substr(0, colon));
        const std::string value(strip_quotes(trim_ascii(line.substr(colon + 1))));
        if (key == "name")
            out.name = value;
        else if (key == "description")
            out.description = value;
    }
    return out;
}

std::vector<Skill> read_skill_folder(const fs::path& folder, std::string_view agent, bool global) {
    std::vector<Skill> skills;
    auto entries = platform::folder_entries(folder, platform::Links::Refused);
    if (!entries) return skills;
    for (const platform::FolderEntry& entry : *entries) {
        const fs::path file = folder / entry.name / "SKILL.md";
        if (auto facts = platform::path_facts(file); !facts || !S_ISREG(facts->st_mode)) continue;
        SkillFrontMatter front = read_skill_front_matter(read_text(file));
        skills.push_back(Skill{front.name ? *front.name : base::lossy_utf8(entry.name), front.description.value_or(""),
                               file, agent, global});
    }
    return skills;
}

std::vector<Skill> list_skills(const fs::path& home, const fs::path& project) {
    const struct {
        fs::path folder;
        std::string_view agent;
        bool global;
    } folders[] = {
        {project / ".claude" / "skills", "Claude Code", false},
        {home / ".claude" / "skills", "Claude Code", true},
        {home / ".codex" / "skills", "Codex", true},
    };
    std::vector<Skill> out;
    for (const auto& [folder, agent, global] : folders) {
        // A folder under an empty base would be one of the working folder's.
        if ((global ? home : project).empty()) continue;
        std::vector<Skill> skills = read_skill_folder(folder, agent, global);
        std::vector<std::pair<std::string, Skill>> keyed;
        // The lowered name is a finished string before emplace_back moves the skill, so the key is
        // not taken from a moved-from name.
        for (Skill& skill : skills) keyed.emplace_back(text::to_lower(skill.name), std::move(skill));
        // Names that differ in case alone keep the order in which the folder listed them.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [key, skill] : keyed) out.push_back(std::move(skill));
    }
    return out;
}

std::string skill_slug(std::string_view name) {
    const std::string lowered = text::to_lower(base::trim_unicode_space(name));
    std::string slug;
    bool dash = false;
    for (char c : lowered) {
        // Slashes, dots and bytes outside ASCII act as separators, so the slug stays a single path
        // component.
        if (is_ascii_alnum(c)) {
            // A dash is owed until the next kept character, which joins runs and leaves none at
            // either end: " C++ & Go " gives "c-go".
            if (dash && !slug.empty()) slug.push_back('-');
            dash = false;
            slug.push_back(c);
        } else {
            dash = true;
        }
    }
    return slug;
}

base::Result<fs::path> create_skill(const platform::Root& project, std::string_view name,
                                    std::string_view description) {
    const std::string slug = skill_slug(name);
    if (slug.empty()) return base::fail(base::Error(SetupErrorKind::Refused, "Give the skill a name."));
    const fs::path below = fs::path(".claude") / "skills" / slug / "SKILL.md";
    const fs::path folder = project.path() / below.parent_path();
    const fs::path file = project.path() / below;
    std::string_view told = base::trim_unicode_space(description);
    const std::string content = fmt::format(
        "---\nname: {}\ndescription: {}\n---\n\n# {}\n\nSteps the agent should follow, with the commands and files "
        "they involve.\n",
        slug, told.empty() ? std::string_view("What this skill does, and when to use it.") : told,
        base::trim_unicode_space(name));
    // Reached from the project's root without leaving it, and named only
    // where no entry is, in the folder opened for the write: a link an agent
    // put on the way or at the name is never written through.
    base::Result<platform::Place> place = project.place(below);
    // A failed place is carried over in the same result type, so that the one check below adds the
    // context to both kinds of failure.
    base::Result<platform::AtomicFile> made =
        place ? platform::AtomicFile::create(*place, {.make_folders = true})
              : base::Result<platform::AtomicFile>(std::unexpected(std::move(place).error()));
    if (!made) return base::fail(std::move(made.error()).context(fmt::format("creating {}", folder.string())));
    const std::string_view pieces[] = {content};
    QM_TRY(made->write(pieces));
    // "My Skill" and "my-skill!" share a slug, so the second one ends here with EEXIST. That is
    // Refused, since another name helps; other codes are Io.
    if (const int code = made->commit_as("SKILL.md", false); code == EEXIST)
        return base::fail(
            base::Error(SetupErrorKind::Refused, fmt::format("There is already a skill named “{}”.", slug)));
    else if (code != 0)
        return base::fail(
            base::Error(SetupErrorKind::Io, base::errno_text(code)).context(fmt::format("writing {}", file.string())));
    return file;
}

}  // namespace agent
