/*
 * Runs prepare_explanation against a real git repository and a real store. A request names a
 * folder and a subject, either a commit or, when empty, the uncommitted changes. The answer is
 * Ready with a prompt and a stored row, UpToDate when a finished explanation covers the same
 * content, or an error. The tests read the stored row back to check its files, their blobs and the
 * chats that asked for the change. The last test checks the small text helpers alone.
 */
#include "workspace/screen/explain.h"

#include <gtest/gtest.h>

#include "agent/notes/asked_records.h"
#include "agent/records/stored_entry.h"
#include "base/text.h"
#include "git/tests/git_fixture.h"
#include "store/records.h"
#include "store/sessions.h"

namespace workspace::explain {
namespace {

// Each test starts from a repository with a.txt and b.txt committed and a clean tree, so whatever
// it writes afterwards is the whole change.
class ExplainTest : public git_test::GitTest {
protected:
    void SetUp() override {
        GitTest::SetUp();
        write("a.txt", "one\n");
        write("b.txt", "two\n");
        commit_all("first");
        std::filesystem::create_directories(repo / "sub");
    }
    // The folder is a subfolder on purpose: the root of the repository has to be found from it.
    // Sources stay empty, so no chats are looked up unless a test adds them.
    ExplanationRequest request(ExplainSubject subject = std::nullopt, bool again = false) {
        return ExplanationRequest{.folder = repo / "sub",
                                  .subject = std::move(subject),
                                  .store = store,
                                  .agent_name = "Claude Code",
                                  .project = store::Project{},
                                  .again = again,
                                  .sources = {}};
    }
    // Git ends its output with a newline, which would spoil comparisons and lookups by hash.
    std::string head() { return std::string(base::trim_unicode_space(sh("git rev-parse HEAD"))); }
    store::StoreHandle store = *store::StoreHandle::open(temp.path() / "data" / "db.sqlite");
};

TEST_F(ExplainTest, prepares_the_uncommitted_changes_from_a_subfolder_and_stores_their_files) {
    write("a.txt", "one\nmore\n");
    write(".quillmarch/explanations/old.md", "shared\n");
    PreparedExplanation one = prepare_explanation(request());
    ASSERT_TRUE(std::holds_alternative<Ready>(one)) << std::get<base::Error>(one).with_causes();
    const Ready& ready = std::get<Ready>(one);
    // The path is made canonical because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(ready.root, std::filesystem::canonical(repo));
    EXPECT_EQ(ready.title, "Explain: your changes");
    // The shared explanation is not part of the change.
    EXPECT_EQ(ready.message, "Explain the changes that are not committed yet (1 file).");
    EXPECT_NE(ready.prompt.find("- `a.txt`"), std::string::npos);

    // Uncommitted changes are stored under the fixed key "changes", whereas a commit is stored
    // under its full hash.
    auto rows = store::latest_explanation(store, ready.root.string(), "changes");
    ASSERT_TRUE(rows && *rows);
    EXPECT_EQ((*rows)->agent, "Claude Code");
    EXPECT_EQ((*rows)->asked, "[]");
    ASSERT_EQ((*rows)->files.size(), 1u);
    EXPECT_EQ((*rows)->files[0].path, "a.txt");
    // The blob is the id git gives to the file's present content, although that content was never
    // committed. This is what lets a later request tell whether the content is still the same.
    EXPECT_EQ((*rows)->files[0].blob, std::string(base::trim_unicode_space(sh("git hash-object a.txt"))));

    // A second changed file raises the count from 1 to 2; the shared explanation is still lying
    // there and still is not counted.
    write("b.txt", "two\nthree\n");
    PreparedExplanation two = prepare_explanation(request());
    ASSERT_TRUE(std::holds_alternative<Ready>(two));
    EXPECT_EQ(std::get<Ready>(two).message, "Explain the changes that are not committed yet (2 files).");
}

// The steps build on each other: the unfinished row is ignored, finishing it makes the same
// request UpToDate, again overrides that, and new content ends the match.
TEST_F(ExplainTest, an_earlier_explanation_of_the_same_content_is_shown_unless_asked_again) {
    write("a.txt", "changed\n");
    PreparedExplanation first = prepare_explanation(request());
    ASSERT_TRUE(std::holds_alternative<Ready>(first));
    const Ready ready = std::get<Ready>(first);
    // Not finished yet: it covers nothing.
    EXPECT_TRUE(std::holds_alternative<Ready>(prepare_explanation(request())));
    // Finishes the row of the first request, whose id was kept for this.
    ASSERT_TRUE(store::finish_explanation(store, ready.explanation_id, "Why", "Because.", std::nullopt));
    EXPECT_TRUE(std::holds_alternative<UpToDate>(prepare_explanation(request())));
    EXPECT_TRUE(std::holds_alternative<Ready>(prepare_explanation(request(std::nullopt, true))));
    // The same file with other content is a new change.
    write("a.txt", "changed again\n");
    EXPECT_TRUE(std::holds_alternative<Ready>(prepare_explanation(request())));
}

TEST_F(ExplainTest, a_commit_is_explained_by_its_blobs_and_an_empty_change_is_an_error) {
    write("c.txt", "new\n");
    commit_all("Add the c file");
    const ExplainSubject commit = CommitSubject{.hash = head(), .title = "Add the c file"};
    PreparedExplanation prepared = prepare_explanation(request(commit));
    ASSERT_TRUE(std::holds_alternative<Ready>(prepared));
    EXPECT_EQ(std::get<Ready>(prepared).title, "Explain: Add the c file");
    // The message shows the first eight characters of the hash, but the row below is found by the
    // whole hash.
    EXPECT_EQ(std::get<Ready>(prepared).message,
              "Explain commit " + head().substr(0, 8) + " \u201CAdd the c file\u201D.");
    auto row = store::latest_explanation(store, std::filesystem::canonical(repo).string(), head());
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->files.size(), 1u);

    // Nothing uncommitted, or only shared explanations.
    const auto error_of = [](const PreparedExplanation& p) {
        // Gives a plain text for the other outcomes too, so a wrong one shows up as a failed
        // comparison instead of an exception from std::get.
        return std::holds_alternative<base::Error>(p) ? std::get<base::Error>(p).message() : std::string("no error");
    };
    EXPECT_EQ(error_of(prepare_explanation(request())), "There are no changes to explain.");
    write(".quillmarch/explanations/x.md", "x\n");
    EXPECT_EQ(error_of(prepare_explanation(request())), "There are no changes to explain.");
    commit_all("Share an explanation");
    // Once committed, the same shared file leads to the commit's own message, not the one for
    // uncommitted changes.
    EXPECT_EQ(error_of(prepare_explanation(request(CommitSubject{.hash = head(), .title = "Share"}))),
              "This commit changes no files to explain.");
    // Outside a repository, git's own failure comes back.
    EXPECT_TRUE(std::holds_alternative<base::Error>(prepare_explanation(
        ExplanationRequest{.folder = home, .subject = {}, .store = store, .agent_name = "A", .project = {}})));
}

// Stores a chat with a request, an edit and an answer, then makes the same edit on disk. The
// request and the answer must come back as the request and outcome of the asked record.
TEST_F(ExplainTest, the_chat_whose_edit_made_the_change_is_stored_with_it) {
    const store::Project project = *store::open_project(store, repo);
    const std::int64_t chat = store::create_session(store, project.id, "Add more", "claude")->id;
    agent::ToolEntry edit;
    edit.title = "Edit a.txt";
    edit.kind = agent::ToolKind::Edit;
    edit.status = agent::ToolStatus::Done;
    // One kept line and one added line, matching what is written to a.txt below; this ties the
    // chat to the change.
    edit.diffs = {agent::FileDiff{(repo / "a.txt").string(), 1, 0, {" one", "+more"}, 0}};
    std::vector<store::NewMessage> rows;
    for (const agent::StoredEntry& entry : {agent::StoredEntry{agent::StoredEntry::User{"add a line", {}, {}}},
                                            agent::StoredEntry{agent::StoredEntry::Tool{edit}},
                                            agent::StoredEntry{agent::StoredEntry::Agent{"Added it."}}})
        rows.push_back({"x", *entry.to_json()});
    ASSERT_TRUE(store::add_messages(store, chat, rows));
    write("a.txt", "one\nmore\n");

    ExplanationRequest asked = request();
    asked.project = project;
    // Without this source the stored list would be "[]", as in the first test.
    asked.sources.asked_records = agent::asked_records;
    PreparedExplanation prepared = prepare_explanation(std::move(asked));
    ASSERT_TRUE(std::holds_alternative<Ready>(prepared));
    auto row = store::latest_explanation(store, std::get<Ready>(prepared).root.string(), "changes");
    ASSERT_TRUE(row && *row);
    // The agent is stored by its display name, not by the id "claude", and commands is empty
    // because the chat only edited a file.
    EXPECT_EQ((*row)->asked, R"([{"chat":"Add more","agent":"Claude Code","session":)" + std::to_string(chat) +
                                 R"(,"request":"add a line","outcome":"Added it.","commands":[]}])");
}

TEST(ExplainTexts, asked_records_and_the_explanations_folder) {
    EXPECT_EQ(review::asked_json({}), "[]");
    // A record without a session is written as null, not left out, and the records keep their
    // order.
    EXPECT_EQ(
        review::asked_json({{.chat = "Fix",
                             .agent = "Codex",
                             .session = std::nullopt,
                             .request = "r",
                             .outcome = "o",
                             .commands = {"ls"}},
                            {.chat = "B", .agent = "A", .session = 4, .request = "", .outcome = "", .commands = {}}}),
        R"([{"chat":"Fix","agent":"Codex","session":null,"request":"r","outcome":"o","commands":["ls"]},)"
        R"({"chat":"B","agent":"A","session":4,"request":"","outcome":"","commands":[]}])");
    // Only paths below the folder count. The folder itself does not, nor does a neighbour whose
    // name merely begins the same way.
    EXPECT_TRUE(under_explanations_folder(".quillmarch/explanations/a.md"));
    EXPECT_FALSE(under_explanations_folder(".quillmarch/explanations"));
    EXPECT_FALSE(under_explanations_folder(".quillmarch/explanationsx/a.md"));
    // A hash shorter than eight characters is shown whole, and the file count of 3 does not appear
    // in a commit's message.
    EXPECT_EQ(explanation_message(CommitSubject{.hash = "abc", .title = "T"}, 3), "Explain commit abc \u201CT\u201D.");
}

}  // namespace
}  // namespace workspace::explain
