/*
 * Checks how a program name is turned into a file by walking the folders of PATH, and how long an
 * answer is kept. Each test builds files of chosen modes in a temporary folder, points the
 * fixture's PATH at them and compares the path returned. Both PATH and the clock are plain fields
 * read through callbacks, so a test can change either between two lookups and see whether the
 * second answer came from the cache.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "env/program_lookup.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using env::ProgramLookup;
using env_test::TempDir;

// A lookup over a PATH the test sets, with a clock the test moves.
struct Fixture {
    std::optional<std::string> path;
    ProgramLookup::Clock::time_point now = ProgramLookup::Clock::time_point(std::chrono::hours(1));
    // The callbacks capture `this`, so a Fixture must stay where it was built; a copy or move
    // would leave them reading the old object.
    ProgramLookup lookup{[this](std::string_view name) -> std::optional<std::string> {
                             if (name == "PATH") return path;
                             return std::nullopt;
                         },
                         [this] { return now; }};
};

TEST(ProgramLookup, folders_are_searched_in_path_order_for_executable_files) {
    TempDir dir;
    dir.write("first/tool", "#!/bin/sh\n", 0644);        // not executable: skipped
    fs::create_directories(dir.path() / "second/tool");  // a folder: skipped
    dir.write("third/tool", "#!/bin/sh\n", 0755);
    dir.write("fourth/tool", "#!/bin/sh\n", 0755);
    fs::create_directories(dir.path() / "target");
    dir.write("target/real", "#!/bin/sh\n", 0755);
    fs::create_symlink(dir.path() / "target/real", dir.path() / "first/linked");  // links are followed

    Fixture f;
    f.path = fmt::format("{0}/missing:{0}/first:{0}/second:{0}/third:{0}/fourth", dir.path().string());
    EXPECT_EQ(f.lookup.find_program("tool"), dir.path() / "third/tool");
    EXPECT_EQ(f.lookup.find_program("linked"), dir.path() / "first/linked");
    EXPECT_EQ(f.lookup.find_program("Tool"), std::nullopt);  // names are case-sensitive
    EXPECT_EQ(f.lookup.find_program(""), std::nullopt);
}

TEST(ProgramLookup, answers_are_kept_for_five_seconds) {
    TempDir dir;
    Fixture f;
    f.path = dir.path().string();
    EXPECT_EQ(f.lookup.find_program("late"), std::nullopt);
    dir.write("late", "#!/bin/sh\n", 0755);

    // The absent answer is stored at 0 ms. At 4999 ms it still holds; one more millisecond makes
    // its age exactly 5000, which already counts as expired.
    f.now += std::chrono::milliseconds(4999);
    EXPECT_EQ(f.lookup.find_program("late"), std::nullopt) << "the absent answer is still kept";
    f.now += std::chrono::milliseconds(1);
    EXPECT_EQ(f.lookup.find_program("late"), dir.path() / "late");

    // A found answer is kept too, even after the program went away.
    fs::remove(dir.path() / "late");
    EXPECT_EQ(f.lookup.find_program("late"), dir.path() / "late");
    f.lookup.clear_cache();
    EXPECT_EQ(f.lookup.find_program("late"), std::nullopt);
}

TEST(ProgramLookup, without_path_nothing_is_found_or_stored) {
    TempDir dir;
    dir.write("tool", "#!/bin/sh\n", 0755);
    Fixture f;
    EXPECT_EQ(f.lookup.find_program("tool"), std::nullopt);
    // The clock has not moved, so a stored absent answer from the lookup above would still be
    // returned here.
    f.path = dir.path().string();
    EXPECT_EQ(f.lookup.find_program("tool"), dir.path() / "tool");
}

TEST(ProgramLookup, a_name_with_a_slash_is_a_path_tried_every_time) {
    TempDir dir;
    Fixture f;
    f.path = "/usr/bin:/bin";
    fs::path tool = dir.path() / "bin/tool";
    EXPECT_EQ(f.lookup.find_program(tool.string()), std::nullopt);
    dir.write("bin/tool", "#!/bin/sh\n", 0755);
    EXPECT_EQ(f.lookup.find_program(tool.string()), tool);  // no cache for paths
    EXPECT_EQ(env::program_candidates(tool), std::vector<fs::path>{tool});

    // A relative one, and an empty PATH entry, mean the current folder.
    fs::path previous = fs::current_path();
    // The current folder belongs to the whole process, so it is put back at the end for later
    // tests.
    fs::current_path(dir.path());
    EXPECT_EQ(f.lookup.find_program("bin/tool"), fs::path("bin/tool"));
    // The middle of the three entries is empty and yields "./here".
    f.path = "/qm-nowhere::/also-nowhere";
    dir.write("here", "#!/bin/sh\n", 0755);
    EXPECT_EQ(f.lookup.find_program("here"), fs::path("./here"));
    fs::current_path(previous);
}

}  // namespace
