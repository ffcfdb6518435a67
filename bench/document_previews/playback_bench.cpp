// A 1080p30 video played through the document's media player beside a bare
// media player into a video sink on the same file, both turning each frame
// into a picture as drawing needs. The figure is the process's CPU time per
// play (the target: the player at most 1.5 times the bare loop); the
// counters give the frames that reached the picture and those dropped
// against the file's 30 a second.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <benchmark/benchmark.h>

#include "bare_media.h"
#include "documents/viewers/media_player.h"
#include "platform/process_environment.h"
#include "qt_bench_main.h"
#include "runtime/qt_app.h"
#include "scratch_files.h"

namespace {

namespace fs = std::filesystem;
constexpr int seconds_long = 6;
// Together with the length this gives 180 expected frames. The ffmpeg command spells out its own
// rate=30, so a change here has to be made there too.
constexpr int frame_rate = 30;

// The process id keeps runs side by side apart, while every call within one run gives the same
// path, which `main` relies on to remove the folder.
fs::path bench_folder() { return fs::temp_directory_path() / ("qm-playback-bench-" + std::to_string(::getpid())); }

// Makes the clip on the first call and returns the same path afterwards. Both benchmarks call it
// ahead of their loops, so the encoding is not measured; if ffmpeg fails there is nothing to play
// and the program aborts.
const fs::path& video_file() {
    static const fs::path path = [] {
        const fs::path folder = bench_folder();
        bench_support::scratch_folders(folder);
        const fs::path file = folder / "1080p30.mp4";
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t " +
                                    std::to_string(seconds_long) +
                                    " -c:v libx264 -preset veryfast -pix_fmt yuv420p -an '" + file.string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        return file;
    }();
    return path;
}

// Adds user and system time over all threads of this process, so decoding on the media engine's
// own threads counts too. Child processes are not included.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs Qt's loop until `done` holds, checking every 20 ms, at most `limit`.
template <class Done>
void run_until(Done done, std::chrono::milliseconds limit) {
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The caller is not told whether the condition held or the time ran out. The first check
        // comes after 20 ms, even if the condition holds from the start.
        if (done() || clock.elapsed() > limit.count()) loop.quit();
    });
    poll.start(20);
    loop.exec();
}

// Never deleted, so its destructor does not run among the static ones at exit.
runtime::QtApp& qt_app() {
    static runtime::QtApp* app = new runtime::QtApp;
    return *app;
}

void report(benchmark::State& state, double cpu, std::int64_t frames) {
    const double plays = double(state.iterations());
    state.SetIterationTime(cpu / plays);
    state.counters["frames"] = double(frames) / plays;
    // If two plays brought 350 frames in all, that is 175 a play, and 180 - 175 = 5 are reported
    // as dropped.
    state.counters["dropped"] = double(seconds_long * frame_rate) - double(frames) / plays;
}

void BM_MediaPlayerPlayback(benchmark::State& state) {
    const fs::path& file = video_file();
    runtime::QtApp& app = qt_app();
    double cpu = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto player = app.new_entity<documents::MediaPlayer>([&](documents::MediaPlayer::Cx& cx) {
            return documents::MediaPlayer(cx, documents::MediaKind::Video, file);
        });
        qint64 last = 0;
        bool started = false;
        auto seen = app.observe(player, [&] {
            const documents::MediaPlayer& p = player.read(app);
            // The observer can be called for changes other than a new picture, such as a change of
            // state, so a frame counts only when its cache key differs from the last one seen.
            if (p.frame() && p.frame()->cacheKey() != last) {
                last = p.frame()->cacheKey();
                ++frames;
            }
        });
        // Opening the file is waited out before the first CPU reading, which leaves only the
        // playing in the figure.
        run_until([&] { return std::holds_alternative<documents::MediaPlayer::Ready>(player.read(app).state()); },
                  std::chrono::seconds(10));
        const double before = cpu_seconds();
        player.update(app, [](documents::MediaPlayer& p, documents::MediaPlayer::Cx& cx) { p.toggle(cx); });
        run_until(
            [&] {
                const bool playing = player.read(app).playing();
                started = started || playing;
                // Right after the toggle the player may not be playing yet; without `started` the
                // first check could take that for the end.
                return started && !playing;
            },
            std::chrono::seconds(seconds_long + 10));
        cpu += cpu_seconds() - before;
    }
    report(state, cpu, frames);
}
BENCHMARK(BM_MediaPlayerPlayback)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_BareSinkPlayback(benchmark::State& state) {
    const fs::path& file = video_file();
    double cpu = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        QMediaPlayer player;
        QVideoSink sink;
        player.setVideoSink(&sink);
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&](const QVideoFrame& frame) {
            // The conversion is the work being compared, so it is done for each frame delivered;
            // only those that give a picture are counted.
            const QImage image = frame.toImage();
            if (!image.isNull()) ++frames;
        });
        bench_support::bare_play_from(player, file);
        run_until([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }, std::chrono::seconds(10));
        const double before = cpu_seconds();
        player.play();
        // The end is read from the media status here; a play that never gets there is given up
        // after 16 seconds.
        run_until([&] { return player.mediaStatus() == QMediaPlayer::EndOfMedia; },
                  std::chrono::seconds(seconds_long + 10));
        cpu += cpu_seconds() - before;
    }
    report(state, cpu, frames);
}
BENCHMARK(BM_BareSinkPlayback)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must stay the first statement: changing the environment while other threads may read it is a
    // data race, and the benchmarks start Qt and its media threads.
    platform::change_environment_before_threads(documents::media_engine_environment());
    const int result = run_window_benchmarks(argc, argv);
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing, so the benchmarks' own result
    // is still returned.
    fs::remove_all(bench_folder(), ignored);
    return result;
}
