// One frame of the video canvas while the video plays, with 20 timed marks
// drawn from their pictures over the player's 1280 × 720 frame, beside the
// same frame drawn alone where the canvas puts it, in windows of one size.

#include <benchmark/benchmark.h>

#include <QPainter>

#include "bare_picture.h"
#include "gui/testing/fn_view.h"
#include "qt_bench_main.h"
#include "studio_video_views/tests/canvas_fixture.h"

namespace studio {
namespace {

using testing::CanvasFixture;

constexpr QSizeF window_size{1280, 860};

media::SurfaceFrame player_picture() {
    std::vector<std::uint8_t> pixels(std::size_t(1280) * 720 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = std::uint8_t(i / 4 % 256);
        pixels[i + 1] = 90;
        pixels[i + 2] = 160;
        pixels[i + 3] = 255;
    }
    return media::rgba_image(1280, 720, std::move(pixels));
}

void BM_CanvasFrameWith20Marks(benchmark::State& state) {
    if (!testing::test_clip()) return state.SkipWithError("ffmpeg is not installed, so no clip can be made");
    CanvasFixture f(window_size);
    f.doc.update(f.app, [&](VideoDocument& doc) {
        for (int i = 0; i < 20; ++i) {
            MarkKind::Rect box;
            box.x = float(40 + (i % 5) * 240);
            box.y = float(40 + (i / 5) * 160);
            box.width = 200;
            box.height = 120;
            (void)VideoSteps{doc, f.app.now()}.add_mark(MarkKind(box), 0);
        }
    });
    f.settle();
    f.app.run_until([&] { return f.ed().overlay_pictures.size() == 20; });
    f.run([](VideoEditor& e, VideoEditor::Cx&) {
        e.playback.player_frame = player_picture();
        if (auto* player = dynamic_cast<testing::SteadyPlayer*>(e.player())) player->is_paused = false;
    });
    // The timeline's thumbnails and the first frames are made before the count.
    for (int i = 0; i < 20; ++i) {
        f.w().advance(std::chrono::milliseconds(100));
        f.settle();
    }
    // The canvas alone in a window of the same size, as the editor draws it;
    // the fixture's window goes, so that only one canvas keeps the bounds.
    f.window.reset();
    auto view = gui::testing::make_view(f.app, [&](gui::Window& window) {
        return f.editor_entity->update(f.app, [&](VideoEditor& e, VideoEditor::Cx& cx) {
            return gui::div().size_full().flex_col().child(e.render_canvas(window, cx));
        });
    });
    gui::testing::TestWindow w(f.app, view, window_size);
    for (int i = 0; i < 3; ++i) w.draw();
    QImage target(int(window_size.width()), int(window_size.height()), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.update(f.app, [](gui::testing::FnView&, runtime::Context<gui::testing::FnView>& cx) { cx.notify(); });
        w.draw();
        QPainter painter(&target);
        w.window().paint(painter);
    }
    state.counters["marks drawn"] = double(f.ed().overlay_pictures.size());
    const QRectF stage = w.bounds("video-stage");
    state.counters["stage pixels"] = stage.width() * stage.height();
}

void BM_BareFramePicture(benchmark::State& state) {
    if (!testing::test_clip()) return state.SkipWithError("ffmpeg is not installed, so no clip can be made");
    CanvasFixture f(window_size);
    // Where the canvas of a window this size puts its stage, as the canvas
    // bench draws it. The canvas fits its stage to the bounds of its last
    // layout, so it is drawn again until they are this window's; the
    // fixture's window goes first, as its smaller canvas would give them
    // back. (Read at once, the box was the fixture's stage, 0.46 of this
    // one's pixels.)
    f.window.reset();
    auto canvas = gui::testing::make_view(f.app, [&](gui::Window& window) {
        return f.editor_entity->update(f.app, [&](VideoEditor& e, VideoEditor::Cx& cx) {
            return gui::div().size_full().flex_col().child(e.render_canvas(window, cx));
        });
    });
    gui::testing::TestWindow placed(f.app, canvas, window_size);
    for (int i = 0; i < 3; ++i) {
        canvas.update(f.app, [](gui::testing::FnView&, runtime::Context<gui::testing::FnView>& cx) { cx.notify(); });
        placed.draw();
    }
    const QRectF box = placed.bounds("video-stage");
    const media::SurfaceFrame frame = player_picture();
    bench_support::paint_bare_picture(f.app, frame, box, window_size, state);
    state.counters["stage pixels"] = box.width() * box.height();
}

BENCHMARK(BM_CanvasFrameWith20Marks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFramePicture)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace studio

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
