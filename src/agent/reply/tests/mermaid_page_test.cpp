#include "agent/reply/mermaid_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include <cmath>

#include <unistd.h>

#include "runtime/test_app.h"

namespace agent {
namespace {

// The page answers through the Qt event loop, in its own process; the test
// turns the loop until the drawing is stored. The bound only keeps a broken
// engine from hanging the run: on a busy machine the engine's processes may
// take more than a minute to start and draw.
template <class Done>
void turn_until(runtime::TestApp& app, Done&& done) {
    QDeadlineTimer bound(std::chrono::minutes(5));
    while (!done() && !bound.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        app.run_until_idle();
        QThread::msleep(2);
    }
}

TEST(MermaidPage, draws_a_diagram_and_reports_a_bad_source_in_the_renderers_words) {
    runtime::TestApp app;
    app.set_global(DiagramRenderer{make_mermaid_page()});
    auto good = Diagram::create(app, "graph LR\n  a --> b\n");
    auto bad = Diagram::create(app, "graph TD\n  a -->\n");
    auto settled = [&](const runtime::Entity<Diagram>& d) {
        return !std::holds_alternative<DiagramDrawing>(d.read(app).state());
    };
    turn_until(app, [&] { return settled(good) && settled(bad); });

    const auto* drawn = std::get_if<DiagramDrawn>(&good.read(app).state());
    ASSERT_NE(drawn, nullptr) << (std::holds_alternative<DiagramFailed>(good.read(app).state())
                                      ? std::get<DiagramFailed>(good.read(app).state()).message
                                      : "still drawing");
    ASSERT_EQ(drawn->picture->kind, ui::PictureKind::Png);
    ASSERT_GT(drawn->width, 1);
    ASSERT_GT(drawn->height, 1);
    const QImage bitmap = QImage::fromData(drawn->picture->bytes, "PNG");
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.width(), std::lround(drawn->width * 2));
    EXPECT_EQ(bitmap.height(), std::lround(drawn->height * 2));
    // The edge joins the two boxes: across the middle, from the first box to
    // the second, nothing is left transparent.
    const int row = bitmap.height() / 2;
    int first = -1;
    int last = -1;
    int clear = 0;
    for (int x = 0; x < bitmap.width(); ++x) {
        if (qAlpha(bitmap.pixel(x, row)) == 0) continue;
        if (first < 0) first = x;
        last = x;
    }
    ASSERT_LT(first, last);
    for (int x = first; x <= last; ++x) clear += qAlpha(bitmap.pixel(x, row)) == 0 ? 1 : 0;
    EXPECT_EQ(clear, 0);

    const auto* failed = std::get_if<DiagramFailed>(&bad.read(app).state());
    ASSERT_NE(failed, nullptr);
    EXPECT_FALSE(failed->message.empty());
    EXPECT_NE(failed->message, diagram_abnormal_end_message);

    // The same source again is answered from what the page already drew.
    auto again = Diagram::create(app, "graph LR\n  a --> b\n");
    turn_until(app, [&] { return settled(again); });
    EXPECT_TRUE(std::holds_alternative<DiagramDrawn>(again.read(app).state()));
    app.set_global(DiagramRenderer{});
}

}  // namespace
}  // namespace agent

int main(int argc, char** argv) {
    // Test discovery runs this program without the tests' environment.
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine's sandbox refuses to run as root, as tests in CI do; it
    // draws nothing that came from outside the test.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").isEmpty()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
