#include <gtest/gtest.h>

#include "documents/previews/env_preview.h"
#include "documents/tests/document_fixture.h"
#include "gui/testing/test_window.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;

struct EnvView : ::testing::Test {
    testing::DocumentFixture f;
    EnvView() {
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
    }
    void open(const std::string& text) {
        f.open(f.dir.write(".env.local", text));
        f.wait(FileView::rendering_pause);
    }
    const EnvPreview& env() const { return f.v().text_preview()->read(f.app).env()->read(f.app); }
};

TEST_F(EnvView, values_are_masked_until_shown_by_row_or_all_and_copy_as_written) {
    open("# keys\nAPI_KEY=abc\nAPI_KEY=\"0123456789\"\nEMPTY=\n");
    gui::testing::TestWindow window(f.app, f.doc, {720, 320});
    window.draw();
    ASSERT_TRUE(window.exists("env-preview"));
    EXPECT_EQ(window.text("env-count"), "3 variables; values are hidden until shown");
    EXPECT_EQ(window.text("env-comment-0"), "# keys");
    EXPECT_EQ(window.text("env-value-1"), "••••••");
    EXPECT_EQ(window.text("env-value-2"), "••••••••••");
    EXPECT_EQ(window.text("env-value-3"), "(empty)");
    EXPECT_EQ(window.tooltip_of("env-show-1"), "Show");

    // Showing one row shows every row of its key.
    window.click("env-show-1");
    window.draw();
    EXPECT_EQ(window.text("env-value-1"), "abc");
    EXPECT_EQ(window.text("env-value-2"), "0123456789");
    EXPECT_EQ(window.tooltip_of("env-show-2"), "Hide");

    // Each copy button copies its own row's value, shown or not.
    window.click("env-copy-2");
    EXPECT_EQ(f.services.clipboard->read_text(), "0123456789");

    // Show all, then hide all: every row hidden, the one shown before too.
    EXPECT_EQ(window.text("env-show-all"), "Show all");
    window.click("env-show-all");
    window.draw();
    EXPECT_EQ(window.text("env-show-all"), "Hide all");
    EXPECT_EQ(window.text("env-value-1"), "abc");
    window.click("env-show-all");
    window.draw();
    EXPECT_EQ(window.text("env-value-1"), "••••••");
    EXPECT_FALSE(env().shows("API_KEY"));
}

// A quote left open lets a key's base64 line read as a name: the name is
// hidden with its value until shown.
TEST_F(EnvView, names_that_may_be_part_of_a_value_are_masked_too) {
    open(
        "A=\"open\nKEY=\"-----BEGIN PRIVATE KEY-----\nMIIBVQIBADANBgkqhkiG9w0BAQEFAASC==\n-----END PRIVATE "
        "KEY-----\"\n");
    gui::testing::TestWindow window(f.app, f.doc, {720, 320});
    window.draw();
    EXPECT_EQ(window.text("env-key-0"), "A");
    EXPECT_EQ(window.text("env-key-1"), "••••••••••••••••");
    window.click("env-show-1");
    window.draw();
    EXPECT_EQ(window.text("env-key-1"), "MIIBVQIBADANBgkqhkiG9w0BAQEFAASC");
}

TEST_F(EnvView, a_file_without_variables_says_so_and_comments_alone_count_none) {
    open("\nno equals here\n");
    gui::testing::TestWindow window(f.app, f.doc, {720, 320});
    window.draw();
    EXPECT_EQ(window.text("env-message"), "No variables.");

    f.dir.write(".env.local", "# only a note\n");
    f.update([](FileView& v, FileView::Cx& cx) { v.check_disk(cx); });
    f.app.run_until_idle();
    f.wait(FileView::rendering_pause);
    window.draw();
    EXPECT_EQ(window.text("env-count"), "0 variables; values are hidden until shown");
    EXPECT_EQ(env_count_label(1), "1 variable; values are hidden until shown");
}

}  // namespace
}  // namespace documents
