/*
 * Checks which links count as web links, which files may go to the default application, and how a
 * path reaches the file manager. The first two are answered from the text alone; the last needs an
 * app with fake services that record what they are asked to show.
 */
#include "ui/links.h"

#include <gtest/gtest.h>

#include "gui/testing/fake_services.h"
#include "runtime/test_app.h"

namespace {

// The scheme before the colon decides, in upper or lower case: a bare `http:` passes, while
// `:http` has an empty scheme and a drive letter reads as a scheme of its own.
TEST(Links, only_web_schemes_pass) {
    struct Case {
        const char* link;
        bool web;
    } cases[] = {
        {"https://example.com", true},
        {"HTTPS://example.com", true},
        {"http:", true},
        {"mailto:ann@example.com", true},
        {"ftp://example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"data:text/html,x", false},
        {"docs/readme.md", false},
        {":http", false},
        {"C:\\x", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::is_web_link(c.link), c.web) << c.link;
}

// The ending after the last dot of the file name decides, in upper or lower case. `exe` has no dot
// and `.bashrc` only a leading one, so neither counts as a program by its ending.
TEST(Links, kinds_that_run_code_are_never_offered_to_the_default_app) {
    struct Case {
        const char* path;
        bool safe;
    } cases[] = {
        {"setup.EXE", false}, {"report.pdf", true},  {"archive.tar.gz", true}, {"exe", true},
        {".bashrc", true},    {"script.ps1", false}, {"run.sh", false},        {"/work/a/tool.Py", false},
        {"", true},           {"/", true},           {"a/..", true},           {"x.settingcontent-ms", false},
        {"notes.", true},     {"photo.jpeg", true},  {"App.AppImage", false},  {"x.desktop", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::safe_to_open(c.path), c.safe) << c.path;
}

TEST(Links, reveal_hands_the_path_to_the_file_manager) {
    runtime::TestApp app;
    gui::testing::FakeServices services;
    // Has to come before the calls, so that the paths land in the fake desktop's list, in call
    // order.
    services.install(app);
    ui::reveal_path(app, "/work/a b/c.txt");
    ui::reveal_path(app, "/missing/is/not/checked");
    ASSERT_EQ(services.desktop->revealed.size(), 2u);
    EXPECT_EQ(services.desktop->revealed[0], QString("/work/a b/c.txt"));
    EXPECT_EQ(ui::native_path(std::string("/a/\xff")).native(), "/a/\xEF\xBF\xBD");
}

}  // namespace
