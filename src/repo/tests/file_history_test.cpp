/*
 * Loads the commits that touched one file, and the diff of the selected one, from real
 * repositories. Creating the model starts the loading and settle() lets it finish; the tests then
 * read the log, the selection and the diff.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo/file_history.h"
#include "repo_fixture.h"

namespace {

using repo::FileHistory;
using ::testing::HasSubstr;

class FileHistoryTest : public repo_test::RepoTest {
protected:
    void settle() {
        app.run_until_idle();
        app.advance_clock(std::chrono::seconds(1));
        app.run_until_idle();
    }
};

TEST_F(FileHistoryTest, the_newest_commits_of_a_moved_file_load_and_the_last_choice_wins) {
    write("old name.txt", "1\n");
    commit_all("start");
    sh("git mv 'old name.txt' 'new name.txt' && git commit -qm moved");
    for (int i = 2; i <= 4; ++i) {
        write("new name.txt", std::to_string(i) + "\n");
        commit_all("edit " + std::to_string(i));
    }
    // This commit leaves the file alone and must not be listed. The five that count are start,
    // moved and the edits 2, 3 and 4.
    write("other.txt", "o\n");
    commit_all("elsewhere");
    auto history = FileHistory::create(app, repo, "new name.txt");
    settle();
    const auto* commits = history.read(app).log.loaded();
    ASSERT_NE(commits, nullptr);
    ASSERT_EQ(commits->size(), 5u) << "the commits under the old name count too";
    EXPECT_EQ(commits->front().subject, "edit 4");
    // Nothing was selected by hand: the newest commit opens by itself once the log is there.
    EXPECT_EQ(history.read(app).selected, 0u);
    ASSERT_NE(history.read(app).diff.loaded(), nullptr);
    EXPECT_THAT(history.read(app).diff.loaded()->at(0).hunks.at(0).lines, ::testing::Contains("+4"));

    // Three choices in one update: 2 replaces 1 before its diff can show, and 9 lies past the five
    // commits and is ignored. Counting from the newest, index 2 is "edit 2", hence the line "+2".
    history.update(app, [](FileHistory& h, auto& cx) {
        h.select(cx, 1);
        h.select(cx, 2);
        h.select(cx, 9);
    });
    settle();
    EXPECT_EQ(history.read(app).selected, 2u);
    EXPECT_THAT(history.read(app).diff.loaded()->at(0).hunks.at(0).lines, ::testing::Contains("+2"));
}

TEST_F(FileHistoryTest, a_file_without_commits_and_a_folder_without_git_say_so) {
    write("a.txt", "a\n");
    commit_all("start");
    write("new.txt", "n\n");
    auto fresh = FileHistory::create(app, repo, "new.txt");
    auto outside = FileHistory::create(app, temp.mkdir("plain"), "x.txt");
    settle();
    ASSERT_NE(fresh.read(app).log.loaded(), nullptr);
    EXPECT_TRUE(fresh.read(app).log.loaded()->empty());
    // An empty log is no failure, but it leaves no commit to open, so the diff never leaves its
    // loading state.
    EXPECT_TRUE(fresh.read(app).diff.loading());
    ASSERT_NE(outside.read(app).log.failed(), nullptr);
    EXPECT_THAT(*outside.read(app).log.failed(), HasSubstr("git"));
}

}  // namespace
