// Opening the settings dialog at Appearance to its first painted frame,
// against opening a kit dialog with an empty body the same way
// ("x_empty_dialog", the aim is 2 at most). The openings measured are the
// second and later ones; the first, which also reads the font list and
// makes the theme registry's lists, is reported apart ("first_ms").
//
// An opening is timed as the program does it: the dialog is opened, the
// frames it asks for are drawn (the window posts them to the foreground
// queue, run here until idle) and the window is painted once. Closing the
// dialog and the frame that follows are left untimed, so that each opening
// starts from a window drawn without the dialog. "frames" counts the frames
// an opening drew.
//
//   QT_QPA_PLATFORM=offscreen build/bench/settings_views/qm_settings_views_bench

#include <benchmark/benchmark.h>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdint>
#include <functional>

#include "gui/testing/fn_view.h"
#include "kit/dialog.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "platform/environment.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "settings_views/settings_dialog.h"
#include "store/handle.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"
#include "workspace/app_state.h"

namespace {

void BM_OpenSettingsAtAppearance(benchmark::State& state) {
    qm_test::TempDir data;
    platform::set_env_var("QUILLMARCH_DATA_DIR", data.path().string());
    runtime::TestApp app;
    auto store =
        store::StoreHandle::open(data.path() / "quillmarch.db", {.clock = app.shared_clock(), .migrations = {}});
    if (!store) {
        state.SkipWithError(store.error().with_causes().c_str());
        return;
    }
    // The program's fonts, so that text is measured as it is there.
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    theme::Themes::init(app);
    kit::use_builtin_icons();
    gui::Window* shown = nullptr;
    workspace::AppState::load_at_start(
        app, *store,
        {.open = [&] { return shown ? std::vector{shown} : std::vector<gui::Window*>{}; },
         .main = [&] { return shown; }});
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    auto root = gui::testing::make_view(app, [](gui::Window&) { return gui::div().size_full(); });
    gui::WindowOptions options;
    options.size = {1280, 860};
    options.headless = true;
    gui::Window window(app, gui::AnyView(root), options);
    shown = &window;
    QImage target(1280, 860, QImage::Format_ARGB32_Premultiplied);
    auto frame = [&] {
        app.run_until_idle();
        window.draw_frame();
        QPainter p(&target);
        window.paint(p);
    };
    frame();

    std::uint64_t frames = 0;
    // The seconds from the opening to its first paint.
    auto timed = [&](const std::function<void()>& open) {
        const std::uint64_t before = window.frame_number();
        const auto start = std::chrono::steady_clock::now();
        open();
        app.run_until_idle();
        {
            QPainter p(&target);
            window.paint(p);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames = window.frame_number() - before;
        window.close_top_dialog();
        app.run_until_idle();
        return seconds;
    };
    auto open_settings = [&] {
        return timed([&] {
            workspace::SettingsOpening opening;
            for (auto& family : theme::installed_font_families(app)) opening.fonts.push_back({family, family});
            opening.themes = workspace::theme_choices(app);
            opening.shells = workspace::shell_choices({"/bin/bash", {}}, {{"bash", "/bin/bash", {}, false}});
            (void)settings_views::open_settings_dialog(std::move(opening), window, app);
        });
    };
    auto open_empty = [&] {
        return timed(
            [&] { kit::open_dialog(window, kit::Dialog{.id = "empty-dialog", .title = "Settings", .body = {}}); });
    };
    auto mean_of = [](const std::function<double()>& fn, int repeat) {
        double sum = 0;
        for (int i = 0; i < repeat; ++i) sum += fn();
        return sum / repeat;
    };
    const double first = open_settings();
    for (auto _ : state) {
        const double seconds = open_settings();
        state.SetIterationTime(seconds);
    }
    const double settings = mean_of(open_settings, 20);
    const std::uint64_t settings_frames = frames;
    const double empty = mean_of(open_empty, 20);
    state.counters["first_ms"] = first * 1000;
    state.counters["open_ms"] = settings * 1000;
    state.counters["empty_dialog_ms"] = empty * 1000;
    state.counters["x_empty_dialog"] = settings / empty;
    state.counters["frames"] = double(settings_frames);
    state.counters["empty_dialog_frames"] = double(frames);
    platform::remove_env_var("QUILLMARCH_DATA_DIR");
}
BENCHMARK(BM_OpenSettingsAtAppearance)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
