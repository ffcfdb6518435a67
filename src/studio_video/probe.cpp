/*
 * Learns a video's length, upright size, rate and sound, then uses the reader named in the
 * resulting probe for later questions about that video. Opening tries the in-process reader and
 * turns to ffprobe when that fails; the ffprobe path parses JSON strictly and rejects a video
 * without a positive length or a usable size. Frame times and single frames then follow the
 * backend stored in the probe, so a probe has to be made before either can be asked for. The
 * ffmpeg path runs a fresh process for each question and keeps nothing between calls. The ordering
 * helpers at the end are pure functions of their arguments.
 */
#include "studio_video/probe.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/json.h"
#include "studio_video/native.h"

namespace fs = std::filesystem;

namespace studio {

namespace {

// The whole text must be one finite number, so "12abc", "N/A", "inf" and the empty string all give
// none. Blanks are trimmed by hand because from_chars accepts no leading whitespace and would
// leave trailing blanks unread, and the "\r" goes so that CRLF output parses too.
std::optional<double> decimal(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> string_number(const base::Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return decimal(it->get_ref<const std::string&>());
}

// Accepts only a JSON integer from 1 to 4294967295; a string "1920" or a fraction gives none.
// Signed and unsigned values are read separately so that a huge unsigned one is compared before it
// is narrowed.
std::optional<std::uint32_t> size_member(const base::Json& stream, std::string_view key) {
    const auto it = stream.find(key);
    if (it == stream.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v == 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        return std::uint32_t(v);
    }
    const auto v = it->get<std::int64_t>();
    if (v <= 0 || v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return std::uint32_t(v);
}

// The first numeric rotation in the side data wins, and the "rotate" tag, which is text, is asked
// only when there is none. The sign is kept, so the caller has to cope with negative degrees.
std::optional<double> rotation_of(const base::Json& stream) {
    if (const auto list = stream.find("side_data_list"); list != stream.end() && list->is_array())
        for (const auto& entry : *list)
            if (entry.is_object())
                if (const auto r = entry.find("rotation"); r != entry.end() && r->is_number()) return r->get<double>();
    if (const auto tags = stream.find("tags"); tags != stream.end()) return string_number(*tags, "rotate");
    return std::nullopt;
}

std::optional<double> rate_member(const base::Json& stream, std::string_view key) {
    const auto it = stream.find(key);
    if (it == stream.end() || !it->is_string()) return std::nullopt;
    return parse_frame_rate(it->get_ref<const std::string&>());
}

// Zero, negative and not-a-number rates, and those of 1000 or more, become 30: "90000/1" gives 30,
// while "30000/1001" stays about 29.97.
double usable_rate(double rate) { return rate > 0 && rate < 1000 ? rate : 30; }

// A final newline adds no empty last line, but an empty line in the middle is kept. A "\r" stays
// on its line, and decimal trims it later.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

std::optional<double> parse_frame_rate(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto num = decimal(text.substr(0, slash));
    const auto den = decimal(text.substr(slash + 1));
    // Written as a negated comparison so that "0/0" gives none rather than not-a-number. For the
    // average rate, that none is what lets read_ffprobe_answer go on to r_frame_rate.
    if (!num || !den || !(*den > 0)) return std::nullopt;
    return *num / *den;
}

Outcome<VideoProbe> read_ffprobe_answer(std::string_view json, const FfmpegTools& tools) {
    auto parsed = base::parse_json(json);
    if (!parsed) return base::fail(base::Error("ffprobe's answer").with_cause(parsed.error()));
    const base::Json& answer = *parsed;
    const base::Json* video = nullptr;
    bool sound = false;
    if (answer.is_object())
        if (const auto streams = answer.find("streams"); streams != answer.end() && streams->is_array())
            for (const auto& stream : *streams) {
                if (!stream.is_object()) continue;
                const auto type = stream.find("codec_type");
                if (type == stream.end() || !type->is_string()) continue;
                // The first video stream is the one described, which matches the "v:0" the other
                // ffprobe and ffmpeg calls select. The loop still runs on after it, since an audio
                // stream may come later.
                if (*type == "video" && !video) video = &stream;
                if (*type == "audio") sound = true;
            }
    if (!video) return base::fail("no video in it");
    std::optional<double> duration;
    // The container's length is preferred and the stream's own is the fallback. Both are looked up
    // as strings holding a number, so a numeric JSON member does not count.
    if (const auto format = answer.find("format"); format != answer.end())
        duration = string_number(*format, "duration");
    if (!duration) duration = string_number(*video, "duration");
    if (!duration || !(*duration > 0)) return base::fail("ffprobe cannot tell how long it is");
    const auto width = size_member(*video, "width");
    const auto height = size_member(*video, "height");
    if (!width || !height) return base::fail("ffprobe cannot tell the frame size");
    bool sideways = false;
    // Adding 180 after the first remainder brings negative turns into range: -90 gives -90, then
    // 90, so it is sideways, and 270 gives 90 as well. 180 gives 0 and leaves width and height
    // unswapped.
    if (const auto degrees = rotation_of(*video)) sideways = ((std::lround(*degrees) % 180) + 180) % 180 == 90;
    double rate = 30;
    if (const auto avg = rate_member(*video, "avg_frame_rate"))
        rate = usable_rate(*avg);
    else if (const auto r = rate_member(*video, "r_frame_rate"))
        rate = usable_rate(*r);
    return VideoProbe{FfmpegBackend{tools},        *duration, sideways ? *height : *width,
                      sideways ? *width : *height, rate,      sound};
}

// The protocol whitelist keeps ffprobe to files and pipes, so a playlist that names network
// addresses does not make it fetch them. The other ffprobe and ffmpeg calls here carry the same
// list.
Outcome<VideoProbe> ffprobe_video(const FfmpegTools& tools, const fs::path& path) {
    const std::string answer =
        QM_TRY(run_tool(tools.ffprobe, {"-protocol_whitelist", "file,pipe", "-v", "error", "-print_format", "json",
                                        "-show_streams", "-show_format", tool_file_argument(path)}));
    return read_ffprobe_answer(answer, tools);
}

std::chrono::milliseconds frame_listing_limit(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return tool_time_limit;
    // A length past ten hours is a header's nonsense more likely than a
    // video's, and the sum stays in range.
    const double counted = std::min(seconds, 36'000.0);
    // A video of 90.5 seconds adds 90,500 ms to the tools' limit, and the cap adds at most
    // 36,000,000 ms.
    return tool_time_limit + std::chrono::milliseconds(std::llround(counted * 1000));
}

Outcome<std::vector<double>> ffprobe_frame_times(const FfmpegTools& tools, const fs::path& path, double seconds) {
    auto answer = run_tool(tools.ffprobe,
                           {"-protocol_whitelist", "file,pipe", "-v", "error", "-select_streams", "v:0",
                            "-show_entries", "packet=pts_time", "-of", "csv=p=0", tool_file_argument(path)},
                           frame_listing_limit(seconds));
    if (!answer) return base::fail(std::move(answer).error().context("could not list the video's frame times"));
    std::vector<double> times;
    // With "csv=p=0" each line is a bare time. Packets without a timestamp print "N/A", which
    // decimal refuses, so they are left out instead of failing the listing.
    for (const std::string& line : lines_of(*answer))
        if (const auto t = decimal(line)) times.push_back(*t);
    // Packets arrive in decoding order, which differs from display order when the video has
    // B-frames, so the times have to be sorted before anyone uses them.
    sort_frame_times(times);
    return times;
}

std::optional<double> shown_frame_time(const fs::path& ffprobe, const fs::path& path, double time) {
    // Asks for packets from one second before to two seconds after: 5 gives "4.000000%7.000000",
    // and 0.4 gives "0.000000%2.400000" because the start is held at zero.
    const std::string interval = fixed(std::max(time - 1, 0.0), 6) + "%" + fixed(time + 2, 6);
    auto answer = run_tool(ffprobe, {"-protocol_whitelist", "file,pipe", "-v", "error", "-select_streams", "v:0",
                                     "-read_intervals", interval, "-show_entries", "packet=pts_time:format=start_time",
                                     "-of", "csv", tool_file_argument(path)});
    if (!answer) return std::nullopt;
    std::vector<double> packets;
    double start_time = 0;
    for (const std::string& line : lines_of(*answer)) {
        // Here the csv keeps its section names, so lines look like "packet,1.234" and
        // "format,0.000", and the name tells the two kinds apart. Anything after a second comma is
        // dropped.
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string_view kind = std::string_view(line).substr(0, comma);
        std::string_view rest = std::string_view(line).substr(comma + 1);
        rest = rest.substr(0, rest.find(','));
        const auto value = decimal(rest);
        if (!value) continue;
        if (kind == "packet") packets.push_back(*value);
        if (kind == "format") start_time = *value;
    }
    // The interval was chosen before the start offset was known, so it is relied on only when that
    // offset is at most one second either way. None makes ffmpeg_frame_at seek to the time it was
    // given.
    if (std::abs(start_time) > 1 || packets.empty()) return std::nullopt;
    std::optional<double> best;
    for (double p : packets) {
        const double t = p - start_time;
        // Picks the latest packet at or before the time, whatever order the packets came in. The
        // 0.0001 s of slack keeps a frame whose time differs from the asked one only by rounding:
        // asked for 1.0, a packet at 1.00005 still counts.
        if (t <= time + 0.0001 && (!best || t > *best)) best = t;
    }
    return best;
}

Outcome<Picture> ffmpeg_frame_at(const FfmpegTools& tools, const fs::path& path, const VideoProbe& probe, double time) {
    // Seeking to the shown frame's own time matters because ffmpeg's input seek drops frames
    // before the position. With frames at 1.00 and 1.04, seeking to 1.02 would yield the later
    // one, though the earlier is on screen.
    const double ss = shown_frame_time(tools.ffprobe, path, time).value_or(time);
    std::string bytes = QM_TRY(run_tool(
        tools.ffmpeg, {"-v", "error", "-ss", fixed(ss, 6), "-protocol_whitelist", "file,pipe", "-i",
                       tool_file_argument(path), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", "-"}));
    if (bytes.empty()) return base::fail(fmt::format("ffmpeg found no frame at {:.3f}s", time));
    Picture picture(probe.width, probe.height);
    // The copy below takes its length from the picture, so a shorter answer has to be refused here
    // or the copy would read past the end of `bytes`.
    if (bytes.size() < picture.pixels.size()) return base::fail("ffmpeg gave a frame of another size");
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), picture.pixels.size(), picture.pixels.data());
    return picture;
}

// The in-process error is reported only when the ffmpeg tools are not found, as the cause of that
// message. Once they are found, their own result stands, success or failure.
Outcome<VideoProbe> probe_video(const fs::path& path) {
    auto native = native_probe(path);
    if (native) return native;
    const auto tools = find_ffmpeg_tools();
    if (!tools)
        return base::fail(
            base::Error("Quillmarch cannot read this video, and ffmpeg (which reads more kinds) is not installed")
                .with_cause(native.error()));
    return ffprobe_video(*tools, path);
}

Outcome<std::vector<double>> frame_times(const fs::path& path, const VideoProbe& probe) {
    if (const auto* ff = std::get_if<FfmpegBackend>(&probe.backend))
        return ffprobe_frame_times(ff->tools, path, probe.duration);
    return native_frame_times(path);
}

Outcome<Picture> frame_at(const fs::path& path, const VideoProbe& probe, double time) {
    // Held a millisecond short of the end, where a frame is still on screen: asking a 10 s video
    // for 12 gives 9.999. The inner maximum keeps the bound from going negative for a video
    // shorter than that millisecond.
    const double t = std::min(std::max(time, 0.0), std::max(probe.duration - 0.001, 0.0));
    if (const auto* ff = std::get_if<FfmpegBackend>(&probe.backend)) return ffmpeg_frame_at(ff->tools, path, probe, t);
    // The variant has just two alternatives, so std::get cannot throw once the ffmpeg one has been
    // ruled out. Start and end are the same time because a single frame is wanted.
    auto frames = QM_TRY(NativeFrames::open(path, std::get<NativeBackend>(probe.backend).quarter_turns, t, t));
    auto first = QM_TRY(frames.next());
    if (!first) return base::fail("no frame at that time");
    return std::move(first->picture);
}

void order_frame_times(std::vector<double>& times) {
    // A plain `<` is not a valid sort order once a not-a-number is present; strong_order gives
    // every double a place.
    std::stable_sort(times.begin(), times.end(),
                     [](double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; });
}

void sort_frame_times(std::vector<double>& times) {
    order_frame_times(times);
    std::vector<double> kept;
    kept.reserve(times.size());
    for (double t : times)
        if (kept.empty() || !(t - kept.back() < 1e-6)) kept.push_back(t);
    times = std::move(kept);
}

void order_strip_keys(std::vector<std::int64_t>& keys, const std::vector<std::int64_t>& wanted) {
    // With 10 wanted, the keys 8, 10 and 15 lie at distances 2, 0 and 5 and come out as 15, 8, 10.
    // With nothing wanted all distances are equal, and the stable sort leaves the keys as they
    // were.
    const auto distance = [&](std::int64_t key) {
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (std::int64_t w : wanted) {
            const std::int64_t d = key > w ? key - w : w - key;
            best = std::min(best, d < 0 ? std::numeric_limits<std::int64_t>::max() : d);
        }
        return best;
    };
    std::stable_sort(keys.begin(), keys.end(),
                     [&](std::int64_t a, std::int64_t b) { return distance(a) > distance(b); });
}

std::int64_t thumbnail_key(double time) {
    if (std::isnan(time)) return 0;
    const double k = std::round(time * 4);
    // Converting a double outside the integer's range is undefined, so both ends, infinities
    // included, are caught first. 9.2e18 lies just below the largest 64-bit value. In the ordinary
    // case 1.1 s gives 4.4 and so key 4.
    if (k >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (k <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(k);
}

}  // namespace studio
