#include "workspace/screen/why.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "git/tests/git_fixture.h"
#include "store/records.h"

namespace workspace {
namespace {

class WhyFactsTest : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        write("src/a.txt", "one\ntwo\n");
        commit_all("Add the a file");
        sh("git -c user.name='Ada Writer' -c user.email=ada@example.com commit -q --allow-empty -m 'Nothing'");
        write("src/a.txt", "one\ntwo\nthree\n");
        sh("git add -A && git -c user.name='Ada Writer' -c user.email=ada@example.com commit -q -m 'Count to three'");
        root = std::filesystem::canonical(repo);
    }
    std::string rev(const std::string& name) {
        return std::string(base::trim_unicode_space(sh("git rev-parse " + name)));
    }
    base::Result<WhyFacts> facts(const std::filesystem::path& path, std::uint32_t line) {
        return why_facts(store, store::Project{}, path, line);
    }

    std::filesystem::path root;
    store::StoreHandle store = *store::StoreHandle::open(temp.path() / "data" / "db.sqlite");
};

TEST_F(WhyFactsTest, a_committed_line_names_the_commit_and_author_that_wrote_it) {
    auto first = facts(root / "src/a.txt", 2);
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_EQ(first->root, root);
    EXPECT_EQ(first->relative, "src/a.txt");
    EXPECT_EQ(first->text, "two");
    ASSERT_TRUE(first->commit);
    EXPECT_EQ(first->commit->hash, rev("HEAD~2"));
    EXPECT_EQ(first->commit->title, "Add the a file");
    EXPECT_EQ(first->commit->author, "Test Person");

    auto third = facts(root / "src/a.txt", 3);
    ASSERT_TRUE(third && third->commit);
    EXPECT_EQ(third->commit->hash, rev("HEAD"));
    EXPECT_EQ(third->commit->title, "Count to three");
    EXPECT_EQ(third->commit->author, "Ada Writer");
    // Line 0 reads as the first line.
    auto zero = facts(root / "src/a.txt", 0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->line, 1u);
    EXPECT_EQ(zero->text, "one");
}

TEST_F(WhyFactsTest, lines_not_committed_yet_have_no_commit_in_tracked_and_new_files) {
    write("src/a.txt", "one\nchanged\nthree\n");
    write("src/new.txt", "fresh\nlines\n");
    auto changed = facts(root / "src/a.txt", 2);
    ASSERT_TRUE(changed) << changed.error().with_causes();
    EXPECT_EQ(changed->text, "changed");
    EXPECT_FALSE(changed->commit);
    auto fresh = facts(root / "src/new.txt", 2);
    ASSERT_TRUE(fresh) << fresh.error().with_causes();
    EXPECT_EQ(fresh->text, "lines");
    EXPECT_FALSE(fresh->commit);
    // The unchanged line keeps its commit.
    auto kept = facts(root / "src/a.txt", 1);
    ASSERT_TRUE(kept && kept->commit);
    EXPECT_EQ(kept->commit->title, "Add the a file");
}

TEST_F(WhyFactsTest, what_git_cannot_answer_is_told_in_a_sentence) {
    const auto outside = temp.mkdir("plain");
    git_test::GitTest::write_file(outside / "b.txt", "b\n");
    write("src/new.txt", "one line\n");
    const struct {
        std::filesystem::path path;
        std::uint32_t line;
        std::string_view message;
    } cases[] = {
        {outside / "b.txt", 1, "This file is not in a Git repository."},
        {root / "src/a.txt", 40, "Git does not know this line."},
        {root / "src/new.txt", 2, "Git does not know this line."},
        {root / "gone/a.txt", 1, "The file has no folder."},
    };
    for (const auto& c : cases) {
        auto result = facts(c.path, c.line);
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().message(), c.message) << c.path;
    }
}

TEST_F(WhyFactsTest, the_finished_explanation_of_the_lines_commit_comes_along) {
    const std::string head = rev("HEAD");
    auto older = store::add_explanation(store, root.string(), rev("HEAD~2"), "Claude Code", "[]",
                                        {{.path = "src/a.txt", .blob = "x"}});
    auto mine =
        store::add_explanation(store, root.string(), head, "Claude Code", "[]", {{.path = "src/a.txt", .blob = "y"}});
    ASSERT_TRUE(older && mine);
    // An unfinished one is not an explanation yet.
    auto before = facts(root / "src/a.txt", 3);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->explanation_id);

    ASSERT_TRUE(store::finish_explanation(store, *older, "Why a", "Old.", std::nullopt));
    ASSERT_TRUE(store::finish_explanation(store, *mine, "Counting", "Because three.", std::nullopt));
    auto after = facts(root / "src/a.txt", 3);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->explanation_id, *mine);
    EXPECT_EQ(after->explanation_title, "Counting");
    EXPECT_EQ(after->explanation_markdown, "Because three.");
}

TEST(PathsNest, compares_whole_components) {
    const struct {
        const char* a;
        const char* b;
        bool nest;
    } cases[] = {
        {"/w/repo", "/w/repo/src/a.txt", true}, {"/w/repo/src/a.txt", "/w/repo", true},
        {"/w/repo", "/w/repo2/a.txt", false},   {"/w/repo/", "/w/repo/a.txt", true},
        {"/w/repo", "/w/repo", true},           {"/w/other", "/w/repo/a.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(paths_nest(c.a, c.b), c.nest) << c.a << " " << c.b;
}

}  // namespace
}  // namespace workspace
