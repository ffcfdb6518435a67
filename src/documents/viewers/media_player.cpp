/*
 * Plays one sound or video through the media module and draws its card, controls and full-screen
 * view. `load` has the file checked and copied on the look's thread; `connect_engine` then makes
 * the player and, for a sound, `read_waveform` makes a decoder for the bars. The engine's events
 * never change the MediaPlayer directly: they queue changes with `defer`, which reach it through a
 * weak handle and are dropped once it is gone. `m_state` goes from Opening to Ready or Failed and
 * decides what `render` shows and whether `toggle` and `seek_by` act. Buttons, keys and clicks end
 * in the same few methods, which change the fields and the engine's player together and then ask
 * for a redraw.
 */
#include "documents/viewers/media_player.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <QTransform>
#include <QUrl>
#include <QWidget>

#include <fmt/format.h>

#include "documents/previews/preview_message.h"
#include "documents/viewers/media_length.h"
#include "documents/viewers/media_module.h"
#include "documents/viewers/video_turn.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "platform/program_module.h"
#include "platform/read_file.h"
#include "preview/hex.h"
#include "remote/drive_looks.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = MediaPlayer::Cx;

namespace {

// Both tables have five entries with 1.0 in second place, so one index means normal speed for
// either kind. `step_speed` walks them in order and wraps, so they are kept ascending.
constexpr std::array<float, 5> audio_speeds{0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
constexpr std::array<float, 5> video_speeds{0.5f, 1.0f, 1.25f, 1.5f, 2.0f};

}  // namespace

// What one loaded file needs while it plays. Members go in reverse order of declaration: the
// still, the player and the decoder first, then the waveform the decoder's callbacks write to, and
// the file last, so its descriptor stays open as long as one of the three may read through it.
// Keep that order when adding a member.
struct MediaPlayer::Engine {
    // The file media_fit read: the player, the still and the decoder open
    // it through its descriptor, so that whatever the name holds by then,
    // they read what was let through.
    std::shared_ptr<const platform::NamedFile> file;
    // Needs `file` to be set: `connect_engine` fills it before it makes anything that asks for the
    // source.
    QUrl source() const { return QUrl::fromLocalFile(QString::fromStdString(file->reopening_path().string())); }
    // The decoder reads the sound once more, for its waveform; it goes
    // before the peaks its signals add to.
    Waveform waveform;
    // The decoder said why it stopped; its end then says nothing more.
    bool decode_failed = false;
    // Null for a video, as `read_waveform` makes one for sounds alone; whoever uses it tests it
    // first.
    std::unique_ptr<media_module::Decoder> decoder;
    std::unique_ptr<media_module::Player> player;
    // A second, silent player of a video that only decodes its first
    // picture, shown before Play; it goes first.
    std::unique_ptr<media_module::Still> still;
};

namespace {

// What the fit's look found: the file it read, held open, and its answer.
struct Fitted {
    // Null when the file could not be opened or copied, and the size then counts as 0. A file
    // refused later, by `media_fit` or for want of an engine, is still held here, so its size is
    // known.
    std::shared_ptr<const platform::NamedFile> file;
    MediaFit fit;
};

// Opening it reads files: the first is opened on the look's thread, before
// the window's thread makes a player.
base::Result<const media_module::Engine*> media_engine() {
    // A function's static is set up once, even with two threads arriving together: the second
    // waits for the first. A failure is kept as well, so later calls give the same answer without
    // trying again.
    static const base::Result<void*> entry =
        platform::program_module_entry(media_module::file_name, QM_MEDIA_MODULE, media_module::entry_name);
    if (!entry) return base::fail(base::Error("Sound and video cannot be played here").with_cause(entry.error()));
    // The module hands out a bare address. It is the function named by `entry_name`, so it must
    // have exactly the type `Entry`; the call returns the table of functions that make players,
    // stills and decoders.
    return reinterpret_cast<media_module::Entry>(*entry)();
}

// A video this engine refuses may still play in the system's own player.
std::string with_hint(MediaKind kind, std::string text) {
    // The hint is a sentence of its own, so `text` has to come in as a finished one, full stop
    // included.
    if (kind == MediaKind::Video) text += " Use Open in Default App to watch it.";
    return text;
}

// Over a video's black the theme's own text colour may be as dark.
gui::Element on_black(gui::Element button) {
    // White at 15% lightens the button under the pointer without hiding its white icon.
    QColor hover(Qt::white);
    hover.setAlphaF(0.15f);
    return std::move(button).text_color(QColor(Qt::white)).hover(gui::paint().bg(hover));
}

}  // namespace

// Decoded samples may overshoot full scale; such a peak counts as 1, so one stray value cannot
// flatten the rest when `bars` divides by the loudest.
void Waveform::add_peak(float peak) { m_peaks.push_back(std::clamp(peak, 0.0f, 1.0f)); }

// Folds the peaks into at most `waveform_bars` bars, each the loudest of its share, scaled so that
// the loudest bar is 1. With fewer peaks than that, each peak gets its own bar. No peaks give an
// empty list, which `read_waveform` takes to mean that there was no sound.
std::vector<float> Waveform::bars() const {
    if (m_peaks.empty()) return {};
    const std::size_t n = std::min(waveform_bars, m_peaks.size());
    std::vector<float> out(n, 0.0f);
    for (std::size_t i = 0; i < m_peaks.size(); ++i) {
        // Spreads the peaks evenly without a remainder left over: with 10 peaks and 4 bars, peaks
        // 0-2 go to bar 0, 3-4 to bar 1, 5-7 to bar 2 and 8-9 to bar 3. As i stays below the
        // number of peaks, the index stays below n.
        float& bar = out[i * n / m_peaks.size()];
        bar = std::max(bar, m_peaks[i]);
    }
    // A quiet recording fills the height too: bars of 0.1 and 0.2 become 0.5 and 1. Complete
    // silence is left at 0, since dividing by it would give NaN.
    const float loudest = *std::max_element(out.begin(), out.end());
    if (loudest > 0)
        for (float& bar : out) bar /= loudest;
    return out;
}

// Cuts to whole seconds, never rounds up: 65,900 ms reads 1:05. Hours appear from 3600 s on, so
// 3,725,000 ms reads 1:02:05. A negative time reads 0:00.
std::string time_label(std::chrono::milliseconds time) {
    const auto total = std::max<std::int64_t>(0, time.count() / 1000);
    if (total >= 3600) return fmt::format("{}:{:02}:{:02}", total / 3600, (total / 60) % 60, total % 60);
    return fmt::format("{}:{:02}", total / 60, total % 60);
}

// The spans point into the constant tables above, which last as long as the program, so a caller
// may keep one.
std::span<const float> media_speeds(MediaKind kind) {
    return kind == MediaKind::Audio ? std::span<const float>(audio_speeds) : std::span<const float>(video_speeds);
}

// `to_chars` writes the shortest digits that read back as the same float, with a point in whatever
// locale: 1.0 gives "1×" and 0.75 gives "0.75×". Should it fail, only the sign is left.
std::string speed_label(float speed) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, speed);
    return std::string(buffer, error == std::errc() ? end : buffer) + "×";
}

// Loading starts at once, so the kind and the path are set in the initialiser list: the task that
// `load` starts copies both.
MediaPlayer::MediaPlayer(Cx& cx, MediaKind kind, std::filesystem::path path) : m_kind(kind), m_path(std::move(path)) {
    load(cx);
}

// Defaulted here and not in the class, because destroying or replacing the held Engine needs its
// full definition, which only this file has. A move passes the Engine on at the same address,
// which the pointer kept by the decoder's callbacks depends on.
MediaPlayer::MediaPlayer(MediaPlayer&&) noexcept = default;
MediaPlayer& MediaPlayer::operator=(MediaPlayer&&) noexcept = default;

// A player that was moved from, refused its file or is still loading has no engine, hence the
// tests.
MediaPlayer::~MediaPlayer() {
    // Stopped before its output goes, so no sound is left playing.
    if (m_engine && m_engine->player) m_engine->player->stop();
    // Stopped while the whole Engine is still in place, as its callbacks write to the waveform
    // there.
    if (m_engine && m_engine->decoder) m_engine->decoder->stop();
}

// Starts over with whatever the path names now; the constructor calls it for the first load. The
// old engine is stopped and dropped first, then the fields that belong to its pictures and
// position are cleared. Only a Failed state goes back to Opening, so a player that was Ready keeps
// its card on screen while the file is read again. The speed and the mute are kept and handed to
// the new engine.
void MediaPlayer::load(Cx& cx) {
    if (m_engine && m_engine->player) m_engine->player->stop();
    m_engine.reset();
    m_position = {};
    // The file's new first picture replaces the old one.
    m_frame.reset();
    m_sound_only = false;
    m_still_done = false;
    // A file refused before may have been replaced by one that plays.
    if (std::holds_alternative<Failed>(m_state)) m_state = Opening{};
    m_fit_task =
        cx.spawn([path = m_path, kind = m_kind](WeakEntity<MediaPlayer> weak, App& app) -> runtime::Task<void> {
            // The engine opens the file by name and would wait for good on a
            // pipe: only a regular file is handed to it, and only one the
            // program's own reader finds it can take. Both looks run on the
            // drive's lane when the file lies on one.
            auto job = remote::look_at(app, path, [path, kind]() -> Fitted {
                // Each step can refuse with a sentence of its own, and the first refusal ends the
                // look: open, copy, fit, engine. What they find comes back as a value, as this
                // runs away from the window's thread and must not touch the player.
                auto file = platform::NamedFile::open(path);
                if (!file) return {nullptr, MediaFit{.refusal = file.error().with_causes(), .sound_only = false}};
                // The engine gets the very bytes checked, whatever the name
                // or the file holds by the time it reads them.
                auto sealed = sealed_copy(*file, most_played_bytes);
                if (!sealed) return {nullptr, MediaFit{.refusal = sealed.error().message(), .sound_only = false}};
                auto held = std::make_shared<const platform::NamedFile>(std::move(*sealed));
                MediaFit fit = media_fit(*held, kind);
                // The module is opened here only for a file that passed, so a refused one does not
                // bring in the whole media engine. When `connect_engine` asks again, the answer is
                // already there.
                if (!fit.refusal) {
                    if (auto engine = media_engine(); !engine) fit.refusal = engine.error().with_causes();
                }
                return {std::move(held), std::move(fit)};
            });
            // The player may be gone by the time the look is done; the update below then does
            // nothing, and `fitted` lets go of the file with the task.
            Fitted fitted = co_await std::move(job);
            weak.update_if_live(app, [&](MediaPlayer& v, Cx& cx) {
                // Read before the file is moved into `connect_engine` in the branch below; a
                // refused file that was held keeps its size too.
                v.m_file_size = fitted.file ? fitted.file->size() : 0;
                if (fitted.fit.refusal)
                    v.m_state = Failed{*fitted.fit.refusal};
                else
                    v.connect_engine(fitted.fit, std::move(fitted.file), cx);
                cx.notify();
            });
        });
    cx.notify();
}

// The variable that picks Qt's media backend, for the caller to put in the environment. A value
// already set wins: the answer is then no change at all.
platform::EnvChanges media_engine_environment() {
    // Qt's GStreamer engine crashes while it is made when the GStreamer
    // plugins it needs are missing; its FFmpeg engine needs nothing beyond
    // its own libraries.
    if (qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) return {};
    return {{"QT_MEDIA_BACKEND", "ffmpeg"}};
}

// Makes the player, and for a video the still and the look for its turn, then gives the player its
// source. Runs on the window's thread once the look has let the file through. The callbacks are
// complete before the player is made, and the source is set after everything else, because that is
// what sets events going.
void MediaPlayer::connect_engine(const MediaFit& fit, std::shared_ptr<const platform::NamedFile> file, Cx& cx) {
    auto made = media_engine();
    if (!made) {
        m_state = Failed{made.error().with_causes()};
        return;
    }
    const media_module::Engine& media = **made;
    auto engine = std::make_unique<Engine>();
    engine->file = std::move(file);
    // The callbacks keep the app by plain pointer but the player by weak handle, so the app has to
    // outlive the engine while the player need not.
    App* app = &cx.app();
    const WeakEntity<MediaPlayer> self = cx.weak_entity();
    // The engine's signals come during its own calls; each change is taken
    // up after the update running then.
    auto later = [app, self](auto change) {
        // `change` is copied into the queued closure, so it must own what it captures: the
        // callbacks' arguments are gone by the time it runs. It gets the player alone; a callback
        // that also needs the context, as for `read_length`, defers by itself.
        app->defer([self, change](App& app) {
            self.update_if_live(app, [&](MediaPlayer& v, Cx& cx) {
                change(v);
                cx.notify();
            });
        });
    };
    // A video whose pictures are only covers is played like a sound: no picture for the player, no
    // still and no look for the turn.
    m_sound_only = fit.sound_only;
    const bool picture = m_kind == MediaKind::Video && !fit.sound_only;
    // Only the still's first picture counts, and only until the video
    // itself has drawn one.
    const auto take_frame = [later](QImage image, int engine_turn, bool still) {
        // Takes pictures from both the player and the still. The test for an earlier frame sits
        // inside the queued change, not before it, since a frame of the video may be waiting in
        // the queue ahead of the still's.
        later([image = std::move(image), engine_turn, still](MediaPlayer& v) {
            if (still && v.m_frame) return;
            // The engine leaves the turning to whoever draws the frame, and
            // this one does not say the file's turn.
            const int turn = engine_turn != 0 ? engine_turn : v.m_turn;
            // A turn of 0 or 360 keeps the image as it is and saves a transformed copy for each
            // frame. A 1920×1080 frame with a turn of 90 becomes 1080×1920, so the size the views
            // lay out by is that of the turned picture.
            v.m_frame = turn % 360 != 0 ? image.transformed(QTransform().rotate(turn)) : image;
            // Counts changes of the shown picture; a still that came too late has returned above
            // and is not counted.
            ++v.m_frame_count;
        });
    };
    // The fields must be named in the order PlayerEvents declares them. The playback event has
    // nothing to store: its empty change is there for the redraw that `later` asks for, by which
    // the play button's icon and tip follow `playing()`.
    media_module::PlayerEvents events{
        .duration =
            [later](std::int64_t ms) { later([ms](MediaPlayer& v) { v.m_duration = std::chrono::milliseconds(ms); }); },
        .position =
            [later](std::int64_t ms) { later([ms](MediaPlayer& v) { v.m_position = std::chrono::milliseconds(ms); }); },
        .playback = [later] { later([](MediaPlayer&) {}); },
        .status =
            [later, app, self](media_module::Status status, std::int64_t length, bool has_picture) {
                using media_module::Status;
                // The engine found no length, so the container itself is asked.
                if (status == Status::Loaded && length <= 0)
                    app->defer([self](App& app) {
                        self.update_if_live(app, [](MediaPlayer& v, Cx& cx) { v.read_length(cx); });
                    });
                // Loaded, Buffering, Buffered and Ended make the player Ready; Other changes no
                // state. Invalid leaves an earlier Failed alone, as its message may give the
                // reason while this one is general. A length of 0 does not wipe one already known.
                // Once Loaded, a video without a picture counts as sound only, and one the fit
                // found so stays so.
                later([status, length, has_picture](MediaPlayer& v) {
                    if (length > 0) v.m_duration = std::chrono::milliseconds(length);
                    if (status == Status::Loaded)
                        v.m_sound_only = v.m_kind == MediaKind::Video && (v.m_sound_only || !has_picture);
                    if (status == Status::Loaded || status == Status::Buffered || status == Status::Buffering ||
                        status == Status::Ended)
                        v.m_state = Ready{};
                    else if (status == Status::Invalid && !std::holds_alternative<Failed>(v.m_state))
                        v.m_state = Failed{with_hint(v.m_kind, "The file could not be opened for playing.")};
                });
            },
        .error =
            [later](const QString& text) {
                // What an error does depends on when it comes. While Opening it is final, and the
                // sentence takes the card's place. After that it goes to `m_message`, shown beside
                // controls that stay usable, with the hint for a video. The engine's words are set
                // before a full stop: "no decoder" ends as "Could not play: no decoder."
                later([text = text.toStdString()](MediaPlayer& v) {
                    const std::string why = text.empty() ? std::string("the media engine gave no reason") : text;
                    if (std::holds_alternative<Opening>(v.m_state))
                        v.m_state = Failed{
                            with_hint(v.m_kind, fmt::format("The file could not be opened for playing: {}.", why))};
                    else if (v.m_kind == MediaKind::Video)
                        v.m_message = with_hint(v.m_kind, fmt::format("This video cannot be played here: {}.", why));
                    else
                        v.m_message = fmt::format("Could not play: {}.", why);
                });
            },
        .frame = [take_frame](QImage image, int turn) { take_frame(std::move(image), turn, false); },
    };
    // The module returns a plain pointer; from here the Engine owns it and deletes it through the
    // interface's virtual destructor.
    engine->player.reset(media.make_player(picture, m_muted, std::move(events)));
    // Not a failure: the state is untouched, so a video can still be watched on such a machine,
    // with this line under it.
    if (!engine->player->has_sound_output()) m_message = "No sound output: this machine has no audio device.";
    if (picture) {
        // Read apart from the engine and possibly slower than its first picture, so the answer has
        // to suit a frame that is already there as well as those to come.
        m_turn_task = cx.spawn([path = m_path](WeakEntity<MediaPlayer> weak, App& app) -> runtime::Task<void> {
            auto job = remote::look_at(app, path, [path] { return video_turn(path); });
            const int turn = co_await std::move(job);
            weak.update_if_live(app, [&](MediaPlayer& v, Cx& cx) {
                // The frame on show was turned by the old `m_turn`, so only the difference is
                // still missing: with 0 before and 90 now it is turned by 90, with 90 before and
                // 270 now by 180.
                if (v.m_frame && turn != v.m_turn && turn != 0) {
                    v.m_frame = v.m_frame->transformed(QTransform().rotate(turn - v.m_turn));
                    ++v.m_frame_count;
                }
                // Stored after the correction, which needs the old value; `take_frame` uses it for
                // the frames that follow.
                v.m_turn = turn;
                cx.notify();
            });
        });
        // Gives the card a picture before Play is pressed. If there is none to give,
        // `m_still_done` lets `opened` stop waiting for one.
        engine->still.reset(media.make_still(
            engine->source(),
            media_module::StillEvents{
                .picture = [take_frame](QImage image, int turn) { take_frame(std::move(image), turn, true); },
                // Its going may finish the opening.
                .none = [later] { later([](MediaPlayer& v) { v.m_still_done = true; }); },
            }));
    }
    // Carries the speed chosen before a reload over to the new player; the mute went in with
    // `make_player`.
    engine->player->set_rate(speed());
    // Taken before the move, which leaves `engine` null. `m_engine` is set only with a player
    // inside it, and the methods that test `m_engine` alone before using the player rely on that.
    const QUrl source = engine->source();
    m_engine = std::move(engine);
    m_engine->player->set_source(source);
    if (m_kind == MediaKind::Audio) read_waveform(cx);
}

// Asks the container for the length when the engine reported none. Does nothing when a length is
// known or a read has already been started, so repeated Loaded events do not pile up reads.
void MediaPlayer::read_length(Cx& cx) {
    if (m_duration.count() > 0 || !m_length_task.is_empty()) return;
    m_length_task = cx.spawn([path = m_path](WeakEntity<MediaPlayer> weak, App& app) -> runtime::Task<void> {
        auto job = remote::look_at(app, path, [path] { return media_length(path); });
        const std::optional<std::chrono::milliseconds> length = co_await std::move(job);
        // A file that does not tell leaves the length at 0: the label then reads 0:00 and the
        // track shows no progress.
        if (!length) co_return;
        weak.update_if_live(app, [&](MediaPlayer& v, Cx& cx) {
            // The engine may have reported a length during the read; that one stands.
            if (v.m_duration.count() > 0) return;
            v.m_duration = *length;
            cx.notify();
        });
    });
}

// Turns the decoder's text into a sentence for the user. The two words are looked for in lower
// case, so "Unsupported codec" gives the fixed sentence about the format, while "Read failed"
// becomes "Could not read the sound: Read failed".
std::string decode_error_message(std::string_view decoder_text) {
    const QString lower = QString::fromUtf8(decoder_text.data(), static_cast<qsizetype>(decoder_text.size())).toLower();
    if (lower.contains(u"unrecognized") || lower.contains(u"unsupported"))
        return "This sound format cannot be played here (try Open in Default App).";
    return fmt::format("Could not read the sound: {}", decoder_text);
}

// Decodes the whole sound once to draw its bars and learn its channels and rate. Needs `m_engine`
// in place, so `connect_engine` calls it last. The old bars go at once, and the plain track stands
// in until the decoder has finished.
void MediaPlayer::read_waveform(Cx& cx) {
    m_bars.clear();
    auto made = media_engine();
    if (!made) return;
    // The callbacks may keep this pointer because the decoder they serve belongs to this very
    // Engine. The closures they queue must not: by the time those run, a reload may have replaced
    // it, so they carry only the weak handle and copied values.
    Engine* engine = m_engine.get();
    App* app = &cx.app();
    const WeakEntity<MediaPlayer> self = cx.weak_entity();
    // A sound that cannot be read cannot be played either: the reader's
    // word on it stands over whatever the player said.
    auto failed = [app, self](std::string message) {
        // Queued like the player's changes, since the decoder too calls back in the middle of its
        // own work.
        app->defer([self, message = std::move(message)](App& app) {
            self.update_if_live(app, [&](MediaPlayer& v, Cx& cx) {
                v.m_state = Failed{message};
                cx.notify();
            });
        });
    };
    media_module::DecoderEvents events{
        .peaks =
            [engine, app, self](const std::vector<float>& peaks, int channels, int rate) {
                // Gathered in the Engine at once, without the queue: no view reads them until
                // `finished` has made bars of them.
                for (const float peak : peaks) engine->waveform.add_peak(peak);
                const std::pair<int, int> facts{channels, rate};
                app->defer([self, facts](App& app) {
                    self.update_if_live(app, [&](MediaPlayer& v, Cx& cx) {
                        // Each buffer brings the same channels and rate again; without this test a
                        // long file would ask for a redraw with every one.
                        if (v.m_channels_and_rate == facts) return;
                        v.m_channels_and_rate = facts;
                        cx.notify();
                    });
                });
            },
        .error =
            [engine, failed](const QString& text) {
                // Set at once and not in the queue, so that a `finished` coming right after
                // already sees it and does not replace the reason with the message for no sound.
                engine->decode_failed = true;
                failed(decode_error_message(text.toStdString()));
            },
        .finished =
            [engine, app, self, failed] {
                std::vector<float> bars = engine->waveform.bars();
                if (engine->decode_failed) return;
                // Empty means that not one peak came. A recording of pure silence still has bars,
                // each of them 0, and is not refused here.
                if (bars.empty()) return failed(std::string(no_sound_message));
                app->defer([self, bars = std::move(bars)](App& app) {
                    self.update_if_live(app, [&](MediaPlayer& v, Cx& cx) {
                        v.m_bars = bars;
                        cx.notify();
                    });
                });
            },
    };
    m_engine->decoder.reset((*made)->make_decoder(engine->source(), std::move(events)));
}

// Whether there is something final to show. A failure counts, as nothing more will come. A sound
// needs only to be Ready, but a video also waits for its first picture, or for word that there
// will be none: sound only, or a still that found nothing.
bool MediaPlayer::opened() const {
    if (std::holds_alternative<Failed>(m_state)) return true;
    if (!std::holds_alternative<Ready>(m_state)) return false;
    return m_kind == MediaKind::Audio || m_frame || m_sound_only || m_still_done;
}

// Asks the player each time and keeps no flag, so it cannot drift from what the engine does when a
// file ends by itself.
bool MediaPlayer::playing() const { return m_engine && m_engine->player && m_engine->player->playing(); }

// The index is held within the table, so one past the end gives the last and fastest speed.
float MediaPlayer::speed() const {
    const auto speeds = media_speeds(m_kind);
    return speeds[std::min(m_speed_index, speeds.size() - 1)];
}

// The play button, the space key and a click on the picture all come here. Before Ready it does
// nothing. A file that has ended is set back to its start first, so Play plays it again.
void MediaPlayer::toggle(Cx& cx) {
    if (!m_engine || !std::holds_alternative<Ready>(m_state)) return;
    if (playing()) return pause(cx);
    if (m_engine->player->ended()) m_engine->player->set_position_ms(0);
    m_engine->player->play();
    cx.notify();
}

// Reads the place from the player, since the last position event may lie a little before the point
// where it stopped; the label and the track then match it.
void MediaPlayer::pause(Cx& cx) {
    if (!m_engine || !playing()) return;
    m_engine->player->pause();
    m_position = std::chrono::milliseconds(m_engine->player->position_ms());
    cx.notify();
}

// Goes to the next speed and from the last back to the first: a sound at 2 goes to 0.75. Without
// an engine the index still moves, and `connect_engine` applies it later.
void MediaPlayer::step_speed(Cx& cx) {
    m_speed_index = (m_speed_index + 1) % media_speeds(m_kind).size();
    if (m_engine) m_engine->player->set_rate(speed());
    cx.notify();
}

// `m_muted` is kept apart from the engine so that the choice outlives a reload and can be made
// before there is a player.
void MediaPlayer::toggle_mute(Cx& cx) {
    m_muted = !m_muted;
    if (m_engine) m_engine->player->set_muted(m_muted);
    cx.notify();
}

// Takes a share of the length, held between 0 and 1: 0.25 of 200,000 ms is 50,000 ms. `m_position`
// is set here and not left to the player's event, so the track follows the pointer at once.
void MediaPlayer::seek_to(double fraction, Cx& cx) {
    const double f = std::clamp(fraction, 0.0, 1.0);
    m_position = std::chrono::milliseconds(static_cast<std::int64_t>(static_cast<double>(m_duration.count()) * f));
    if (m_engine) m_engine->player->set_position_ms(m_position.count());
    cx.notify();
}

// Moves from the last known position and stays within the file: at 3 s, five seconds back lands on
// 0, not on a negative time.
void MediaPlayer::seek_by(std::chrono::milliseconds delta, Cx& cx) {
    if (!m_engine || !std::holds_alternative<Ready>(m_state)) return;
    m_position = std::clamp(m_position + delta, std::chrono::milliseconds(0), m_duration);
    m_engine->player->set_position_ms(m_position.count());
    cx.notify();
}

// Asks the player directly, which is fresher than `m_position` between two position events;
// without a player the stored value serves.
double MediaPlayer::position_seconds() const {
    if (!m_engine || !m_engine->player) return static_cast<double>(m_position.count()) / 1000.0;
    return static_cast<double>(m_engine->player->position_ms()) / 1000.0;
}

bool MediaPlayer::ended() const { return m_engine && m_engine->player && m_engine->player->ended(); }

// NaN and infinity are turned away first, because `llround` has no defined result for them. A
// negative time becomes 0, and 1.25 s becomes 1250 ms. Unlike `seek_by`, this does not wait for
// Ready and does not cap at the length.
void MediaPlayer::seek_seconds(double seconds, Cx& cx) {
    if (!m_engine || !std::isfinite(seconds)) return;
    m_position = std::chrono::milliseconds(std::llround(std::max(seconds, 0.0) * 1000.0));
    m_engine->player->set_position_ms(m_position.count());
    cx.notify();
}

// Written as a negated comparison so that NaN is refused along with 0 and negative rates; `rate <=
// 0` would let it through. `m_speed_index` is not touched, so the button keeps its label and the
// next step goes on from there.
void MediaPlayer::set_rate(float rate, Cx& cx) {
    if (!m_engine || !(rate > 0)) return;
    m_engine->player->set_rate(rate);
    cx.notify();
}

void MediaPlayer::set_muted(bool muted, Cx& cx) {
    m_muted = muted;
    if (m_engine) m_engine->player->set_muted(m_muted);
    cx.notify();
}

// Unlike `toggle`, this also works while Opening, never pauses, and does not go back to the start
// of a file that has ended.
void MediaPlayer::play(Cx& cx) {
    if (!m_engine || std::holds_alternative<Failed>(m_state) || playing()) return;
    m_engine->player->play();
    cx.notify();
}

// Keys for a focused player. The mute and full-screen keys belong to video, and Escape counts only
// while full screen. A key not taken returns before the last line and travels on, so Escape can
// still serve whatever lies around the player; a key that is taken stops here even if the method
// it called had nothing to do.
void MediaPlayer::key(gui::KeyDownEvent& event, gui::Window& window, Cx& cx) {
    const std::string& key = event.keystroke().key;
    const bool video = m_kind == MediaKind::Video;
    if (key == "space" || key == "k")
        toggle(cx);
    else if (key == "left" || key == "j")
        seek_by(std::chrono::seconds(-5), cx);
    else if (key == "right" || key == "l")
        seek_by(std::chrono::seconds(5), cx);
    else if (key == "m" && video)
        toggle_mute(cx);
    else if ((key == "f" && video) || (key == "escape" && m_full_screen))
        toggle_full_screen(window, cx);
    else
        return;
    event.stop_propagation();
}

// When a double click comes as two events, counted 1 and 2, each toggles: the second undoes the
// first, and the video goes on as it was while changing to or from full screen.
void MediaPlayer::picture_clicked(const gui::ClickEvent& click, gui::Window& window, Cx& cx) {
    m_focus.focus(window);
    toggle(cx);
    if (click.click_count == 2) toggle_full_screen(window, cx);
}

// Asks the owner for the change; no window is opened or closed here. Opening leaves
// `m_full_screen` unset until the owner answers through `shown_full_screen`, so a request that
// comes to nothing leaves the card as it is.
void MediaPlayer::toggle_full_screen(gui::Window& window, Cx& cx) {
    if (m_kind != MediaKind::Video) return;
    if (m_full_screen) {
        // The preview shows the picture again at once; the window goes
        // once the owner has heard.
        m_full_screen.reset();
        cx.emit(FullScreenRequest{.change = FullScreenRequest::Change::Close, .screen = {}, .from = {}});
        cx.notify();
        return;
    }
    const QWidget* widget = window.widget();
    // A window without a widget, or a widget on no screen, has no display to fill, so no request
    // is sent.
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen) return;
    cx.emit(
        FullScreenRequest{.change = FullScreenRequest::Change::Open, .screen = screen, .from = window.weak_handle()});
}

// The owner's answer: the id of the window that now shows the picture, or none. `render` compares
// it with the window it draws for, as the same player is drawn in both.
void MediaPlayer::shown_full_screen(std::optional<std::uint64_t> window, Cx& cx) {
    m_full_screen = window;
    cx.notify();
}

// The bar that shows the position and takes clicks to change it: the waveform for a sound once its
// bars are there, a plain line otherwise. Layout writes the track's place into `m_track_bounds`,
// and a press turns its x into a share of the width for `seek_to`.
gui::Element MediaPlayer::render_track(bool over_black, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<MediaPlayer> self = cx.weak_entity();
    // An unknown length is 0 and gives no progress, which also avoids dividing by it. The clamp
    // covers a position reported slightly past the end.
    const double progress =
        m_duration.count() > 0
            ? std::clamp(static_cast<double>(m_position.count()) / static_cast<double>(m_duration.count()), 0.0, 1.0)
            : 0.0;
    // Over a whole display the picture's black is the background, on which
    // a light theme's dark colours would not show.
    QColor rest = over_black ? QColor(Qt::white) : kit::color(app, "muted.foreground");
    rest.setAlphaF(rest.alphaF() * 0.35f);
    const QColor played = over_black ? QColor(Qt::white) : kit::color(app, "primary.background");
    // Shared and not referenced, so the handlers below own a share of the rectangle even if they
    // outlive the player.
    const std::shared_ptr<QRectF> bounds = m_track_bounds;
    gui::Element track = gui::div()
                             .id("media-track")
                             .flex_none()
                             .w_full()
                             .h(gui::rem(1))
                             .flex_col()
                             .justify_center()
                             .cursor_pointer()
                             .on_layout([bounds](const QRectF& laid_out, gui::Window&, App&) { *bounds = laid_out; })
                             .on_mouse_down([self, bounds](const gui::MouseDownEvent& event, gui::Window&, App& app) {
                                 // Before the first layout there is no width to divide by. After
                                 // it, with the left edge at 100 and a width of 400, a press at
                                 // 200 gives 0.25.
                                 if (bounds->width() <= 0) return;
                                 const double fraction = (event.position.x() - bounds->left()) / bounds->width();
                                 self.update_if_live(app, [&](MediaPlayer& v, Cx& cx) { v.seek_to(fraction, cx); });
                             });
    if (m_kind == MediaKind::Audio && !m_bars.empty()) {
        // The waveform is the track: the bars before the position are the
        // played part.
        track = std::move(track).h(gui::rem(5.5)).flex_row().items_center().gap(gui::px(1));
        for (std::size_t i = 0; i < m_bars.size(); ++i) {
            // A bar counts as played once the position passes its middle: with 4 bars the middles
            // lie at 0.125, 0.375, 0.625 and 0.875, so at 0.4 the first two are filled.
            const bool done = progress >= (static_cast<double>(i) + 0.5) / static_cast<double>(m_bars.size());
            // A silent bar still gets 3% of the height, so the track has no holes where there is
            // no sound.
            track = std::move(track).child(gui::div()
                                               .flex_1()
                                               .h(gui::fraction(std::max(m_bars[i], 0.03f)))
                                               .rounded(gui::px(1))
                                               .bg(done ? played : rest));
        }
        return track;
    }
    return std::move(track).child(gui::div()
                                      .w_full()
                                      .h(gui::rem(0.375))
                                      .rounded(gui::rem(0.1875))
                                      .bg(rest)
                                      .child(gui::div()
                                                 .id("media-progress")
                                                 .h_full()
                                                 .w(gui::fraction(static_cast<float>(progress)))
                                                 .rounded(gui::rem(0.1875))
                                                 .bg(played)));
}

// The row of buttons; over a whole display the track runs inside it, between
// the time and the rest.
gui::Element MediaPlayer::render_controls(gui::Window& window, bool full_screen, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<MediaPlayer> self = cx.weak_entity();
    // Makes a click handler out of an operation on the player. It goes through the weak handle, so
    // a click that arrives after the player is gone does nothing.
    auto on = [self](auto operation) {
        return [self, operation](const gui::ClickEvent&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](MediaPlayer& v, Cx& cx) { operation(v, w, cx); });
        };
    };
    auto look = [full_screen](gui::Element button) { return full_screen ? on_black(std::move(button)) : button; };
    // A video's buttons name the keys it takes.
    const bool video_keys = m_kind == MediaKind::Video;
    const std::string_view play_tip =
        playing() ? (video_keys ? "Pause (Space)" : "Pause") : (video_keys ? "Play (Space)" : "Play");
    // The position is capped at the length, so the label never reads 3:06 / 3:05 when the engine
    // runs slightly over.
    gui::Element controls =
        gui::div()
            .id("media-controls")
            .flex_row()
            .flex_none()
            .items_center()
            .gap(gui::rem(0.75))
            .child(look(kit::icon_button(window, "media-play", playing() ? "icons/pause.svg" : "icons/play.svg")
                            .small()
                            .tooltip(std::string(play_tip))
                            .on_click(on([](MediaPlayer& v, gui::Window&, Cx& cx) { v.toggle(cx); }))))
            .child(gui::div()
                       .id("media-time")
                       .flex_none()
                       .text_sm()
                       .font_family(kit::active_theme(app).mono_font_family)
                       .child(fmt::format("{} / {}", time_label(std::min(m_position, m_duration)),
                                          time_label(m_duration))));
    // On the card the track has a row of its own above, so an empty stretch takes its place here
    // and pushes the remaining buttons to the right edge.
    if (full_screen)
        controls = std::move(controls).child(gui::div().flex_1().min_w(gui::px(0)).child(render_track(true, cx)));
    else
        controls = std::move(controls).child(gui::div().flex_1());
    // The bar has a single row, so a long message is cut there; on the card `render` shows it in
    // full instead.
    if (m_message && full_screen)
        controls = std::move(controls).child(gui::div()
                                                 .id("media-problem")
                                                 .text_xs()
                                                 .min_w(gui::px(0))
                                                 .truncate()
                                                 .text_color(kit::color(app, "danger.background"))
                                                 .child(*m_message));
    const bool video = m_kind == MediaKind::Video;
    if (video)
        controls = std::move(controls).child(
            look(kit::icon_button(window, "media-mute", m_muted ? "icons/volume-x.svg" : "icons/volume-2.svg")
                     .small()
                     .tooltip(m_muted ? "Unmute (M)" : "Mute (M)")
                     .on_click(on([](MediaPlayer& v, gui::Window&, Cx& cx) { v.toggle_mute(cx); }))));
    controls = std::move(controls).child(
        look(kit::button(window, "media-speed")
                 .label(speed_label(speed()))
                 .ghost()
                 .small()
                 .tooltip("Playback speed")
                 .on_click(on([](MediaPlayer& v, gui::Window&, Cx& cx) { v.step_speed(cx); }))));
    if (video)
        controls = std::move(controls).child(look(
            kit::icon_button(window, "media-full-screen", full_screen ? "icons/minimize-2.svg" : "icons/maximize-2.svg")
                .small()
                .tooltip(full_screen ? "Exit full screen (F or Esc)" : "Full screen (F)")
                .on_click(on([](MediaPlayer& v, gui::Window& w, Cx& cx) { v.toggle_full_screen(w, cx); }))));
    return controls;
}

gui::Element MediaPlayer::with_keys(gui::Element root, Cx& cx) {
    const WeakEntity<MediaPlayer> self = cx.weak_entity();
    return std::move(root)
        .id("media-player")
        .key_context("MediaPlayer")
        .track_focus(m_focus)
        .on_mouse_down([self](const gui::MouseDownEvent&, gui::Window& w, App& app) {
            self.update_if_live(app, [&](MediaPlayer& v, Cx&) { v.m_focus.focus(w); });
        })
        .on_key_down([self](gui::KeyDownEvent& event, gui::Window& w, App& app) {
            self.update_if_live(app, [&](MediaPlayer& v, Cx& cx) { v.key(event, w, cx); });
        });
}

// The picture as large as the display allows with its shape kept, black
// around it, and the controls in a bar along the bottom.
gui::Element MediaPlayer::render_full_screen(gui::Window& window, Cx& cx) {
    const WeakEntity<MediaPlayer> self = cx.weak_entity();
    // The bar's height is taken off before the picture is fitted, and the controls get exactly
    // this height below, so the two fill the window together. At 16 px to the rem the bar is 40 px
    // and a 1920×1080 display leaves 1920×1040. The lower limit of 0 covers a window lower than
    // the bar.
    const float bar = 2.5f * window.rem_size();
    const QSizeF area(window.viewport_size().width(), std::max(0.0, window.viewport_size().height() - bar));
    gui::Element picture =
        gui::div()
            .id("media-picture")
            .flex_1()
            .min_h(gui::px(0))
            .w_full()
            .overflow_hidden()
            .flex_col()
            .items_center()
            .justify_center()
            .on_click([self](const gui::ClickEvent& click, gui::Window& w, App& app) {
                self.update_if_live(app, [&](MediaPlayer& v, Cx& cx) { v.picture_clicked(click, w, cx); });
            });
    if (m_frame && !m_frame->isNull()) {
        // Also enlarges a small picture: 1280×720 in an area of 1920×1040 is bound by the height
        // and comes to about 1849×1040.
        const QSizeF fitted = QSizeF(m_frame->size()).scaled(area, Qt::KeepAspectRatio);
        picture = std::move(picture).child(gui::img(*m_frame)
                                               .flex_none()
                                               .w(gui::px(static_cast<float>(fitted.width())))
                                               .h(gui::px(static_cast<float>(fitted.height()))));
    }
    QColor shade(Qt::black);
    shade.setAlphaF(0.85f);
    return with_keys(
        gui::div()
            .size_full()
            .flex_col()
            .bg(QColor(Qt::black))
            .text_color(QColor(Qt::white))
            .child(std::move(picture))
            .child(std::move(render_controls(window, true, cx)).h(gui::px(bar)).w_full().px(gui::rem(0.75)).bg(shade)),
        cx);
}

// Where the picture is not, while it covers a display of its own.
gui::Element MediaPlayer::render_elsewhere(gui::Window& window, Cx& cx) {
    // Drawn in the preview's window while another shows the video. Its button goes through
    // `toggle_full_screen`, which clears `m_full_screen`, so the next render here brings the card
    // back.
    const WeakEntity<MediaPlayer> self = cx.weak_entity();
    QColor note(Qt::white);
    note.setAlphaF(0.7f);
    return with_keys(gui::div()
                         .size_full()
                         .flex_col()
                         .items_center()
                         .justify_center()
                         .gap(gui::rem(0.75))
                         .bg(QColor(Qt::black))
                         .text_size(gui::rem(0.875))
                         .text_color(note)
                         .child(gui::div().id("media-elsewhere").child("Playing full screen"))
                         .child(on_black(kit::button(window, "media-exit-full-screen")
                                             .icon("icons/minimize-2.svg")
                                             .label("Exit full screen")
                                             .outline()
                                             .small()
                                             .on_click([self](const gui::ClickEvent&, gui::Window& w, App& app) {
                                                 self.update_if_live(
                                                     app, [&](MediaPlayer& v, Cx& cx) { v.toggle_full_screen(w, cx); });
                                             }))),
                     cx);
}

// Picks the view by state, and the order matters: Opening and Failed come before the full-screen
// test, so a file that fails while covering a display shows its message there too. Past these
// tests the state is Ready, and the card is built from the header, a video's picture, the track,
// the controls and any message.
gui::Element MediaPlayer::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const bool audio = m_kind == MediaKind::Audio;
    if (std::holds_alternative<Opening>(m_state))
        return centered_message(app, "media-message", audio ? "Reading the sound…" : "Opening the video…");
    if (const auto* failed = std::get_if<Failed>(&m_state))
        return centered_message(app, "media-message", failed->message);
    if (m_full_screen) {
        if (*m_full_screen == window.id()) return render_full_screen(window, cx);
        return render_elsewhere(window, cx);
    }

    const WeakEntity<MediaPlayer> self = cx.weak_entity();
    const std::string name = m_path.filename().string();
    std::string facts = fmt::format("{} · {}", time_label(m_duration), preview::human_size(m_file_size));
    // Known once the decoder has brought its first buffer, so a video, which has no decoder, shows
    // only length and size.
    if (m_channels_and_rate)
        facts = fmt::format("{} · {} Hz · {}", m_channels_and_rate->first == 1 ? "Mono" : "Stereo",
                            m_channels_and_rate->second, facts);
    gui::Element header =
        gui::div()
            .flex_col()
            .gap(gui::rem(0.125))
            .child(gui::div().id("media-title").text_size(gui::rem(1.125)).font_semibold().truncate().child(name))
            .child(gui::div().id("media-facts").text_xs().text_color(kit::color(app, "muted.foreground")).child(facts));
    QColor card = kit::color(app, "muted.background");
    card.setAlphaF(card.alphaF() * 0.4);
    gui::Element body = gui::div()
                            .id("media-card")
                            .flex_col()
                            .w_full()
                            .max_w(gui::rem(45))
                            .p(gui::rem(1.5))
                            .gap(gui::rem(1))
                            .border(1)
                            .border_color(kit::color(app, "border"))
                            .rounded(gui::px(kit::active_theme(app).radius))
                            .bg(card)
                            .child(std::move(header));
    if (!audio) {
        gui::Element picture =
            gui::div()
                .id("media-picture")
                .flex_none()
                .w_full()
                .h(gui::rem(18))
                .bg(QColor(Qt::black))
                .rounded(gui::rem(0.375))
                .overflow_hidden()
                .flex_col()
                .items_center()
                .justify_center()
                .on_click([self](const gui::ClickEvent& click, gui::Window& w, App& app) {
                    self.update_if_live(app, [&](MediaPlayer& v, Cx& cx) { v.picture_clicked(click, w, cx); });
                });
        if (m_frame) {
            // The picture is 18 rem high and its width follows its shape: 16:9 gives 32 rem, and
            // an upright 9:16 about 10. A very wide one is held to the card's width. A height of 0
            // counts as square, to avoid dividing by it.
            const double ratio = m_frame->height() > 0 ? double(m_frame->width()) / double(m_frame->height()) : 1.0;
            picture = std::move(picture).child(
                gui::img(*m_frame).h_full().w(gui::rem(static_cast<float>(18.0 * ratio))).max_w(gui::fraction(1.0f)));
        } else if (m_sound_only) {
            QColor note(Qt::white);
            note.setAlphaF(0.7f);
            picture = std::move(picture).child(
                gui::div().id("media-sound-only").text_sm().text_color(note).child("Sound only."));
        }
        body = std::move(body).child(std::move(picture));
    }
    body = std::move(body).child(render_track(false, cx)).child(render_controls(window, false, cx));
    // On a line of its own: a sentence the controls' row would cut.
    if (m_message)
        body = std::move(body).child(gui::div()
                                         .id("media-problem")
                                         .text_xs()
                                         .whitespace_normal()
                                         .text_color(kit::color(app, "danger.background"))
                                         .child(*m_message));
    // Centred in the pane, and scrolled rather than spilling over the bars
    // above it when the pane is lower than the card.
    return with_keys(gui::div()
                         .size_full()
                         .flex_col()
                         .overflow_y_scroll()
                         .bg(kit::color(app, "background"))
                         .text_color(kit::color(app, "foreground"))
                         .child(gui::div()
                                    .flex_none()
                                    .flex_col()
                                    .items_center()
                                    .justify_center()
                                    .w_full()
                                    .min_h(gui::full())
                                    .p(gui::rem(1.5))
                                    .child(std::move(body))),
                     cx);
}

}  // namespace documents
