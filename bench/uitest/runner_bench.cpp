// The UI test runner beside the bare loops on the same input: comparing two
// 1920 x 1080 screenshots against decoding them alone (at most 1.3x), mapping
// 10,000 steps to requests against copying them (at most 3x), and a 100-step
// replay against handlers that answer at once, without pictures, against 100
// bare in-process calls (at most 1.5x).

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <QImage>

#include "control/registry.h"
#include "media/frame.h"
#include "runtime/test_app.h"
#include "scratch_files.h"
#include "uitest/runner/look.h"
#include "uitest/runner/requests.h"
#include "uitest/runner/run.h"

namespace {

using namespace uitest;
using base::Json;

// A screenshot-like picture: bands of colour with some text-like noise.
std::string screenshot_png(std::uint32_t shift) {
    const std::uint32_t w = 1920, h = 1080;
    // Widening w to size_t first keeps the product out of 32-bit arithmetic. The buffer is 1920 *
    // 1080 * 4 = 8,294,400 bytes, four for each pixel.
    std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = pixels.data() + (std::size_t{y} * w + x) * 4;
            // Cells 7 pixels wide and 13 tall are inked where their column, row and shift add up
            // to a multiple of 11. With shift 0 the cell at x = 0, y = 0 is ink, and so is the one
            // at x = 77, y = 0, since 77 / 7 = 11.
            const bool ink = ((x / 7 + y / 13 + shift) % 11) == 0;
            // Both bands stay within a byte: y / 60 reaches 17 at the last row, giving 217, and x
            // / 120 reaches 15 at the last column, giving 195.
            p[0] = ink ? 20 : static_cast<std::uint8_t>(200 + y / 60);
            p[1] = ink ? 20 : static_cast<std::uint8_t>(210 - x / 120);
            p[2] = ink ? 30 : 230;
            p[3] = 255;
        }
    }
    auto png = media::encode_frame(media::bgra_image(w, h, std::move(pixels))).value();
    return std::string(png.begin(), png.end());
}

// Holds each PNG both in memory, for the decoding benchmark, and on disk, for the comparison by
// path. Both come from shift 0, so the two files show the same pixels. The folder has a fixed
// name, so a later run of the program writes over the same files.
struct Pictures {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "qm-look-bench";
    std::string a = screenshot_png(0), b = screenshot_png(0);
    Pictures() {
        bench_support::scratch_folders(folder);
        // The stream is a temporary that dies at the end of the statement, which flushes and
        // closes the file before a benchmark opens it.
        bench_support::scratch_stream(folder / "accepted.png", std::ios::binary) << a;
        b = screenshot_png(0);
        bench_support::scratch_stream(folder / "001.png", std::ios::binary) << b;
    }
};
// Built on the first call and shared by both picture benchmarks. They fetch it before their loops,
// so that encoding and writing the pictures is not timed.
const Pictures& pictures() {
    static const Pictures made;
    return made;
}

void BM_CompareLookFiles(benchmark::State& state) {
    const Pictures& p = pictures();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            look::compare_files(p.folder / "accepted.png", p.folder / "001.png", {}, p.folder / "001-diff.png"));
}
BENCHMARK(BM_CompareLookFiles)->Unit(benchmark::kMillisecond);

// Decodes from memory, without touching the disk. Both images are made anew in each iteration, so
// that their pixel memory is allocated and freed within the time, too.
void BM_DecodeTwoPictures(benchmark::State& state) {
    const Pictures& p = pictures();
    for (auto _ : state) {
        QImage first, second;
        first.loadFromData(reinterpret_cast<const uchar*>(p.a.data()), static_cast<int>(p.a.size()));
        second.loadFromData(reinterpret_cast<const uchar*>(p.b.data()), static_cast<int>(p.b.size()));
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
    }
}
BENCHMARK(BM_DecodeTwoPictures)->Unit(benchmark::kMillisecond);

// Takes turns between three kinds of step, so that the mapping can't settle on one branch: 3,334
// clicks, 3,333 typed texts and 3,333 taps. The order depends only on i, so both benchmarks get
// equal lists.
std::vector<Step> many_steps() {
    std::vector<Step> out;
    for (int i = 0; i < 10000; ++i) {
        if (i % 3 == 0) out.emplace_back(steps::Click{Element{"button", "Item", {}, {}, {}}});
        if (i % 3 == 1) out.emplace_back(steps::Type{"text", Element{{}, "Email", {}, {}, {}}, false});
        if (i % 3 == 2) out.emplace_back(steps::Tap{10, 20, Mark{"id", "", ""}, ScreenSize{1080, 2400}});
    }
    return out;
}

void BM_MapStepsToRequests(benchmark::State& state) {
    const std::vector<Step> steps = many_steps();
    for (auto _ : state)
        for (const Step& step : steps) benchmark::DoNotOptimize(step_request(step, 1, std::nullopt));
}
BENCHMARK(BM_MapStepsToRequests)->Unit(benchmark::kMillisecond);

void BM_CopySteps(benchmark::State& state) {
    const std::vector<Step> steps = many_steps();
    for (auto _ : state) {
        // Copying the vector also copies the strings inside each step. The copy is destroyed at
        // the end of the iteration, so freeing it counts as well.
        std::vector<Step> copy = steps;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopySteps)->Unit(benchmark::kMillisecond);

// Registers a handler that ignores its parameters and answers with an empty object, so that what
// is timed around it is the machinery of the call. It must run before the method is called on the
// same app.
void answer_at_once(runtime::App& app, const char* method) {
    control::ControlRegistry::register_method(
        app, method, control::MethodKind::Immediate,
        control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> { return Json::object(); }));
}

void BM_Replay100Steps(benchmark::State& state) {
    runtime::TestApp app;
    for (const char* method : {"browser.clear_cache", "browser.open", "browser.press"}) answer_at_once(app, method);
    TestCase test{"Keys", "", Target::web("http://example.test/"), false, {}};
    // Adds 99 equal key presses. The steps and the app are made before the loop, so that only the
    // replay is timed.
    for (int i = 0; i < 99; ++i) test.steps.emplace_back(steps::Press{"Tab"});
    const auto folder = std::filesystem::temp_directory_path() / "qm-replay-bench";
    // run_test gives something to wait for, and block_on drives the app until it is done. Without
    // it the loop would time only the start of the replay.
    for (auto _ : state) benchmark::DoNotOptimize(app.block_on(run_test(app, test, 1, {}, 0, folder, {})));
}
BENCHMARK(BM_Replay100Steps)->Unit(benchmark::kMillisecond);

void BM_Call100Methods(benchmark::State& state) {
    runtime::TestApp app;
    answer_at_once(app, "browser.press");
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            // The reply is waited for before the next call starts, so the 100 calls run one after
            // another, as the steps of a replay do. It is moved out because the outcome isn't used
            // again.
            control::CallOutcome outcome = control::call_method("browser.press", Json{{"key", "Tab"}}, app);
            benchmark::DoNotOptimize(app.block_on(std::move(outcome.reply)));
        }
    }
}
BENCHMARK(BM_Call100Methods)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
