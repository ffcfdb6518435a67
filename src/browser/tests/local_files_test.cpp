#include <gtest/gtest.h>

#include "browser/local_files.h"
#include "test_support/temp_dir.h"

namespace browser {
namespace {

namespace fs = std::filesystem;

// A workspace P that holds the program's data folder (a workspace at the
// home folder), and a folder O beside it that agents must not reach.
class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("P/index.html", "<p>in</p>");
        dir.write("P/sub/page.html", "<p>sub</p>");
        dir.write("P/data/logs/today.log", "log");
        dir.write("O/secret.txt", "secret");
        fs::create_symlink(dir.path() / "O/secret.txt", dir.path() / "P/link-out.txt");
        fs::create_symlink(dir.path() / "O", dir.path() / "P/folder-out");
        fs::create_symlink("sub/page.html", dir.path() / "P/link-in.html");
        files = LocalFiles{.folders = {dir.path() / "P"}, .data_folder = dir.path() / "P/data"};
    }
    std::string file(std::string_view relative) const { return "file://" + (dir.path() / relative).string(); }

    qm_test::TempDir dir;
    LocalFiles files;
};

TEST_F(LocalFilesTest, agents_open_the_web_and_the_workspace_files_only) {
    struct Case {
        std::string address;
        bool opened;
    };
    const std::string p = dir.path().string() + "/P";
    const std::vector<Case> cases = {
        {"http://example.com/", true},
        {"HTTPS://example.com/a", true},
        {"data:text/html,<p>hi</p>", true},
        {"about:blank", true},
        {file("P/index.html"), true},
        {file("P/sub/"), true},
        {file("P"), true},
        {file("P/link-in.html"), true},
        {file("P/not-yet.html"), true},
        {"file://localhost" + p + "/index.html", true},
        {"file://" + p + "/index.html?x#top", true},
        {file("O/secret.txt"), false},
        {file("O/"), false},
        {file("P/data/logs/"), false},
        {file("P/data/logs/today.log"), false},
        {file("P/link-out.txt"), false},
        {file("P/folder-out/secret.txt"), false},
        {file("P/folder-out/missing.txt"), false},
        {"file://" + p + "/sub/..%2F..%2FO%2Fsecret.txt", false},
        {"file://" + p + "/index.html%00", false},
        {"file://elsewhere" + p + "/index.html", false},
        {"about:version", false},
        {"chrome://settings", false},
        {"view-source:" + file("P/index.html"), false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(agents_may_open(c.address, files), c.opened) << c.address;
}

TEST_F(LocalFilesTest, a_workspace_inside_the_data_folder_keeps_its_files) {
    // A scratch workspace lives in the program's data folder.
    const LocalFiles scratch{.folders = {dir.path() / "P/data/logs"}, .data_folder = dir.path() / "P/data"};
    EXPECT_TRUE(file_inside(file("P/data/logs/today.log"), scratch));
    EXPECT_FALSE(file_inside(file("P/index.html"), scratch));
}

}  // namespace
}  // namespace browser
