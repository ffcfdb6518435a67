/*
 * Runs propose_repo_rule against a fake GitHub and checks what it sends. The fixture answers for
 * the default branch, its head commit, the new branch, the file write and the pull request, and
 * keeps the last two request bodies in written and opened. Each test first registers the reply for
 * reading the rules file, which decides whether the proposal creates or extends it. Time comes
 * from a fake clock, so branch names are predictable.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/json.h"
#include "github/accounts.h"
#include "github/testing/fake_github.h"
#include "review/propose.h"
#include "runtime/clock.h"
#include "store/credentials.h"
#include "test_support/temp_dir.h"

namespace review {
namespace {

using github::testing::FakeGitHub;
using github::testing::RecordedRequest;

class Propose : public ::testing::Test {
protected:
    void SetUp() override {
        // The in-memory backend and the user route are set up before add_account is handed the
        // token. If adding the account fails, the fatal assertion keeps the test body from
        // running.
        store::set_credential_backend(credentials);
        gh.on("GET", "/api/v3/user", FakeGitHub::json(200, R"({"login":"me"})"));
        ASSERT_TRUE(github::add_account(db, gh.host(), "token", gh.api_base()));
        gh.on("GET", "/api/v3/repos/o/r", FakeGitHub::json(200, R"({"default_branch":"trunk"})"));
        gh.on("GET", "/api/v3/repos/o/r/git/ref/heads/trunk", FakeGitHub::json(200, R"({"object":{"sha":"b4se"}})"));
        gh.on("POST", "/api/v3/repos/o/r/git/refs", [this](const RecordedRequest& request) {
            const auto ref = base::parse_json(request.body).value().at("ref").get<std::string>();
            // The set remembers each ref across calls within a test, so a repeated name gets a
            // validation error, as a real repository would answer.
            if (!refs.insert(ref).second) return FakeGitHub::validation_failed({"Reference already exists"});
            return FakeGitHub::json(201, "{}");
        });
        gh.on("PUT", "/api/v3/repos/o/r/contents/.quillmarch/review.md", [this](const RecordedRequest& request) {
            written = base::parse_json(request.body).value();
            return FakeGitHub::json(201, "{}");
        });
        gh.on("POST", "/api/v3/repos/o/r/pulls", [this](const RecordedRequest& request) {
            opened = base::parse_json(request.body).value();
            return FakeGitHub::json(201, R"({"number":9,"html_url":"https://github.example/o/r/pull/9"})");
        });
    }
    // The backend is set through a free function and would otherwise outlast this fixture.
    void TearDown() override { store::set_credential_backend(nullptr); }

    std::string written_text() { return base::base64_decode(written.at("content").get<std::string>()).value(); }

    std::shared_ptr<store::MemoryCredentials> credentials = std::make_shared<store::MemoryCredentials>();
    // Declaration order matters from here: db's initializer uses both clock and dir, and members
    // are destroyed in reverse, so the store handle goes before the directory.
    std::shared_ptr<runtime::FakeClock> clock = std::make_shared<runtime::FakeClock>();
    qm_test::TempDir dir;
    store::StoreHandle db = store::StoreHandle::open(dir.path() / "q.db", {.clock = clock, .migrations = {}}).value();
    FakeGitHub gh;
    std::set<std::string> refs;
    base::Json written;
    base::Json opened;
};

TEST_F(Propose, a_missing_rules_file_is_created_with_its_header) {
    gh.on("GET", "/api/v3/repos/o/r/contents/.quillmarch/review.md?ref=trunk", FakeGitHub::error(404, "Not Found"));
    // The spaces before the rule and the newline after it must not reach the file or the pull
    // request body, as the expected texts below show.
    auto url = propose_repo_rule(db, gh.host(), "o", "r", "  Tabs in generated files: generated.\n");
    ASSERT_TRUE(url) << url.error().with_causes();
    EXPECT_EQ(*url, "https://github.example/o/r/pull/9");
    EXPECT_EQ(written_text(),
              "# Review rules\n\nRead by Quillmarch's reviews.\n\n\n## Not problems here\n\n- Tabs in generated files: "
              "generated.\n");
    // GitHub's contents API takes the sha of the file being replaced, and here there is none to
    // replace.
    EXPECT_FALSE(written.contains("sha"));
    // The suffix is the fake clock's time in whole seconds, and the file write and the pull
    // request must name the same branch.
    EXPECT_EQ(written.at("branch"), "quillmarch/review-rule-1735689600");
    EXPECT_EQ(opened.at("head"), "quillmarch/review-rule-1735689600");
    EXPECT_EQ(opened.at("base"), "trunk");
    EXPECT_EQ(opened.at("title"), "Review rules: a finding that is not a problem here");
    EXPECT_EQ(opened.at("body"),
              "Adds to `.quillmarch/review.md`, which Quillmarch's reviews read:\n\n> Tabs in generated files: "
              "generated.\n");

    // A second proposal in the same second needs the same branch: refused.
    auto again = propose_repo_rule(db, gh.host(), "o", "r", "Another.");
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().with_causes().find("Reference already exists"), std::string::npos);
    // One second later the suffix becomes 1735689601, a name not yet in refs, so the same call
    // goes through.
    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(propose_repo_rule(db, gh.host(), "o", "r", "Another."));
}

TEST_F(Propose, an_existing_section_gets_the_rule_at_the_end_of_the_file) {
    // The section is already there but another one follows it. The rule still lands after "Tabs.",
    // at the very end, and no second heading is added.
    const std::string file = "# Rules\n\n## Not problems here\n\n- Old.\n\n## Style\n\nTabs.\n";
    gh.on("GET", "/api/v3/repos/o/r/contents/.quillmarch/review.md?ref=trunk",
          FakeGitHub::json(200, R"({"sha":"f11e","content":")" + base::base64_encode(file) + "\"}"));
    ASSERT_TRUE(propose_repo_rule(db, gh.host(), "o", "r", "New."));
    EXPECT_EQ(written_text(), file + "\n- New.\n");
    // The sha read with the file is sent back with the write, which GitHub requires when a file is
    // updated.
    EXPECT_EQ(written.at("sha"), "f11e");
    // SetUp added an account for gh.host() only, so another host ends in an error that names it.
    EXPECT_EQ(propose_repo_rule(db, "ghe.example", "o", "r", "x").error().message(),
              "No GitHub account for ghe.example (Settings \u2192 GitHub).");
}

}  // namespace
}  // namespace review
