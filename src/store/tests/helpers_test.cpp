/*
 * Checks how a helper subcommand gets the path it is started by, on real files in a temporary
 * folder. A small shell script plays the program, and its exit code decides whether a link to it
 * counts as working. HelperLinks is asked through callbacks for the program and the folder,
 * subcommand_link with plain paths. Link counts and inode numbers tell a hard link from a copy, a
 * symlink or a fallback to the program itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "store/helpers.h"
#include "store/tests/support.h"

namespace store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A stand-in for the program: a script that answers --version with `code`.
fs::path make_program(const fs::path& folder, const std::string& name, int code) {
    fs::create_directories(folder);
    fs::path program = folder / name;
    // The stream is a temporary, closed at the end of this statement, so the whole script is on
    // disk before it is made executable and run.
    std::ofstream(program) << "#!/bin/sh\nexit " << code << "\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

TEST(HelperLinks, a_program_of_another_name_is_started_as_itself) {
    TempDir dir;
    fs::path program = make_program(dir.path() / "bin", "qm-dev", 0);
    // Both callbacks capture locals by reference, so the program path and the folder must outlive
    // the links object.
    HelperLinks links([&] { return base::Result<fs::path>(program); }, [&] { return dir.path() / "helpers"; });
    EXPECT_EQ(links.executable("mcp").value(), program);
    EXPECT_FALSE(fs::exists(dir.path() / "helpers"));
}

TEST(HelperLinks, links_are_made_checked_cached_and_renewed) {
    TempDir dir;
    fs::path program = make_program(dir.path() / "bin", "quillmarch", 0);
    fs::path helpers = dir.path() / "helpers";
    fs::create_directories(helpers / "1-1");
    HelperLinks links([&] { return base::Result<fs::path>(program); }, [&] { return helpers; });
    auto link = links.executable("mcp");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->filename(), "quillmarch-mcp");
    // Two names for one inode: the program's own and the link. A copy would leave the count at 1.
    EXPECT_EQ(fs::hard_link_count(program), 2u);
    EXPECT_FALSE(fs::exists(helpers / "1-1")) << "older version folders go";
    EXPECT_EQ(links.executable("mcp").value(), *link);
    // Removing the link behind the object's back shows that a path given out earlier is not
    // repeated without looking at the disk.
    fs::remove(*link);
    EXPECT_EQ(links.executable("mcp").value(), *link) << "a deleted link is made anew";
    EXPECT_TRUE(fs::exists(*link));

    HelperLinks failing([&] { return base::fail("unknown"); }, [&] { return helpers; });
    EXPECT_FALSE(failing.executable("mcp"));
}

TEST(HelperLinks, a_link_that_does_not_run_falls_back_to_the_program) {
    TempDir dir;
    fs::path program = make_program(dir.path() / "bin", "quillmarch", 3);
    HelperLinks links([&] { return base::Result<fs::path>(program); }, [&] { return dir.path() / "helpers"; });
    EXPECT_EQ(links.executable("agy-acp").value(), program);
    // A count of 1 means that the link which failed its check was not left in the folder.
    EXPECT_EQ(fs::hard_link_count(program), 1u);
}

// Uses lstat so that a symlink reports its own inode and not its target's; same_inode relies on
// this to tell a symlink from a hard link.
struct stat file_facts(const fs::path& path) {
    struct stat facts {};
    ::lstat(path.c_str(), &facts);
    return facts;
}

bool same_inode(const fs::path& a, const fs::path& b) {
    return file_facts(a).st_ino == file_facts(b).st_ino && file_facts(a).st_dev == file_facts(b).st_dev;
}

TEST(SubcommandLinks, the_link_is_made_once_and_made_again_when_it_is_another_file) {
    TempDir dir;
    const fs::path program = make_program(dir.path() / "bin", "qm-build", 0);
    // make_program gives 0700, so a different mode is set here to show below that the link carries
    // the program's own mode.
    fs::permissions(program, fs::perms(0755));
    const fs::path helpers = dir.path() / "data" / "helpers";

    const auto link = subcommand_link(helpers, "agy-acp", program);
    ASSERT_TRUE(link) << link.error().message();
    EXPECT_EQ(*link, helpers / "quillmarch-agy-acp");
    EXPECT_TRUE(same_inode(*link, program));
    EXPECT_EQ(file_facts(*link).st_mode & 07777, 0755u);
    EXPECT_EQ(subcommand_link(helpers, "agy-acp", program).value(), *link);
    EXPECT_EQ(fs::hard_link_count(program), 2u);

    // An older build left behind, or a link to another file, is replaced.
    const fs::path other = make_program(dir.path() / "old", "quillmarch", 0);
    fs::remove(*link);
    fs::create_hard_link(other, *link);
    EXPECT_EQ(subcommand_link(helpers, "agy-acp", program).value(), *link);
    EXPECT_TRUE(same_inode(*link, program));
    EXPECT_EQ(fs::hard_link_count(other), 1u);
    fs::remove(*link);
    // Followed, this symlink leads to the right program, so only a look at the link itself shows
    // that it must be replaced.
    fs::create_symlink(program, *link);
    EXPECT_EQ(subcommand_link(helpers, "agy-acp", program).value(), *link);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*link)));
    EXPECT_TRUE(same_inode(*link, program));

    // No temporary file is left beside it.
    std::vector<fs::path> names;
    for (const auto& item : fs::directory_iterator(helpers)) names.push_back(item.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{"quillmarch-agy-acp"});
}

TEST(SubcommandLinks, without_a_link_the_program_starts_as_itself) {
    TempDir dir;
    const fs::path program = make_program(dir.path() / "bin", "quillmarch", 0);
    // A file where the helpers folder should be.
    const fs::path blocked = dir.write("data/helpers", "");
    EXPECT_EQ(subcommand_link(blocked, "agy-acp", program).value(), program);
    // A folder where the link should be.
    fs::create_directories(dir.path() / "helpers" / "quillmarch-agy-acp");
    EXPECT_EQ(subcommand_link(dir.path() / "helpers", "agy-acp", program).value(), program);

    // With no program file there is nothing to fall back to, so this case is an error and not a
    // path.
    const auto unknown = subcommand_link(dir.path() / "helpers", "agy-acp", dir.path() / "missing");
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message().starts_with("The program's file")) << unknown.error().message();
}

}  // namespace
}  // namespace store
