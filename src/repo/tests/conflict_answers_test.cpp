/*
 * Checks how the answers to conflict blocks are stored and how a resolved file reaches the disk.
 * The first test works on plain values: a vector with one optional resolution per block takes each
 * answer, and a notice comes back when the answer is an error. The second saves real files through
 * a platform::Root opened on the fixture's repository, using the same parsed segments and choices
 * for each case.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "repo/conflict_answers.h"
#include "repo_fixture.h"

namespace {

using git::ConflictResolution;
using repo::Notice;
using Resolutions = std::vector<std::optional<ConflictResolution>>;

TEST(ConflictAnswers, an_answer_fills_its_block_with_the_blocks_line_breaks) {
    Resolutions resolutions(2);
    // The last argument picks the line break added to an answer that ends without one: true adds
    // \r\n, false adds \n. Breaks inside the answer stay as they came, so "one\ntwo" becomes
    // "one\ntwo\r\n".
    EXPECT_FALSE(repo::take_conflict_answer(resolutions, std::string("one\ntwo"), 0, true));
    EXPECT_EQ(resolutions[0]->kind, ConflictResolution::Kind::Custom);
    EXPECT_EQ(resolutions[0]->text, "one\ntwo\r\n");
    EXPECT_FALSE(repo::take_conflict_answer(resolutions, std::string("one\r\ntwo"), 0, false));
    EXPECT_EQ(resolutions[0]->text, "one\r\ntwo\n");
    // An answer that already ends in \n gets nothing added, even when the block uses \r\n.
    EXPECT_FALSE(repo::take_conflict_answer(resolutions, std::string("kept\n"), 1, true));
    EXPECT_EQ(resolutions[1]->text, "kept\n");
    EXPECT_FALSE(repo::take_conflict_answer(resolutions, std::string(), 1, true));
    EXPECT_EQ(resolutions[1]->text, "") << "an empty answer stays empty";

    // Index 2 lies past the two blocks, so that answer is dropped without a notice and the vector
    // does not grow. An error does give a notice, and block 0 keeps the text it had.
    Resolutions before = resolutions;
    EXPECT_FALSE(repo::take_conflict_answer(resolutions, std::string("late"), 2, false));
    auto notice =
        repo::take_conflict_answer(resolutions, std::unexpected(base::Error("gone").context("Failed.")), 0, false);
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, (Notice{Notice::Kind::Error, std::nullopt, "Failed: gone."}));
    EXPECT_EQ(resolutions.size(), before.size());
    EXPECT_EQ(resolutions[0]->text, before[0]->text);

    auto notes = repo::changelog_answer(std::string("```markdown\n- Added things\n```"));
    EXPECT_EQ(notes.dialog_text, "- Added things");
    EXPECT_FALSE(notes.notice);
    auto failed = repo::changelog_answer(std::unexpected(base::Error("no agent")));
    EXPECT_FALSE(failed.dialog_text);
    EXPECT_EQ(failed.notice->message, "no agent");
}

class ConflictSave : public repo_test::RepoTest {};

TEST_F(ConflictSave, the_resolved_text_replaces_the_file_keeping_its_mode) {
    std::string text = "top\n<<<<<<< ours\nmine\n=======\ntheirs\n>>>>>>> theirs\nend\n";
    write("c.txt", text);
    ::chmod((repo / "c.txt").c_str(), 0755);
    const auto top = platform::Root::open(platform::NamedFolder::user_named(repo));
    ASSERT_TRUE(top) << top.error().with_causes();
    auto segments = git::parse_conflicts(text);
    // The text holds a single conflict block, so one choice resolves all of it.
    Resolutions chosen = {ConflictResolution{.kind = ConflictResolution::Kind::Theirs, .text = {}}};
    ASSERT_TRUE(repo::save_resolved_file(*top, "c.txt", segments, chosen, false));
    EXPECT_EQ(read("c.txt"), "top\ntheirs\nend\n");
    struct stat st {};
    ::stat((repo / "c.txt").c_str(), &st);
    // The mask keeps the permission bits and leaves out the file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // A folder on the way that an agent linked out of the repository.
    const std::filesystem::path outside = temp.mkdir("away");
    std::filesystem::create_directory_symlink(outside, repo / "sub");
    auto linked = repo::save_resolved_file(*top, "sub/c.txt", segments, chosen, false);
    ASSERT_FALSE(linked);
    EXPECT_THAT(linked.error().message(), ::testing::HasSubstr("leads outside " + repo.string() + "."));
    EXPECT_TRUE(std::filesystem::is_empty(outside));

    write("d.txt", "untouched");
    // With true as the last argument the save succeeds without writing, although segments and
    // choices are handed in.
    ASSERT_TRUE(repo::save_resolved_file(*top, "d.txt", segments, chosen, true));
    EXPECT_EQ(read("d.txt"), "untouched") << "a file that failed to load is only marked";

    // A folder under the file's own name makes the write fail, for root as well.
    std::filesystem::create_directories(repo / "folder.txt");
    auto failed = repo::save_resolved_file(*top, "folder.txt", segments, chosen, false);
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().message(), ::testing::StartsWith("Cannot save: "));

    // Root may write any file, so only others see a read-only file refused.
    if (::geteuid() == 0) return;
    write("r.txt", text);
    ::chmod((repo / "r.txt").c_str(), 0444);
    auto refused = repo::save_resolved_file(*top, "r.txt", segments, chosen, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Cannot save: Permission denied");
    EXPECT_EQ(read("r.txt"), text);
}

}  // namespace
