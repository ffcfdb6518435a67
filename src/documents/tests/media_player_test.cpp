#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <QCoreApplication>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include "documents/tests/document_fixture.h"
#include "documents/viewers/media_player.h"
#include "gui/testing/test_window.h"
#include "kit/icons.h"
#include "test_support/environment.h"
#include "test_support/media_files.h"
#include "test_support/temp_dir.h"
#include "theme/appearance.h"
#include "theme/themes.h"

namespace documents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(MediaLabels, times_and_speeds_read_as_shown) {
    EXPECT_EQ(time_label(0ms), "0:00");
    EXPECT_EQ(time_label(65s), "1:05");
    EXPECT_EQ(time_label(59min + 59900ms), "59:59");
    EXPECT_EQ(time_label(1h + 2min + 5s), "1:02:05");
    EXPECT_EQ(time_label(3600s), "1:00:00");
    EXPECT_EQ(time_label(100h), "100:00:00");
    std::vector<std::string> audio;
    for (float s : media_speeds(MediaKind::Audio)) audio.push_back(speed_label(s));
    EXPECT_EQ(audio, (std::vector<std::string>{"0.75×", "1×", "1.25×", "1.5×", "2×"}));
    EXPECT_EQ(speed_label(media_speeds(MediaKind::Video).front()), "0.5×");
}

TEST(MediaWaveform, peaks_fold_into_at_most_the_bar_count_scaled_to_the_loudest) {
    Waveform few;
    for (float p : {0.1f, 0.5f, 0.25f}) few.add_peak(p);
    EXPECT_EQ(few.bars(), (std::vector<float>{0.2f, 1.0f, 0.5f}));
    Waveform many;
    for (std::size_t i = 0; i < 1000; ++i) many.add_peak(i == 999 ? 0.8f : 0.2f);
    const std::vector<float> bars = many.bars();
    ASSERT_EQ(bars.size(), waveform_bars);
    EXPECT_FLOAT_EQ(bars.back(), 1.0f);
    EXPECT_FLOAT_EQ(bars.front(), 0.25f);
    EXPECT_TRUE(Waveform().bars().empty());
    Waveform silent;
    silent.add_peak(0);
    EXPECT_EQ(silent.bars(), (std::vector<float>{0.0f}));
}

TEST(SoundReading, a_decoders_failure_is_worded_for_the_user) {
    const std::pair<const char*, const char*> cases[] = {
        {"Unsupported codec", "This sound format cannot be played here (try Open in Default App)."},
        {"stream format UNRECOGNIZED", "This sound format cannot be played here (try Open in Default App)."},
        {"Invalid data found", "Could not read the sound: Invalid data found"},
        {"", "Could not read the sound: "},
    };
    for (auto [text, message] : cases) EXPECT_EQ(decode_error_message(text), message) << text;
}

struct MediaDocument : ::testing::Test {
    testing::DocumentFixture f;
    MediaDocument() {
        qm_test::change_environment(media_engine_environment());
        theme::Themes::init(f.app);
        theme::apply_appearance(f.app, theme::AppearanceChoice::dark(), true);
        kit::use_builtin_icons();
    }
    runtime::Entity<MediaPlayer> player() const {
        return std::get<runtime::Entity<MediaPlayer>>(f.v().file_preview()->read(f.app).viewer());
    }
    // The media engine works on threads and Qt events of its own, slow on a
    // busy machine: this turns both loops until `done` holds; the bound is
    // there only for a hang, and the caller's checks say what did not come.
    void pump_until(const std::function<bool()>& done) {
        const auto hung = std::chrono::steady_clock::now() + 120s;
        while (!done() && std::chrono::steady_clock::now() < hung) {
            QCoreApplication::processEvents();
            f.app.run_until_idle();
            std::this_thread::sleep_for(10ms);
        }
    }
    // Waits for the player to say whether it opened.
    void until_opened(gui::testing::TestWindow& window) {
        pump_until([&] { return !std::holds_alternative<MediaPlayer::Opening>(player().read(f.app).state()); });
        window.draw();
    }
};

TEST_F(MediaDocument, a_sound_opens_with_its_controls_or_says_why_it_cannot) {
    f.dir.write("tone.wav", qm_test::tiny_wav());
    f.open(f.dir.path() / "tone.wav");
    gui::testing::TestWindow window(f.app, f.doc, {640, 340});
    window.draw();
    EXPECT_EQ(window.text("media-message"), "Reading the sound…");
    until_opened(window);
    const MediaPlayer& p = player().read(f.app);
    if (const auto* failed = std::get_if<MediaPlayer::Failed>(&p.state())) {
        // A machine without a working media engine gets a sentence.
        EXPECT_EQ(window.text("media-message"), failed->message);
        EXPECT_FALSE(failed->message.empty());
        GTEST_SKIP() << "the media engine cannot open sound here: " << failed->message;
    }
    ASSERT_TRUE(std::holds_alternative<MediaPlayer::Ready>(p.state()));
    EXPECT_EQ(window.text("media-title"), "tone.wav");
    pump_until([&] { return !player().read(f.app).bars().empty(); });
    window.draw();
    EXPECT_FALSE(player().read(f.app).bars().empty());
    EXPECT_EQ(window.text("media-facts"), "Mono · 8000 Hz · 0:00 · 7.9 KB");
    EXPECT_EQ(window.text("media-time"), "0:00 / 0:00");
    EXPECT_EQ(window.tooltip_of("media-play"), "Play");
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "audio_player.png").string()));

    for (int i = 0; i < 5; ++i) window.click("media-speed");
    EXPECT_EQ(window.text("media-speed"), "1×");
    window.click("media-speed");
    EXPECT_EQ(window.text("media-speed"), "1.25×");

    // Playing, then the tab leaving the front pauses it.
    window.click("media-play");
    EXPECT_TRUE(player().read(f.app).playing());
    f.update([](FileView& v, FileView::Cx& cx) { v.pause_media(cx); });
    QCoreApplication::processEvents();
    f.app.run_until_idle();
    EXPECT_FALSE(player().read(f.app).playing());
}

TEST_F(MediaDocument, a_video_shows_its_pictures_as_it_plays) {
    f.dir.write("clip.avi", qm_test::tiny_avi());
    f.open(f.dir.path() / "clip.avi");
    gui::testing::TestWindow window(f.app, f.doc, {640, 520});
    until_opened(window);
    if (const auto* failed = std::get_if<MediaPlayer::Failed>(&player().read(f.app).state()))
        GTEST_SKIP() << "the media engine cannot open video here: " << failed->message;
    EXPECT_EQ(window.text("media-time"), "0:00 / 0:01");
    // Its first picture stands before Play.
    pump_until([&] { return player().read(f.app).frame().has_value(); });
    window.draw();
    ASSERT_TRUE(player().read(f.app).frame()) << "no first picture arrived";
    EXPECT_FALSE(player().read(f.app).playing());
    EXPECT_EQ(player().read(f.app).position(), 0ms);
    EXPECT_FALSE(window.exists("media-sound-only"));
    if (window.exists("media-problem")) {
        // A sentence of its own line, never cut.
        EXPECT_EQ(window.text("media-problem"), "No sound output: this machine has no audio device.");
        EXPECT_FALSE(window.get("media-problem").text.ellipsis);
        EXPECT_LE(window.bounds("media-problem").right(), window.bounds("media-card").right());
    }
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "video_first_frame.png").string()));
    window.click("media-play");
    pump_until([&] { return player().read(f.app).playing(); });
    window.draw();
    const QImage& frame = *player().read(f.app).frame();
    EXPECT_EQ(frame.size(), QSize(8, 6));
    EXPECT_GT(frame.pixelColor(1, 1).red(), 200) << frame.pixelColor(1, 1).name().toStdString();
    EXPECT_GT(frame.pixelColor(6, 1).blue(), 200) << frame.pixelColor(6, 1).name().toStdString();
    window.click("media-mute");
    EXPECT_TRUE(player().read(f.app).muted());
    // With the player focused, keys play, pause, move and mute.
    window.click("media-title");
    window.press("m");
    EXPECT_FALSE(player().read(f.app).muted());
    ASSERT_TRUE(player().read(f.app).playing());
    window.press("space");
    EXPECT_FALSE(player().read(f.app).playing());
    window.press("right");
    EXPECT_EQ(player().read(f.app).position(), player().read(f.app).duration());
    window.press("j");
    EXPECT_EQ(player().read(f.app).position(), 0ms);
    if (const char* folder = std::getenv("QM_SCREENSHOTS"))
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "video_player.png").string()));
}

// The sound goes out for real once: to a private sound server with a sink
// that plays into nothing, which the test starts and ends. The media
// engine meets its sound server once a process, so the playing runs in a
// second run of this test program told where the server is.
TEST_F(MediaDocument, a_sound_plays_out_through_a_real_sound_server) {
    if (const char* server = std::getenv("QM_PRIVATE_PULSE")) {
        f.dir.write("tone.wav", qm_test::tiny_wav());
        f.open(f.dir.path() / "tone.wav");
        gui::testing::TestWindow window(f.app, f.doc, {640, 340});
        until_opened(window);
        ASSERT_TRUE(std::holds_alternative<MediaPlayer::Ready>(player().read(f.app).state()));
        EXPECT_FALSE(player().read(f.app).message()) << *player().read(f.app).message();
        window.click("media-play");
        bool heard = false;
        for (int i = 0; i < 300 && !heard; ++i) {
            QCoreApplication::processEvents();
            f.app.run_until_idle();
            std::this_thread::sleep_for(10ms);
            heard = std::system(("PULSE_SERVER=" + std::string(server) +
                                 " pactl list short sink-inputs 2>/dev/null | grep -q .")
                                    .c_str()) == 0;
        }
        EXPECT_TRUE(heard) << "the sound server never got the sound";
        return;
    }
    if (std::system("command -v pulseaudio >/dev/null 2>&1 && command -v pactl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pulseaudio and pactl are not installed";
    const fs::path home = f.dir.path() / "pulse";
    fs::create_directories(home / "run");
    const std::string socket = "unix:" + (home / "native").string();
    const std::string home_var = "HOME=" + home.string();
    const std::string runtime_var = "XDG_RUNTIME_DIR=" + (home / "run").string();
    const std::string protocol =
        "module-native-protocol-unix socket=" + (home / "native").string() + " auth-anonymous=1";
    std::vector<std::string> args = {"pulseaudio",
                                     "--daemonize=no",
                                     "-n",
                                     "--exit-idle-time=-1",
                                     "--disable-shm=yes",
                                     "--use-pid-file=no",
                                     "-L",
                                     "module-null-sink sink_name=quill",
                                     "-L",
                                     protocol};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = {home_var, runtime_var, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t server = 0;
    ASSERT_EQ(posix_spawnp(&server, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()), 0);
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        std::this_thread::sleep_for(50ms);
        up = std::system(("PULSE_SERVER=" + socket + " pactl info >/dev/null 2>&1").c_str()) == 0;
    }
    int status = -1;
    if (up) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        status = std::system(("QM_PRIVATE_PULSE=" + socket + " PULSE_SERVER=" + socket + " " + self +
                              " --gtest_filter=MediaDocument.a_sound_plays_out_through_a_real_sound_server >" +
                              (home / "run.log").string() + " 2>&1")
                                 .c_str());
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    ASSERT_TRUE(up) << "the private sound server did not start";
    EXPECT_EQ(status, 0) << "the playing run failed; its output is in " << (home / "run.log");
}

// The engine's picture renderer divides by the video's average frame rate,
// and a browser's MediaRecorder writes WebM without one: the engine ended
// the process on the fixture (VP8, no default duration, no length, times
// in uneven milliseconds; written by ffmpeg's live WebM writer from uneven
// times with the track's default duration blanked out). Whole and cut
// short, it is refused with a sentence, and the test lives on to say so.
TEST_F(MediaDocument, a_recording_without_a_frame_rate_is_refused_and_the_process_lives) {
    std::string recording;
    {
        std::ifstream in(fs::path(QM_TEST_SOURCE_DIR) / "tests/data/mediarecorder.webm", std::ios::binary);
        recording.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(recording.size(), 8000u);
    f.dir.write("chrome-1.webm", recording);
    f.dir.write("chrome-cut.webm", recording.substr(0, 8000));
    for (const char* name : {"chrome-1.webm", "chrome-cut.webm"}) {
        f.open(f.dir.path() / name);
        gui::testing::TestWindow window(f.app, f.doc, {640, 520});
        until_opened(window);
        window.draw();
        const auto* failed = std::get_if<MediaPlayer::Failed>(&player().read(f.app).state());
        ASSERT_TRUE(failed) << name;
        EXPECT_EQ(failed->message,
                  "This video cannot be played here: its pictures do not say their frame rate, which the media engine "
                  "needs. Use Open in Default App to watch it.")
            << name;
        EXPECT_EQ(window.text("media-message"), failed->message);
        // Play and the keys find no engine to hand the file to.
        window.press("space");
        EXPECT_FALSE(player().read(f.app).playing());
    }
}

// A cover picture is a picture stream without a frame rate as well: a video
// file holding only sound and a cover plays its sound with no picture
// renderer, and a sound file's cover never reaches one.
TEST_F(MediaDocument, a_cover_picture_never_reaches_the_picture_renderer) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string at = f.dir.path().string() + "/";
    for (const char* name : {"covered.mp4", "covered.mp3"})
        ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 -f lavfi -i "
                               "color=red:size=32x32:duration=1 -frames:v 1 -map 0 -map 1 -c:v png -disposition:v "
                               "attached_pic " +
                               at + name)
                                  .c_str()),
                  0)
            << name;
    for (const char* name : {"covered.mp4", "covered.mp3"}) {
        f.open(f.dir.path() / name);
        gui::testing::TestWindow window(f.app, f.doc, {640, 520});
        until_opened(window);
        const auto* failed = std::get_if<MediaPlayer::Failed>(&player().read(f.app).state());
        ASSERT_FALSE(failed) << name << ": " << failed->message;
        window.click("media-play");
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
            f.app.run_until_idle();
            std::this_thread::sleep_for(10ms);
        }
        window.draw();
        EXPECT_FALSE(player().read(f.app).frame()) << name;
        if (player().read(f.app).kind() == MediaKind::Video) {
            EXPECT_EQ(window.text("media-sound-only"), "Sound only.") << name;
        }
    }
}

// An agent re-encoding its own output rewrites the file shown in place, the
// same inode: good bytes, then a recording the engine cannot take. Each
// change makes the preview check the file again; the engine reads only the
// bytes that were checked, so two hundred rewrites leave the process alive
// and the last one refused with its sentence.
TEST_F(MediaDocument, a_shown_video_rewritten_in_place_two_hundred_times_leaves_the_process_alive) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string at = f.dir.path().string() + "/";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v libvpx -an " +
                           at + "good.webm")
                              .c_str()),
              0);
    const auto bytes_of = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string good = bytes_of(f.dir.path() / "good.webm");
    const std::string recording = bytes_of(fs::path(QM_TEST_SOURCE_DIR) / "tests/data/mediarecorder.webm");
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(recording.empty());
    const fs::path shown = f.dir.write("shown.webm", good);
    f.open(shown);
    gui::testing::TestWindow window(f.app, f.doc, {640, 520});
    until_opened(window);
    if (const auto* failed = std::get_if<MediaPlayer::Failed>(&player().read(f.app).state()))
        GTEST_SKIP() << "the media engine cannot play video here: " << failed->message;
    for (int i = 0; i < 200; ++i) {
        {
            // Truncated and written again: the same file, new bytes.
            std::ofstream out(shown, std::ios::binary | std::ios::trunc);
            out << (i % 2 == 0 ? good : recording);
        }
        f.update([](FileView& v, FileView::Cx& cx) { v.disk_changed(cx); });
        until_opened(window);
        const bool refused = std::holds_alternative<MediaPlayer::Failed>(player().read(f.app).state());
        EXPECT_EQ(refused, i % 2 == 1) << "rewrite " << i;
    }
    const auto* failed = std::get_if<MediaPlayer::Failed>(&player().read(f.app).state());
    ASSERT_TRUE(failed) << "the last bytes are the recording";
    EXPECT_NE(failed->message.find("frame rate"), std::string::npos) << failed->message;
}

// Files as cameras and encoders write them, made by ffmpeg: H.264 with AAC,
// VP8 in WebM, the H.264 one with a quarter-turn tag, and bytes that are no
// video at all.
TEST_F(MediaDocument, encoded_videos_play_upright_and_garbage_says_so) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string at = f.dir.path().string() + "/";
    const std::string source = "-f lavfi -i testsrc2=size=320x240:rate=10:duration=1";
    ASSERT_EQ(std::system(("ffmpeg -v error -y " + source +
                           " -f lavfi -i sine=frequency=440:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                           "-shortest " +
                           at + "clip.mp4")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("ffmpeg -v error -y " + source + " -c:v libvpx -an " + at + "clip.webm").c_str()), 0);
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -i " + at + "clip.mp4 -c copy -metadata:s:v:0 rotate=90 " + at + "turned.mp4")
                        .c_str()),
        0);
    ASSERT_EQ(
        std::system(
            ("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac " + at + "sound.mp4").c_str()),
        0);
    {
        // A video file with sound and no picture says so where the picture would be.
        f.open(f.dir.path() / "sound.mp4");
        gui::testing::TestWindow window(f.app, f.doc, {640, 520});
        until_opened(window);
        ASSERT_FALSE(std::holds_alternative<MediaPlayer::Failed>(player().read(f.app).state()));
        pump_until([&] { return player().read(f.app).sound_only(); });
        window.draw();
        EXPECT_EQ(window.text("media-sound-only"), "Sound only.");
        EXPECT_FALSE(player().read(f.app).frame());
    }
    f.dir.write("garbage.mp4", std::string(4096, '\x5A'));
    struct Case {
        const char* name;
        QSize frame;  // empty: the engine refuses it
    };
    for (const Case& c : {Case{"clip.mp4", {320, 240}}, Case{"clip.webm", {320, 240}}, Case{"turned.mp4", {240, 320}},
                          Case{"garbage.mp4", {}}}) {
        f.open(f.dir.path() / c.name);
        gui::testing::TestWindow window(f.app, f.doc, {640, 520});
        until_opened(window);
        const auto* failed = std::get_if<MediaPlayer::Failed>(&player().read(f.app).state());
        if (c.frame.isEmpty()) {
            ASSERT_TRUE(failed) << c.name;
            EXPECT_TRUE(failed->message.ends_with(" Use Open in Default App to watch it.")) << failed->message;
            continue;
        }
        ASSERT_FALSE(failed) << c.name << ": " << failed->message;
        window.click("media-play");
        pump_until([&] { return player().read(f.app).frame().has_value(); });
        ASSERT_TRUE(player().read(f.app).frame()) << c.name << ": no picture arrived";
        // The turn is read in the background; a first frame may come before it.
        pump_until([&] { return player().read(f.app).frame()->size() == c.frame; });
        EXPECT_EQ(player().read(f.app).frame()->size(), c.frame) << c.name;
        // Turned the way ffmpeg itself shows it, not the other way round.
        const std::string still = at + c.name + ".png";
        ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + at + c.name + " -frames:v 1 " + still).c_str()), 0);
        const QImage expected =
            QImage(QString::fromStdString(still)).scaled(16, 16).convertToFormat(QImage::Format_RGB32);
        const QImage shown = player().read(f.app).frame()->scaled(16, 16).convertToFormat(QImage::Format_RGB32);
        const auto distance = [](const QImage& a, const QImage& b) {
            long total = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
                    total +=
                        std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
                }
            return total;
        };
        EXPECT_LT(distance(shown, expected), distance(shown.transformed(QTransform().rotate(180)), expected)) << c.name;
        // WebM keeps its length in the container alone, which the engine does not read.
        pump_until([&] { return player().read(f.app).duration().count() > 0; });
        EXPECT_NEAR(double(player().read(f.app).duration().count()), 1000.0, 50.0) << c.name;
        window.click("media-play");
    }
}

TEST_F(MediaDocument, a_video_moves_into_a_window_of_its_own_and_back) {
    f.dir.write("clip.avi", qm_test::tiny_avi());
    f.open(f.dir.path() / "clip.avi");
    std::optional<gui::testing::TestWindow> preview_window(std::in_place, f.app, f.doc, QSizeF{640, 520});
    gui::testing::TestWindow& window = *preview_window;
    until_opened(window);
    if (const auto* failed = std::get_if<MediaPlayer::Failed>(&player().read(f.app).state()))
        GTEST_SKIP() << "the media engine cannot open video here: " << failed->message;
    auto full_screen = [&] { return f.v().file_preview()->read(f.app).full_screen_window(); };
    auto key_in = [&](gui::Window& w, std::string_view key) {
        w.dispatch_keystroke(*gui::Keystroke::parse(key), {});
        window.draw();
    };
    EXPECT_EQ(window.tooltip_of("media-full-screen"), "Full screen (F)");

    // A double click plays and pauses again, and goes full screen.
    const QPointF picture = window.bounds("media-picture").center();
    window.move_mouse(picture);
    for (int count : {1, 2}) {
        window.window().dispatch_mouse_down(gui::MouseDownEvent{picture, gui::MouseButton::Left, {}, count});
        window.window().dispatch_mouse_up(gui::MouseUpEvent{picture, gui::MouseButton::Left, {}, count});
    }
    window.draw();
    gui::Window* full = full_screen();
    ASSERT_TRUE(full);
    EXPECT_EQ(player().read(f.app).full_screen_window(), full->id());
    EXPECT_FALSE(player().read(f.app).playing());
    EXPECT_EQ(window.text("media-elsewhere"), "Playing full screen");
    EXPECT_FALSE(window.exists("media-picture"));
    full->draw_frame();
    ASSERT_TRUE(full->frame().find("media-picture"));
    const gui::Interactivity* exit = full->frame().find("media-full-screen")->interactivity();
    EXPECT_EQ(exit ? exit->tooltip_text : std::nullopt, "Exit full screen (F or Esc)");
    // The keys go to the full-screen window, which draws the pictures.
    key_in(*full, "space");
    EXPECT_TRUE(player().read(f.app).playing());
    pump_until([&] { return player().read(f.app).frame().has_value(); });
    full->resize({800, 450});
    full->draw_frame();
    if (const char* folder = std::getenv("QM_SCREENSHOTS")) {
        QImage shot(800, 450, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&shot);
        full->paint(painter);
        painter.end();
        shot.save(QString::fromStdString((fs::path(folder) / "video_full_screen.png").string()));
        window.screenshot().save(QString::fromStdString((fs::path(folder) / "video_elsewhere.png").string()));
    }
    key_in(*full, "k");
    ASSERT_FALSE(player().read(f.app).playing());
    const auto paused_at = player().read(f.app).position();

    // Esc there closes it; the preview shows the picture where it stopped.
    const std::weak_ptr<gui::Window*> closed = full->weak_handle();
    key_in(*full, "escape");
    EXPECT_FALSE(full_screen());
    EXPECT_TRUE(closed.expired());
    EXPECT_EQ(player().read(f.app).full_screen_window(), std::nullopt);
    EXPECT_EQ(player().read(f.app).position(), paused_at);
    EXPECT_TRUE(window.exists("media-picture"));

    // Esc in the preview passes on; F opens, the note's button closes.
    window.click("media-title");
    window.press("escape");
    EXPECT_FALSE(full_screen());
    window.press("f");
    ASSERT_TRUE(full_screen());
    window.click("media-exit-full-screen");
    EXPECT_FALSE(full_screen());
    EXPECT_TRUE(window.exists("media-picture"));

    // The desktop closing the window brings the picture back as well.
    window.click("media-full-screen");
    ASSERT_TRUE(full_screen());
    full_screen()->widget()->close();
    window.draw();
    EXPECT_FALSE(full_screen());
    EXPECT_EQ(player().read(f.app).full_screen_window(), std::nullopt);

    // Closing the file closes its full-screen window with it.
    window.click("media-full-screen");
    ASSERT_TRUE(full_screen());
    const std::weak_ptr<gui::Window*> last = full_screen()->weak_handle();
    preview_window.reset();
    f.doc = {};
    f.app.run_until_idle();
    EXPECT_TRUE(last.expired());
}

TEST_F(MediaDocument, a_sound_without_samples_says_so) {
    // The tone's header with no data after it.
    std::string empty = qm_test::tiny_wav().substr(0, 44);
    empty.replace(40, 4, std::string(4, '\0'));
    empty.replace(4, 4, std::string("\x24\0\0\0", 4));
    f.dir.write("silent.wav", empty);
    f.open(f.dir.path() / "silent.wav");
    gui::testing::TestWindow window(f.app, f.doc, {640, 340});
    auto said = [&] {
        const auto* failed = std::get_if<MediaPlayer::Failed>(&player().read(f.app).state());
        return failed && failed->message == no_sound_message;
    };
    for (int i = 0; i < 300 && !said(); ++i) {
        QCoreApplication::processEvents();
        f.app.run_until_idle();
        std::this_thread::sleep_for(10ms);
        window.draw();
    }
    const auto* failed = std::get_if<MediaPlayer::Failed>(&player().read(f.app).state());
    ASSERT_TRUE(failed) << window.text("media-player");
    EXPECT_EQ(failed->message, no_sound_message);
    EXPECT_EQ(window.text("media-message"), no_sound_message);
}

TEST_F(MediaDocument, a_file_the_engine_cannot_read_says_so_and_nothing_crashes) {
    f.dir.write("broken.mp4", "this is no video at all, only text");
    f.open(f.dir.path() / "broken.mp4");
    gui::testing::TestWindow window(f.app, f.doc, {640, 400});
    until_opened(window);
    const MediaPlayer& p = player().read(f.app);
    ASSERT_TRUE(std::holds_alternative<MediaPlayer::Failed>(p.state())) << window.text("media-player");
    EXPECT_EQ(window.text("media-message").rfind("The file could not be opened for playing", 0), 0u)
        << window.text("media-message");
    EXPECT_TRUE(window.text("media-message").ends_with(" Use Open in Default App to watch it."))
        << window.text("media-message");
    // Controls of a player that never opened do nothing.
    player().update(f.app, [](MediaPlayer& v, MediaPlayer::Cx& cx) {
        v.toggle(cx);
        v.seek_to(0.5, cx);
        v.pause(cx);
    });
    EXPECT_FALSE(player().read(f.app).playing());
}

}  // namespace
}  // namespace documents
