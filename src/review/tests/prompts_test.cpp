/*
 * Builds each prompt from small fixed samples and compares the resulting text with a stored file.
 * The helpers facts, finding, listed and rules supply the inputs, with untidy spacing and missing
 * values mixed in so that the golden texts also pin how those are rendered. Each case then goes
 * through expect_golden, which either compares or rewrites. A change to a sample therefore alters
 * several goldens at once.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "review/prompts.h"

// Every prompt kind and scope against a golden text, byte for byte. Each
// golden file was read once line by line against what the agent is meant to
// be asked; QM_UPDATE_GOLDEN=1 writes them anew after a deliberate change.
namespace review {
namespace {

std::filesystem::path golden_path(std::string_view name) {
    return std::filesystem::path(QM_TEST_SOURCE_DIR) / "tests" / "golden" / (std::string(name) + ".txt");
}

// Any value of the variable, even an empty one, selects writing, and then nothing is compared. A
// missing golden ends only this helper, since ASSERT_TRUE returns from the function it stands in,
// so the calling test goes on to its next prompt.
void expect_golden(std::string_view name, const std::string& text) {
    const auto path = golden_path(name);
    if (std::getenv("QM_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    // Binary mode on both sides keeps line endings as they are; text mode could translate them on
    // some platforms and the comparison would no longer be of bytes.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden " << path;
    std::ostringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str()) << name;
}

// The default description ends in blank lines and spaces. Callers pass " \n" or "" to get a pull
// request without a usable description.
PullRequestFacts facts(std::string description = "Adds a cache.\n\n  ") {
    return {.number = 42,
            .title = "Cache the tree",
            .description = std::move(description),
            .author = "octo",
            .owner = "acme",
            .repository = "shop",
            .base_branch = "main",
            .head_branch = "cache",
            .head_commit = "abc123"};
}

// Line and end are separate optionals, so a finding can have neither, both, or an end alone. Path,
// title, body and suggestion are fixed here; a test that needs others changes the returned copy.
store::PrFinding finding(std::string label, std::string severity, std::optional<std::int64_t> line,
                         std::optional<std::int64_t> end, std::string evidence) {
    store::PrFinding f;
    f.label = std::move(label);
    f.severity = std::move(severity);
    f.path = "src/tree.cpp";
    f.line = line;
    f.end_line = end;
    f.title = "A saved tree is read twice";
    f.evidence = std::move(evidence);
    f.body = "  The tree is loaded again.\n";
    f.suggestion = "Keep the first read.";
    return f;
}

std::vector<store::PrFinding> listed() {
    return {finding("F3", "major", 42, 44, "load(tree);"), finding("F4", "minor", 7, 7, "a\r\nb\nc\nd\ne\nf\ng\nh"),
            finding("F5", "nit", std::nullopt, 9, "  \n ")};
}

RepoRules rules() {
    // Each kind of rule has one entry, and the issue has an empty body. The blank lines around
    // review_md and the spaces around the first text show up in the goldens if they are not
    // trimmed.
    return {.not_problems = {"  Tabs in generated files: they are generated.  "},
            .notes = {{"AGENTS.md", "Build with make.\n"}},
            .rule_files = {{"REVIEW.md", "No new globals.\n"}},
            .issues = {{.title = "Slow tree", .number = 7, .body = ""}},
            .review_md = std::string("\n- Every query has an index.\n\n")};
}

TEST(Prompts, every_review_kind_reads_as_its_golden_text) {
    expect_golden("review_full", review_prompt(facts(), ReviewKind::Full, "", "  Look hard.\n", rules(), listed()));
    // The emptiest full review: blank description, blank instructions, no rules and no earlier
    // findings.
    expect_golden("review_full_bare", review_prompt(facts(" \n"), ReviewKind::Full, "", "   ", {}, {}));
    // Only this case passes a commit as the third argument; the other kinds get an empty string.
    expect_golden("review_followup",
                  review_prompt(facts(), ReviewKind::Followup, "0ld5ha", "Look hard.", {}, listed()));
    expect_golden("review_second", review_prompt(facts(), ReviewKind::Second, "", "Look hard.", {}, listed()));
    expect_golden("review_double_check",
                  review_prompt(facts(), ReviewKind::DoubleCheck, "", "Never shown.", rules(), listed()));
    expect_golden("self_review_upstream",
                  self_review_prompt("the changes on `topic` not pushed to `origin/topic` yet (commits and work not "
                                     "committed)",
                                     "git diff @{upstream}", "Look hard.", {.review_md = std::string("Rule.")}));
    expect_golden("self_review_uncommitted",
                  self_review_prompt("the work not committed yet", "git diff HEAD (and `git status` for new files)",
                                     "Look hard.", {}));
}

TEST(Prompts, the_other_prompts_read_as_their_golden_texts) {
    // A finding with nothing but its label, severity, path and title. Body and suggestion are
    // overwritten afterwards because finding() always fills them.
    auto bare = finding("F1", "nit", std::nullopt, std::nullopt, "");
    bare.body = " ";
    bare.suggestion = "";
    // The full finding comes before the bare one, so one golden covers both forms and the join
    // between them.
    expect_golden("fix", fix_prompt({finding("F3", "major", 42, 44, ""), bare}));
    expect_golden("fix_none", fix_prompt({}));
    expect_golden("fix_check", fix_check_prompt(42, "build", {{"src/a.cpp:3", "  unused variable \n"}},
                                                "\n  error: unused variable\n"));
    expect_golden("fix_check_bare", fix_check_prompt(42, "build", {}, "  \n"));
    expect_golden("claim", claim_prompt(finding("F3", "major", 42, 44, ""), "octo", "  It is read once.\n"));
    expect_golden("claim_blank_body", claim_prompt(bare, "octo", "No."));
    // Start and end are both 12, which covers a question about a single line.
    expect_golden("line_question", line_question_prompt(facts(""), "src/tree.cpp", 12, 12, " Why here? "));
    expect_golden("task", pull_request_task_prompt(facts(), "  Draw the flow.\n"));
    expect_golden("walkthrough", walkthrough_prompt(facts("")));
}

}  // namespace
}  // namespace review
