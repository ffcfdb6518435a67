/*
 * Checks the figures and texts shown around findings, all computed from values in memory. Findings
 * shared through GitHub are turned into the rows the store uses, explanations are split into
 * titled sections, and reviews are summed up per agent. The triage test changes one search hit
 * step by step, so each expectation depends on the fields set before it.
 */
#include <gtest/gtest.h>

#include "review/findings_view.h"

namespace review {
namespace {

TEST(FindingsView, shared_rows_sections_figures_and_triage) {
    Shared shared;
    shared.label = "F3";
    shared.status = "open";
    shared.comment_id = 77;
    shared.line = 4;
    store::PrFinding row = shared_finding_row(shared);
    EXPECT_EQ(row.key, "F3");
    EXPECT_EQ(row.comment_kind, "line");
    // No first round was given, so it falls back to 1. The comment id is what makes the kind
    // "line".
    EXPECT_EQ(row.first_round, 1u);
    EXPECT_EQ(row.line, 4);
    shared.comment_id.reset();
    shared.first_round = 3;
    row = shared_finding_row(shared);
    EXPECT_FALSE(row.comment_kind);
    EXPECT_EQ(row.first_round, 3u);

    using S = ExplanationSection;
    // Only known titles start a section, in any case and with the colon inside or outside the
    // bold. Note is not one and stays in the text, a title inside a fence is skipped, and the last
    // Example has no text and is dropped.
    EXPECT_EQ(explanation_sections("Intro.\n\n**What happens:** it fails\n\n**Note:** read on\n\n**why it "
                                   "matters**: money\n\n```\n**Example:** in code\n\n```\n\n**Example.**"),
              (std::vector<S>{{std::nullopt, "Intro."},
                              {"What happens", "it fails\n\n**Note:** read on"},
                              {"Why it matters", "money\n\n```\n**Example:** in code\n\n```"}}));

    store::PrFinding a;
    a.status = "wont_fix";
    a.agents = "Claude, Codex";
    store::PrFinding b;
    b.status = "not_problem";
    b.agents = "Codex";
    b.found_late = true;
    store::PrFinding c;
    c.status = "new";
    // Each pair holds a review's rounds and its findings, so the mean is (2 + 3) / 2 = 2.5. A new
    // finding counts as open, and not_problem does not count as wont_fix.
    const ReviewStatistics stats = summarize_reviews({{2, {a, b}}, {3, {c}}});
    EXPECT_EQ(stats.pull_requests, 2u);
    EXPECT_EQ(stats.findings, 3u);
    EXPECT_EQ(stats.wont_fix, 1u);
    EXPECT_EQ(stats.open, 1u);
    EXPECT_EQ(stats.found_late, 1u);
    EXPECT_EQ(stats.by_agent.at("Codex"), (AgentFigures{2, 1}));
    EXPECT_EQ(stats.by_agent.at("Claude"), (AgentFigures{1, 0}));
    EXPECT_FLOAT_EQ(stats.mean_rounds, 2.5f);
    // Without any reviews the mean is 0 and not the result of dividing by zero.
    EXPECT_FLOAT_EQ(summarize_reviews({}).mean_rounds, 0.0f);
}

TEST(PullTriage, risk_areas_sizes_and_the_reference_commit) {
    github::FoundPull hit;
    hit.details = github::PullDetails{};
    github::PullDetails& d = *hit.details;
    d.head_sha = "h1";
    d.files = {"db/Migrations/001.sql", "src/Auth/login.rs", "Cargo.lock", "src/auth.rs"};
    d.additions = 100;
    d.deletions = 51;
    d.checks = github::ChecksState::Failing;
    auto triage = pull_triage(hit, std::nullopt);
    ASSERT_TRUE(triage);
    // The order is that of the areas, not of the files. Letter case is ignored, and two files
    // about auth give the area once.
    EXPECT_EQ(triage->areas, (std::vector<std::string>{"auth", "migration", "dependencies"}));
    EXPECT_EQ(triage->changed_lines, 151u);
    EXPECT_EQ(triage->size_class, 1);
    EXPECT_EQ(triage->checks_state, github::ChecksState::Failing);
    EXPECT_FALSE(triage->new_commits || triage->reviewed_at_head) << "never reviewed";
    EXPECT_TRUE(pull_triage(hit, std::string("h0"))->new_commits);
    EXPECT_TRUE(pull_triage(hit, std::string("h1"))->reviewed_at_head);

    d.my_review = github::MyReview{"COMMENTED", ""};
    EXPECT_FALSE(pull_triage(hit, std::nullopt)->new_commits) << "an empty commit is no reference";
    d.my_review = github::MyReview{"APPROVED", "old"};
    EXPECT_TRUE(pull_triage(hit, std::nullopt)->new_commits) << "the user's own review was at another commit";
    auto after_agent = pull_triage(hit, std::string("h1"));
    EXPECT_TRUE(after_agent->reviewed_at_head && !after_agent->new_commits) << "the finished review wins";

    // Class 0 reaches up to 150 changed lines and class 1 up to 600, both inclusive.
    for (const auto& [lines, size] : {std::pair{150u, 0}, std::pair{151u, 1}, std::pair{600u, 1}, std::pair{601u, 2}}) {
        d.additions = lines;
        d.deletions = 0;
        EXPECT_EQ(pull_triage(hit, std::nullopt)->size_class, size) << lines;
    }
    hit.details.reset();
    EXPECT_FALSE(pull_triage(hit, std::nullopt)) << "the plain search gives nothing";
}

}  // namespace
}  // namespace review
