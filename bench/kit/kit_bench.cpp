// Switching the theme of a window of 500 kit components, from the switch
// to the repainted frame, against a frame that renders and paints the same
// components without a change of theme ("x_frame", the aim is 2 at most)
// and against painting the last frame again ("x_paint").
//
//   QT_QPA_PLATFORM=offscreen build/bench/kit/qm_kit_bench

#include <functional>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QPainter>

#include "bench_timing.h"
#include "gui/testing/fn_view.h"
#include "kit/appearance.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/indicators.h"
#include "kit/label.h"
#include "kit/slider.h"
#include "kit/toggles.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "theme/themes.h"

namespace {

using bench_support::seconds_of;
using gui::testing::FnView;

// 100 rows of five components each: a label, two buttons, a checkbox and a
// switch; every tenth row has a slider in place of the label.
gui::Element five_hundred(gui::Window& w) {
    gui::Element root = gui::div().flex_col().size_full().overflow_hidden().gap(gui::px(2));
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i);
        gui::Element first = i % 10 == 0 ? gui::Element(kit::slider(w, "slider-" + n).value(0.4f))
                                         : gui::Element(kit::label(w, "Row " + n).small());
        root.child(gui::div()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(gui::px(6))
                       .child(gui::div().w(gui::px(160)).child(std::move(first)))
                       .child(kit::button(w, "save-" + n).label("Save").primary().small())
                       .child(kit::icon_button(w, "close-" + n, "icons/close.svg").small())
                       .child(kit::checkbox(w, "check-" + n).label("Wrap").checked(i % 2 == 0))
                       .child(kit::switch_(w, "switch-" + n).checked(i % 3 == 0)));
    }
    return root;
}

void BM_ThemeSwitch500Components(benchmark::State& state) {
    runtime::TestApp app;
    theme::Themes::init(app);
    kit::use_builtin_icons();
    auto view = app.new_entity<FnView>([] { return FnView{five_hundred}; });
    gui::WindowOptions options;
    options.size = {800, 3000};
    options.headless = true;
    gui::Window window(app, gui::AnyView(view), options);
    kit::WindowTheme follow(window, [](const runtime::App&) { return theme::AppearanceChoice::dark(); });
    QImage target(800, 3000, QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        QPainter p(&target);
        window.paint(p);
    };
    auto frame = [&] {
        app.run_until_idle();
        window.draw_frame();
        paint();
    };
    frame();
    bool light = false;
    auto switch_theme = [&] {
        light = !light;
        kit::apply_appearance(window, theme::AppearanceChoice::named(light ? "Modern Light" : "Modern Dark"));
        frame();
    };
    auto same_theme = [&] {
        view.update(app, [](FnView&, runtime::Context<FnView>& cx) { cx.notify(); });
        frame();
    };
    for (auto _ : state) switch_theme();
    const double switched = seconds_of(switch_theme, 10);
    const double rendered = seconds_of(same_theme, 10);
    const double painted = seconds_of(paint, 10);
    state.counters["switch_ms"] = switched * 1000;
    state.counters["frame_ms"] = rendered * 1000;
    state.counters["x_frame"] = switched / rendered;
    state.counters["x_paint"] = switched / painted;
}
BENCHMARK(BM_ThemeSwitch500Components)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
