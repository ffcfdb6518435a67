/*
 * Covers reading, listing and creating skills. The front matter test works on strings alone; the
 * others build real folders in a temporary directory, so links, sorting and file errors come from
 * the file system itself. Skills live in a folder each, with a SKILL.md inside, under
 * .claude/skills or .codex/skills of the home or the project folder. Creating goes through an
 * opened platform::Root, which is what lets a path that leads out of the project be refused.
 */
#include "agent/setup/skills.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/root.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that line ends are compared byte for byte. A file that cannot be opened reads
// as an empty string.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The project's folder as the workspace model opens it.
platform::Root opened(const fs::path& folder) {
    return platform::Root::open(platform::NamedFolder::user_named(folder)).value();
}

TEST(Skills, front_matter_gives_the_name_and_description) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
        std::optional<std::string> description;
    };
    // The third case shows what is tolerated: spaces around the fence, CRLF line ends, a quote
    // without its partner and no closing fence. Keys are case-sensitive, so "Name" is passed over,
    // and the later name wins, giving "c". In the last case the line splits at its first colon
    // only, the unlike quotes are both taken off, and the name after the closing fence is not
    // read. An empty quoted name is present but empty, unlike a missing one.
    const std::vector<Case> cases = {
        {"---\nname: \"Code review\"\ndescription: Looks at diffs\n---\nbody", "Code review", "Looks at diffs"},
        {"---\nname: ''\n---\n", "", std::nullopt},
        {"  ---  \r\nname: a\r\nName: b\r\nname: 'c\n", "c", std::nullopt},
        {"--- yes\nname: a\n---\n", std::nullopt, std::nullopt},
        {"# Only a body\nname: a\n", std::nullopt, std::nullopt},
        {"---\nno colon\ndescription:  \"it: works' \n---\nname: after\n", std::nullopt, "it: works"},
    };
    for (const Case& c : cases) {
        SkillFrontMatter front = read_skill_front_matter(c.text);
        EXPECT_EQ(front.name, c.name) << c.text;
        EXPECT_EQ(front.description, c.description) << c.text;
    }
}

TEST(Skills, listing_sorts_each_folder_and_keeps_the_folders_apart) {
    qm_test::TempDir root;
    const fs::path home = root.mkdir("home"), project = root.mkdir("work");
    // Neither home nor project has a skills folder yet, which gives an empty list and not a
    // failure.
    EXPECT_TRUE(list_skills(home, project).empty());
    root.write("home/.claude/skills/one/SKILL.md", "---\nname: Alpha\n---\n");
    // Without front matter the skill takes its folder's name, here "zeta".
    root.write("work/.claude/skills/zeta/SKILL.md", "no front matter");
    root.write("work/.claude/skills/b/SKILL.md", "---\nname: beta\ndescription: B\n---\n");
    // Neither this folder, which has no SKILL.md, nor the next, where SKILL.md is itself a folder,
    // may show up as a skill.
    root.mkdir("work/.claude/skills/empty");
    root.mkdir("work/.claude/skills/folder/SKILL.md");
    root.write("home/.codex/skills/c/SKILL.md", "---\nname: codex skill\n");
    const std::vector<Skill> skills = list_skills(home, project);
    std::vector<std::tuple<std::string, std::string, std::string_view, bool>> seen;
    for (const Skill& s : skills) seen.emplace_back(s.name, s.description, s.agent, s.global);
    // The project's skills come before the home's, and names are sorted only within one skills
    // folder: "zeta" stands before "Alpha".
    EXPECT_EQ(seen, (std::vector<std::tuple<std::string, std::string, std::string_view, bool>>{
                        {"beta", "B", "Claude Code", false},
                        {"zeta", "", "Claude Code", false},
                        {"Alpha", "", "Claude Code", true},
                        {"codex skill", "", "Codex", true},
                    }));
    EXPECT_EQ(skills[0].path, project / ".claude/skills/b/SKILL.md");

    // Without a project the working folder's skills are not taken for its.
    const auto was = fs::current_path();
    fs::current_path(project);
    const std::vector<Skill> home_only = list_skills(home, {});
    // The working folder belongs to the whole process, so it is put back before anything is
    // checked.
    fs::current_path(was);
    EXPECT_EQ(home_only, std::vector<Skill>(skills.begin() + 2, skills.end()));
}

TEST(Skills, equal_names_keep_the_folders_order) {
    qm_test::TempDir root;
    root.write("p/.claude/skills/x/SKILL.md", "---\nname: beta\n---\n");
    root.write("p/.claude/skills/y/SKILL.md", "---\nname: Alpha\n---\n");
    root.write("p/.claude/skills/z/SKILL.md", "---\nname: alpha\n---\n");
    // A file system may list folders in any order, so the expected order of "Alpha" and "alpha",
    // equal when case is ignored, is taken from the folder as read.
    const std::vector<Skill> listed = read_skill_folder(root.path() / "p/.claude/skills", "Claude Code", false);
    std::vector<std::string> listed_alphas;
    for (const Skill& s : listed)
        if (s.name != "beta") listed_alphas.push_back(s.name);
    std::vector<std::string> names;
    for (const Skill& s : list_skills(root.path() / "h", root.path() / "p")) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{listed_alphas[0], listed_alphas[1], "beta"}));
}

TEST(Skills, creating_writes_the_template_under_its_slug) {
    qm_test::TempDir root;
    auto made = create_skill(opened(root.path()), "  Code Review  ", "  ");
    ASSERT_TRUE(made) << made.error().with_causes();
    EXPECT_EQ(*made, root.path() / ".claude/skills/code-review/SKILL.md");
    EXPECT_EQ(read(*made),
              "---\nname: code-review\ndescription: What this skill does, and when to use it.\n---\n\n# Code Review\n\n"
              "Steps the agent should follow, with the commands and files they involve.\n");
    // Another spelling with the same slug, "code-review", is refused and the existing file keeps
    // its text.
    auto again = create_skill(opened(root.path()), "code review!", "Other");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "There is already a skill named “code-review”.");
    EXPECT_TRUE(read(*made).find("Other") == std::string::npos);
    // None of these holds an ASCII letter or digit, so no slug is left to name a folder with.
    for (const char* name : {"---", "?!", "   ", "\xc3\xa9\xc3\xa8"}) {
        auto refused = create_skill(opened(root.path()), name, "");
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(), "Give the skill a name.");
    }
    EXPECT_EQ(skill_slug("My Review Skill!"), "my-review-skill");
    EXPECT_EQ(skill_slug("a__b--c"), "a-b-c");
}

// An agent links the skills folder out of the project: nothing is made there.
TEST(Skills, a_skills_folder_linked_out_of_the_project_is_refused) {
    qm_test::TempDir root;
    const fs::path outside = root.mkdir("away");
    root.mkdir("p/.claude");
    fs::create_directory_symlink(outside, root.path() / "p/.claude/skills");
    auto made = create_skill(opened(root.path() / "p"), "Deploy", "");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().with_causes(), "creating " + (root.path() / "p/.claude/skills/deploy").string() +
                                              ": The path " + (root.path() / "p/.claude/skills/deploy").string() +
                                              " leads outside " + (root.path() / "p").string() + ".");
    // The refusal has to come before any folder is made through the link.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(Skills, a_folder_that_cannot_be_made_names_it) {
    qm_test::TempDir root;
    // A plain file stands where the skills folder would have to be, so making the folder below it
    // fails.
    root.write("base/.claude/skills", "a file in the way");
    auto made = create_skill(opened(root.path() / "base"), "Deploy", "");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "creating " + (root.path() / "base/.claude/skills/deploy").string());
}

}  // namespace
}  // namespace agent
