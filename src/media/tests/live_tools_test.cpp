/*
 * Drives the tool bar and its surface together in a test window, by clicks and drags as well as
 * direct calls, and checks what is shown, saved and sent. Frames go to both entities through show:
 * the surface supplies the screenshots, the bar collects frames for recordings. Finished work
 * arrives as Send events, which the fixture gathers in sent. Saving runs in the background and
 * time comes from a fake clock, so tests advance the clock, run the app until idle and draw again
 * before looking at the window.
 */
#include "media/live_tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "gui/testing/test_window.h"
#include "gui/view.h"
#include "media/annotate.h"
#include "platform/read_file.h"
#include "runtime/test_app.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace media {
namespace {

// A host as the browser panel is one: the bar above the surface.
struct Host {
    runtime::Entity<SurfaceView> surface;
    runtime::Entity<LiveTools> bar;
    gui::Element render(gui::Window&, runtime::Context<Host>&) {
        // The sizes fill the 400 x 330 window exactly: 30 for the bar, 300 for the surface. The
        // drag positions in the tests count on this.
        return gui::div()
            .flex_col()
            .size_full()
            // Against the right edge, as the hosts put it.
            .child(gui::div().id("bar").h(gui::px(30)).flex_row().justify_end().child(gui::view(bar)))
            .child(gui::div().w(gui::px(400)).h(gui::px(300)).child(gui::view(surface)));
    }
};

SurfaceFrame picture(std::uint32_t w, std::uint32_t h) {
    return bgra_image(w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, 0x80));
}

class LiveToolsTest : public ::testing::Test {
protected:
    // The order of the members matters: each initializer uses the ones above it, and on
    // destruction the subscription goes before the list it writes to and before the app.
    qm_test::TempDir temp;
    runtime::TestApp app;
    runtime::Entity<SurfaceView> surface = app.new_entity<SurfaceView>();
    runtime::Entity<LiveTools> bar = app.new_entity<LiveTools>([this] { return LiveTools("browser", surface, true); });
    runtime::Entity<Host> host = app.new_entity<Host>([this] { return Host{surface, bar}; });
    gui::testing::TestWindow w{app, host, {400, 330}};
    std::vector<live_tools_event::Send> sent;
    // std::get throws if the bar emits any other kind of event, so an unexpected one doesn't pass
    // unnoticed.
    runtime::Subscription heard = app.subscribe<LiveToolsEvent>(
        bar, [this](const LiveToolsEvent& e, runtime::App&) { sent.push_back(std::get<live_tools_event::Send>(e)); });

    // This runs after the members are built, so the tests rely on the data folder being looked up
    // when something is saved, not when the bar is made.
    LiveToolsTest() { ::setenv("QUILLMARCH_DATA_DIR", temp.path().c_str(), 1); }
    ~LiveToolsTest() override { ::unsetenv("QUILLMARCH_DATA_DIR"); }

    // Both need the frame: a bar without push_frame has nothing to record, and a surface without
    // set_frame has no picture to capture.
    void show(const SurfaceFrame& f) {
        surface.update(app, [&](SurfaceView& s, SurfaceView::Cx& cx) { s.set_frame(f, cx); });
        bar.update(app, [&](LiveTools& t, LiveTools::Cx&) { t.push_frame(f); });
        w.draw();
        w.draw();
    }
    template <class F>
    void on_surface(F f) {
        surface.update(app, f);
        w.draw();
    }
    void set_compact(bool on) {
        bar.update(app, [on](LiveTools& t, LiveTools::Cx& cx) {
            t.compact = on;
            // compact is a plain field, so setting it alone tells nobody; without the notify the
            // bar could be drawn as before.
            cx.notify();
        });
        w.draw();
    }
    float width(bool compact) { return bar.read(app).width(compact, app); }
};

TEST_F(LiveToolsTest, the_bar_shows_what_can_be_done_now) {
    for (const char* id : {"tool-pick", "tool-mark", "tool-mark-kind", "tool-capture", "tool-record"})
        EXPECT_TRUE(w.exists(id)) << id;
    EXPECT_FALSE(w.exists("tool-undo"));
    EXPECT_FALSE(w.exists("tool-clear"));
    // Both buttons are there from the start but stay disabled, as no frame has arrived yet.
    EXPECT_FALSE(w.enabled("tool-capture"));
    EXPECT_FALSE(w.enabled("tool-record"));
    EXPECT_EQ(w.tooltip_of("tool-capture"), "Send a screenshot to chat (Ctrl+Shift+S)");
    EXPECT_EQ(w.tooltip_of("tool-mark"), "Mark the picture (Box): marks go with the screenshot");

    on_surface([](SurfaceView& s, SurfaceView::Cx& cx) { s.set_outline(mark::Box{{0, 0}, {1, 1}}, cx); });
    // An outline can be cleared but not undone, because undo works on stored marks only.
    EXPECT_FALSE(w.exists("tool-undo"));
    EXPECT_EQ(w.tooltip_of("tool-clear"), "Clear the outline");

    set_compact(true);
    // The compact bar keeps just what is in use: clear stays for the outline, and once that is
    // gone the bar has no width at all.
    EXPECT_TRUE(w.exists("tool-clear"));
    EXPECT_FALSE(w.exists("tool-mark"));
    on_surface([](SurfaceView& s, SurfaceView::Cx& cx) { s.clear(cx); });
    EXPECT_FALSE(w.exists("tool-pick"));
    EXPECT_FALSE(w.exists("tool-record"));
    EXPECT_EQ(width(true), 0.0f);
    on_surface([](SurfaceView& s, SurfaceView::Cx& cx) { s.set_tool(SurfaceTool::pick(), cx); });
    EXPECT_EQ(w.tooltip_of("tool-pick"), "Stop picking (Esc)");
    EXPECT_FALSE(w.exists("tool-mark"));
    // The active tool brings its own button back, and 26 is the width of that one button.
    EXPECT_EQ(width(true), 26.0f);
}

TEST_F(LiveToolsTest, the_full_width_counts_marks_picking_and_the_running_time) {
    show(picture(16, 9));
    EXPECT_EQ(width(false), 26.0f + 98);
    on_surface([](SurfaceView& s, SurfaceView::Cx& cx) { s.push_mark(mark::Box{{1, 1}, {2, 2}}, cx); });
    // Taken before the click: the bar grows when recording starts, and the button must not move
    // from under the pointer.
    const QRectF record = w.bounds("tool-record");
    w.click("tool-record");
    // The stored mark and the running recording bring the width from 26 + 98 = 124 to 212: two
    // more buttons of 26, and 36 for the time.
    EXPECT_EQ(width(false), 26.0f * 3 + 98 + 36);
    // A second press where the first went stops the recording.
    EXPECT_EQ(w.bounds("tool-record"), record);
    EXPECT_EQ(w.text("tool-record-time"), "0:00");
    app.fake_clock().advance(std::chrono::seconds(75));
    // Advancing the clock only makes timers due; they run here, and the draw then shows 75 seconds
    // as 1:15.
    app.run_until_idle();
    w.draw();
    EXPECT_EQ(w.text("tool-record-time"), "1:15");
    EXPECT_EQ(w.tooltip_of("tool-record"), "Stop and send the recording");
}

TEST_F(LiveToolsTest, the_mark_button_toggles_and_choosing_a_kind_keeps_marking) {
    w.click("tool-mark");
    EXPECT_EQ(surface.read(app).tool(), SurfaceTool::marking(LiveMarkKind::Box));
    w.click("tool-mark");
    EXPECT_TRUE(surface.read(app).tool().is_none());
    bar.update(app, [](LiveTools& t, LiveTools::Cx& cx) { t.choose_kind(LiveMarkKind::Arrow, cx); });
    // Choosing the same kind again must leave marking on, whereas SurfaceView::toggle_tool would
    // turn the tool off the second time.
    bar.update(app, [](LiveTools& t, LiveTools::Cx& cx) { t.choose_kind(LiveMarkKind::Arrow, cx); });
    EXPECT_EQ(surface.read(app).tool(), SurfaceTool::marking(LiveMarkKind::Arrow));
    w.draw();
    EXPECT_EQ(w.tooltip_of("tool-mark"), "Stop marking (Esc)");
}

TEST_F(LiveToolsTest, the_camera_sends_a_capture_with_the_box_burned_in_and_resets_the_surface) {
    show(picture(160, 120));
    w.click("tool-mark");
    // The picture fills the 400 x 300 surface at 2.5 times, under the 30-pixel bar.
    w.drag({25, 55}, {100, 105});
    ASSERT_EQ(surface.read(app).mark_count(), 1u);
    // Made before the click, because the capture takes the marks off the surface.
    const SurfaceFrame expected =
        annotate::burn_marks(*surface.read(app).current_frame(), surface.read(app).all_marks());
    w.click("tool-capture");
    // Checked before the app runs its background work: the surface is reset at the click itself
    // and doesn't wait for the file to be written.
    EXPECT_EQ(surface.read(app).mark_count(), 0u);
    EXPECT_TRUE(surface.read(app).tool().is_none());
    app.run_until_idle();
    EXPECT_FALSE(bar.read(app).busy);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].note, std::string(live_tools::marks_note));
    ASSERT_EQ(sent[0].attachments.size(), 1u);
    EXPECT_EQ(sent[0].attachments[0].label, "browser screenshot");
    const auto& path = sent[0].attachments[0].path;
    EXPECT_EQ(path.parent_path(), temp.path() / "captures");
    EXPECT_TRUE(path.filename().string().starts_with("browser-"));
    auto bytes = platform::read_regular_file(path, 1 << 24);
    ASSERT_TRUE(bytes);
    auto back = decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    ASSERT_TRUE(back);
    const auto got = back->picture->bytes();
    const auto want = expected.picture->bytes();
    // With both ends given, std::equal compares the lengths too, so a shorter picture can't pass.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
    // The box's corner at picture pixel (10, 10) is red.
    EXPECT_EQ(frame_rgba(*back).pixels[(10 * 160 + 10) * 4 + 1], 59);
}

TEST_F(LiveToolsTest, a_screenshot_without_marks_has_no_note_and_two_in_one_millisecond_keep_both) {
    show(picture(8, 8));
    w.click("tool-capture");
    app.run_until_idle();
    // Drawn again so that the second click meets the bar as it is after the first capture has
    // finished.
    w.draw();
    w.click("tool-capture");
    app.run_until_idle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].note);
    EXPECT_NE(sent[0].attachments[0].path, sent[1].attachments[0].path);
}

TEST_F(LiveToolsTest, a_recording_is_sent_as_frames_with_a_note_naming_the_gif) {
    // This frame is shown before recording starts and still counts as the first: with the three
    // from the loop it makes the four attachments.
    show(picture(32, 18));
    w.click("tool-record");
    for (int i = 0; i < 3; ++i) {
        app.fake_clock().advance(std::chrono::milliseconds(1000));
        show(picture(32, 18));
    }
    // The recording now lasts 3 * 1000 + 900 = 3900 ms. The note says 3s, so whole seconds are cut
    // off, not rounded to 4.
    app.fake_clock().advance(std::chrono::milliseconds(900));
    w.click("tool-record");
    app.run_until_idle();
    ASSERT_EQ(sent.size(), 1u);
    const auto& send = sent[0];
    ASSERT_EQ(send.attachments.size(), 4u);
    EXPECT_EQ(send.attachments[0].label, "browser recording 1/4");
    EXPECT_EQ(send.attachments[3].label, "browser recording 4/4");
    EXPECT_TRUE(send.attachments[0].path.filename().string().starts_with("browser-rec1-"));
    ASSERT_TRUE(send.note);
    EXPECT_TRUE(
        send.note->starts_with("A 3s screen recording of the browser, as 4 frames in order (first to last). "
                               "The full recording is at " +
                               (temp.path() / "recordings").string() + "/recording-"))
        << *send.note;
    w.draw();
    EXPECT_TRUE(w.enabled("tool-capture"));
}

TEST_F(LiveToolsTest, while_busy_neither_screenshot_nor_recording_can_start) {
    show(picture(8, 8));
    EXPECT_TRUE(w.enabled("tool-capture"));
    bar.update(app, [](LiveTools& t, LiveTools::Cx& cx) {
        // Set by hand, because run_until_idle would carry a real save through to its end and leave
        // no busy state to look at.
        t.busy = true;
        cx.notify();
    });
    w.draw();
    EXPECT_FALSE(w.enabled("tool-capture"));
    EXPECT_FALSE(w.enabled("tool-record"));
}

TEST_F(LiveToolsTest, a_recording_without_frames_sends_nothing_and_says_so) {
    // Called directly since the record button is disabled while there is no frame. The second call
    // stops the recording at once, with nothing collected.
    bar.update(app, [](LiveTools& t, LiveTools::Cx& cx) { t.toggle_recording(cx); });
    bar.update(app, [](LiveTools& t, LiveTools::Cx& cx) { t.toggle_recording(cx); });
    app.run_until_idle();
    w.draw();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(w.window().notification_count(), 1u);
}

TEST_F(LiveToolsTest, a_recording_that_cannot_start_is_logged_and_shown) {
    qm_test::LogCapture log;
    // A plain file with the folder's name makes it impossible to create the recordings folder, so
    // the start fails.
    std::ofstream(temp.path() / "recordings") << "a file in the way";
    show(picture(8, 8));
    w.click("tool-record");
    w.draw();
    // The tooltip is the one for starting, so the failed attempt hasn't left the bar in its
    // recording state.
    EXPECT_EQ(w.tooltip_of("tool-record"), "Record the screen");
    EXPECT_EQ(w.window().notification_count(), 1u);
    EXPECT_NE(log.text().find("starting a recording failed: "), std::string::npos) << log.text();
}

// For a look at the bar and the marks: QM_SCREENSHOT_DIR names a folder.
TEST_F(LiveToolsTest, looks_like_a_bar_over_marks) {
    const char* out = std::getenv("QM_SCREENSHOT_DIR");
    if (!out) GTEST_SKIP() << "QM_SCREENSHOT_DIR is not set";
    std::vector<std::uint8_t> px(160 * 120 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = 250;
        // i / 4 is the pixel's index and the remainder by 160 its column, so green rises from 200
        // at the left edge to 200 + 159 / 4 = 239 at the right.
        px[i + 1] = std::uint8_t(200 + (i / 4 % 160) / 4);
        px[i + 2] = 230;
        px[i + 3] = 255;
    }
    show(bgra_image(160, 120, std::move(px)));
    w.click("tool-mark");
    w.drag({25, 55}, {100, 105});
    // Changes from boxes to arrows while marking stays on; the box already drawn remains, so the
    // screenshot shows both.
    bar.update(app, [](LiveTools& t, LiveTools::Cx& cx) { t.choose_kind(LiveMarkKind::Arrow, cx); });
    w.draw();
    w.drag({300, 250}, {200, 150});
    bar.update(app, [](LiveTools& t, LiveTools::Cx& cx) { t.choose_kind(LiveMarkKind::NumberedPin, cx); });
    w.draw();
    w.click_at({320, 100});
    w.click_at({350, 130});
    w.draw();
    w.screenshot().save(QString::fromStdString(std::string(out) + "/live-tools.png"));
}

TEST(LiveToolsText, file_slugs_and_running_times) {
    EXPECT_EQ(live_tools::file_slug("Pixel 7 Pro"), "pixel-7-pro");
    // The two bytes are one accented letter in UTF-8. Only ASCII survives in a slug, and nothing
    // takes the letter's place at the start.
    EXPECT_EQ(live_tools::file_slug("\xC3\x89mulateur"), "mulateur");
    // Hyphens are trimmed at the ends but a run of them inside is kept.
    EXPECT_EQ(live_tools::file_slug("--a--b--"), "a--b");
    // A name may leave nothing at all, so whoever builds a file name from a slug has to expect an
    // empty one.
    EXPECT_EQ(live_tools::file_slug("\xC3\x89 !"), "");
    EXPECT_EQ(live_tools::file_slug("browser"), "browser");
    using std::chrono::seconds;
    EXPECT_EQ(live_tools::running_time(seconds(0)), "0:00");
    EXPECT_EQ(live_tools::running_time(seconds(59)), "0:59");
    // Minutes are not padded, seconds have two digits. A negative time, as in the next line, is
    // shown as zero.
    EXPECT_EQ(live_tools::running_time(seconds(600)), "10:00");
    EXPECT_EQ(live_tools::running_time(seconds(-3)), "0:00");
}

}  // namespace
}  // namespace media
