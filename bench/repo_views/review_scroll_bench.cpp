// Scrolling the changes panel's review of about 2,000 diff rows (20 files
// of about 100 rows) from top to bottom, 40 px a frame with the wheel: the
// slowest frame and the 95th percentile are reported beside the mean
// ("max_ms", "p95_ms"; aim: no frame over 16 ms). The slowest frame's own
// processor time ("max_cpu_ms") leaves out the waits that other processes
// of a loaded machine add.
//
//   QT_QPA_PLATFORM=offscreen build/bench/repo_views/qm_review_scroll_bench

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "git_bench_folder.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "qt_bench_main.h"
#include "repo/changes_panel.h"
#include "repo_views/changes_panel_view.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qm_bench::shell;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Watcher {};
struct Changed {};

std::string file_text(int file, bool changed) {
    std::string text;
    for (int line = 0; line < 67; ++line)
        text += fmt::format("file {} line {}{}\n", file, line, changed && line % 2 == 0 ? " changed" : "");
    return text;
}

struct Changes : qm_bench::GitBenchFolder {
    Changes() : GitBenchFolder("qm-review-scroll-bench") {
        for (int f = 0; f < 20; ++f)
            bench_support::scratch_stream(repo / fmt::format("f{}.txt", f)) << file_text(f, false);
        shell(repo,
              "git init -q && git config gc.auto 0 && git config maintenance.auto false && git add -A && "
              "git -c user.name=b -c user.email=b@b commit -qm init");
        for (int f = 0; f < 20; ++f)
            bench_support::scratch_stream(repo / fmt::format("f{}.txt", f)) << file_text(f, true);
    }
};

void BM_scroll_the_review_end_to_end(benchmark::State& state) {
    Changes changes;
    runtime::TestApp app;
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
    auto watcher = app.new_entity<Watcher>();
    auto repo = repo::Repo::create<Changed>(app, watcher, changes.repo);
    auto panel = repo::ChangesPanel::create(app, repo);
    auto view = repo_views::ChangesPanelView::create(app, panel);
    app.run_until_idle();
    gui::testing::TestWindow window(app, view, {900, 1400});
    // The review takes its place beside the list once the panel's width is known.
    window.draw();
    window.draw();
    std::vector<double> frames;
    double max_cpu = 0;
    for (auto _ : state) {
        const QRectF rows = window.bounds("change-diff-rows");
        const QPointF at = rows.center();
        // Back to the top, then down until the end stops the scroll.
        window.window().dispatch_scroll_wheel({at, QPointF(0, 1e6), {}, true});
        window.window().draw_frame();
        for (int step = 0; step < 2000; ++step) {
            const auto start = Clock::now();
            const double cpu_start = thread_cpu_ms();
            window.window().dispatch_scroll_wheel({at, QPointF(0, -40), {}, true});
            app.run_foreground_until_idle();
            window.window().draw_frame();
            frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            max_cpu = std::max(max_cpu, thread_cpu_ms() - cpu_start);
            const auto& list = view.read(app).review_list;
            if (list.item_count() > 0 && list.is_at_end() && step > 200) break;
        }
    }
    std::sort(frames.begin(), frames.end());
    if (!frames.empty()) {
        state.counters["max_ms"] = frames.back();
        state.counters["max_cpu_ms"] = max_cpu;
        state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
        state.counters["frames"] = static_cast<double>(frames.size());
    }
}
BENCHMARK(BM_scroll_the_review_end_to_end)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
