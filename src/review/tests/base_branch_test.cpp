/*
 * Builds small repositories and checks that review rules are taken from the base branch's commit,
 * so files committed on the head bring in no rules of their own. The first test commits the rules,
 * points origin/main at that commit, moves on to a topic branch and then asks for the rules by
 * branch name. The second works on plain strings and covers how applyTo patterns are read and
 * matched.
 */
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "git/tests/git_fixture.h"
#include "review/base_branch.h"

namespace review {
namespace {

class BaseBranch : public git_test::GitTest {};

TEST_F(BaseBranch, rules_come_from_the_base_branch_and_apply_to_the_change) {
    // "é" is two bytes: the limits count characters.
    std::string review_md;
    while (base::utf8_char_count(review_md) < 30'000) review_md += "é rule\n";
    write(".quillmarch/review.md", review_md);
    write("REVIEW.md", std::string(13'000, 'r'));
    write(".github/instructions/ts.instructions.md", "---\napplyTo: \"**/*.ts, **/*.tsx\"\n---\nTypeScript rules.\n");
    write(".github/instructions/all.instructions.md", "No front matter: always.\n");
    write(".github/instructions/skip.instructions.md", "---\nexcludeAgent: \"code-review\"\napplyTo: '**'\n---\nNo.\n");
    // If the carriage returns hid the front matter, this file would count as one without patterns
    // and be listed below, although the change has no .rs file.
    write(".github/instructions/rs.instructions.md", "---\r\napplyTo: src/*.rs\r\n---\r\nRust rules.\r\n");
    write(".github/instructions/deeper/x.instructions.md", "Never read.\n");
    write(".github/instructions/open.instructions.md", "---\napplyTo: nothing\nStill the body.\n");
    commit_all("base");
    sh("git update-ref refs/remotes/origin/main HEAD && git checkout -q -b topic");
    write("AGENTS.md", "Added on the head: not read.\n");
    write("web/app.tsx", "x\n");
    commit_all("head");

    auto md = repo_review_md(repo, "main");
    ASSERT_TRUE(md);
    // 20,000 characters are 2,857 lines of 7 characters and one more é, which makes 22,858 bytes.
    // A cut at 20,000 bytes would leave 17,500 characters.
    EXPECT_EQ(base::utf8_char_count(*md), 20'000u);
    EXPECT_TRUE(review_md.starts_with(*md));

    const auto files = repo_rule_files(repo, "main", "HEAD");
    std::vector<std::string> paths;
    for (const RuleFile& file : files) paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"REVIEW.md", ".github/instructions/all.instructions.md",
                                               ".github/instructions/open.instructions.md",
                                               ".github/instructions/ts.instructions.md"}));
    EXPECT_EQ(files[0].text.size(), 12'000u);
    EXPECT_EQ(files[2].text, "---\napplyTo: nothing\nStill the body.");
    EXPECT_EQ(files[3].text, "TypeScript rules.");

    EXPECT_TRUE(agent_notes(repo, "main").empty());
    EXPECT_FALSE(repo_review_md(repo, "-main"));
    EXPECT_TRUE(repo_rule_files(repo, "missing", "HEAD").empty());
}

TEST(Globs, patterns_match_paths_and_base_names) {
    struct Row {
        const char* pattern;
        const char* path;
        bool applies;
    };
    // One star stays within a folder, two stars span any number of folders, even none, and a
    // pattern without a slash is tried on the base name, so ?.rs takes a/b.rs.
    const Row rows[] = {
        {"**", "any/path.c", true},          {"**/*.ts", "a.ts", true},
        {"**/*.ts", "src/ui/a.ts", true},    {"src/*.ts", "src/a.ts", true},
        {"src/*.ts", "src/ui/a.ts", false},  {"*.md", "docs/guide.md", true},
        {"./src/*.rs", "src/main.rs", true}, {"**/foo.rs", "src/foo.rs", true},
        {"**/foo.rs", "barfoo.rs", false},   {"?.rs", "a/b.rs", true},
        {"src/?.rs", "src/ab.rs", false},    {"*.MD", "a.md", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(instructions_apply({row.pattern}, {row.path}), row.applies) << row.pattern << " " << row.path;
    EXPECT_TRUE(instructions_apply({}, {}));
    EXPECT_FALSE(instructions_apply({"**"}, {}));
    // One pair of quotes is taken off the whole value before it is split at commas, which leaves a
    // stray quote on a and on b. A second applyTo line adds to the patterns of the first.
    auto parsed = parse_instructions_file("---\napplyTo: \"a\", \"b\"\napplyTo: c\n---\nbody");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->patterns, (std::vector<std::string>{"a\"", "\"b", "c"}));
}

}  // namespace
}  // namespace review
