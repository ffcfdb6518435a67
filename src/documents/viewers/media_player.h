#pragma once

// A sound or video file played in the document through the system's media
// engine, which opens and decodes it on threads of its own, once the
// program's own reading of the file has found nothing in it that the engine
// would fault on (`media_fit.h`): play and pause,
// a track to click to a place, the position and length, the speed, mute,
// and for a video its current picture. A file the engine cannot open, and a
// machine without a sound output, say so in a sentence; nothing here waits
// for the engine.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QRectF>

#include "documents/viewers/media_fit.h"
#include "gui/element.h"
#include "gui/window.h"
#include "platform/process_environment.h"
#include "runtime/app.h"
#include "runtime/task.h"

class QScreen;

namespace documents {

inline constexpr std::size_t waveform_bars = 240;

// The loudest sample of each slice of a sound, gathered as it is decoded
// and then put in at most `waveform_bars` bars from 0 to 1.
class Waveform {
public:
    // One slice's peak, in the order the sound plays.
    void add_peak(float peak);
    std::vector<float> bars() const;

private:
    std::vector<float> m_peaks;
};

// What the player says when the sound's decoder gave up with `decoder_text`.
std::string decode_error_message(std::string_view decoder_text);
inline constexpr std::string_view no_sound_message = "The file has no sound.";

// "1:05", and "1:02:05" from an hour up.
std::string time_label(std::chrono::milliseconds time);
// The speeds the speed button steps through, and its label ("1.25×").
std::span<const float> media_speeds(MediaKind kind);
std::string speed_label(float speed);

// A video asks its owner for a window of its own over the display that
// `from` lies on, or to close that window again; the owner answers an
// opened window with `MediaPlayer::shown_full_screen`.
struct FullScreenRequest {
    enum class Change : std::uint8_t { Open, Close };
    Change change = Change::Open;
    QPointer<QScreen> screen;
    std::weak_ptr<gui::Window*> from;
};

class MediaPlayer {
public:
    using Cx = runtime::Context<MediaPlayer>;

    struct Opening {};
    struct Ready {};
    struct Failed {
        std::string message;
    };
    using State = std::variant<Opening, Ready, Failed>;

    MediaPlayer(Cx& cx, MediaKind kind, std::filesystem::path path);
    MediaPlayer(MediaPlayer&&) noexcept;
    MediaPlayer& operator=(MediaPlayer&&) noexcept;
    ~MediaPlayer();
    gui::Element render(gui::Window& window, Cx& cx);

    // Opens the file again, from the start and paused.
    void load(Cx& cx);
    void toggle(Cx& cx);
    void pause(Cx& cx);
    void step_speed(Cx& cx);
    void toggle_mute(Cx& cx);
    // A click on the track at this fraction of its width.
    void seek_to(double fraction, Cx& cx);
    // Moves by `delta` within the length, playing on if it played.
    void seek_by(std::chrono::milliseconds delta, Cx& cx);

    // For an owner that steers the player itself, as the video editor
    // does: the engine's own position (a seek reaches it later), its end,
    // a seek in seconds, a rate and a mute that the speed and mute buttons
    // do not know, and Play.
    double position_seconds() const;
    bool ended() const;
    void seek_seconds(double seconds, Cx& cx);
    void set_rate(float rate, Cx& cx);
    void set_muted(bool muted, Cx& cx);
    void play(Cx& cx);
    // Raised by every new picture.
    std::uint64_t frame_count() const { return m_frame_count; }
    // Space or K plays and pauses, Left or J and Right or L move five
    // seconds; a video's M mutes, F goes full screen and back, and Esc
    // leaves full screen. Other keys pass on.
    void key(gui::KeyDownEvent& event, gui::Window& window, Cx& cx);
    // A click on the video's picture plays or pauses it; a double click
    // also moves it into full screen or back, so it ends as it started.
    void picture_clicked(const gui::ClickEvent& click, gui::Window& window, Cx& cx);
    // Moves a video into a window of its own covering the display that
    // `window` lies on, or back into the preview from either window.
    void toggle_full_screen(gui::Window& window, Cx& cx);
    // The owner opened that window (or it closed, with nothing): the
    // player draws its picture there and a note in every other window.
    void shown_full_screen(std::optional<std::uint64_t> window, Cx& cx);
    std::optional<std::uint64_t> full_screen_window() const { return m_full_screen; }
    const gui::FocusHandle& focus_handle() const { return m_focus; }

    // Its opening has finished: it failed, or it is ready with a sound, or
    // a video's first picture has come (the engine's faults come before
    // it), or the file has none to give.
    bool opened() const;
    MediaKind kind() const { return m_kind; }
    const State& state() const { return m_state; }
    bool playing() const;
    std::chrono::milliseconds position() const { return m_position; }
    std::chrono::milliseconds duration() const { return m_duration; }
    float speed() const;
    bool muted() const { return m_muted; }
    // The playback problem shown beside the controls.
    const std::optional<std::string>& message() const { return m_message; }
    const std::optional<QImage>& frame() const { return m_frame; }
    // A video file that holds sound and no picture.
    bool sound_only() const { return m_sound_only; }
    // A sound's channels and sample rate, once its decoding has begun.
    std::optional<std::pair<int, int>> channels_and_rate() const { return m_channels_and_rate; }
    // Filled once the whole sound has been decoded.
    const std::vector<float>& bars() const { return m_bars; }

private:
    struct Engine;

    // The engine gets the file once `media_fit` has let it.
    void connect_engine(const MediaFit& fit, std::shared_ptr<const platform::NamedFile> file, Cx& cx);
    void read_waveform(Cx& cx);
    // The engine told no length: the container's own is read instead.
    void read_length(Cx& cx);
    gui::Element render_controls(gui::Window& window, bool full_screen, Cx& cx);
    gui::Element render_track(bool over_black, Cx& cx);
    gui::Element render_full_screen(gui::Window& window, Cx& cx);
    gui::Element render_elsewhere(gui::Window& window, Cx& cx);
    gui::Element with_keys(gui::Element root, Cx& cx);

    MediaKind m_kind;
    std::filesystem::path m_path;
    State m_state;
    std::chrono::milliseconds m_position{0};
    std::chrono::milliseconds m_duration{0};
    std::size_t m_speed_index = 1;
    bool m_muted = false;
    std::optional<std::string> m_message;
    std::optional<QImage> m_frame;
    std::uint64_t m_frame_count = 0;
    bool m_sound_only = false;
    // The still player went without a picture.
    bool m_still_done = false;
    // Degrees clockwise the file's frames are shown turned by.
    int m_turn = 0;
    runtime::Task<void> m_turn_task;
    runtime::Task<void> m_length_task;
    runtime::Task<void> m_fit_task;
    std::uint64_t m_file_size = 0;
    gui::FocusHandle m_focus;
    std::shared_ptr<QRectF> m_track_bounds = std::make_shared<QRectF>();
    std::optional<std::pair<int, int>> m_channels_and_rate;
    std::vector<float> m_bars;
    std::optional<std::uint64_t> m_full_screen;
    std::unique_ptr<Engine> m_engine;
};

// Qt's FFmpeg media engine unless the user chose one, for the start's one
// change of the environment.
platform::EnvChanges media_engine_environment();

}  // namespace documents
