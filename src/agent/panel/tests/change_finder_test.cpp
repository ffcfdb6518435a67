#include "agent/panel/change_finder.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace agent;

class FakeDiffs : public LineDiffs {
public:
    std::map<std::string, std::vector<DiffFile>> by_start;
    std::vector<std::string> asked;
    base::Result<std::vector<DiffFile>> diff_lines(const std::filesystem::path&, const std::string& from,
                                                   const std::optional<std::string>&,
                                                   const std::vector<std::string>&) override {
        asked.push_back(from);
        auto found = by_start.find(from);
        if (found == by_start.end()) return base::fail("unknown revision");
        return found->second;
    }
};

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

const std::filesystem::path repo = "/work/app";

TEST(SameRepoPath, SlashesRepositoryPrefixAndDotSlash) {
    EXPECT_TRUE(same_repo_path(repo, "src/a.cpp", "src/a.cpp"));
    EXPECT_TRUE(same_repo_path(repo, "/work/app/src/a.cpp", "src/a.cpp"));
    EXPECT_TRUE(same_repo_path("/work/app/", "\\work\\app\\\\src\\a.cpp", "src/a.cpp"));
    EXPECT_TRUE(same_repo_path(repo, "./././src/a.cpp", "src/a.cpp"));
    EXPECT_FALSE(same_repo_path(repo, "/work/apple/src/a.cpp", "src/a.cpp"));
    EXPECT_FALSE(same_repo_path(repo, "/work/appsrc/a.cpp", "src/a.cpp"));
}

TEST(ChatsBehindChanges, RecordedLinesFirstThenGitWithinTheBudget) {
    std::vector<ChatDigest> digests = {
        turn(1, "short lines only", {{"src/a.cpp", {"}", "  x;  "}, {}}}),
        turn(2, "recorded", {{"/work/app/src/a.cpp", {"  int value = 42;"}, {}}}),
        turn(3, "from git", {}, "c3"),
        turn(4, "git fails", {}, "c4"),
        turn(5, "elsewhere", {{"src/b.cpp", {"int value = 42;"}, {}}}, "c5"),
    };
    FakeDiffs git;
    git.by_start["c3"] = {{"src/a.cpp", {}, {"return old_value;"}}};
    git.by_start["c5"] = {{"src/b.cpp", {"return old_value;"}, {}}};
    std::vector<ChangedFile> changes = {{"src/a.cpp", {"}", "int value = 42;", "return old_value;"}}};
    EXPECT_EQ(prompts(chats_behind_changes(digests, repo, changes, git)),
              (std::vector<std::string>{"recorded", "from git"}));
    // Newest first, each question counted, the recorded chat not asked about.
    EXPECT_EQ(git.asked, (std::vector<std::string>{"c5", "c4", "c3"}));

    std::vector<ChatDigest> many;
    for (int i = 0; i < 50; ++i) many.push_back(turn(i, fmt::format("turn {}", i), {}, fmt::format("r{}", i)));
    FakeDiffs none;
    EXPECT_TRUE(chats_behind_changes(many, repo, changes, none).empty());
    EXPECT_EQ(none.asked.size(), max_git_questions);
    EXPECT_EQ(none.asked.front(), "r49");
}

TEST(ChatBehindLine, AddedLineThenGitThenNewestToucher) {
    std::vector<ChatDigest> digests = {
        turn(1, "older", {{"src/a.cpp", {"alpha();"}, {}}}),
        turn(2, "git knows", {}, "c2"),
        turn(3, "newer", {{"./src/a.cpp", {"beta();"}, {"alpha();"}}}),
    };
    FakeDiffs git;
    git.by_start["c2"] = {{"src/a.cpp", {"gamma();"}, {}}};
    EXPECT_EQ(chat_behind_line(digests, repo, "src/a.cpp", "  alpha();  ", git)->prompt, "older");
    EXPECT_EQ(chat_behind_line(digests, repo, "src/a.cpp", "gamma();", git)->prompt, "git knows");
    EXPECT_EQ(chat_behind_line(digests, repo, "src/a.cpp", "delta();", git)->prompt, "newer");
    EXPECT_EQ(chat_behind_line(digests, repo, "src/a.cpp", "   ", git)->prompt, "newer");
    EXPECT_FALSE(chat_behind_line(digests, repo, "src/other.cpp", "alpha();", git));
}

}  // namespace
