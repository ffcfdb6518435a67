/*
 * Checks how an agent's reply becomes stored review findings, from the fenced JSON block down to
 * the rows of a round. The fixture gives each test a Git repository, a fresh store and a project
 * opened on that repository; a round is inserted first, and take_review_answer then fills it.
 * Later rounds build on earlier ones: findings are carried through the diff between the two heads,
 * so a test that needs this must commit before it asks for head(). The table and placing tests at
 * the end call the single steps directly, without a store.
 */
#include <gtest/gtest.h>

#include "git/tests/git_fixture.h"
#include "review/findings_view.h"
#include "review/take.h"
#include "runtime/test_app.h"
#include "store/projects.h"

namespace review {
namespace {

// The prose before the block is no part of the stored answer: an answer whose JSON has no summary
// leaves the round's summary empty, as a_failed_save_leaves_the_round_as_it_was checks.
std::string answer_block(std::string_view json) {
    return "Summary.\n```json quillmarch-review\n" + std::string(json) + "\n```\n";
}

// The store stays optional until SetUp, because its file lies in the folder of the base fixture
// and its project is the base fixture's repository. It is declared after the app, so it is
// destroyed before the app whose clock it was given.
class Take : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        auto opened =
            store::StoreHandle::open(temp.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
        // A fatal check is needed here: it leaves SetUp before the empty result is dereferenced,
        // and the test body is then skipped.
        ASSERT_TRUE(opened) << opened.error().with_causes();
        db.emplace(std::move(*opened));
        auto made = store::open_project(*db, repo);
        ASSERT_TRUE(made);
        project_id = made->id;
    }
    // Inserts under the current value of pull, so a test that changes pull.number starts the
    // rounds of another pull request. The check is an EXPECT because a fatal one cannot return
    // from a function that gives a value.
    store::PrReview round(const std::string& head, const std::string& kind = "full") {
        auto made = store::insert_review(*db, project_id, pull, "t", head, kind, "agent");
        EXPECT_TRUE(made);
        return *made;
    }
    // The command's output ends in a newline; the cut keeps only the 40 hex digits.
    std::string head() { return git_test::GitTest::sh("git rev-parse HEAD").substr(0, 40); }
    std::vector<store::PrFinding> rows(std::int64_t review) { return *store::findings_of_review(*db, review); }

    runtime::TestApp app;
    std::optional<store::StoreHandle> db;
    std::int64_t project_id = 0;
    store::PullKey pull{"github.com", "acme", "shop", 7};
};

TEST_F(Take, a_reply_without_a_block_writes_nothing) {
    const auto first = round("");
    auto taken = take_review_answer(*db, first, "No block here.", repo, "Claude");
    ASSERT_TRUE(taken);
    // A missing block is no error: the result succeeds and holds an empty optional, and the round
    // stays unfinished.
    EXPECT_FALSE(*taken);
    EXPECT_FALSE((*store::get_review(*db, first.id))->finished);
}

TEST_F(Take, rounds_carry_findings_through_the_diff_and_number_new_ones) {
    write("src/a.cpp", "int a;\nvoid load(Tree& tree) { read(tree); read(tree); }\nint b;\n");
    write("src/gone.cpp", "int g;\n");
    commit_all();
    const std::string before = head();
    const auto first = round(before);
    auto taken = take_review_answer(*db, first, answer_block(R"({"summary": "First.", "findings": [
        {"path": "src/a.cpp", "line": 9, "title": "A tree is read twice", "impact": "slow", "likelihood": "common",
         "evidence": "void load(Tree& tree) { read(tree); read(tree); }"},
        {"path": "src/gone.cpp", "line": 1, "title": "A global in a file that goes", "severity": "minor"},
        {"path": "src/a.cpp", "line": 3, "title": "Unused b", "severity": "nit", "evidence": "zz"},
        {"path": "src/a.cpp", "line": 3, "title": "Unused b again", "key": "a.cpp:unused-b", "severity": "nit"}
      ]})"),
                                    repo, "Claude");
    ASSERT_TRUE(taken) << taken.error().with_causes();
    ASSERT_TRUE(*taken);
    EXPECT_EQ(**taken, (TakenCounts{.new_open = 3, .fixed_now = 0, .open = 3, .unplaced_new = 2}));
    auto stored = rows(first.id);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].label, "F1");
    // The answer gave no severity for this one; it follows from the impact "slow" and the
    // likelihood "common".
    EXPECT_EQ(stored[0].severity, "major");
    EXPECT_EQ(stored[0].line, 2);
    EXPECT_TRUE(stored[0].verified);
    EXPECT_EQ(stored[1].label, "F2");
    EXPECT_EQ(stored[2].label, "F3");
    EXPECT_EQ(stored[2].agents, "Claude");
    EXPECT_FALSE(stored[2].verified);
    // The answer names no verdict either, so this one is worked out; a major finding is open.
    EXPECT_EQ((*store::get_review(*db, first.id))->verdict, "request_changes");

    // Three lines above the finding, the second file deleted.
    write("src/a.cpp", "// 1\n// 2\n// 3\nint a;\nvoid load(Tree& tree) { read(tree); read(tree); }\nint b;\n");
    sh("git rm -q src/gone.cpp");
    write("src/new.cpp", "int n;\n");
    commit_all();
    const auto second = round(head(), "followup");
    ASSERT_EQ(second.round, 2u);
    // The first entry has a new title but repeats the key of F3, so it must meet that row and not
    // make a new one. The check names its label in lower case and still has to reach F1.
    taken = take_review_answer(*db, second, answer_block(R"({"findings": [
        {"path": "src/a.cpp", "line": 6, "title": "Unused b is still unused", "severity": "nit", "key": "a.cpp:unused-b"},
        {"path": "src/a.cpp", "line": 4, "title": "An int that was always there", "severity": "minor"},
        {"path": "src/new.cpp", "line": 1, "title": "A new global", "severity": "minor"}
      ], "checks": [{"label": "f1", "fixed": true, "note": "read once now"}]})"),
                               repo, "Codex");
    ASSERT_TRUE(taken) << taken.error().with_causes();
    // New are F4 and F5. Fixed are F1, by its check, and F2, whose file is gone. Open are F3, F4
    // and F5.
    EXPECT_EQ(**taken, (TakenCounts{.new_open = 2, .fixed_now = 2, .open = 3, .unplaced_new = 2}));
    stored = rows(second.id);
    ASSERT_EQ(stored.size(), 5u);
    // Open first, by severity, then by label number; the fixed last.
    EXPECT_EQ(stored[0].label, "F4");
    EXPECT_TRUE(stored[0].found_late);
    EXPECT_EQ(stored[1].label, "F5");
    EXPECT_FALSE(stored[1].found_late);
    EXPECT_EQ(stored[2].label, "F3");
    EXPECT_EQ(stored[2].line, 6);
    EXPECT_EQ(stored[2].agents, "Claude, Codex");
    EXPECT_EQ(stored[3].label, "F1");
    EXPECT_EQ(stored[3].status, "fixed");
    EXPECT_EQ(stored[3].note, "Checked: read once now");
    // A fixed finding moves with the code as well: 2 + 3 = 5.
    EXPECT_EQ(stored[3].line, 5);
    EXPECT_EQ(stored[4].label, "F2");
    EXPECT_EQ(stored[4].note, "Its file was deleted.");
    // The second answer has no summary, so the one of the round before is kept.
    EXPECT_EQ((*store::get_review(*db, second.id))->summary, "First.");
    // The earlier round is copied, never changed.
    EXPECT_EQ(rows(first.id)[0].status, "open");
}

TEST_F(Take, a_failed_save_leaves_the_round_as_it_was) {
    const auto first = round("");
    ASSERT_TRUE(
        take_review_answer(*db, first, answer_block(R"({"findings": [{"path": "a", "title": "one"}]})"), repo, "A"));
    {
        // The inner block gives the connection back before the next answer is taken, which needs
        // the store itself.
        auto conn = db->lock_conn();
        ASSERT_TRUE(
            conn->execute("CREATE TRIGGER refuse BEFORE INSERT ON pr_findings WHEN NEW.title = 'two' "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    // "zero" would be accepted and only "two" is refused, so a save that was not all or nothing
    // could leave "zero" behind or lose "one".
    auto taken = take_review_answer(
        *db, first,
        answer_block(
            R"({"summary": "again", "findings": [{"path": "a", "title": "zero"}, {"path": "b", "title": "two"}]})"),
        repo, "A");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), "saving the review");
    // The first answer's one finding and its summary are still there.
    auto stored = rows(first.id);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].title, "one");
    EXPECT_EQ((*store::get_review(*db, first.id))->summary, "");
}

TEST_F(Take, a_repository_s_figures_count_the_latest_round_of_each_pull_request) {
    EXPECT_EQ(repository_statistics(*db, "github.com", "acme", "shop").value().pull_requests, 0u);
    const auto first = round("");
    ASSERT_TRUE(take_review_answer(*db, first, answer_block(R"({"findings": [{"path": "a", "title": "one"}]})"), repo,
                                   "Claude"));
    const auto second = round("");
    ASSERT_TRUE(take_review_answer(
        *db, second,
        answer_block(R"({"findings": [{"path": "b", "title": "two"}], "checks": [{"label": "F1", "fixed": true}]})"),
        repo, "Codex"));
    pull.number = 8;
    const auto other = round("");
    ASSERT_TRUE(take_review_answer(*db, other, answer_block(R"({"summary": "Nothing."})"), repo, "Claude"));
    // A walkthrough is no review round: counted, it would give pull request 8 two rounds and raise
    // the mean below to 2.
    ASSERT_TRUE(store::insert_review(*db, project_id, pull, "t", "", "walkthrough", "A"));

    const auto stats = repository_statistics(*db, "github.com", "acme", "shop");
    ASSERT_TRUE(stats) << stats.error().with_causes();
    EXPECT_EQ(stats->pull_requests, 2u);
    // Only the latest round of number 7 counts, with "one" carried over as fixed and "two" open.
    // Adding its first round would give three.
    EXPECT_EQ(stats->findings, 2u);
    EXPECT_EQ(stats->fixed, 1u);
    EXPECT_EQ(stats->open, 1u);
    EXPECT_EQ(stats->by_agent.at("Codex").findings, 1u);
    // Two rounds for number 7 and one for number 8: 3 / 2.
    EXPECT_FLOAT_EQ(stats->mean_rounds, 1.5f);
}

TEST_F(Take, checks_by_kind) {
    struct Row {
        std::string kind, status, source;
        bool fixed;
        std::string note;
        std::string want_status, want_note;
    };
    // With "double_check" a true flag means that the finding did not hold, so it ends as
    // not_problem and not as fixed. A fix the agent itself had recorded keeps its note when
    // confirmed, while one set by the user gets the check's note. A wont_fix row is left alone.
    const std::vector<Row> rows{
        {"full", "open", "", true, "", "fixed", "Checked: fixed."},
        {"full", "fixed", "user", true, "ok", "fixed", "Checked: ok"},
        {"full", "fixed", "agent", true, "ok", "fixed", "old"},
        {"full", "open", "", false, " x ", "open", "Still there: x"},
        {"followup", "fixed", "agent", false, "", "open", "Said to be fixed, but it is still there."},
        {"double_check", "open", "", true, "", "not_problem", "Did not hold up: "},
        {"double_check", "open", "", false, "", "open", "Double-checked by Ann: it holds."},
        {"full", "wont_fix", "", true, "", "wont_fix", "old"},
    };
    for (const Row& row : rows) {
        store::PrFinding finding;
        finding.status = row.status;
        finding.status_source = row.source;
        // A starting note that no check writes, so that an expected "old" proves the note was not
        // touched.
        finding.note = "old";
        apply_check(finding, row.kind, "Ann", row.fixed, row.note);
        EXPECT_EQ(finding.status, row.want_status) << row.kind << " " << row.status;
        EXPECT_EQ(finding.note, row.want_note) << row.kind << " " << row.status;
    }
}

TEST(Placing, evidence_nearest_the_reported_line) {
    const std::string file = "x\nint value = 1;\n\n  return value;\nint value = 1;\n\nreturn value;\n";
    EXPECT_EQ(place_by_evidence(file, "+ int value = 1;\n\n- return  value;", 6), (EvidenceRange{5, 7}));
    EXPECT_EQ(place_by_evidence(file, "int value = 1;\nreturn value;", 0), (EvidenceRange{2, 4}));
    // Parts of lines are enough, and a line of dots stands for left-out code.
    EXPECT_EQ(place_by_evidence(file, "value = 1\n...\nreturn value", 0), (EvidenceRange{2, 4}));
    EXPECT_EQ(place_by_evidence(file, "x", 0), std::nullopt);
    EXPECT_EQ(place_by_evidence(file, "int value = 2;", 0), std::nullopt);
}

TEST(Placing, the_diff_moves_and_deletes) {
    // Hunks without context lines. Most bodies are left out, so the mapping has to come from the
    // numbers in the headers alone.
    const DiffMap diff = parse_diff_hunks(
        "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -2,0 +3,2 @@\n+x\n+y\n@@ -10,3 +12 @@\n"
        "diff --git a/old b/new\nsimilarity index 90%\nrename from old\nrename to new\n--- a/old\n+++ b/new\n"
        "@@ -1,5 +1 @@\n"
        "diff --git a/gone b/gone\n--- a/gone\n+++ /dev/null\n@@ -1 +0,0 @@\n");
    ASSERT_EQ(diff.size(), 3u);
    auto moved = map_through_diff(diff, "a", 20, 22);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->line, 20u);
    EXPECT_EQ(moved->end, 22u);
    moved = map_through_diff(diff, "old", 3, 3);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->path, "new");
    EXPECT_EQ(moved->line, 3u);
    moved = map_through_diff(diff, "old", 7, 7);
    EXPECT_EQ(moved->line, 3u);
    EXPECT_FALSE(map_through_diff(diff, "gone", 1, 1));
    // A file the diff does not name keeps its lines, and an end before the start is raised to the
    // start.
    EXPECT_EQ(map_through_diff(diff, "other", 4, 2)->end, 4u);
}

}  // namespace
}  // namespace review
