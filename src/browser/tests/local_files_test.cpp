#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/base64.h"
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
        files = LocalFiles{.folders = {opened("P")}, .data_folder = dir.path() / "P/data"};
    }
    // As the workspace model holds a workspace's folder.
    platform::Root opened(std::string_view relative) const {
        return platform::Root::open(platform::NamedFolder::user_named(dir.path() / relative)).value();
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
    const LocalFiles scratch{.folders = {opened("P/data/logs")}, .data_folder = dir.path() / "P/data"};
    EXPECT_TRUE(file_inside(file("P/data/logs/today.log"), scratch));
    EXPECT_FALSE(file_inside(file("P/index.html"), scratch));
}

// The folder at the workspace's path is no longer the one held: the page
// reads neither it nor the one moved away.
TEST_F(LocalFilesTest, a_workspace_folder_replaced_since_it_was_held_gives_the_page_nothing) {
    fs::rename(dir.path() / "P", dir.path() / "P-moved");
    dir.write("P/index.html", "<p>put in its place</p>");
    EXPECT_FALSE(file_inside(file("P/index.html"), files));
    EXPECT_EQ(answer_file_request("r", file("P/index.html"), files).method, "Fetch.failRequest");
}

// The body a fulfilled answer gives the page, or none for a failed one.
std::optional<std::string> body_of(const FileAnswer& answer) {
    if (answer.method != "Fetch.fulfillRequest") return std::nullopt;
    return base::base64_decode(answer.params.value("body", "")).value();
}

std::string header_of(const FileAnswer& answer, std::string_view name) {
    for (const base::Json& header : answer.params.value("responseHeaders", base::Json::array()))
        if (header.value("name", "") == name) return header.value("value", "");
    return {};
}

TEST_F(LocalFilesTest, a_paused_file_request_is_answered_with_what_the_check_opened) {
    dir.write("P/sub/a b.css", "p{}");
    struct Case {
        std::string address;
        int status;  // 0: failed
        std::string type;
        std::string holds;
    };
    const std::vector<Case> cases = {
        {file("P/index.html"), 200, "text/html", "<p>in</p>"},
        {file("P/link-in.html") + "?x#y", 200, "text/html", "<p>sub</p>"},
        {file("P/sub/a%20b.css"), 200, "text/css", "p{}"},
        // Folders are listed by whole addresses, with or without the closing slash.
        {file("P/sub"), 200, "text/html", "href=\"" + file("P/sub/a%20b.css") + "\""},
        {file("P"), 200, "text/html", "href=\"" + file("P/sub/") + "\""},
        {file("P/not-yet.html"), 404, "text/html", "not found"},
        {file("P/link-out.txt"), 0, "", ""},
        {file("P/folder-out/missing.txt"), 0, "", ""},
        {file("O/secret.txt"), 0, "", ""},
        {file("P/data/logs/today.log"), 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const FileAnswer answer = answer_file_request("r1", c.address, files);
        EXPECT_EQ(answer.params.value("requestId", ""), "r1");
        if (c.status == 0) {
            EXPECT_EQ(answer.method, "Fetch.failRequest");
            EXPECT_NE(answer.note.find("inside the workspace's folders"), std::string::npos) << answer.note;
            continue;
        }
        EXPECT_EQ(answer.params.value("responseCode", 0), c.status);
        EXPECT_EQ(header_of(answer, "Content-Type"), c.type);
        EXPECT_NE(body_of(answer).value_or("").find(c.holds), std::string::npos) << body_of(answer).value_or("");
        EXPECT_EQ(answer.note, "");
    }
    // A name the browser would sniff gets no type of ours.
    dir.write("P/notes", "plain");
    EXPECT_EQ(header_of(answer_file_request("r2", file("P/notes"), files), "Content-Type"), "");
    EXPECT_EQ(file_type_of("a.tar.JS"), "text/javascript");
}

TEST_F(LocalFilesTest, a_folder_exchanged_with_a_link_out_never_gives_the_page_what_lies_outside) {
    dir.write("P/br/secret.txt", "inside");
    dir.write("O/br/secret.txt", "OUTSIDE");
    fs::create_symlink(dir.path() / "O/br", dir.path() / "P/swap");
    const fs::path folder = dir.path() / "P/br";
    const fs::path link = dir.path() / "P/swap";
    std::atomic<bool> done = false;
    std::jthread swapper([&] {
        while (!done) (void)::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    });
    int inside = 0;
    for (int round = 0; round < 300; ++round) {
        const FileAnswer answer = answer_file_request("r", file("P/br/secret.txt"), files);
        const std::optional<std::string> body = body_of(answer);
        ASSERT_NE(body, "OUTSIDE") << "round " << round;
        if (body == "inside") ++inside;
    }
    done = true;
    swapper.join();
    EXPECT_GT(inside, 0) << "the check never found the inside folder";
}

}  // namespace
}  // namespace browser
