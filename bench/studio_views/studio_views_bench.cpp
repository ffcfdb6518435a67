// Each pair runs the editor's work and a bare baseline on the same input in
// the same window size.

#include <benchmark/benchmark.h>

#include <QPainter>

#include "bare_picture.h"
#include "qt_bench_main.h"
#include "studio_views/tests/editor_fixture.h"

namespace studio {
namespace {

using testing::EditorFixture;

constexpr QSizeF window_size{1400, 900};

// A pointer move of a pen stroke: the chrome redraws, the picture is the
// last render. The frame paints what changed, as a window on screen does.
void BM_PenMoveOverLargePicture(benchmark::State& state) {
    EditorFixture f(4000, 3000, window_size);
    f.tool(4);
    QImage target(int(window_size.width()), int(window_size.height()), QImage::Format_ARGB32_Premultiplied);
    const QPointF start = f.at({1000, 1000});
    f.w().press_at(start);
    {
        QPainter painter(&target);
        f.w().window().paint(painter, f.w().window().take_damage());
    }
    int n = 0;
    for (auto _ : state) {
        ++n;
        f.w().move_pressed(start + QPointF(n % 400, (n / 400) % 300));
        f.w().draw();
        QPainter painter(&target);
        f.w().window().paint(painter, f.w().window().take_damage());
    }
    f.w().release_at(start);
}

// The same picture alone in the same window, all of it painted again each time.
void BM_BareLargePictureInWindow(benchmark::State& state) {
    EditorFixture f(4000, 3000, window_size);
    const ImageDocument& doc = f.doc.read(f.app);
    const media::SurfaceFrame frame = doc.work->view->image;
    const QRectF box = f.w().bounds("studio-picture-box");
    bench_support::paint_bare_picture(f.app, frame, box, window_size, state);
}

// The frame the dialog opens with, painted whole. The size estimate is
// background work whose answer comes in a later frame (the dialog says
// "Working out the size…" meanwhile); the test application runs background
// jobs on this thread only when it runs until idle, so that is left untimed.
void BM_ExportDialogFirstFrame(benchmark::State& state) {
    EditorFixture f(64, 48, window_size);
    QImage target(int(window_size.width()), int(window_size.height()), QImage::Format_ARGB32_Premultiplied);
    gui::Window& window = f.w().window();
    const QPointF button = f.w().bounds("studio-export").center();
    for (auto _ : state) {
        window.dispatch_mouse_move(gui::MouseMoveEvent{button, std::nullopt, {}});
        window.dispatch_mouse_down(gui::MouseDownEvent{button, gui::MouseButton::Left, {}, 1});
        window.dispatch_mouse_up(gui::MouseUpEvent{button, gui::MouseButton::Left, {}, 1});
        f.app.run_foreground_until_idle();
        {
            QPainter painter(&target);
            window.paint(painter);
        }
        state.PauseTiming();
        f.w().draw();
        f.w().click("studio-export-cancel");
        f.w().draw();
        state.ResumeTiming();
    }
}

void BM_BareEmptyDialogFirstFrame(benchmark::State& state) {
    EditorFixture f(64, 48, window_size);
    QImage target(int(window_size.width()), int(window_size.height()), QImage::Format_ARGB32_Premultiplied);
    gui::Window& window = f.w().window();
    for (auto _ : state) {
        kit::open_dialog(window, kit::Dialog{.id = "bare-dialog",
                                             .title = "Export",
                                             .body = [](gui::Window&, runtime::App&) { return gui::div(); },
                                             .width = gui::rem(26.25f),
                                             .buttons = {kit::DialogButton{.id = "bare-cancel", .label = "Cancel"}}});
        f.app.run_foreground_until_idle();
        {
            QPainter painter(&target);
            window.paint(painter);
        }
        state.PauseTiming();
        f.w().click("bare-cancel");
        f.w().draw();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_PenMoveOverLargePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLargePictureInWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportDialogFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareEmptyDialogFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace studio

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
