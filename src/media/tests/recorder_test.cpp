/*
 * Records frames through a Recorder and checks the GIF on disk with gifsicle and ffprobe, together
 * with the elapsed time and the preview frames that finish returns. Time comes from a fake clock
 * shared with the recorder, so the advance calls fix the moment of each push. Frames wait in a
 * queue of four that a thread empties, so tests that expect an exact count drain after pushes or
 * push no more than four. finish takes the recorder over, which is why its path is read
 * beforehand. The queue, the choice of previews and the letterboxing are also called directly.
 */
#include "media/recorder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "media/tests/outside_tools.h"
#include "test_support/file_size_limit.h"
#include "test_support/temp_dir.h"

namespace media {
namespace {

using namespace std::chrono_literals;

// The level goes into all four bytes of each pixel, alpha included. The width is widened first so
// that the size is computed in size_t.
SurfaceFrame filled(std::uint32_t w, std::uint32_t h, std::uint8_t level) {
    return bgra_image(w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4, level));
}

// Polls until no frame is waiting, so that the next push is not refused for want of room.
void drain(const Recorder& r) {
    while (r.queued() > 0) std::this_thread::sleep_for(1ms);
}

std::string gif_info(const std::filesystem::path& gif) {
    return testing::run_tool("gifsicle --info '" + gif.string() + "'").output;
}

// Collects the delays in the order gifsicle lists the images, unit included: "delay 0.12s" gives
// "0.12s". An image listed without a delay adds nothing.
std::vector<std::string> delays(const std::string& info) {
    std::vector<std::string> out;
    const std::regex delay("delay ([0-9.]+s)");
    for (auto it = std::sregex_iterator(info.begin(), info.end(), delay); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

class RecorderTest : public ::testing::Test {
protected:
    qm_test::TempDir temp;
    std::shared_ptr<runtime::FakeClock> clock = std::make_shared<runtime::FakeClock>();

    std::unique_ptr<Recorder> start() {
        auto r = Recorder::start(temp.path() / "recordings", clock);
        EXPECT_TRUE(r) << r.error().with_causes();
        return std::move(*r);
    }
};

// The pushes fall at 0, 16, up to 624 ms, and the last advance brings the clock to 640 ms. Eight a
// second means 125 ms apart, and the first push at or past that is the one at 128 ms.
TEST_F(RecorderTest, frames_offered_every_16_ms_are_thinned_to_eight_a_second_and_loop_for_ever) {
    auto recorder = start();
    const auto path = recorder->path();
    EXPECT_EQ(path.parent_path(), temp.path() / "recordings");
    EXPECT_TRUE(path.filename().string().starts_with("recording-"));
    for (int i = 0; i < 40; ++i) {
        recorder->push(filled(64, 36, std::uint8_t(i * 6)));
        drain(*recorder);
        clock->advance(16ms);
    }
    // The 4 limits only the previews handed back; the file still holds all five images.
    auto finished = Recorder::finish(std::move(recorder), 4);
    ASSERT_TRUE(finished) << finished.error().with_causes();
    EXPECT_EQ(finished->elapsed, 640ms);
    // Accepted at 0, 128, 256, 384, 512 ms.
    const std::string info = gif_info(path);
    EXPECT_NE(info.find(" 5 images"), std::string::npos) << info;
    EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    // GIF delays count hundredths of a second, so each gap of 128 ms is cut to 0.12s. The last
    // image has no successor to measure against and gets half a second.
    EXPECT_EQ(delays(info), (std::vector<std::string>{"0.12s", "0.12s", "0.12s", "0.12s", "0.50s"})) << info;
    const auto probed = testing::run_tool(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
        "-of csv=p=0 '" +
        path.string() + "'");
    EXPECT_EQ(probed.output, "5\n");
}

// A full disk: the error names its cause, and the part written is gone.
TEST_F(RecorderTest, a_recording_the_disk_cannot_hold_fails_with_its_cause_and_leaves_no_file) {
    auto recorder = start();
    const auto path = recorder->path();
    {
        // The cap lives until the end of this block so that it covers finish, which is where the
        // failure is reported.
        qm_test::FileSizeLimit cap(2048);
        ASSERT_TRUE(cap.set());
        for (int i = 0; i < 8; ++i) {
            // Not drained: a writer that has failed takes no more frames.
            recorder->push(filled(64, 36, std::uint8_t(i * 30)));
            clock->advance(200ms);
        }
        auto finished = Recorder::finish(std::move(recorder), 4);
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error().message(), "The GIF could not be written: File too large.");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The frame at exactly 600 s is still taken and the one at 601 s is not. Elapsed time is read from
// the clock at finish, not from the last frame kept, hence 601 s.
TEST_F(RecorderTest, frames_after_ten_minutes_are_ignored_but_the_time_runs_on) {
    auto recorder = start();
    const auto path = recorder->path();
    recorder->push(filled(16, 16, 10));
    drain(*recorder);
    clock->advance(600s);
    recorder->push(filled(16, 16, 20));
    drain(*recorder);
    clock->advance(1s);
    recorder->push(filled(16, 16, 30));
    auto finished = Recorder::finish(std::move(recorder), 4);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->elapsed, 601s);
    EXPECT_EQ(finished->frames.size(), 2u);
    EXPECT_EQ(delays(gif_info(path)), (std::vector<std::string>{"600.00s", "0.50s"}));
}

// A recording without frames finishes successfully and leaves an existing file of zero bytes, so
// callers must look at the frames and not only at the result.
TEST_F(RecorderTest, without_frames_the_file_stays_empty_and_one_frame_shows_half_a_second) {
    auto empty = start();
    const auto empty_path = empty->path();
    clock->advance(3s);
    auto none = Recorder::finish(std::move(empty), 4);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->frames.empty());
    EXPECT_EQ(none->elapsed, 3s);
    EXPECT_EQ(std::filesystem::file_size(empty_path), 0u);

    clock->advance(1ms);
    auto single = start();
    const auto path = single->path();
    const SurfaceFrame frame = filled(20, 10, 90);
    single->push(frame);
    auto one = Recorder::finish(std::move(single), 4);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->frames.size(), 1u);
    // A frame this small comes back as the same frame, not as a scaled copy with a new id.
    EXPECT_EQ(one->frames[0].id(), frame.id());
    EXPECT_EQ(delays(gif_info(path)), (std::vector<std::string>{"0.50s"}));
}

// Leaving the block destroys the recorder without finish, and the destructor has to write what is
// queued and close the GIF before gifsicle reads it.
TEST_F(RecorderTest, a_dropped_recorder_still_completes_its_file) {
    std::filesystem::path path;
    {
        auto recorder = start();
        path = recorder->path();
        recorder->push(filled(8, 8, 1));
        clock->advance(200ms);
        recorder->push(filled(8, 8, 2));
    }
    const auto checked = testing::run_tool("gifsicle --info '" + path.string() + "'");
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_NE(checked.output.find(" 2 images"), std::string::npos) << checked.output;
}

// At 125 ms apart each push is just due, so all 30 frames are kept. Four previews are taken 10
// apart, at 0, 10 and 20, and the fourth is the last frame, 29.
TEST_F(RecorderTest, previews_span_the_whole_recording_and_end_with_its_last_frame) {
    auto recorder = start();
    std::vector<SurfaceFrame> pushed;
    for (int i = 0; i < 30; ++i) {
        pushed.push_back(filled(8, 8, std::uint8_t(i * 8)));
        recorder->push(pushed.back());
        drain(*recorder);
        clock->advance(125ms);
    }
    auto finished = Recorder::finish(std::move(recorder), 4);
    ASSERT_TRUE(finished);
    std::vector<std::uint64_t> ids;
    for (const auto& f : finished->frames) ids.push_back(f.id());
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{pushed[0].id(), pushed[10].id(), pushed[20].id(), pushed[29].id()}));

    std::vector<SurfaceFrame> five(5, filled(1, 1, 0));
    // A limit of 0 gives no previews, and a limit above the number of frames gives them all
    // without repeats or padding.
    EXPECT_TRUE(recorder::choose_previews(five, 0).empty());
    EXPECT_EQ(recorder::choose_previews(five, 9).size(), 5u);
    EXPECT_EQ(recorder::choose_previews(five, 1).front().id(), five.back().id());
}

// Four pushes fill the queue and the fifth is refused until one receive makes room. Closing
// refuses new frames but keeps the four held, and receive comes back empty once they are gone,
// which ends the loop.
TEST(FrameQueue, holds_four_frames_and_hands_out_what_it_holds_after_closing) {
    recorder::FrameQueue queue;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.try_push({std::chrono::milliseconds(i), {}}));
    EXPECT_FALSE(queue.try_push({5ms, {}}));
    ASSERT_TRUE(queue.receive());
    EXPECT_TRUE(queue.try_push({6ms, {}}));
    queue.close();
    EXPECT_FALSE(queue.try_push({7ms, {}}));
    int left = 0;
    while (queue.receive()) ++left;
    EXPECT_EQ(left, 4);
}

// The pushes are 130 ms apart, so each is due and only a full queue can lose one. The preview
// limit of 24 lies above the 12 pushes, so the size of the list shows how many were kept.
TEST_F(RecorderTest, a_full_queue_drops_the_frame_and_the_next_one_is_tried_at_once) {
    auto recorder = start();
    // Large frames keep the thread busy while the queue fills.
    for (int i = 0; i < 12; ++i) {
        recorder->push(filled(1920, 1080, std::uint8_t(i)));
        clock->advance(130ms);
    }
    auto finished = Recorder::finish(std::move(recorder), 24);
    ASSERT_TRUE(finished);
    EXPECT_LT(finished->frames.size(), 12u);
    EXPECT_GE(finished->frames.size(), 4u);
}

// The frame is first fitted to 405 x 720, then to the canvas height of 405, which makes it 405 *
// 405 / 720 = 227 columns wide. Of the 493 left over, 246 go to the left and the odd one to the
// right.
TEST(Letterbox, a_portrait_frame_on_a_landscape_canvas_is_centred_between_black_columns) {
    const SurfaceFrame portrait = fit_frame(filled(1080, 1920, 255), recorder::frame_side);
    ASSERT_EQ(portrait.width, 405u);
    ASSERT_EQ(portrait.height, 720u);
    const RgbaBuffer boxed = recorder::letterbox(portrait, 720, 405);
    ASSERT_EQ(boxed.width, 720u);
    // A column counts as a bar only if every pixel is opaque black. The picture is white, so its
    // first column ends the count from either side.
    auto black_column = [&](std::uint32_t x) {
        for (std::uint32_t y = 0; y < boxed.height; ++y) {
            const std::uint8_t* p = boxed.pixels.data() + (std::size_t(y) * 720 + x) * 4;
            if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 255) return false;
        }
        return true;
    };
    std::uint32_t left = 0, right = 0;
    while (black_column(left)) ++left;
    while (black_column(719 - right)) ++right;
    EXPECT_EQ(left, 246u);
    EXPECT_EQ(right, 247u);
    EXPECT_EQ(720 - left - right, 227u);
}

// The first frame, 1920 x 1080, is scaled to 720 x 405 and sets the GIF's logical screen. The
// portrait frame after it has to fit that screen, since a GIF has only one.
TEST_F(RecorderTest, the_first_frame_fixes_the_canvas_for_later_sizes) {
    auto recorder = start();
    const auto path = recorder->path();
    recorder->push(filled(1920, 1080, 100));
    drain(*recorder);
    clock->advance(200ms);
    recorder->push(filled(1080, 1920, 200));
    auto finished = Recorder::finish(std::move(recorder), 4);
    ASSERT_TRUE(finished);
    ASSERT_EQ(finished->frames.size(), 2u);
    EXPECT_EQ(finished->frames[0].width, 720u);
    EXPECT_EQ(finished->frames[0].height, 405u);
    const std::string info = gif_info(path);
    EXPECT_NE(info.find("logical screen 720x405"), std::string::npos) << info;
    EXPECT_NE(info.find(" 2 images"), std::string::npos) << info;
}

}  // namespace
}  // namespace media
