/*
 * Gives the frames of one span of a video, either from ffmpeg's raw output on a pipe or from the
 * in-process reader, as the probe's backend decides. Raw video carries neither size nor time, so
 * on the ffmpeg path the size comes from the probe and the times are counted from the start and
 * the rate. Frames the in-process reader left as decoded are converted only when their picture is
 * asked for.
 */
#include "studio_video/frames.h"

#include "env/login_env.h"

namespace fs = std::filesystem;

namespace studio {

FfmpegFrames::FfmpegFrames(platform::ChildProcess child, platform::PipeReader output, std::uint32_t width,
                           std::uint32_t height, double start, double rate)
    : m_child(std::make_unique<platform::ChildProcess>(std::move(child))),
      m_output(std::move(output)),
      m_width(width),
      m_height(height),
      m_start(start),
      m_rate(rate) {}

// A moved-from object has no child left, hence the null check.
FfmpegFrames::~FfmpegFrames() {
    m_output.close();
    if (m_child) (void)m_child->kill_group();
}

Outcome<std::optional<TimedFrame>> FfmpegFrames::next() {
    // Widened before multiplying; 1920 × 1080 makes 8294400 bytes.
    const std::size_t size = std::size_t(m_width) * 4 * m_height;
    // A frame of no bytes would be given without end.
    if (size == 0 || !m_output.is_open()) return std::nullopt;
    Picture picture(m_width, m_height);
    std::size_t filled = 0;
    // A read returns what the pipe holds at that moment, often less than a frame.
    while (filled < size) {
        auto got =
            m_output.read_some(std::span<char>(reinterpret_cast<char*>(picture.pixels.data()) + filled, size - filled));
        if (!got) return base::fail(std::move(got).error());
        if (*got == 0) return std::nullopt;
        filled += *got;
    }
    // With start 2 and rate 30, index 15 has the time 2.5.
    const double time = m_start + double(m_index) / m_rate;
    ++m_index;
    return TimedFrame{time, std::move(picture), std::nullopt};
}

Outcome<FfmpegFrames> open_ffmpeg_frames(const FfmpegTools& tools, const fs::path& path, const VideoProbe& probe,
                                         double start, double end, double rate) {
    // An exact seek to `start` would drop the frame that began earlier and is still showing. So
    // the seek goes back to the time found here, if it is earlier, and the filter takes the
    // difference off again.
    const auto snapped = shown_frame_time(tools.ffprobe, path, start);
    const double ss = snapped && *snapped < start ? *snapped : start;
    const double offset = start - ss;
    // An empty or reversed span still asks for a millisecond.
    const double length = std::max(end - start, 0.001);
    // With start 1.02 and a seek to 1.00, the offset is 0.02: the frame at 1.00 is held at 0 and
    // one at 1.04 moves to 0.02. The comma inside max() is escaped because a bare one would end
    // the filter.
    const std::string filter =
        "setpts=max(PTS-" + fixed(offset, 6) + "/TB\\,0),fps=" + fixed(rate, 4) + ":start_time=0";
    platform::ProcessSpec spec{.program = tools.ffmpeg,
                               .arguments = {"-v", "error", "-ss", fixed(ss, 6), "-protocol_whitelist", "file,pipe",
                                             "-i", tool_file_argument(path), "-t", fixed(length, 4), "-map", "0:v:0",
                                             "-vf", filter, "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
                               .environment = env::login_env(),
                               .stdin_mode = platform::Stdio::Null,
                               .stdout_mode = platform::Stdio::Piped,
                               .stderr_mode = platform::Stdio::Null};
    auto child = platform::ChildProcess::spawn(spec);
    if (!child)
        return base::fail(base::Error(StudioVideoErrorKind::Start, "could not start ffmpeg").with_cause(child.error()));
    auto output = child->take_stdout();
    if (!output) return base::fail("no output from ffmpeg");
    return FfmpegFrames(std::move(*child), std::move(*output), probe.width, probe.height, start, rate);
}

Outcome<FrameReader> FrameReader::open(const fs::path& path, const VideoProbe& probe, double start, double end,
                                       double rate, bool keep_decoded) {
    if (const auto* ff = std::get_if<FfmpegBackend>(&probe.backend))
        return FrameReader(QM_TRY(open_ffmpeg_frames(ff->tools, path, probe, start, end, rate)));
    return FrameReader(QM_TRY(
        NativeFrames::open(path, std::get<NativeBackend>(probe.backend).quarter_turns, start, end, keep_decoded)));
}

Outcome<std::optional<TimedFrame>> FrameReader::next() {
    return std::visit([](auto& stream) { return stream.next(); }, m_stream);
}

// The pointer leads into `frame` itself, so it lasts no longer than `frame` does.
Outcome<const Picture*> FrameReader::picture(TimedFrame& frame) {
    if (frame.decoded && frame.picture.pixels.empty()) {
        auto* native = std::get_if<NativeFrames>(&m_stream);
        if (!native) return base::fail("this frame has no picture");
        frame.picture = QM_TRY(native->picture_of(*frame.decoded));
    }
    return &frame.picture;
}

}  // namespace studio
