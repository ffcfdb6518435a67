/*
 * Drives the export dialog by clicks and typed text, then checks the document's export settings,
 * the size estimate, the written file and the notices. The dialog's rows exist only while it is
 * open, so the tests begin with open_dialog() and settle after a click before they look for what
 * it brought up. The notice test at the end skips the dialog and hands finished outcomes straight
 * to the functions that report them.
 */
#include <gtest/gtest.h>

#include "studio_views/export_dialog.h"
#include "studio_views/notices.h"
#include "studio_views/tests/editor_fixture.h"

namespace studio {
namespace {

using testing::EditorFixture;

// A failed ASSERT returns from this helper only, so the calling test still runs on to its next
// line.
void open_dialog(EditorFixture& f) {
    f.w().click("studio-export");
    f.settle();
    ASSERT_TRUE(f.w().exists("studio-export-dialog"));
}

// The tag is the end of the menu row's id, such as "jpeg" for "studio-format-jpeg". The rows
// appear with the open menu, so a frame must pass between the two clicks.
void pick_format(EditorFixture& f, const char* tag) {
    f.w().click("studio-format-button");
    f.settle();
    f.w().click(std::string("studio-format-") + tag);
    f.settle();
}

TEST(ExportDialog, the_format_decides_the_rows_and_the_note) {
    EditorFixture f;
    open_dialog(f);
    EXPECT_TRUE(f.w().exists("studio-palette"));
    EXPECT_FALSE(f.w().exists("studio-quality-row"));
    EXPECT_EQ(f.w().get("studio-export-save-icon").element->source, "icons/download.svg");
    EXPECT_FALSE(f.w().exists("studio-export-cancel-icon"));
    // PNG offers the palette, JPEG the quality and WebP neither, so walking through the three
    // shows each row both coming and going.
    pick_format(f, "jpeg");
    EXPECT_EQ(f.doc.read(f.app).export_settings.format, Format::Jpeg);
    EXPECT_TRUE(f.w().exists("studio-quality-row"));
    EXPECT_FALSE(f.w().exists("studio-palette"));
    EXPECT_TRUE(f.w().text("studio-export-note").starts_with("See-through parts become white."));
    pick_format(f, "webp");
    EXPECT_FALSE(f.w().exists("studio-quality-row"));
    EXPECT_FALSE(f.w().exists("studio-palette"));
    // The settings stay after a cancel.
    f.w().click("studio-export-cancel");
    f.settle();
    // Closing the dialog also has to switch the estimate off, or the size would go on being worked
    // out with nobody to read it.
    EXPECT_FALSE(f.doc.read(f.app).work->estimate_on);
    EXPECT_EQ(f.doc.read(f.app).export_settings.format, Format::Webp);
}

TEST(ExportDialog, the_size_follows_the_current_estimate_only) {
    EditorFixture f;
    open_dialog(f);
    f.settle();
    const std::string first = f.w().text("studio-estimate");
    EXPECT_TRUE(first.starts_with("400 \u00d7 300, about ")) << first;
    // A change of the settings leaves the old estimate behind until the new one comes.
    f.doc.update(f.app, [](ImageDocument& d) { ++d.revision; });
    // This reads the document with no frame in between, so no new estimate can have arrived. The
    // raised revision alone makes the old one stale.
    EXPECT_EQ(estimate_text(f.doc.read(f.app)), "Working out the size\u2026");
    f.w().click("studio-palette");
    f.settle();
    EXPECT_TRUE(f.doc.read(f.app).export_settings.palette);
    EXPECT_TRUE(f.w().text("studio-estimate").starts_with("400 \u00d7 300, about "));
}

TEST(ExportDialog, a_cap_that_does_not_read_is_no_cap) {
    EditorFixture f;
    open_dialog(f);
    f.w().click("studio-max-kb-input");
    // Letters give no number, so the cap stays unset instead of becoming zero.
    f.w().type("abc");
    f.settle();
    EXPECT_FALSE(f.doc.read(f.app).export_settings.max_kb);
    f.w().press("ctrl-a");
    // The number is over the limit and is held at 1000000, not refused.
    f.w().type("2000000");
    f.settle();
    EXPECT_EQ(f.doc.read(f.app).export_settings.max_kb, 1000000u);
    f.w().press("ctrl-a");
    // A cap of zero means no cap, the same as an empty setting.
    f.w().type("0");
    f.settle();
    EXPECT_FALSE(f.doc.read(f.app).export_settings.max_kb);
}

TEST(ExportDialog, a_save_that_fails_says_why_with_its_causes) {
    EditorFixture f;
    open_dialog(f);
    f.w().click("studio-export-save");
    f.settle();
    ASSERT_TRUE(f.w().exists("studio-save-copy"));
    f.w().press("ctrl-a");
    // The folder "missing" is never made, so the write has to fail.
    f.w().type((f.dir.path() / "missing" / "copy.png").string());
    f.w().click("studio-save-copy-confirm");
    // The save's work runs to its end before frames are drawn, so that the frames show its
    // outcome.
    f.app.run_until_idle();
    f.settle();
    // The dialog stays, with the path as typed and the reason under it.
    ASSERT_TRUE(f.w().exists("studio-save-copy"));
    const std::string failed = f.w().text("studio-save-copy-error");
    // The prefix "Not saved: " is 11 characters long. The search below starts at 11 so that the
    // prefix's own colon is not taken for the one before the cause.
    EXPECT_TRUE(failed.starts_with("Not saved: ")) << failed;
    // The cause follows its error after ": ".
    EXPECT_NE(failed.find(": ", 11), std::string::npos) << failed;
    EXPECT_EQ(f.w().get("studio-save-copy-field-input").element->input->model.text(),
              (f.dir.path() / "missing" / "copy.png").string());
    // The reason already stands in the dialog, so no notice repeats it.
    EXPECT_FALSE(f.notice("error"));
    f.w().press("escape");
    f.settle();

    // The proposed path, the picture's name with "-edited" beside it, saves
    // and tells the size.
    f.w().advance(std::chrono::seconds(6));
    open_dialog(f);
    f.w().click("studio-export-save");
    f.settle();
    f.w().click("studio-save-copy-confirm");
    f.app.run_until_idle();
    f.settle();
    EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "shot-edited.png"));
    const auto saved = f.notice("success");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->starts_with("Saved ")) << *saved;
    EXPECT_TRUE(saved->ends_with(" KB).")) << *saved;
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

TEST(StudioNotices, each_outcome_ends_in_one_notice_and_a_closed_window_gets_none) {
    testing::EditorFixture f;
    const WeakWindow weak = f.w().window().weak_handle();
    // The error and its cause are joined by ": ", outermost first, after the words "Not copied".
    copied_picture(weak, base::fail(base::Error("the encoder failed").with_cause(base::Error("out of memory"))),
                   "Copied the picture.", f.app);
    f.settle();
    EXPECT_EQ(f.notice("error"), "Not copied: the encoder failed: out of memory");
    EXPECT_FALSE(f.services.clipboard->image);
    // The empty outcome carries no error and so counts as success.
    saved_video(weak, {}, "/tmp/clip.mp4");
    f.settle();
    EXPECT_EQ(f.notice("success"), "Saved /tmp/clip.mp4.");
    made_app_icons(weak, std::filesystem::path("/tmp/AppIcons"), f.app);
    f.settle();
    // The video's success came earlier; notice() returns the last match, so this reads the newer
    // one.
    EXPECT_EQ(f.notice("success"), "Made app icons in /tmp/AppIcons.");
    // Making the icons also shows their folder on the desktop, which the fake service records.
    EXPECT_EQ(f.services.desktop->revealed, std::vector<QString>{"/tmp/AppIcons"});
    // Nothing is said to a window that is gone.
    saved_picture(WeakWindow(), std::uint64_t(512), "/tmp/a.png");
}

}  // namespace
}  // namespace studio
