/*
 * Checks that a video is described and decoded the same way by the in-process reader and by the
 * external ffmpeg tools. Tests that need real clips take them from the shared fixtures and skip
 * when there are none. The others feed in fixed JSON, plain numbers or small shell scripts that
 * act as the tools, so they run without ffmpeg. Between them they cover probing, frame times,
 * single pictures, frame streams, and finding and running the tools.
 */
#include "studio_video/probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "documents/viewers/video_turn.h"
#include "studio_video/frames.h"
#include "studio_video/native.h"
#include "studio_video/tests/fixtures.h"
#include "studio_video/tools.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace studio {
namespace {

using testing::quoted;

// Only the native backend is asked for its turns; with the other one the answer is 0, so a 0 from
// here proves something only for a native probe.
std::uint8_t turns_of(const VideoProbe& probe) {
    if (const auto* n = std::get_if<NativeBackend>(&probe.backend)) return n->quarter_turns;
    return 0;
}

TEST(VideoProbe, both_readers_agree_on_every_fixture) {
    QM_NEED_FIXTURES();
    const auto tools = *testing::tools();
    struct Row {
        fs::path path;
        std::uint32_t width, height;
        std::uint8_t turns;
        bool sound;
    };
    // Width and height are those after turning: the 320 × 180 clip with three quarter turns is
    // expected as 180 × 320. The uneven clip is left out, because the checks below expect 2 s at
    // 30 fps from each row.
    const Row rows[] = {{fx.plain, 320, 180, 0, true},
                        {fx.turned, 180, 320, 3, true},
                        {fx.silent, 320, 180, 0, false},
                        {fx.colon, 320, 180, 0, true},
                        {fx.dash, 320, 180, 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.filename().string());
        auto native = native_probe(row.path);
        auto outside = ffprobe_video(tools, row.path);
        ASSERT_TRUE(native) << native.error().with_causes();
        ASSERT_TRUE(outside) << outside.error().with_causes();
        // Takes addresses so both probes go through the same checks without being copied.
        for (const VideoProbe* p : {&*native, &*outside}) {
            EXPECT_NEAR(p->duration, 2.0, 0.1);
            EXPECT_EQ(p->width, row.width);
            EXPECT_EQ(p->height, row.height);
            EXPECT_NEAR(p->frame_rate, 30, 0.01);
            EXPECT_EQ(p->has_sound, row.sound);
        }
        EXPECT_EQ(turns_of(*native), row.turns);
        // The file preview reads the same turn from the track header.
        EXPECT_EQ(documents::video_turn(row.path), row.turns * 90);
        EXPECT_TRUE(std::holds_alternative<FfmpegBackend>(outside->backend));
    }
}

// The colon in the clip's name must not keep the native reader from opening it. A text file with a
// video's extension must be refused with a message, so the extension alone is not enough.
TEST(VideoProbe, the_opening_probe_reads_in_process_first) {
    QM_NEED_FIXTURES();
    auto probe = probe_video(fx.colon);
    ASSERT_TRUE(probe) << probe.error().with_causes();
    EXPECT_TRUE(std::holds_alternative<NativeBackend>(probe->backend));
    qm_test::TempDir dir;
    const fs::path text = dir.write("notes.mp4", "not a video at all");
    auto refused = probe_video(text);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().message().empty());
}

TEST(VideoProbe, ffprobe_answers_are_read_as_told) {
    const FfmpegTools tools{"/x/ffmpeg", "/x/ffprobe"};
    struct Row {
        const char* json;
        const char* error;
        double duration = 0, rate = 0;
        std::uint32_t width = 0, height = 0;
        bool sound = false;
    };
    // An average rate of 0/0 gives way to 30000/1001, about 29.97. An average of 2000/1 with no
    // other rate ends as 30, and so does a missing rate. A rotation of -90 swaps 1920 × 1080 to
    // 1080 × 1920, while 180 keeps the sides. The length comes from the stream when the format has
    // none. A zero or fractional width counts as no size.
    const Row rows[] = {
        {R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"avg_frame_rate":"0/0",
             "r_frame_rate":"30000/1001"}],"format":{"duration":"4.5"}})",
         nullptr, 4.5, 30000.0 / 1001, 1920, 1080, false},
        {R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"avg_frame_rate":"2000/1",
             "side_data_list":[{"displaymatrix":"x"},{"rotation":-90}],"duration":"3.5"},{"codec_type":"audio"}],
             "format":{}})",
         nullptr, 3.5, 30, 1080, 1920, true},
        {R"({"streams":[{"codec_type":"video","width":64,"height":48,"tags":{"rotate":"180"}}],
             "format":{"duration":"1"}})",
         nullptr, 1, 30, 64, 48, false},
        {R"({"streams":[{"codec_type":"audio"}],"format":{"duration":"1"}})", "no video in it"},
        {R"({"streams":[{"codec_type":"video","width":64,"height":48}],"format":{"duration":"N/A"}})",
         "ffprobe cannot tell how long it is"},
        {R"({"streams":[{"codec_type":"video","width":0,"height":48}],"format":{"duration":"2"}})",
         "ffprobe cannot tell the frame size"},
        {R"({"streams":[{"codec_type":"video","width":64.5,"height":48}],"format":{"duration":"2"}})",
         "ffprobe cannot tell the frame size"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        auto probe = read_ffprobe_answer(row.json, tools);
        // Rows with an error leave the expected numbers at zero, so they must stop here before the
        // value checks.
        if (row.error) {
            ASSERT_FALSE(probe);
            EXPECT_EQ(probe.error().with_causes(), row.error);
            continue;
        }
        ASSERT_TRUE(probe) << probe.error().with_causes();
        EXPECT_DOUBLE_EQ(probe->duration, row.duration);
        EXPECT_NEAR(probe->frame_rate, row.rate, 1e-9);
        EXPECT_EQ(probe->width, row.width);
        EXPECT_EQ(probe->height, row.height);
        EXPECT_EQ(probe->has_sound, row.sound);
    }
    // JSON cut short gives a general message with the parser's complaint as a cause. Text after a
    // complete object is refused too, and a rate needs both a slash and a divisor other than zero.
    auto broken = read_ffprobe_answer("{\"streams\": [", tools);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "ffprobe's answer");
    EXPECT_FALSE(broken.error().causes().empty());
    EXPECT_FALSE(read_ffprobe_answer("{} x", tools));
    EXPECT_EQ(parse_frame_rate("25"), std::nullopt);
    EXPECT_EQ(parse_frame_rate("1/0"), std::nullopt);
}

// Ordering alone keeps all four entries, duplicates included, and puts -0.0 before 0.0. The
// sorting call also merges: 1.0 and 1.0000005 are half a microsecond apart and become one entry,
// as do the two 0.5s.
TEST(VideoFrameTimes, are_sorted_by_total_order_and_merged) {
    std::vector<double> times{0.5, -0.0, 0.0, 0.25};
    order_frame_times(times);
    ASSERT_EQ(times.size(), 4u);
    // -0.0 == 0.0 is true, so only the sign bit can show which zero came first.
    EXPECT_TRUE(std::signbit(times[0]));
    EXPECT_FALSE(std::signbit(times[1]));
    EXPECT_EQ(times[2], 0.25);
    EXPECT_EQ(times[3], 0.5);
    std::vector<double> close{1.0, 0.5, 1.0000005, 0.5};
    sort_frame_times(close);
    EXPECT_EQ(close, (std::vector<double>{0.5, 1.0}));

    // 7 lies between 3 and 9 and moves to the front, while 10 and 2 keep their order. With an
    // empty second argument nothing moves.
    std::vector<std::int64_t> keys{10, 2, 7};
    order_strip_keys(keys, {3, 9});
    EXPECT_EQ(keys, (std::vector<std::int64_t>{7, 10, 2}));
    order_strip_keys(keys, {});
    EXPECT_EQ(keys, (std::vector<std::int64_t>{7, 10, 2}));
    // These values fit steps of a quarter second rounded to the nearest: 1.1 × 4 = 4.4 gives 4,
    // and 1.125 × 4 = 4.5 goes up to 5. NaN must give 0, since converting it to an integer is
    // undefined.
    EXPECT_EQ(thumbnail_key(1.1), 4);
    EXPECT_EQ(thumbnail_key(1.125), 5);
    EXPECT_EQ(thumbnail_key(std::nan("")), 0);
}

TEST(VideoFrameTimes, both_readers_list_every_frame_of_an_uneven_video) {
    QM_NEED_FIXTURES();
    auto native = native_frame_times(fx.uneven);
    auto outside = ffprobe_frame_times(*testing::tools(), fx.uneven, 1);
    ASSERT_TRUE(native) << native.error().with_causes();
    ASSERT_TRUE(outside) << outside.error().with_causes();
    ASSERT_EQ(native->size(), 5u);
    ASSERT_EQ(outside->size(), 5u);
    // Container time bases round differently from decimal seconds, so the two lists may differ by
    // up to 2 ms.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR((*native)[i], (*outside)[i], 0.002) << i;
    EXPECT_TRUE(std::is_sorted(native->begin(), native->end()));
}

TEST(VideoFrameTimes, the_listing_limit_grows_with_the_length_and_a_failure_says_what_failed) {
    using std::chrono::minutes;
    // The limit is two minutes plus the video's length, so 7200 s gives 122 minutes. Zero,
    // negative, NaN and infinite lengths add nothing, and the added part stops at ten hours, which
    // keeps 1e300 from overflowing the milliseconds.
    const struct {
        double seconds;
        std::chrono::milliseconds limit;
    } rows[] = {
        {0, minutes(2)},
        {-3, minutes(2)},
        {std::nan(""), minutes(2)},
        {HUGE_VAL, minutes(2)},
        {90, minutes(2) + std::chrono::seconds(90)},
        {7200, minutes(122)},
        {1e300, minutes(2) + std::chrono::hours(10)},
    };
    for (const auto& row : rows) EXPECT_EQ(frame_listing_limit(row.seconds), row.limit) << row.seconds;

    qm_test::TempDir dir;
    // The script repeats its eleventh argument, so the test relies on the file being in that place
    // on the ffprobe command line; adding or moving options there means changing this number. The
    // braces matter, as $11 would be read as $1 followed by a 1.
    const fs::path complains =
        dir.write("ffprobe", "#!/bin/sh\necho \"${11}: Invalid data found when processing input\" >&2\nexit 1\n", 0755);
    auto failed = ffprobe_frame_times(FfmpegTools{"/x/ffmpeg", complains}, "/videos/clip.mp4", 3600);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().with_causes(),
              "could not list the video's frame times: /videos/clip.mp4: Invalid data found when processing input");
}

// Gives the average difference per channel byte, from 0 to 255. The second picture must have at
// least as many bytes as the first. Two empty pictures give NaN, which fails a less-than check.
double mean_difference(const Picture& a, const Picture& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

TEST(VideoFrameAt, the_shown_frame_matches_ffmpegs_own_picture) {
    QM_NEED_FIXTURES();
    const auto reference = testing::shell_output("ffmpeg -v error -ss 1 -i " + quoted(fx.turned) +
                                                 " -frames:v 1 -f rawvideo -pix_fmt rgba -");
    // A turned RGBA frame is 180 × 320 × 4 = 230400 bytes. This must hold before the copy below,
    // which would otherwise write past the picture or leave part of it unfilled.
    ASSERT_EQ(reference.size(), std::size_t(180) * 320 * 4);
    Picture expected(180, 320);
    std::copy(reference.begin(), reference.end(), expected.pixels.begin());
    auto native_probe_result = native_probe(fx.turned);
    auto outside_probe = ffprobe_video(*testing::tools(), fx.turned);
    ASSERT_TRUE(native_probe_result && outside_probe);
    // Each probe carries its own backend, so the same call is tried through both readers. A mean
    // below 3 leaves room for small differences in colour conversion but not for a wrong turn.
    for (const VideoProbe* probe : {&*native_probe_result, &*outside_probe}) {
        auto frame = frame_at(fx.turned, *probe, 1.0);
        ASSERT_TRUE(frame) << frame.error().with_causes();
        ASSERT_EQ(frame->width, 180u);
        ASSERT_EQ(frame->height, 320u);
        EXPECT_LT(mean_difference(*frame, expected), 3.0);
    }
    // Past the end the last frame is shown, before the start the first.
    EXPECT_TRUE(frame_at(fx.plain, *native_probe(fx.plain), 99));
    EXPECT_TRUE(frame_at(fx.plain, *native_probe(fx.plain), -1));
}

// Both ends of the span count: at 30 fps, 0.5 s is frame 15 and 1.0 s is frame 30, which makes 16
// frames.
TEST(VideoFrameStream, the_in_process_reader_gives_a_span_in_order) {
    QM_NEED_FIXTURES();
    auto frames = NativeFrames::open(fx.plain, 0, 0.5, 1.0);
    ASSERT_TRUE(frames) << frames.error().with_causes();
    std::vector<double> times;
    // An error ends this loop just as the end of the span does; the last time and the count below
    // would then be wrong and show it.
    while (auto next = frames->next()) {
        if (!*next) break;
        times.push_back((*next)->time);
    }
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.front(), 0.5, 0.001);
    EXPECT_NEAR(times.back(), 1.0, 0.001);
    EXPECT_EQ(times.size(), 16u);
}

TEST(VideoFrameStream, a_stream_cut_inside_a_frame_gives_only_whole_frames) {
    qm_test::TempDir dir;
    // 2.5 frames of 4 × 2 pixels, then the end.
    const fs::path fake = dir.write("ffmpeg", "#!/bin/sh\nhead -c 80 /dev/zero\n", 0755);
    platform::ProcessSpec spec;
    spec.program = fake;
    spec.stderr_mode = platform::Stdio::Null;
    auto child = platform::ChildProcess::spawn(spec);
    ASSERT_TRUE(child);
    // The output has to be taken before the child itself is moved into the reader.
    auto out = child->take_stdout();
    // Times start at 10 and step by 1/25 s, so the second frame is at 10.04.
    FfmpegFrames frames(std::move(*child), std::move(*out), 4, 2, 10, 25);
    std::vector<double> times;
    for (;;) {
        auto next = frames.next();
        // The incomplete tail must come back as a normal end, an empty value, and not as an error.
        ASSERT_TRUE(next);
        if (!*next) break;
        EXPECT_EQ((*next)->picture.pixels.size(), 32u);
        times.push_back((*next)->time);
    }
    ASSERT_EQ(times.size(), 2u);
    EXPECT_DOUBLE_EQ(times[0], 10);
    EXPECT_DOUBLE_EQ(times[1], 10.04);
    // Asking again after the end must give the end again.
    auto again = frames.next();
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

TEST(VideoFrameStream, ffmpeg_gives_frames_at_the_asked_rate_and_ends_when_dropped) {
    QM_NEED_FIXTURES();
    auto probe = ffprobe_video(*testing::tools(), fx.dash);
    ASSERT_TRUE(probe);
    // One second at 10 fps from a 30 fps clip gives about ten frames; the check below allows one
    // more or less, for rounding at the edges.
    auto frames = open_ffmpeg_frames(*testing::tools(), fx.dash, *probe, 0.5, 1.5, 10);
    ASSERT_TRUE(frames) << frames.error().with_causes();
    int count = 0;
    while (auto next = frames->next()) {
        if (!*next) break;
        EXPECT_EQ((*next)->picture.width, 320u);
        ++count;
    }
    EXPECT_NEAR(count, 10, 1);
}

TEST(ToolLookup, the_path_wins_then_the_fixed_folders_in_order) {
    qm_test::TempDir dir;
    const fs::path first = dir.path() / "first", second = dir.path() / "second";
    // A folder that bears the tool's name comes first in the search and must be passed over, so
    // the real file in the second folder is found.
    fs::create_directories(first / "ffmpeg");
    const fs::path real = dir.write("second/ffmpeg", "#!/bin/sh\n", 0755);
    dir.write("second/ffprobe.exe", "#!/bin/sh\n", 0755);
    fs::create_directories(dir.path() / "third");
    fs::create_symlink(real, dir.path() / "third" / "ffprobe");
    const fs::path folders[] = {first, second, dir.path() / "third"};
    EXPECT_EQ(find_tool(fs::path("/on/path/ffmpeg"), "ffmpeg", folders), fs::path("/on/path/ffmpeg"));
    EXPECT_EQ(find_tool(std::nullopt, "ffmpeg", folders), real);
    // A link to a real program counts; no extension is added.
    EXPECT_EQ(find_tool(std::nullopt, "ffprobe", folders), dir.path() / "third" / "ffprobe");
    // A name found in none of the folders gives an empty result.
    EXPECT_EQ(find_tool(std::nullopt, "ffplay", folders), std::nullopt);
}

TEST(ToolRun, a_failure_names_the_file_by_its_path_and_a_hung_tool_is_stopped) {
    qm_test::TempDir dir;
    // A stand-in that complains as ffprobe does, naming the file as given.
    const fs::path complains =
        dir.write("ffprobe", "#!/bin/sh\necho \"$1: Invalid data found when processing input\" >&2\nexit 1\n", 0755);
    // The tool gets the path in the form made here and repeats it in its complaint, yet the
    // message must show the plain path.
    const std::string file = tool_file_argument("/videos/clip.mp4");
    auto failed = run_tool(complains, {file});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "/videos/clip.mp4: Invalid data found when processing input");

    const fs::path hangs = dir.write("hangs", "#!/bin/sh\nsleep 30\n", 0755);
    // The script sleeps for 30 s against a limit of 300 ms, so the call can only return early by
    // stopping it. The message names the program by its file name and states the limit.
    auto stopped = run_tool(hangs, {}, std::chrono::milliseconds(300));
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(),
              "hangs did not finish within 300 ms, so it was stopped; the file may be damaged or on a drive that does "
              "not answer");
}

}  // namespace
}  // namespace studio
