// One step of the companion's ticker with three cards shown (the step, the
// pose and the window's draw) against a draw of the character alone in the
// same run; the ratio is reported as "x_character".
//
//   QT_QPA_PLATFORM=offscreen build/bench/companion/qm_companion_bench

#include <chrono>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <QPainter>

#include "bench_timing.h"
#include "companion/companion.h"
#include "companion/sprites.h"
#include "companion/view.h"
#include "gui/testing/fn_view.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;

gui::WindowOptions headless(QSizeF size) {
    gui::WindowOptions o;
    o.size = size;
    o.headless = true;
    return o;
}

// Draws nothing but the sprite in a 64 by 72 window and times it with the same helper and repeat
// count as the full step, so the result can serve as the ratio's denominator.
double character_alone(runtime::TestApp& app, int repeat) {
    int frame = 0;
    // The lambda holds `frame` by reference, so each rebuild of the view picks up the number the
    // timed step has just raised.
    auto view = gui::testing::make_view(app, [&frame](gui::Window&) {
        const companion::Pose pose{
            .sprite = &companion::sprite_of(0), .frame = std::uint64_t(frame), .lift = 0, .cell = 4, .grey = false};
        // The pose is copied into the painter's lambda, because the local it comes from is gone by
        // the time the canvas is painted.
        return gui::canvas([pose](QPainter& painter, const QRectF& bounds, const gui::Window&) {
                   companion::paint_sprite(pose, bounds, painter);
               })
            .w(gui::px(64))
            .h(gui::px(72));
    });
    gui::Window window(app, gui::AnyView(view), headless({64, 72}));
    return bench_support::seconds_of(
        [&] {
            ++frame;
            // Without the notify the view would have no reason to run its function again, and the
            // raised frame number would not reach a new pose.
            view.update(app, [](gui::testing::FnView&, auto& cx) { cx.notify(); });
            window.draw_frame();
        },
        repeat);
}

void BM_ticker_step_with_three_cards(benchmark::State& state) {
    runtime::TestApp app;
    const fs::path folder = fs::temp_directory_path() / "qm-companion-bench";
    bench_support::scratch_folders(folder);
    auto store = store::StoreHandle::open(folder / "quillmarch.db").value();
    // The desktop is replaced by fixed answers: one 1920 by 1080 display whose work area ends 40
    // pixels short of the bottom, and a window opener that keeps only the size of the requested
    // bounds.
    companion::open_companion_window(
        store, {}, {}, app,
        companion::Desktop{
            .displays =
                [] {
                    return std::vector<workspace::companion::Display>{{.id = "main",
                                                                       .uuid = "",
                                                                       .bounds = {0, 0, 1920, 1080},
                                                                       .work_area = {0, 0, 1920, 1040},
                                                                       .main = true}};
                },
            .others_open = [](runtime::App&) { return true; },
            .watch_closing = {},
            .open_window = [](runtime::App& a, const runtime::Entity<companion::Companion>& entity,
                              const QRectF& bounds,
                              const companion::PrepareWindow&) -> base::Result<std::unique_ptr<gui::Window>> {
                return std::make_unique<gui::Window>(a, gui::AnyView(entity), headless(bounds.size()));
            }});
    companion::ActivityUpdate update;
    // The ids run from chat-1-0 to chat-1-2; they differ so that the three events stand for three
    // separate cards.
    for (int i = 0; i < 3; ++i) update.events.push_back({"chat-1-" + std::to_string(i), "A chat", "Done", 0});
    companion::report_activity(update, app);
    // Queued work has to finish first: the lines below dereference the companion's window without
    // a check.
    app.run_until_idle();
    auto entity = app.global<companion::GlobalCompanion>().entity;
    gui::Window& window = *entity.read(app).window->window;
    // Google Benchmark's loop and the ratio's own timing share this step, so both figures describe
    // the same work.
    const auto step = [&] {
        entity.update(app, [](companion::Companion& c, companion::Companion::Cx& cx) { (void)c.tick(cx); });
        window.draw_frame();
    };
    for (auto _ : state) step();
    const int repeat = 200;
    const double ours = bench_support::seconds_of(step, repeat);
    const double alone = character_alone(app, repeat);
    // If 200 full steps took 60 ms and 200 lone draws 20 ms, the counter would show 3; a zero
    // denominator gives 0 instead of a division.
    state.counters["x_character"] = alone > 0 ? ours / alone : 0;
    fs::remove_all(folder);
}
BENCHMARK(BM_ticker_step_with_three_cards)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
