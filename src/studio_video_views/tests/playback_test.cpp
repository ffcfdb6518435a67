/*
 * Checks that playing a cut video shows only the kept parts, each at its own speed. The first
 * tests drive playback_tick with a fake player and a clock moved by hand, so each seek, rate
 * change and pause can be compared exactly. The later ones run the real media engine, first alone
 * and then inside the editor, and must poll because it works in its own time. Two of these skip
 * when the engine cannot play on the machine, while the last expects a refusal and checks that the
 * editor still shows a frame.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <thread>

#include "documents/viewers/media_player.h"
#include "studio_video/tests/fixtures.h"
#include "studio_video_views/playback.h"
#include "studio_video_views/tests/editor_fixture.h"
#include "test_support/environment.h"

namespace studio {
namespace {

using namespace std::chrono_literals;
using testing::FakePlayer;

// One run of ticks: where the player starts, how time passes, and what must have been asked of the
// player by the end.
struct TickRow {
    const char* name;
    std::vector<Segment> parts;
    bool edit_muted = false;
    double start = 0;
    float rate = 1;
    // Clock steps in milliseconds; the player plays on through each one,
    // and its seeks land only after `lag` steps.
    std::vector<int> steps;
    int lag = 0;
    // The player's calls in order, over all steps. The whole list is compared, so a repeated or
    // needless call fails the row.
    std::vector<std::string> calls;
    double playhead = 0;
    // Taken from the last tick only.
    bool playing = true;
};

TEST(PlayingTheKeptParts, each_tick_keeps_the_player_inside_the_parts) {
    const std::vector<Segment> cut{{0, 2, 1}, {5, 8, 1}};
    // Jumping from 1.9 by 0.2 s passes the cut at 2 and seeks to 5. At a part edge the old rate
    // holds until the tick: 1.95 + 0.1 = 2.05, then 0.1 s at rate 2 gives 2.25. Ends stop 0.001
    // short of the part's end, hence 7.999 and 9.999. In the pending row the seek is made at 0.1 s
    // and the last tick comes 1.7 s later, so it is sent again.
    const TickRow rows[] = {
        {"jumps over a cut", cut, false, 1.9, 1, {200}, 0, {"seek 5.000", "rate 1", "sound"}, 5},
        {"the rate changes at a part edge",
         {{0, 2, 1}, {2, 4, 2}},
         false,
         1.95,
         1,
         {100, 100},
         0,
         {"rate 2", "mute"},
         2.25},
        {"pauses at the end of the last part", cut, false, 7.95, 1, {100}, 0, {"pause", "seek 7.999"}, 7.999, false},
        // While the player still reports its old time the pending seek
        // stands for it; after 1.5 s the tick acts on what it reports.
        {"a pending seek is not repeated",
         cut,
         false,
         1.99,
         1,
         {100, 100, 100, 1500},
         99,
         {"seek 5.000", "rate 1", "sound", "seek 5.000", "rate 1", "sound"},
         5},
        {"a part at speed 2 plays without sound", {{0, 4, 2}}, false, 0.5, 1, {16}, 0, {"rate 2", "mute"}, 0.516},
        {"an edit without sound mutes normal speed too",
         {{0, 2, 1}, {5, 8, 1}},
         true,
         2.1,
         1,
         {16},
         0,
         {"seek 5.000", "rate 1", "mute"},
         5},
        {"the whole video ends just before its length",
         {{0, 10, 1}},
         false,
         9.99,
         1,
         {50},
         0,
         {"pause", "seek 9.999"},
         9.999,
         false},
    };
    for (const TickRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakePlayer player;
        // The player and the state start from the same place and rate, so the calls recorded come
        // from the parts and not from a mismatch at the start.
        player.at = row.start;
        player.rate = row.rate;
        player.is_paused = false;
        PlayheadState state;
        state.playhead = row.start;
        state.play_rate = row.rate;
        // Time is counted from zero by hand, so the wait for a pending seek needs no real waiting.
        runtime::Instant now{};
        int waited = 0;
        TickOutcome last;
        for (int step : row.steps) {
            now += std::chrono::milliseconds(step);
            // The order matters: time passes, the player moves, an earlier seek may land, and only
            // then does the tick look.
            player.play_for(step / 1000.0);
            // The count goes up only while a seek is pending. A seek made by a tick can land in
            // the next step at the earliest, so in rows of one step the playhead of 5 is the
            // seek's target, not yet the player's own position.
            if (player.seeking && waited++ >= row.lag) player.land();
            last = playback_tick(state, player, row.parts, row.edit_muted, now);
        }
        EXPECT_EQ(player.calls, row.calls);
        EXPECT_NEAR(state.playhead, row.playhead, 1e-9);
        EXPECT_EQ(last.playing, row.playing);
    }
}

TEST(PlayingTheKeptParts, a_tiny_move_is_not_a_redraw_and_a_new_picture_is) {
    FakePlayer player;
    player.is_paused = false;
    PlayheadState state;
    const std::vector<Segment> parts{{0, 10, 1}};
    // A move of 0.00005 s is too small to count: the playhead stays at 0 and nothing is redrawn.
    player.at = 0.00005;
    EXPECT_FALSE(playback_tick(state, player, parts, false, {}).redraw);
    EXPECT_EQ(state.playhead, 0);
    // A new picture asks for a redraw even though the playhead has not moved.
    player.frames = 1;
    EXPECT_TRUE(playback_tick(state, player, parts, false, {}).redraw);
    player.frames = 2;
    playback_tick(state, player, parts, false, {});
    // The picture it replaced waits to be released.
    EXPECT_EQ(state.released_pictures.size(), 1u);
    // A failed player stops playback, and its reported position of 3 is not taken over.
    player.failed = "The file could not be opened for playing.";
    player.at = 3;
    EXPECT_FALSE(playback_tick(state, player, parts, false, {}).playing);
    EXPECT_EQ(state.playhead, 0);
}

// The real player, over the file preview's media engine.
TEST(PlayingTheKeptParts, the_real_player_seeks_plays_at_a_rate_and_pauses) {
    QM_NEED_FIXTURES();
    qm_test::change_environment(documents::media_engine_environment());
    runtime::TestApp app;
    std::unique_ptr<VideoPlayer> player = open_media_player(fx.plain, app);
    // Runs both Qt's events and the app's tasks while waiting, for 500 rounds of 10 ms, so about 5
    // s at the least before it gives up. The condition is asked once more at the end, so it must
    // stay true once it has been met.
    const auto wait = [&](auto done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            QCoreApplication::processEvents();
            app.run_until_idle();
            std::this_thread::sleep_for(10ms);
        }
        return done();
    };
    // Each check takes the newest picture, so what came is kept apart.
    bool came = false;
    // The short circuit stops taking pictures once one has come, and keeps the answer true for the
    // extra call at the end of wait.
    const auto picture = [&] { return came = came || player->take_new_frame().has_value(); };
    // Either a picture or a failure ends the wait, so a machine without a working engine skips
    // early.
    if (!wait([&] { return picture() || player->failure(); }) || player->failure())
        GTEST_SKIP() << "the media engine cannot open video here: " << player->failure().value_or("no picture came");
    EXPECT_TRUE(player->paused());
    EXPECT_FALSE(player->ended());
    player->seek(1.0);
    // The engine may land a little beside the time asked for, so 0.05 s either way is accepted.
    EXPECT_TRUE(wait([&] { return std::abs(player->position() - 1.0) < 0.05; })) << player->position();
    player->set_rate(2);
    player->set_muted(true);
    player->play();
    // Play and pause take effect later, so the state is polled and not read straight after the
    // call.
    EXPECT_TRUE(wait([&] { return !player->paused(); }));
    EXPECT_TRUE(wait([&] { return player->position() > 1.3; })) << player->position();
    // Forget the picture from opening, so that only one that comes after play counts.
    came = false;
    EXPECT_TRUE(wait(picture));
    player->pause();
    EXPECT_TRUE(wait([&] { return player->paused(); }));
}

// The check a user makes by hand, on a 2 s clip: cut out the middle, the
// end at double speed, and Play jumps over the cut and plays the end fast.
TEST(PlayingTheKeptParts, the_preview_jumps_over_a_cut_and_plays_the_end_faster) {
    QM_NEED_FIXTURES();
    qm_test::change_environment(documents::media_engine_environment());
    testing::VideoEditorFixture f(fx.plain, {1040, 400}, true);
    if (!f.doc.read(f.app).work->probe()) GTEST_SKIP() << "the clip could not be opened";
    // The splits give 0 to 0.6, 0.6 to 1.2 and 1.2 to the end. Deleting part 1 moves the last part
    // into its index, so the speed call with 1 reaches the end of the clip; setting the speed
    // before deleting would change the wrong part.
    f.run([](VideoEditor& e, VideoEditor::Cx& cx) {
        e.seek_source(0.6, cx);
        e.split_here(cx);
        e.seek_source(1.2, cx);
        e.split_here(cx);
        e.select(SelectedPart{1}, cx);
        e.delete_selection(cx);
        e.part_speed(1, 2, cx);
        e.seek_source(0, cx);
    });
    ASSERT_EQ(f.edit().segments.size(), 2u);
    // The engine plays in real time while the app runs on a fake clock, so each round sleeps 10 ms
    // and moves the fake clock by as much.
    const auto pump = [&] {
        QCoreApplication::processEvents();
        f.app.run_foreground_until_idle();
        std::this_thread::sleep_for(10ms);
        f.app.fake_clock().advance(10ms);
    };
    // A failure reported at first gets up to 300 rounds to clear before the test is skipped.
    for (int i = 0; i < 300 && f.ed().player_failure(); ++i) pump();
    if (auto failed = f.ed().player_failure()) GTEST_SKIP() << "the media engine cannot play here: " << *failed;
    f.run([](VideoEditor& e, VideoEditor::Cx& cx) { e.toggle_play(cx); });
    std::vector<double> shown;
    bool fast = false;
    // Whether a tick saw the playhead inside the last part; a machine too
    // busy may stall the test past it, and then its rate cannot be seen.
    bool seen_in_last = false;
    for (int i = 0; i < 400; ++i) {
        pump();
        bool playing = true;
        f.editor.update(f.app, [&](VideoEditor& e, VideoEditor::Cx& cx) { playing = e.follow_player(cx); });
        shown.push_back(f.playhead());
        fast = fast || f.ed().playback.play_rate == 2.0f;
        // The bounds stay 0.05 s inside the last part, 1.2 to 2, so a playhead near an edge does
        // not count as seen.
        seen_in_last = seen_in_last || (playing && shown.back() > 1.25 && shown.back() < 1.95);
        // A stop counts as the end only past 1.2; before that the player may simply not have
        // started.
        if (!playing && shown.back() > 1.2) break;
    }
    if (seen_in_last) {
        EXPECT_TRUE(fast);
    }
    EXPECT_GT(shown.back(), 1.9);
    // The cut is 0.6 to 1.2; 0.05 s at each side is allowed for the tick that notices the edge.
    for (double t : shown) EXPECT_FALSE(t > 0.65 && t < 1.15) << t;
    // Pictures are written only when the variable names a folder; otherwise nothing is saved.
    if (const char* folder = std::getenv("QM_SCREENSHOTS")) {
        for (int i = 0; i < 5; ++i) {
            f.settle();
            f.app.run_until_idle();
        }
        f.w().screenshot().save(QString::fromStdString((std::filesystem::path(folder) / "video_strip.png").string()));
    }
}

// A browser's MediaRecorder writes WebM without a frame rate, which the
// media engine faults on: the player refuses it, and the editor still shows
// its frames, read by its own reader, with the reason beside them.
TEST(PlayingTheKeptParts, a_recording_the_engine_refuses_still_shows_its_frames) {
    qm_test::change_environment(documents::media_engine_environment());
    const std::filesystem::path recording =
        std::filesystem::path(QM_TEST_SOURCE_DIR) / "../documents/tests/data/mediarecorder.webm";
    testing::VideoEditorFixture f(recording, {1040, 400}, true);
    const VideoProbe* probe = f.doc.read(f.app).work->probe();
    ASSERT_TRUE(probe) << "the editor's own reader could not open the recording";
    // The file keeps no length: its packets' times tell it.
    EXPECT_NEAR(probe->duration, 2.0, 0.1);
    // The view holds the canvas alone, built anew from the editor at each render.
    auto canvas = gui::testing::make_view(f.app, [&](gui::Window& window) {
        return f.editor.update(f.app, [&](VideoEditor& e, VideoEditor::Cx& cx) {
            return gui::div().size_full().flex_col().child(e.render_canvas(window, cx));
        });
    });
    gui::testing::TestWindow w(f.app, canvas, {800, 500});
    const auto shown = [&](const char* id) {
        for (int i = 0; i < 500; ++i) {
            QCoreApplication::processEvents();
            f.app.run_foreground_until_idle();
            f.app.fake_clock().advance(10ms);
            // Marks the wrapping view as changed in each round, so the next draw asks the editor
            // for its canvas again and shows what arrived since.
            canvas.update(f.app,
                          [](gui::testing::FnView&, runtime::Context<gui::testing::FnView>& cx) { cx.notify(); });
            w.draw();
            if (w.exists(id)) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // Must hold before the text is read, as the element exists only once the refusal has been
    // drawn.
    ASSERT_TRUE(shown("video-player-refused"));
    EXPECT_EQ(w.text("video-player-refused"),
              "This video cannot be played here: its pictures do not say their frame rate, which the media engine "
              "needs. Use Open in Default App to watch it.");
    // The still is waited for on its own, since it need not arrive in the same round as the
    // refusal.
    EXPECT_TRUE(shown("video-still")) << "no frame came from the editor's own reader";
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        w.screenshot().save(
            QString::fromStdString((std::filesystem::path(folder) / "video_editor_refused_player.png").string()));
}

}  // namespace
}  // namespace studio
