// The project's agent instruction files on a real temporary folder.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "agent/panel_views/instruction_file_io.h"
#include "platform/root.h"
#include "test_support/temp_dir.h"

namespace agent {
namespace {

namespace fs = std::filesystem;

// gtest makes a new fixture object for each test, so every test starts with its own folder and the
// links of one cannot disturb another.
class InstructionFiles : public ::testing::Test {
protected:
    // As the workspace model holds the folder.
    void SetUp() override { ASSERT_TRUE(platform::Root::hold(platform::NamedFolder::user_named(dir.path()))); }
    // The target is stored as given. A relative one is resolved from the link's own folder, and it
    // need not exist. An existing entry of that name makes create_symlink throw, so tests remove
    // the old link first.
    void link(const char* name, const fs::path& target) { fs::create_symlink(target, dir.path() / name); }
    // Gives nullopt both for a failed read and for a file without a link target; the EXPECT tells
    // the two apart by failing the test with the causes.
    std::optional<std::string> link_of(const char* name) {
        auto file = read_instruction_file(dir.path(), name);
        EXPECT_TRUE(file) << file.error().with_causes();
        return file ? file->link_target : std::nullopt;
    }
    std::string text_of(const char* name) {
        // Binary mode keeps the bytes as they are on disk. A missing file reads as an empty
        // string.
        std::ifstream in(dir.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    ::qm_test::TempDir dir;
};

TEST_F(InstructionFiles, reads_three_entries_in_order_with_contents) {
    // Just the middle file exists, yet three entries come back: a missing file keeps its place and
    // has no content, which is not the same as empty content.
    dir.write("CLAUDE.md", "Be brief.\n");
    auto files = read_instruction_files(dir.path());
    ASSERT_TRUE(files) << files.error().with_causes();
    ASSERT_EQ(files->size(), 3u);
    const char* names[] = {"AGENTS.md", "CLAUDE.md", "GEMINI.md"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*files)[i].name, names[i]);
        EXPECT_FALSE((*files)[i].is_link);
        EXPECT_EQ((*files)[i].link_target, std::nullopt);
    }
    EXPECT_EQ((*files)[0].content, std::nullopt);
    EXPECT_EQ((*files)[1].content, "Be brief.\n");
}

TEST_F(InstructionFiles, a_link_names_only_an_ordinary_instruction_file_it_resolves_to) {
    dir.write("AGENTS.md", "rules");
    dir.write("outside.md", "elsewhere");
    link("GEMINI.md", "AGENTS.md");
    link("CLAUDE.md", "GEMINI.md");  // resolves to AGENTS.md; GEMINI.md, a link, is no candidate
    EXPECT_EQ(link_of("CLAUDE.md"), "AGENTS.md");
    EXPECT_EQ(link_of("GEMINI.md"), "AGENTS.md");

    // fs::remove takes away the link and not what it leads to, so AGENTS.md stays as an ordinary
    // file that the next links could wrongly be matched to.
    fs::remove(dir.path() / "CLAUDE.md");
    fs::remove(dir.path() / "GEMINI.md");
    link("CLAUDE.md", "outside.md");
    link("GEMINI.md", "outside.md");  // both lead to one outside file: neither names the other
    EXPECT_EQ(link_of("CLAUDE.md"), std::nullopt);
    EXPECT_EQ(link_of("GEMINI.md"), std::nullopt);
    fs::remove(dir.path() / "GEMINI.md");
    // A dangling link is no error: the read succeeds and reports a link with neither target nor
    // content.
    link("GEMINI.md", "missing.md");
    auto gone = read_instruction_file(dir.path(), "GEMINI.md");
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->is_link);
    EXPECT_EQ(gone->link_target, std::nullopt);
    EXPECT_EQ(gone->content, std::nullopt);
}

TEST_F(InstructionFiles, an_unreadable_file_fails_the_whole_read) {
    // The byte 0xff never occurs in UTF-8. The space after it matters, as a hex escape would
    // swallow a following "b" as one more digit.
    dir.write("AGENTS.md", "bad \xff byte");
    auto files = read_instruction_files(dir.path());
    ASSERT_FALSE(files);
    EXPECT_TRUE(files.error().message().starts_with("AGENTS.md could not be read (")) << files.error().message();
    EXPECT_TRUE(files.error().message().ends_with("), so nothing is changed")) << files.error().message();
}

TEST_F(InstructionFiles, a_write_refuses_links_before_touching_anything_and_leaves_no_partial_file) {
    dir.write("AGENTS.md", "old");
    link("GEMINI.md", "AGENTS.md");
    // The ordinary file stands first on purpose: if links were checked one by one between the
    // writes, AGENTS.md would already hold "new" when GEMINI.md is refused.
    auto refused = write_instruction_files(dir.path(), {{"", "new", "AGENTS.md"}, {"", "new", "GEMINI.md"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "GEMINI.md is a link to another file, so nothing is changed");
    EXPECT_EQ(text_of("AGENTS.md"), "old");

    // A leftover under the temporary name must neither block the write nor survive it.
    dir.write("CLAUDE.md.partial", "stale");
    auto written = write_instruction_files(dir.path(), {{"", "new agents", "AGENTS.md"}, {"", "claude", "CLAUDE.md"}});
    ASSERT_TRUE(written) << written.error().with_causes();
    EXPECT_EQ(*written, (std::vector<fs::path>{dir.path() / "AGENTS.md", dir.path() / "CLAUDE.md"}));
    EXPECT_EQ(text_of("AGENTS.md"), "new agents");
    EXPECT_EQ(text_of("CLAUDE.md"), "claude");
    // The whole folder is searched, so a partial file under another name would be found too.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().string().ends_with(".partial")) << entry.path();
    // Nothing to write counts as success, with no paths returned.
    EXPECT_TRUE(write_instruction_files(dir.path(), {})->empty());
}

}  // namespace
}  // namespace agent
