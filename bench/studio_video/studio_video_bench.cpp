/*
 * Compares reading and exporting a video inside the process with the ffmpeg command doing similar
 * work on the same 720p clip. The clip's path is worked out once and shared by all four
 * benchmarks. The in-process ones probe the clip before timing and skip with an error if that
 * fails. The command's times include starting a shell and ffmpeg.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "studio_video/native.h"
#include "studio_video/render_video.h"
#include "video_clip.h"

namespace fs = std::filesystem;

namespace {

const fs::path& clip() {
    static const fs::path path = bench_clip_720p("qm-studio-video-bench.mp4");
    return path;
}

void BM_ReadAllFramesInProcess(benchmark::State& state) {
    auto probe = studio::native_probe(clip());
    if (!probe) return state.SkipWithError("the clip could not be made");
    for (auto _ : state) {
        // Opened anew each pass, since the loop below reads it to its end; opening is therefore
        // part of the time.
        auto frames = studio::NativeFrames::open(clip(), 0, 0, probe->duration);
        std::size_t count = 0;
        // Two levels are tested: the loop ends when next() gives a false result or when the value
        // inside is empty. Only real frames are counted.
        while (auto next = frames->next()) {
            if (!*next) break;
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}

void BM_BareFfmpegDecode(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            std::system(("ffmpeg -v error -threads 0 -i " + clip().string() + " -f null -").c_str()));
}

void BM_ExportEmptyEditInProcess(benchmark::State& state) {
    auto probe = studio::native_probe(clip());
    if (!probe) return state.SkipWithError("the clip could not be made");
    const fs::path out = fs::temp_directory_path() / "qm-studio-video-bench-out.mp4";
    for (auto _ : state) {
        studio::ExportProgress progress;
        benchmark::DoNotOptimize(studio::render_video(clip(), *probe, {}, {}, out, progress));
    }
}

void BM_BareFfmpegTranscode(benchmark::State& state) {
    const fs::path out = fs::temp_directory_path() / "qm-studio-video-bench-bare.mp4";
    // Every pass writes the same file, so -y is needed to overwrite it without a prompt.
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(
            ("ffmpeg -v error -y -i " + clip().string() + " -c:v libx264 -preset veryfast -c:a aac " + out.string())
                .c_str()));
}

BENCHMARK(BM_ReadAllFramesInProcess)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareFfmpegDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportEmptyEditInProcess)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BareFfmpegTranscode)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
