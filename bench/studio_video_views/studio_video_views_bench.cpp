// Scrubbing the timeline beside bare seeks of the same frames.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qt_bench_main.h"
#include "scratch_files.h"
#include "studio_video/probe.h"
#include "studio_video_views/tests/editor_fixture.h"
#include "video_clip.h"

namespace fs = std::filesystem;

namespace studio {
namespace {

using testing::VideoEditorFixture;

constexpr int moves = 100;

const fs::path& clip() {
    static const fs::path path = bench_clip_720p("qm-studio-video-views-bench.mp4");
    return path;
}

// Where the pointer goes: across the result, a little further each move.
double move_time(int i, double length) { return length * (i + 0.5) / moves; }

// A pointer move a frame (16 ms), each drawn and asking for the frame at
// the playhead, then the wait until the last one is shown.
void BM_ScrubTimeline720p(benchmark::State& state) {
    if (!bench_support::scratch_exists(clip())) return state.SkipWithError("the clip could not be made");
    VideoEditorFixture f(clip(), {1280, 400});
    if (!f.doc.read(f.app).work->probe()) return state.SkipWithError("the clip could not be opened");
    const double length = f.result_length();
    for (auto _ : state) {
        f.w().press_at(f.at_time(move_time(0, length), 8));
        for (int i = 1; i <= moves; ++i) {
            f.w().move_pressed(f.at_time(move_time(i % moves, length), 8));
            f.w().draw();
            request_frame(f.doc, f.playhead(), f.app);
            f.app.advance_clock(std::chrono::milliseconds(16));
            f.app.run_until_idle();
        }
        f.w().release_at(f.at_time(move_time(0, length), 8));
        const double last = f.playhead();
        const auto shown = [&] {
            const auto& frame = f.doc.read(f.app).work->frame;
            return frame && std::abs(frame->time - last) < 0.0001;
        };
        for (int i = 0; i < 100 && !shown(); ++i) {
            f.app.advance_clock(std::chrono::milliseconds(100));
            f.app.run_until_idle();
        }
        if (!shown()) return state.SkipWithError("the last frame never came");
    }
    state.counters["decodes"] = static_cast<double>(f.doc.read(f.app).work->decodes);
}

// The same 100 frames, each by a seek of the reader.
void BM_BareSeeks720p(benchmark::State& state) {
    if (!bench_support::scratch_exists(clip())) return state.SkipWithError("the clip could not be made");
    auto probe = probe_video(clip());
    if (!probe) return state.SkipWithError("the clip could not be opened");
    for (auto _ : state)
        for (int i = 1; i <= moves; ++i)
            benchmark::DoNotOptimize(frame_at(clip(), *probe, move_time(i % moves, probe->duration)));
}

BENCHMARK(BM_ScrubTimeline720p)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareSeeks720p)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace studio

int main(int argc, char** argv) { return run_window_benchmarks(argc, argv); }
