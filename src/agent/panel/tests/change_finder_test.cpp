/*
 * Checks how a changed file or line is traced back to the chat turn behind it. Turns are built by
 * hand as digests, with recorded lines, a checkpoint commit or both, and the finder is run on them
 * against a real repository. Recorded lines can answer without git; a checkpoint makes git compare
 * the files since that commit. The digests are listed oldest first, and the expected answers
 * depend on that order.
 */
#include "agent/panel/change_finder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "git/tests/git_fixture.h"

namespace {

using namespace agent;

// Fills in just the fields the finder tests need; without a checkpoint a turn can be found by its
// recorded lines alone.
ChatDigest turn(std::int64_t chat, std::string prompt, std::vector<DigestFile> files,
                std::optional<std::string> checkpoint = std::nullopt) {
    ChatDigest digest;
    digest.chat = chat;
    digest.request = std::move(prompt);
    digest.files = std::move(files);
    digest.checkpoint = std::move(checkpoint);
    return digest;
}

std::vector<std::string> prompts(const std::vector<ChangeHead>& heads) {
    std::vector<std::string> out;
    for (const auto& h : heads) out.push_back(h.prompt);
    return out;
}

const std::filesystem::path app_repo = "/work/app";

TEST(SameRepoPath, SlashesRepositoryPrefixAndDotSlash) {
    EXPECT_TRUE(same_repo_path(app_repo, "src/a.cpp", "src/a.cpp"));
    EXPECT_TRUE(same_repo_path(app_repo, "/work/app/src/a.cpp", "src/a.cpp"));
    EXPECT_TRUE(same_repo_path("/work/app/", "\\work\\app\\\\src\\a.cpp", "src/a.cpp"));
    EXPECT_TRUE(same_repo_path(app_repo, "./././src/a.cpp", "src/a.cpp"));
    // The prefix must end at a separator. Cutting the bare text "/work/app" off the path on the
    // next line would leave "src/a.cpp", a false match.
    EXPECT_FALSE(same_repo_path(app_repo, "/work/apple/src/a.cpp", "src/a.cpp"));
    EXPECT_FALSE(same_repo_path(app_repo, "/work/appsrc/a.cpp", "src/a.cpp"));
}

// Turns whose checkpoints are commits of a real repository.
class ChangeFinder : public git_test::GitTest {
protected:
    // The output of git ends in a line break, which must go before the hash can serve as a
    // checkpoint.
    std::string head() { return std::string(base::trim_unicode_space(sh("git rev-parse HEAD"))); }
};

TEST_F(ChangeFinder, RecordedLinesFirstThenGitWithinTheBudget) {
    write("src/a.cpp", "int keep_this_line = 1;\nreturn old_value;\n");
    commit_all("before");
    const std::string before = head();
    write("src/a.cpp", "int keep_this_line = 1;\nint value = 42;\n");
    commit_all("after");
    const std::string after = head();

    // Turn 1 shares "}" with the change but is left out, as so short a line tells nothing. Turn 2
    // matches despite its absolute path and indentation. Turn 4 names a commit that does not
    // exist, and the failure just drops it. Turn 5 holds the right line under another file, and
    // nothing changed since its checkpoint.
    std::vector<ChatDigest> digests = {
        turn(1, "short lines only", {{"src/a.cpp", {"}", "  x;  "}, {}}}),
        turn(2, "recorded", {{repo.string() + "/src/a.cpp", {"  int value = 42;"}, {}}}),
        turn(3, "from git", {}, before),
        turn(4, "git fails", {}, std::string(40, 'e')),
        turn(5, "no change since", {{"src/b.cpp", {"int value = 42;"}, {}}}, after),
    };
    std::vector<ChangedFile> changes = {{"src/a.cpp", {"}", "int value = 42;", "return old_value;"}}};
    EXPECT_EQ(prompts(chats_behind_changes(digests, repo, changes)),
              (std::vector<std::string>{"recorded", "from git"}));

    // Git is asked about the newest turns only, within the budget.
    std::vector<ChatDigest> many;
    // Makes one turn more than the budget, so turn 0, the oldest, is the one not asked about.
    for (std::size_t i = 0; i <= max_git_questions; ++i) many.push_back(turn(1, fmt::format("turn {}", i), {}, before));
    auto heads = chats_behind_changes(many, repo, changes);
    ASSERT_EQ(heads.size(), max_git_questions);
    EXPECT_EQ(heads.front().prompt, "turn 1");
}

TEST_F(ChangeFinder, ALineIsFoundInTheRecordThenInGitThenWithTheNewestToucher) {
    write("src/a.cpp", "alpha();\n");
    commit_all();
    const std::string base = head();
    // Left uncommitted, so gamma() is found by comparing the checkpoint with the working tree.
    write("src/a.cpp", "alpha();\ngamma();\n");
    std::vector<ChatDigest> digests = {
        turn(1, "older", {{"src/a.cpp", {"alpha();"}, {}}}),
        turn(2, "git knows", {}, base),
        turn(3, "newer", {{"./src/a.cpp", {"beta();"}, {"alpha();"}}}),
    };
    // The newer turn has this line too, but in its second list, which does not count as a match
    // here.
    EXPECT_EQ(chat_behind_line(digests, repo, "src/a.cpp", "  alpha();  ")->prompt, "older");
    EXPECT_EQ(chat_behind_line(digests, repo, "src/a.cpp", "gamma();")->prompt, "git knows");
    // Neither a record nor git knows delta(), so the newest turn that touched the file answers; a
    // blank line ends the same way.
    EXPECT_EQ(chat_behind_line(digests, repo, "src/a.cpp", "delta();")->prompt, "newer");
    EXPECT_EQ(chat_behind_line(digests, repo, "src/a.cpp", "   ")->prompt, "newer");
    EXPECT_FALSE(chat_behind_line(digests, repo, "src/other.cpp", "alpha();"));
}

}  // namespace
