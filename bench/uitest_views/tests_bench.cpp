// The Tests panel against the bare loops on the same input:
// - loading 200 UI tests with 20 run folders each, beside a walk that reads
//   every "report.json" with base::parse_json;
// - a frame of the tests list of 2,000 rows scrolled to the middle, beside a
//   bare kit virtual list of 2,000 labels;
// - a suite printing 50 MB shown live, frames drawn while it runs, beside
//   reading the same command's pipe (the "frames" counter says the window
//   kept drawing).
//
//   QT_QPA_PLATFORM=offscreen build-release/bench/uitest_views/qm_uitest_views_bench

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "base/json.h"
#include "env/login_env.h"
#include "gui/list_element.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "kit/label.h"
#include "qt_bench_main.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "test_support/environment.h"
#include "theme/appearance.h"
#include "theme/fonts.h"
#include "theme/fonts/qt_text_system.h"
#include "theme/themes.h"
#include "uitest/report.h"
#include "uitest/suite_run.h"
#include "uitest/test_files.h"
#include "uitest_views/load.h"
#include "uitest_views/tests_panel.h"

namespace {

namespace fs = std::filesystem;
// The id has to be the same in the paths that add_tests writes and in the calls that load them, or
// the runs would not be found.
constexpr std::int64_t project = 1;

// A data folder and a project folder removed at the end.
struct Folders {
    // The members are initialised in the order they are declared, so root has to stay above data
    // and folder, which are built from it. The process id keeps programs running at the same time
    // apart. Within one program each Folders gets the same root, so two must not live at once: the
    // first one destroyed would delete the other's files.
    fs::path root = fs::temp_directory_path() / fmt::format("qm-tests-bench-{}", ::getpid());
    fs::path data = root / "data";
    fs::path folder = root / "project";
    Folders() {
        bench_support::scratch_folders(folder);
        // The variable holds for the whole process, so a Folders has to exist before the code that
        // looks up the data folder runs. It stays set after the destructor.
        qm_test::set_env_var("QUILLMARCH_DATA_DIR", data.string());
    }
    ~Folders() {
        // A destructor must not throw, so a failed removal goes into the error code and is
        // dropped.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Writes the tests into the project folder and their runs into the data folder, under
    // test-runs, the project id, the slug of the test and the start time. With runs = 0 only the
    // tests are written, as the list benchmark needs.
    void add_tests(int tests, int runs) {
        for (int t = 0; t < tests; ++t) {
            // Padding to four digits makes the order by text the same as the order by number up to
            // 9999: "Flow 0002" comes before "Flow 0010", where "Flow 10" would come before "Flow
            // 2".
            const std::string name = fmt::format("Flow {:04}", t);
            uitest::TestCase test{.name = name,
                                  .description = {},
                                  .target = uitest::Target::web("http://localhost:8000"),
                                  .clean = {},
                                  .steps = {uitest::steps::ExpectText{.text = "Home"}}};
            (void)uitest::create_test(folder, test);
            // The runs of one test start a millisecond apart, so each has a folder of its own: for
            // 20 runs the names go from 1700000000000 to 1700000000019. The report repeats the
            // same number as its start.
            for (int r = 0; r < runs; ++r) {
                const fs::path run = data / "test-runs" / std::to_string(project) / uitest::test_slug(name) /
                                     std::to_string(1700000000000 + r);
                bench_support::scratch_folders(run);
                uitest::Report report{
                    .test = name,
                    .started_at = 1700000000000 + r,
                    .steps = {uitest::StepResult{.step = uitest::steps::ExpectText{.text = "Home"}, .millis = 20}}};
                (void)uitest::write_report(run, report);
            }
        }
    }
};

// Gives the app the fonts, theme and icons that the views draw with. The order matters: the font
// setup is stored before the fonts are initialised, and the themes are initialised before an
// appearance is applied. Both list benchmarks call it, so their text costs the same to draw.
void look(runtime::TestApp& app) {
    app.set_global(theme::FontSetup{theme::qt_text_system(), theme::builtin_font_files()});
    theme::init_fonts(app);
    theme::Themes::init(app);
    theme::apply_appearance(app, theme::AppearanceChoice::dark(), true);
    kit::use_builtin_icons();
}

void BM_LoadTests(benchmark::State& state) {
    Folders folders;
    folders.add_tests(200, 20);
    for (auto _ : state) {
        uitest::LoadedTests loaded = uitest::load_tests(folders.folder, {}, project);
        benchmark::DoNotOptimize(loaded);
        // The runs are grouped by test, so 200 entries are expected for the 4,000 reports. The
        // check keeps a load that found nothing from passing as a very fast one.
        if (loaded.runs.size() != 200) state.SkipWithError("the runs were not read");
    }
}
BENCHMARK(BM_LoadTests)->Unit(benchmark::kMillisecond);

// Builds the same 4,000 reports as the benchmark above, then only finds, reads and parses them.
// The test files in the project folder are left out, since the walk covers the data folder alone.
void BM_BareReportWalk(benchmark::State& state) {
    Folders folders;
    folders.add_tests(200, 20);
    for (auto _ : state) {
        std::size_t read = 0;
        for (const fs::path& file : bench_support::scratch_files_below(folders.data)) {
            if (file.filename() != "report.json") continue;
            std::ifstream in = bench_support::scratch_input(file, std::ios::binary);
            // The extra parentheses around the first iterator keep the line from being read as the
            // declaration of a function.
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (base::parse_json(text)) ++read;
        }
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_BareReportWalk)->Unit(benchmark::kMillisecond);

// A list with the same number of rows and the same row names as the panel's, but with only a label
// in each. The scroll state is a member because render builds its elements anew for each frame,
// and the position has to outlive them.
struct BareList {
    gui::UniformListState scroll;
    gui::Element render(gui::Window&, runtime::Context<BareList>&) {
        return gui::div().size_full().child(
            gui::uniform_list(scroll, 2000, [](std::size_t i, gui::Window& w, runtime::App&) -> gui::Element {
                // The text is formatted only when the list asks for row i, so no 2,000 labels are
                // prepared beforehand.
                return gui::div().h(gui::rem(1.75)).child(kit::label(w, fmt::format("Flow {:04}", i)));
            }).size_full());
    }
};

// Times single frames of a view. The first draw lays the view out before the caller's step scrolls
// it, and the second one takes in the result of that step, so that neither cost falls into the
// loop.
template <class View, class Before>
void frames(benchmark::State& state, runtime::TestApp& app, runtime::Entity<View> view, Before before) {
    gui::testing::TestWindow window(app, view, QSizeF{1000, 800});
    window.draw();
    before(window);
    window.draw();
    for (auto _ : state) {
        // Marks the view as changed before each frame, so that draw_frame has to render it again
        // and can't count on an unchanged view.
        view.update(app, [](View&, runtime::Context<View>& cx) { cx.notify(); });
        window.window().draw_frame();
    }
}

void BM_TestsList2000(benchmark::State& state) {
    Folders folders;
    folders.add_tests(2000, 0);
    runtime::TestApp app{{.background_threads = 2}};
    look(app);
    auto panel = uitest::TestsPanel::create(project, folders.folder, app);
    // Reloading leaves work behind that must finish before the rows exist. Running until idle
    // waits for it, and the step below depends on that when it takes row 1000.
    panel.update(app, [](uitest::TestsPanel& p, uitest::TestsPanel::Cx& cx) { p.reload(cx); });
    app.run_until_idle();
    frames(state, app, panel, [&](gui::testing::TestWindow& w) {
        // Scrolled to the middle by the keys, as a user would.
        panel.update(app, [](uitest::TestsPanel& p, uitest::TestsPanel::Cx& cx) {
            // Needs at least 1,001 loaded rows. Selecting row 1000 and moving on by one brings the
            // middle of the list into view.
            p.select(p.rows()[1000].item, cx);
            p.move_selection(true, cx);
            // The list alone: nothing in the detail pane.
            p.select({}, cx);
        });
        w.draw();
    });
}
BENCHMARK(BM_TestsList2000)->Unit(benchmark::kMicrosecond);

void BM_BareKitList2000(benchmark::State& state) {
    runtime::TestApp app{{.background_threads = 2}};
    look(app);
    BareList bare;
    // The entity holds a copy of bare, so the scrolling below has to go through the entity:
    // changing the local bare would not move the list that is drawn.
    auto view = app.new_entity<BareList>([&] { return bare; });
    frames(state, app, view, [&](gui::testing::TestWindow&) {
        // Row 1001 lies next to the row 1000 that the panel's benchmark selects, so both lists are
        // measured around the middle. The request takes effect in the draw that frames makes
        // afterwards.
        view.update(app, [](BareList& b) { b.scroll.scroll_to_item(1001, gui::ScrollStrategy::Nearest); });
    });
}
BENCHMARK(BM_BareKitList2000)->Unit(benchmark::kMicrosecond);

// 50 MB of lines of 100 bytes.
constexpr const char* fifty_megabytes =
    "yes 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' | "
    "head -c 52428800";

void BM_SuiteLiveOutput50MB(benchmark::State& state) {
    // The login shell's environment is read once per program: not a cost of the view.
    (void)env::login_env();
    Folders folders;
    runtime::TestApp app{{.background_threads = 2}};
    look(app);
    auto panel = uitest::TestsPanel::create(project, folders.folder, app);
    panel.update(app, [](uitest::TestsPanel& p, uitest::TestsPanel::Cx& cx) { p.reload(cx); });
    app.run_until_idle();
    gui::testing::TestWindow window(app, panel, QSizeF{1000, 800});
    // Lives outside the loop and adds up the frames of all iterations. The counter at the end
    // divides by their number.
    std::size_t frame_count = 0;
    for (auto _ : state) {
        panel.update(app, [](uitest::TestsPanel& p, uitest::TestsPanel::Cx& cx) {
            // Works on a copy of what is loaded, puts one suite in place of the found ones and
            // hands the copy back. This has to come before the selection and the run, because both
            // take the id of the suite from p.loaded().
            uitest::LoadedTests loaded = p.loaded();
            loaded.suites = {uitest::own_suite(fifty_megabytes, p.project_folder())};
            p.apply_loaded(std::move(loaded), cx);
            p.select(uitest::selection::SuiteItem{p.loaded().suites.front().id}, cx);
            p.run_suite(p.loaded().suites.front().id, {}, cx);
        });
        // A frame every 16 ms, as a window at 60 frames a second asks for
        // them; between frames the end of the run is looked for each 1 ms.
        auto next_frame = std::chrono::steady_clock::now();
        // The panel's run is over once `current` is empty. The loop counts on run_suite having
        // filled it already: otherwise it would end at once, with no frame drawn.
        while (panel.read(app).test_runs().read(app).current) {
            if (std::chrono::steady_clock::now() >= next_frame) {
                panel.update(app, [](uitest::TestsPanel&, uitest::TestsPanel::Cx& cx) { cx.notify(); });
                window.window().draw_frame();
                ++frame_count;
                // Moves on from the time the frame was due, not from now, so late frames are made
                // up for. If the frame due at 0 ms ends at 40 ms, those due at 16 and 32 ms follow
                // in the next rounds, and the one after is due at 48 ms.
                next_frame += std::chrono::milliseconds(16);
            }
            // Runs the work waiting for this thread, which the test app doesn't do by itself. The
            // short sleep then keeps the loop from using a whole core beside the run it measures.
            app.run_foreground_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Frames for one run on average: 900 frames over the 3 iterations would show as 300.
    state.counters["frames"] = double(frame_count) / double(state.iterations());
}
BENCHMARK(BM_SuiteLiveOutput50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The runner alone, without a window: what the view adds is the rest.
void BM_RunSuite50MB(benchmark::State& state) {
    Folders folders;
    const uitest::Suite suite = uitest::own_suite(fifty_megabytes, folders.folder);
    for (auto _ : state) {
        uitest::SuiteRunHandle handle;
        // The results go below the scratch root, so the destructor of Folders removes them
        // together with the rest.
        uitest::SuiteResult result = uitest::run_suite(suite, {}, std::nullopt, folders.root / "result", handle);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_RunSuite50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BarePipe50MB(benchmark::State& state) {
    for (auto _ : state) {
        FILE* pipe = ::popen(fifty_megabytes, "r");
        char buffer[65536];
        // Only the bytes are counted and no output is kept, so memory doesn't grow with the 50 MB.
        // fread gives 0 at the end of the output, and pclose then waits for the shell to exit.
        std::size_t total = 0;
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) total += n;
        ::pclose(pipe);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_BarePipe50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
