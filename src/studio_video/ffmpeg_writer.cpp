/*
 * Writes the edited video by feeding raw RGBA frames to an ffmpeg child over a pipe, or through
 * the in-process writer when the probe used that backend, the codec is not WebM and it starts
 * without error. The writer is started with the whole command line fixed; frames are then pushed
 * one by one until the sink is finished or discarded. Meanwhile a second thread reads ffmpeg's
 * error output and keeps its end under a mutex, and that text gives the cause when a write or the
 * exit fails. The same thread watches the stop flag, as the pushing thread may be blocked in a
 * write.
 */
#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "base/thread_name.h"
#include "env/login_env.h"
#include "platform/process.h"
#include "studio_video/writer.h"

namespace fs = std::filesystem;

namespace studio {

// ffmpeg applies options to the next input or output named, so the raw format, size and rate must
// stand before `pipe:0` and the codec options before the output. Input 0 is the picture; input 1,
// the source file, is added only for its sound.
std::vector<std::string> ffmpeg_writer_arguments(std::string_view encoder, VideoCodec codec, const VideoPlan& plan,
                                                 std::string_view source, std::string_view output) {
    std::vector<std::string> a{"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba"};
    a.insert(a.end(), {"-s", fmt::format("{}x{}", plan.width, plan.height), "-r", fixed(plan.fps, 4), "-i", "pipe:0"});
    const bool sound = !plan.sound_parts.empty();
    if (sound) {
        a.insert(a.end(), {"-protocol_whitelist", "file,pipe", "-i", std::string(source)});
        std::string graph;
        for (std::size_t i = 0; i < plan.sound_parts.size(); ++i) {
            const SoundPart& p = plan.sound_parts[i];
            // adelay counts in milliseconds: a part that starts at 1.5 s of the output gets 1500.
            const long delay = std::max(0L, std::lround(p.output_start * 1000));
            // asetpts restarts the cut's timestamps at 0, so that the delay alone sets where the
            // part lands. `all=1` delays every channel, not just the first.
            graph += fmt::format("[1:a]atrim={}:{},asetpts=PTS-STARTPTS,adelay={}:all=1[a{}];",
                                 fixed(p.source_start, 4), fixed(p.source_end, 4), delay, i);
        }
        for (std::size_t i = 0; i < plan.sound_parts.size(); ++i) graph += fmt::format("[a{}]", i);
        // Two parts give `[a0][a1]amix=inputs=2`. Without normalize=0 the mixer would turn each
        // part down according to the number of inputs.
        graph += fmt::format("amix=inputs={}:normalize=0:dropout_transition=0[aout]", plan.sound_parts.size());
        // Once one stream is mapped, ffmpeg picks none by itself, so the picture has to be named
        // beside the mix.
        a.insert(a.end(), {"-filter_complex", graph, "-map", "0:v", "-map", "[aout]"});
    }
    // The peak is one and a half times the average and the buffer holds two seconds of it: 4000000
    // gives 6000000 and 8000000. The casts make the sums in 64 bits, out of reach of a 32-bit
    // wrap.
    a.insert(a.end(), {"-c:v", std::string(encoder), "-b:v", std::to_string(plan.bit_rate), "-maxrate",
                       std::to_string(std::uint64_t(plan.bit_rate) + plan.bit_rate / 2), "-bufsize",
                       std::to_string(std::uint64_t(plan.bit_rate) * 2)});
    if (codec == VideoCodec::WebM) {
        a.insert(a.end(), {"-pix_fmt", "yuv420p", "-deadline", "realtime", "-row-mt", "1"});
        if (sound) a.insert(a.end(), {"-c:a", "libopus", "-b:a", "128k"});
    } else {
        // faststart moves the index to the front after the last frame, which needs an output that
        // can be rewound, not a pipe.
        a.insert(a.end(), {"-pix_fmt", "yuv420p", "-movflags", "+faststart"});
        if (encoder == "libx264" || encoder == "libx265") a.insert(a.end(), {"-preset", "veryfast"});
        // Apple's players expect HEVC in MP4 under this tag rather than ffmpeg's default, hev1.
        if (codec == VideoCodec::Hevc) a.insert(a.end(), {"-tag:v", "hvc1"});
        if (sound) a.insert(a.end(), {"-c:a", "aac", "-b:a", "128k"});
    }
    // Named by its container, not its file name: the file written is the
    // descriptor of a temporary file.
    a.insert(a.end(), {"-f", codec == VideoCodec::WebM ? "webm" : "mp4", std::string(output)});
    return a;
}

namespace {

constexpr std::size_t error_tail = 64 * 1024;
// Counted from when the drain thread first sees the stop flag, not from when it was set.
constexpr auto kill_after_stop = std::chrono::seconds(5);
constexpr auto linger_after_refusal = std::chrono::seconds(2);

// The pushing thread and the drain thread share the child and the tail. The mutex guards m_tail
// alone, so m_ended is for the pushing thread only.
class FfmpegWriter final : public VideoSink {
public:
    // `stop` may be null; otherwise it must outlive the drain thread, which reads it while it
    // runs. That thread also holds `this`, so the object must stay at one address.
    FfmpegWriter(platform::ChildProcess child, const std::atomic<bool>* stop)
        : m_child(std::make_unique<platform::ChildProcess>(std::move(child))) {
        m_input = m_child->take_stdin();
        auto errors = m_child->take_stderr();
        if (errors) {
            auto pipe = std::make_shared<platform::PipeReader>(std::move(*errors));
            m_drain =
                base::spawn_named_thread("ffmpeg-errors", [this, stop, pipe](std::stop_token) { drain(*pipe, stop); });
        }
    }
    ~FfmpegWriter() override { end(true); }

    bool has_input() const { return m_input.has_value(); }

    // The time is ignored, as raw video carries none: ffmpeg places the frames one after another
    // at the plan's rate, and the caller must push them at that pace and size. An empty picture
    // takes up no place.
    Outcome<void> push_frame(const Picture& frame, double) override {
        if (!m_input) return base::fail("ffmpeg stopped");
        if (frame.pixels.empty()) return {};
        auto written = m_input->write_all(
            std::string_view(reinterpret_cast<const char*>(frame.pixels.data()), frame.pixels.size()));
        if (!written) return base::fail(refused_frames());
        return {};
    }

    // Closing the input tells ffmpeg that the video is over. The errors are read to their end
    // before the wait, so that the child cannot block on a full error pipe and the tail is whole
    // when it is judged.
    Outcome<void> finish() override {
        m_input.reset();
        if (m_drain.joinable()) m_drain.join();
        auto status = m_child->wait();
        if (!status) return base::fail(base::Error("ffmpeg").with_cause(status.error()));
        m_ended = true;
        const std::string tail = told_tail();
        // ffmpeg exits 0 when only its trailer could not be written (a full
        // disk): its words are believed over its exit status.
        if (status->success() && !tells_write_failure(tail)) return {};
        return base::fail(fmt::format("ffmpeg could not write the video: {}",
                                      plain_file_names(told_cause(tail).value_or("it failed"))));
    }

    void discard() override { end(true); }

private:
    // ffmpeg closes its input when it gives up (a full disk, say); its last
    // words say why, once it has ended. One that lingers is ended and told
    // without them.
    base::Error refused_frames() {
        m_input.reset();
        auto status = m_child->wait_for(linger_after_refusal);
        // Keeps `end` from sending a kill to a child that has already exited.
        if (status && *status) m_ended = true;
        // Also joins the drain thread, so the tail read below holds the last words.
        end(true);
        base::Error error("ffmpeg stopped taking frames");
        if (auto cause = told_cause(told_tail()))
            return std::move(error).with_cause(base::Error(plain_file_names(*cause)));
        return error;
    }

    std::string told_tail() {
        std::lock_guard lock(m_mutex);
        return m_tail;
    }

    // A second call changes nothing, so the destructor may follow `finish` or `discard`. The kill
    // comes before the join because the drain thread returns only once the error pipe ends or
    // fails.
    void end(bool kill) {
        m_input.reset();
        if (kill && !m_ended) (void)m_child->kill_group();
        m_ended = true;
        if (m_drain.joinable()) m_drain.join();
    }

    // Wakes every 100 ms even when ffmpeg is silent, to look at the stop flag. After a kill it
    // goes on reading until the pipe ends.
    void drain(platform::PipeReader& pipe, const std::atomic<bool>* stop) {
        std::optional<std::chrono::steady_clock::time_point> stopped_at;
        char buffer[4096];
        for (;;) {
            auto ready = pipe.wait_readable(std::chrono::milliseconds(100));
            if (!ready) return;
            if (!*ready) {
                if (stop && stop->load()) {
                    const auto now = std::chrono::steady_clock::now();
                    if (!stopped_at) stopped_at = now;
                    // A write blocked on a stalled child never reaches the
                    // export's own stop check.
                    if (now - *stopped_at > kill_after_stop) (void)m_child->kill_group();
                }
                continue;
            }
            auto got = pipe.read_some(buffer);
            if (!got || *got == 0) return;
            // Locked after the read, so `told_tail` never waits for the pipe.
            std::lock_guard lock(m_mutex);
            m_tail.append(buffer, *got);
            // The reason for a failure comes last, so the oldest bytes go: 65000 held and 4000
            // read drop the first 3464.
            if (m_tail.size() > error_tail) m_tail.erase(0, m_tail.size() - error_tail);
        }
    }

    std::unique_ptr<platform::ChildProcess> m_child;
    std::optional<platform::PipeWriter> m_input;
    std::mutex m_mutex;
    std::string m_tail;
    bool m_ended = false;
    std::jthread m_drain;
};

}  // namespace

Outcome<std::unique_ptr<VideoSink>> start_ffmpeg_writer(const FfmpegTools& tools, const fs::path& source,
                                                        const VideoPlan& plan, VideoCodec codec, const fs::path& output,
                                                        const std::atomic<bool>* stop) {
    const std::string encoder = QM_TRY(pick_encoder(ffmpeg_encoders(tools.ffmpeg), codec));
    platform::ProcessSpec spec{.program = tools.ffmpeg,
                               .arguments = ffmpeg_writer_arguments(encoder, codec, plan, tool_file_argument(source),
                                                                    tool_file_argument(output)),
                               .environment = env::login_env(),
                               .stdin_mode = platform::Stdio::Piped,
                               .stdout_mode = platform::Stdio::Null,
                               .stderr_mode = platform::Stdio::Piped};
    auto child = platform::ChildProcess::spawn(spec);
    if (!child)
        return base::fail(base::Error(StudioVideoErrorKind::Start, "could not start ffmpeg").with_cause(child.error()));
    auto writer = std::make_unique<FfmpegWriter>(std::move(*child), stop);
    // On this return the writer's destructor ends the child.
    if (!writer->has_input()) return base::fail("no input to ffmpeg");
    return std::unique_ptr<VideoSink>(std::move(writer));
}

Outcome<std::unique_ptr<VideoSink>> open_video_writer(const VideoProbe& probe, const fs::path& source,
                                                      const fs::path& output, VideoPlan plan, VideoCodec codec,
                                                      const std::atomic<bool>* stop) {
    // Without this the filter graph would ask for a sound stream the source does not have, and
    // ffmpeg would refuse to start.
    if (!probe.has_sound) plan.sound_parts.clear();
    std::optional<base::Error> native_failure;
    if (codec != VideoCodec::WebM && std::holds_alternative<NativeBackend>(probe.backend)) {
        auto native = start_native_writer(source, probe.has_sound, plan, codec, output);
        if (native) return native;
        // Kept rather than returned, since ffmpeg gets its turn next; if that fails too, this
        // error is the one passed on, with ffmpeg's as context.
        native_failure = std::move(native).error();
    }
    // The ffmpeg that read the video writes it too.
    const auto* reader = std::get_if<FfmpegBackend>(&probe.backend);
    const auto tools = reader ? std::optional(reader->tools) : find_ffmpeg_tools();
    if (!tools) {
        if (native_failure)
            return base::fail(std::move(*native_failure)
                                  .context("Quillmarch cannot write it, and ffmpeg (which writes more kinds) is not "
                                           "installed"));
        return base::fail(fmt::format("{} is written with ffmpeg here, and ffmpeg is not installed",
                                      codec_names[std::size_t(codec)]));
    }
    auto started = start_ffmpeg_writer(*tools, source, plan, codec, output, stop);
    if (started) return started;
    if (native_failure)
        return base::fail(std::move(*native_failure)
                              .context(fmt::format("ffmpeg could not either: {}", started.error().with_causes())));
    return started;
}

}  // namespace studio
