/*
 * Checks that pasted paths come out as text ready for a shell's command line, and that pasted
 * picture bytes land unchanged in a file inside a private folder.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "terminal/paste.h"
#include "test_support/temp_dir.h"

namespace {

// Each word ends in a space, so words simply join. Accented and CJK letters stay bare, but a
// space, a bracket, an ampersand or the dash U+2014 brings double quotes.
TEST(Paste, paths_become_shell_words) {
    EXPECT_EQ(terminal::shell_words({"/work/a.txt"}), "/work/a.txt ");
    EXPECT_EQ(terminal::shell_words({"/tmp/a b.png", "/x/(1)"}), "\"/tmp/a b.png\" \"/x/(1)\" ");
    EXPECT_EQ(terminal::shell_words({"/d/caf\xc3\xa9/\xe6\x97\xa5.txt"}), "/d/caf\xc3\xa9/\xe6\x97\xa5.txt ");
    EXPECT_EQ(terminal::shell_words({"/d/a&b"}), "\"/d/a&b\" ");
    EXPECT_EQ(terminal::shell_words({"/d/\xe2\x80\x94"}), "\"/d/\xe2\x80\x94\" ");
}

TEST(Paste, pictures_go_into_a_folder_of_our_own) {
    qm_test::TempDir temp;
    auto saved = terminal::save_pasted_picture(temp.path(), "PNGDATA", "image/png", 1234);
    ASSERT_TRUE(saved) << saved.error().with_causes();
    EXPECT_EQ(*saved, temp.path() / "quillmarch-pasted" / "pasted-1234.png");
    struct stat st {};
    ASSERT_EQ(::stat(saved->parent_path().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ifstream in(*saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PNGDATA");
    // A folder others may write into is refused.
    ::chmod(saved->parent_path().c_str(), 0777);
    EXPECT_FALSE(terminal::save_pasted_picture(temp.path(), "x", "png", 5));
    // Nobody can create folders under /proc, not even root.
    EXPECT_FALSE(terminal::save_pasted_picture("/proc/no-such-place", "x", "png", 5));
}

}  // namespace
