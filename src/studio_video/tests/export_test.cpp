/*
 * Exports small videos and reads the results back with ffprobe, ffmpeg and the in-process reader,
 * to check what reached the file instead of what the export reports. The plan and the ffmpeg
 * command line are first tested alone, then whole exports run through both backends, which the
 * tests choose by probing with native_probe or ffprobe_video. Small shell scripts take ffmpeg's
 * place where a failure, a stall or a size cap is needed. After a stop or a failure the tests also
 * look for leftover files, and after a stop for leftover child processes.
 */
#include "studio_video/render_video.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "base/json.h"
#include "studio_video/native.h"
#include "studio_video/tests/fixtures.h"
#include "test_support/file_size_limit.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace studio {
namespace {

using testing::quoted;

// What ffprobe finds in a written file. Fields that were not found stay empty or zero, so the
// comparisons in the tests fail on them.
struct ReadBack {
    std::string codec;
    std::uint32_t width = 0, height = 0;
    long frames = 0;
    // The video's, where the file keeps it with the stream.
    double seconds = 0;
    bool sound = false;
    double sound_seconds = 0;
};

// With -count_frames ffprobe decodes the stream and counts, so the frame number doesn't rest on
// what the file's header claims.
ReadBack read_back(const fs::path& file) {
    const std::string json =
        testing::shell_output("ffprobe -v error -count_frames -print_format json -show_streams " + quoted(file));
    ReadBack out;
    auto parsed = base::parse_json(json);
    if (!parsed) return out;
    for (const auto& s : (*parsed)["streams"]) {
        if (s["codec_type"] == "audio") {
            out.sound = true;
            if (s.contains("duration")) {
                out.sound_seconds = std::stod(s["duration"].get<std::string>());
            } else if (s.contains("tags") && s["tags"].contains("DURATION")) {
                // WebM keeps it as a tag, "HH:MM:SS.fraction".
                const std::string t = s["tags"]["DURATION"].get<std::string>();
                // A tag "00:01:02.500" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5 seconds.
                out.sound_seconds =
                    std::stod(t.substr(0, 2)) * 3600 + std::stod(t.substr(3, 2)) * 60 + std::stod(t.substr(6));
            }
        }
        if (s["codec_type"] != "video") continue;
        out.codec = s["codec_name"].get<std::string>();
        out.width = s["width"].get<std::uint32_t>();
        out.height = s["height"].get<std::uint32_t>();
        out.frames = std::stol(s["nb_read_frames"].get<std::string>());
        if (s.contains("duration")) out.seconds = std::stod(s["duration"].get<std::string>());
    }
    return out;
}

TEST(VideoPlan, takes_rate_size_sound_and_bit_rate_from_the_edit) {
    const VideoProbe hd{NativeBackend{}, 9, 1920, 1080, 29.97, true};
    VideoEdit edit;
    edit.segments = {{0, 2, 1}, {5, 9, 2}};
    VideoExport settings;
    VideoPlan plan = plan_video_output(hd, edit, settings);
    // 29.97 is rounded to 30. The duration is 2 / 1 + 4 / 2 = 4 seconds, and only the part at
    // normal speed carries sound, placed at 0 in the result.
    EXPECT_EQ(plan.fps, 30);
    EXPECT_DOUBLE_EQ(plan.duration, 4);
    EXPECT_EQ(plan.sound_parts, (std::vector<SoundPart>{{0, 2, 0}}));
    // The rate follows the pixels per second: 1920 * 1080 * 30 * 0.075 = 4,665,600. Hevc gets six
    // tenths of that, 2,799,360.
    EXPECT_EQ(plan.bit_rate, 4'665'600u);
    settings.format = VideoFormat::Hevc;
    EXPECT_EQ(plan_video_output(hd, edit, settings).bit_rate, 2'799'360u);
    settings.format = VideoFormat::Gif;
    settings.gif_width = 480;
    plan = plan_video_output(hd, edit, settings);
    // The height follows the width: 480 * 1080 / 1920 = 270. A GIF carries no sound, whatever the
    // edit keeps.
    EXPECT_EQ(plan.width, 480u);
    EXPECT_EQ(plan.height, 270u);
    EXPECT_EQ(plan.fps, 12);
    EXPECT_TRUE(plan.sound_parts.empty());
    VideoEdit cropped;
    cropped.crop = Rect{0, 0, 101, 75};
    cropped.mute = true;
    plan = plan_video_output({NativeBackend{}, 9, 320, 240, 10, true}, cropped, {});
    // The odd crop sides 101 and 75 go down to even ones. 100 * 74 * 10 * 0.075 would be just
    // 5,550 bits a second, so the floor of 400,000 applies.
    EXPECT_EQ(plan.width, 100u);
    EXPECT_EQ(plan.height, 74u);
    EXPECT_EQ(plan.bit_rate, 400'000u);
    EXPECT_TRUE(plan.sound_parts.empty());
}

TEST(FfmpegWriter, its_command_line_is_the_one_told) {
    VideoPlan plan;
    plan.width = 1280, plan.height = 720, plan.fps = 30, plan.bit_rate = 4'000'000;
    plan.sound_parts = {{2, 5, 0}};
    // Input 0 is the raw frames on standard input, input 1 the source, which is opened for its
    // sound alone. ffmpeg applies options to the input or output that follows them, so their order
    // is part of what is checked. From the bit rate of 4,000,000 come a peak of one and a half
    // times and a buffer of twice that rate.
    const std::vector<std::string> expected{
        "-v",
        "error",
        "-y",
        "-f",
        "rawvideo",
        "-pix_fmt",
        "rgba",
        "-s",
        "1280x720",
        "-r",
        "30.0000",
        "-i",
        "pipe:0",
        "-protocol_whitelist",
        "file,pipe",
        "-i",
        "(source)",
        "-filter_complex",
        "[1:a]atrim=2.0000:5.0000,asetpts=PTS-STARTPTS,adelay=0:all=1[a0];[a0]amix=inputs=1:normalize=0:"
        "dropout_transition=0[aout]",
        "-map",
        "0:v",
        "-map",
        "[aout]",
        "-c:v",
        "libx264",
        "-b:v",
        "4000000",
        "-maxrate",
        "6000000",
        "-bufsize",
        "8000000",
        "-pix_fmt",
        "yuv420p",
        "-movflags",
        "+faststart",
        "-preset",
        "veryfast",
        "-c:a",
        "aac",
        "-b:a",
        "128k",
        "-f",
        "mp4",
        "(output)"};
    EXPECT_EQ(ffmpeg_writer_arguments("libx264", VideoCodec::H264, plan, "(source)", "(output)"), expected);
    // Without sound parts the source isn't opened, so one -i remains. The peak for 1001 is 1501.5,
    // cut to 1501.
    plan.sound_parts.clear();
    plan.bit_rate = 1001;
    const auto hevc = ffmpeg_writer_arguments("hevc_nvenc", VideoCodec::Hevc, plan, "s", "o");
    EXPECT_EQ(std::count(hevc.begin(), hevc.end(), "-i"), 1);
    EXPECT_NE(std::find(hevc.begin(), hevc.end(), "1501"), hevc.end());
    EXPECT_NE(std::find(hevc.begin(), hevc.end(), "hvc1"), hevc.end());
    EXPECT_EQ(std::find(hevc.begin(), hevc.end(), "-preset"), hevc.end());
    // The encoder is picked out of the text of ffmpeg's own encoder list; a list with none that
    // fits is an error naming the codec.
    EXPECT_EQ(*pick_encoder("V..... h264_nvenc\n V..... libopenh264", VideoCodec::H264), "h264_nvenc");
    EXPECT_EQ(*pick_encoder(" libvpx  VP8", VideoCodec::WebM), "libvpx");
    EXPECT_EQ(pick_encoder("", VideoCodec::Hevc).error().message(), "this ffmpeg has no encoder for Hevc");
}

TEST(FfmpegWriter, a_failed_ffmpeg_tells_its_last_error_line) {
    qm_test::TempDir dir;
    // The script reads its input to the end, so the frames are accepted and the failure shows only
    // in finish(). Its lines end in a carriage return, which must not reach the message.
    const fs::path fake = dir.write(
        "bin/ffmpeg", "#!/bin/sh\ncat >/dev/null\nprintf 'one\\ntwo\\r\\nthe last one\\r\\n' >&2\nexit 1\n", 0755);
    // The encoder list is read once a process: this fake names none, so the
    // real list must have been read already.
    const auto real = testing::tools();
    if (!real) GTEST_SKIP() << "ffmpeg is not installed";
    (void)ffmpeg_encoders(real->ffmpeg);
    VideoPlan plan;
    plan.width = 4, plan.height = 2, plan.bit_rate = 400'000;
    auto sink = start_ffmpeg_writer({fake, fake}, "/no/source", plan, VideoCodec::H264, dir.path() / "out.mp4");
    ASSERT_TRUE(sink) << sink.error().with_causes();
    ASSERT_TRUE((*sink)->push_frame(Picture(4, 2), 0));
    EXPECT_TRUE((*sink)->push_frame(Picture(), 0));
    auto finished = (*sink)->finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().message(), "ffmpeg could not write the video: the last one");
}

// Its last words (a full disk, as WebM is written by ffmpeg alone) are the cause.
TEST(FfmpegWriter, a_frame_after_ffmpeg_ended_is_refused_in_its_own_words) {
    const auto real = testing::tools();
    if (!real) GTEST_SKIP() << "ffmpeg is not installed";
    (void)ffmpeg_encoders(real->ffmpeg);
    // The first script ends without a word, so the refusal stands alone. The second closes its
    // input before it speaks; its words follow as the cause, with the "file:" before the path
    // taken off.
    const struct {
        const char* script;
        const char* told;
    } cases[] = {
        {"#!/bin/sh\nexit 1\n", "ffmpeg stopped taking frames"},
        {"#!/bin/sh\nexec 0<&-\necho 'Error writing file:/tmp/x.webm: No space left on device' >&2\nexit 1\n",
         "ffmpeg stopped taking frames: Error writing /tmp/x.webm: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        qm_test::TempDir dir;
        const fs::path fake = dir.write("bin/ffmpeg", c.script, 0755);
        VideoPlan plan;
        // A frame is 512 * 512 * 4 = 1,048,576 bytes, so 64 of them are far more than a pipe takes
        // in with nobody reading.
        plan.width = 512, plan.height = 512;
        auto sink = start_ffmpeg_writer({fake, fake}, "/no/source", plan, VideoCodec::WebM, dir.path() / "out.webm");
        ASSERT_TRUE(sink);
        Outcome<void> pushed;
        // A pipe holds a few frames before the ended child is seen.
        for (int i = 0; i < 64 && pushed; ++i) pushed = (*sink)->push_frame(Picture(512, 512), 0);
        ASSERT_FALSE(pushed);
        // The message alone stays the same in both cases; what ffmpeg said is added only with the
        // causes.
        EXPECT_EQ(pushed.error().message(), "ffmpeg stopped taking frames");
        EXPECT_EQ(pushed.error().with_causes(), c.told);
        (*sink)->discard();
    }
}

// The codec is the name ffprobe reports. It also goes into the output's name, because two of the
// rows share the extension mp4.
struct FormatRow {
    VideoFormat format;
    const char* extension;
    const char* codec;
};

// Each export also finds a link planted where its temporary file used to go
// (".STEM.quillmarch-PID.EXT"): the file it points to stays as it was.
void export_every_format(const VideoProbe& probe, const fs::path& source) {
    qm_test::TempDir dir;
    qm_test::TempDir outside;
    // Kept in a second folder, so a write through the planted link would land outside the export's
    // own folder.
    const fs::path victim = outside.write("victim.txt", "outside");
    const FormatRow rows[] = {{VideoFormat::Mp4, "mp4", "h264"},
                              {VideoFormat::Hevc, "mp4", "hevc"},
                              {VideoFormat::Webm, "webm", "vp9"},
                              {VideoFormat::Gif, "gif", "gif"}};
    for (const FormatRow& row : rows) {
        for (const bool slow : {false, true}) {
            SCOPED_TRACE(fmt::format("{} {}", row.codec, slow ? "slowed" : "normal"));
            VideoEdit edit;
            // One second kept at normal speed, or slowed to half speed.
            edit.segments = {{0.5, 1.5, slow ? 0.5f : 1.0f}};
            edit.crop = Rect{0, 0, 160, 90};
            VideoExport settings;
            settings.format = row.format;
            settings.fps = 10;
            // The flag is written out as a word, as in "out-h264false.mp4", so the eight results
            // don't overwrite one another.
            const fs::path out = dir.path() / fmt::format("out-{}{}.{}", row.codec, slow, row.extension);
            fs::create_symlink(victim, dir.path() / fmt::format(".{}.quillmarch-{}{}", out.stem().string(), ::getpid(),
                                                                out.extension().string()));
            ExportProgress progress;
            auto done = render_video(source, probe, edit, settings, out, progress);
            ASSERT_TRUE(done) << done.error().with_causes();
            EXPECT_EQ(done->path, out);
            // symlink_status doesn't follow links, so this also fails if the result itself is a
            // link to a regular file.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
            EXPECT_EQ(progress.permille.load(), 1000u);
            const ReadBack back = read_back(out);
            EXPECT_EQ(back.codec, row.codec);
            EXPECT_EQ(back.width, 160u);
            EXPECT_EQ(back.height, 90u);
            // One second at 10 frames a second is 10 frames; at half speed it lasts two seconds
            // and gives 20. One frame either way is allowed for rounding at the ends.
            EXPECT_NEAR(back.frames, slow ? 20 : 10, 1);
            // Sound is expected only for the part at normal speed, and never in a GIF.
            EXPECT_EQ(back.sound, !slow && row.format != VideoFormat::Gif);
            // The sound runs as long as the pictures.
            if (back.sound) {
                EXPECT_NEAR(back.sound_seconds, 1.0, 0.1);
            }
        }
    }
    // Four formats at two speeds leave eight real files beside the planted links. A temporary file
    // left behind would be a ninth.
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_symlink() ? 0 : 1;
    EXPECT_EQ(files, 8u);
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
}

TEST(VideoExport, every_format_through_the_in_process_reader_and_writer) {
    QM_NEED_FIXTURES();
    auto probe = native_probe(fx.plain);
    ASSERT_TRUE(probe);
    export_every_format(*probe, fx.plain);
}

// The same checks as above, with a probe from ffprobe: the backend it names sends reading and
// writing through ffmpeg.
TEST(VideoExport, every_format_through_ffmpeg_reading_and_writing) {
    QM_NEED_FIXTURES();
    auto probe = ffprobe_video(*testing::tools(), fx.colon);
    ASSERT_TRUE(probe);
    export_every_format(*probe, fx.colon);
}

// Gives back what could be decoded: nothing if the file won't open, and the frames so far if
// reading fails midway. Callers therefore check the count or that it isn't empty.
std::vector<Picture> pictures_of(const fs::path& file) {
    std::vector<Picture> pictures;
    auto frames = NativeFrames::open(file, 0, 0, 1e9);
    if (!frames) return pictures;
    while (auto next = frames->next()) {
        // An empty frame inside a good result marks the end of the video; an error ends the loop
        // condition instead.
        if (!*next) break;
        pictures.push_back(std::move((*next)->picture));
    }
    return pictures;
}

// The average runs over all four channels, so a red value off by 10 in every pixel counts as 2.5.
// Pictures of different size, or empty ones, give 255, the largest difference there is, and so
// fail a comparison with any smaller limit.
double mean_difference(const Picture& a, const Picture& b) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

TEST(VideoExport, frames_no_edit_touches_go_in_as_decoded_and_look_like_composed_ones) {
    QM_NEED_FIXTURES();
    qm_test::TempDir dir;
    auto probe = native_probe(fx.plain);
    ASSERT_TRUE(probe);
    // A mark no one can see still sends the frames it shows on through the
    // composer and its pictures.
    const auto unseen = [](double start, double end) {
        MarkKind::Rect rect;
        rect.width = rect.height = 40;
        // Fully transparent, so the mark changes no pixel and a composed frame should look like a
        // decoded one.
        rect.color.a = 0;
        Overlay o;
        o.id = 1;
        o.start = start;
        o.end = end;
        o.kind = MarkKind(rect);
        return o;
    };
    struct Row {
        const char* name;
        std::vector<Overlay> overlays;
    };
    // "composed" has to come first, as its pictures are the reference for the other two rows. The
    // mark of the last row shows from 0.5 to 1 second, so that file changes from one way to the
    // other and back while it is written.
    const Row rows[] = {{"composed", {unseen(0, 9)}}, {"decoded", {}}, {"both in turn", {unseen(0.5, 1)}}};
    std::vector<Picture> composed;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VideoEdit edit;
        edit.overlays = row.overlays;
        const fs::path out = dir.path() / fmt::format("{}.mp4", row.name);
        ExportProgress progress;
        auto done = render_video(fx.plain, *probe, edit, {}, out, progress);
        ASSERT_TRUE(done) << done.error().with_causes();
        const ReadBack back = read_back(out);
        // 60 frames over two seconds last 1/30 s each. A last frame without a length would leave
        // 59 / 30, about 1.967 seconds, well outside the tolerance below.
        EXPECT_EQ(back.frames, 60);
        // The last frame is shown for its whole length too.
        EXPECT_NEAR(back.seconds, 2.0, 0.001);
        EXPECT_TRUE(back.sound);
        auto pictures = pictures_of(out);
        // The pictures are compared by index, so their number must match first. They went through
        // a lossy encoder, hence a small allowed difference instead of equality.
        ASSERT_EQ(pictures.size(), 60u);
        if (composed.empty()) {
            composed = std::move(pictures);
            continue;
        }
        for (std::size_t i = 0; i < pictures.size(); ++i)
            EXPECT_LT(mean_difference(pictures[i], composed[i]), 2.0) << i;
    }
    // A video stored upside down keeps its size but is never handed over
    // as decoded: it is written turned upright.
    const fs::path upside_down = dir.path() / "upside-down.mp4";
    // The streams are copied, so the pixels stay as they were stored and only the rotation is
    // added.
    ASSERT_TRUE(testing::shell("ffmpeg -v error -i " + quoted(fx.plain) + " -c copy -metadata:s:v:0 rotate=180 " +
                               quoted(upside_down)));
    auto turned = native_probe(upside_down);
    ASSERT_TRUE(turned);
    // 180 degrees are two quarter turns. Width and height stay as they are, so a comparison of
    // sizes can't tell that the picture must be turned.
    ASSERT_EQ(std::get<NativeBackend>(turned->backend).quarter_turns, 2);
    ExportProgress progress;
    const fs::path out = dir.path() / "turned.mp4";
    ASSERT_TRUE(render_video(upside_down, *turned, {}, {}, out, progress));
    const auto pictures = pictures_of(out);
    // frame_at gives the source's first frame turned upright, and the export's first picture must
    // match it. One written as stored would be upside down beside it.
    auto first = frame_at(upside_down, *turned, 0);
    ASSERT_TRUE(first && !pictures.empty());
    EXPECT_LT(mean_difference(pictures.front(), *first), 3.0);
}

// An agent's destination was checked and resolved: a folder on its way
// swapped for a link since is refused before anything is rendered.
TEST(VideoExport, an_agents_destination_follows_no_link_on_its_way) {
    QM_NEED_FIXTURES();
    qm_test::TempDir dir;
    const fs::path outside = dir.mkdir("outside");
    // The folder on the way is itself a link, which an export with links refused must not pass
    // through.
    fs::create_directory_symlink(outside, dir.path() / "clips");
    auto probe = native_probe(fx.plain);
    ASSERT_TRUE(probe);
    ExportProgress progress;
    auto done = render_video(fx.plain, *probe, {}, {}, dir.path() / "clips" / "out.mp4", progress,
                             platform::FolderLinks::Refused);
    ASSERT_FALSE(done);
    // The message names the destination as it was asked for, not the folder the link leads to.
    EXPECT_EQ(done.error().message(), "could not save " + (dir.path() / "clips" / "out.mp4").string());
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(VideoExport, stop_leaves_no_file_and_no_child) {
    QM_NEED_FIXTURES();
    qm_test::TempDir dir;
    // Through ffmpeg for both formats, and through the in-process writer
    // with its sound thread.
    const std::pair<VideoFormat, bool> rows[] = {
        {VideoFormat::Mp4, false}, {VideoFormat::Webm, false}, {VideoFormat::Mp4, true}};
    for (const auto& [format, in_process] : rows) {
        SCOPED_TRACE(in_process ? "in-process" : "ffmpeg");
        auto probe = in_process ? native_probe(fx.plain) : ffprobe_video(*testing::tools(), fx.plain);
        ASSERT_TRUE(probe);
        VideoExport settings;
        settings.format = format;
        // Held by both this test and the job on the worker thread: the job reports its progress
        // through it, and the test sets the stop.
        auto progress = std::make_shared<ExportProgress>();
        auto [sender, receiver] = runtime::oneshot_channel<ExportResult>();
        const fs::path out = dir.path() / (format == VideoFormat::Webm ? "stopped.webm" : "stopped.mp4");
        std::thread worker(
            export_worker,
            ExportJob{
                fx.plain, *probe, {}, settings, out, progress, std::move(sender), platform::FolderLinks::Followed, {}});
        // The stop should come in the middle of the work, so the test waits for a tenth of it. The
        // deadline keeps an export that makes no progress from holding the test forever.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (progress->permille.load() < 100 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        progress->stop = true;
        auto result = receiver.recv_blocking();
        // Joined before the checks, because a failing ASSERT would leave the scope with the thread
        // still joinable, which ends the whole program.
        worker.join();
        ASSERT_TRUE(result);
        ASSERT_TRUE(std::holds_alternative<std::string>(*result));
        EXPECT_EQ(std::get<std::string>(*result), "Stopped.");
        EXPECT_TRUE(fs::is_empty(dir.path()));
        // pgrep succeeds when it finds a child of this process named ffmpeg, so the command is
        // expected to fail.
        EXPECT_FALSE(testing::shell("pgrep -P " + std::to_string(::getpid()) + " ffmpeg"));
    }
}

// ffmpeg exits 0 after "Error writing trailer ... No space left on device",
// over a file cut short; the in-process writers meet the cap in their own
// writes. Each is told with its cause, and no file is left.
TEST(VideoExport, a_destination_too_small_for_the_result_fails_naming_the_cause_and_leaves_no_file) {
    QM_NEED_FIXTURES();
    const struct {
        VideoFormat format;
        bool in_process;
    } rows[] = {{VideoFormat::Webm, false}, {VideoFormat::Mp4, false}, {VideoFormat::Hevc, false},
                {VideoFormat::Mp4, true},   {VideoFormat::Hevc, true}, {VideoFormat::Gif, true}};
    for (const auto& row : rows) {
        const std::string extension(video_format_extensions[std::size_t(row.format)]);
        SCOPED_TRACE(fmt::format("{} {}", extension, row.in_process ? "in-process" : "ffmpeg"));
        // An in-process Hevc encoder isn't available on every machine, so that row is left out
        // where there is none.
        if (row.format == VideoFormat::Hevc && row.in_process && !hevc_encoder_available()) continue;
        qm_test::TempDir dir;
        // The capped ffmpeg ignores the signal a write past the cap sends,
        // as the in-process writers do, and meets it as a failed write.
        const auto ffmpeg_capped_at = [&](std::string_view blocks) {
            // A signal ignored by the shell stays ignored in the program it then becomes through
            // exec, and so does the size limit. That is why both are set in the script just before
            // ffmpeg takes its place.
            return dir.write("bin/ffmpeg",
                             fmt::format("#!/bin/sh\ntrap '' XFSZ\nulimit -f {}\nexec {} \"$@\"\n", blocks,
                                         quoted(testing::tools()->ffmpeg)),
                             0755);
        };
        // The block count caps ffmpeg alone. In-process rows leave it unused, since their writers
        // run inside the test and are capped there.
        const auto export_to = [&](const fs::path& out, std::string_view blocks) -> ExportResult {
            auto probe = row.in_process
                             ? native_probe(fx.plain)
                             : ffprobe_video({ffmpeg_capped_at(blocks), testing::tools()->ffprobe}, fx.plain);
            if (!probe) return probe.error().with_causes();
            VideoExport settings;
            settings.format = row.format;
            auto progress = std::make_shared<ExportProgress>();
            auto [sender, receiver] = runtime::oneshot_channel<ExportResult>();
            // Runs on the calling thread, so the outcome has been sent before the receiver is
            // asked. An empty answer would mean that the sender went away without one.
            export_worker(ExportJob{
                fx.plain, *probe, {}, settings, out, progress, std::move(sender), platform::FolderLinks::Followed, {}});
            auto result = receiver.recv_blocking();
            return result ? std::move(*result) : ExportResult(std::string("no outcome"));
        };
        const ExportResult whole = export_to(dir.path() / ("whole." + extension), "unlimited");
        ASSERT_TRUE(std::holds_alternative<ExportOutcome>(whole)) << std::get<std::string>(whole);
        // The size comes from a complete export of the same video, so a quarter of it is too small
        // for the result whatever the encoder makes of it.
        const std::uint64_t quarter = std::get<ExportOutcome>(whole).bytes / 4;
        // A folder of its own, because the complete file stays in the one above and the check for
        // leftovers needs a folder that should be empty.
        fs::create_directory(dir.path() / "small");
        const fs::path out = dir.path() / "small" / ("x." + extension);
        ExportResult cut;
        if (row.in_process) {
            // The limit is put on the test process itself and kept to this block, so it covers the
            // second export.
            qm_test::FileSizeLimit cap(quarter);
            ASSERT_TRUE(cap.set());
            cut = export_to(out, "");
        } else {
            // The shell counts the limit in blocks of 512 bytes: a quarter of 50,000 bytes becomes
            // 97 blocks, or 49,664 bytes.
            cut = export_to(out, std::to_string(quarter / 512));
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(cut)) << std::get<ExportOutcome>(cut).bytes;
        const std::string& told = std::get<std::string>(cut);
        // "File too large" is the system's own text for a write past the limit, so the cause has
        // come through to the user's message.
        EXPECT_NE(told.find("File too large"), std::string::npos) << told;
        // The frames go through the descriptor of a file already made; a path under /proc would
        // mean nothing to the reader of the message.
        EXPECT_EQ(told.find("/proc/"), std::string::npos) << told;
        EXPECT_TRUE(fs::is_empty(dir.path() / "small"));
    }
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

// The filter prints its figures as log lines on the error stream, so the log level is set to info
// and that stream is joined to the output. Levels are in decibels, with 0 the loudest. Without a
// reading the result is 0, so a missing one doesn't pass for silence.
double mean_volume(const fs::path& file, double from, double to) {
    const std::string out = testing::shell_output(
        fmt::format("ffmpeg -v info -i {} -af atrim={}:{},volumedetect -f null - 2>&1", quoted(file), from, to));
    const std::size_t at = out.find("mean_volume: ");
    if (at == std::string::npos) return 0;
    // 13 is the length of the text searched for, so the number begins right behind it.
    return std::stod(out.substr(at + 13));
}

TEST(VideoExport, a_kept_part_sounds_where_it_lands_and_a_slowed_one_is_silent) {
    QM_NEED_FIXTURES();
    qm_test::TempDir dir;
    auto native = native_probe(fx.plain);
    auto outside = ffprobe_video(*testing::tools(), fx.plain);
    ASSERT_TRUE(native && outside);
    VideoEdit edit;
    // The first half second at half speed fills 0 to 1 in the result, and the second part lands at
    // 1 to 2. The source's own second from 1 to 2 is therefore heard at the same place.
    edit.segments = {{0, 0.5, 0.5f}, {1, 2, 1}};
    for (const VideoProbe* probe : {&*native, &*outside}) {
        const fs::path out = dir.path() / (probe == &*native ? "native.mp4" : "ffmpeg.mp4");
        ExportProgress progress;
        ASSERT_TRUE(render_video(fx.plain, *probe, edit, {}, out, progress));
        // The measured spans stay a tenth of a second away from the seams, where the encoder may
        // smear one part into the next.
        EXPECT_LT(mean_volume(out, 0.1, 0.9), -60) << out;
        EXPECT_GT(mean_volume(out, 1.1, 1.9), -40) << out;
    }
}

}  // namespace
}  // namespace studio

namespace studio {
namespace {

TEST(FfmpegWriter, a_child_that_stops_reading_is_drained_and_ended_after_a_stop) {
    // The script's 100,000 bytes are more than a pipe holds by default on Linux, so it gets past
    // them only if the writer drains its error output. It then becomes sleep, which reads no
    // frames.
    qm_test::TempDir dir;
    // Much error output before it would read a frame, then a stall.
    const fs::path fake = dir.write("bin/ffmpeg", "#!/bin/sh\nhead -c 100000 /dev/zero >&2\nexec sleep 60\n", 0755);
    const auto real = testing::tools();
    if (!real) GTEST_SKIP() << "ffmpeg is not installed";
    (void)ffmpeg_encoders(real->ffmpeg);
    VideoPlan plan;
    plan.width = 512, plan.height = 512;
    std::atomic<bool> stop{false};
    auto sink = start_ffmpeg_writer({fake, fake}, "/no/source", plan, VideoCodec::H264, dir.path() / "out.mp4", &stop);
    ASSERT_TRUE(sink);
    Outcome<void> pushed;
    // Pushing blocks once the pipe is full, so it runs on its own thread while this one sets the
    // stop. If the stop went unnoticed, the join would wait for the sleeping child.
    std::thread writer([&] {
        for (int i = 0; i < 8 && pushed; ++i) pushed = (*sink)->push_frame(Picture(512, 512), 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    writer.join();
    ASSERT_FALSE(pushed);
    (*sink)->discard();
    // The script turned into sleep through exec, so that is the name to look for among this
    // process's children; finding none makes the command fail as expected.
    EXPECT_FALSE(testing::shell("pgrep -x sleep -P " + std::to_string(::getpid())));
}

}  // namespace
}  // namespace studio
