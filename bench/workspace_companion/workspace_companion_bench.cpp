// The companion windows' frame.
//
// Fifty moves of a board window's chat edge, each following the pointer
// three pixels further and drawing the window again, beside fifty bare
// redraws of the same window; a move of less than half a pixel draws
// nothing ("renders_of_small_moves" stays 0).
//
//   QT_QPA_PLATFORM=offscreen build/bench/workspace_companion/qm_workspace_companion_bench

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench_timing.h"
#include "gui/testing/fn_view.h"
#include "gui/window.h"
#include "kit/icons.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "workspace/companion/frame.h"

namespace {

using bench_support::seconds_of;

// Drives a headless window through a drag of the chat edge and measures it against plain redraws.
// A mouse move sent to the window ends in the frame's edge_moved callback, which changes the
// column and notifies the view; paint() then runs the queued work, renders at the column's new
// width and paints into an image. The empty Edge type marks both the frame and the ChatEdgeDrag
// global, which ties the drag to this edge. All steps share one window and one column, so the
// small moves start from the width the long drags left.
struct Edge {};

void BM_FiftyEdgeMoves(benchmark::State& state) {
    runtime::TestApp app;
    kit::use_builtin_icons();
    workspace::ChatMemory memory;
    workspace::ChatColumn column = workspace::ChatColumn::remembered(workspace::board_frame, memory);
    // Declared before it is assigned, because the render closure below captures it by reference
    // for edge_moved to notify.
    runtime::Entity<gui::testing::FnView> view;
    view = gui::testing::make_view(app, [&](gui::Window& window) {
        workspace::ChatFrame frame;
        frame.kind = &workspace::board_frame;
        frame.marker = Edge{};
        frame.title = "Launch plan";
        frame.chat_width = column.width;
        frame.shown_width = column.width;
        gui::Element chat = gui::div().flex_col().size_full();
        for (int i = 0; i < 30; ++i) chat.child(gui::div().h(gui::rem(1.5)).child("A line of the chat"));
        frame.chat = std::move(chat);
        frame.content = gui::div().size_full();
        frame.edge_moved = [&](float x, float left, float width, gui::Window&, runtime::App& a) {
            // Notifying only on true keeps a move that leaves the width alone from causing a
            // render.
            if (workspace::drag_chat_edge(column, memory, workspace::board_frame, x, left, width))
                view.update(a, [](gui::testing::FnView&, runtime::Context<gui::testing::FnView>& cx) { cx.notify(); });
        };
        return workspace::render_chat_frame(std::move(frame), window, app);
    });
    gui::Window window(
        app, gui::AnyView(view),
        gui::WindowOptions{.title = "bench", .size = {1480, 920}, .centered = false, .rem_size = 16, .headless = true});
    QImage target(1480, 920, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&] {
        app.run_until_idle();
        window.draw_frame();
        QPainter p(&target);
        window.paint(p);
    };
    paint();
    const auto move_to = [&](float x) {
        gui::MouseMoveEvent move;
        move.position = QPointF(x, 400);
        move.pressed = gui::MouseButton::Left;
        window.dispatch_mouse_move(move);
        paint();
    };
    const auto moves = [&] {
        // Back to 400 for each round, so that the first move, to 403, is again a three-pixel step
        // and not a jump back from where the last round ended, near 550.
        column.width = 400;
        app.set_global(workspace::ChatEdgeDrag{window.id(), Edge{}});
        for (int i = 1; i <= 50; ++i) move_to(400.0f + 3.0f * static_cast<float>(i));
    };
    const auto redraws = [&] {
        for (int i = 0; i < 50; ++i) {
            view.update(app, [](gui::testing::FnView&, runtime::Context<gui::testing::FnView>& cx) { cx.notify(); });
            paint();
        }
    };
    for (auto _ : state) moves();
    const double ours = seconds_of(moves, 5);
    const double bare = seconds_of(redraws, 5);
    const int before = view.read(app).renders;
    // The target is taken from the current width each time, so the moves don't add up to a larger
    // step: at a width of 550 each aims at 550.2.
    for (int i = 0; i < 50; ++i) move_to(column.width + 0.2f);
    state.counters["renders_of_small_moves"] = view.read(app).renders - before;
    state.counters["x_bare"] = ours / bare;
}
BENCHMARK(BM_FiftyEdgeMoves)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
