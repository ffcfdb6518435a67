#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/replace_file.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using TempDir = ::qm_test::TempDir;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplaceFile, makes_or_replaces_the_whole_file_with_the_mode_asked_for) {
    // Synced or not, the file is whole under its name and nothing else is left.
    for (auto replace : {&platform::replace_file, &platform::replace_file_unsynced}) {
        TempDir dir;
        const fs::path file = dir.path() / "name";
        ASSERT_TRUE(replace(file, "first, and longer", 0600));
        ASSERT_TRUE(replace(file, std::string("se\0cond", 7), 0600));
        EXPECT_EQ(contents(file), std::string("se\0cond", 7));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"name"}));
    }
}

TEST(ReplaceFile, a_failure_names_the_file_and_leaves_the_folder_as_it_was) {
    TempDir dir;
    dir.write("taken/inside", "kept");
    auto replaced = platform::replace_file(dir.path() / "taken", "new");
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().is(platform::PlatformErrorKind::Io));
    EXPECT_NE(replaced.error().message().find((dir.path() / "taken").string()), std::string::npos)
        << replaced.error().message();
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"taken"}));
    EXPECT_EQ(contents(dir.path() / "taken" / "inside"), "kept");

    EXPECT_FALSE(platform::replace_file(dir.path() / "missing" / "name", "new")) << "the folder is not made";
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(ReplaceFile, a_named_temporary_file_is_truncated_and_never_left_behind) {
    TempDir dir;
    const fs::path temporary = dir.write("a.json.saving", "an old and longer leftover");
    ASSERT_TRUE(platform::replace_file_through(dir.path() / "a.json", temporary, "new"));
    EXPECT_EQ(contents(dir.path() / "a.json"), "new");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.json"}));

    dir.write("b.json/inside", "kept");
    EXPECT_FALSE(platform::replace_file_through(dir.path() / "b.json", dir.path() / "b.json.saving", "new"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.json", "b.json"}));
}

TEST(ReplaceFile, pieces_are_joined_in_order_and_the_mode_is_kept_exactly) {
    TempDir dir;
    const fs::path file = dir.path() / "run.sh";
    // More pieces than one vector call takes, some empty.
    std::vector<std::string> parts;
    std::string whole;
    for (int i = 0; i < 3000; ++i) {
        parts.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + ",");
        whole += parts.back();
    }
    std::vector<std::string_view> pieces(parts.begin(), parts.end());
    const mode_t old_mask = ::umask(077);
    auto written = platform::replace_file_through(file, dir.path() / ".run.sh.tmp", pieces, 0755, std::nullopt);
    ::umask(old_mask);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(contents(file), whole);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "not narrowed by the umask";
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"run.sh"}));

    auto refused = platform::replace_file_through(file, dir.path() / "missing" / "tmp", pieces, 0644, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(platform::PlatformErrorKind::Refused));
    EXPECT_EQ(contents(file), whole);
}

}  // namespace
