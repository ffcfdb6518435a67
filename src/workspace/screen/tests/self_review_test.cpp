#include "workspace/screen/self_review.h"

#include <gtest/gtest.h>

#include "git/tests/git_fixture.h"
#include "runtime/test_app.h"
#include "store/projects.h"
#include "store/reviews.h"

namespace workspace {
namespace {

class SelfReview : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        auto opened =
            store::StoreHandle::open(temp.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        ASSERT_TRUE(opened) << opened.error().with_causes();
        db.emplace(std::move(*opened));
        auto made = store::open_project(*db, repo);
        ASSERT_TRUE(made);
        project_id = made->id;
    }
    SelfReviewInput input() const {
        return SelfReviewInput{
            .folder = repo, .store = *db, .project_id = project_id, .agent_id = "claude", .prompts = {}};
    }

    runtime::TestApp app;
    std::optional<store::StoreHandle> db;
    std::int64_t project_id = 0;
};

TEST_F(SelfReview, without_a_commit_nothing_is_recorded) {
    auto prepared = prepare_self_review(input());
    EXPECT_FALSE(prepared);
    auto row = store::get_review(*db, 1);
    ASSERT_TRUE(row);
    EXPECT_FALSE(*row);
}

TEST_F(SelfReview, a_branch_without_upstream_reviews_the_uncommitted_work_and_each_finished_run_makes_the_next_round) {
    write("a.txt", "one\n");
    commit_all();
    auto first = prepare_self_review(input());
    ASSERT_TRUE(first) << first.error().with_causes();
    EXPECT_EQ(first->title, "Your changes on main");
    EXPECT_EQ(first->opening_message, "Review the work not committed yet (round 1).");
    EXPECT_TRUE(first->prompt.starts_with(
        "Review the work not committed yet before it is pushed. See it with `git diff HEAD (and `git status` for new "
        "files)`, and read whatever else you need: callers, tests, configuration. Do not edit any files."));
    auto row = store::get_review(*db, first->review_id);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->kind, "self");
    EXPECT_EQ((*row)->host, "local");
    EXPECT_EQ((*row)->owner, std::to_string(project_id));
    EXPECT_EQ((*row)->repo, "main");

    // Once the first round is finished the next run is the second round.
    {
        auto conn = db->lock_conn();
        ASSERT_TRUE(conn->execute("UPDATE pr_reviews SET finished = 1 WHERE id = ?1", first->review_id));
    }
    auto second = prepare_self_review(input());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->opening_message, "Review the work not committed yet (round 2).");

    // A detached head is the title's branch and the repository key.
    sh("git checkout -q --detach");
    auto detached = prepare_self_review(input());
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->title, "Your changes on HEAD");
}

TEST_F(SelfReview, with_an_upstream_the_unpushed_changes_are_reviewed_and_learned_rules_come_from_the_lower_case_host) {
    const auto remote = temp.mkdir("remote.git");
    sh("git init -q --bare", remote);
    write("a.txt", "one\n");
    commit_all();
    sh("git remote add origin https://GitHub.com/Owner/Name.git && git config remote.origin.pushurl " +
       git_test::shell_quote(remote.string()));
    sh("git push -q -u origin main 2>/dev/null");
    std::vector<std::string> asked;
    auto in = input();
    in.prompts.learned_rules = [&](const std::string& host, const std::string& owner, const std::string& name) {
        asked = {host, owner, name};
        return std::vector<std::string>{"Check the locks."};
    };
    in.prompts.self_review_prompt = [](const ReviewScope& scope, const std::string&,
                                       const std::vector<std::string>& learned, const std::string& own) {
        std::string text = self_review_opening(scope);
        for (const auto& r : learned) text += "\n" + r;
        return text + "\n" + own;
    };
    write(".quillmarch/review.md", "Keep functions short.\n");
    auto prepared = prepare_self_review(in);
    ASSERT_TRUE(prepared) << prepared.error().with_causes();
    EXPECT_NE(prepared->prompt.find("`git diff @{upstream}`"), std::string::npos) << prepared->prompt;
    EXPECT_NE(prepared->prompt.find("not pushed to `origin/main` yet"), std::string::npos) << prepared->prompt;
    EXPECT_TRUE(prepared->prompt.ends_with("Check the locks.\nKeep functions short.\n")) << prepared->prompt;
    EXPECT_EQ(asked, (std::vector<std::string>{"github.com", "Owner", "Name"}));
}

TEST_F(SelfReview, the_repository_rules_are_cut_by_characters_and_blank_rules_are_none) {
    write(".quillmarch/review.md", " \n\t\n");
    EXPECT_EQ(repository_review_rules(repo), "");
    std::string long_rules;
    for (int i = 0; i < 20001; ++i) long_rules += "é";
    write(".quillmarch/review.md", long_rules);
    const auto rules = repository_review_rules(repo);
    EXPECT_EQ(rules.size(), 40000u);
    EXPECT_TRUE(rules.ends_with("é"));
    EXPECT_EQ(repository_review_rules(temp.path() / "nowhere"), "");
}

}  // namespace
}  // namespace workspace
