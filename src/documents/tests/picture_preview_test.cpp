/*
 * Checks picture previews of image files and SVG text, how they behave on a drive that is slow or
 * silent, and the arithmetic and controls of zooming. The window tests open a file through the
 * DocumentFixture and alternate pending work with drawing before they read the result. The drive
 * tests move a test clock by hand, so deadlines pass without real waiting. Remembered view modes
 * and the list of drives outlive a single test, so the tests that set them clear them again at the
 * end.
 */
#include <cmath>
#include <cstdlib>
#include <memory>
#include <semaphore>

#include <QImage>

#include <gtest/gtest.h>

#include "documents/previews/picture_preview.h"
#include "documents/previews/text_preview.h"
#include "documents/tests/document_fixture.h"
#include "documents/tests/mounted_drive.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "platform/drive_answers.h"
#include "preview/hex.h"
#include "preview/view_mode.h"
#include "remote/drive_looks.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "remote/ssh.h"
#include "runtime/test_app.h"
#include "test_support/ssh_server.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(PicturePreviewTest, an_image_file_shows_its_picture_with_its_facts_or_why_it_cannot) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    QImage image(400, 100, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    const fs::path file = f.dir.path() / "wide.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {300, 200});
    // Loading and drawing take turns, because a picture that arrives after one drawing is seen
    // only in the next.
    for (int i = 0; i < 3; ++i) {
        f.app.run_until_idle();
        window.draw();
    }
    ASSERT_TRUE(window.exists("picture-frame"));
    EXPECT_EQ(window.text("picture-facts"), "400 × 100 · PNG · " + preview::human_size(fs::file_size(file)));
    // Fitted within the pane's padding, never wider than the pane.
    EXPECT_LE(window.bounds("picture-frame").width(), 300 - 48 + 2);
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "picture_preview.png").string()));

    // Only the name says PNG. The message must come from failing to read the content, not from the
    // file's ending.
    f.dir.write("broken.png", "not a picture");
    f.open(f.dir.path() / "broken.png");
    gui::testing::TestWindow broken(f.app, f.doc, {300, 200});
    f.app.run_until_idle();
    broken.draw();
    EXPECT_EQ(broken.text("picture-message"), "This image format cannot be shown.");
}

TEST(PicturePreviewTest, an_svg_file_is_drawn_unless_it_names_other_files_or_has_no_size_yet) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::light(), true);
    // Forgets modes kept from earlier, then chooses the drawn view for SVG. Without that choice
    // the file could open as plain text and there would be no drawing to check.
    preview::forget_view_modes();
    ASSERT_TRUE(preview::remember_view_mode(preview::Kind::Svg, preview::ViewMode::Preview));
    // Lies beside the SVG file so that the links tried further down name a picture that exists; a
    // missing file cannot be the reason they are not drawn.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((f.dir.path() / "red.png").string()), "PNG"));
    // One side is given in px and the other without a unit; both must count alike for the facts to
    // read 100 × 50.
    const std::string blue =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="100px" height="50"><rect width="100" height="50" fill="#0000ff"/></svg>)";
    const fs::path file = f.dir.write("shape.svg", blue);
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {400, 300});
    const auto settle = [&] {
        for (int i = 0; i < 3; ++i) {
            f.app.run_until_idle();
            window.draw();
        }
    };
    settle();
    ASSERT_TRUE(window.exists("picture-frame"));
    EXPECT_EQ(window.text("picture-facts"), "100 × 50 · SVG · " + preview::human_size(blue.size()));
    // Looks the drawing up afresh at each call, through the text preview that owns it, so every
    // check sees the state after the latest edit.
    const auto drawing = [&]() -> const PicturePreview& {
        return f.v().text_preview()->read(f.app).drawing()->read(f.app);
    };
    ASSERT_TRUE(drawing().picture());
    EXPECT_EQ(drawing().picture()->pixelColor(drawing().picture()->rect().center()), QColor(0, 0, 255));

    // Changes the text in the view, not the file on disk, then waits 200 ms before settling so
    // that the drawing has time to follow the edit.
    const auto edit_to = [&](const std::string& text) {
        f.update([&](FileView& v, FileView::Cx& cx) {
            v.set_text(text, cx);
            return 0;
        });
        f.wait(std::chrono::milliseconds(200));
        settle();
    };
    // Half written: the last drawing stays, with a note.
    edit_to(R"(<svg xmlns="http://www.w3.org/2000/svg" width="30")");
    EXPECT_TRUE(drawing().picture());
    EXPECT_EQ(window.text("picture-message"), "Not an SVG drawing yet.");

    // The renderer would read the PNG; it must never see the text.
    for (const std::string& linking :
         {R"(<svg width="10" height="10"><image href="red.png" width="10" height="10"/></svg>)"s,
          R"(<svg width="10" height="10"><image xlink:href = "red.png" width="10" height="10"/></svg>)"s}) {
        // Goes back to a good drawing first. The missing picture afterwards then shows that the
        // linking text removed it, unlike half-written text, which leaves the last drawing
        // standing.
        edit_to(blue);
        ASSERT_TRUE(drawing().picture());
        edit_to(linking);
        EXPECT_FALSE(drawing().picture()) << linking;
        EXPECT_EQ(window.text("picture-message"), "This drawing links to other files, so it is not drawn here.");
    }
    // One side beyond the limit is enough: the drawing is only 10 high but 20000 wide.
    edit_to(R"(<svg width="20000" height="10"/>)");
    EXPECT_EQ(window.text("picture-message"), "This drawing is too large to show here.");
    // Clears the remembered choice, so that SVG files in later tests do not open in the drawn view
    // because of this one.
    preview::forget_view_modes();
}

// A picture on a drive whose helper is stopped: read on the drive's own
// thread, it says by the drive's deadline that the drive does not answer
// rather than "Loading…", and shows once the drive answers again.
TEST(PicturePreviewTest, a_picture_on_a_held_drive_says_so_by_the_deadline) {
    testing::MountedDrive mount;
    if (mount.skipped) GTEST_SKIP() << *mount.skipped;
    const fs::path& mounted = mount.mounted;
    const remote::NetworkDrive& drive = mount.drive;
    QImage image(40, 10, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    ASSERT_TRUE(image.save(QString::fromStdString((mount.there.path() / "p.png").string()), "PNG"));
    runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});

    // Held before the preview is created, so its read meets a silent drive from the start.
    qm_test::HeldHelper helper(mounted);
    ASSERT_TRUE(helper.held());
    auto preview = pooled.new_entity<PicturePreview>(
        [&](PicturePreview::Cx& cx) { return PicturePreview(cx, mounted / "p.png"); });
    pooled.run_foreground_until_idle();
    // Until the deadline has passed the preview gives no reason; silence alone is not yet a
    // failure.
    EXPECT_FALSE(preview.read(pooled).message());
    // Moves the clock by exactly the deadline, so the sentence must be there at that moment and
    // not some time later.
    pooled.advance_clock(remote::look_deadline);
    EXPECT_EQ(preview.read(pooled).message(), remote::unanswered_state(drive).sentence);
    helper.release();
    // The read was not given up with the message: once the helper goes on, the picture arrives and
    // the sentence goes away.
    EXPECT_TRUE(pooled.run_until([&] { return preview.read(pooled).picture().has_value(); }));
    EXPECT_FALSE(preview.read(pooled).message());
}

// The preview's deadline is the drive's: its read, queued behind a long
// job of the drive's thread, waits while that job keeps getting answers
// from the drive (past ten seconds), and is told as a silent drive only
// once the drive has given nothing for the deadline.
TEST(PicturePreviewTest, a_picture_behind_a_long_job_on_a_drive_that_answers_waits_for_it) {
    using namespace std::chrono_literals;
    struct Row {
        const char* what;
        // Answers the job gets from its drive, six seconds apart, before it ends.
        int answers;
        // Whether the job finishes while the drive still answers; if not, it falls silent after
        // its last answer and the deadline runs out.
        bool ends;
    };
    const Row rows[] = {
        {"answering to the end", 3, true},
        {"silent after one answer", 1, false},
    };
    qm_test::TempDir dir;
    // The canonical path serves both as the drive's root and as the start of the picture's path,
    // so the two agree even if the temporary folder is reached through a link.
    const fs::path folder = fs::canonical(dir.path());
    QImage image(40, 10, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    ASSERT_TRUE(image.save(QString::fromStdString((folder / "p.png").string()), "PNG"));
    // A plain local folder is listed as a drive, so its files go by the drive's thread and
    // deadline without a mount or a server.
    const remote::NetworkDrive drive{
        .local = folder.string(), .resolved = {}, .host = "box", .port = 22, .remote = "/srv"};
    remote::set_drives({drive});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        runtime::TestApp pooled(runtime::TestApp::Options{.background_threads = 1});
        // One semaphore lets the job take its next step, the other reports that the step is done.
        // They are shared with the job, so they stay valid even if a failed assertion leaves this
        // scope early.
        auto go = std::make_shared<std::counting_semaphore<>>(0);
        auto answered = std::make_shared<std::counting_semaphore<>>(0);
        const std::optional<std::string> lane = remote::drive_of(folder);
        ASSERT_TRUE(lane);
        // Posted before the preview exists, so the picture's read has to queue behind it on the
        // same thread.
        remote::drive_look_threads(pooled)->post(*lane, [go, answered, n = row.answers] {
            for (int i = 0; i < n; ++i) {
                go->acquire();
                platform::drive_answered();
                answered->release();
            }
            // Waits once more after the last answer, so the job keeps the thread busy until the
            // test lets it end. It takes one more release than there are answers: four in the
            // first row, two in the second.
            go->acquire();
        });
        auto preview = pooled.new_entity<PicturePreview>(
            [&](PicturePreview::Cx& cx) { return PicturePreview(cx, folder / "p.png"); });
        pooled.run_foreground_until_idle();
        for (int i = 0; i < row.answers; ++i) {
            // The six seconds pass before the answer is given, so each answer has to renew the
            // wait. Three of them add up to 18 seconds in the first row with no message shown.
            pooled.advance_clock(6s);
            go->release();
            // Waits until the job has reported the drive's answer; checking sooner would race with
            // the other thread.
            answered->acquire();
            pooled.run_foreground_until_idle();
            EXPECT_FALSE(preview.read(pooled).message()) << "after answer " << i;
        }
        if (row.ends) {
            go->release();
            EXPECT_TRUE(pooled.run_until([&] { return preview.read(pooled).picture().has_value(); }));
            EXPECT_FALSE(preview.read(pooled).message());
            continue;
        }
        // The deadline counts from the last answer, not from the start. Six seconds had already
        // gone by before that answer, so a count from the start would show the sentence at this
        // point; it must come only with the final second.
        pooled.advance_clock(remote::look_deadline - 1s);
        pooled.run_foreground_until_idle();
        EXPECT_FALSE(preview.read(pooled).message());
        pooled.advance_clock(1s);
        pooled.run_foreground_until_idle();
        EXPECT_EQ(preview.read(pooled).message(), remote::unanswered_state(drive).sentence);
        // Lets the job end, after which the queued read runs and the picture still replaces the
        // sentence.
        go->release();
        EXPECT_TRUE(pooled.run_until([&] { return preview.read(pooled).picture().has_value(); }));
    }
    // Empties the list, so the temporary folder does not count as a drive in later tests.
    remote::set_drives({});
}

TEST(PictureZoom, fits_within_the_padding_never_above_actual_size_and_labels_in_percent) {
    struct Case {
        QSizeF area;
        QSizeF picture;
        double fit;
    };
    // The padding takes 48 from each side and the tighter side decides: (548 - 48) / 1000 = 0.5
    // wins over 500 / 500 = 1. The small picture would fit at 195 times but stays at 1, and an
    // area smaller than its padding gives 0.01 instead of a negative zoom.
    for (const Case& c : std::vector<Case>{{{1048, 548}, {1000, 500}, 1.0},
                                           {{548, 548}, {1000, 500}, 0.5},
                                           {{2000, 2000}, {10, 10}, 1.0},
                                           {{20, 20}, {100, 100}, 0.01}})
        EXPECT_DOUBLE_EQ(fit_picture_zoom(c.area, c.picture), c.fit) << c.area.width() << "x" << c.area.height();
    EXPECT_EQ(zoom_label(0.5), "50%");
    // The halves are not rounded up: 12.5 is shown as 12 and 62.5 as 62.
    EXPECT_EQ(zoom_label(0.125), "12%");
    EXPECT_EQ(zoom_label(0.625), "62%");
    EXPECT_EQ(zoom_label(16), "1600%");
}

TEST(PictureZoom, the_point_under_the_anchor_stays_under_it) {
    // A 1000-pixel picture in a 400-pixel area at several zooms and scrolls.
    const double view = 400;
    const double extent = 1000;
    for (double from : {0.3, 1.0, 2.0})
        for (double to : {0.5, 1.25, 3.0})
            for (double anchor : {10.0, 200.0, 390.0}) {
                // The empty space before the picture: half of what the picture leaves free, but at
                // least 24. At zoom 0.3 it is (400 - 300) / 2 = 50, at 1.0 it is 24.
                const double lead = std::max(view - from * extent, 48.0) / 2;
                // Starts from the middle of the scroll range when the picture is larger than the
                // area, -300 at zoom 1.0, and from 0 when it fits.
                const double offset = std::min(0.0, -(from * extent - view) / 2);
                // The spot under the anchor as a fraction of the picture. At zoom 1.0 with the
                // anchor at 200 it is (200 + 300 - 24) / 1000 = 0.476; going to 1.25, that spot
                // lies 595 into the picture, so the new offset is 200 - 24 - 595 = -419.
                const double point = (anchor - offset - lead) / (from * extent);
                const double after = zoomed_offset(anchor, offset, view, extent, from, to);
                const double lead_after = std::max(view - to * extent, 48.0) / 2;
                // Where the offset is not held by the edges, the point stays.
                const double lowest = std::min(0.0, view - (to * extent + 48));
                if (after > lowest && after < 0) {
                    EXPECT_NEAR(anchor - after - lead_after, point * to * extent, 1e-6)
                        << from << " to " << to << " at " << anchor;
                }
                // Holds for every combination, including those where an edge stops the offset and
                // the point has to move: the view may not scroll past either end.
                EXPECT_LE(after, 0);
                EXPECT_GE(after, lowest);
            }
}

TEST(PictureZoom, the_buttons_and_the_ctrl_wheel_zoom_within_limits_and_fit_goes_back) {
    testing::DocumentFixture f;
    theme::Themes::init(f.app);
    theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    QImage image(1000, 500, QImage::Format_ARGB32);
    image.fill(QColor(200, 120, 40));
    const fs::path file = f.dir.path() / "wide.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    f.open(file);
    gui::testing::TestWindow window(f.app, f.doc, {548, 400});
    for (int i = 0; i < 3; ++i) {
        f.app.run_until_idle();
        window.draw();
    }
    const auto& picture = std::get<runtime::Entity<PicturePreview>>(f.v().file_preview()->read(f.app).viewer());
    auto preview = [&]() -> const PicturePreview& { return picture.read(f.app); };
    // The fit is (548 - 48) / 1000 = 0.5, which makes the frame 500 wide. The button for actual
    // size shows the current zoom as its label.
    EXPECT_EQ(window.text("image-actual-size"), "50%");
    EXPECT_NEAR(window.bounds("picture-frame").width(), 500, 2);
    window.click("image-zoom-in");
    window.draw();
    // One step multiplies by 1.25, so 0.5 becomes 0.625. Zooming in turns the fitted view into one
    // with a fixed factor.
    EXPECT_EQ(preview().zoom_factor(), 0.625f);
    EXPECT_EQ(window.text("image-actual-size"), "62%");
    window.click("image-actual-size");
    window.draw();
    EXPECT_EQ(preview().zoom_factor(), 1.0f);
    EXPECT_NEAR(window.bounds("picture-frame").width(), 1000, 2);
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "picture_zoomed.png").string()));

    // The plain wheel scrolls; with Ctrl it zooms.
    const QPointF middle = window.bounds("picture-area").center();
    // Relies on the picture being at actual size, 500 high and so taller than the area; a fitted
    // picture would have nothing to scroll.
    window.scroll_at(middle, {0, -120});
    window.draw();
    EXPECT_EQ(preview().zoom_factor(), 1.0f);
    EXPECT_GT(preview().scroll().offset().y(), 0);
    window.window().dispatch_scroll_wheel({middle, {0, 120}, Qt::ControlModifier});
    window.draw();
    // A wheel delta of 120 with Ctrl multiplies the zoom by e to the power 0.4, about 1.49,
    // starting from 1.0.
    EXPECT_NEAR(*preview().zoom_factor(), std::exp(0.4f), 1e-5);

    // A pinch zooms by its own measure, keeping the point under the fingers
    // there; one of nothing changes nothing.
    const auto pinch = [&](QPointF at, float by) {
        window.window().dispatch_scroll_wheel(
            {.position = at, .delta = {}, .modifiers = {}, .precise = true, .phase = {}, .pinch = by});
        window.draw();
    };
    // Away from the middle on both axes, so a zoom that kept the centre in place instead of the
    // fingers would shift the fractions compared below.
    const QPointF fingers = middle + QPointF(60, 30);
    const QRectF before = window.bounds("picture-frame");
    pinch(fingers, 0.25f);
    // A pinch of 0.25 multiplies by 1 + 0.25 on top of the wheel's zoom: 1.49 × 1.25 is about
    // 1.86.
    EXPECT_NEAR(*preview().zoom_factor(), std::exp(0.4f) * 1.25f, 1e-4);
    const QRectF after = window.bounds("picture-frame");
    // Compares how far across the picture the fingers lie, as a fraction of its width; pixel
    // distances would differ because the frame has grown.
    EXPECT_NEAR((fingers.x() - after.left()) / after.width(), (fingers.x() - before.left()) / before.width(), 0.005);
    EXPECT_NEAR((fingers.y() - after.top()) / after.height(), (fingers.y() - before.top()) / before.height(), 0.005);
    pinch(fingers, 0.0f);
    EXPECT_NEAR(*preview().zoom_factor(), std::exp(0.4f) * 1.25f, 1e-4);

    // At 1.25 a step, thirty steps would go far past 16, so the label has to stop at 1600%.
    for (int i = 0; i < 30; ++i) window.click("image-zoom-in");
    window.draw();
    EXPECT_EQ(window.text("image-actual-size"), "1600%");
    for (int i = 0; i < 40; ++i) window.click("image-zoom-out");
    window.draw();
    EXPECT_EQ(preview().zoom_factor(), min_picture_zoom);
    window.click("image-fit");
    window.draw();
    // Fitting is the absence of a factor, not a factor of 0.5, while the label still shows the 50%
    // that the fit works out to.
    EXPECT_FALSE(preview().zoom_factor());
    EXPECT_EQ(window.text("image-actual-size"), "50%");
}

}  // namespace
}  // namespace documents
