#include <gtest/gtest.h>

#include <fstream>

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
    std::ofstream(program) << "#!/bin/sh\nexit " << code << "\n";
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

TEST(HelperLinks, a_program_of_another_name_is_started_as_itself) {
    TempDir dir;
    fs::path program = make_program(dir.path() / "bin", "qm-dev", 0);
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
    EXPECT_EQ(fs::hard_link_count(program), 2u);
    EXPECT_FALSE(fs::exists(helpers / "1-1")) << "older version folders go";
    EXPECT_EQ(links.executable("mcp").value(), *link);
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
    EXPECT_EQ(fs::hard_link_count(program), 1u);
}

}  // namespace
}  // namespace store
