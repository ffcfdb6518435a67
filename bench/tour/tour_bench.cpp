// One frame of the busiest tour picture (the agents card with all five
// agents installed, mid-loop) beside a frame of the tour's dialog around an
// empty illustration area, in the same run; "x_empty" is their ratio. A frame
// should stay far inside the 1/30 s the card allows itself.
//
//   build/bench/tour/qm_tour_bench

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "agent/setup/installed.h"
#include "bench_timing.h"
#include "gui/testing/fn_view.h"
#include "gui/window.h"
#include "kit/icons.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "theme/appearance.h"
#include "theme/themes.h"
#include "workspace/tour/cards.h"

namespace {

using gui::testing::FnView;

void BM_AgentsPictureFrame(benchmark::State& state) {
    runtime::TestApp app;
    kit::use_builtin_icons();
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    std::vector<const agent::SupportedAgent*> all;
    for (const agent::SupportedAgent& row : agent::supported_agents()) all.push_back(&row);
    agent::installed_list().replace(all);
    const workspace::tour::TourCard& agents = workspace::tour::CARDS.front();
    bool with_picture = true;
    auto view = app.new_entity<FnView>([&] {
        return FnView{[&](gui::Window& w) {
            auto area = gui::div().w_full().h(gui::rem(18.75f));
            if (with_picture)
                area.child(workspace::tour::picture_at(agents, workspace::tour::art_inputs(w, w.app()), 0.62f));
            return gui::div().flex_col().w(gui::rem(41.25f)).p(gui::rem(1)).child(std::move(area));
        }};
    });
    gui::WindowOptions options;
    options.size = {660, 340};
    options.headless = true;
    gui::Window window(app, gui::AnyView(view), options);
    QImage target(660, 340, QImage::Format_ARGB32_Premultiplied);
    auto frame = [&] {
        view.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
        app.run_until_idle();
        window.draw_frame();
        QPainter p(&target);
        window.paint(p);
    };
    frame();
    for (auto _ : state) frame();
    const double picture = bench_support::seconds_of(frame, 20);
    with_picture = false;
    frame();
    const double empty = bench_support::seconds_of(frame, 20);
    state.counters["x_empty"] = picture / empty;
    state.counters["frame_ms"] = picture * 1000.0;
    agent::installed_list().forget();
}
BENCHMARK(BM_AgentsPictureFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
