/*
 * Pictures are written as PNG files into a temporary directory and then asked for, either from an
 * ImageCache directly or through img elements drawn in a TestWindow. The first request answers
 * with a null image and leaves a decoding pending. Running the application until idle, which
 * drawing a test window also does, finishes it, and later requests get the picture. On top of that
 * path the tests check sharing between sizes, eviction by bytes, forgetting a rewritten file and
 * the logging of files that do not decode.
 */
#include <sys/stat.h>

#include <mutex>

#include <gtest/gtest.h>

#include "base/log.h"
#include "gui/images.h"
#include "gui/tests/test_views.h"
#include "test_support/temp_dir.h"

namespace gui::tests {
namespace {

// Saving under a name already in use replaces that file, which the test of forgotten files relies
// on. A failed save is reported here, yet the path is still returned.
QString write_picture(const qm_test::TempDir& dir, const std::string& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    const QString path = QString::fromStdString((dir.path() / name).string());
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// Takes over the log for its lifetime. The writer captures `this`, so the destructor installs a
// default configuration before the members go away.
class LogCapture {
public:
    LogCapture() {
        base::log::Config config;
        config.to_stderr = false;
        config.environment_override = false;
        config.file_writer = [this](std::string_view line) {
            // The same mutex guards text(), so a line logged from another thread cannot change the
            // string while it is being copied.
            std::lock_guard lock(m_mutex);
            m_text += line;
        };
        EXPECT_TRUE(base::log::init(config));
    }
    ~LogCapture() { (void)base::log::init({}); }
    std::string text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

TEST(Image, DrawsNothingUntilDecodedThenThePictureAtItsDrawnSize) {
    qm_test::TempDir dir;
    const QString large = write_picture(dir, "large.png", {64, 48}, QColor(200, 40, 40));
    runtime::TestApp app;
    testing::TestWindow w(app, make_view(app, [&](Window&) {
                              return div().flex_row().items_start().children({
                                  img(large).id("thumb").w(px(16)).h(px(12)),
                                  img(large).id("natural"),
                              });
                          }));
    // Drawing runs the application until idle, so the decodings are done
    // and the frames they asked for drawn.
    EXPECT_EQ(w.bounds("thumb").size(), QSizeF(16, 12));
    EXPECT_EQ(w.get("thumb").image.size(), QSize(16, 12));  // scaled down, not kept at 64 x 48
    // With no size given, the element takes the picture's own 64 x 48.
    EXPECT_EQ(w.bounds("natural").size(), QSizeF(64, 48));
    EXPECT_EQ(w.get("natural").image.size(), QSize(64, 48));
    EXPECT_EQ(w.window().images().pending(), 0u);
    const QImage shot = w.screenshot();
    // The picture has one colour, so scaling it down cannot change what the centre pixel shows.
    EXPECT_EQ(shot.pixelColor(w.bounds("thumb").center().toPoint()), QColor(200, 40, 40));
}

TEST(Image, AFrameBeforeTheDecodingEndsDrawsNothingAndTheEndAsksForAFrame) {
    qm_test::TempDir dir;
    const QString path = write_picture(dir, "p.png", {8, 8}, Qt::blue);
    runtime::TestApp app;
    int ready = 0;
    ImageCache cache(app, [&] { ++ready; });
    EXPECT_TRUE(cache.get(path, {}).isNull());
    EXPECT_EQ(cache.pending(), 1u);
    EXPECT_TRUE(cache.get(path, {}).isNull());  // asked again: still the one decoding
    // The size is known only from the decoding, so there is none to give while it is pending.
    EXPECT_FALSE(cache.natural_size(path));
    app.run_until_idle();
    // Two requests shared one decoding, so its end calls back once.
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(cache.get(path, {}).size(), QSize(8, 8));
    EXPECT_EQ(cache.natural_size(path), QSize(8, 8));
    // A box as large as the picture or larger shares its decoding.
    EXPECT_EQ(cache.get(path, {20, 20}).size(), QSize(8, 8));
    // The 20 x 20 request added no entry of its own, as the picture is never scaled up.
    EXPECT_EQ(cache.size(), 1u);
}

TEST(Image, EvictsTheLeastRecentlyAskedPastTheBudget) {
    qm_test::TempDir dir;
    runtime::TestApp app;
    // At four bytes a pixel each picture takes 400 bytes and the budget is 800, so the third one
    // must push another out.
    ImageCache cache(app, {}, 2 * 10 * 10 * 4);  // two 10 x 10 pictures
    const QString a = write_picture(dir, "a.png", {10, 10}, Qt::red);
    const QString b = write_picture(dir, "b.png", {10, 10}, Qt::green);
    const QString c = write_picture(dir, "c.png", {10, 10}, Qt::blue);
    (void)cache.get(a, {});
    (void)cache.get(b, {});
    app.run_until_idle();
    EXPECT_FALSE(cache.get(a, {}).isNull());  // a is now the most recent
    (void)cache.get(c, {});
    app.run_until_idle();
    // The third picture would have made it 1200 bytes. Since a was asked for again after b, b is
    // the one that goes.
    EXPECT_EQ(cache.bytes(), 2u * 400u);
    EXPECT_FALSE(cache.get(a, {}).isNull());
    EXPECT_FALSE(cache.get(c, {}).isNull());
    EXPECT_TRUE(cache.get(b, {}).isNull());  // evicted: asking decodes it again
    EXPECT_EQ(cache.pending(), 1u);
}

TEST(Image, AForgottenFileIsReadAgainInEveryWindowThatDrawsIt) {
    qm_test::TempDir dir;
    const QString path = write_picture(dir, "thumb.png", {12, 12}, Qt::red);
    const QString other = write_picture(dir, "other.png", {12, 12}, Qt::green);
    runtime::TestApp app;
    // Called once for each window, so each has a view of its own to draw the same files.
    auto view = [&] {
        return make_view(app, [&](Window&) {
            return div().flex_row().children(
                {img(path).id("shot"), img(path).id("small").size(px(6)), img(other).id("kept")});
        });
    };
    testing::TestWindow first(app, view());
    testing::TestWindow second(app, view());
    // The entries are thumb.png at its own size, thumb.png scaled down to 6 x 6, and other.png.
    ASSERT_EQ(first.window().images().size(), 3u);
    const std::size_t bytes = first.window().images().bytes();

    // The file is written anew under its name, as a saved thumbnail is.
    write_picture(dir, "thumb.png", {12, 12}, Qt::blue);
    // Both sizes of the path must go from both windows' caches, which leaves other.png as the
    // single entry in each.
    ImageCache::forget_everywhere(path);
    for (testing::TestWindow* w : {&first, &second}) {
        EXPECT_EQ(w->window().images().size(), 1u);
        EXPECT_LT(w->window().images().bytes(), bytes);
        EXPECT_FALSE(w->window().images().natural_size(path));
        w->window().request_frame();
        w->draw();
        // Blue can only come from the rewritten file, and the green one shows that other.png still
        // draws.
        EXPECT_EQ(w->get("shot").image.pixelColor(6, 6), QColor(Qt::blue));
        EXPECT_EQ(w->get("kept").image.pixelColor(6, 6), QColor(Qt::green));
    }
}

TEST(Image, AFileThatDoesNotDecodeIsLoggedOnceAndDrawsNothing) {
    qm_test::TempDir dir;
    const QString broken = QString::fromStdString(dir.write("broken.png", "not a picture at all").string());
    const QString missing = QString::fromStdString((dir.path() / "missing.png").string());
    // A pipe at a picture's name would hold its decoding for good.
    const QString pipe = QString::fromStdString((dir.path() / "pipe.png").string());
    ASSERT_EQ(::mkfifo(pipe.toStdString().c_str(), 0600), 0);
    // Declared before the application and the window, so it is destroyed after them and its writer
    // is still there for what they log while closing.
    LogCapture log;
    runtime::TestApp app;
    testing::TestWindow w(app, make_view(app, [&](Window&) {
                              return div().flex_col().items_start().children({
                                  img(broken).id("broken").size(px(20)),
                                  img(missing).id("missing"),
                                  img(pipe).id("pipe"),
                              });
                          }));
    // Every further frame asks for the same three pictures, so a failure that was not remembered
    // would be logged again.
    for (int i = 0; i < 3; ++i) {
        w.window().request_frame();
        w.draw();
    }
    EXPECT_TRUE(w.get("broken").image.isNull());
    // A size given to the element holds without a picture; without one the element shrinks to
    // nothing, as "missing" does.
    EXPECT_EQ(w.bounds("broken").size(), QSizeF(20, 20));
    EXPECT_EQ(w.bounds("missing").size(), QSizeF(0, 0));
    EXPECT_EQ(w.window().images().pending(), 0u);
    const std::string text = log.text();
    const auto count = [&](const QString& path) {
        std::size_t n = 0;
        // Once a line: the line names the picture in quotes.
        const std::string needle = "\"" + path.toStdString() + "\"";
        for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(broken), 1u) << text;
    EXPECT_EQ(count(missing), 1u) << text;
    EXPECT_EQ(count(pipe), 1u) << text;
    EXPECT_TRUE(w.get("pipe").image.isNull());
}

}  // namespace
}  // namespace gui::tests
